#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "data/files/basic_data.h"
#include "map/game_map.h"
#include "os/format.h"
#include "presentation/game_picture.h"
#include "presentation/picture_kit.h"
#include "services/startup_state.h"
#include "state/system_state.h"
#include "support/save_buffer_fixture.h"

namespace {

// The brightness and rectangle calls of a draw, as text.
class DrawRecorder : public PictureKit {
public:
    std::vector<std::string> calls;
    void SetBlendMode(int, int) override {}
    void SetDrawBrightness(int r, int g, int b) override { calls.push_back(FormatString("bright %d %d %d", r, g, b)); }
    void SetScaleFilter(int) override {}
    void EnableMask(bool) override {}
    void DrawStretched(int x1, int y1, int x2, int y2, int image) override {
        calls.push_back(FormatString("stretch %d %d %d %d", x1, y1, x2, y2));
        images.push_back(image);
    }
    std::vector<int> images;  // the handle of every stretched draw
    void DrawRotated3Fast(float x, float y, float, float, float, float, float angle, int) override {
        calls.push_back(FormatString("rot3 %g %g %.4f", x, y, angle));
    }
};

class PictureEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedKit_ = g_PictureKit;
        g_PictureKit = &kit_;
        savedStep_ = g_FrameStep;
        g_FrameStep = 1;
        g_ScreenScale = 1;
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        savedBasic_ = g_BasicData;
        g_BasicData = BasicData();
        g_BasicData.settingShorts[kBasicDataVersion] = 306;
        g_Map = Game_Map();
    }
    void TearDown() override {
        g_PictureKit = savedKit_;
        g_FrameStep = savedStep_;
        g_BasicData = savedBasic_;
    }
    // A 40 x 30 image picture with four cells, shown and at rest at (x, y).
    static Game_Picture Image(double x = 100, double y = 100) {
        Game_Picture p;
        p.number = 1;
        p.imageFile = "a.png";
        p.blank = false;
        p.imageHandle = 100;
        p.cells = {101, 102, 103, 104};
        p.cellWidth = p.previousCellWidth = 40;
        p.cellHeight = p.previousCellHeight = 30;
        p.opacity = p.opacityStart = 255;
        p.x = p.xStart = x;
        p.y = p.yStart = y;
        p.framesLeft = -1;
        p.duration = 1;
        return p;
    }
    // Red colour amount, one entry per frame: evaluated, then the effect step runs.
    static std::vector<int> RedOverFrames(Game_Picture& p, int frames) {
        std::vector<int> out;
        for (int i = 0; i < frames; ++i) {
            out.push_back(p.EvaluateEffects().colour[0]);
            p.StepEffects();
        }
        return out;
    }
    std::vector<std::string> Draw(Game_Picture& p) {
        kit_.calls.clear();
        p.Draw(true);
        return kit_.calls;
    }
    // The image call of a one-pass draw.
    std::string DrawnImage(Game_Picture& p) {
        const std::vector<std::string> calls = Draw(p);
        return calls.size() == 3 ? calls[1] : "not one pass";
    }

    DrawRecorder kit_;
    PictureKit* savedKit_ = nullptr;
    int savedStep_ = 1;
    BasicData savedBasic_;
};

TEST_F(PictureEffectsTest, FullStrengthColoursReach255) {
    Game_Picture flash = Image();
    flash.ChangeColour(0, 100, 0, 0, 10);
    const std::vector<int> red = RedOverFrames(flash, 11);
    EXPECT_EQ(red[0], 255);   // left 10
    EXPECT_EQ(red[1], 229);   // left 9: 255 x 9 / 10 truncated
    EXPECT_EQ(red[10], 0);    // left 0
    EXPECT_EQ(flash.EvaluateEffects().colour[1], 0);

    Game_Picture tone = Image();
    tone.ChangeColour(1, -100, -100, -100, 0);
    const PictureEffectValues fx = tone.EvaluateEffects();
    EXPECT_EQ(fx.colour, (std::array<int, 3>{-255, -255, -255}));
    const std::vector<std::string> calls = Draw(tone);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "bright 0 0 0");  // pass 0 turns black; no additive pass follows
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(PictureEffectsTest, AToneChangedMidwayStartsFromWhatItShows) {
    Game_Picture p = Image();
    p.ChangeColour(1, -100, 0, 0, 10);  // red channel 100 -> 50
    for (int i = 0; i < 5; ++i) p.StepEffects();
    p.ChangeColour(1, 0, 0, 0, 10);  // back to neutral, from 75
    EXPECT_EQ(p.EvaluateEffects().colour[0], -127);  // 2 x (75 - 100) x 2.55
    for (int i = 0; i < 10; ++i) p.StepEffects();
    EXPECT_EQ(p.EvaluateEffects().colour[0], 0);
}

