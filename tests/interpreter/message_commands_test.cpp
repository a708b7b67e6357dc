// Messages and choices: the requests handed to the windows and the interpreter's wait on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/files/common_event.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "os/clipboard.h"
#include "services/game_ini.h"
#include "state/game_state.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::Cmd;

// Normal variable `index` = value (both operands literal).
EventCommand SetVar(int index, int32_t value, int8_t indent = 0) {
    // Indent 1 puts the assignment under a choice case. The code 2000000 + index names normal
    // variable index, so index 0 writes variableSets[0][0], which Var reads back.
    return Cmd(121, {2000000 + index, value, 0, 0x0C}, {}, indent);
}

// Choice setting: count in bits 0-3, the cancel setting (stored minus 2) in bits 4-7.
int32_t ChoiceSetting(int count, int cancel) { return count | (cancel << 4); }

// Each test drives one interpreter through the fixture's frames. The shared globals a message
// touches are reset around every test: system strings 26 and 27, and the two clipboard settings.
class MessageCommandsTest : public dunro_test::InterpreterFixture {
protected:
    // Ten normal variables cover the indexes 0 and 1 that the tests write through SetVar and read
    // through Var.
    MessageCommandsTest() : InterpreterFixture({.variables = 10}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        // Other suites may leave texts before and after messages behind.
        SetSystemString(26, "");
        SetSystemString(27, "");
        // The clipboard settings are global and ClipboardOnlyWhenBothSettingsAllowIt changes them,
        // so they are saved here and put back in TearDown.
        savedMainText_ = g_MainTextToClipBoard;
        savedClipUse_ = g_ClipBoardUse;
    }
    void TearDown() override {
        InterpreterFixture::TearDown();
        // Restored after the base teardown, so the base class finishes with the test's values
        // still set.
        g_MainTextToClipBoard = savedMainText_;
        g_ClipBoardUse = savedClipUse_;
        SetSystemString(26, "");
        SetSystemString(27, "");
    }
    // Setup(false) comes before every Start, so one interpreter can run several lists in a test.
    // The first frame runs inside Run, so tests can check the requests right after it.
    void Run(CommandList& list) {
        interp.Setup(false);
        interp.Start(&list, -1, -1);
        Frame();
    }
    void Frame() { InterpreterFixture::Frame(interp); }
    // What the windows do when they close.
    static void CloseWindows() {
        g_GameState.messageText.clear();
        g_GameState.choiceLines.clear();
    }
    static int32_t Var(int index) { return g_Variables.variableSets[0][static_cast<size_t>(index)]; }

    Game_Interpreter interp;
    int savedMainText_ = 0;
    int savedClipUse_ = 0;
};

TEST_F(MessageCommandsTest, MessageWaitsUntilReleasedAndEmptyTextStillOpens) {
    CommandList list = {Cmd(101, {}, {""}), SetVar(0, 5), Cmd(-1)};
    Run(list);
    // An empty text still opens a window, as a single space.
    EXPECT_EQ(g_GameState.messageText, " ");
    EXPECT_EQ(g_GameState.messageExtraText, "");
    EXPECT_EQ(g_GameState.messageRequesterKind, 1);
    EXPECT_EQ(g_GameState.messageRequester, &interp);
    Frame();
    // One more frame changes nothing while the message requester still points at the interpreter.
    EXPECT_EQ(Var(0), 0) << "the event waits while the window holds it";

    // Release and close both happen before the frame, and only then does the assignment after 101
    // run.
    g_GameState.ReleaseMessageRequester();
    CloseWindows();
    Frame();
    EXPECT_EQ(Var(0), 5);
    EXPECT_FALSE(interp.IsRunning());
}

TEST_F(MessageCommandsTest, TextsBeforeAndAfterEveryMessage) {
    SetSystemString(26, "<");
    SetSystemString(27, ">");
    CommandList list = {Cmd(101, {}, {"hi"}), Cmd(-1)};
    Run(list);
    EXPECT_EQ(g_GameState.messageText, "<hi>");
    // The extra text gets the same wrapping as the main text.
    EXPECT_EQ(g_GameState.messageExtraText, "<hi>");
}

