/*
 * Tests the interpreter itself: what Start, EndEvent and Setup reset or collect, how variable
 * codes relative to the running event are rebased to the start map and the calling common event,
 * and how a copy rebuilds its parent and child chain. It also checks that copies and destroyed
 * interpreters give up the text input box and message or choice requests they do not own, how
 * GetCharacter resolves references, and that watched variable writes are logged only while the
 * debug window is open. The fixture loads map 3 with four common events.
 */
#include "interpreter/game_interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "services/debug_log_window.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/interpreter_fixture.h"

namespace {

class GameInterpreterTest : public dunro_test::InterpreterFixture {
protected:
    GameInterpreterTest() : InterpreterFixture({.commonEvents = 4, .mapId = 3}) {}
};

// Start clears the branch states of indents 0 to 49 only; slot 50 and slot 255, which is where
// indent -1 is stored, keep their values.
TEST_F(GameInterpreterTest, StartAndClearResetOnlyTheLowIndents) {
    CommandList list(2);
    Game_Interpreter interp;
    interp.branchStates[0] = 2;
    interp.branchStates[49] = -100;
    interp.branchStates[50] = 7;
    interp.branchStates[BranchIndex(-1)] = 5;
    interp.loops = {{1, 3}};
    interp.AddChild();
    interp.Start(&list, 6, -1);
    EXPECT_TRUE(interp.IsRunning());
    // startMapId is taken from the current map, 3, at Start and is kept when the map changes
    // later.
    EXPECT_EQ(interp.startMapId, 3);
    EXPECT_EQ(interp.mapEventId, 6);
    EXPECT_EQ(interp.line, 0);
    EXPECT_EQ(interp.branchStates[0], 0);
    EXPECT_EQ(interp.branchStates[49], 0);
    EXPECT_EQ(interp.branchStates[50], 7);
    EXPECT_EQ(BranchIndex(-1), 255u);
    EXPECT_EQ(interp.branchStates[255], 5);
    EXPECT_TRUE(interp.children.empty());
    EXPECT_TRUE(interp.loops.empty());

    interp.loops = {{1, 3}};
    interp.EndEvent();
    EXPECT_FALSE(interp.IsRunning());
    EXPECT_EQ(interp.line, -1);
    EXPECT_TRUE(interp.loops.empty());
}

TEST_F(GameInterpreterTest, TheMainEventsEndTurnsItsEventBack) {
    Game_Event& event = g_Map.events.emplace_back(6);
    event.direction = 4;
    // Direction 4 is recorded and the turn is locked; setting 2 afterwards stands in for any
    // change made while the event runs.
    event.FacePlayerTemporarily();  // the player stands at the event's cell: no turn, but locked
    event.direction = 2;
    CommandList list(2);
    Game_Interpreter main;
    main.Setup(true);
    main.Start(&list, 6, -1);
    // Ending the main interpreter turns the event back to the recorded 4, releases the lock and
    // forgets the map event.
    main.EndEvent();
    EXPECT_EQ(event.direction, 4);
    EXPECT_FALSE(event.IsTurnedToPlayer());
    EXPECT_EQ(main.mapEventId, -1);
    g_Map.events.clear();
}

TEST_F(GameInterpreterTest, SetupCollectsAutoStartCommonEvents) {
    // Triggers 0x21 and 0x01 are collected in index order, 1 before 3. 0x22 is not collected, and
    // a non-main Setup collects nothing.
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
    // The self variables written below still go to map 3, the start map, and not to map 9.
    g_Map.mapId = 9;  // the event moved on; its self variables stay on map 3

    // 1100004 is self variable 4 of this event, 7, and reads back through the absolute code
    // 1000074. The map override is restored to -1 afterwards.
    interp.SetVariable(1100004, 40);
    ASSERT_GT(g_Variables.selfVariables.size(), 3u);
    EXPECT_EQ(g_Variables.selfVariables[3].Get(7, 4), 40);
    EXPECT_EQ(interp.GetValue(1100004), 40);
    EXPECT_EQ(interp.GetValue(1000074), 40);
    EXPECT_EQ(g_Variables.mapOverride, -1);

    // 1600012 and 1600006 address self value 12 and self text 1 of the running common event, 2.
    // From index 5 up, self indexes name texts.
    interp.SetVariable(1600012, 5);
    EXPECT_EQ(g_Variables.commonSelfValues[2][12], 5);
    EXPECT_EQ(interp.GetValue(1600012), 5);
    interp.SetStringVariable(1600006, "six");
    EXPECT_EQ(g_Variables.commonSelfStrings[2][1], "six");
    EXPECT_EQ(interp.GetStringValue(1600006), "six");
    // A number below the variable codes reads as itself.
    EXPECT_EQ(interp.GetValue(123), 123);

    // A list without a map event may not write this event's self variables.
    Game_Interpreter common;
    common.Start(&list, -1, 1);
    common.SetVariable(1100001, 9);
    EXPECT_NE(g_GameState.lastErrorText.find("1100001"), std::string::npos);
    // Eight events remain, as the write to event 7 left them; the refused write added none.
    EXPECT_EQ(g_Variables.selfVariables[3].EventCount(), 8u);
}

// A copy deep-copies the child chain. Its commands and currentCommand are moved onto its own
// localCommands at the same line, the copy has no parent, and every copied child points at its new
// parent.
TEST_F(GameInterpreterTest, CopyPointsAtItsOwnChainAndList) {
    Game_Interpreter original;
    original.Setup(false);
    original.localCommands = CommandList(3);
    original.Start(&original.localCommands, 4, -1);
    original.line = 2;
    original.currentCommand = &original.localCommands[2];
    original.branchStates[60] = 3;
    CommandList shared(2);
    Game_Interpreter& child = original.AddChild();
    child.Start(&shared, -1, 1);
    child.AddChild().localCommands = CommandList(1);

    Game_Interpreter copy(original);
    EXPECT_EQ(copy.commands, &copy.localCommands);
    EXPECT_EQ(copy.currentCommand, &copy.localCommands[2]);
    EXPECT_EQ(copy.line, 2);
    EXPECT_EQ(copy.mapEventId, 4);
    EXPECT_EQ(copy.branchStates[60], 3);
    EXPECT_EQ(copy.parent, nullptr);
    ASSERT_EQ(copy.children.size(), 1u);
    Game_Interpreter& copiedChild = copy.children.front();
    EXPECT_NE(&copiedChild, &child);
    EXPECT_EQ(copiedChild.parent, &copy);
    // Only lists held in an interpreter's localCommands are repointed; pointers to other lists are
    // copied as they are.
    EXPECT_EQ(copiedChild.commands, &shared);  // a list it does not own stays shared
    ASSERT_EQ(copiedChild.children.size(), 1u);
    EXPECT_EQ(copiedChild.children.front().parent, &copiedChild);

    // Assignment replaces the chain.
    Game_Interpreter target;
    target.AddChild();
    target = copy;
    EXPECT_EQ(target.commands, &target.localCommands);
    EXPECT_EQ(target.children.front().parent, &target);
}

TEST_F(GameInterpreterTest, CopyNeverOwnsTheOpenBox) {
    g_Variables.stringVariables.resize(3);
    Game_Interpreter live;
    // The handle is a made-up value; no box is opened.
    live.textInputHandle = 12345;
    live.textInputTarget = 3000001;
    live.textInputText = "before";
    {
        Game_Interpreter copy(live);
        EXPECT_EQ(copy.textInputHandle, 0);
        EXPECT_EQ(copy.textInputText, "before");
    }
    // String variable 1 is the box's target. Destroying the copy, whose handle is 0, left it
    // empty.
    EXPECT_EQ(g_Variables.stringVariables[1], "");  // the copy's end cancelled nothing
    EXPECT_EQ(live.textInputHandle, 12345);
    // The handle is cleared before live is destroyed, so its end has no box to close.
    live.textInputHandle = 0;
}

// A save record copies the system state with the main interpreter; dropping or overwriting the
// record must leave the live box open and its target untouched.
TEST_F(GameInterpreterTest, SystemStateCopiesNeverCancelTheLiveBox) {
    // The same rule holds through SystemState's copy and assignment, since both copy
    // mainInterpreter.
    g_Variables.stringVariables.resize(3);
    g_Variables.stringVariables[1] = "typed";
    SystemState live;
    live.mainInterpreter.textInputHandle = 12345;
    live.mainInterpreter.textInputTarget = 3000001;
    live.mainInterpreter.textInputText = "before";
    {
        SystemState record = live;
        SystemState assigned;
        assigned = live;
        EXPECT_EQ(record.mainInterpreter.textInputHandle, 0);
        EXPECT_EQ(assigned.mainInterpreter.textInputText, "before");
    }
    EXPECT_EQ(g_Variables.stringVariables[1], "typed");
    EXPECT_EQ(live.mainInterpreter.textInputHandle, 12345);
    live.mainInterpreter.textInputHandle = 0;
}

// Deleting an interpreter clears each global pointer that names it: the message and choice
// requesters, their kinds set to -1, and currentInterpreter.
TEST_F(GameInterpreterTest, ADestroyedInterpreterIsNoLongerARequester) {
    Game_Interpreter stays;
    auto* gone = new Game_Interpreter();
    g_GameState.RequestMessage(1, gone);
    g_GameState.RequestChoice(2, gone);
    g_GameState.currentInterpreter = gone;
    delete gone;
    EXPECT_EQ(g_GameState.messageRequester, nullptr);
    EXPECT_EQ(g_GameState.messageRequesterKind, -1);
    EXPECT_EQ(g_GameState.choiceRequester, nullptr);
    EXPECT_EQ(g_GameState.choiceRequesterKind, -1);
    EXPECT_EQ(g_GameState.currentInterpreter, nullptr);

    // Another interpreter's end leaves the requests of the one that stays.
    g_GameState.RequestMessage(1, &stays);
    g_GameState.RequestChoice(2, &stays);
    { Game_Interpreter other; }
    EXPECT_EQ(g_GameState.messageRequester, &stays);
    EXPECT_EQ(g_GameState.choiceRequester, &stays);
    // stays' requests are dropped by hand before the test ends so the globals are not left naming
    // it.
    g_GameState.ForgetRequester(&stays);
}

// Negative references name the party: -2 is the player, -3 to -7 are followers 0 to 4, and -8 is
// nothing. -1 is the running map event, 9, at events[1]; positive values are map event ids, and 5
// does not exist.
TEST_F(GameInterpreterTest, GetCharacterNamesThePartyAndMapEvents) {
    g_Map.events = {Game_Event(4), Game_Event(9)};
    CommandList list(1);
    Game_Interpreter interp;
    interp.Start(&list, 9, -1);
    EXPECT_EQ(interp.GetCharacter(-2), &g_Player);
    EXPECT_EQ(interp.GetCharacter(-3), &g_Player.followers[0]);
    EXPECT_EQ(interp.GetCharacter(-7), &g_Player.followers[4]);
    EXPECT_EQ(interp.GetCharacter(-8), nullptr);
    EXPECT_EQ(interp.GetCharacter(-1), &g_Map.events[1]);
    EXPECT_EQ(interp.GetCharacter(4), &g_Map.events[0]);
    EXPECT_EQ(interp.GetCharacter(5), nullptr);
    g_Variables.variableSets[0].resize(3);
    g_Variables.variableSets[0][2] = 4;
    EXPECT_EQ(interp.GetCharacter(2000002), &g_Map.events[0]);  // the reference is a variable code
    Game_Interpreter common;
    common.Start(&list, -1, 0);
    // An interpreter running without a map event has no -1 character.
    EXPECT_EQ(common.GetCharacter(-1), nullptr);
    g_Map.events.clear();
}

TEST_F(GameInterpreterTest, WatchedWritesAreTracedWhileTheDebugWindowIsOpen) {
    g_Variables.variableSets[0].resize(3);
    CommandList list(1);
    Game_Interpreter interp;
    interp.Start(&list, -1, 2);
    // Only codes in g_ValWatchList are traced, and nothing is traced while g_DebugWindowOpen is 0.
    g_ValWatchList = {{2000001, 1}, {15000206, 1}};
    g_DebugText.clear();
    interp.SetVariable(2000001, 7);
    EXPECT_TRUE(g_DebugText.empty());  // window closed

    g_DebugWindowOpen = 1;
    g_DebugLogChanged = 0;
    interp.SetVariable(2000002, 8);  // not watched
    EXPECT_TRUE(g_DebugText.empty());
    interp.SetVariable(2000001, 7);
    // The relative code 1600006 from common event 2 is logged as 15000206.
    interp.SetStringVariable(1600006, "six");  // traced under its absolute code
    g_DebugWindowOpen = 0;
    g_ValWatchList.clear();
    EXPECT_EQ(g_DebugLogChanged, 1);
    // "# ValWatch=>  2000001 = 7" in Japanese, "# ValWatch=> 2000001=7" in English.
    const size_t first = g_DebugText.find("# ValWatch=> ");
    ASSERT_NE(first, std::string::npos) << g_DebugText;
    // Each trace line gives the marker, then the code, then the value followed by the location.
    EXPECT_LT(first, g_DebugText.find("2000001"));
    EXPECT_LT(g_DebugText.find("2000001"), g_DebugText.find("7 -->["));  // then the location
    EXPECT_LT(g_DebugText.find("15000206"), g_DebugText.find("six"));
    EXPECT_EQ(g_DebugText.find("2000002"), std::string::npos);
    g_DebugText.clear();
}

}  // namespace
