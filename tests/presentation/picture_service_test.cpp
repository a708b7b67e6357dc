// A picture's per-frame service (delayed commands, the erase's end) and the properties events read.
#include <gtest/gtest.h>

#include "input/input_manager.h"
#include "interpreter/game_interpreter.h"
#include "presentation/picture_command_fixture.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

// Resets the debug-window flag, the watch list and the mouse position that these tests set, so
// they cannot leak into later tests.
class PictureServiceTest : public PictureCommandTest {
protected:
    void TearDown() override {
        g_DebugWindowOpen = 0;
        g_PictureWatchList.clear();
        g_InputManager.mouseX = g_InputManager.mouseY = 0;
        PictureCommandTest::TearDown();
    }
};

// Ticks add frameStep on each service, and the erase starts on the service after the one where
// they reach the delay. For example, step 1 with delay 2 reaches it on service 2 and runs on 3,
// while step 2 with delay 3 reaches 4 on service 2 and also runs on 3.
TEST_F(PictureServiceTest, ADelayCountsTicksAndRunsOnTheServiceAfterItEnds) {
    struct Case { int frameStep, delay, service; };
    for (Case c : {Case{1, 2, 3}, Case{2, 2, 2}, Case{2, 3, 3}, Case{1, 1, 2}}) {
        g_FrameStep = c.frameStep;
        Game_Picture& p = Add(1);
        Show(p, "a.png", 0, 0, 0);
        p.Erase(10, c.delay, kNeutralColour);
        int ranOn = 0;
        // The loop stops at the first service that set erasing. It is capped at five, so a command
        // that never runs leaves ranOn at 0.
        for (int service = 1; service <= 5 && ranOn == 0; ++service) {
            p.RunDelayedCommands();
            if (p.erasing) ranOn = service;
        }
        EXPECT_EQ(ranOn, c.service) << "step " << c.frameStep << " delay " << c.delay;
        EXPECT_TRUE(p.delayedCommands.empty());
        // Each case adds picture 1 anew, so the table is emptied before the next case.
        g_PictureTable.pictures.clear();
    }
}

// Two moves due after 5 frames sit around an erase due after 9. After 6 services both moves have
// run, 10 then +5, and the erase has 9 - 6 = 3 frames left.
TEST_F(PictureServiceTest, EntriesDueTogetherRunInQueueOrderInOneFrame) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    MoveTo(p, 10, 0, 0, false, 5);
    p.Erase(20, 9, kNeutralColour);
    MoveTo(p, 5, 0, 0, true, 5);
    for (int i = 0; i < 6; ++i) p.RunDelayedCommands();
    EXPECT_EQ(p.x, 15);  // absolute first, then relative
    ASSERT_EQ(p.delayedCommands.size(), 1u);
    EXPECT_EQ(p.delayedCommands[0].opcode, 3);
    EXPECT_EQ(p.delayedCommands[0].framesLeft, 3);  // the erase still waited while the moves left
}

// A 30-frame erase keeps property 9 at 1 through 29 services and clears it on the 30th, when
// erased is set. A second Erase while one is running leaves framesLeft at 30.
TEST_F(PictureServiceTest, AnErasingPictureStaysShownUntilItsLastFrame) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    p.Erase(30, 0, kNeutralColour);
    p.Erase(5, 0, kNeutralColour);  // already erasing: ignored
    EXPECT_EQ(p.framesLeft, 30);
    for (int i = 1; i <= 29; ++i) {
        p.RunDelayedCommands();
        ASSERT_EQ(p.GetProperty(9), 1) << i;
    }
    p.RunDelayedCommands();
    EXPECT_EQ(p.GetProperty(9), 0);
    EXPECT_TRUE(p.erased);

    // An erase of zero frames finishes at once and lets go of the image handle.
    Game_Picture& q = Add(2);
    Show(q, "a.png", 0, 0, 0);
    q.Erase(0, 0, kNeutralColour);
    EXPECT_EQ(q.GetProperty(9), 0);
    EXPECT_EQ(q.imageHandle, 0);
}

// Halfway through a change, with 5 of 10 frames left, properties read the in-between value.
// Opacity going from 0 to 200 reads 100, angle reads 450, and position reads 52 with wrapOffsetX
// 2. Unknown keys read -1.
TEST_F(PictureServiceTest, PropertiesReadTheCurrentValues) {
    Game_Picture p;
    p.x = 100;
    p.xStart = 0;
    p.y = 7;
    p.yStart = 7;
    p.opacity = 200;
    p.opacityStart = 0;
    p.angle = 900;
    p.pattern = 3;
    p.duration = 10;
    p.framesLeft = 5;
    p.cellWidth = 33;
    p.cellHeight = 44;
    p.wrapOffsetX = 2;
    struct Case { int k, value; };
    // No movie: the kit answers -1 frames and -1 ms, so the length is -1 x 1 / 1000 = 0 and the
    // position is the kit's -1.
    for (Case c : {Case{0, 52}, Case{1, 7}, Case{2, 33}, Case{3, 44}, Case{4, 3}, Case{5, 100}, Case{6, 450},
                   Case{10, -1}, Case{13, -1}, Case{20, -1}, Case{21, -1}, Case{22, 0}, Case{23, -1}, Case{-1, -1}}) {
        EXPECT_EQ(p.GetProperty(c.k), c.value) << c.k;
    }
}