// System string 25 is the text last shown, not the request the window takes up.
TEST_F(MessageCommandsTest, SystemStringTwentyFiveIsTheMessageLastShown) {
    CommandList list = {Cmd(101, {}, {"Hello"}), Cmd(101, {}, {""}), Cmd(-1)};
    Run(list);
    EXPECT_EQ(g_Variables.GetString(9900025), "Hello");
    g_GameState.ReleaseMessageRequester();
    CloseWindows();
    EXPECT_EQ(g_Variables.GetString(9900025), "Hello") << "kept after the window closed";
    Frame();
    // The second message, empty, shows as " " and sets string 25 to "", not to the space.
    EXPECT_EQ(g_GameState.messageText, " ");
    EXPECT_EQ(g_Variables.GetString(9900025), "");
}

TEST_F(MessageCommandsTest, MessageWithChoicesGoesOnAfterTheChosenCase) {
    CommandList list = {Cmd(101, {}, {"Hello"}),
                        Cmd(102, {ChoiceSetting(2, 3)}, {"Yes", "No"}),
                        Cmd(401, {1}),
                        SetVar(0, 1, 1),
                        Cmd(401, {2}),
                        SetVar(0, 2, 1),
                        Cmd(499),
                        SetVar(1, 9),
                        Cmd(-1)};
    Run(list);
    EXPECT_EQ(g_GameState.messageText, "Hello");
    EXPECT_EQ(g_GameState.choiceLines, "Yes\nNo\n");
    EXPECT_EQ(g_GameState.choiceTexts[1], "No");
    EXPECT_EQ(g_GameState.choiceCount, 2);
    // Cancel setting 3, stored minus 2, becomes index 1.
    EXPECT_EQ(g_GameState.choiceCancelIndex, 1);
    EXPECT_EQ(g_GameState.messageWindowBytes[0], 1);
    EXPECT_EQ(g_GameState.choiceRequester, &interp);
    EXPECT_EQ(g_GameState.choiceRequesterKind, 0);
    EXPECT_EQ(interp.line, 2) << "both commands were consumed in one step";

    // Choosing 2 runs only the case under 401 {2}: variable 0 ends at 2, and 499 leads on to the
    // assignment of 9.
    g_GameState.FinishChoice(2);
    CloseWindows();
    Frame();
    EXPECT_EQ(Var(0), 2);
    EXPECT_EQ(Var(1), 9);
    EXPECT_FALSE(interp.IsRunning());
}

TEST_F(MessageCommandsTest, ChoicesThatExpandEmptyReleaseAtOnce) {
    struct Case {
        const char* name;
        bool afterMessage;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"alone, empty texts", false, {"", ""}},
        {"alone, no texts", false, {}},
        {"after a message", true, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp again per case resets the globals that the previous case left behind.
        SetUp();
        CommandList list;
        if (c.afterMessage) list.push_back(Cmd(101, {}, {"Hi"}));
        list.push_back(Cmd(102, {ChoiceSetting(2, 3)}, c.texts));
        list.push_back(SetVar(0, 7));
        list.push_back(Cmd(172));
        list.push_back(Cmd(-1));
        Run(list);
        EXPECT_EQ(interp.messageWait, 0);
        EXPECT_EQ(Var(0), 7) << "the event went on in the same frame";
        // Cancel setting 3 of ChoiceSetting(2, 3) lands in branchStates[0] as 3, so the event goes
        // on in the cancel branch.
        EXPECT_EQ(interp.branchStates[0], 3) << "the cancel setting + 2";
        EXPECT_TRUE(g_GameState.choiceLines.empty());
        EXPECT_EQ(g_GameState.forceCloseChoices, 1);
        EXPECT_EQ(g_GameState.messageWindowBytes[0], 0);
        EXPECT_EQ(g_GameState.messageText, c.afterMessage ? "Hi" : "");
    }
}

