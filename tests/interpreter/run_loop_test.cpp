#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/database/database.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "input/input_manager.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/text_input.h"
#include "localisation/localize.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/child_run.h"
#include "os/format.h"
#include "os/stop_signals.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::Cmd;

class RunLoopTest : public dunro_test::InterpreterFixture {
protected:
    RunLoopTest() : InterpreterFixture({.commonEvents = 3, .variables = 10, .strings = 5}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        g_InputManager.escHeld = 0;
        g_InputManager.simulatedEnter = 0;
        g_BasicData.settingShorts[kBasicDataVersion] = 250;
    }
    void TearDown() override {
        Game_Interpreter& main = g_SystemState.mainInterpreter;
        main.Clear();
        main.autoStartEvents.clear();
        main.abortRequest = 0;
        SetFrameClockForTest(nullptr);
        InterpreterFixture::TearDown();
        g_InputManager.escHeld = 0;
        g_InputManager.simulatedEnter = 0;
        g_BasicData.SetDefaults();
    }
    // An open box as command 122 leaves it: the target is string variable 1, which held "old".
    static void OpenBox(Game_Interpreter& interp, const char* typed, int noCancel = 0) {
        interp.textInputHandle = DxCreateTextInput(100, noCancel ? 0 : 1, 0, 0, 0, 0);
        ASSERT_GT(interp.textInputHandle, 0);
        DxSetTextInputString(typed, interp.textInputHandle);
        interp.textInputTarget = 3000001;
        interp.textInputText = "old";
        interp.textInputNoCancel = noCancel;
        g_GameState.textInputActive = 1;
        g_SystemState.textInputState = 1;
    }
    static void NextFrame() { g_GameState.commandsPerFrame = 0; }
};

TEST_F(RunLoopTest, WaitResumesAfterExactlyNFrames) {
    CommandList list = {Cmd(180, {3}), Cmd(172), Cmd(-1)};
    Game_Interpreter interp;
    interp.Setup(false);
    interp.Start(&list, -1, -1);
    interp.Update();  // the command's own frame counts the first tick
    EXPECT_EQ(interp.waitCounter, 2);
    EXPECT_EQ(interp.line, 1);
    NextFrame();
    interp.Update();
    NextFrame();
    interp.Update();
    EXPECT_TRUE(interp.IsRunning());
    NextFrame();
    interp.Update();
    EXPECT_FALSE(interp.IsRunning());
}

TEST_F(RunLoopTest, BudgetOverrunPausesForThreeTicks) {
    CommandList list = {Cmd(0), Cmd(172), Cmd(-1)};
    Game_Interpreter interp;
    interp.Setup(false);
    interp.Start(&list, -1, -1);
    g_GameState.commandsPerFrame = 5000000;
    interp.Update();
    EXPECT_EQ(g_GameState.commandsPerFrame, 0);
    EXPECT_EQ(interp.waitCounter, 2);
    EXPECT_TRUE(interp.IsRunning());
    EXPECT_FALSE(g_GameState.lastErrorText.empty());

    // The count starts again, so an interpreter updated after it in the same frame still runs.
    Game_Interpreter next;
    next.Setup(false);
    next.Start(&list, -1, -1);
    next.Update();
    EXPECT_FALSE(next.IsRunning());  // it reached its 172
}

// A close seen while an error box waited spends the frame's budget and asks to quit: every
// interpreter after it in the frame stops at once, and none starts the budget again (a game that
// reports without end would otherwise run on for another 5,000,000 steps per interpreter).
TEST_F(RunLoopTest, AfterAQuitRequestNoInterpreterRunsOnInTheFrame) {
    CommandList list = {Cmd(0), Cmd(172), Cmd(-1)};
    g_GameState.commandsPerFrame = GameState::kStepBudget;
    g_GameState.mainLoopState = -1;
    std::array<Game_Interpreter, 3> interps;
    for (Game_Interpreter& interp : interps) {
        interp.Setup(false);
        interp.Start(&list, -1, -1);
        interp.Update();
    }
    for (const Game_Interpreter& interp : interps) {
        EXPECT_TRUE(interp.IsRunning());
        EXPECT_EQ(interp.line, 0);
    }
    EXPECT_GE(g_GameState.commandsPerFrame, GameState::kStepBudget);
    g_GameState.mainLoopState = 1;
}

int64_t g_frameClockMicros = 0;

