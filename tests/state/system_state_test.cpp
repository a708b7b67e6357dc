/*
 * Checks SystemState's defaults and Reset, the speed mode, and the per-frame Update of tone, flash
 * and the two filter layers. It also checks ComputeLayerFilter, which turns a layer into a hue and
 * a blur. Timed effects keep a frame count and a duration and move from start to target as the
 * frames run down. Tone and flash hold their counts in 16 bits, while filters count down once per
 * Update whatever g_FrameStep is. The fixture sets the frame step to 1, then restores it, the
 * frame skip and the global g_SystemState after each test.
 */
#include "state/system_state.h"

#include <gtest/gtest.h>

#include <climits>

#include "data/files/basic_data.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"

namespace {

class SystemStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSkip = g_FrameSkip;
        savedStep = g_FrameStep;
        g_FrameStep = 1;
    }
    void TearDown() override {
        g_FrameSkip = savedSkip;
        g_FrameStep = savedStep;
        // SetSpeedMode writes into the global g_SystemState, so it is rebuilt for the next test.
        g_SystemState = SystemState();
    }
    int savedSkip = 0;
    int savedStep = 1;
};

TEST_F(SystemStateTest, SpeedModeIsClampedAndSetsFactor) {
    struct Case { int mode; int stored; float factor; };
    // Modes are held to 0..2 and copied into g_FrameSkip, and the step factor halves with each
    // mode: 1, 0.5 and 0.25.
    for (Case c : {Case{5, 2, 0.25f}, Case{-1, 0, 1.0f}, Case{1, 1, 0.5f}}) {
        SetSpeedMode(c.mode);
        EXPECT_EQ(g_SystemState.speedMode, c.stored) << c.mode;
        EXPECT_EQ(g_FrameSkip, c.stored) << c.mode;
        EXPECT_FLOAT_EQ(g_SystemState.GetFrameStepFactor(), c.factor) << c.mode;
    }
}

// 0 would pulse a key repeat every frame and stop the hat and stick from moving the player.
TEST_F(SystemStateTest, FreshAndResetRecordsHoldTheInputSettingDefaults) {
    for (bool reset : {false, true}) {
        SystemState s;
        if (reset) {
            // Every input default is zeroed before Reset, so the checks below show that Reset
            // restores them and not just that they were never changed.
            s.keyRepeatFirst = s.keyRepeatNext = 0;
            s.povHatDirection = s.leftStickDirection = s.cursorShown = 0;
            s.extendedZoomDrawing = 0;
            s.Reset();
        }
        EXPECT_EQ(s.keyRepeatFirst, 24) << reset;
        EXPECT_EQ(s.keyRepeatNext, 6) << reset;
        EXPECT_EQ(s.povHatDirection, 1) << reset;
        EXPECT_EQ(s.leftStickDirection, 1) << reset;
        EXPECT_EQ(s.cursorShown, 1) << reset;
        EXPECT_EQ(s.extendedZoomDrawing, 1) << reset;
    }
}

TEST_F(SystemStateTest, ToneShowsStartThenTargetThenIdles) {
    SystemState s;
    s.toneCurrent = {10, 20, 30};
    // Zero frames give a duration of 1. The first Update keeps the start values with 0 frames
    // left, the second shows the target and leaves -1, and later Updates no longer touch the tone.
    s.StartTone(255, 0, -255, 0);
    s.Update();
    EXPECT_EQ(s.toneCurrent, (std::array<int16_t, 3>{10, 20, 30}));
    EXPECT_EQ(s.toneFramesLeft, 0);
    s.Update();
    EXPECT_EQ(s.toneCurrent, (std::array<int16_t, 3>{255, 0, -255}));
    EXPECT_EQ(s.toneFramesLeft, -1);
    s.toneCurrent = {1, 1, 1};
    s.Update();
    EXPECT_EQ(s.toneCurrent, (std::array<int16_t, 3>{1, 1, 1}));
}

TEST_F(SystemStateTest, ToneWithMinusOneFramesReachesTargetWithoutDividingByZero) {
    SystemState s;
    s.StartTone(-100, 50, 0, -1);
    EXPECT_EQ(s.toneDuration, 0);
    s.Update();
    EXPECT_EQ(s.toneCurrent, (std::array<int16_t, 3>{-100, 50, 0}));
    EXPECT_EQ(s.toneFramesLeft, -1);
}

TEST_F(SystemStateTest, ToneInterpolatesTowardZero) {
    SystemState s;
    s.StartTone(-255, 0, 0, 3);  // duration 4
    s.Update();                  // 4/4 of the start
    s.Update();                  // 3/4: -255 + 3 * 255 / 4 truncated
    // 765 / 4 truncates to 191, so from a start of 0 the red part reads -64 with three of four
    // frames left.
    EXPECT_EQ(s.toneCurrent[0], -255 + 765 / 4);
}

