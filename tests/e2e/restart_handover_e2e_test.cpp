// What a game that restarts itself carries from one start to the next: the openers it started (they
// stay the program's children across the exec), and what it has said once already.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each start of the games below says this once.
size_t Starts(const fs::path& dir) { return CountOf(ReadAll(dir / "err.txt"), "a start"); }

// A restarting game run by a test: it goes on until the test stops it.
class RestartingGame {
public:
    explicit RestartingGame(pid_t pid) : pid_(pid) {}
    ~RestartingGame() { Stop(); }
    // Waits until the game in `dir` has started `count` times, calling `meanwhile` between looks;
    // false when it ended or time ran out.
    bool RunUntilStarts(const fs::path& dir, size_t count, const std::function<void()>& meanwhile) {
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(90); Starts(dir) < count;) {
            if (status_ == -1) status_ = WaitFor(pid_, std::chrono::milliseconds(0));
            if (status_ != -1 || Clock::now() > end) return false;
            meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Ends it with SIGTERM (SIGKILL when that is not heard): its exit code, or -1.
    int Stop() {
        if (status_ == -1) {
            kill(pid_, SIGTERM);
            status_ = WaitFor(pid_, std::chrono::seconds(20));
        }
        if (status_ == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    pid_t pid_;
    int status_ = -1;
};

// The program's children, live or ended and not yet reaped, from every one of its threads.
size_t Children(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(ReadAll(task.path() / "children"));
        for (std::string child; in >> child;) ++n;
    }
    return n;
}

// A game that opens four pages a frame apart at each start, then restarts, with an opener that runs
// until it is let go. Over several restarts four openers run, not four more per start; once they are
// let go, each start opens again, and at no time does the program have more than four children,
// live or ended.
TEST(RestartHandoverE2eTest, AtMostFourOpenersAcrossRestartsAndNoneLeftUnreaped) {
    const fs::path dir = MakeScratchDir("restart_openers");
    const fs::path bin = dir / "bin";
    const fs::path opened = dir / "opened";
    const fs::path letGo = dir / "let-go";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\nwhile [ ! -e '"
                                    << letGo.string() << "' ]; do sleep 0.05; done\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // However the test ends, no opener of its own outlives it.
    struct LetGo {
        fs::path file;
        ~LetGo() { std::ofstream(file).flush(); }
    } letGoAtTheEnd{letGo};

    Commands commands = {Cmd(106, {}, {"MessageBox:a start"})};
    for (int page = 1; page <= 4; ++page) {
        commands.push_back(Cmd(260, {0, -1}, {"http://127.0.0.1:9/page" + std::to_string(page), ""}));
        commands.push_back(Cmd(180, {1}));
    }
    commands.push_back(Cmd(180, {20}));
    commands.push_back(Cmd(1001));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("OpensAndRestarts", commands)};
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    const char* path = std::getenv("PATH");
    const pid_t pid = StartGame(dir, "", "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin") + " " +
                                             kGameEnvironment);
    ASSERT_GT(pid, 0);
    RestartingGame game(pid);
    size_t most = 0;
    const auto look = [&] { most = std::max(most, Children(pid)); };
    const bool threeStarts = game.RunUntilStarts(dir, 3, look);
    const size_t openedWhileRunning = CountOf(ReadAll(opened), "page");
    std::ofstream(letGo).flush();
    const bool sixStarts = threeStarts && game.RunUntilStarts(dir, 6, look);
    const size_t openedInAll = CountOf(ReadAll(opened), "page");
    const int code = game.Stop();

    EXPECT_TRUE(threeStarts && sixStarts) << ReadAll(dir / "err.txt");
    EXPECT_EQ(openedWhileRunning, 4u) << "three starts while the first four ran:\n" << ReadAll(opened);
    EXPECT_GT(openedInAll, 4u) << "the openers ended, so there is room again";
    EXPECT_LE(most, 4u) << "children of the program at once, live or not reaped";
    EXPECT_EQ(code, 0) << ReadAll(dir / "err.txt");
}

// A kit log that cannot be written is said once from the user's start on, not at every restart.
TEST(RestartHandoverE2eTest, ARefusedKitLogIsSaidOnceOverRestarts) {
    const fs::path dir = MakeScratchDir("restart_kit_log");
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Restarts", {Cmd(106, {}, {"MessageBox:a start"}), Cmd(180, {5}), Cmd(1001)})};
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    fs::create_directory(dir / "Log.txt");

    const pid_t pid = StartGame(dir, "Test_Of_Main");
    ASSERT_GT(pid, 0);
    RestartingGame game(pid);
    const bool started = game.RunUntilStarts(dir, 3, [] {});
    const int code = game.Stop();
    const std::string err = ReadAll(dir / "err.txt");
    EXPECT_TRUE(started) << err;
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(CountOf(err, "the log \"Log.txt\" cannot be written"), 1u) << err;
    EXPECT_TRUE(fs::is_empty(dir / "Log.txt"));
}

// Started through the dynamic loader (the way round a disk mounted without exec), /proc/self/exe
// is the loader: the restart gives it the program's own file, then the words the game was given.
TEST(RestartHandoverE2eTest, AGameStartedThroughTheLoaderRestartsThroughIt) {
    const fs::path dir = MakeScratchDir("restart_loader");
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Restarts", {Cmd(106, {}, {"MessageBox:a start"}), Cmd(180, {5}), Cmd(1001)})};
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    // A word the game does not know: the loader would take it for the program to run.
    const pid_t pid = StartGame(dir, "Not_A_Game_Word", kGameEnvironment + "/lib64/ld-linux-x86-64.so.2 ");
    ASSERT_GT(pid, 0);
    RestartingGame game(pid);
    const bool started = game.RunUntilStarts(dir, 3, [] {});
    const int code = game.Stop();
    const std::string err = ReadAll(dir / "err.txt");
    EXPECT_TRUE(started) << err;
    EXPECT_EQ(code, 0) << err;
    // Each start's box, and nothing of the loader's.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line == "[Message]" || line == "a start" || line == "(answered OK)") << line;
    }
}

}  // namespace
}  // namespace dunro_test
