#include "os/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr char kHandedOpenersVariable[] = "DUNRO_OPENERS";

// Children that may still run; reaped without waiting at the next call, the restart and the next
// start, so that none stays a zombie for long and the game never waits on the program it started.
std::vector<pid_t>& Started() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapFinished() {
    auto& pids = Started();
    std::erase_if(pids, [](pid_t pid) {
        int status = 0;
        // Not a child any more (ECHILD) counts as ended too.
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

// The first executable file named xdg-open in an absolute PATH entry; empty when there is none.
std::string FindOpener() {
    const char* path = std::getenv("PATH");
    std::string_view entries = path != nullptr ? path : "/bin:/usr/bin";  // execvp's search without PATH
    for (;;) {
        const size_t colon = entries.find(':');
        const std::string_view entry = entries.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate(entry);
            if (candidate.back() != '/') candidate += '/';
            candidate += "xdg-open";
            struct stat info {};
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) return {};
        entries.remove_prefix(colon + 1);
    }
}

// A process id written in plain decimal digits; 0 for anything else.
pid_t ParsePid(std::string_view text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

// "<pid>:<opener>,<opener>,...", taken only when the pid is this process's: the restart's exec
// keeps it, and a value the user left exported (or inherited from another program) does not match.
std::vector<pid_t> ParseHanded(const char* value) {
    if (value == nullptr) return {};
    std::string_view text = value;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || ParsePid(text.substr(0, colon)) != getpid()) return {};
    text.remove_prefix(colon + 1);
    std::vector<pid_t> pids;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const pid_t pid = ParsePid(text.substr(0, comma));
        if (pid == 0 || pids.size() == kShellOpenMaxRunning) return {};
        pids.push_back(pid);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (text.empty()) return {};
    }
    return pids;
}

}  // namespace

bool ShellOpen(const std::string& target) {
    ReapFinished();
    if (Started().size() >= kShellOpenMaxRunning) return false;
    std::string program = FindOpener();
    if (program.empty()) return false;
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
    const bool started = ready && posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    Started().push_back(pid);
    return true;
}

void PassOpenersToExec() {
    ReapFinished();
    std::string value = std::to_string(getpid()) + ":";
    for (size_t i = 0; i < Started().size(); ++i) value += (i == 0 ? "" : ",") + std::to_string(Started()[i]);
    setenv(kHandedOpenersVariable, value.c_str(), 1);
}

void TakeOpenersAtStart() {
    Started() = ParseHanded(std::getenv(kHandedOpenersVariable));
    unsetenv(kHandedOpenersVariable);
    ReapFinished();
}