TEST_F(SystemStateTest, FlashLastsFramesPlusOne) {
    SystemState s;
    s.StartFlash(0, 0, 0, 9);
    // An all-zero colour is stored as 255 in each part.
    EXPECT_EQ(s.flashColour, (std::array<int16_t, 3>{255, 255, 255}));
    int shown = 0;
    // Counts the frames on which the flash still has a frame left, so nine frames are shown ten
    // times; 100 bounds the loop in case the count never reaches 0.
    while (s.flashFramesLeft >= 1 && shown < 100) {
        ++shown;
        s.Update();
    }
    EXPECT_EQ(shown, 10);
}

TEST_F(SystemStateTest, HueIsNormalisedByMode) {
    FilterLayer relative;
    relative.target = {540, 0, 0};
    // In relative mode 540 wraps to 180, and in absolute mode -200 wraps to 160; a relative layer
    // whose targets are all 0 applies no colour.
    LayerFilter f = ComputeLayerFilter(relative);
    EXPECT_TRUE(f.applyColour);
    EXPECT_EQ(f.hue, 180);

    FilterLayer absolute;
    absolute.mode = 1;
    absolute.target = {-200, 0, 0};
    EXPECT_EQ(ComputeLayerFilter(absolute).hue, 160);

    FilterLayer none;  // relative mode, all targets 0: no filter
    EXPECT_FALSE(ComputeLayerFilter(none).applyColour);
}

// Hues, blur values and durations come from events at full int32 size: the results are those of
// exact arithmetic (the sanitizer build checks that nothing overflows on the way).
TEST_F(SystemStateTest, EventSizedValuesAtTheLimits) {
    struct HueCase {
        int mode, start, target, duration, framesLeft, expected;
    };
    // The cases agree with a hue taken as the remainder by 360 and kept in -180..180 in relative
    // mode, while absolute mode turns a remainder of 0 into 360 and a negative one positive.
    // 2,000,000,000 leaves 200, shown as -160; INT_MIN leaves -128, shown as 232. From
    // 2,000,000,000 to -2,000,000,000 with 9 of 10 frames left, the value is 1,600,000,000, its
    // product on the way is 36,000,000,000, and its remainder is 160.
    for (const HueCase c : {HueCase{0, 0, 2000000000, 0, 0, -160}, HueCase{1, 0, INT_MIN, 0, 0, 232},
                            HueCase{0, 2000000000, -2000000000, 10, 9, 160}, HueCase{1, 0, 720, 0, 0, 360},
                            HueCase{0, 0, -540, 0, 0, -180}, HueCase{1, 0, INT_MAX, 0, 0, 127}}) {
        FilterLayer layer;
        layer.mode = c.mode;
        layer.start = {c.start, 0, 0};
        layer.target = {c.target, 0, 0};
        layer.duration = c.duration;
        layer.framesLeft = c.framesLeft;
        EXPECT_EQ(ComputeLayerFilter(layer).hue, c.expected) << c.target;
    }

    FilterLayer blur;  // 100 over 30,000,000 frames, one frame in
    blur.blurTarget = 100;
    blur.blurDuration = 30000000;
    blur.blurFramesLeft = 29999999;
    // Strength is reckoned in hundredths: 10,000 + (0 - 10,000) × 29,999,999 / 30,000,000
    // truncates to 10,000 - 9,999 = 1.
    EXPECT_EQ(ComputeLayerFilter(blur).blurStrength, 1);
    blur.blurStart = INT_MIN;
    blur.blurTarget = INT_MAX;
    // From INT_MIN to INT_MAX one frame in, the hundredfold value lies far below INT_MIN and is
    // pinned there; the 1600 cap on changing blur limits it only from above.
    EXPECT_EQ(ComputeLayerFilter(blur).blurStrength, INT_MIN);
    FilterLayer still;
    still.blurTarget = INT_MAX;
    // A still blur of INT_MAX is pinned to INT_MAX and is not capped at 1600.
    EXPECT_EQ(ComputeLayerFilter(still).blurStrength, INT_MAX);

    SystemState s;
    s.StartFlash(INT_MAX, 0, INT_MIN, 0);
    EXPECT_EQ(s.flashColour, (std::array<int16_t, 3>{254, 255, 255}));
}

