// Boxes: headless ones go to stderr; on a display each runs in a freshly executed box process. The
// box-process rows execute small shell stand-ins that speak the box channel as the box-only mode does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os/child_run.h"
#include "os/message_box.h"
#include "os/stop_signals.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An executable stand-in for the box-only mode: `body` run by the shell in `dir`.
std::string StandIn(const fs::path& dir, const std::string& body) {
    const fs::path path = dir / "box.sh";
    std::ofstream(path) << "#!/bin/sh\ncd '" << dir.string() << "'\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// Whether the process (a child of this one, as the subreaper) has ended within the time: reaped then.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    for (const Clock::time_point end = Clock::now() + limit;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        if (Clock::now() >= end) return false;
        usleep(10000);
    }
}

pid_t PidIn(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

// A box nobody answered answers its refusing button, which the error output names: No for Yes/No,
// Cancel for OK/Cancel, OK for an OK box.
struct Unanswered {
    int buttons;
    int answer;
    const char* said;
};
constexpr Unanswered kUnanswered[] = {{kMbOk, kIdOk, "(answered OK)\n"},
                                      {kMbOkCancel, kIdCancel, "(answered Cancel)\n"},
                                      {kMbYesNo, kIdNo, "(answered No)\n"},
                                      {kMbOk | kMbIconError, kIdOk, "(answered OK)\n"},
                                      {kMbYesNo | kMbIconWarning, kIdNo, "(answered No)\n"}};

// The test main sets DUNRO_NONINTERACTIVE=1: every box goes to stderr, nobody to answer it.
TEST(MessageBox, HeadlessWritesToStderrAndAnswersTheRefusingButton) {
    for (const Unanswered& c : kUnanswered) {
        SCOPED_TRACE(c.buttons);
        testing::internal::CaptureStderr();
        int answer = ShowMessageBox("Writing Error", "line one\r\nline two", c.buttons);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(err, std::string("[Writing Error]\nline one\nline two\n") + c.said);
    }
}

// On a display that will not open, with the program unable to execute itself: the box process cannot
// start and the library cannot draw the box here either. Nobody answered, so the refusing button.
TEST(MessageBox, ABoxThatCannotBeShownAnswersTheRefusingButton) {
    for (const Unanswered& c : kUnanswered) {
        SCOPED_TRACE(c.buttons);
        const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::Refusing({SYS_execve}, EPERM), [&] {
            alarm(20);
            unsetenv("DUNRO_NONINTERACTIVE");
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            setenv("DISPLAY", ":65000", 1);  // no server there
            InstallStopSignalHandlers();
            const int answer = ShowMessageBox("Caption", "Text", c.buttons);
            fprintf(stderr, "answer %d\n", answer);
            return answer == c.answer;
        });
        EXPECT_EQ(run.exit, 0) << run.said;
        EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
    }
}

