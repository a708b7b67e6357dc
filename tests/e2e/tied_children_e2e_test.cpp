// The harness's own processes end with the test process that started them: a row killed outright
// (CTest's limit, a crash) leaves no X server and no game running for good.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kStr = 3000000;

fs::path IdleGame(const std::string& name) {
    const fs::path dir = MakeScratchDir(name);
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Running", {Cmd(122, {kStr + 0, 0, 0}, {"running"}),
                                                  Cmd(122, {kStr + 0, 0x600, 0}, {"running.txt"}),
                                                  Cmd(180, {100000})})};
    return WriteDemoGame(dir.string(), options) ? dir : fs::path();
}

// A display row's test process, forked: it starts an X server, a game on it and a headless game the
// way the rows do, tells their pids, and is killed with SIGKILL, so no destructor of its own runs.
TEST(TiedChildrenE2eTest, AKilledTestProcessTakesItsXServerAndItsGamesWithIt) {
    const fs::path headless = IdleGame("tied-headless");
    const fs::path shown = IdleGame("tied-shown");
    ASSERT_FALSE(headless.empty());
    ASSERT_FALSE(shown.empty());
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t row = fork();
    ASSERT_GE(row, 0);
    if (row == 0) {
        close(told[0]);
        XvfbDisplay display;
        const pid_t started[3] = {display.name.empty() ? -1 : display.pid, StartGame(headless),
                                  display.name.empty() ? -1 : StartGame(shown, "", display.GameEnvironment())};
        if (write(told[1], started, sizeof started) != static_cast<ssize_t>(sizeof started)) _exit(1);
        for (;;) pause();
    }
    close(told[1]);
    pid_t started[3] = {-1, -1, -1};
    const bool toldAll = read(told[0], started, sizeof started) == static_cast<ssize_t>(sizeof started);
    close(told[0]);
    // Opened while the pids are still the row's unreaped children, so each watches that process only.
    const char* what[3] = {"the X server", "the headless game", "the game on the display"};
    std::vector<int> watches;
    for (const pid_t pid : started) watches.push_back(pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1);
    if (started[0] <= 0) std::printf("no Xvfb here: only the headless game is watched\n");

    // Both games run their first event before the row goes: a game that never started proves nothing.
    const bool running = WaitOnProgress(
        [&] {
            return fs::exists(headless / "running.txt") && (started[2] <= 0 || fs::exists(shown / "running.txt"));
        },
        [&] { return fs::exists(headless / "running.txt") + fs::exists(shown / "running.txt"); },
        std::chrono::seconds(60));
    kill(row, SIGKILL);
    waitpid(row, nullptr, 0);

    std::vector<bool> ended(3, true);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    for (size_t i = 0; i < watches.size(); ++i) {
        if (watches[i] < 0) continue;
        pollfd watch{watches[i], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        ended[i] = poll(&watch, 1, static_cast<int>(std::max<long long>(0, left))) == 1;
        // What outlived the row is ended here, through its watch, never by a pid that may be reused.
        if (!ended[i]) syscall(SYS_pidfd_send_signal, watches[i], SIGKILL, nullptr, 0);
        close(watches[i]);
    }

    ASSERT_TRUE(toldAll);
    ASSERT_GT(started[1], 0);
    EXPECT_TRUE(running) << "a game never ran its first event";
    for (size_t i = 0; i < watches.size(); ++i) {
        EXPECT_TRUE(started[i] <= 0 || watches[i] >= 0) << "no watch on " << what[i];
        EXPECT_TRUE(ended[i]) << what[i] << " still ran 5 s after its test process was killed";
    }
}

}  // namespace
}  // namespace dunro_test