// The report's second line tells how long the frame has run, once that is past one frame's time.
// The frame is timed by the test's clock, which stands while the test runs.
TEST_F(RunLoopTest, BudgetOverrunReportCarriesTheFrameTime) {
    SetFrameClockForTest([] { return g_frameClockMicros; });
    g_frameClockMicros = 1'000'000'000;
    struct Case { int frameStep; int64_t agoMs; std::string second; };
    for (const Case& c : {Case{1, 250, "under 16 ms"}, Case{2, 250, "under 32 ms"}, Case{1, 17, "under 16 ms"},
                          Case{1, 16, ""}, Case{2, 33, ""}, Case{1, 0, ""}}) {
        g_FrameStep = c.frameStep;
        CommandList list = {Cmd(0), Cmd(-1)};
        Game_Interpreter interp;
        interp.Setup(false);
        interp.Start(&list, -1, -1);
        g_GameState.lastErrorText.clear();
        g_GameState.commandsPerFrame = 5000000;
        g_GameState.frameStamps[0] = g_frameClockMicros - c.agoMs * 1000;
        interp.Update();
        const std::string& text = g_GameState.lastErrorText;
        const size_t first = text.find('\n');
        ASSERT_NE(first, std::string::npos) << c.agoMs;
        const std::string second = text.substr(first + 1, text.find('\n', first + 1) - first - 1);
        if (c.second.empty()) {
            EXPECT_EQ(second, "") << c.frameStep << " " << c.agoMs;
        } else {
            EXPECT_NE(second.find(c.second), std::string::npos) << second;
            int ms = -1;
            EXPECT_EQ(std::sscanf(second.c_str(), "The processing time of one frame is %d ms", &ms), 1) << second;
            EXPECT_EQ(ms, c.agoMs) << second;
        }
    }
    g_FrameStep = 1;
}

TEST_F(RunLoopTest, FinishedChildHandsBackItsValueInTheSameFrame) {
    CommandList callee = {Cmd(-1)};
    CommandList caller = {Cmd(172), Cmd(-1)};
    for (const auto& [source, isText] : {std::pair{15000204, false}, {15000207, true}}) {
        Game_Interpreter interp;
        interp.Setup(true);
        interp.Start(&caller, -1, 0);
        g_Variables.commonSelfValues[2][4] = 44;
        g_Variables.commonSelfStrings[2][2] = "back";
        Game_Interpreter& child = interp.AddChild();
        child.Start(&callee, -1, 2);
        interp.returnSource = source;
        interp.returnDestination = isText ? 3000001 : 2000001;
        interp.Update();
        EXPECT_TRUE(interp.children.empty());
        EXPECT_FALSE(interp.IsRunning());  // the caller went on to its own end
        if (isText) {
            EXPECT_EQ(g_Variables.stringVariables.at(1), "back");
        } else {
            EXPECT_EQ(g_Variables.variableSets[0][1], 44);
        }
        EXPECT_EQ(interp.returnDestination, 0);
    }

    // A child still running makes the caller wait.
    CommandList waiting = {Cmd(180, {5}), Cmd(-1)};
    Game_Interpreter interp;
    interp.Setup(false);
    interp.Start(&caller, -1, -1);
    interp.AddChild().Start(&waiting, -1, -1);
    interp.Update();
    EXPECT_EQ(interp.children.size(), 1u);
    EXPECT_TRUE(interp.IsRunning());
    EXPECT_EQ(interp.line, 0);
}

TEST_F(RunLoopTest, MainInterpreterTakesTheReservationBeforeAutoStartEvents) {
    g_CommonEvents[1].trigger = 0x21;
    g_CommonEvents[1].commands = {Cmd(180, {9}), Cmd(-1)};
    g_CommonEvents[2].commands = {Cmd(180, {7}), Cmd(-1)};
    Game_Interpreter main;
    main.Setup(true);
    g_GameState.reservedCommonEvent = 2;
    main.Update();
    EXPECT_EQ(main.commonEventId, 2);
    EXPECT_EQ(main.commands, &main.localCommands);
    EXPECT_EQ(g_GameState.reservedCommonEvent, -1);

    // A reservation past the common events is dropped; the auto-start event runs instead.
    Game_Interpreter other;
    other.Setup(true);
    g_GameState.reservedCommonEvent = 40;
    other.Update();
    EXPECT_EQ(g_GameState.reservedCommonEvent, -1);
    EXPECT_EQ(other.commonEventId, 1);
    EXPECT_EQ(other.waitCounter, 8);

    // A parallel interpreter never picks an event.
    Game_Interpreter parallel;
    parallel.Setup(false);
    parallel.Update();
    EXPECT_FALSE(parallel.IsRunning());
}

