#include <gtest/gtest.h>

#include <initializer_list>

#include "core/game_state.h"
#include "data/files/common_event.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"

namespace {

EventCommand Cmd(int32_t code, std::initializer_list<int32_t> rest = {}) {
    EventCommand c;
    c.args = {code};
    c.args.insert(c.args.end(), rest);
    return c;
}

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
        g_CommonEvents = CommonEventList();
        g_CommonEvents.Resize(3);
        g_Map.mapId = 1;
        g_Variables = VariableStore();
        g_Variables.variableSets[0].resize(10);
    }
    void TearDown() override {
        g_GameState = GameState{};
        g_CommonEvents = CommonEventList();
        g_Map.mapId = -1;
        g_Variables = VariableStore();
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

}  // namespace
