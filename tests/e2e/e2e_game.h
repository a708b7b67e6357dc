// What the whole-program tests share: running the built program in a game folder, reading what it
// left there, and the common events that drive a run.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/files/common_event.h"
#include "support/event_command_writer.h"
#include "support/text_count.h"

namespace dunro_test {

using Commands = std::vector<EventCommand>;

// Every run is headless, answers no dialog and reads numbers in the C locale.
inline const std::string kGameEnvironment =
    "LANG=C SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy DUNRO_NONINTERACTIVE=1 ";

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// When the running row started: the process's start for the first (CTest runs each row in a process
// of its own and times it from there), the end of the one before for the rest.
inline std::chrono::steady_clock::time_point g_rowStart = std::chrono::steady_clock::now();

class RowClock : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { g_rowStart = std::chrono::steady_clock::now(); }
};
inline const bool g_rowClockListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RowClock);
    return true;
}();

// The running row's CTest limit, which CTest hands it in DUNRO_ROW_LIMIT_S; run outside CTest, the
// limit whole-program rows get there.
inline std::chrono::seconds RowLimit() {
    const char* given = std::getenv("DUNRO_ROW_LIMIT_S");
    const long seconds = given != nullptr ? std::strtol(given, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : DUNRO_E2E_ROW_LIMIT_S);
}

// When a row's waits on its game must give up: its limit from its start, less room for what it
// checks afterwards and a loaded machine's slow start and exit of the test process itself, so that a
// game that stalls fails the row with what it saw rather than CTest's timeout.
inline std::chrono::steady_clock::time_point RowDeadline() {
    const std::chrono::seconds limit = RowLimit();
    return g_rowStart + limit - std::min<std::chrono::seconds>(std::chrono::seconds(20), limit / 4);
}

// Whole seconds left to the row's deadline, at least one.
inline long SecondsToRowDeadline() {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(RowDeadline() - std::chrono::steady_clock::now());
    return std::max<long>(1, static_cast<long>(left.count()));
}

// Waits until `done()` holds, for as long as the game goes on: gives up (false) once `progress()`,
// a figure of what the game has done (bytes written, starts counted), has stood still for `stall`,
// or at the row's deadline. A loaded machine slows the game down; it does not stop it.
template <typename Done, typename Progress>
bool WaitOnProgress(Done&& done, Progress&& progress, std::chrono::milliseconds stall) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = RowDeadline();
    auto seen = progress();
    for (Clock::time_point moved = Clock::now();;) {
        if (done()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= end) return false;
        const auto figure = progress();
        if (figure != seen) {
            seen = figure;
            moved = now;
        } else if (now - moved >= stall) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs the program in `dir` (extra environment first, then arguments), its error output in err.txt;
// its exit code: 124 (137 once killed) when it did not exit by itself before the row's deadline.
inline int RunGame(const std::filesystem::path& dir, const std::string& environment = "",
                   const std::string& arguments = "") {
    // timeout's -k adds its 5 s after the first signal.
    const std::string budget = std::to_string(std::max<long>(1, SecondsToRowDeadline() - 5));
    const std::string command = "cd '" + dir.string() + "' && " + kGameEnvironment + environment + "timeout -k 5 " +
                                budget + " " DUNRO_BIN_DIR "/dunro" + (arguments.empty() ? "" : " " + arguments) +
                                " 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Where PATH finds `name`, or "" (looked up before a fork, whose child may only exec).
inline std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream entries(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string entry; std::getline(entries, entry, ':');) {
        const std::string file = (entry.empty() ? "." : entry) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
    }
    return "";
}

// Starts `program` (a path) with `args` as a child that the kernel kills when this test process ends,
// however it ends (CTest's limit, a crash, SIGKILL): a row never leaves its X server or its game
// running. Its error output goes to /dev/null when `quiet`. Its pid, or -1.
inline pid_t SpawnTiedChild(const std::string& program, const std::vector<std::string>& args, bool quiet = false) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only calls a forked child of a threaded process may make, up to the exec.
    if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(127);
    }
    // The signal is asked for after the fork, so a parent that ended before is seen by getppid.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
}

// Starts the program in `dir` without waiting for it, under `environment` (given to env(1), so
// "-u NAME" takes a variable away), its error output in err.txt; its pid, or -1. It ends with the
// test process (its restarts replace the same process, so they do too).
inline pid_t StartGame(const std::filesystem::path& dir, const std::string& arguments = "",
                       const std::string& environment = kGameEnvironment) {
    const std::string command = "cd '" + dir.string() + "' && exec env " + environment + DUNRO_BIN_DIR "/dunro" +
                                (arguments.empty() ? "" : " " + arguments) + " 2>err.txt";
    return SpawnTiedChild("/bin/sh", {"/bin/sh", "-c", command});
}

