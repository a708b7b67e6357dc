// A test-play run with the debug log window: the author's tools driven by a common event, which
// writes what the window, the speed and the drawing rate came to.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kSysValue = 9000000;
constexpr int32_t kPlainSet = 0x4 | 0x8;  // both operands literal, "="

TEST(TestPlayE2eTest, DebugToolsWindowSizeAndDrawingRateSeenByEvents) {
    CommonEvent event;
    event.name = "Author";
    event.trigger = 0x21;  // auto start
    event.commands = {
        Cmd(121, {kVar + 1, 42, 0, kPlainSet}),
        Cmd(106, {}, {"MessageBox:box says \\v[1]"}),
        Cmd(106, {}, {"ValWatch:ON=2000001"}),
        Cmd(106, {}, {"a line for the log"}),
        Cmd(121, {kSysValue + 137, 150, 0, kPlainSet}),
        Cmd(121, {kSysValue + 25, 3, 0, kPlainSet}),
        Cmd(180, {90}),
        Cmd(122, {kStr + 0, 0, 0}, {"\\sys[137]/\\sys[25]/\\sys[32]"}),
        Cmd(122, {kStr + 0, 0x600, 0}, {"values.txt"}),
        Cmd(175),
        Cmd(0),
    };
    DemoGameOptions options;
    options.commonEvents = {event};
    const fs::path dir = MakeScratchDir("test_play");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    ExpectCleanEnd(dir, RunGame(dir, "", "Test_Of_Main Use_Debug_Window"));
    EXPECT_NE(ReadAll(dir / "err.txt").find("box says 42"), std::string::npos) << ReadAll(dir / "err.txt");

    // The offscreen display (1024 x 768) leaves room for 150% of the demo's 640 x 480.
    const std::string values = ReadAll(dir / "values.txt");
    int magnification = 0, value25 = 0, rate = 0;
    ASSERT_EQ(std::sscanf(values.c_str(), "%d/%d/%d", &magnification, &value25, &rate), 3) << values;
    EXPECT_EQ(magnification, 150);
    EXPECT_EQ(value25, 3);
    EXPECT_GT(rate, 0);
}

// The kit's log in test play goes where a game's own file could: a "Log.txt" that links out of the
// game folder, to a file or to nothing, leads nothing there, and a plain one is still written.
TEST(TestPlayE2eTest, TheKitsLogStaysInTheGameFolder) {
    enum class Log { kNone, kLinkToAFile, kLinkToNothing };
    for (const Log log : {Log::kNone, Log::kLinkToAFile, Log::kLinkToNothing}) {
        SCOPED_TRACE(static_cast<int>(log));
        const fs::path base = MakeScratchDir("test_play_log");
        const fs::path dir = base / "game";
        DemoGameOptions options;
        options.commonEvents = {AutoStart("End", {Cmd(175)})};
        ASSERT_TRUE(WriteDemoGame(dir.string(), options));
        const fs::path outside = base / "outside.txt";
        if (log == Log::kLinkToAFile) {
            std::ofstream(outside, std::ios::binary) << "outside bytes";
        }
        if (log != Log::kNone) fs::create_symlink("../outside.txt", dir / "Log.txt");
        const auto beside = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> before = beside();

        ExpectCleanEnd(dir, RunGame(dir, "", "Test_Of_Main"));
        EXPECT_EQ(beside(), before) << "nothing new beside the game folder";
        if (log == Log::kLinkToAFile) {
            EXPECT_EQ(ReadAll(outside), "outside bytes");
        }
        if (log == Log::kNone) {
            EXPECT_NE(ReadAll(dir / "Log.txt").find("kit initialised"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace dunro_test
