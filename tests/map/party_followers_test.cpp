// The followers: gathering, the step and pixel histories they read, stepping together, the
// party-follow flag and their shadows.
#include <gtest/gtest.h>

#include <array>

#include "support/character_fixture.h"

namespace {

using dunro_test::CharacterFixture;

class FollowersTest : public CharacterFixture {
protected:
    // Each test starts with the player on column 20, row 10 and the allies gathered there, which
    // leaves a step history of 100 zeros.
    void SetUp() override {
        CharacterFixture::SetUp();
        Stand(g_Player, 20, 10);
        g_Player.GatherAllies();
    }
    // The leader's step as its record hands it on: newest first, flagged for this frame.
    static void LeaderStepped(int32_t d) {
        // Inserting at the front keeps entry 0 the newest step, so an ally reading entry k sees
        // the step taken k recorded steps earlier; the update trims the history back to 100.
        g_Player.stepHistory.insert(g_Player.stepHistory.begin(), d);
        // The first test shows that the update moves allies only on a frame with this flag set,
        // and that it clears the flag.
        g_Player.stepRecorded = 1;
    }
    static std::array<int, 5> AllyColumns() {
        std::array<int, 5> xs{};
        for (size_t i = 0; i < 5; ++i) xs[i] = g_Player.followers[i].x;
        return xs;
    }
};

TEST_F(FollowersTest, GatheredAlliesStandOnThePlayerAndWaitOutTheZeroSteps) {
    // The offset and the histories are set before regathering to show that gathering copies the
    // leader's pixel offset to each ally and empties both pixel histories.
    g_Player.pixelOffsetX = 3;
    g_Player.pixelHistoryX = {1, 2};
    g_Player.pixelHistoryY = {1, 2};
    g_Player.GatherAllies();
    for (const Game_Character& ally : g_Player.followers) {
        EXPECT_EQ(ally.x, 20);
        EXPECT_EQ(ally.y, 10);
        EXPECT_EQ(ally.realX, g_Player.realX);
        EXPECT_EQ(ally.pixelOffsetX, 3);
    }
    EXPECT_EQ(g_Player.stepHistory, std::vector<int32_t>(100, 0));
    EXPECT_TRUE(g_Player.pixelHistoryX.empty());

    // Separation 1: the first step moves no ally; the second moves the first ally only.
    g_SystemState.partySeparation = 1;
    // With separation 1, ally i reads entry i + 1. The history is now 6 followed by zeros, so the
    // first ally reads entry 1, a zero, and no ally moves.
    LeaderStepped(6);
    g_Player.UpdateAllies();
    EXPECT_EQ(AllyColumns(), (std::array<int, 5>{20, 20, 20, 20, 20}));
    EXPECT_EQ(g_Player.stepHistory.size(), 100u) << "one in, the oldest out";
    EXPECT_EQ(g_Player.stepRecorded, 0);
    // Entries 0 and 1 are now both 6. The first ally reads entry 1 and steps to 21, and the second
    // reads entry 2, which is still zero.
    LeaderStepped(6);
    g_Player.UpdateAllies();
    EXPECT_EQ(AllyColumns(), (std::array<int, 5>{21, 20, 20, 20, 20}));
    g_Player.UpdateAllies();
    EXPECT_EQ(AllyColumns(), (std::array<int, 5>{21, 20, 20, 20, 20})) << "no recorded step, no ally step";
}

TEST_F(FollowersTest, AllyIReadsTheStepSeparationTimesIPlusOneBack) {
    struct Case {
        int separation;
        std::array<int, 5> columns;  // after one update
    };
    // Even entries step right, odd ones left; entries past the history's end are no step.
    const Case cases[] = {
        {1, {19, 21, 19, 21, 19}},
        {2, {21, 21, 21, 21, 21}},
        {3, {19, 21, 19, 21, 19}},
        {0, {19, 21, 19, 21, 19}},
        {-3, {19, 21, 19, 21, 19}},
        {25, {19, 21, 19, 20, 20}},
    };
    // For separation 25 the allies read entries 25, 50, 75, 100 and 125. Odd 25 and 75 step left
    // to 19, even 50 steps right to 21, and 100 and 125 lie past index 99, so the last two allies
    // stay at 20. Separations 0 and -3 give the same columns as 1.
    for (const Case& c : cases) {
        Stand(g_Player, 20, 10);
        g_Player.GatherAllies();
        for (size_t k = 0; k < g_Player.stepHistory.size(); ++k) g_Player.stepHistory[k] = k % 2 == 0 ? 6 : 4;
        g_Player.stepRecorded = 1;
        g_SystemState.partySeparation = static_cast<int16_t>(c.separation);
        g_Player.UpdateAllies();
        EXPECT_EQ(AllyColumns(), c.columns) << "separation " << c.separation;
    }
}

TEST_F(FollowersTest, SteppingTogetherTakesTheSharedStepAtOnce) {
    g_Player.alliesStepTogether = 1;
    // Direction 3 moves one column right and one row down, so every ally lands on (21, 11) in this
    // single update, whatever its place in line.
    g_Player.sharedStep = 3;
    g_Player.stepRecorded = 1;
    g_Player.UpdateAllies();
    for (const Game_Character& ally : g_Player.followers) {
        EXPECT_EQ(ally.x, 21);
        EXPECT_EQ(ally.y, 11);
        EXPECT_EQ(ally.direction, 3);
    }
    EXPECT_EQ(g_Player.stepHistory.size(), 100u) << "the history is left alone";
}

TEST_F(FollowersTest, WithTheFollowFlagClearOnlyShadowsChange) {
    g_SystemState.partyDisplay = 0;
    g_SystemState.playerShadow = 0x105;
    g_SystemState.followerShadows = {-2, -1, 7};  // allies 4 and 5 have no value: the player's
    g_Player.speed = 5;
    LeaderStepped(6);
    LeaderStepped(6);
    g_Player.UpdateAllies();
    EXPECT_EQ(AllyColumns(), (std::array<int, 5>{20, 20, 20, 20, 20}));
    // Only the low byte of 0x105 reaches an ally. Per ally, -2 becomes 255, 7 is kept, and -1 and
    // the two missing entries take the player's 5.
    const std::array<int, 5> shadows{255, 5, 7, 5, 5};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_Player.followers[i].extraBytes[0], shadows[i]) << i;
        EXPECT_EQ(g_Player.followers[i].speed, 3) << "speed is copied only while following";
    }
    // With the flag set again, the recorded steps are acted on: the first ally steps to column 21
    // and takes the player's speed 5.
    g_SystemState.partyDisplay = 1;
    LeaderStepped(6);
    g_Player.UpdateAllies();
    EXPECT_EQ(g_Player.followers[0].speed, 5);
    EXPECT_EQ(g_Player.followers[0].x, 21);
}