TEST_F(PictureEffectsTest, PulseRisesToHalfTimeAndFalls) {
    Game_Picture p = Image();
    p.ChangeColour(17, 200, 0, 0, 10);
    p.StepEffects();  // the frame's service runs before its draw
    EXPECT_EQ(RedOverFrames(p, 10), (std::vector<int>{51, 102, 153, 204, 255, 204, 153, 102, 51, 0}));

    Game_Picture shortPulse = Image();
    shortPulse.ChangeColour(17, 200, 200, 200, 1);
    EXPECT_EQ(shortPulse.EvaluateEffects().colour, (std::array<int, 3>{0, 0, 0}));

    // Evaluated before its first step, an odd pulse does not flash the other way.
    Game_Picture odd = Image();
    odd.ChangeColour(17, 200, 0, 0, 3);
    EXPECT_EQ(odd.EvaluateEffects().colour[0], 0);
}

TEST_F(PictureEffectsTest, BlinkModes) {
    Game_Picture smooth = Image();
    smooth.ChangeColour(5, 100, 0, 0, 4);  // 255 x d / 4
    EXPECT_EQ(RedOverFrames(smooth, 10), (std::vector<int>{255, 191, 127, 63, 0, 63, 127, 191, 255, 191}));

    Game_Picture saw = Image();
    saw.ChangeColour(6, 100, 0, 0, 4);
    EXPECT_EQ(RedOverFrames(saw, 6), (std::vector<int>{255, 191, 127, 63, 255, 191}));
}

TEST_F(PictureEffectsTest, ShakeSwingsAlternateAndEndAfterTheirCount) {
    Game_Picture p = Image();
    p.ChangeColour(3, 10, 0, 3, 5);
    std::vector<int> signs;
    for (int swing = 0; swing < 3; ++swing) {
        int sign = 0;
        for (int i = 0; i < 10; ++i) {
            p.StepEffects();
            const double dx = p.EvaluateEffects().offsetX;
            if (dx != 0) {
                const int s = dx > 0 ? 1 : -1;
                EXPECT_TRUE(sign == 0 || sign == s) << "swing " << swing << " frame " << i;
                sign = s;
            }
        }
        signs.push_back(sign);
    }
    EXPECT_EQ(signs, (std::vector<int>{1, -1, 1}));
    p.StepEffects();
    EXPECT_EQ(p.EvaluateEffects().offsetX, 0);

    Game_Picture endless = Image();
    endless.ChangeColour(3, 10, 0, 100000, 1);
    for (int i = 0; i < 1000; ++i) endless.StepEffects();
    EXPECT_GE(endless.shakeCount, 100000);
    const int before = endless.shakeCount;
    endless.StepEffects();
    endless.StepEffects();
    EXPECT_NE(endless.shakeCount % 2, before % 2);
}

// The cell each frame draws (1-based; 0: nothing drawn), the effect step running between frames.
std::vector<int> CellsDrawn(Game_Picture& p, DrawRecorder& kit, size_t frames, int every) {
    std::vector<int> out;
    for (size_t i = 0; i < frames; ++i) {
        kit.images.clear();
        p.Draw(true);
        out.push_back(kit.images.empty() ? 0 : kit.images[0] - 100);
        for (int f = 0; f < every; ++f) p.StepEffects();
    }
    return out;
}

