// The effect command's operations on one picture: durations in frames, packed colours, changes that
// start from what runs now, ignored filters and the reset.
#include <gtest/gtest.h>

#include "presentation/game_picture.h"
#include "services/startup_state.h"

namespace {

// Packs three channels into one int with red highest, so Packed(150, 100, 0) is 150 x 65536 + 100
// x 256 = 9856000, the form the colour fields are compared in.
constexpr int Packed(int r, int g, int b) { return r * 65536 + g * 256 + b; }

class PictureEffectOpsTest : public ::testing::Test {
protected:
    // The cases set the global frame step, so it is put back to 1 here; otherwise later tests
    // would divide their durations by a leftover step.
    void TearDown() override { g_FrameStep = 1; }
};

TEST_F(PictureEffectOpsTest, TicksBecomeFramesFromTwoOn) {
    struct Case { int step, frames, want; };
    // From the expectations: at step 1 frames stay as given; at step 2, 7 frames become 3
    // (truncated), a positive count never drops to 0 (1 stays 1), and 0 stays 0.
    for (Case c : {Case{1, 1, 1}, Case{2, 1, 1}, Case{2, 2, 1}, Case{2, 7, 3}, Case{3, 0, 0}, Case{1, 30, 30}}) {
        g_FrameStep = c.step;
        Game_Picture p;
        // The expected pack maps each argument as 100 + v / 2 within 0..200: 100 gives 150, 0
        // gives 100, and -300 gives 0.
        p.ChangeColour(0, 100, 0, -300, c.frames);
        EXPECT_EQ(p.flashDuration, c.want) << c.step << " " << c.frames;
        EXPECT_EQ(p.flashLeft, c.want);
        EXPECT_EQ(p.flashColour, Packed(150, 100, 0));
    }
}

TEST_F(PictureEffectOpsTest, ChangesStartFromWhatTheRunningOneShowsNow) {
    Game_Picture p;
    p.ChangeColour(1, 100, -100, 300, 10);
    EXPECT_EQ(p.toneColour, Packed(150, 50, 200));
    // No tone was running, so the change starts from neutral 100 on every channel.
    EXPECT_EQ(p.toneStart, Packed(100, 100, 100));
    // Halfway through the 10-frame change, the next change starts from the midpoints: red (100 +
    // 150) / 2 = 125, green 75, blue 150.
    p.toneLeft = 5;
    p.ChangeColour(1, 0, 0, 0, 4);
    EXPECT_EQ(p.toneStart, Packed(125, 75, 150));
    EXPECT_EQ(p.toneLeft, 4);

    // Scale op 4 with centre (320, 240) at 200 percent over 0 frames.
    p.ChangeColour(4, 320, 240, 200, 0);  // from 100 percent: the centre starts where it goes
    EXPECT_EQ(p.scaleCentreXStart, 320);
    EXPECT_EQ(p.scalePercentStart, 100);
    p.ChangeColour(4, 0, 0, 100, 10);  // from 200 percent: the centre moves from where it is
    EXPECT_EQ(p.scaleCentreXStart, 320);
    EXPECT_EQ(p.scalePercentStart, 200);

    // The offset runs from 0 to 40 over 10 frames with 5 left, so the new change starts at 20.
    p.offsetX = 40;
    p.offsetDuration = 10;
    p.offsetLeft = 5;
    p.ChangeColour(2, 0, 0, 0, 10);
    EXPECT_EQ(p.offsetXStart, 20);
}

TEST_F(PictureEffectOpsTest, TheResetStopsEveryEffectButKeepsMovieAndFilters) {
    Game_Picture p;
    p.isText = true;
    // Op 24 adds a filter; a text has no still image to filter.
    p.ChangeColour(24, 0, 0, 0, 0);  // a filter on a text: ignored
    EXPECT_TRUE(p.filters.empty());
    p.isText = false;
    // A shape (kind 0) takes no filter either.
    p.shapeKind = 0;
    p.ChangeColour(24, 0, 0, 0, 0);
    EXPECT_TRUE(p.filters.empty());

    // A filter set directly, plus a movie volume, so the reset can be seen to keep both.
    p.filters = {{3, 0, 0, 0, 0}};
    p.movieVolume = 40;
    // Blink, zoom pulse, shake and zoom factor are started so that the reset at op 25 has each to
    // stop.
    p.ChangeColour(5, 100, 0, 0, 4);
    p.ChangeColour(7, 10, 10, 2, 3);
    p.ChangeColour(3, 5, 5, 100000, 4);
    p.ChangeColour(12, 150, 150, 0, 5);
    p.zoomFactorActive = true;
    p.ChangeColour(25, 0, 0, 0, 0);
    EXPECT_EQ(p.blinkFrames, 0);
    EXPECT_EQ(p.zoomPulseHalf, 0);
    EXPECT_EQ(p.shakeCount, 0);
    EXPECT_EQ(p.zoomFactorX, 100);
    EXPECT_FALSE(p.zoomFactorActive);
    EXPECT_EQ(p.toneColour, Packed(100, 100, 100));
    EXPECT_EQ(p.movieVolume, 40);
    EXPECT_EQ(p.filters.size(), 1u);
}

}  // namespace
