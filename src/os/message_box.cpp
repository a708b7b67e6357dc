#include "os/message_box.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "os/descriptor_limit.h"
#include "os/error_output.h"
#include "os/library_output.h"
#include "os/own_program.h"
#include "os/stop_signals.h"

extern char** environ;

namespace {

// "<parent pid>:<descriptor>" in the environment of a box process.
constexpr char kBoxVariable[] = "DUNRO_BOX";
// Where the channel lands in the box process.
constexpr int kBoxChannelFd = 3;
// The request is written whole before the box process starts, so it must fit the socket's buffer;
// no box shows more text than this anyway.
constexpr size_t kBoxTextMax = 64 * 1024;
constexpr int kBoxPollMs = 50;

std::string WithoutCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

// The answer of a box nobody answered: the button that refuses, as closing the box does.
int RefusingAnswer(int type) {
    if (type == kMbYesNo) return kIdNo;
    if (type == kMbOkCancel) return kIdCancel;
    return kIdOk;
}

const char* ButtonName(int answer) {
    switch (answer) {
    case kIdCancel: return "Cancel";
    case kIdYes: return "Yes";
    case kIdNo: return "No";
    default: return "OK";
    }
}

// Cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string CutUtf8(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// "<buttons>\n<caption bytes>\n<caption><text>", the text running to the end.
std::string EncodeRequest(const BoxRequest& request) {
    const std::string caption = CutUtf8(request.caption, kBoxTextMax / 4);
    const std::string text = CutUtf8(request.text, kBoxTextMax);
    return std::to_string(request.buttons) + "\n" + std::to_string(caption.size()) + "\n" + caption + text;
}

bool ReadNumber(std::string_view& in, int& value) {
    const size_t newline = in.find('\n');
    if (newline == std::string_view::npos) return false;
    const auto [end, error] = std::from_chars(in.data(), in.data() + newline, value);
    if (error != std::errc() || end != in.data() + newline) return false;
    in.remove_prefix(newline + 1);
    return true;
}

bool DecodeRequest(std::string_view in, BoxRequest& request) {
    int captionSize = 0;
    if (!ReadNumber(in, request.buttons) || !ReadNumber(in, captionSize)) return false;
    if (captionSize < 0 || static_cast<size_t>(captionSize) > in.size()) return false;
    request.caption = in.substr(0, static_cast<size_t>(captionSize));
    request.text = in.substr(static_cast<size_t>(captionSize));
    return true;
}

// A whole answer line ("<id>\n") among what the box process wrote, or -1.
int ParseAnswer(const std::string& got) {
    std::string_view in = got;
    int answer = -1;
    if (!ReadNumber(in, answer) || answer < 0) return -1;
    return answer;
}

// Appends what can be read now; false once the other side is closed (or on an error).
bool ReadAvailable(int fd, std::string& got) {
    char buffer[64];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            if (got.size() < 64) got.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Ends the group while its leader is still unreaped, so that its id cannot have been reused.
void EndBoxGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The box-only mode's end of its own group (and so of itself): async-signal-safe.
void EndOwnGroup(int) { kill(0, SIGKILL); }

// Whether the process has ended, without reaping it.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
}

}  // namespace

int ShowLibraryBox(const BoxRequest& request) {
    const int type = request.buttons & 0xF;
    SDL_MessageBoxButtonData data[2];
    int count = 0;
    if (type == kMbYesNo) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"};
        data[1] = {0, kIdNo, "No"};
        count = 2;
    } else if (type == kMbOkCancel) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdCancel, "Cancel"};
        count = 2;
    } else {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdOk,
                   "OK"};
        count = 1;
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    const int icon = request.buttons & 0xF0;
    if (icon == 0x10) flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == 0x30) flags = SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxData box{flags, nullptr, request.caption.c_str(), request.text.c_str(), count, data, nullptr};
    int pressed = -1;
    // A box of start-up may come before the kit has started SDL.
    QuietLibraryOutput();
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
    // Closed without a button: Windows answers Cancel, or No for a Yes/No box.
    return pressed >= 0 ? pressed : RefusingAnswer(type);
}