TEST_F(FollowersTest, PixelMovesAreRepeatedThreeEntriesPerSeparationBack) {
    g_SystemState.partySeparation = 1;
    // Entry k holds a move of k pixels, so the offset each ally ends with equals the index it
    // read: 3, 6, 9, 12 and 15 for separation 1.
    for (int k = 0; k < 19; ++k) {
        g_Player.pixelHistoryX.push_back(k);
        g_Player.pixelHistoryY.push_back(0);
    }
    g_Player.pixelStepRecorded = 1;
    g_Player.UpdateAllies();
    // Entries 3, 6, 9, 12 and 15; half a tile is 16 pixels, so 9 and up change the cell.
    const std::array<std::pair<int, int>, 5> expected{{{20, 3}, {20, 6}, {20, 9}, {20, 12}, {20, 15}}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_Player.followers[i].x, expected[i].first) << i;
        EXPECT_EQ(g_Player.followers[i].pixelOffsetX, expected[i].second) << i;
        EXPECT_EQ(g_Player.followers[i].direction, 6) << i;
    }
    EXPECT_EQ(g_Player.pixelHistoryX.size(), 18u) << "cut back to 18 entries per separation step";
    EXPECT_EQ(g_Player.pixelStepRecorded, 0);

    // Stepping together reads entry 0 and is cut back the same way.
    g_Player.alliesStepTogether = 1;
    g_Player.pixelHistoryX.insert(g_Player.pixelHistoryX.begin(), -2);
    g_Player.pixelHistoryY.insert(g_Player.pixelHistoryY.begin(), 0);
    g_Player.pixelStepRecorded = 1;
    g_Player.UpdateAllies();
    // Each ally adds entry 0, the -2 just put in front, to its offset, so the first goes from 3 to
    // 1 and the last from 15 to 13.
    EXPECT_EQ(g_Player.followers[0].pixelOffsetX, 1);
    EXPECT_EQ(g_Player.followers[4].pixelOffsetX, 13);
    EXPECT_EQ(g_Player.pixelHistoryX.size(), 18u);
}

TEST_F(FollowersTest, RecordedPixelStepsGoInFrontOnlyWhenThePlayerMoved) {
    g_Player.pixelStepRecorded = 1;
    // A move of zero on both axes records nothing and clears the flag, even though the flag was
    // already set.
    RecordPlayerPixelStep(0, 0);
    EXPECT_EQ(g_Player.pixelStepRecorded, 0);
    EXPECT_TRUE(g_Player.pixelHistoryX.empty());
    // A move on either axis goes in front and sets the flag, so after (2, -1) and then (5, 0),
    // entry 0 holds the newer pair.
    RecordPlayerPixelStep(2, -1);
    RecordPlayerPixelStep(5, 0);
    EXPECT_EQ(g_Player.pixelHistoryX, (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(g_Player.pixelHistoryY, (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(g_Player.pixelStepRecorded, 1);
}

TEST_F(FollowersTest, AlliesWrapAroundALoopingMapOnceOnTheirCell) {
    UseMap(20, 15, true);
    Stand(g_Player, 0, 10);
    g_Player.GatherAllies();
    for (size_t k = 0; k < g_Player.stepHistory.size(); ++k) g_Player.stepHistory[k] = 4;
    g_Player.stepRecorded = 1;
    g_Player.UpdateAllies();
    Game_Character& first = g_Player.followers[0];
    EXPECT_EQ(first.x, -1) << "still walking toward the cell";
    while (first.IsMoving()) g_Player.UpdateAllies();
    EXPECT_EQ(first.x, 39);
    EXPECT_EQ(first.realX, 39 * 64);
}

}  // namespace
