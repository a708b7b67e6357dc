// The show commands of one picture: fading in, re-showing mid-change, anchors, four corners, shapes,
// divisions, cuts, the queue and following the map.
#include <gtest/gtest.h>

#include "presentation/picture_command_fixture.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

using PictureShowTest = PictureCommandTest;

// Each percentage maps to (percent - 100) * 255 / 100 truncated, so 150 gives 127 and 255 gives
// 395. The same mapping holds for show, move and erase.
TEST_F(PictureShowTest, ColourPercentagesReachFullStrengthInShowsMovesAndErases) {
    struct Case { int percent, value; };
    for (Case c : {Case{200, 255}, Case{150, 127}, Case{100, 0}, Case{0, -255}, Case{255, 395}}) {
        // Red and blue carry the percentage and green is 100, so green always comes out 0.
        const int packed = c.percent * 65536 + 100 * 256 + c.percent;
        Game_Picture& shown = Add(1);
        shown.ShowFromFile(ShowRecord(2, 2, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, packed, 0, false), 0, "a.png");
        EXPECT_EQ(shown.colour, (std::array<int, 3>{c.value, 0, c.value})) << c.percent;
        Game_Picture moved;
        moved.Move(MoveRecord(0, 0, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, packed, 0, false));
        EXPECT_EQ(moved.colour, shown.colour) << c.percent;
        Game_Picture erased;
        erased.Erase(10, 0, packed);
        EXPECT_EQ(erased.colour, shown.colour) << c.percent;
        g_PictureTable.pictures.clear();
    }
    // kKeepColour leaves the colour untouched even when a red percentage of 200 is packed with it.
    Game_Picture kept;
    kept.colour = {1, 2, 3};
    kept.Move(MoveRecord(0, 0, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, kKeepColour | 200 * 65536, 0, false));
    EXPECT_EQ(kept.colour, (std::array<int, 3>{1, 2, 3}));
}

// A first show starts at opacity 0 and ends at 255 over 30 frames, with start and target both at
// 40,50. The picture fades in without moving.
TEST_F(PictureShowTest, AFirstShowFadesInAtItsFinalPlace) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 40, 50, 30);
    EXPECT_FALSE(p.erased);
    EXPECT_EQ(p.imageHandle, 9000);
    EXPECT_EQ(p.cellWidth, 20);
    EXPECT_EQ(p.opacityStart, 0);
    EXPECT_EQ(p.opacity, 255);
    EXPECT_EQ(p.xStart, 40);
    EXPECT_EQ(p.yStart, 50);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.framesLeft, 30);
    EXPECT_EQ(p.imageFile, "a.png");
}

// Five services leave 5 of 10 frames, and the show counts one more, so 6 of 10 have passed. The
// move from 0 to 100 has reached 60, which becomes the new start.
TEST_F(PictureShowTest, AReshowStartsFromWhereTheRunningChangeHasReached) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    MoveTo(p, 100, 0, 10);
    for (int i = 0; i < 5; ++i) p.RunDelayedCommands();  // 5 frames left; the show counts one more
    Show(p, "a.png", 200, 0, 10);
    EXPECT_EQ(p.xStart, 60);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.opacityStart, 255);  // shown before: no fade-in
}

// zoomX 200 makes the start cell 40 wide, so its centre lies 20 right of 100, at 120. zoomY stays
// 100, so the cell is 10 high and the centre lies at 105.
TEST_F(PictureShowTest, AnAnchorChangeKeepsTheStartOnScreen) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 100, 100, 0, 0);
    p.zoomX = p.zoomXStart = 200;
    Show(p, "a.png", 100, 100, 10, 1);  // centre of a 20 x 10 cell at zoom 200 (start) / 100 (target)
    EXPECT_EQ(p.xStart, 120);
    EXPECT_EQ(p.yStart, 105);
    EXPECT_EQ(p.anchorStart, 1);
}