// Waits up to `limit` for the process to end: its wait status, or -1 when it still runs.
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A game run that a test stops: its folder, its process, the signal it gets and when.
struct StoppedRun {
    std::filesystem::path dir;
    pid_t pid = -1;
    int signal = SIGTERM;
    int delayMs = 0;
};

// Sends each started run its signal, delayMs after "running.txt" appears in its folder (after its
// launch when afterEvent is false), each from a thread of its own; returns once every one is sent.
inline void SignalRuns(std::vector<StoppedRun>& runs, bool afterEvent = true) {
    std::vector<std::thread> senders;
    for (StoppedRun& run : runs) {
        if (run.pid <= 0) continue;
        senders.emplace_back([&run, afterEvent] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (afterEvent && !std::filesystem::exists(run.dir / "running.txt") &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(run.delayMs));
            kill(run.pid, run.signal);
        });
    }
    for (std::thread& sender : senders) sender.join();
}

// WaitFor, and a process still running then is killed and reaped (still -1).
inline int WaitOrKill(pid_t pid, std::chrono::milliseconds limit) {
    const int status = WaitFor(pid, limit);
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

// A private X server for rows that show real boxes: Xvfb on a display number it picks itself. Its
// name (":N") is empty when it could not be started. Like a desktop's server, it does not reset each
// time its last client leaves: a reset between the rows' xdotool calls could turn away a game that
// connects while it runs.
struct XvfbDisplay {
    pid_t pid = -1;
    std::string name;
    XvfbDisplay() {
        int numberPipe[2];
        if (pipe(numberPipe) != 0) return;
        const std::string program = FindProgram("Xvfb");
        if (!program.empty()) {
            pid = SpawnTiedChild(program,
                                 {"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", "800x600x24",
                                  "-nolisten", "tcp", "-noreset"},
                                 true);
        }
        close(numberPipe[1]);
        std::string number;
        for (char c = 0; pid > 0 && read(numberPipe[0], &c, 1) == 1 && c != '\n';) {
            if (c >= '0' && c <= '9') number += c;
        }
        close(numberPipe[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~XvfbDisplay() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    // The environment (for StartGame) of a player's run on this display: boxes are shown and wait.
    std::string GameEnvironment() const {
        return "-u SDL_VIDEODRIVER -u DUNRO_NONINTERACTIVE DISPLAY=" + name + " LANG=C SDL_AUDIODRIVER=dummy ";
    }
    // What `command` (an X client such as xdotool) prints when run on this display.
    std::string Run(const std::string& command) const {
        std::string out;
        FILE* pipe = popen(("DISPLAY=" + name + " " + command + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[256];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
        return out;
    }
    // Whether the server still runs and a client can open it now: said when a row finds no box. An
    // ended server is left unreaped, so the destructor never signals a pid that may be reused.
    std::string State() const {
        siginfo_t ended{};
        const bool running =
            pid > 0 && waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
        const bool opens = !Run("xdotool getdisplaygeometry").empty();
        return std::string("Xvfb on ") + name + (running ? " running" : " gone") +
               (opens ? ", a client opens it" : ", no client can open it");
    }
    // Whether no window of this title is shown by `end` (looked at every 10 ms, and once more then).
    bool GoneBy(const std::string& title, std::chrono::steady_clock::time_point end) const {
        while (std::chrono::steady_clock::now() < end) {
            if (WindowsNamed(title).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WindowsNamed(title).empty();
    }
    // The ids of the windows shown with exactly this title.
    std::vector<std::string> WindowsNamed(const std::string& title) const {
        std::istringstream ids(Run("xdotool search --onlyvisible --name '^" + title + "$'"));
        std::vector<std::string> found;
        for (std::string id; ids >> id;) found.push_back(id);
        return found;
    }
};

// The program's children (a box on a display waits in one).
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream listed(ReadAll(task.path() / "children"));
        for (pid_t child = 0; listed >> child;) children.push_back(child);
    }
    return children;
}

// Processes of the group still alive (zombies do not count).
inline int LiveInGroup(pid_t group) {
    int live = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string stat = ReadAll(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') ++live;
    }
    return live;
}

inline void ExpectCleanEnd(const std::filesystem::path& dir, int exitCode) {
    EXPECT_EQ(exitCode, 0) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "Game_ErrorLog.txt")) << ReadAll(dir / "Game_ErrorLog.txt");
}

// A common event running `commands` and ending; trigger 0x21 starts it by itself.
inline CommonEvent MakeCommonEvent(const std::string& name, int trigger, Commands commands) {
    CommonEvent event;
    event.name = name;
    event.trigger = trigger;
    event.commands = std::move(commands);
    event.commands.push_back(Cmd(0));
    return event;
}

inline CommonEvent AutoStart(const std::string& name, Commands commands) {
    return MakeCommonEvent(name, 0x21, std::move(commands));
}

}  // namespace dunro_test
