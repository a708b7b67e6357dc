// The move commands of one picture: zoom taken in pairs, relative moves from the shown place, and
// pictures turned into four-corner pictures.
#include <gtest/gtest.h>

#include "presentation/picture_command_fixture.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

using PictureMoveTest = PictureCommandTest;

TEST_F(PictureMoveTest, ZoomIsTakenOnlyWhenBothAreGiven) {
    struct Case { int zx, zy; double wantX, wantY; };
    // Only the third case gives both zooms; a single one leaves both at the default 100.
    for (Case c : {Case{200, kKeep, 100, 100}, Case{kKeep, 50, 100, 100}, Case{200, 150, 200, 150}}) {
        Game_Picture p;
        p.Move(MoveRecord(0, 0, kKeep, kKeep, 15, 0, c.zx, c.zy, kKeep, kKeepColour, 0, false));
        EXPECT_EQ(p.zoomX, c.wantX) << c.zx << " " << c.zy;
        EXPECT_EQ(p.zoomY, c.wantY) << c.zx << " " << c.zy;
    }
}

// The move runs x from 0 to 100 and opacity from 55 to 255 over 10 frames.
TEST_F(PictureMoveTest, ARelativeMoveStartsFromTheShownPlaceAndOpacity) {
    Game_Picture p;
    p.x = 100;
    p.xStart = 0;
    p.opacity = 255;
    p.opacityStart = 55;
    p.duration = 10;
    p.framesLeft = 6;  // the move's countdown leaves 5: halfway
    // Halfway, x stands at 50, so the relative move of +10 starts there and aims at 60; opacity
    // starts at (55 + 255) / 2 = 155; the countdown restarts at the new 10 frames.
    MoveTo(p, 10, 0, 10, true);
    EXPECT_EQ(p.xStart, 50);
    EXPECT_EQ(p.x, 60);
    EXPECT_EQ(p.opacityStart, 155);
    EXPECT_EQ(p.framesLeft, 10);
}

TEST_F(PictureMoveTest, FourCornerPicturesMoveAllCornersOrTheirCentre) {
    Game_Picture p;
    p.freeTransform = true;
    p.cornerTarget = {0, 0, 40, 0, 0, 20, 40, 20};
    p.framesLeft = -1;
    // A relative move shifts each corner by (+5, -5).
    MoveTo(p, 5, -5, 0, true);
    EXPECT_EQ(p.cornerTarget, (std::array<double, 8>{5, -5, 45, -5, 5, 15, 45, 15}));
    // An absolute move places the corners' centre at (100, 100), keeping the 40 x 20 box: 80..120
    // across and 90..110 down.
    MoveTo(p, 100, 100, 0);
    EXPECT_EQ(p.cornerTarget, (std::array<double, 8>{80, 90, 120, 90, 80, 110, 120, 110}));
}

// Anchor 1 centres the 40 x 20 cell on (100, 100).
TEST_F(PictureMoveTest, AnExtendedMoveTakesCornersFromTheShownRectangle) {
    Game_Picture p;
    p.x = p.xStart = 100;
    p.y = p.yStart = 100;
    p.anchor = p.anchorStart = 1;
    p.cellWidth = p.previousCellWidth = 40;
    p.cellHeight = p.previousCellHeight = 20;
    p.framesLeft = -1;
    const std::array<int, 8> to{0, 0, 10, 0, 0, 10, 10, 10};
    p.MoveExtended(CornerMoveRecord(to, kKeep, kKeep, 15, 20, kKeep, kKeep, kKeep, kKeepColour, 0, false));
    EXPECT_TRUE(p.freeTransform);
    EXPECT_EQ(p.cornerStart, (std::array<double, 8>{80, 90, 120, 90, 80, 110, 120, 110}));
    // The rectangle is stored as left, right, top, bottom: 80, 120, 90, 110.
    EXPECT_EQ(p.lastDrawRect, (std::array<double, 4>{80, 120, 90, 110}));
    EXPECT_EQ(p.cornerTarget, (std::array<double, 8>{0, 0, 10, 0, 0, 10, 10, 10}));
    EXPECT_EQ(p.framesLeft, 20);
    // A running change: the corners start where the change has reached.
    for (int i = 0; i < 9; ++i) p.CountDownTime();
    p.MoveExtended(CornerMoveRecord(to, kKeep, kKeep, 15, 20, kKeep, kKeep, kKeep, kKeepColour, 0, true));
    // Each corner starts midway between its old start and its target, e.g. (120 + 10) / 2 = 65,
    // and the relative target adds the given corner to that start: (65, 45) + (10, 0) = (75, 45).
    EXPECT_EQ(p.cornerStart, (std::array<double, 8>{40, 45, 65, 45, 40, 60, 65, 60}));
    EXPECT_EQ(p.cornerTarget, (std::array<double, 8>{40, 45, 75, 45, 40, 70, 75, 70}));
}

