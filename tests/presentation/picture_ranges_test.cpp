// The picture command's range operations on the live table: creating in number order, bounded
// creation, walks over existing pictures, copies and property reads by number.
#include <gtest/gtest.h>

#include <climits>

#include "presentation/picture_command_fixture.h"
#include "services/execution_position.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

// The tests set the map, the event ids and the line, so these are put back before the base
// teardown.
class PictureRangesTest : public PictureCommandTest {
protected:
    void TearDown() override {
        g_Map.mapId = -1;
        g_CurrentEventId = g_CurrentCommonEventId = -1;
        g_CurrentLine = 0;
        PictureCommandTest::TearDown();
    }
    // Shows a square (kind 1) over the range.
    static void ShowSquares(int first, int last) {
        ShowPicturesFromFile(first, last, "<SQUARE>", ShowRecord(10, 10, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0,
                             false), 1);
    }
    // Shows a.png (kind 0) over the range at the given x.
    static void ShowFiles(int first, int last, int x) {
        ShowPicturesFromFile(first, last, "a.png", ShowRecord(2, 2, x, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0, false),
                             0);
    }
    // Numbers in table order, so the tests can check that the table stays sorted by number.
    static std::vector<int> Numbers() {
        std::vector<int> n;
        for (const Game_Picture& p : g_PictureTable.pictures) n.push_back(p.number);
        return n;
    }
    static bool InOrder() {
        const std::vector<int> n = Numbers();
        return std::is_sorted(n.begin(), n.end());
    }
};

TEST_F(PictureRangesTest, ShowsCreateMissingPicturesInOrderAndReuseTheRest) {
    g_Map.mapId = 3;
    g_CurrentEventId = 4;
    g_CurrentCommonEventId = -1;
    g_CurrentLine = 5;
    ShowFiles(1, 3, 10);
    // A field on picture 2 that the second show must leave alone: existing pictures are shown
    // again, not rebuilt.
    g_PictureTable.At(1).maskEnabled = 7;
    ShowFiles(2, 5, 20);
    // Pictures 4 and 5 were created in number order after 3; pictures 2 and 3 were reused and take
    // the new x of 20, while picture 1 keeps 10.
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(g_PictureTable.At(1).maskEnabled, 7);
    EXPECT_EQ(g_PictureTable.At(0).x, 10);
    EXPECT_EQ(g_PictureTable.At(1).x, 20);
    EXPECT_EQ(g_PictureTable.At(4).lastShown, (std::array<int, 4>{3, 4, -1, 5}));
    // A reversed range creates nothing.
    ShowFiles(9, 8, 0);
    EXPECT_EQ(g_PictureTable.Count(), 5);
}

TEST_F(PictureRangesTest, WideShowRangesWarnOnceAndStillShowEveryPicture) {
    // 0..9999 is exactly 10000 pictures with no report; 0..10000 makes one more and reports the
    // range once.
    ShowSquares(0, 9999);
    EXPECT_EQ(g_PictureTable.Count(), 10000);
    EXPECT_TRUE(TakeReport().empty());
    ShowSquares(0, 10000);
    EXPECT_EQ(g_PictureTable.Count(), 10001);
    EXPECT_EQ(Count("0 - 10000"), 1);
    // The reversed wide range is reported once with its ends as given, and the count is unchanged.
    ShowSquares(10000, 0);
    EXPECT_EQ(g_PictureTable.Count(), 10001);
    EXPECT_EQ(Count("10000 - 0"), 1);
}

// Creation stops when the table holds 32767 pictures: 32766 new ones from the start of the range
// plus the existing far picture.
TEST_F(PictureRangesTest, ShowsStopCreatingAtWhatASaveHolds) {
    struct Case { int first, last; };
    for (Case c : {Case{0, 2000000000}, Case{INT_MIN, INT_MAX}}) {
        // A picture far inside the range that must keep its place at the end of the table and its
        // own fields.
        Game_Picture& far = Add(1500000000);
        far.maskEnabled = 5;
        g_DebugText.clear();
        ShowSquares(c.first, c.last);
        EXPECT_EQ(g_PictureTable.Count(), 32767) << c.first;
        EXPECT_EQ(Count(" - "), 1) << c.first;
        const Game_Picture& last = g_PictureTable.pictures.back();
        EXPECT_EQ(last.number, 1500000000);
        EXPECT_EQ(last.maskEnabled, 5);
        EXPECT_EQ(last.shapeKind, 0) << "the existing picture is still shown";
        // Index 32765 is the last created one, numbered first + 32765.
        EXPECT_EQ(g_PictureTable.At(32765).number, c.first + 32765);
        EXPECT_TRUE(InOrder());
        g_PictureTable.pictures.clear();
    }
}

