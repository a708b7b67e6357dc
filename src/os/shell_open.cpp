#include "os/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace {

// Children still running; reaped without waiting at the next call, so none stays a zombie for
// long and the game never waits on the program it started.
std::vector<pid_t>& Started() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapFinished() {
    auto& pids = Started();
    std::erase_if(pids, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

}  // namespace

bool ShellOpen(const std::string& target) {
    ReapFinished();
    if (Started().size() >= kShellOpenMaxRunning) return false;
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The opener and the programs it tries write what they like; none of it may reach the program's
    // error output, which has one bounded writer.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool ready = true;
    for (int fd = 0; fd <= 2; ++fd) {  // standard input, output and error
        const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
        ready = ready && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0) == 0;
    }
    // Nor may it keep what the program holds without close-on-exec: a download's sockets, or what
    // the program's own launcher left open. Those would stay open for as long as the browser runs.
    ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = 0;
    const bool started = ready && posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    Started().push_back(pid);
    return true;
}
