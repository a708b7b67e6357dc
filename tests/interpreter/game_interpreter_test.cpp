#include "interpreter/game_interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/game_state.h"
#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"

namespace {

class GameInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_CommonEvents = CommonEventList();
        g_CommonEvents.Resize(4);
        g_Map.mapId = 3;
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
        g_Variables = VariableStore();
    }
    void TearDown() override {
        g_CommonEvents = CommonEventList();
        g_Map.mapId = -1;
        g_GameState = GameState{};
        g_Variables = VariableStore();
    }
};

TEST_F(GameInterpreterTest, StartAndClearResetOnlyTheLowIndents) {
    CommandList list(2);
    Game_Interpreter interp;
    interp.branchStates[0] = 2;
    interp.branchStates[49] = -100;
    interp.branchStates[50] = 7;
    interp.branchStates[BranchIndex(-1)] = 5;
    interp.loopIndents = {1};
    interp.loopCounters = {3};
    interp.AddChild();
    interp.Start(&list, 6, -1);
    EXPECT_TRUE(interp.IsRunning());
    EXPECT_EQ(interp.startMapId, 3);
    EXPECT_EQ(interp.mapEventId, 6);
    EXPECT_EQ(interp.line, 0);
    EXPECT_EQ(interp.branchStates[0], 0);
    EXPECT_EQ(interp.branchStates[49], 0);
    EXPECT_EQ(interp.branchStates[50], 7);
    EXPECT_EQ(BranchIndex(-1), 255u);
    EXPECT_EQ(interp.branchStates[255], 5);
    EXPECT_TRUE(interp.children.empty());
    EXPECT_TRUE(interp.loopIndents.empty());

    interp.loopIndents = {1};
    interp.loopCounters = {3};
    interp.EndEvent();
    EXPECT_FALSE(interp.IsRunning());
    EXPECT_EQ(interp.line, -1);
    EXPECT_TRUE(interp.loopCounters.empty());
}

TEST_F(GameInterpreterTest, SetupCollectsAutoStartCommonEvents) {
    g_CommonEvents[1].trigger = 0x21;
    g_CommonEvents[3].trigger = 0x01;
    g_CommonEvents[2].trigger = 0x22;
    Game_Interpreter main;
    main.Setup(true);
    ASSERT_EQ(main.autoStartEvents.size(), 2u);
    EXPECT_EQ(main.autoStartEvents[0], &g_CommonEvents[1]);
    EXPECT_EQ(main.autoStartEvents[1], &g_CommonEvents[3]);
    Game_Interpreter parallel;
    parallel.Setup(false);
    EXPECT_TRUE(parallel.autoStartEvents.empty());
    EXPECT_EQ(parallel.isMain, 0);
}

TEST_F(GameInterpreterTest, ShimsRebaseThisEventCodesAndUseTheStartMap) {
    CommandList list(1);
    Game_Interpreter interp;
    interp.Start(&list, 7, 2);
    g_Map.mapId = 9;  // the event moved on; its self variables stay on map 3

    interp.SetVariable(1100004, 40);
    ASSERT_GT(g_Variables.selfVariables.size(), 3u);
    EXPECT_EQ(g_Variables.selfVariables[3][7][4], 40);
    EXPECT_EQ(interp.GetValue(1100004), 40);
    EXPECT_EQ(interp.GetValue(1000074), 40);
    EXPECT_EQ(g_Variables.mapOverride, -1);

    interp.SetVariable(1600012, 5);
    EXPECT_EQ(g_Variables.commonSelfValues[2][12], 5);
    EXPECT_EQ(interp.GetValue(1600012), 5);
    interp.SetStringVariable(1600006, "six");
    EXPECT_EQ(g_Variables.commonSelfStrings[2][1], "six");
    EXPECT_EQ(interp.GetStringValue(1600006), "six");
    EXPECT_EQ(interp.GetValue(123), 123);

    // A list without a map event may not write this event's self variables.
    Game_Interpreter common;
    common.Start(&list, -1, 1);
    common.SetVariable(1100001, 9);
    EXPECT_NE(g_GameState.lastErrorText.find("1100001"), std::string::npos);
    EXPECT_EQ(g_Variables.selfVariables[3].size(), 8u);
}

}  // namespace