TEST_F(PictureRangesTest, ErasedDuplicatesAreSkippedWithoutBreakingTheOrder) {
    Add(5).maskEnabled = 1;
    // An erased duplicate of 5 is skipped by the show but keeps its place between the two live
    // pictures.
    Add(5).erased = true;
    Add(6);
    ShowSquares(5, 6);
    EXPECT_EQ(Numbers(), (std::vector<int>{5, 5, 6}));
    EXPECT_EQ(g_PictureTable.At(0).shapeKind, 0);
    EXPECT_TRUE(g_PictureTable.At(1).erased);
    EXPECT_EQ(g_PictureTable.At(2).shapeKind, 0);

    Add(9).imageFile = "b.png";
    // Copying 9 onto 5..6 inserts a copy beside each number; the old pictures stay erased behind
    // the copies, giving 5, 5, 5, 6, 6, 9.
    CopyPictureToRange(5, 6, 9, false);
    EXPECT_TRUE(InOrder()) << ::testing::PrintToString(Numbers());
    EXPECT_EQ(Numbers(), (std::vector<int>{5, 5, 5, 6, 6, 9}));
}

TEST_F(PictureRangesTest, WalksTouchOnlyExistingPicturesInTheRange) {
    Add(12);
    Add(30);
    g_CurrentLine = 8;
    MovePictures(5, 3, MoveRecord(99, 0, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, kKeepColour, 0, false));
    MovePictures(10, 20, MoveRecord(99, 0, kKeep, kKeep, 15, 0, kKeep, kKeep, kKeep, kKeepColour, 0, false));
    EXPECT_EQ(g_PictureTable.At(0).x, 99);
    EXPECT_EQ(g_PictureTable.At(0).lastMoved[3], 8);
    EXPECT_EQ(g_PictureTable.At(1).x, 0);
    // The erase reaches only 12 and starts its fade; no picture leaves the table before an update.
    ErasePictures(10, 20, 10, 0, kNeutralColour);
    EXPECT_TRUE(g_PictureTable.At(0).erasing);
    EXPECT_FALSE(g_PictureTable.At(1).erasing);
    EXPECT_EQ(Numbers(), (std::vector<int>{12, 30}));

    // Clearing the delays over 25..40 empties only picture 30's queue.
    g_PictureTable.At(1).delayedCommands = WaitingCommands({5});
    ClearPictureDelays(25, 40);
    EXPECT_TRUE(g_PictureTable.At(1).delayedCommands.empty());
    // Op 1001 sets the mask on every picture in 0..20, so only 12; op 1002 turns it off again.
    ChangePicturesColour(0, 20, 1001, 0, 0, 0, 0);
    EXPECT_EQ(g_PictureTable.At(0).maskEnabled, 1);
    EXPECT_EQ(g_PictureTable.At(1).maskEnabled, 0);
    ChangePicturesColour(0, 20, 1002, 0, 0, 0, 0);
    EXPECT_EQ(g_PictureTable.At(0).maskEnabled, 0);
}

TEST_F(PictureRangesTest, CopiesReplaceTheRangeAndCanEraseTheirSource) {
    Game_Picture& source = Add(7);
    Show(source, "a.png", 33, 44, 0);
    g_Map.mapId = 2;
    g_CurrentLine = 6;
    ChangePicturesColour(1, 2, 16, 7, 0, 0, 0);
    ASSERT_EQ(Numbers(), (std::vector<int>{1, 2, 7}));
    for (int i : {0, 1}) {
        const Game_Picture& copy = g_PictureTable.At(i);
        EXPECT_FALSE(copy.erased);
        EXPECT_EQ(copy.imageFile, "a.png");
        EXPECT_EQ(copy.x, 33);
        EXPECT_EQ(copy.lastShown[0], 2);
        EXPECT_EQ(copy.lastShown[3], 6);
    }
    EXPECT_TRUE(g_PictureTable.At(2).erased);
    UpdatePictures();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));

    // Onto an existing number: the old picture stays erased behind the copy until the update.
    g_PictureTable.At(1).x = 5;
    // Op 15 copies picture 1 onto 2 and keeps the source.
    ChangePicturesColour(2, 2, 15, 1, 0, 0, 0);
    ASSERT_EQ(Numbers(), (std::vector<int>{1, 2, 2}));
    EXPECT_FALSE(g_PictureTable.At(1).erased);
    EXPECT_EQ(g_PictureTable.At(1).x, 33);
    EXPECT_TRUE(g_PictureTable.At(2).erased);
    // A read by number finds the live copy rather than the erased picture behind it.
    EXPECT_EQ(GetPicturePropertyByNumber(2, 0), 33);
    UpdatePictures();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));

    CopyPictureToRange(9, 8, 1, false);   // reversed: nothing
    CopyPictureToRange(8, 9, 50, false);  // no such source
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
}

TEST_F(PictureRangesTest, PropertiesOfMissingPicturesReadAsNotShown) {
    // A missing picture reads 0 for shown (property 9) and -1 for property 0.
    EXPECT_EQ(GetPicturePropertyByNumber(3, 9), 0);
    EXPECT_EQ(GetPicturePropertyByNumber(3, 0), -1);
    Show(Add(3), "a.png", 40, 0, 0);
    EXPECT_EQ(GetPicturePropertyByNumber(3, 9), 1);
    EXPECT_EQ(GetPicturePropertyByNumber(3, 0), 40);
    // Only picture 3 was shown; 4 still reads as missing.
    EXPECT_EQ(GetPicturePropertyByNumber(4, 0), -1);
}

}  // namespace
}  // namespace dunro_test