// Re-showing the same four-corner picture keeps free transform and shifts the 40 x 20 quad so its
// centre lands on 100,100.
TEST_F(PictureShowTest, FourCornerPicturesReshownMoveOrLeaveTheirCorners) {
    const std::array<int, 8> quad{0, 0, 40, 0, 0, 20, 40, 20};
    Game_Picture& same = Add(1);
    same.ShowFourCorners(CornerShowRecord(2, 2, quad, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), "a.png");
    EXPECT_TRUE(same.freeTransform);
    EXPECT_EQ(same.opacityStart, 0);
    Show(same, "a.png", 100, 100, 0);
    ASSERT_FALSE(same.erased);
    EXPECT_TRUE(same.freeTransform);
    EXPECT_EQ(same.cornerTarget, (std::array<double, 8>{80, 90, 120, 90, 80, 110, 120, 110}));

    // This picture, first shown from b.png with one division, leaves free transform when re-shown
    // from a.png. Its start is the quad's centre, 20,10.
    Game_Picture& other = Add(2);
    other.ShowFourCorners(CornerShowRecord(1, 1, quad, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), "b.png");
    Show(other, "a.png", 100, 100, 10);
    EXPECT_FALSE(other.freeTransform);
    EXPECT_EQ(other.xStart, 20);
    EXPECT_EQ(other.yStart, 10);
    EXPECT_EQ(other.x, 100);
}

// From version 312 a four-corner show ignores the angle 300 and zoom 150; version 311 still
// applies them.
TEST_F(PictureShowTest, FourCornerShowsOfNewDataIgnoreTurnAndZoom) {
    const std::array<int, 8> quad{0, 0, 40, 0, 0, 20, 40, 20};
    for (int version : {311, 312}) {
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(version);
        Game_Picture p;
        p.ShowFourCorners(CornerShowRecord(1, 1, quad, 1, 255, 0, 0, 150, 150, 300, 0, kNeutralColour, 0, false), "b.png");
        EXPECT_EQ(p.angle, version >= 312 ? 0 : 300) << version;
        EXPECT_EQ(p.zoomX, version >= 312 ? 100 : 150) << version;
    }
}

// Type 4 reads the name as a shape. FRAME clears filled for SQUARE and TRI-UP, but LINE stays
// filled. TRI-LEFT sets the parameter to 2 and TRI-UP to 4, while TRI-SIDE keeps 7 and is
// reported. GRADX-999-000 packs into 999000. A two-digit field or an unknown shape leaves the
// picture erased and reported.
TEST_F(PictureShowTest, ShapeNamesChooseTheShape) {
    struct Case { const char* name; int kind, param, filled; bool erased; };
    const Case cases[] = {
        {"<SQUARE>FRAME", 0, 7, 0, false}, {"<LINE>FRAME", 1, 7, 1, false}, {"<CIRCLE>", 2, 7, 1, false},
        {"<TRI-LEFT>", 3, 2, 1, false},    {"<TRI-UP>FRAME", 3, 4, 0, false}, {"<TRI-SIDE>", 3, 7, 1, false},
        {"<GRADX-999-000>", 4, 999000, 1, false}, {"<GRADY-911-119>", 5, 911119, 1, false},
        {"<GRADX-99-000>", -1, 7, 1, true}, {"<STAR>", -1, 7, 1, true},
    };
    for (const Case& c : cases) {
        Game_Picture p;
        // The preset value shows which names overwrite the parameter and which leave it alone.
        p.shapeParam = 7;
        p.ShowFromFile(ShowRecord(64, 32, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), 4, c.name);
        EXPECT_EQ(p.erased, c.erased) << c.name;
        if (!c.erased) {
            EXPECT_EQ(p.shapeKind, c.kind) << c.name;
            EXPECT_EQ(p.divX, 64) << c.name;
            EXPECT_EQ(p.GetProperty(2), 64) << c.name;
        }
        EXPECT_EQ(p.shapeParam, c.param) << c.name;
        EXPECT_EQ(p.filled, c.filled) << c.name;
        const bool reported = c.erased || std::string(c.name) == "<TRI-SIDE>";
        EXPECT_EQ(!TakeReport().empty(), reported) << c.name;
    }
}