TEST_F(PictureEffectsTest, PatternAnimationModes) {
    struct Case {
        int op, first, last;
        std::vector<int> cells;  // every 5 frames
    };
    const Case cases[] = {
        {8, 1, 4, {1, 2, 3, 4, 4, 4}},
        {9, 1, 4, {1, 2, 3, 4, 1, 2}},
        {10, 1, 4, {1, 2, 3, 4, 3, 2, 1, 2}},
        // Pattern 0 is a frame like any other: it draws nothing.
        {9, 0, 3, {0, 1, 2, 3, 0, 1}},
        {8, -2, 1, {0, 0, 0, 1, 1}},
        {10, 3, 0, {3, 2, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        Game_Picture p = Image();
        p.pattern = p.patternStart = 2;  // the picture's own cell must not show while it animates
        p.ChangeColour(c.op, c.first, c.last, 0, 5);
        EXPECT_EQ(CellsDrawn(p, kit_, c.cells.size(), 5), c.cells) << "op " << c.op << " from " << c.first;
        if (c.op == 8) {
            EXPECT_EQ(p.pattern, c.last);
            EXPECT_EQ(p.animInterval, 0);
        }
    }
}

// A save holds the countdown as it was written; any value must still run out within the interval
// of 5 frames (a wrapped count, or one kept above the interval, would stall the animation for up
// to 2^31 frames).
TEST_F(PictureEffectsTest, AnAnimationCountdownFromASaveRunsOutFromAnyValue) {
    struct Case {
        int countdown;
        int left, pattern;  // after one step
    };
    for (const Case c : {Case{INT_MIN, 5, 2}, Case{-1, 5, 2}, Case{0, 5, 2}, Case{1, 5, 2}, Case{2, 1, 1},
                         Case{6, 4, 1}, Case{INT_MAX, 4, 1}}) {
        Game_Picture saved = Image();
        saved.ChangeColour(9, 1, 4, 0, 5);
        saved.animCountdown = c.countdown;
        dunro_test::ResetSaveBuffer();
        dunro_test::StartSaveReading(dunro_test::SaveWritten([&] { saved.Save(); }));
        Game_Picture p;
        ASSERT_TRUE(p.Load(false));
        p.StepEffects();
        EXPECT_EQ(p.animCountdown, c.left) << c.countdown;
        EXPECT_EQ(p.animPattern, c.pattern) << c.countdown;
        // The cell after the first one comes within the interval.
        for (int frame = 0; frame < 5 && p.animPattern == 1; ++frame) p.StepEffects();
        EXPECT_EQ(p.animPattern, 2) << c.countdown;
    }
}

TEST_F(PictureEffectsTest, ZoomPulseSwellsShrinksAndRests) {
    Game_Picture p = Image();
    p.ChangeColour(7, 100, 50, 2, 2);
    std::vector<double> zoom;
    for (int i = 0; i < 7; ++i) {
        p.StepEffects();
        zoom.push_back(p.EvaluateEffects().zoomX);
    }
    EXPECT_EQ(zoom, (std::vector<double>{50, 100, 50, 0, 0, 0, 50}));
}

TEST_F(PictureEffectsTest, FramesAreDividedByTheFrameStepFromTwoOn) {
    g_FrameStep = 2;
    Game_Picture p = Image();
    p.ChangeColour(0, 100, 0, 0, 2);
    EXPECT_EQ(p.flashDuration, 1);
    p.ChangeColour(0, 100, 0, 0, 1);
    EXPECT_EQ(p.flashDuration, 1);
    p.ChangeColour(5, 100, 0, 0, 9);
    EXPECT_EQ(p.blinkFrames, 4);
}

TEST_F(PictureEffectsTest, ResetStopsEveryEffectAtOnceButKeepsTheMovieState) {
    Game_Picture p = Image();
    p.moviePlaying = 1;
    p.movieSpeed = 150;
    p.ChangeColour(5, 100, 100, 100, 4);
    p.ChangeColour(7, 100, 100, 0, 5);
    p.ChangeColour(12, 200, 200, 0, 0);
    p.StepEffects();
    p.StepEffects();
    ASSERT_NE(p.EvaluateEffects().colour[0], 0);
    ASSERT_NE(p.EvaluateEffects().zoomX, 0);
    p.ChangeColour(25, 0, 0, 0, 0);
    const PictureEffectValues fx = p.EvaluateEffects();
    EXPECT_EQ(fx.colour, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(fx.zoomX, 0);
    EXPECT_EQ(fx.zoomFactorX, 1);
    EXPECT_EQ(p.moviePlaying, 1);
    EXPECT_EQ(p.movieSpeed, 150);
}

TEST_F(PictureEffectsTest, ScaleAboutAPointMovesEveryDrawnEdge) {
    Game_Picture p = Image(330, 100);
    p.ChangeColour(4, 320, 240, 200, 0);
    // Edges 330 and 370 lie 10 and 50 right of the centre, so they double their distance.
    EXPECT_EQ(DrawnImage(p), "stretch 340 -40 420 20");

    // Scaling back from 200 to 100 over 10 frames starts where the running scale stands.
    p.ChangeColour(4, 0, 0, 100, 10);
    EXPECT_EQ(p.scalePercentStart, 200);
    EXPECT_EQ(p.scaleCentreXStart, 320);
    EXPECT_EQ(DrawnImage(p), "stretch 340 -40 420 20");
    for (int i = 0; i < 10; ++i) p.StepEffects();
    EXPECT_EQ(DrawnImage(p), "stretch 330 100 370 130");
}

TEST_F(PictureEffectsTest, ZoomFactorAndExtraAngleApplyToBothEndsOfTheChange) {
    Game_Picture p = Image();
    p.anchor = p.anchorStart = 1;  // centred: the factor must grow it about its centre
    p.ChangeColour(12, 200, 100, 0, 0);
    p.StepEffects();
    EXPECT_EQ(DrawnImage(p), "stretch 60 85 140 115");

    Game_Picture turned = Image();
    turned.ChangeColour(13, 900, 0, 0, 0);
    turned.StepEffects();
    const std::string call = DrawnImage(turned);
    EXPECT_EQ(call.rfind("rot3 ", 0), 0u) << call;
    EXPECT_NE(call.find("1.5708"), std::string::npos) << call;
}

TEST_F(PictureEffectsTest, PivotTurnsWithThePicture) {
    Game_Picture p = Image();
    p.ChangeColour(11, 10, 0, 0, 0);
    p.StepEffects();
    EXPECT_EQ(p.EvaluateEffects().pivotX, 10);
    EXPECT_EQ(DrawnImage(p), "stretch 110 100 150 130");

    p.angle = p.angleStart = 900;
    p.zoomX = p.zoomXStart = p.zoomY = p.zoomYStart = 200;
    const PictureEffectValues fx = p.EvaluateEffects();
    EXPECT_EQ(fx.pivotX, 0);
    EXPECT_EQ(fx.pivotY, 20);

    // A pivot back at 0 clears itself after its last step.
    p.ChangeColour(11, 0, 0, 0, 2);
    p.StepEffects();
    p.StepEffects();
    EXPECT_TRUE(p.pivotActive);
    p.StepEffects();
    EXPECT_FALSE(p.pivotActive);
}

TEST_F(PictureEffectsTest, FiltersAreIgnoredWhereThereIsNoStillImage) {
    Game_Picture text = Image();
    text.isText = true;
    Game_Picture shape = Image();
    shape.shapeKind = 0;
    Game_Picture movie = Image();
    movie.isMovie = 1;
    // A picture without an image yet (its show still queued) keeps the filters in its list for
    // the image its show brings; there is nothing to copy now, and a removal empties the list.
    Game_Picture empty = Image();
    empty.imageHandle = 0;
    for (Game_Picture* p : {&text, &shape, &movie, &empty}) {
        for (int op : {21, 22, 23, 24, 26}) p->ChangeColour(op, 10, 10, 10, 0);
        EXPECT_EQ(p->filters.size(), p == &empty ? 5u : 0u);
        EXPECT_EQ(p->filteredImage, -1);
        EXPECT_EQ(p->imageHandle, p == &empty ? 0 : 100);
        if (p == &empty) {
            EXPECT_EQ(empty.filters[2], (std::vector<int>{2, 10, 10, 10, 0}));
        }
        p->ChangeColour(27, 0, 0, 0, 0);
        EXPECT_TRUE(p->filters.empty());
        EXPECT_EQ(p->cells.size(), 4u);
    }
}

TEST_F(PictureEffectsTest, EventValuesAtTheExtremesStayDefined) {
    // Run under UBSan: no signed overflow anywhere below.
    const int extremes[] = {INT_MIN, -1, 0, 1, INT_MAX};
    g_SystemState.masterVolumes[0] = INT_MAX;
    for (int v : extremes) {
        Game_Picture p = Image();
        for (int op = 0; op <= 20; ++op) p.ChangeColour(op, v, v, v, v);
        EXPECT_EQ(p.movieVolume, v);
        for (int i = 0; i < 3; ++i) {
            p.StepEffects();
            const PictureEffectValues fx = p.EvaluateEffects();
            EXPECT_TRUE(std::isfinite(fx.offsetX) && std::isfinite(fx.pivotX) && std::isfinite(fx.zoomX));
            p.Draw(true);
        }
    }
    g_SystemState.masterVolumes[0] = 100;
}

}  // namespace
