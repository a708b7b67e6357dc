/*
 * Runs test code in a forked child under address-space and file-size limits, and can watch a file
 * so that the child is killed on its first read of it. StartLimitedChild reads the parent's
 * current address space, forks, and in the child sets both limits from that figure plus the
 * headroom, arms a 20-second alarm and runs the callable, whose result becomes the exit status.
 * RunsWithinMemory only waits for that child, while RefusesUnread polls the inotify watch and the
 * child in turns. MakeSparseFile makes the large inputs these checks are given.
 */
#include "support/memory_limit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
        // The line reads like "VmSize:   123456 kB"; stoll skips the blanks and stops at " kB", so
        // 123456 becomes 126418944 bytes.
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    }
    return 0;
}

// The child: at most `headroom` more address space, no file written past 64 MiB, the FIFO deadline.
pid_t StartLimitedChild(const std::function<bool()>& run, int64_t headroom) {
    const int64_t now = AddressSpaceBytes();
    // Without a starting figure no limit can be placed, so the caller is told to fail instead of
    // running unlimited.
    if (now <= 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const rlimit space{static_cast<rlim_t>(now + headroom), static_cast<rlim_t>(now + headroom)};
    const rlimit files{rlim_t{64} << 20, rlim_t{64} << 20};
    // The default action makes a write past the file limit end the child, rather than letting the
    // write fail and the code carry on.
    signal(SIGXFSZ, SIG_DFL);
    // Status 2 is nonzero, so ExitedTrue counts a failed limit as a failed run.
    if (setrlimit(RLIMIT_AS, &space) != 0 || setrlimit(RLIMIT_FSIZE, &files) != 0) _exit(2);
    alarm(20);
    _exit(run() ? 0 : 1);
}

bool ExitedTrue(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

bool RunsWithinMemory(const std::function<bool()>& run, int64_t headroom) {
    const pid_t pid = StartLimitedChild(run, headroom);
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return ExitedTrue(status);
}

bool RefusesUnread(const char* file, const std::function<bool()>& run) {
    struct stat st {};
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (stat(file, &st) != 0 || watch < 0 || inotify_add_watch(watch, file, IN_ACCESS) < 0) {
        if (watch >= 0) close(watch);
        return false;
    }
    const pid_t pid = StartLimitedChild(run, st.st_size + (int64_t{256} << 20));
    if (pid < 0) {
        close(watch);
        return false;
    }
    alignas(inotify_event) char events[4096];
    bool read = false;
    int status = 0;
    for (;;) {
        // The watch is nonblocking, so an empty queue returns at once; once an access event has
        // been read, `read` stays true.
        read = read || ::read(watch, events, sizeof events) > 0;
        if (read) kill(pid, SIGKILL);
        // Before any read, WNOHANG lets the loop go back to polling the watch; after the kill, a
        // blocking wait reaps the child.
        const pid_t ended = waitpid(pid, &status, read ? 0 : WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) break;
        pollfd wait{watch, POLLIN, 0};
        poll(&wait, 1, 5);
    }
    // A last read catches an access that landed between the final poll and the child's exit.
    read = read || ::read(watch, events, sizeof events) > 0;
    close(watch);
    return !read && ExitedTrue(status);
}

bool MakeSparseFile(const char* path, int64_t bytes, const char* head) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const size_t length = std::strlen(head);
    // ftruncate extends the file past the head without writing, which leaves the rest as a hole.
    const bool ok = write(fd, head, length) == static_cast<ssize_t>(length) && ftruncate(fd, bytes) == 0;
    close(fd);
    return ok;
}

}  // namespace dunro_test