// In one frame a starting map event comes before an auto-start common event whose condition holds.
TEST_F(RunLoopTest, StartingMapEventComesBeforeAnAutoStartCommonEvent) {
    g_CommonEvents[1].trigger = 0x21;
    g_CommonEvents[1].commands = {Cmd(180, {9}), Cmd(-1)};
    g_Map.needsRefresh = 0;
    MapEventData record;
    record.id = 6;
    record.pages[0].commands = {Cmd(180, {4}), Cmd(-1)};
    g_Map.events = {Game_Event(g_Map.mapId, record)};
    g_Map.events[0].starting = true;
    Game_Interpreter main;
    main.Setup(true);
    main.Update();
    EXPECT_EQ(main.mapEventId, 6);
    EXPECT_EQ(main.commonEventId, -1);
    EXPECT_EQ(main.waitCounter, 3);
    EXPECT_FALSE(g_Map.events[0].starting);
    g_Map.events.clear();
}

// The main interpreter and a page call run a map event's page where it lies, and keep it: the
// event goes on after a map change has freed the map's events.
TEST_F(RunLoopTest, AMapEventsPageRunsInPlaceAndOutlivesTheMapsEvents) {
    g_Map.needsRefresh = 0;
    int32_t& runs = g_Variables.variableSets[0][0];
    runs = 0;
    MapEventData record;
    record.id = 6;
    record.pages[0].commands = {Cmd(180, {2}), dunro_test::Increment(&runs), Cmd(-1)};
    dunro_test::BindLiterals(record.pages[0].commands);
    g_Map.events = {Game_Event(g_Map.mapId, record)};
    g_Map.events[0].starting = true;
    Game_Interpreter main;
    main.Setup(true);
    main.Update();
    ASSERT_EQ(main.mapEventId, 6);
    EXPECT_EQ(main.commands, &g_Map.events[0].Commands()) << "no copy of the page";
    g_Map.events.clear();
    for (int frame = 0; frame < 4; ++frame) {
        NextFrame();
        main.Update();
    }
    EXPECT_EQ(runs, 1) << "the event went on after its map event was gone";

    // A page call runs the called page in place too, and keeps it past the map's events.
    g_Map.events = {Game_Event(g_Map.mapId, record)};
    CommandList call = {Cmd(210, {6, 0}), Cmd(-1)};
    dunro_test::BindLiterals(call);
    Game_Interpreter caller;
    caller.Setup(false);
    caller.Start(&call, -1, -1);
    caller.Update();
    ASSERT_EQ(caller.children.size(), 1u);
    EXPECT_EQ(caller.children.front().commands, &g_Map.events[0].data->pages[0].commands);
    g_Map.events.clear();
    for (int frame = 0; frame < 4; ++frame) {
        NextFrame();
        caller.Update();
    }
    EXPECT_EQ(runs, 2);
}

// A read of a missing database part during a turn is reported once, after the dispatch, with the
// event and the line the dispatch ended on.
TEST_F(RunLoopTest, MissingDatabaseReadIsReportedOnceWithItsLine) {
    CommandList list = {Cmd(0), Cmd(121, {2000001, 1300500100, 0, 0}), Cmd(180, {2}), Cmd(-1)};
    Game_Interpreter interp;
    interp.Setup(false);
    interp.Start(&list, -1, 2);
    g_DbReadError = 0;
    interp.Update();
    EXPECT_EQ(g_DbReadError, 0);
    const std::string expected =
        FormatString(LocalizeText("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"), -1, 2, 2);
    EXPECT_NE(g_GameState.lastErrorText.find(expected), std::string::npos) << g_GameState.lastErrorText;
    g_GameState.lastErrorText.clear();
    NextFrame();
    interp.Update();
    EXPECT_TRUE(g_GameState.lastErrorText.empty());
}

