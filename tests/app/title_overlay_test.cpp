// The title and information overlay's texts: replay clock, frame-time bar, title rebuild, number
// rows, and the drawing rate it hands to system value 32.
#include "app/title_overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "data/files/basic_data.h"
#include "interpreter/variables/system_values.h"
#include "kit/kit_internal.h"
#include "localisation/localize.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// Counts non-overlapping occurrences of what in text, resuming each search just past the previous
// match, so "|" in "a|b|" counts 2.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(TitleOverlayTest, ReplayClockAndFrameTimeBar) {
    EXPECT_EQ(ReplayClockText(90061), "00:25:01");
    // The marks are compared through LocalizeText, so the counts hold for whatever text the
    // current language gives the square and the star.
    const std::string square = LocalizeText("■"), star = LocalizeText("★");
    // Each case fixes the millisecond prefix and how many "|", square and star marks FrameTimeText
    // must contain; a negative time prints as 0.0ms with no marks at all, and 12345 microseconds
    // rounds down to 12.3ms.
    const struct {
        int64_t micros;
        const char* starts;
        int bars, squares, stars;
    } cases[] = {
        {12345, "12.3ms", 10, 0, 0},
        {13000, "13.0ms", 10, 1, 0},
        {31000, "31.0ms", 10, 5, 1},
        {100000, "100.0ms", 10, 5, 6},  // 21 marks, not the 29 an uncapped bar would draw
        {-5, "0.0ms", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string text = FrameTimeText(c.micros);
        // rfind with position 0 only matches at the start, so this checks that the text begins
        // with the expected prefix.
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
        EXPECT_EQ(Count(text, "|"), c.bars) << text;
        EXPECT_EQ(Count(text, square), c.squares) << text;
        EXPECT_EQ(Count(text, star), c.stars) << text;
    }
}

TEST(TitleOverlayTest, NumberRowsHoldElevenThenTen) {
    // 25 numbers fill an 11-number row, then a 10-number row, leaving 4 for the last; zero numbers
    // give no rows.
    EXPECT_EQ(OverlayNumberRows(25), (std::vector<int>{11, 10, 4}));
    EXPECT_TRUE(OverlayNumberRows(0).empty());
}

// The title comes from the kBasicWindowTitle2 template with <TITLE> and <TITLE_PLUS> filled from
// the title and its supplement, from title plus supplement when the template is empty, and from
// windowTitleOverride ahead of both.
TEST(TitleOverlayTest, TitleFromTheTemplateOrTheDefaultAndTheOverride) {
    g_BasicData.SetDefaults();
    g_BasicData.strings[kBasicTitle] = "Quest";
    g_BasicData.strings[kBasicWindowTitle2] = "<TITLE>!<TITLE_PLUS>";
    g_BasicData.strings[kBasicTitleSupplement] = "+";
    EXPECT_EQ(BuildOverlayTitle(), "Quest!+");
    g_BasicData.strings[kBasicWindowTitle2].clear();
    // Only the prefix is checked because the default title carries more text after "Quest+".
    EXPECT_EQ(BuildOverlayTitle().rfind("Quest+", 0), 0u) << BuildOverlayTitle();
    g_SystemState.windowTitleOverride = "Mine";
    EXPECT_EQ(BuildOverlayTitle(), "Mine");
    g_SystemState.windowTitleOverride.clear();
    // The basic data is global, so it is put back to defaults for later tests.
    g_BasicData.SetDefaults();
}

TEST(TitleOverlayTest, HiddenModeRebuildsAndTheRateReachesValue32) {
    g_TitleOverlay = TitleOverlayState();
    g_GameState.infoDisplayMode = -10;
    // Eleven updates at 0, 100, ... 1000 ms bring the negative infoDisplayMode back to 0 and leave
    // 11 as the drawing rate in system value 32.
    for (int ms = 0; ms <= 1000; ms += 100) UpdateTitleAndInfoOverlayAt(ms);
    EXPECT_EQ(g_GameState.infoDisplayMode, 0);
    EXPECT_EQ(GetSystemValue(32), 11);
    g_TitleOverlay = TitleOverlayState();
    g_GameState = GameState();
}

// Outside test play the rate line names F9 only where the lock may be used, and comes back after
// F8 has restored the game's title, even when no rate changed in between.
TEST(TitleOverlayTest, RateLineOutsideTestPlay) {
    // g_TestPlay is global and is restored at the end so other tests keep their setting.
    const int testPlay = g_TestPlay;
    g_TestPlay = 0;
    g_BasicData.SetDefaults();
    g_BasicData.strings[kBasicTitle] = "Quest";
    // title is a reference, so each check below sees the title the latest update built.
    const std::string& title = kit::St().title;
    struct Case {
        int allowed;
        bool namesF9;
    };
    // With cursorLockAllowed 1 the rate line must show "[OFF]" and "F9:", with 0 neither; "FPS"
    // appears either way.
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        g_TitleOverlay = TitleOverlayState();
        g_GameState = GameState();
        g_GameState.cursorLockAllowed = c.allowed;
        g_GameState.cursorLockMode = 0;
        g_GameState.infoDisplayMode = 1;
        UpdateTitleAndInfoOverlayAt(0);
        EXPECT_NE(title.find("FPS"), std::string::npos) << title;
        EXPECT_EQ(title.find("[OFF]") != std::string::npos, c.namesF9) << title;
        EXPECT_EQ(title.find("F9:") != std::string::npos, c.namesF9) << title;
    }

    // The line from the last case is kept to compare against after switching the overlay off and
    // on again at the same time.
    const std::string rateLine = title;
    g_GameState.infoDisplayMode = 0;
    UpdateTitleAndInfoOverlayAt(0);
    EXPECT_EQ(title.rfind("Quest", 0), 0u) << title;
    g_GameState.infoDisplayMode = 1;
    UpdateTitleAndInfoOverlayAt(0);
    EXPECT_EQ(title, rateLine);

    g_TitleOverlay = TitleOverlayState();
    g_GameState = GameState();
    g_BasicData.SetDefaults();
    g_TestPlay = testPlay;
}

}  // namespace