// Every frame count an event gives, stored and counted down: tone and flash keep the nearest count
// their 16 bits hold, filters and transitions count down to their floor (the sanitizer build checks
// that no step overflows).
TEST_F(SystemStateTest, DurationsAtTheLimitsAreSaturated) {
    struct Case {
        int frames;
        int16_t toneAndFlash;  // frames + 1, pinned to 16 bits
        int filterAfterOne;    // frames - 1, not below 0
        int transitionAfterOne;
    };
    // Tone and flash take frames + 1 pinned to int16, so 32,766 and above all hold 32,767 and
    // INT_MIN holds INT16_MIN. Filters lose 1 per Update down to 0. A transition with a step of 2
    // loses 2 down to -10, so -1 ends at -3.
    const Case cases[] = {
        {INT_MIN, INT16_MIN, 0, -10}, {-1, 0, 0, -3},      {0, 1, 0, -2},
        {32766, 32767, 32765, 32764}, {32767, 32767, 32766, 32765}, {65534, 32767, 65533, 65532},
        {65535, 32767, 65534, 65533}, {INT_MAX, 32767, INT_MAX - 1, INT_MAX - 2},
    };
    g_FrameStep = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        SystemState s;
        s.StartTone(-255, 0, 0, c.frames);
        s.StartFlash(0, 0, 0, c.frames);
        EXPECT_EQ(s.toneDuration, c.toneAndFlash);
        EXPECT_EQ(s.toneFramesLeft, c.toneAndFlash);
        EXPECT_EQ(s.flashDuration, c.toneAndFlash);
        EXPECT_EQ(s.flashFramesLeft, c.toneAndFlash);
        // Effect types 1, 3, 6 and 8 are all started with the frame count under test, so after one
        // Update the four counters read below each hold frames - 1.
        for (int type : {1, 3, 6, 8}) s.SetScreenEffect(type, 10, 20, 30, c.frames);
        s.Update();
        for (int left : {s.layerA.framesLeft, s.layerA.blurFramesLeft, s.layerB.framesLeft, s.layerB.blurFramesLeft}) {
            EXPECT_EQ(left, c.filterAfterOne);
        }
        s.Update();  // a second step from the floor or beyond it
        EXPECT_GE(s.layerA.framesLeft, 0);
        // Counts of 1 and less already sit at 0 after the first Update, so only larger ones are
        // checked for a second decrement.
        if (c.frames > 1) {
            EXPECT_EQ(s.layerA.framesLeft, c.filterAfterOne - 1);
        }

        GameState transition;
        transition.transitionTimer = c.frames;
        transition.StepTransition();
        EXPECT_EQ(transition.transitionTimer, c.transitionAfterOne);
    }
}

// A tone or flash longer than the record holds runs for 32,767 frames instead of never.
TEST_F(SystemStateTest, AToneOrFlashLongerThanTheRecordHoldsRunsForItsLongestTime) {
    for (int frames : {40000, 65534, INT_MAX}) {
        SCOPED_TRACE(frames);
        SystemState s;
        s.StartTone(-255, 0, 0, frames);
        s.StartFlash(0, 0, 0, frames);
        int toneFrames = 0, flashFrames = 0, halfWay = 1;
        // The bound of 40,000 frames lies above the 32,767 expected; the loop ends once the tone
        // has run out and the flash has no frame left.
        for (int frame = 0; frame < 40000 && (s.toneFramesLeft >= 0 || s.flashFramesLeft >= 1); ++frame) {
            if (s.flashFramesLeft >= 1) ++flashFrames;  // DrawFlash draws this frame
            s.Update();
            if (s.toneFramesLeft >= 0) ++toneFrames;
            if (frame == 16383) halfWay = s.toneCurrent[0];
        }
        EXPECT_EQ(flashFrames, 32767);
        EXPECT_EQ(toneFrames, 32767);
        // 16,384 × 255 / 32,767 truncates to 127, so the red part is at -128 half way.
        EXPECT_EQ(halfWay, -255 + 16384 * 255 / 32767);  // on its way: 16,384 of 32,767 frames left
        EXPECT_EQ(s.toneCurrent[0], -255);
    }
}

TEST_F(SystemStateTest, BlurStaticIsUncappedButChangingBlurStopsAt1600) {
    FilterLayer still;
    still.blurTarget = 20;
    LayerFilter f = ComputeLayerFilter(still);
    EXPECT_TRUE(f.applyBlur);
    EXPECT_EQ(f.blurStrength, 2000);
    EXPECT_EQ(f.blurWidth, 16);

    FilterLayer changing;
    changing.blurTarget = 20;
    changing.blurStart = 40;  // half way: 3000 before the cap
    changing.blurDuration = 10;
    changing.blurFramesLeft = 5;
    f = ComputeLayerFilter(changing);
    EXPECT_EQ(f.blurStrength, 1600);
    EXPECT_EQ(f.blurWidth, 16);

    FilterLayer waiting;  // frames left equal to a positive duration: not started yet
    waiting.blurTarget = 3;
    waiting.blurDuration = waiting.blurFramesLeft = 4;
    EXPECT_FALSE(ComputeLayerFilter(waiting).applyBlur);
}