TEST_F(RunLoopTest, TextInputBoxEndsByConfirmOrCancel) {
    CommandList list = {Cmd(172), Cmd(-1)};
    struct Case {
        const char* name;
        int version, noCancel, escape, enter;
        bool ended;
        const char* stored;
        int state;
    };
    const Case cases[] = {
        {"open", 250, 0, 0, 0, false, "", 1},
        {"confirm", 250, 0, 0, 1, true, "a\x01\x02\x01" "b", 0},
        {"cancel", 250, 0, 1, 0, true, "old", -1},
        {"no cancel", 250, 1, 1, 0, false, "", 1},
        {"old data cancels", 202, 1, 1, 0, true, "old", -1},
    };
    for (const Case& c : cases) {
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(c.version);
        g_Variables.stringVariables[1] = "";
        Game_Interpreter interp;
        interp.Setup(false);
        interp.Start(&list, -1, -1);
        OpenBox(interp, "a\\b\x01", c.noCancel);
        const int handle = interp.textInputHandle;
        g_InputManager.escHeld = static_cast<uint8_t>(c.escape);
        g_InputManager.simulatedEnter = static_cast<uint8_t>(c.enter);
        interp.Update();
        EXPECT_EQ(interp.textInputHandle == 0, c.ended) << c.name;
        EXPECT_EQ(interp.IsRunning(), !c.ended) << c.name;  // an ended box lets the list go on
        EXPECT_EQ(g_Variables.stringVariables[1], c.stored) << c.name;
        EXPECT_EQ(g_SystemState.textInputState, c.state) << c.name;
        EXPECT_EQ(g_GameState.textInputActive, c.ended ? 0 : 1) << c.name;
        if (c.ended) {
            EXPECT_EQ(DxGetTextInputState(handle), -1) << c.name;  // deleted
        }
        NextFrame();
    }
}

TEST_F(RunLoopTest, BoxTheKitNoLongerKnowsCountsAsCancelled) {
    CommandList list = {Cmd(172), Cmd(-1)};
    Game_Interpreter interp;
    interp.Setup(false);
    interp.Start(&list, -1, -1);
    OpenBox(interp, "typed");
    DxDeleteTextInput(interp.textInputHandle);
    interp.Update();
    EXPECT_EQ(interp.textInputHandle, 0);
    EXPECT_EQ(g_Variables.stringVariables[1], "old");
    EXPECT_EQ(g_SystemState.textInputState, -1);
    EXPECT_FALSE(interp.IsRunning());
}

TEST_F(RunLoopTest, DestroyedInterpreterCancelsItsBox) {
    {
        Game_Interpreter interp;
        OpenBox(interp, "typed");
    }
    EXPECT_EQ(g_Variables.stringVariables[1], "old");
    EXPECT_EQ(g_SystemState.textInputState, -1);
    EXPECT_EQ(g_GameState.textInputActive, 0);
}

TEST_F(RunLoopTest, AbortFromAParallelEventEndsTheMainEventAtItsNextTurn) {
    // The main event waits on a message at indent 2, inside a call, with a box open and a
    // transition that it waits for.
    CommandList mainList = {Cmd(0), Cmd(0), Cmd(-1)};
    mainList[1].indent = 2;
    CommandList calleeList = {Cmd(180, {50}), Cmd(-1)};
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    main.Setup(true);
    main.Start(&mainList, -1, 0);
    main.line = 1;
    main.messageWait = 1;
    main.moveWait = 1;
    main.waitCounter = 40;
    main.keyCounter = 5;
    main.awaitedCharacter = -2;
    main.branchStates[2] = 1;
    Game_Interpreter& child = main.AddChild();
    child.isMain = 1;
    child.depth = 1;
    child.Start(&calleeList, -1, 1);
    OpenBox(child, "typed");
    g_GameState.messageRequesterKind = 1;
    g_GameState.messageRequester = &main;

    CommandList parallelList = {Cmd(1002), Cmd(180, {9}), Cmd(-1)};
    Game_Interpreter parallel;
    parallel.Setup(false);
    parallel.isParallel = 1;
    parallel.Start(&parallelList, -1, 2);
    parallel.Update();
    EXPECT_EQ(main.abortRequest, 1);
    EXPECT_EQ(parallel.waitCounter, 8);  // the parallel event went on after the request

    g_GameState.transitionActive = 1;
    g_GameState.windowBytes[3] = 1;
    g_Player.followers[2].forcedRoute = 1;
    main.Update();
    EXPECT_EQ(g_Player.followers[2].forcedRoute, 0) << "the abort ends forced routes";
    EXPECT_EQ(main.abortRequest, 0);
    EXPECT_FALSE(main.IsRunning());
    EXPECT_TRUE(main.children.empty());
    EXPECT_EQ(g_Variables.stringVariables[1], "old");  // the child's box was cancelled
    EXPECT_EQ(g_GameState.textInputActive, 0);
    EXPECT_EQ(main.messageWait, 0);
    EXPECT_EQ(g_GameState.messageRequester, nullptr);
    EXPECT_EQ(main.branchStates[0], -100);
    EXPECT_EQ(main.branchStates[1], -100);
    EXPECT_EQ(main.branchStates[2], 1);
    EXPECT_EQ(g_GameState.transitionActive, 0);
    EXPECT_EQ(main.moveWait, 0);
    EXPECT_EQ(main.waitCounter, 0);
    EXPECT_EQ(main.keyCounter, 0);
    EXPECT_EQ(main.awaitedCharacter, -1000);

    // With no main event running, a request is not made.
    parallel.Start(&parallelList, -1, 2);
    parallel.Update();
    EXPECT_EQ(main.abortRequest, 0);
}

