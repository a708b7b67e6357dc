#include "map/game_map.h"

#include <gtest/gtest.h>

#include "core/game_state.h"
#include "interpreter/variables/variable_store.h"

namespace {

class GameMapTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_GameState = GameState();
        g_Variables.mapOverride = -1;
    }
};

TEST_F(GameMapTest, UpdateRestartsTheStepBudgetAndRunsARequestedRefresh) {
    Game_Map map;
    map.mapId = 4;
    map.needsRefresh = 1;
    g_GameState.commandsPerFrame = 4'999'999;
    map.Update();
    EXPECT_EQ(g_GameState.commandsPerFrame, 0);
    EXPECT_EQ(map.needsRefresh, 0);
    EXPECT_EQ(g_Variables.mapOverride, 4);  // the pages test their conditions on this map
}

TEST_F(GameMapTest, RefreshWithoutAMapOnlyClearsTheFlag) {
    Game_Map map;
    map.needsRefresh = 1;
    map.RefreshEvents();
    EXPECT_EQ(map.needsRefresh, 0);
    EXPECT_EQ(g_Variables.mapOverride, -1);
}

TEST_F(GameMapTest, ResetLeavesNoMapAndIsCopyableAsAWhole) {
    Game_Map map;
    map.mapId = 3;
    map.events.emplace_back(7);
    Game_Map snapshot = map;  // the save record copies the live map
    map.Reset();
    EXPECT_EQ(map.mapId, -1);
    EXPECT_TRUE(map.events.empty());
    ASSERT_EQ(snapshot.events.size(), 1u);
    EXPECT_EQ(snapshot.events[0].id, 7);
}

}  // namespace
