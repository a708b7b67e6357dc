#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "core/game_state.h"
#include "interpreter/game_interpreter.h"
#include "map/game_map.h"

namespace {

EventCommand Cmd(int32_t code, int8_t indent = 0, std::initializer_list<int32_t> rest = {}) {
    EventCommand c;
    c.args = {code};
    c.args.insert(c.args.end(), rest);
    c.indent = indent;
    return c;
}

// Fast "cell += 1" on `cell`; the literal 1 lives in the command's own args.
EventCommand Increment(int32_t* cell, int8_t indent) {
    EventCommand c = Cmd(250001, indent, {1});
    c.operandCells = {cell, nullptr};
    return c;
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
        g_Map.mapId = 1;
    }
    void TearDown() override {
        g_GameState = GameState{};
        g_Map.mapId = -1;
    }
    // Fixes the literal operands after the list stops moving, then runs one dispatch.
    bool Run(CommandList& list) {
        for (EventCommand& c : list) {
            if (c.args[0] == 250001) c.operandCells[1] = &c.args[1];
        }
        interp.Start(&list, -1, -1);
        return interp.ExecuteCommands();
    }
    Game_Interpreter interp;
};

TEST_F(DispatchTest, CommentsAndLabelsRunToTheEndInOneDispatch) {
    CommandList list = {Cmd(0), Cmd(103), Cmd(212), Cmd(255), Cmd(265), Cmd(-5), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_FALSE(interp.IsRunning());
    EXPECT_EQ(interp.line, -1);
    EXPECT_EQ(g_GameState.commandsPerFrame, 6);

    // A list without the end marker ends where it stops.
    CommandList open = {Cmd(0)};
    EXPECT_TRUE(Run(open));
    EXPECT_FALSE(interp.IsRunning());
}

TEST_F(DispatchTest, CountedLoopsRunTheirBodyNTimes) {
    for (const auto& [count, passes] : {std::pair{3, 3}, {1, 1}, {0, 0}, {-2, 0}}) {
        int32_t n = 0;
        CommandList list = {Cmd(179, 0, {count}), Increment(&n, 1), Cmd(498, 0), Cmd(-1)};
        EXPECT_TRUE(Run(list));
        EXPECT_EQ(n, passes) << count;
        EXPECT_TRUE(interp.loopIndents.empty()) << count;
    }
}

TEST_F(DispatchTest, BreakAndContinue) {
    int32_t n = 0;
    int32_t after = 0;
    CommandList endless = {Cmd(170), Increment(&n, 1), Cmd(171, 1), Cmd(498), Increment(&after, 0), Cmd(-1)};
    EXPECT_TRUE(Run(endless));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(after, 1);

    // Continue restarts the body; in the last pass it leaves the loop.
    int32_t skipped = 0;
    n = 0;
    CommandList counted = {Cmd(179, 0, {2}), Increment(&n, 1), Cmd(176, 1), Increment(&skipped, 1), Cmd(498),
                           Cmd(-1)};
    EXPECT_TRUE(Run(counted));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(skipped, 0);
    EXPECT_TRUE(interp.loopIndents.empty());

    // Break and loop end with no open loop do nothing.
    CommandList stray = {Cmd(171), Cmd(176), Cmd(498), Increment(&after, 0), Cmd(-1)};
    EXPECT_TRUE(Run(stray));
    EXPECT_EQ(after, 2);
}

TEST_F(DispatchTest, CaseLabelsEnterOnlyTheChosenCase) {
    for (const auto& [chosen, expectA, expectB, expectElse] : {std::tuple{1, 1, 0, 0}, {2, 0, 1, 0}, {0, 0, 0, 1}}) {
        int32_t a = 0, b = 0, other = 0, end = 0;
        CommandList list = {Cmd(401, 0, {1}), Increment(&a, 1),     Cmd(401, 0, {2}), Increment(&b, 1),
                            Cmd(420, 0, {0}), Increment(&other, 1), Cmd(499),         Increment(&end, 0),
                            Cmd(-1)};
        interp.branchStates[0] = chosen;
        for (EventCommand& c : list) {
            if (c.args[0] == 250001) c.operandCells[1] = &c.args[1];
        }
        interp.commands = &list;
        interp.line = 0;
        EXPECT_TRUE(interp.ExecuteCommands());
        EXPECT_EQ(a, expectA);
        EXPECT_EQ(b, expectB);
        EXPECT_EQ(other, expectElse);
        EXPECT_EQ(end, 1);
        EXPECT_EQ(interp.branchStates[0], -100);
    }

    // A negative indent uses its own entry inside the table.
    CommandList neg = {Cmd(499, -1), Cmd(-1)};
    EXPECT_TRUE(Run(neg));
    EXPECT_EQ(interp.branchStates[255], -100);
}

TEST_F(DispatchTest, ReturningCommandsEndTheDispatch) {
    CommandList wait = {Cmd(180, 0, {4}), Cmd(-1)};
    EXPECT_TRUE(Run(wait));
    EXPECT_EQ(interp.waitCounter, 4);
    EXPECT_EQ(interp.line, 0);
    EXPECT_TRUE(interp.IsRunning());
    CommandList negative = {Cmd(180, 0, {-3}), Cmd(-1)};
    EXPECT_TRUE(Run(negative));
    EXPECT_EQ(interp.waitCounter, 0);

    CommandList quit = {Cmd(175), Cmd(-1)};
    EXPECT_TRUE(Run(quit));
    EXPECT_EQ(g_GameState.mainLoopState, -1);
    EXPECT_FALSE(interp.IsRunning());

    CommandList abort = {Cmd(1002), Cmd(-1)};
    EXPECT_TRUE(Run(abort));
    EXPECT_EQ(interp.line, 0);

    // A command whose handler does not exist yet hands control back with true.
    CommandList unbuilt = {Cmd(0), Cmd(130), Cmd(-1)};
    EXPECT_TRUE(Run(unbuilt));
    EXPECT_EQ(interp.line, 1);
}

TEST_F(DispatchTest, StepBudgetEndsTheDispatch) {
    int32_t n = 0;
    CommandList list = {Increment(&n, 0), Increment(&n, 0), Cmd(-1)};
    g_GameState.commandsPerFrame = 4999999;
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(interp.line, 0);
    EXPECT_TRUE(Run(list));  // at the budget nothing runs
    EXPECT_EQ(n, 1);
    EXPECT_EQ(interp.line, -1);
}

TEST_F(DispatchTest, FastArithmeticWraps) {
    int32_t target = INT_MAX;
    int32_t x = INT_MIN;
    int32_t y = 0;
    EventCommand add = Cmd(250001, 0, {1});
    EventCommand divide = Cmd(210040);  // target /= (x + y)
    CommandList list = {add, divide, Cmd(-1)};
    list[0].operandCells = {&target, &list[0].args[1]};
    list[1].operandCells = {&target, &x, &y};
    interp.Start(&list, -1, -1);
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(target, 1);  // INT_MAX + 1 wraps to INT_MIN, then INT_MIN / INT_MIN

    target = INT_MIN;
    x = -1;
    list[0].args[0] = 0;
    interp.Start(&list, -1, -1);
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(target, INT_MIN);  // INT_MIN / -1 wraps instead of trapping

    EventCommand mul = Cmd(210032);  // target *= x * y
    CommandList product = {mul, Cmd(-1)};
    target = 3;
    x = 65536;
    y = 65536;
    product[0].operandCells = {&target, &x, &y};
    interp.Start(&product, -1, -1);
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(target, 0);
}

}  // namespace

namespace {

TEST_F(DispatchTest, ErasingItselfInACommonEventReportsOnceAndStepsPast) {
    CommandList list = {Cmd(173, 0, {-1, 0}), Cmd(172), Cmd(-1)};
    interp.Start(&list, -1, 2);
    EXPECT_FALSE(interp.ExecuteCommands());
    EXPECT_FALSE(g_GameState.lastErrorText.empty());
    EXPECT_EQ(interp.line, 1);  // the next frame goes on after the command
    g_GameState.lastErrorText.clear();
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_FALSE(interp.IsRunning());
    EXPECT_TRUE(g_GameState.lastErrorText.empty());

    // A map event that started on another map just ends.
    interp.Start(&list, 4, -1);
    g_Map.mapId = 2;
    EXPECT_FALSE(interp.ExecuteCommands());
    EXPECT_FALSE(interp.IsRunning());
}

}  // namespace