TEST_F(SystemStateTest, ScreenEffectsStartFromTheCurrentValueAndCountDownPerCall) {
    SystemState s;
    g_FrameStep = 2;  // filters ignore the frame step
    s.SetScreenEffect(1, 100, 0, 0, 10);
    EXPECT_EQ(s.effectsActive, 1);
    // Five Updates take ten frames down to five, even with a frame step of 2.
    for (int i = 0; i < 5; ++i) s.Update();
    EXPECT_EQ(s.layerA.framesLeft, 5);
    s.SetScreenEffect(1, 0, 0, 0, 4);  // restart half way: start = 100 + (0 - 100) * 5 / 10
    EXPECT_EQ(s.layerA.start[0], 50);
    EXPECT_EQ(s.layerA.framesLeft, 4);

    s.layerA.mode = 1;
    s.SetScreenEffect(-1, 0, 0, 0, 0);
    EXPECT_EQ(s.effectsActive, 0);
    EXPECT_EQ(s.layerA.start[0], 0);
    EXPECT_EQ(s.layerA.mode, 1);  // a clear keeps the modes
}

TEST_F(SystemStateTest, ResetDerivesSizesFromTheScreen) {
    int w = g_ScreenWidth, scale = g_ScreenScale;
    struct Case { int width; int scale; int font; int ruby; };
    // Base sizes follow the width divided by the scale: 320 gives 12, 640 gives 22 and 800 gives
    // 28, and a scale of 0 gives the same as a scale of 1.
    for (Case c : {Case{320 * 2, 2, 12, 5}, Case{640, 1, 22, 10}, Case{800, 1, 28, 10}, Case{640, 0, 22, 10}}) {
        g_ScreenWidth = c.width;
        g_ScreenScale = c.scale;
        SystemState s;
        EXPECT_EQ(s.baseFontSize, c.font) << c.width;
        EXPECT_EQ(s.rubyFontSize, c.ruby) << c.width;
    }
    g_ScreenWidth = w;
    g_ScreenScale = scale;
    SystemState s;
    EXPECT_EQ(s.pauseCursorX, 320);  // default tile size 32
    // 4.3 tiles of 32 is 137.6, truncated to 137.
    EXPECT_EQ(s.pauseCursorY, 137);
    EXPECT_EQ(s.textInputY, 400);
    EXPECT_EQ(s.fontFaceNames.size(), 5u);
}

// The values a game starts with before any event or save changes them.
TEST_F(SystemStateTest, FreshRecordHoldsTheDefaults) {
    const BasicData savedBasic = g_BasicData;
    const int savedScale = g_ScreenScale;
    // A tile size of 16, data version 230 and a screen scale of 2 drive the tile-based and
    // scale-based values below; all three are put back at the end.
    g_BasicData.settingBytes.at(kBasicTileSize) = 16;
    g_BasicData.settingShorts.at(kBasicDataVersion) = 230;
    g_ScreenScale = 2;
    const SystemState s;
    const struct {
        const char* field;
        int value;
        int expected;
    } cases[] = {
        {"map expansion (139)", s.extendedZoomDrawing, 1},
        {"BGM master volume (100)", s.masterVolumes[0], 100},
        {"BGS master volume (101)", s.masterVolumes[1], 100},
        {"SE master volume (102)", s.masterVolumes[2], 100},
        {"party follow", s.partyDisplay, 1},
        {"diagonal X speed (129)", s.diagonalMoveFix[0], 100},
        {"diagonal Y speed (130)", s.diagonalMoveFix[1], 100},
        {"route no-wait (50)", s.moveRouteOption, 0},
        {"font thickness (125)", s.fontThickness, 5},
        {"text picture speed (11)", s.pictureTextSpeed, 1000000},
        {"message cursor X (5)", s.pauseCursorX, 160},  // 10 tiles
        {"message cursor Y (6)", s.pauseCursorY, 68},   // trunc(4.3 tiles)
        {"message speed (9)", s.messageSpeed, 120},
        {"message start delay (10)", s.messageWait, 1},
        {"choice X margin (26)", s.choiceMarginX, 7},  // 14 / scale from data version 230
        {"choice Y margin (27)", s.choiceMarginY, 7},
        {"picture nearest neighbour (123)", s.systemValue123, 0},
        {"UI language setting", s.uiLanguageOverride, -1},
        {"font slots", static_cast<int>(s.fontFaceNames.size()), 5},
        {"screenshot image", s.screenshotImage, -1},
        {"map screenshot image", s.mapScreenshotImage, -1},
        {"current BGM", s.currentBgm, -1},
        {"current BGS", s.currentBgs, -1},
        {"live map drawing", s.liveMapDrawing, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.field;
    SystemState stopped;
    stopped.partyDisplay = 0;
    stopped.Reset();
    EXPECT_EQ(stopped.partyDisplay, 1) << "a reset lets the followers follow again";
    g_BasicData = savedBasic;
    g_ScreenScale = savedScale;
}

}  // namespace
