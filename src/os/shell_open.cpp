#include "os/shell_open.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "os/descriptor_limit.h"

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

// The descriptor moved above the standard streams (where it lands when one of them was closed), so
// that putting it onto one of them clears its close-on-exec.
int DescriptorAboveStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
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
    const int input = DescriptorAboveStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int output = DescriptorAboveStreams(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    // It gets the player's descriptor limit, not the one this process raised: spawning has no way
    // to set a limit, so the child sets it itself before the exec, and never execs without it.
    const rlimit players = PlayersDescriptorLimit();
    rlimit ours{};
    // The child's exec closes this pipe; a failed exec (or set-up) writes its errno first, so the start
    // is reported as failed, as spawning reports it.
    int report[2] = {-1, -1};
    const bool ready = input >= 0 && output >= 0 && getrlimit(RLIMIT_NOFILE, &ours) == 0 && ::pipe2(report, O_CLOEXEC) == 0;
    const int tell = ready ? DescriptorAboveStreams(report[1]) : -1;
    // No fork handlers: the child makes only async-signal-safe calls until the exec.
    const pid_t pid = ready && tell >= 0 ? _Fork() : -1;
    if (pid == 0) {
        const auto fail = [tell] {
            const int why = errno;
            [[maybe_unused]] const ssize_t n = ::write(tell, &why, sizeof why);
            _exit(127);
        };
        if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) fail();
        // Nor may it keep what the program holds without close-on-exec: a download's sockets, or
        // what the program's own launcher left open. Those would stay open as long as the browser runs.
        if ((tell > 3 && ::close_range(3, static_cast<unsigned>(tell) - 1, 0) != 0) ||
            ::close_range(static_cast<unsigned>(tell) + 1, ~0U, 0) != 0) {
            const rlim_t end = ours.rlim_cur == RLIM_INFINITY || ours.rlim_cur > INT_MAX ? INT_MAX : ours.rlim_cur;
            for (rlim_t fd = 3; fd < end; ++fd) {
                if (static_cast<int>(fd) != tell) ::close(static_cast<int>(fd));
            }
        }
        if (setrlimit(RLIMIT_NOFILE, &players) != 0) fail();
        ::execve(program.c_str(), argv, environ);
        fail();
    }
    if (input >= 0) ::close(input);
    if (output >= 0) ::close(output);
    if (tell >= 0) ::close(tell);
    bool started = pid > 0;
    if (started) {
        int why = 0;
        ssize_t got = 0;
        do {
            got = ::read(report[0], &why, sizeof why);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            started = false;
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (report[0] >= 0) ::close(report[0]);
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