TEST_F(RunLoopTest, AbortWithANegativeIndentStaysInsideTheBranchStates) {
    CommandList mainList = {Cmd(0), Cmd(-1)};
    mainList[0].indent = -1;
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    main.Setup(true);
    main.Start(&mainList, -1, 0);
    main.messageWait = 1;
    main.abortRequest = 1;
    main.Update();
    EXPECT_FALSE(main.IsRunning());
    EXPECT_EQ(main.branchStates[254], -100);
    EXPECT_EQ(main.branchStates[255], 0);
}

TEST_F(RunLoopTest, RunningTransitionHoldsWithItsWaitFlagOrATransfersSecondHalf) {
    struct Case {
        uint8_t active, waitFlag, transferHalf;
        bool holds;
    };
    for (Case c : {Case{1, 1, 0, true}, Case{1, 0, 1, true}, Case{1, 1, 1, true}, Case{1, 0, 0, false},
                   Case{0, 1, 1, false}}) {
        SCOPED_TRACE(testing::Message() << int{c.active} << int{c.waitFlag} << int{c.transferHalf});
        CommandList list = {Cmd(172), Cmd(-1)};
        Game_Interpreter interp;
        interp.Setup(false);
        interp.Start(&list, -1, -1);
        g_GameState.transitionActive = c.active;
        g_GameState.windowBytes[3] = c.waitFlag;
        g_GameState.captureRequested = c.transferHalf;
        interp.Update();
        EXPECT_EQ(interp.IsRunning(), c.holds);
    }
}

TEST_F(RunLoopTest, MoveWaitsHoldWhileForcedRoutesRun) {
    CommandList mainList = {Cmd(0), Cmd(0), Cmd(-1)};
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    main.Setup(true);
    main.Start(&mainList, -1, 0);
    main.moveWait = 1;
    g_Map.events.emplace_back(4).forcedRoute = 1;
    main.Update();
    EXPECT_EQ(main.moveWait, 1);
    g_Map.events[0].forcedRoute = 0;
    main.Update();
    EXPECT_EQ(main.moveWait, 0);
    g_Map.events.clear();
}

// Once a stop is taken, by the kit's close request or by a game file's read that it cut short, no
// interpreter runs a further command in the frame, a called event neither; without it the same frame
// runs them all. (The cut read is said for the rest of the process: in a child.)
TEST_F(RunLoopTest, NoCommandRunsOnceAStopIsTaken) {
    int32_t& runs = g_Variables.variableSets[0][0];
    g_CommonEvents[1].commands = {dunro_test::Increment(&runs), Cmd(-1)};
    dunro_test::BindLiterals(g_CommonEvents[1].commands);
    CommandList list = {dunro_test::Increment(&runs), Cmd(210, {500001, 0}), dunro_test::Increment(&runs), Cmd(-1)};
    dunro_test::BindLiterals(list);
    const auto runsNone = [&] {
        runs = 0;
        Game_Interpreter interp;
        interp.Setup(false);
        interp.Start(&list, -1, -1);
        interp.Update();
        return runs == 0 && interp.IsRunning();
    };
    kit::St().closeRequested = true;
    EXPECT_TRUE(runsNone()) << "after the kit's close request";
    kit::St().closeRequested = false;
    const dunro_test::ChildRun cut = dunro_test::RunInChild([] { return true; }, [&] {
        NoteStopCutARead();
        return runsNone();
    });
    EXPECT_EQ(cut.exit, 0) << "after a read the stop cut short " << cut.said;
    runs = 0;
    NextFrame();
    Game_Interpreter interp;
    interp.Setup(false);
    interp.Start(&list, -1, -1);
    interp.Update();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(interp.IsRunning());
}

}  // namespace
