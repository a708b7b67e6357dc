// The transition commands (160 settings, 161 prepare, 162 execute) without a screen: what they
// record and when they refuse. Drawing the transition is the kit suites' part.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::Cmd;

constexpr int32_t kV0 = 2000000;

EventCommand CommandOf(std::vector<int32_t> args) {
    EventCommand cmd;
    cmd.args = std::move(args);
    return cmd;
}

class TransitionCommandTest : public dunro_test::InterpreterFixture {
protected:
    TransitionCommandTest() : InterpreterFixture({.variables = 10}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        interp.Setup(false);
    }

    // Runs one command through the dispatcher: true when it finished, false when it asked to be
    // tried again (the run then stays on it).
    bool Run(std::vector<int32_t> args) {
        list = {CommandOf(std::move(args)), Cmd(-1)};
        interp.Start(&list, -1, -1);
        const bool finished = interp.ExecuteCommands();
        EXPECT_EQ(interp.line, 0);
        return finished;
    }

    Game_Interpreter interp;
    CommandList list;
};

TEST_F(TransitionCommandTest, SettingsTakeTheTimeFromTheWordOrAValue) {
    g_Variables.variableSets[0][3] = 77;
    struct Case {
        std::vector<int32_t> args;
        int32_t time;
        uint8_t flag;
    };
    // The short form packs the time in bits 0-15 and the wait flag in bit 16; with a fourth
    // argument the time is its value and the word gives only the flag.
    for (const Case& c : {Case{{160, -1, 45}, 45, 0}, Case{{160, -1, 0x10000 | 0xFFFF}, 0xFFFF, 1},
                          Case{{160, -1, 0x30000 | 12, kV0 + 3}, 77, 1}, Case{{160, -1, 9, 31}, 31, 0}}) {
        SCOPED_TRACE(c.args.size());
        EXPECT_TRUE(Run(c.args));
        EXPECT_EQ(g_SystemState.transitionGraphic, -1);
        EXPECT_EQ(g_SystemState.transitionDuration, c.time);
        EXPECT_EQ(g_SystemState.transitionFlag, c.flag);
        EXPECT_EQ(g_GameState.transitionDuration, c.time);
        EXPECT_EQ(g_GameState.windowBytes[3], c.flag);
        EXPECT_EQ(g_GameState.transitionNoGraphic, 1);
    }
}

TEST_F(TransitionCommandTest, PrepareWaitsForTheMessageWindowAndARunningTransition) {
    g_GameState.windowOpen = 1;
    EXPECT_FALSE(Run({161}));
    EXPECT_EQ(g_GameState.windowBytes[2], 0);
    g_GameState.windowOpen = 0;
    g_GameState.transitionActive = 1;
    EXPECT_FALSE(Run({161}));
    EXPECT_EQ(g_GameState.windowBytes[2], 0);
    g_GameState.transitionActive = 0;
    EXPECT_TRUE(Run({161}));
    EXPECT_EQ(g_GameState.windowBytes[2], 1);
}

TEST_F(TransitionCommandTest, ExecuteStartsWithTheSettingsAndWaitsWhileOneRuns) {
    g_GameState.SetTransitionGraphic(-1, 33, 1);
    g_GameState.transitionTimer = -10;
    g_GameState.windowOpen = 1;  // preparing is refused, the transition starts all the same
    EXPECT_TRUE(Run({162}));
    EXPECT_EQ(g_GameState.windowBytes[2], 0);
    EXPECT_EQ(g_GameState.transitionActive, 1);
    EXPECT_EQ(g_GameState.runningTransitionMode, 1);
    EXPECT_EQ(g_GameState.transitionTimer, 33);
    EXPECT_EQ(g_GameState.runningTransitionTimer, 33);
    EXPECT_EQ(g_GameState.runningTransitionDuration, 33);

    // A second execute waits and changes nothing of the running one.
    g_GameState.windowOpen = 0;
    g_GameState.runningTransitionTimer = 5;
    g_GameState.SetTransitionGraphic(-1, 50, 1);
    EXPECT_FALSE(Run({162}));
    EXPECT_EQ(g_GameState.windowBytes[2], 0);
    EXPECT_EQ(g_GameState.runningTransitionTimer, 5);
    EXPECT_EQ(g_GameState.runningTransitionDuration, 33);
}

TEST_F(TransitionCommandTest, ExecuteAfterPrepareUnholdsTheScreen) {
    g_GameState.SetTransitionGraphic(-1, 8, 0);
    EXPECT_TRUE(Run({161}));
    EXPECT_EQ(g_GameState.windowBytes[2], 1);
    EXPECT_TRUE(Run({162}));
    EXPECT_EQ(g_GameState.windowBytes[2], 0);
    EXPECT_EQ(g_GameState.transitionActive, 1);
    EXPECT_EQ(g_GameState.runningTransitionDuration, 8);
}

}  // namespace