TEST_F(MessageCommandsTest, BusyWindowRetriesEveryFrame) {
    for (int code : {101, 102}) {
        SCOPED_TRACE(code);
        SetUp();
        // A leftover choice line stands for a window still in use.
        g_GameState.choiceLines = "open\n";
        CommandList list = {Cmd(code, {ChoiceSetting(1, 2)}, {"x"}), SetVar(0, 1), Cmd(-1)};
        Run(list);
        Frame();
        // The command is neither consumed nor waiting, so the line stays at 0 and is retried on
        // the next frame.
        EXPECT_EQ(interp.line, 0);
        EXPECT_EQ(interp.messageWait, 0);
        EXPECT_EQ(g_GameState.choiceLines, "open\n");
        EXPECT_EQ(Var(0), 0);
        g_GameState.choiceLines.clear();
        Frame();
        EXPECT_EQ(interp.messageWait, 1) << "runs once the window is free";
    }
}

TEST_F(MessageCommandsTest, TwelveChoicesKeepTenTextsAndEveryLine) {
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) texts.push_back("c" + std::to_string(i));
    CommandList list = {Cmd(102, {ChoiceSetting(12, 2)}, texts), Cmd(-1)};
    Run(list);
    // Ten texts are kept, so index 9 is the last one. choiceLines still lists all twelve.
    EXPECT_EQ(g_GameState.choiceTexts[9], "c9");
    EXPECT_EQ(g_GameState.choiceLines, "c0\nc1\nc2\nc3\nc4\nc5\nc6\nc7\nc8\nc9\nc10\nc11\n");
    // Cancel setting 2, less 2, is index 0.
    EXPECT_EQ(g_GameState.choiceCancelIndex, 0);
}

TEST_F(MessageCommandsTest, ForceCloseFlagsLastUntilTheNextRequest) {
    CommandList list = {Cmd(105), Cmd(104), Cmd(101, {}, {"m"}), Cmd(-1)};
    interp.Setup(false);
    interp.Start(&list, -1, -1);
    // Resetting commandsPerFrame lets each ExecuteCommands call run a command. The test advances
    // line by hand because 105 and 104 hand control back without moving on.
    g_GameState.commandsPerFrame = 0;
    interp.ExecuteCommands();  // 105 returns
    EXPECT_EQ(g_GameState.forceCloseMessage, 1);
    interp.line += 1;
    interp.ExecuteCommands();  // 104 returns
    EXPECT_EQ(g_GameState.forceCloseChoices, 1);
    interp.line += 1;
    interp.ExecuteCommands();  // 101
    EXPECT_EQ(g_GameState.forceCloseMessage, 0);
    // A message clears only the message flag.
    EXPECT_EQ(g_GameState.forceCloseChoices, 1) << "only a choice setup clears it";

    CloseWindows();
    CommandList choices = {Cmd(102, {ChoiceSetting(1, 2)}, {"a"}), Cmd(-1)};
    Run(choices);
    EXPECT_EQ(g_GameState.forceCloseChoices, 0);
}

TEST_F(MessageCommandsTest, ClipboardOnlyWhenBothSettingsAllowIt) {
    struct Case {
        int mainText, use;
        bool copied;
    };
    // The text is copied only when g_MainTextToClipBoard and g_ClipBoardUse are both 1.
    for (const Case c : {Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.mainText << "," << c.use);
        SetUp();
        // Writing "before" first shows whether the message replaced the clipboard or left it
        // untouched.
        ASSERT_TRUE(SetClipboardUtf8("before"));
        g_MainTextToClipBoard = c.mainText;
        g_ClipBoardUse = c.use;
        CommandList list = {Cmd(101, {}, {"a\x01\x02\x01" "b"}), Cmd(-1)};
        Run(list);
        EXPECT_EQ(GetClipboardUtf8(), c.copied ? "a\\b" : "before");
    }
}

}  // namespace
