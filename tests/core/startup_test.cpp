/*
 * Tests the startup helpers that turn the rate byte into a frame step, pick the screen scale, copy
 * command-line words with their count and length limits, and apply the test-play and data-folder
 * words.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include "core/startup_state.h"

namespace {

TEST(StartupTest, FrameStepFromRateByte) {
    struct Case { int rate; int step; };
    // 0x80 reaches FrameStepForRate as -128 and, like 0, gives a step of 60; 30 gives 2, while 45,
    // 100 and 120 give 1.
    for (Case c : {Case{60, 1}, Case{30, 2}, Case{45, 1}, Case{0, 60}, Case{0x80, 60}, Case{120, 1}, Case{100, 1}}) {
        EXPECT_EQ(FrameStepForRate(static_cast<int8_t>(c.rate)), c.step) << c.rate;
    }
}

TEST(StartupTest, ScreenScale) {
    // 320 x 240 with the small-screen byte set doubles; otherwise a positive last argument is the
    // scale, and zero or negative gives 1.
    EXPECT_EQ(ScreenScaleFor(320, 240, 1, 1), 2);
    EXPECT_EQ(ScreenScaleFor(320, 240, 0, 3), 3);
    EXPECT_EQ(ScreenScaleFor(640, 480, 1, 1), 1);  // the small-screen byte only doubles 320 x 240
    EXPECT_EQ(ScreenScaleFor(640, 480, 0, 0), 1);
    EXPECT_EQ(ScreenScaleFor(640, 480, 0, -4), 1);
}

TEST(StartupTest, CommandWordsAreKeptAsGivenAndCut) {
    std::string longWord(300, 'x');
    std::vector<std::string> argv = {"dunro", "Test_Of_Main", "a b", longWord};
    for (int i = 0; i < 60; ++i) argv.push_back("w");
    std::vector<char*> ptrs;
    for (auto& s : argv) ptrs.push_back(s.data());
    // The program name is dropped, so 64 later words are cut to 50 and words[0] is "Test_Of_Main".
    auto words = MakeCommandWords(static_cast<int>(ptrs.size()), ptrs.data());
    ASSERT_EQ(words.size(), 50u);
    EXPECT_EQ(words[1], "a b");  // not re-split at white space
    EXPECT_EQ(words[2].size(), 255u);
}

TEST(StartupTest, CommandWordsSetTestPlayAndDataFolder) {
    std::string savedFolder = g_DataFolderName;
    g_TestPlay = 0;
    // "-f" takes the next word as the data folder and a slash is appended.
    ApplyCommandWords({"-f", "Sub/Data", "Test_Of_Main"});
    EXPECT_EQ(g_DataFolderName, "Sub/Data/");
    EXPECT_EQ(g_TestPlay, 1);

    g_TestPlay = 0;
    ApplyCommandWords({"", "Test_Of_Main"});  // an empty word ends the scan
    EXPECT_EQ(g_TestPlay, 0);
    g_DataFolderName = savedFolder;
}

}  // namespace