TEST_F(PictureShowTest, DivisionsAreCheckedBeforeAnythingLoads) {
    // Entries cached in advance let accepted division counts show without reading a file. The last
    // argument is the handle each entry gives.
    Cache("a.png", 99, 101, 1, 1, 20000);
    Cache("a.png", 1, 5, 1, 1, 30000);
    struct Case { int across, down, testPlay; bool erased, reported; };
    // 99 x 101 is accepted, while 100 x 100 and 65536 x 65536 leave the picture erased and
    // reported. A zero across-count shows with one division and is reported only in test play.
    const Case cases[] = {
        {100, 100, 0, true, true},  {99, 101, 0, false, false}, {65536, 65536, 0, true, true},
        {0, 5, 1, false, true},     {0, 5, 0, false, false},
    };
    for (const Case& c : cases) {
        g_TestPlay = c.testPlay;
        Game_Picture p;
        p.ShowFromFile(ShowRecord(c.across, c.down, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), 0, "a.png");
        EXPECT_EQ(p.erased, c.erased) << c.across << "x" << c.down;
        EXPECT_EQ(!TakeReport().empty(), c.reported) << c.across << "x" << c.down;
        if (!c.erased) {
            EXPECT_EQ(p.divX, std::max(c.across, 1));
        }
    }
}

// X2-12 gives x 2 with width 10. Y2-99 is clamped to the 10-pixel cell height, giving 8. The
// prefix is removed from imageFile.
TEST_F(PictureShowTest, CutsAreReadAndClampedToTheCell) {
    struct Case { const char* name; int x, w, y, h; };
    const Case cases[] = {
        {"<CUT/X2-12/Y3-7>a.png", 2, 10, 3, 4},
        {"<CUT/X10-5/Y0-8>a.png", 10, 1, 0, 8},   // reversed: at least one pixel
        {"<CUT/X-5-3/Y2-99>a.png", 0, 8, 2, 8},   // before the cell, and past its end
    };
    for (const Case& c : cases) {
        Game_Picture p;
        Show(p, c.name, 0, 0, 0);
        ASSERT_FALSE(p.erased) << c.name;
        EXPECT_EQ(p.imageFile, "a.png");
        EXPECT_EQ(p.cutEnabled, 1);
        EXPECT_EQ((std::array<int, 4>{p.cutX, p.cutWidth, p.cutY, p.cutHeight}), (std::array<int, 4>{c.x, c.w, c.y, c.h}))
            << c.name;
        // Properties 2 and 3 read the cut size, capped by the 20 x 10 cell.
        EXPECT_EQ(p.GetProperty(2), std::min(c.w, 20)) << c.name;
        EXPECT_EQ(p.GetProperty(3), std::min(c.h, 10)) << c.name;
    }
}

// A delayed show blanks the picture and queues the whole record and text, with opcode 0 for a file
// show and 1 for a text show. The queued framesLeft equals each record's delay.
TEST_F(PictureShowTest, ADelayedShowIsQueuedWithEveryParameter) {
    Game_Picture& p = Add(1);
    p.ShowFromFile(ShowRecord(2, 2, 10, 20, 3, 200, 1, 30, 150, 120, 90, 4, kNeutralColour, 3, true), 0, "a.png");
    EXPECT_TRUE(p.blank);
    ASSERT_EQ(p.delayedCommands.size(), 1u);
    EXPECT_EQ(p.delayedCommands[0].framesLeft, 3);
    EXPECT_EQ(p.delayedCommands[0].opcode, 0);
    EXPECT_TRUE(p.delayedCommands[0].show ==
                ShowRecord(2, 2, 10, 20, 3, 200, 1, 30, 150, 120, 90, 4, kNeutralColour, 3, true));
    EXPECT_EQ(p.delayedCommands[0].text, "a.png");
    p.ShowText(TextShowRecord(1, 2, 1, 255, 0, 5, 100, 100, 0, 0, kNeutralColour, 2, false), "hi");
    ASSERT_EQ(p.delayedCommands.size(), 2u);
    EXPECT_EQ(p.delayedCommands[1].framesLeft, 2);
    EXPECT_EQ(p.delayedCommands[1].opcode, 1);
    EXPECT_TRUE(p.delayedCommands[1].show == TextShowRecord(1, 2, 1, 255, 0, 5, 100, 100, 0, 0, kNeutralColour, 2, false));
    EXPECT_EQ(p.delayedCommands[1].text, "hi");
}

// Pattern 5 is past the last cell, so it is reported and stored. The picture jumps to x 50 with
// framesLeft -1 instead of moving over 20 frames.
TEST_F(PictureShowTest, APatternPastTheLastCellStartsNoChange) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    TakeReport();
    Show(p, "a.png", 50, 0, 20, 0, 5);
    EXPECT_FALSE(TakeReport().empty());
    EXPECT_EQ(p.pattern, 5);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.framesLeft, -1);  // the new place shows at once
}