// The button comes back; a box process that ends without one gives no answer at once, also when
// what it forked (as the library forks its box) still holds the channel; one that cannot be
// executed says so, so that the caller can show the box itself.
TEST(MessageBoxProcess, HowTheBoxProcessEndsIsWhatTheCallerSees) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    struct Case {
        const char* what;
        const char* body;  // empty: no program at all
        BoxChildEnd end;
        int answer;
    } cases[] = {
        {"answered No", "printf '7\\n' >&3", BoxChildEnd::kAnswered, kIdNo},
        {"answered, then lingers", "printf '2\\n' >&3; exec sleep 5", BoxChildEnd::kAnswered, kIdCancel},
        {"no box could be shown", "exit 1", BoxChildEnd::kNotShown, 0},
        {"half an answer", "printf '6' >&3; exit 0", BoxChildEnd::kNotShown, 0},
        {"killed, its fork holding the channel", "sleep 5 & echo $! >forked.pid; kill -KILL $$",
         BoxChildEnd::kNotShown, 0},
        {"not executable", "", BoxChildEnd::kNotStarted, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = dunro_test::MakeScratchDir("box_end");
        const std::string program = *c.body != '\0' ? StandIn(dir, c.body) : (dir / "missing").string();
        const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [&] {
            alarm(20);
            // What the box process forks is handed to this process when it ends, so its end can be told.
            if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
            const Clock::time_point start = Clock::now();
            const BoxChildResult result = RunBoxProcess({program}, {"Caption", "Text", kMbYesNo});
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            bool ok = true;
            if (result.end != c.end || (c.end == BoxChildEnd::kAnswered && result.answer != c.answer)) {
                fprintf(stderr, "ended %d, answer %d\n", static_cast<int>(result.end), result.answer);
                ok = false;
            }
            if (seconds > 2.0) {
                fprintf(stderr, "took %.2f s\n", seconds);
                ok = false;
            }
            const pid_t forked = PidIn(dir / "forked.pid");
            if (forked > 0 && !EndsWithin(forked, std::chrono::seconds(1))) {
                kill(forked, SIGKILL);
                fprintf(stderr, "what the box process forked still runs\n");
                ok = false;
            }
            return ok;
        });
        EXPECT_EQ(run.exit, 0) << run.said;
    }
}

// The box process gets the channel (named with its parent), /dev/null for its output and error (so
// that nothing it or a loader running it says reaches the game's error output), and nothing else the
// game holds: not the game's display connection, not its files.
TEST(MessageBoxProcess, TheBoxProcessHoldsOnlyItsChannel) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    const fs::path dir = dunro_test::MakeScratchDir("box_fds");
    const std::string program = StandIn(dir,
                                        "echo \"$DUNRO_BOX\" >box.txt\n"
                                        "ls /proc/$$/fd >fds.txt\n"
                                        "out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)\n"
                                        "echo \"$out $err\" >streams.txt\n"
                                        "printf '1\\n' >&3");
    // Held without close-on-exec, as a connection a library opened would be.
    const int held = fcntl(STDERR_FILENO, F_DUPFD, 40);
    ASSERT_GE(held, 40);
    const BoxChildResult result = RunBoxProcess({program}, {"Caption", "Text", kMbOk});
    close(held);
    EXPECT_EQ(result.end, BoxChildEnd::kAnswered);
    EXPECT_EQ(ReadText(dir / "box.txt"), std::to_string(getpid()) + ":3\n");
    EXPECT_EQ(ReadText(dir / "streams.txt"), "/dev/null /dev/null\n");
    std::set<int> fds;
    std::istringstream listed(ReadText(dir / "fds.txt"));
    for (int fd = 0; listed >> fd;) fds.insert(fd);
    EXPECT_TRUE(fds.count(3)) << ReadText(dir / "fds.txt");
    EXPECT_FALSE(fds.count(held)) << ReadText(dir / "fds.txt");
}