// Property 7 gives the x zoom unless it is exactly 100, then the y zoom. So 100 x 150 and 150 x
// 100 both read 150, and 120 x 150 reads 120. Keys 11 and 12 read each axis.
TEST_F(PictureServiceTest, TheZoomPropertyPrefersXUnlessItIsExactly100) {
    struct Case { double zx, zy; int value; };
    for (Case c : {Case{100, 150, 150}, Case{150, 100, 150}, Case{120, 150, 120}, Case{100, 100, 100}}) {
        Game_Picture p;
        p.zoomX = p.zoomXStart = c.zx;
        p.zoomY = p.zoomYStart = c.zy;
        EXPECT_EQ(p.GetProperty(7), c.value) << c.zx << " x " << c.zy;
        EXPECT_EQ(p.GetProperty(11), static_cast<int>(c.zx));
        EXPECT_EQ(p.GetProperty(12), static_cast<int>(c.zy));
    }
}

// A scrollX of 403 quarter pixels is 100 whole pixels, so x 100 reads 0. With four corners, x
// reads the corner average (10 + 51 + 10 + 51) / 4 = 30 less 100, and y reads (20 + 20 + 61 + 61)
// / 4 = 40. Keys 15 and 20 read single corner coordinates, and only x is shifted by the scroll.
TEST_F(PictureServiceTest, PositionsOfMapPicturesFollowTheScroll) {
    Game_Picture p;
    p.x = p.xStart = 100;
    p.scrollsWithMap = true;
    EXPECT_EQ(p.GetProperty(0), 100);
    g_Map.scrollX = 403;
    EXPECT_EQ(p.GetProperty(0), 0);
    p.freeTransform = true;
    p.cornerTarget = p.cornerStart = {10, 20, 51, 20, 10, 61, 51, 61};
    EXPECT_EQ(p.GetProperty(0), 30 - 100);  // (10 + 51 + 10 + 51) / 4
    EXPECT_EQ(p.GetProperty(1), 40);
    EXPECT_EQ(p.GetProperty(15), 51 - 100);
    EXPECT_EQ(p.GetProperty(20), 61);
}

// From version 230 the mouse is tested against the turned outline, before it against the unturned
// box. So (84,84) counts only before 230 and (100,124) only from 230, while the centre counts in
// both.
TEST_F(PictureServiceTest, TheMouseFollowsATurnedOutlineFromVersion230) {
    struct Case { int version, mx, my, over; };
    const Case cases[] = {
        {230, 84, 84, 0}, {230, 100, 124, 1}, {230, 100, 100, 1}, {230, 130, 100, 0},
        {229, 84, 84, 1}, {229, 100, 124, 0}, {229, 100, 100, 1},
    };
    for (const Case& c : cases) {
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(c.version);
        Game_Picture& p = Add(1);
        p.ShowFromFile(ShowRecord(1, 1, 100, 100, 1, 255, 0, 0, 100, 100, 450, 1, kNeutralColour, 0, false), 0, "b.png");
        g_InputManager.mouseX = c.mx;
        g_InputManager.mouseY = c.my;
        EXPECT_EQ(p.GetProperty(8), c.over) << c.version << " at " << c.mx << "," << c.my;
        g_PictureTable.pictures.clear();
    }
}

// The corner points themselves and the centre count as over. A point one pixel left of the edge
// does not, and neither does one past the far corner.
TEST_F(PictureServiceTest, ACursorOnACornerOfAFourCornerPictureIsOverIt) {
    Game_Picture& p = Add(1);
    p.ShowFourCorners(CornerShowRecord(1, 1, {10, 10, 50, 10, 10, 50, 50, 50}, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false),
                      "b.png");
    struct Case { int mx, my, over; };
    for (Case c : {Case{10, 10, 1}, Case{50, 50, 1}, Case{30, 30, 1}, Case{9, 30, 0}, Case{60, 60, 0}}) {
        g_InputManager.mouseX = c.mx;
        g_InputManager.mouseY = c.my;
        EXPECT_EQ(p.GetProperty(8), c.over) << c.mx << "," << c.my;
    }
}

// The trace is stored when the command is queued and is written to the debug log only when the
// command runs. With a delay of 1, the first service logs nothing and the second logs a line
// ending in CRLF.
TEST_F(PictureServiceTest, AQueuedCommandsTraceReachesTheDebugLogWhenItRuns) {
    g_TestPlay = 1;
    g_DebugWindowOpen = 1;
    g_PictureWatchList[1] = 1;
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    MoveTo(p, 10, 0, 0, false, 1);
    ASSERT_EQ(p.delayedCommands.size(), 1u);
    EXPECT_NE(p.delayedCommands[0].trace, "");
    g_DebugText.clear();
    p.RunDelayedCommands();
    EXPECT_EQ(g_DebugText, "");
    p.RunDelayedCommands();
    EXPECT_NE(g_DebugText.find("PictureWatch"), std::string::npos) << g_DebugText;
    EXPECT_EQ(g_DebugText.substr(g_DebugText.size() - 2), "\r\n");
}

}  // namespace
}  // namespace dunro_test