// Setting 0x100 in this field sets scrollsWithMap. A scrollY of -8 is -2 pixels, so 10,10 becomes
// 110,8.
TEST_F(PictureShowTest, FollowingTheMapShiftsByTheScrollOnce) {
    g_Map.scrollX = 403;  // quarter pixels: 100 whole
    g_Map.scrollY = -8;
    Game_Picture& p = Add(1);
    p.ShowFromFile(ShowRecord(2, 2, 10, 10, 1, 255, 0x100, 0, 100, 100, 0, 0, kNeutralColour, 0, false), 0, "a.png");
    EXPECT_TRUE(p.scrollsWithMap);
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 8);
    p.ShowFromFile(ShowRecord(2, 2, 5, 0, 1, 255, 0x100, 0, 100, 100, 0, 0, kNeutralColour, 0, true), 0, "a.png");
    EXPECT_EQ(p.x, 115);  // already following: a relative show adds nothing more
    // A show without that bit removes the scroll again: 115 - 100 = 15 and 8 + 2 = 10.
    p.ShowFromFile(ShowRecord(2, 2, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, true), 0, "a.png");
    EXPECT_FALSE(p.scrollsWithMap);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 10);
}

// A file that cannot be found is never loaded, so the picture stays erased.
TEST_F(PictureShowTest, AMissingFileLeavesThePictureErased) {
    Game_Picture& p = Add(1);
    Show(p, "none.png", 0, 0, 0);
    EXPECT_TRUE(p.erased);
}

// After the update the cache holds a.png and b.png. Showing b.png releases a.png on the next
// update, and a text show releases every image.
TEST_F(PictureShowTest, ShowsRegisterTheNamesTheyTakeAndGiveUp) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    UpdatePictures();
    EXPECT_EQ(g_PictureImageCache.Names(), (std::vector<std::string>{"a.png", "b.png"}));
    g_PictureTable.At(0).ShowFromFile(ShowRecord(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), 0, "b.png");
    ASSERT_EQ(g_PictureTable.At(0).imageHandle, 9100);
    UpdatePictures();
    EXPECT_EQ(g_PictureImageCache.Names(), (std::vector<std::string>{"b.png"}));
    g_PictureTable.At(0).ShowText(TextShowRecord(0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), "hi");
    UpdatePictures();
    EXPECT_EQ(g_PictureImageCache.Count(), 0);
}

TEST_F(PictureShowTest, ATextShownAgainFadesInFromNothingAtItsNewPlace) {
    Game_Picture& p = Add(1);
    Show(p, "a.png", 0, 0, 0);
    p.ShowText(TextShowRecord(10, 20, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), "hi");
    // The image's name is given up by no picture in particular.
    EXPECT_EQ(g_PictureImageCache.releaseCandidates.count("a.png"), 1u);
    EXPECT_EQ(g_PictureImageCache.releasingPicture.count("a.png"), 0u);
    EXPECT_EQ(p.opacity, 255);

    // A second text show starts at opacity 0 and ends at 200 over 10 frames, with start and target
    // both at 30,40 and both anchors set to 1.
    p.ShowText(TextShowRecord(30, 40, 1, 200, 0, 10, 100, 100, 0, 1, kNeutralColour, 0, false), "there");
    EXPECT_EQ(p.opacityStart, 0);
    EXPECT_EQ(p.opacity, 200);
    EXPECT_EQ(p.xStart, 30);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.yStart, 40);
    EXPECT_EQ(p.framesLeft, 10);
    EXPECT_EQ(p.anchor, 1);
    EXPECT_EQ(p.anchorStart, 1);
}

// The text show drops free transform, so the later move places the picture by x,y alone and the
// properties read 100,120 directly.
TEST_F(PictureShowTest, ATextOnAFourCornerPictureIsPlacedByItsPosition) {
    Game_Picture& p = Add(1);
    p.ShowFourCorners(CornerShowRecord(2, 2, {10, 10, 50, 10, 10, 50, 50, 50}, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), "a.png");
    ASSERT_TRUE(p.freeTransform);
    p.ShowText(TextShowRecord(300, 300, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false), "hi");
    EXPECT_FALSE(p.freeTransform);
    MoveTo(p, 100, 120, 0);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.GetProperty(0), 100);
    EXPECT_EQ(p.GetProperty(1), 120);
}

}  // namespace
}  // namespace dunro_test
