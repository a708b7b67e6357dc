/*
 * Checks how BuildWindowTitle chooses between the built-in loading text with its four-cell gauge,
 * a game's own templates and the fixed fallback, how UpdateFrameCountersAt closes 500 ms frame
 * buckets and carries play time in whole seconds even across the clock wrapping, and that both
 * graphics reload entry points set graphicsReloaded. The fixtures save and restore the language
 * and soft-mode flags and reset basic data, counters and state, because every function tested
 * reads and writes process-wide globals.
 */
#include "app/window_title.h"

#include <gtest/gtest.h>

#include <string>

#include "data/files/basic_data.h"
#include "localisation/localize.h"
#include "services/game_ini.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

class WindowTitleTest : public ::testing::Test {
protected:
    // Language 0 and soft mode off are pinned so the Japanese expected texts below hold whatever
    // the previous test left.
    void SetUp() override {
        savedLanguage = g_UiLanguage;
        savedSoft = g_SoftModeFlag;
        g_UiLanguage = 0;
        g_SoftModeFlag = 0;
        g_TitleGaugeShown = 0;
        g_BasicData.SetDefaults();
        g_BasicData.strings[kBasicTitle] = "Quest";
        g_BasicData.strings[kBasicTitleSupplement] = " II";
    }
    void TearDown() override {
        g_UiLanguage = savedLanguage;
        g_SoftModeFlag = savedSoft;
        g_TitleGaugeShown = 0;
        g_BasicData.SetDefaults();
    }
    int savedLanguage = 1;
    int savedSoft = 0;
};

// The argument is the number of filled cells out of four: 2 gives two ■ and two □, each followed
// by a space, then two more spaces; soft mode appends its bracketed tag and the gauge flag is set.
TEST_F(WindowTitleTest, DefaultLoadingTitleShowsTheGaugeCells) {
    g_BasicData.utf8Flag = 0;
    const std::string head = "起動中です、初期化処理を行っています ";
    EXPECT_EQ(BuildWindowTitle(2), head + "■ ■ □ □   ");
    EXPECT_EQ(BuildWindowTitle(4), head + "■ ■ ■ ■   ");
    EXPECT_EQ(BuildWindowTitle(0), head + "□ □ □ □   ");
    g_SoftModeFlag = 1;
    EXPECT_EQ(BuildWindowTitle(1), head + "■ □ □ □   【ソフトウェアモード】");
    EXPECT_EQ(g_TitleGaugeShown, 1);
}

// The kBasicWindowTitle2 template is honoured only when utf8Flag is 1; with 0, or with the
// template empty, the title, supplement and key hints are used, and <SOFT> expands to nothing
// while soft mode is off.
TEST_F(WindowTitleTest, OnlyUtf8GamesUseTheirOwnTemplates) {
    const std::string fallback = "Quest II　 　 F4:画面変更 / F8:情報変更";
    g_BasicData.strings[kBasicWindowTitle2] = "<TITLE>!<SOFT>";
    g_BasicData.utf8Flag = 0;
    EXPECT_EQ(BuildWindowTitle(-1), fallback);
    g_BasicData.utf8Flag = 1;
    EXPECT_EQ(BuildWindowTitle(-1), "Quest!");
    g_BasicData.strings[kBasicWindowTitle2].clear();
    EXPECT_EQ(BuildWindowTitle(-1), fallback);
}

// A custom kBasicWindowTitle1 template draws the gauge only where its <GUAGE> marker stands, and
// then without the trailing spaces the built-in text adds; without the marker g_TitleGaugeShown
// stays 0.
TEST_F(WindowTitleTest, CustomLoadingTemplateGetsAGaugeOnlyWithItsMarker) {
    g_BasicData.utf8Flag = 1;
    g_SoftModeFlag = 1;
    g_BasicData.strings[kBasicWindowTitle1] = "<TITLE> loading <SOFT>";
    EXPECT_EQ(BuildWindowTitle(2), "Quest loading 【ソフトウェアモード】");
    EXPECT_EQ(g_TitleGaugeShown, 0);
    g_BasicData.strings[kBasicWindowTitle1] = "<TITLE> [<GUAGE>]";
    EXPECT_EQ(BuildWindowTitle(3), "Quest [■ ■ ■ □ ]");
    EXPECT_EQ(g_TitleGaugeShown, 1);
}

class FrameCountersTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FrameCounters = FrameCounters();
        g_SystemState = SystemState();
    }
    void TearDown() override {
        g_FrameCounters = FrameCounters();
        g_SystemState = SystemState();
        g_GameState = GameState();
    }
};

// The call at t0 + 500 is the eighth counted frame (t0, five in the loop, 499, and itself), and
// closing the bucket returns and stores that total.
TEST_F(FrameCountersTest, BucketClosesAtFiveHundredMilliseconds) {
    const int t0 = 100000;
    UpdateFrameCountersAt(1, t0);
    for (int i = 1; i <= 5; ++i) UpdateFrameCountersAt(1, t0 + i * 99);  // last at 495
    EXPECT_EQ(UpdateFrameCountersAt(1, t0 + 499), 0);  // still in the open bucket
    EXPECT_EQ(UpdateFrameCountersAt(1, t0 + 500), 8);
    EXPECT_EQ(g_SystemState.g_MeasuredFps, 8);
    // A read without counting changes nothing.
    EXPECT_EQ(UpdateFrameCountersAt(0, t0 + 1200), 8);
    EXPECT_EQ(UpdateFrameCountersAt(1, t0 + 1200), 9);  // two buckets: 8 + 1
}

TEST_F(FrameCountersTest, PlayTimeAdvancesInWholeSecondsAndKeepsTheRest) {
    // From -1000 to 2500 is 3500 ms: 3 whole seconds are added, playTimeCounter moves on by 3000,
    // and the 500 left over completes the fourth second at the next update.
    const int t0 = -1000;  // the clock may be anywhere, even about to wrap
    UpdateFrameCountersAt(0, t0);
    UpdateFrameCountersAt(0, t0 + 3500);
    EXPECT_EQ(g_SystemState.playTimeSeconds, 3);
    EXPECT_EQ(g_SystemState.playTimeMs, 500);
    EXPECT_EQ(g_GameState.playTimeCounter, t0 + 3000);
    UpdateFrameCountersAt(0, t0 + 4000);
    EXPECT_EQ(g_SystemState.playTimeSeconds, 4);
    EXPECT_EQ(g_SystemState.playTimeMs, 0);
}

TEST_F(FrameCountersTest, CountersSurviveTheClockWrapping) {
    const int nearWrap = 2147483000;
    UpdateFrameCountersAt(0, nearWrap);
    // The addition is done unsigned so the wrap is defined; the counters must still see 2000 ms
    // elapsed, giving 2 seconds and no remainder.
    const int after = static_cast<int>(static_cast<unsigned>(nearWrap) + 2000u);  // negative
    UpdateFrameCountersAt(0, after);
    EXPECT_EQ(g_SystemState.playTimeSeconds, 2);
    EXPECT_EQ(g_SystemState.playTimeMs, 0);
}

}  // namespace

namespace {

TEST(GraphicsRestoreTest, ReloadWorksBeforeTheSceneExistsAndFlagsTheReload) {
    g_GameState = GameState();
    // Both entry points run on a fresh GameState with no scene built, and each must set the flag
    // that is cleared just before it.
    for (void (*reload)() : {&ReloadAllGraphics, &RestoreGraphicsCallback}) {
        g_GameState.graphicsReloaded = 0;
        reload();
        EXPECT_EQ(g_GameState.graphicsReloaded, 1);
    }
    g_GameState = GameState();
}

}  // namespace
