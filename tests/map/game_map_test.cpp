#include "map/game_map.h"

#include <gtest/gtest.h>

#include "data/files/common_event.h"
#include "interpreter/variables/variable_store.h"
#include "state/game_state.h"

namespace {

class GameMapTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_GameState = GameState();
        g_Variables = VariableStore();
        g_CommonEvents = CommonEventList();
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
    MapEventData record;
    record.id = 7;
    map.mapData.events.push_back(record);
    map.events.emplace_back(3, map.mapData.events.Share(0));
    Game_Map snapshot = map;  // the save record copies the live map
    map.Reset();
    map.mapData.Clear();
    EXPECT_EQ(map.mapId, -1);
    EXPECT_TRUE(map.events.empty());
    ASSERT_EQ(snapshot.events.size(), 1u);
    EXPECT_EQ(snapshot.events[0].id, 7);
    // The copy's events and map file still hold the one record, with the page the event shows.
    ASSERT_EQ(snapshot.events[0].pageIndex, 0);
    EXPECT_EQ(&snapshot.events[0].Commands(), &snapshot.mapData.events[0].pages[0].commands);
    EXPECT_EQ(snapshot.events[0].Commands().size(), 1u);
}

// Common events 1 (parallel while V0 = 1), 2 (call only), 3 (parallel always), 4 (auto start).
void MakeCommonEvents() {
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(5);
    g_CommonEvents[1].trigger = 0x22;
    g_CommonEvents[1].conditionCode = 2000000;
    g_CommonEvents[1].conditionValue = 1;
    g_CommonEvents[2].trigger = 0x20;
    g_CommonEvents[3].trigger = 0x73;  // a condition that never holds does not matter for type 3
    g_CommonEvents[4].trigger = 0x21;
    g_Variables = VariableStore();
    g_Variables.variableSets[0].resize(4);
}

TEST_F(GameMapTest, SetUpMakesParallelHoldersOnceAndResetDropsThem) {
    MakeCommonEvents();
    Game_Map map;
    map.SetupParallelCommonEvents();
    ASSERT_EQ(map.parallelCommonEvents.size(), 2u);
    EXPECT_EQ(map.parallelCommonEvents[0].commonEventIndex, 1);
    EXPECT_EQ(map.parallelCommonEvents[1].commonEventIndex, 3);
    EXPECT_TRUE(map.parallelCommonEvents[0].interpreters.empty());  // its condition does not hold
    EXPECT_EQ(map.parallelCommonEvents[1].interpreters.size(), 1u);

    // The holders live across map changes: a second set-up keeps them, interpreters included.
    const Game_Interpreter* kept = &map.parallelCommonEvents[1].interpreters.front();
    g_CommonEvents[2].trigger = 0x03;
    map.SetupParallelCommonEvents();
    ASSERT_EQ(map.parallelCommonEvents.size(), 2u);
    EXPECT_EQ(&map.parallelCommonEvents[1].interpreters.front(), kept);

    map.Reset();
    EXPECT_TRUE(map.parallelCommonEvents.empty());
}

TEST_F(GameMapTest, RefreshRechecksParallelHoldersOnlyWithAMap) {
    MakeCommonEvents();
    Game_Map map;
    map.SetupParallelCommonEvents();
    g_Variables.variableSets[0][0] = 1;
    map.needsRefresh = 1;
    map.RefreshEvents();
    EXPECT_TRUE(map.parallelCommonEvents[0].interpreters.empty());

    map.mapId = 2;
    map.needsRefresh = 1;
    map.RefreshEvents();
    EXPECT_EQ(map.parallelCommonEvents[0].interpreters.size(), 1u);

    g_Variables.variableSets[0][0] = 0;
    map.RefreshEvents();
    EXPECT_TRUE(map.parallelCommonEvents[0].interpreters.empty());
    EXPECT_EQ(map.parallelCommonEvents[1].interpreters.size(), 1u);
}

// The reset (a load, the end of the program) cancels open text-input boxes of the holders while the
// variable store still lives: the target gets back the text from before the box.
TEST_F(GameMapTest, ResetCancelsTheHoldersTextInputBoxes) {
    MakeCommonEvents();
    g_Variables.stringVariables.resize(2);
    g_Variables.stringVariables[1] = "typed";
    Game_Map map;
    map.SetupParallelCommonEvents();
    Game_Interpreter& interp = map.parallelCommonEvents[1].interpreters.front();
    Game_Interpreter& call = interp.AddChild();
    call.textInputHandle = 12345;  // not a kit handle: deleting it does nothing
    call.textInputTarget = 3000001;
    call.textInputText = "before";
    map.Reset();
    EXPECT_TRUE(map.parallelCommonEvents.empty());
    EXPECT_EQ(g_Variables.stringVariables[1], "before");
}

// The live map keeps a reset's events until its next update; a parallel page waiting in a name
// entry gives its text back at the reset, to the store of that time, not to the one that follows.
TEST_F(GameMapTest, ResetClosesTheEventsTextInputBoxesBeforeTheStoreIsReplaced) {
    g_Variables.stringVariables.resize(2);
    g_Map.events.emplace_back(7);
    Game_Interpreter& interp = g_Map.events.back().interpreters.emplace_back();
    interp.textInputHandle = 12345;  // not a kit handle: deleting it does nothing
    interp.textInputTarget = 3000001;
    interp.textInputText = "before";
    g_Map.Reset();
    EXPECT_EQ(g_Variables.stringVariables[1], "before");
    g_Variables = VariableStore();
    g_Variables.stringVariables.resize(2);
    g_Map.Update();  // frees the retired events
    EXPECT_EQ(g_Variables.stringVariables[1], "");
    g_Map = Game_Map();
}

// A copy (the save snapshot) must not take running interpreters along, and copying onto a map
// leaves it without holders of its own.
TEST_F(GameMapTest, CopiesCarryNoParallelHolders) {
    MakeCommonEvents();
    Game_Map live;
    live.mapId = 2;
    live.SetupParallelCommonEvents();
    Game_Map snapshot = live;
    EXPECT_EQ(snapshot.mapId, 2);
    EXPECT_TRUE(snapshot.parallelCommonEvents.empty());
    EXPECT_EQ(live.parallelCommonEvents.size(), 2u);

    Game_Map other;
    other.SetupParallelCommonEvents();
    other = snapshot;
    EXPECT_TRUE(other.parallelCommonEvents.empty());
    snapshot = live;
    EXPECT_TRUE(snapshot.parallelCommonEvents.empty());
    EXPECT_EQ(live.parallelCommonEvents.size(), 2u);
}

}  // namespace
