// Whole-program runs of a game folder that holds many font files: the program ends on SIGTERM as
// quickly as without them, and starts, plays and saves under a low descriptor limit, skipping the
// fonts it has no room for and saying so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kStr = 3000000;
const fs::path kFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// `count` font files in the game folder, as hard links of one copy (as cheap as one on disk).
bool AddFonts(const fs::path& dir, int count) {
    std::error_code ec;
    const fs::path first = dir / "font0000.ttf";
    if (!fs::copy_file(kFont, first, ec)) return false;
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "font%04d.ttf", i);
        fs::create_hard_link(first, dir / name, ec);
        if (ec) return false;
    }
    return true;
}

TEST(PrivateFontsE2eTest, ThreeHundredFontsEndOnSigtermWithinTheBudget) {
    if (!fs::exists(kFont)) GTEST_SKIP() << "no test font installed";
    const fs::path dir = MakeScratchDir("private_fonts_end");
    DemoGameOptions options;
    // Written once the main loop runs; the event then waits, so frames go on and hear the stop.
    options.commonEvents = {AutoStart("Running", {Cmd(122, {kStr + 0, 0, 0}, {"running"}),
                                                  Cmd(122, {kStr + 0, 0x600, 0}, {"running.txt"}),
                                                  Cmd(180, {100000})})};
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    ASSERT_TRUE(AddFonts(dir, 300));

    const pid_t pid = StartGame(dir);
    ASSERT_GT(pid, 0);
    bool running = false;
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(60); !running && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = fs::exists(dir / "running.txt");
    }
    const Clock::time_point signalled = Clock::now();
    kill(pid, SIGTERM);
    // The end's budget, as for the other SIGTERM runs: each font taken from fontconfig one at a
    // time, with the others taken again after each, overran it many times over.
    const int status = WaitFor(pid, std::chrono::seconds(10));
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::printf("SIGTERM to the end with 300 fonts: %lld ms\n", static_cast<long long>(elapsedMs));
    const std::string err = ReadAll(dir / "err.txt");
    ASSERT_TRUE(running) << "the game never ran: " << err;
    ASSERT_NE(status, -1) << "SIGTERM did not end the program within the budget";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
}

// Under `ulimit -n 256` 300 fonts would take every descriptor. With the hard limit as low, the game
// leaves fonts out (one line says how many) and starts, writes, saves and quits all the same; with a
// higher hard limit it raises its own and takes every font.
TEST(PrivateFontsE2eTest, ALowDescriptorLimitLeavesFontsOutAndTheGameStillStartsAndSaves) {
    if (!fs::exists(kFont)) GTEST_SKIP() << "no test font installed";
    const struct Case {
        rlim_t soft, hard;
        size_t skippedLines;
    } cases[] = {{256, 256, 1}, {256, 4096, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("hard limit " + std::to_string(c.hard));
        const fs::path dir = MakeScratchDir("private_fonts_limit");
        DemoGameOptions options;
        options.commonEvents = {AutoStart("Play", {Cmd(122, {kStr + 0, 0, 0}, {"played"}),
                                                   Cmd(122, {kStr + 0, 0x600, 0}, {"out.txt"}),
                                                   Cmd(122, {kStr + 3, 0, 0}, {"Save/t1.sav"}),
                                                   Cmd(220, {0, kStr + 3}),
                                                   Cmd(175)})};
        ASSERT_TRUE(WriteDemoGame(dir.string(), options));
        ASSERT_TRUE(AddFonts(dir, 300));

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit limit{c.soft, c.hard};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(120);
            _exit(RunGame(dir));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_NE(WEXITSTATUS(status), 120) << "the limit could not be set";
        const std::string err = ReadAll(dir / "err.txt");
        ExpectCleanEnd(dir, WEXITSTATUS(status));
        EXPECT_EQ(ReadAll(dir / "out.txt"), "played");
        EXPECT_TRUE(fs::is_regular_file(dir / "Save/t1.sav")) << err;
        EXPECT_EQ(CountOf(err, "of the game's font files were not registered"), c.skippedLines) << err;
        EXPECT_EQ(err.find("Cannot write"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace dunro_test
