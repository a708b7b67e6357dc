#include "os/message_box.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/error_output.h"
#include "os/library_output.h"
#include "os/stop_signals.h"

namespace {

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

int DefaultAnswer(int type) { return type == kMbYesNo ? kIdYes : kIdOk; }

constexpr int kBoxPollMs = 50;

// The child: its own group, so that ending the group also ends what the library forks for the box;
// the stop signals back to their defaults, so that a stop sent to it alone ends it too.
[[noreturn]] void RunBoxChild(const std::function<int()>& show, int answerFd) {
    setpgid(0, 0);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
    ReleaseStopSignals();
    const int answer = show();
    ssize_t written = 0;
    do {
        written = write(answerFd, &answer, sizeof answer);
    } while (written < 0 && errno == EINTR);
    _exit(0);
}

void EndBoxChild(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int ShowSdlBox(const SDL_MessageBoxData& box, int type) {
    int pressed = -1;
    // A box of start-up may come before the kit has started SDL.
    QuietLibraryOutput();
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
    if (pressed >= 0) return pressed;
    // Closed without a button: Windows answers Cancel, or No for a Yes/No box.
    if (type == kMbOkCancel) return kIdCancel;
    if (type == kMbYesNo) return kIdNo;
    return kIdOk;
}

}  // namespace

// A box nobody can answer must not block: tests, CI and servers take the default answer.
bool IsNonInteractive() {
    if (EnvIs("DUNRO_NONINTERACTIVE", "1")) return true;
    if (EnvIs("SDL_VIDEODRIVER", "offscreen") || EnvIs("SDL_VIDEODRIVER", "dummy")) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !((x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0'));
}

int ShowMessageBox(const std::string& captionUtf8, const std::string& textUtf8, int buttons) {
    const int type = buttons & 0xF;
    std::string caption = WithoutCr(captionUtf8);
    std::string text = WithoutCr(textUtf8);

    if (!IsNonInteractive()) {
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
            data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                       kIdOk, "OK"};
            count = 1;
        }
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        const int icon = buttons & 0xF0;
        if (icon == 0x10) flags = SDL_MESSAGEBOX_ERROR;
        else if (icon == 0x30) flags = SDL_MESSAGEBOX_WARNING;
        SDL_MessageBoxData box{flags, nullptr, caption.c_str(), text.c_str(), count, data, nullptr};
        // Before the stop handlers are in place a stop ends the program anyway: the box stays here.
        if (!StopSignalHandlersInstalled()) {
            const int answer = ShowSdlBox(box, type);
            if (answer >= 0) return answer;
        } else {
            const BoxChildResult result = RunBoxInChild([&] { return ShowSdlBox(box, type); });
            // Closed by a stop: the default answer, and the stop ends the program at the next pump.
            if (result.end == BoxChildEnd::kStopped) return DefaultAnswer(type);
            if (result.end == BoxChildEnd::kAnswered) return result.answer;
        }
    }

    const int answer = DefaultAnswer(type);
    WriteErrorOutput("[" + caption + "]\n" + text + "\n(answered " + (answer == kIdYes ? "Yes" : "OK") + ")\n");
    return answer;
}

BoxChildResult RunBoxInChild(const std::function<int()>& show) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunBoxChild(show, fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {};
    }
    // Set here too: the group must exist before a stop could make this side end it.
    setpgid(pid, pid);

    BoxChildResult result;
    for (;;) {
        if (StopSignalSeen()) {
            EndBoxChild(pid);
            result.end = BoxChildEnd::kStopped;
            break;
        }
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = poll(&wait, 1, kBoxPollMs);
        if (ready < 0 && errno != EINTR) {
            EndBoxChild(pid);
            break;
        }
        if (ready <= 0) continue;
        int answer = -1;
        ssize_t got = 0;
        do {
            got = read(fds[0], &answer, sizeof answer);
        } while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(sizeof answer) && answer >= 0) {
            result = {BoxChildEnd::kAnswered, answer};
        }
        EndBoxChild(pid);
        break;
    }
    close(fds[0]);
    return result;
}