// The request as the box process reads it: what the box-only mode shows is what the game asked,
// a caption with a line break and a text cut where it is too long for the channel, never inside
// a character.
TEST(MessageBoxProcess, TheBoxOnlyModeShowsWhatTheGameAsked) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    const fs::path dir = dunro_test::MakeScratchDir("box_request");
    const std::string program = StandIn(dir, "cat <&3 >request.bin; printf '6\\n' >&3");
    std::string longText;
    while (longText.size() < 70000) longText += "\xE3\x81\x82";  // three bytes a character
    struct Case {
        BoxRequest request;
        size_t textBytes;
    } cases[] = {{{"Two\nlines", "Body\n2", kMbOkCancel | kMbIconError}, 6}, {{"Long", longText, kMbYesNo}, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.caption);
        ASSERT_EQ(RunBoxProcess({program}, c.request).end, BoxChildEnd::kAnswered);
        const std::string request = ReadText(dir / "request.bin");
        int channel[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, channel), 0);
        ASSERT_EQ(write(channel[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
        shutdown(channel[1], SHUT_WR);
        BoxRequest shown;
        EXPECT_EQ(ServeBoxChannel(channel[0],
                                  [&](const BoxRequest& asked) {
                                      shown = asked;
                                      return kIdNo;
                                  }),
                  0);
        char answer[8] = {};
        EXPECT_EQ(read(channel[1], answer, sizeof answer), 2);
        EXPECT_STREQ(answer, "7\n");
        close(channel[0]);
        close(channel[1]);
        EXPECT_EQ(shown.caption, c.request.caption);
        EXPECT_EQ(shown.buttons, c.request.buttons);
        EXPECT_EQ(shown.text.size(), c.textBytes);
        EXPECT_EQ(shown.text, c.request.text.substr(0, c.textBytes));
    }
}

// Only a channel handed over by this process's parent starts the box-only mode; a value left in the
// environment starts the game, and the variable never reaches what the program starts.
TEST(MessageBoxProcess, OnlyTheParentsChannelStartsTheBoxOnlyMode) {
    int channel[2], plain[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, channel), 0);
    ASSERT_EQ(pipe(plain), 0);
    const std::string parent = std::to_string(getppid());
    struct Case {
        std::string value;
        int fd;
    } cases[] = {
        {parent + ":" + std::to_string(channel[0]), channel[0]},
        {std::to_string(getppid() + 1) + ":" + std::to_string(channel[0]), -1},
        {parent + ":" + std::to_string(plain[0]), -1},  // not a socket
        {parent + ":" + std::to_string(channel[0]) + "x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("DUNRO_BOX", c.value.c_str(), 1);
        const BoxChannel taken = TakeBoxChannel();
        EXPECT_EQ(taken.fd, c.fd);
        if (c.fd >= 0) {
            EXPECT_EQ(taken.parent, getppid());
        }
        EXPECT_EQ(std::getenv("DUNRO_BOX"), nullptr);
    }
    EXPECT_EQ(fcntl(channel[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    for (const int fd : {channel[0], channel[1], plain[0], plain[1]}) close(fd);
}

// A box that nobody answers, whose library waits in a child of its own, as an X11 box does: a stop
// ends both within a moment and stays pending for the pump that ends the program.
TEST(MessageBoxProcess, AStopEndsAnUnansweredBoxAndWhatItForked) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    const fs::path dir = dunro_test::MakeScratchDir("box_stop");
    const std::string program = StandIn(dir, "sleep 15 & echo $! >forked.pid; kill -TERM $PPID; wait");
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [&] {
        alarm(10);  // a wait that a stop does not end fails the row here
        InstallStopSignalHandlers();
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
        const Clock::time_point start = Clock::now();
        const BoxChildResult result = RunBoxProcess({program}, {"Caption", "Text", kMbOk});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const pid_t forked = PidIn(dir / "forked.pid");
        const bool forkedEnded = forked > 0 && EndsWithin(forked, std::chrono::seconds(1));
        if (!forkedEnded && forked > 0) kill(forked, SIGKILL);
        fprintf(stderr, "end %d after %.2f s, forked %d ended %d\n", static_cast<int>(result.end), seconds, forked,
                forkedEnded);
        return result.end == BoxChildEnd::kStopped && seconds < 2.0 && forkedEnded && StopSignalArrived();
    });
    EXPECT_EQ(run.exit, 0) << run.said;
}

// Whether the process is gone (ended, reaped or not) within the time.
bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
    for (const Clock::time_point end = Clock::now() + limit;;) {
        waitpid(pid, nullptr, WNOHANG);
        const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z') return true;
        if (Clock::now() >= end) return false;
        usleep(10000);
    }
}

// The box-only mode leads its group, which the library's forked box joins (here a child that
// sleeps): the game's death, or a stop sent to the box process, ends the whole group, so no box
// outlives its game; a game gone before the mode began leaves nothing to show and nothing running.
TEST(MessageBoxProcess, TheBoxOnlyModeEndsItsGroupWithTheGame) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    const fs::path dir = dunro_test::MakeScratchDir("box_group");
    // The request as the game encodes it.
    const std::string program = StandIn(dir, "cat <&3 >request.bin; printf '1\\n' >&3");
    ASSERT_EQ(RunBoxProcess({program}, {"Caption", "Text", kMbOk}).end, BoxChildEnd::kAnswered);
    const std::string request = ReadText(dir / "request.bin");
    ASSERT_FALSE(request.empty());

    enum class End { kGameKilled, kStopToBox, kGameGoneFirst };
    struct Case {
        const char* what;
        End end;
        int signal;
    } cases[] = {
        {"the game killed", End::kGameKilled, SIGKILL},
        {"SIGTERM to the box process", End::kStopToBox, SIGTERM},
        {"SIGINT to the box process", End::kStopToBox, SIGINT},
        {"SIGHUP to the box process", End::kStopToBox, SIGHUP},
        {"the game gone before the box-only mode began", End::kGameGoneFirst, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "shown");
        const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [&] {
            alarm(20);
            // What the box's group leaves behind when the game dies is handed to this process.
            if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
            int told[2];
            if (pipe(told) != 0) return false;
            // Each process here ends within the row's time, whatever the code under test does: what
            // outlives the row would hold the error output the row is read from.
            const pid_t game = fork();
            if (game == 0) {
                alarm(20);
                const pid_t self = getpid();
                int channel[2];
                if (socketpair(AF_UNIX, SOCK_STREAM, 0, channel) != 0) _exit(1);
                const pid_t box = fork();
                if (box == 0) {
                    alarm(20);
                    // As the game's box child does before its exec.
                    setpgid(0, 0);
                    if (c.end != End::kGameGoneFirst && prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) _exit(1);
                    const pid_t forked = fork();
                    if (forked == 0) {
                        alarm(20);
                        pause();
                        _exit(0);
                    }
                    const pid_t pids[2] = {getpid(), forked};
                    if (write(told[1], pids, sizeof pids) != sizeof pids) _exit(1);
                    while (c.end == End::kGameGoneFirst && getppid() == self) usleep(1000);
                    _exit(RunBoxMode({channel[1], self}, [&](const BoxRequest&) {
                        std::ofstream(dir / "shown") << "shown";
                        const char up = 'u';
                        if (write(told[1], &up, 1) != 1) return -1;
                        pause();
                        return -1;
                    }));
                }
                if (box < 0 || c.end == End::kGameGoneFirst) _exit(0);
                if (send(channel[0], request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
                    _exit(1);
                }
                shutdown(channel[0], SHUT_WR);
                pause();
                _exit(0);
            }
            close(told[1]);
            pid_t pids[2] = {-1, -1};
            if (game < 0 || read(told[0], pids, sizeof pids) != sizeof pids) return false;
            const pid_t box = pids[0], forked = pids[1];
            char up = 0;
            // The box is up (the mode's set-up done) before the game dies or the stop comes.
            if (c.end != End::kGameGoneFirst && read(told[0], &up, 1) != 1) return false;
            if (c.end == End::kGameKilled) kill(game, SIGKILL);
            if (c.end == End::kStopToBox) kill(box, c.signal);
            const bool boxGone = GoneWithin(box, std::chrono::seconds(2));
            const bool forkedGone = GoneWithin(forked, std::chrono::seconds(2));
            fprintf(stderr, "box process gone %d, what it forked gone %d\n", boxGone, forkedGone);
            for (const pid_t pid : {forked, box, game}) kill(pid, SIGKILL);
            while (wait(nullptr) > 0 || errno == EINTR) {
            }
            return boxGone && forkedGone;
        });
        EXPECT_EQ(run.exit, 0) << run.said;
        EXPECT_EQ(fs::exists(dir / "shown"), c.end != End::kGameGoneFirst);
    }
}

}  // namespace