TEST_F(PictureMoveTest, ARectangleCountedPastItsEndRunsOnBeyondItsTarget) {
    // Erasing with a frame step of 3 leaves -2, the next frame's queued command finds it there.
    Game_Picture p;
    p.x = 100;
    p.xStart = 0;
    p.cellWidth = p.previousCellWidth = 40;
    p.cellHeight = p.previousCellHeight = 20;
    p.duration = 10;
    p.framesLeft = -2;
    p.MoveExtended(CornerMoveRecord({0, 0, 10, 0, 0, 10, 10, 10}, kKeep, kKeep, 15, 20, kKeep, kKeep, kKeep, kKeepColour, 0, false));
    EXPECT_EQ(p.lastDrawRect, (std::array<double, 4>{120, 160, 0, 20}));
}

// A text or window frame is not turned into a four-corner picture; it only moves to the first
// corner, (7, 8).
TEST_F(PictureMoveTest, TextsAndSizedPicturesMoveToTheFirstCorner) {
    for (bool text : {true, false}) {
        Game_Picture p;
        p.isText = text;
        p.isWindowFrame = !text;
        p.MoveExtended(CornerMoveRecord({7, 8, 50, 8, 7, 60, 50, 60}, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, kKeepColour, 0, false));
        EXPECT_FALSE(p.freeTransform);
        EXPECT_EQ(p.x, 7);
        EXPECT_EQ(p.y, 8);
    }
}

TEST_F(PictureMoveTest, APatternPastTheLastCellIsReportedAndStartsNoChange) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    // Pattern 9 lies past the shown image's cells: a report is made and x still goes to 30, but no
    // timed change starts, so the countdown stays -1.
    p.Move(MoveRecord(30, 0, 9, kKeep, 15, 10, kKeep, kKeep, kKeep, kKeepColour, 0, false));
    EXPECT_FALSE(TakeReport().empty());
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.framesLeft, -1);
    // Pattern 4 is accepted, so the shown image has at least four cells and the 10-frame change
    // starts.
    p.Move(MoveRecord(30, 0, 4, kKeep, 15, 10, kKeep, kKeep, kKeep, kKeepColour, 0, false));
    EXPECT_TRUE(TakeReport().empty());
    EXPECT_EQ(p.framesLeft, 10);
}

TEST_F(PictureMoveTest, DelayedMovesAreQueuedWithTheirOpcodes) {
    Game_Picture p;
    // The second-to-last argument is the delay: 4 here and 2 below, so both commands are queued
    // rather than run.
    p.Move(MoveRecord(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4, true));
    p.MoveExtended(CornerMoveRecord({1, 2, 3, 4, 5, 6, 7, 8}, 9, 10, 11, 12, 13, 14, 15, 16, 2, false));
    ASSERT_EQ(p.delayedCommands.size(), 2u);
    EXPECT_EQ(p.delayedCommands[0].framesLeft, 4);
    // The plain move is queued as opcode 2 and the four-corner move as opcode 6, each with its
    // record unchanged.
    EXPECT_EQ(p.delayedCommands[0].opcode, 2);
    EXPECT_TRUE(p.delayedCommands[0].move == MoveRecord(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4, true));
    EXPECT_EQ(p.delayedCommands[1].framesLeft, 2);
    EXPECT_EQ(p.delayedCommands[1].opcode, 6);
    EXPECT_TRUE(p.delayedCommands[1].move ==
                CornerMoveRecord({1, 2, 3, 4, 5, 6, 7, 8}, 9, 10, 11, 12, 13, 14, 15, 16, 2, false));
    // Nothing ran yet, so x is still 0.
    EXPECT_EQ(p.x, 0);
}

}  // namespace
}  // namespace dunro_test
