// Event values at the ends of the int range through every picture command: the arithmetic stays
// defined (the sanitizer build checks it) and the results stay in bounds.
#include <gtest/gtest.h>

#include <climits>

#include "presentation/picture_command_fixture.h"
#include "state/system_state.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

// The extreme cases write INT_MIN or INT_MAX into the master volume, so it is set back to 100
// before the base teardown runs.
class PictureExtremesTest : public PictureCommandTest {
protected:
    void TearDown() override {
        g_SystemState.masterVolumes[0] = 100;
        PictureCommandTest::TearDown();
    }
};

TEST_F(PictureExtremesTest, ShowsMovesAndErasesTakeAnyInt) {
    for (int v : {INT_MIN, INT_MAX}) {
        Game_Picture& p = Add(1);
        // Every field of the show is the extreme value, the image file included.
        p.ShowFromFile(ShowRecord(v, v, v, v, v, v, v, v, v, v, v, v, v, 0, true), 0, "a.png");
        EXPECT_TRUE(p.erased) << v;  // too many cells, or 1 x 1 of which nothing is cached
        // The fifth field set to 1 and kind 4 with "<SQUARE>" give a picture that stays shown even
        // with every other field extreme.
        p.ShowFromFile(ShowRecord(v, v, v, v, 1, v, v, v, v, v, v, v, v, 0, true), 4, "<SQUARE>");
        EXPECT_FALSE(p.erased);
        // Indices -1 and 23 lie outside the listed properties; reading them must not overflow
        // either.
        for (int k = -1; k <= 23; ++k) p.GetProperty(k);
        // Property 2 is v x v / 100 worked in double and clamped to int: INT_MAX squared over 100
        // is about 4.6e16, so both ends read 2147483647.
        EXPECT_EQ(p.GetProperty(2), static_cast<int>(std::clamp(static_cast<double>(v) * v / 100, -2147483648.0,
                                                                2147483647.0)));
        // The cut tag's bounds are the ends of the int range; the expected array shows them ending
        // up inside the image.
        Show(p, "<CUT/X-2147483648-2147483647/Y2147483647-0>a.png", v, v, v);
        EXPECT_EQ((std::array<int, 4>{p.cutX, p.cutWidth, p.cutY, p.cutHeight}), (std::array<int, 4>{0, 20, 9, 1}));
        // Two rounds of a plain move and a four-corner move, each followed by running the queued
        // commands, so the second round starts from the extreme state the first one left.
        for (int i = 0; i < 2; ++i) {
            p.Move(MoveRecord(v, v, 1, v, v, v, v, v, v, v, 0, true));
            p.MoveExtended(CornerMoveRecord({v, v, v, v, v, v, v, v}, 1, v, v, v, v, v, v, v, 0, true));
            p.RunDelayedCommands();
        }
        EXPECT_TRUE(p.freeTransform);
        // Corner targets saturate at the int ends instead of wrapping.
        for (double c : p.cornerTarget) EXPECT_EQ(c, v == INT_MIN ? -2147483648.0 : 2147483647.0);
        EXPECT_EQ(p.GetProperty(13), v);
        for (int k = 0; k <= 22; ++k) p.GetProperty(k);
        // One erase with extreme arguments and one with zero in the middle argument, both run
        // through the queue.
        p.Erase(v, v, v);
        p.Erase(v, 0, v);
        p.RunDelayedCommands();
        EXPECT_EQ(p.GetProperty(9), v == INT_MIN ? 0 : 1) << v;  // a fade of INT_MAX frames has begun
        g_PictureTable.pictures.clear();
    }
}

// Every effect op from 0 to 27 is given the extreme value, with the master volume at the same
// extreme.
TEST_F(PictureExtremesTest, EffectOperationsAndTheMovieServiceTakeAnyInt) {
    for (int v : {INT_MIN, INT_MAX}) {
        g_SystemState.masterVolumes[0] = v;
        Game_Picture p;
        for (int op = 0; op <= 27; ++op) p.ChangeColour(op, v, v, v, v);
        p.movieVolume = v;
        // A pending movie restore is served by running the delayed commands, which clears the
        // flag.
        p.movieRestorePending = 1;
        p.RunDelayedCommands();
        EXPECT_EQ(p.movieRestorePending, 0);
        // 10000 + 1000 x 1000 x 1000 / 100 is 10000 + 10000000, that is 10010000.
        EXPECT_EQ(PictureMovieKitVolume(v, v), 10000 + 1000 * 1000 * 1000 / 100);  // the cube's base held at -1000
    }
}

TEST_F(PictureExtremesTest, RangesReachTheEndsOfTheNumbers) {
    // Two squares at each end of the int range: four pictures in all.
    ShowPicturesFromFile(INT_MAX - 1, INT_MAX, "<SQUARE>", ShowRecord(10, 10, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour, 0,
                         false), 1);
    ShowPicturesFromFile(INT_MIN, INT_MIN + 1, "<SQUARE>", ShowRecord(10, 10, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralColour,
                         0, false), 1);
    ASSERT_EQ(g_PictureTable.Count(), 4);
    // A move over the whole int range reaches all four pictures without its loop counter
    // overflowing.
    MovePictures(INT_MIN, INT_MAX, MoveRecord(INT_MAX, INT_MIN, kKeep, kKeep, 15, INT_MAX, kKeep, kKeep, kKeep, kKeepColour, 0,
                 true));
    // The two pictures at INT_MAX - 1 and INT_MAX stay erased behind their copies until the
    // update, so the count is 6 and INT_MAX is still the last number.
    CopyPictureToRange(INT_MAX - 1, INT_MAX, INT_MIN, false);
    EXPECT_EQ(g_PictureTable.Count(), 6);
    EXPECT_EQ(g_PictureTable.pictures.back().number, INT_MAX);
    EXPECT_EQ(GetPicturePropertyByNumber(INT_MAX, 9), 1);
    // Erasing over 0 frames, then updating, removes every picture, so the lowest number reads as
    // not shown.
    ErasePictures(INT_MIN, INT_MAX, 0, 0, 0);
    UpdatePictures();
    EXPECT_EQ(g_PictureTable.Count(), 0);
    EXPECT_EQ(GetPicturePropertyByNumber(INT_MIN, 9), 0);
}

}  // namespace
}  // namespace dunro_test
