#include <gtest/gtest.h>

#include "data/files/common_event.h"
#include "input/input_manager.h"
#include "interpreter/event_conditions.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/parallel_common_events.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "services/error_report.h"
#include "state/game_state.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::BindLiterals;
using dunro_test::Cmd;
using dunro_test::Increment;
using dunro_test::Store;

class ParallelCommonEventTest : public dunro_test::InterpreterFixture {
protected:
    ParallelCommonEventTest() : InterpreterFixture({.commonEvents = 3, .variables = 10}) {}
    void TearDown() override {
        SetErrorBoxWaitHooksForTest(nullptr);
        InterpreterFixture::TearDown();
    }
    static void Frame(ParallelCommonEvent& holder) {
        g_GameState.commandsPerFrame = 0;
        holder.Update();
    }
    int32_t& V(size_t i) { return g_Variables.variableSets[0][i]; }
};

// Trigger 0x12: parallel while V1 >= 1.
TEST_F(ParallelCommonEventTest, StopsAndRestartsWithItsCondition) {
    CommonEvent& event = g_CommonEvents[1];
    event.trigger = 0x12;
    event.conditionCode = 2000001;
    event.conditionValue = 1;
    event.commands = {Increment(&V(2)), Store(&V(1), 0), Increment(&V(3)), Cmd(-1)};
    BindLiterals(event.commands);

    ParallelCommonEvent holder(1);
    EXPECT_TRUE(holder.interpreters.empty());
    Frame(holder);
    EXPECT_EQ(V(2), 0);

    V(1) = 1;
    holder.Refresh();
    ASSERT_EQ(holder.interpreters.size(), 1u);
    EXPECT_FALSE(holder.interpreters.front().IsRunning());
    EXPECT_EQ(holder.interpreters.front().isParallel, 1);
    Frame(holder);
    // One pass per frame: it ran from line 0 to its end once.
    EXPECT_EQ(V(2), 1);
    EXPECT_EQ(V(3), 1);

    // Its own write made the condition false: the next refresh drops it.
    holder.Refresh();
    EXPECT_TRUE(holder.interpreters.empty());
    Frame(holder);
    EXPECT_EQ(V(2), 1);

    V(1) = 5;
    holder.Refresh();
    Frame(holder);
    EXPECT_EQ(V(2), 2);
}

TEST_F(ParallelCommonEventTest, RefreshDropsARunningInterpreterMidList) {
    CommonEvent& event = g_CommonEvents[1];
    event.trigger = 0x22;  // V0 == 0
    event.commands = {Increment(&V(2)), Cmd(180, {5}), Increment(&V(3)), Cmd(-1)};
    BindLiterals(event.commands);
    ParallelCommonEvent holder(1);
    Frame(holder);
    EXPECT_EQ(V(2), 1);
    EXPECT_TRUE(holder.interpreters.front().IsRunning());  // waiting
    V(0) = 1;
    holder.Refresh();
    EXPECT_TRUE(holder.interpreters.empty());
    V(0) = 0;
    holder.Refresh();
    Frame(holder);
    EXPECT_EQ(V(2), 2);  // from line 0 again
    EXPECT_EQ(V(3), 0);
}

TEST_F(ParallelCommonEventTest, ConditionsByTriggerAndComparison) {
    struct Case {
        uint8_t trigger;
        int32_t code;
        int32_t value;
        bool runs;
    };
    V(4) = 6;
    g_Variables.commonSelfValues[1][3] = 3;
    const Case cases[] = {
        {0x02, 2000004, 5, true},    // 6 > 5
        {0x22, 2000004, 5, false},   // 6 == 5
        {0x62, 2000004, 4, true},    // (6 & 4) == 4
        {0x62, 2000004, 1, false},
        {0x52, 2000004, 5, true},    // 6 != 5
        {0x72, 2000004, 5, false},   // 7..15 never hold
        {0xF2, 2000004, 5, false},
        {0x73, 2000004, 5, true},    // type 3 ignores the condition
        {0x21, 2000004, 6, false},   // auto start is not parallel
        {0x22, 1600003, 3, true},    // this event's self variable 3
    };
    for (const Case& k : cases) {
        g_CommonEvents[1].trigger = k.trigger;
        g_CommonEvents[1].conditionCode = k.code;
        g_CommonEvents[1].conditionValue = k.value;
        ParallelCommonEvent holder(1);
        EXPECT_EQ(!holder.interpreters.empty(), k.runs) << std::hex << int{k.trigger} << " " << k.code;
    }
    // The auto-start check reads the same code without rebasing it: 1,600,003 is not event 1's.
    g_CommonEvents[1].conditionCode = 1600003;
    g_CommonEvents[1].trigger = 0x22;
    g_CommonEvents[1].conditionValue = 3;
    EXPECT_FALSE(CheckRunCondition(g_CommonEvents[1]));
    EXPECT_TRUE(ParallelCommonEvent(1).ConditionHolds());
}

// A refresh reached from inside the interpreter's own frame (here from an error box's wait loop)
// must not free the interpreter under its caller; it is dropped when the frame returns.
ParallelCommonEvent* g_RefreshedHolder = nullptr;

TEST_F(ParallelCommonEventTest, RefreshInsideItsOwnFrameDropsAfterTheFrame) {
    CommonEvent& event = g_CommonEvents[1];
    event.trigger = 0x22;  // V0 == 0
    // A ".common" read from a parallel event reports an error: the box waits and refreshes.
    EventCommand insert = Cmd(300, {0, 0});
    insert.texts = {"x.common"};
    event.commands = {Store(&V(0), 1), insert, Increment(&V(3)), Cmd(-1)};
    BindLiterals(event.commands);

    ParallelCommonEvent holder(1);
    g_RefreshedHolder = &holder;
    static const ErrorBoxWaitHooks hooks = {
        [] { return 0; },
        [] {
            g_RefreshedHolder->Refresh();
            g_InputManager.decisionPressed = true;
        },
        [](int) { return 0; },
    };
    SetErrorBoxWaitHooksForTest(&hooks);
    Frame(holder);
    SetErrorBoxWaitHooksForTest(nullptr);
    g_InputManager.decisionPressed = false;
    EXPECT_FALSE(g_GameState.lastErrorText.empty());
    // The frame went on to the end of the list, then the interpreter was dropped.
    EXPECT_EQ(V(3), 1);
    EXPECT_TRUE(holder.interpreters.empty());
    g_RefreshedHolder = nullptr;
}

}  // namespace
