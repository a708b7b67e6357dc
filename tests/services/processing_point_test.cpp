/*
 * Tests the builders of text that tell where event processing stands: the call-stack text of a
 * Game_Interpreter chain, the processing-point line and the debug location. Each test builds
 * interpreters on the stack and links callers to callees through AddChild. Each interpreter is
 * positioned by Place, and the processing-point tests also set g_GameState.currentInterpreter. The
 * fixture selects language 1, whose labels the English expectations use. TearDown restores the
 * language and clears the current interpreter and the global event position, so no test sees
 * another's state.
 */
#include <gtest/gtest.h>

#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "services/execution_position.h"
#include "services/processing_point.h"
#include "state/game_state.h"

namespace {

class ProcessingPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLanguage_ = g_UiLanguage;
        g_UiLanguage = 1;
    }
    void TearDown() override {
        g_UiLanguage = savedLanguage_;
        g_GameState.currentInterpreter = nullptr;
        g_CurrentEventId = -1;
        g_CurrentCommonEventId = -1;
        g_CurrentLine = 0;
    }
    int savedLanguage_ = 1;
};

// Sets the three fields the builders read; -1 for either id means there is none.
void Place(Game_Interpreter& in, int mapEvent, int common, int line) {
    in.mapEventId = mapEvent;
    in.commonEventId = common;
    in.line = line;
}

TEST_F(ProcessingPointTest, StackEntryForms) {
    struct Case {
        int mapEvent, common, line;
        const char* expected;
    };
    // An id of -1 drops its part but keeps the spacing around it, so (-1, -1, 0) gives " line0",
    // while 0 is printed as a real id.
    const Case cases[] = {
        {2, -1, 4, "Ev2  line4"},
        {-1, 5, 10, "Common5 line10"},
        {2, 5, 10, "Ev2 Common5 line10"},
        {-1, -1, 0, " line0"},
        {0, 0, 3, "Ev0 Common0 line3"},
    };
    // A lone interpreter gives the same text in both directions chosen by the second argument.
    for (const Case& c : cases) {
        Game_Interpreter in;
        Place(in, c.mapEvent, c.common, c.line);
        EXPECT_EQ(BuildEventCallStackText(&in, 1), c.expected);
        EXPECT_EQ(BuildEventCallStackText(&in, 0), c.expected);
    }
    // A null interpreter gives empty text.
    EXPECT_EQ(BuildEventCallStackText(nullptr, 1), "");
}

TEST_F(ProcessingPointTest, CallChainsUpAndDown) {
    Game_Interpreter top;
    Place(top, 3, -1, 8);
    Game_Interpreter& middle = top.AddChild();
    Place(middle, 3, 12, 5);
    Game_Interpreter& leaf = middle.AddChild();
    Place(leaf, -1, 40, 2);

    // A caller shows the line of the call that is running (one before its current line).
    EXPECT_EQ(BuildEventCallStackText(&leaf, 1), "Common40 line2 <- \r\nEv3 Common12 line4 <- \r\nEv3  line7");
    EXPECT_EQ(BuildEventCallStackText(&middle, 1), "Ev3 Common12 line4 <- \r\nEv3  line7");
    // Downward always starts at the outermost interpreter, wherever it is asked from.
    const char* down = "Ev3  line7 -> \r\nEv3 Common12 line4 -> \r\nCommon40 line2";
    EXPECT_EQ(BuildEventCallStackText(&leaf, 0), down);
    EXPECT_EQ(BuildEventCallStackText(&top, 0), down);
}

TEST_F(ProcessingPointTest, ProcessingPointFromTheRunningInterpreter) {
    Game_Interpreter top;
    Place(top, 7, -1, 3);
    Game_Interpreter& called = top.AddChild();
    Place(called, 7, 20, 15);

    g_GameState.currentInterpreter = &called;
    EXPECT_EQ(BuildProcessingPointText(), "Process mark:[MapEv 7 CommonEv 20 Live 15]        <=[ Ev7  line2 ]");

    g_GameState.currentInterpreter = &top;
    // An interpreter with no caller gives only the bracket and a trailing space.
    EXPECT_EQ(BuildProcessingPointText(), "Process mark:[MapEv 7 Live 3] ");

    // Language 0 changes the bracket's labels, while the caller part keeps the same form.
    g_UiLanguage = 0;
    g_GameState.currentInterpreter = &called;
    EXPECT_EQ(BuildProcessingPointText(), "処理地点:【マップEv 7 コモンEv 20 行 15 】       <=[ Ev7  line2 ]");
}

TEST_F(ProcessingPointTest, ChainInTheProcessingPointLosesItsLineBreaks) {
    Game_Interpreter top;
    Place(top, 1, -1, 2);
    Game_Interpreter& middle = top.AddChild();
    Place(middle, -1, 4, 6);
    Game_Interpreter& leaf = middle.AddChild();
    Place(leaf, -1, 9, 0);
    g_GameState.currentInterpreter = &leaf;
    // Inside the processing point, the chain's CR LF joins are gone, leaving " <- " between
    // entries on one line. middle at 6 shows as line5 and top at 2 as line1.
    EXPECT_EQ(BuildProcessingPointText(),
              "Process mark:[CommonEv 9 Live 0]        <=[ Common4 line5 <- Ev1  line1 ]");
}

// With no current interpreter, g_CurrentEventId, g_CurrentCommonEventId and g_CurrentLine give the
// position, and an event id of -1 drops the map part.
TEST_F(ProcessingPointTest, WithoutAnInterpreterTheGlobalPositionIsUsed) {
    g_CurrentEventId = -1;
    g_CurrentCommonEventId = 33;
    g_CurrentLine = 12;
    EXPECT_EQ(BuildProcessingPointText(), "Process mark:[CommonEv 33 Live 12] ");
    EXPECT_EQ(BuildDebugLocationText(), " -->[Common33/12line]");

    // Setting the map event to 4 adds the map part, and language 0 gives the other labels in both
    // texts.
    g_CurrentEventId = 4;
    g_UiLanguage = 0;
    EXPECT_EQ(BuildProcessingPointText(), "処理地点:【マップEv 4 コモンEv 33 行 12 】");
    EXPECT_EQ(BuildDebugLocationText(), " -->[MapEv4/ｺﾓﾝ33/12行]");
}

}  // namespace