// A box nobody can answer must not block: tests, CI and servers take the refusing answer.
bool IsNonInteractive() {
    if (EnvIs("DUNRO_NONINTERACTIVE", "1")) return true;
    if (EnvIs("SDL_VIDEODRIVER", "offscreen") || EnvIs("SDL_VIDEODRIVER", "dummy")) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !((x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0'));
}

int ShowMessageBox(const std::string& captionUtf8, const std::string& textUtf8, int buttons) {
    const int type = buttons & 0xF;
    const BoxRequest request{WithoutCr(captionUtf8), WithoutCr(textUtf8), buttons};

    const int unanswered = RefusingAnswer(type);
    if (!IsNonInteractive()) {
        // Before the stop handlers are in place a stop ends the program anyway, and the window is not
        // open yet: the box stays here.
        BoxChildResult result;
        if (StopSignalHandlersInstalled()) {
            if (const std::optional<ProgramCommand> command = OwnProgramCommand()) result = RunBoxProcess(*command, request);
        }
        // Closed by a stop: unanswered, and the stop ends the program at the next pump.
        if (result.end == BoxChildEnd::kStopped) return unanswered;
        if (result.end == BoxChildEnd::kAnswered) return result.answer;
        // Where the program cannot execute itself, a box here still lets the player answer; only a
        // stop then waits for it.
        if (result.end == BoxChildEnd::kNotStarted) {
            const int answer = ShowLibraryBox(request);
            if (answer >= 0) return answer;
        }
    }

    WriteErrorOutput("[" + request.caption + "]\n" + request.text + "\n(answered " + ButtonName(unanswered) + ")\n");
    return unanswered;
}

BoxChildResult RunBoxProcess(const ProgramCommand& command, const BoxRequest& request) {
    BoxChildResult result;
    int channel[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return result;
    // The whole request goes before the start, so nothing here ever waits on a box process that
    // does not read.
    const std::string encoded = EncodeRequest(request);
    ssize_t sent = 0;
    do {
        sent = send(channel[0], encoded.data(), encoded.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    int report[2] = {-1, -1};
    // Where the box process's standard output and error go: nothing it (or a loader that runs it)
    // says reaches the game's error output.
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sent != static_cast<ssize_t>(encoded.size()) || shutdown(channel[0], SHUT_WR) != 0 || nothing < 0 ||
        pipe2(report, O_CLOEXEC) != 0) {
        close(channel[0]);
        close(channel[1]);
        if (nothing >= 0) close(nothing);
        return result;
    }

    // Everything the child needs is made before the fork: between fork and exec it makes only
    // async-signal-safe calls.
    const pid_t parent = getpid();
    std::vector<std::string> environment;
    const std::string prefix = std::string(kBoxVariable) + "=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*entry);
    }
    environment.push_back(prefix + std::to_string(parent) + ":" + std::to_string(kBoxChannelFd));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Through the loader the program's own file sits right above the channel, named to the loader.
    const int programFile = command.programFile;
    const int firstFree = kBoxChannelFd + (programFile >= 0 ? 2 : 1);
    std::string name = "dunro";
    std::string argument = LoaderProgramWord(programFile >= 0 ? kBoxChannelFd + 1 : -1);
    char* argv[] = {name.data(), argument.empty() ? nullptr : argument.data(), nullptr};
    const rlimit players = PlayersDescriptorLimit();
    sigset_t none;
    sigemptyset(&none);
    const int childEnd = channel[1];
    const int reportEnd = report[1];

    const pid_t pid = _Fork();
    if (pid == 0) {
        int tell = reportEnd;
        const auto fail = [&tell] {
            const int why = errno;
            [[maybe_unused]] const ssize_t n = write(tell, &why, sizeof why);
            _exit(127);
        };
        setpgid(0, 0);
        // A box whose game has gone is ended with it; a parent gone already ends this now.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        // The report descriptor, /dev/null and the program's file above the places they go to, then
        // the channel onto its place and the program's file onto the next (which clears their
        // close-on-exec), /dev/null onto the standard output and error, then nothing else: not the
        // game's display connection, sockets or files.
        tell = fcntl(reportEnd, F_DUPFD_CLOEXEC, firstFree);
        if (tell < 0) _exit(127);
        const int quiet = fcntl(nothing, F_DUPFD_CLOEXEC, firstFree);
        if (quiet < 0) fail();
        const int program = programFile >= 0 ? fcntl(programFile, F_DUPFD_CLOEXEC, firstFree) : -1;
        if (programFile >= 0 && program < 0) fail();
        if (childEnd == kBoxChannelFd) {
            if (fcntl(childEnd, F_SETFD, 0) != 0) fail();
        } else if (dup2(childEnd, kBoxChannelFd) < 0) {
            fail();
        }
        if (program >= 0 && dup2(program, kBoxChannelFd + 1) < 0) fail();
        if (dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0) fail();
        if ((tell > firstFree && close_range(static_cast<unsigned>(firstFree), static_cast<unsigned>(tell) - 1, 0) != 0) ||
            close_range(static_cast<unsigned>(tell) + 1, ~0U, 0) != 0) {
            fail();
        }
        // The stop signals are held back on some threads here; the box process takes them as usual.
        if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail();
        if (setrlimit(RLIMIT_NOFILE, &players) != 0) fail();
        execve(command.program.c_str(), argv, envp.data());
        fail();
    }
    close(channel[1]);
    close(report[1]);
    close(nothing);
    if (pid < 0) {
        close(channel[0]);
        close(report[0]);
        return result;
    }
    // Set here too: the group must exist before a stop could make this side end it.
    setpgid(pid, pid);
    int why = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &why, sizeof why);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != 0) {
        EndBoxGroup(pid);
        close(channel[0]);
        return result;
    }

    std::string answer;
    bool open = true;
    result.end = BoxChildEnd::kNotShown;
    for (;;) {
        if (StopSignalSeen()) {
            EndBoxGroup(pid);
            result.end = BoxChildEnd::kStopped;
            break;
        }
        // Once the channel is closed only the process's end is waited for.
        pollfd wait{open ? channel[0] : -1, POLLIN, 0};
        if (poll(&wait, 1, kBoxPollMs) > 0) open = ReadAvailable(channel[0], answer);
        const bool ended = HasEnded(pid);
        // It may have written its answer just before it ended.
        if (ended && open) ReadAvailable(channel[0], answer);
        const int pressed = ParseAnswer(answer);
        if (pressed >= 0) result = {BoxChildEnd::kAnswered, pressed};
        if (pressed >= 0 || ended) {
            EndBoxGroup(pid);
            break;
        }
    }
    close(channel[0]);
    return result;
}

BoxChannel TakeBoxChannel() {
    const char* value = std::getenv(kBoxVariable);
    if (value == nullptr) return {};
    const std::string text = value;
    unsetenv(kBoxVariable);
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return {};
    long long parent = 0;
    int fd = -1;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto first = std::from_chars(begin, begin + colon, parent);
    const auto second = std::from_chars(begin + colon + 1, end, fd);
    if (first.ec != std::errc() || first.ptr != begin + colon || second.ec != std::errc() || second.ptr != end) {
        return {};
    }
    if (parent <= 0 || parent != getppid() || fd < 0) return {};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    // What the library forks for the box must not hold it: the game would take its hold for a box
    // still open.
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return {};
    return {fd, static_cast<pid_t>(parent)};
}
int ServeBoxChannel(int channel, const std::function<int(const BoxRequest&)>& show) {
    std::string in;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(channel, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        in.append(buffer, static_cast<size_t>(n));
        if (in.size() > 2 * kBoxTextMax) return 1;
    }
    BoxRequest request;
    if (!DecodeRequest(in, request)) return 1;
    const int answer = show(request);
    if (answer < 0) return 1;
    const std::string line = std::to_string(answer) + "\n";
    ssize_t written = 0;
    do {
        written = send(channel, line.data(), line.size(), MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

int RunBoxMode(const BoxChannel& channel, const std::function<int(const BoxRequest&)>& show) {
    prctl(PR_SET_NAME, "dunro-box");
    // Ending the group ends whatever the library forked for the box: only a process that leads its
    // own group may do so. The program never gets here otherwise (the box process's fresh fork
    // makes its group before the exec, and a fork is never a session leader, so that cannot fail):
    // the check keeps the mode from ending a group it was not given.
    if (getpgrp() != getpid()) return 1;
    struct sigaction end {};
    end.sa_handler = EndOwnGroup;
    sigemptyset(&end.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(sig, &end, nullptr) != 0) return 1;
    }
    // The death signal set before the exec (SIGKILL) would end this process alone; from here the
    // game's death ends the group. A game gone before this took over is no longer the parent.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != channel.parent) EndOwnGroup(0);
    return ServeBoxChannel(channel.fd, show);
}
