#include "support/memory_limit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace dunro_test {
namespace {

// The process's address space now (VmSize), in bytes; 0 when it cannot be told.
int64_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    }
    return 0;
}

}  // namespace

bool RunsWithinMemory(const std::function<bool()>& run, int64_t headroom) {
    const int64_t now = AddressSpaceBytes();
    if (now <= 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const rlimit space{static_cast<rlim_t>(now + headroom), static_cast<rlim_t>(now + headroom)};
        const rlimit files{rlim_t{64} << 20, rlim_t{64} << 20};
        signal(SIGXFSZ, SIG_DFL);
        if (setrlimit(RLIMIT_AS, &space) != 0 || setrlimit(RLIMIT_FSIZE, &files) != 0) _exit(2);
        alarm(20);
        _exit(run() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeSparseFile(const char* path, int64_t bytes, const char* head) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const size_t length = std::strlen(head);
    const bool ok = write(fd, head, length) == static_cast<ssize_t>(length) && ftruncate(fd, bytes) == 0;
    close(fd);
    return ok;
}

}  // namespace dunro_test
