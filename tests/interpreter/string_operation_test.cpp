/*
 * Checks the string-operation command's in-memory forms: numeric targets, set and append, cutting
 * lines and characters, removing and replacing, dropping control sequences, argument defaults,
 * indirect targets and sources, and the text-input box. StringOp builds the command, and Run
 * copies it into command_ and returns what CommandStringOperation returns, where false means the
 * command must be tried again. The input fixtures set the data version in settingShorts[15] and
 * the UTF-8 flag, open a box with source kind 3, and close it either directly with CloseBox or
 * through the interpreter's run loop in TextInputCompletionTest.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "input/input_manager.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "kit/text_input.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/interpreter_fixture.h"

namespace {

constexpr int32_t kString = 3000000;   // string variable 0
constexpr int32_t kNumber = 2000000;   // normal variable 0
constexpr int32_t kSourceVar = 1;      // source kind 1
constexpr int32_t kSourceIndirect = 2; // source kind 2
// Source kind 3 opens the text-input box, and args[3] is then its length.
constexpr int32_t kSourceInput = 3;
// This flag makes args[1] name a variable that holds the real target code.
constexpr int32_t kIndirectTarget = 0x10;

// args[3] is a variable code for source kinds 1 and 2, or the box length for kind 3; the first
// text is the literal source and the second is the replacement used by 0x900.
EventCommand StringOp(int32_t target, int32_t flags, int32_t arg3, std::vector<std::string> texts = {},
                      std::optional<int32_t> arg4 = std::nullopt) {
    EventCommand c;
    c.args = {122, target, flags, arg3};
    if (arg4) c.args.push_back(*arg4);
    c.texts = std::move(texts);
    return c;
}

class StringOperationTest : public dunro_test::InterpreterFixture {
protected:
    StringOperationTest() : InterpreterFixture({.commonEvents = 2, .variables = 10, .strings = 10}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        savedBasic_ = g_BasicData;
        savedLanguage_ = g_UiLanguage;
        g_UiLanguage = 0;
        interp_.Setup(false);
    }
    void TearDown() override {
        // A box left open by a failed test is deleted, so its kit handle does not carry into the
        // next test.
        if (interp_.textInputHandle > 0) DxDeleteTextInput(interp_.textInputHandle);
        g_BasicData = savedBasic_;
        g_UiLanguage = savedLanguage_;
        InterpreterFixture::TearDown();
    }

    bool Run(const EventCommand& command) {
        command_ = command;
        interp_.currentCommand = &command_;
        return interp_.CommandStringOperation();
    }
    static std::string& S(int i) { return g_Variables.stringVariables.at(static_cast<size_t>(i)); }
    // Variable set 0 holds the normal variables.
    static int32_t& V(int i) { return g_Variables.variableSets[0].at(static_cast<size_t>(i)); }
    static std::string TakeReport() {
        std::string text = g_GameState.lastErrorText;
        g_GameState.lastErrorText.clear();
        return text;
    }

    Game_Interpreter interp_;
    EventCommand command_;
    BasicData savedBasic_;
    int savedLanguage_ = 0;
};

TEST_F(StringOperationTest, NumericTargetTakesTheLeadingNumber) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"  -7x", -7}, {"99999999999", 2147483647}};
    for (const auto& c : cases) {
        V(1) = 5;
        EXPECT_TRUE(Run(StringOp(kNumber + 1, 0x000, 0, {c.text})));
        EXPECT_EQ(V(1), c.expected) << c.text;
    }
}

TEST_F(StringOperationTest, SetAppendAndUnknownOperations) {
    S(1) = "ab";
    // 0x100 appends; below, 0xF00 acts as append and 0xC00 as set.
    Run(StringOp(kString + 1, 0x100, 0, {"cd"}));
    EXPECT_EQ(S(1), "abcd");
    Run(StringOp(kString + 1, 0xF00, 0, {"e"}));
    EXPECT_EQ(S(1), "abcde");
    Run(StringOp(kString + 1, 0xC00, 0, {"set"}));
    EXPECT_EQ(S(1), "set");
    // Bits 4..15 of the source kind give an empty source.
    Run(StringOp(kString + 1, 0x000 | 7, 0, {"ignored"}));
    EXPECT_EQ(S(1), "");
}

// A literal source needs only the target, the flags and its text: missing arguments read as 0.
TEST_F(StringOperationTest, ShortCommandsReadMissingArgumentsAsZero) {
    // resize(3) drops args[3], and resize(2) below drops the flags as well, which then read as 0.
    EventCommand three = StringOp(kString + 1, 0x100, 0, {"x"});
    three.args.resize(3);
    S(1) = "a";
    EXPECT_TRUE(Run(three));
    EXPECT_EQ(S(1), "ax");

    EventCommand two = StringOp(kString + 2, 0, 0, {"y"});
    two.args.resize(2);  // flags 0: set from the literal
    EXPECT_TRUE(Run(two));
    EXPECT_EQ(S(2), "y");
}

TEST_F(StringOperationTest, IndirectTargetAndIndirectSource) {
    V(2) = kString + 4;  // the target named by a variable
    S(5) = "from five";
    V(3) = kString + 5;
    // The target comes through V(2), which holds the code for S(4); the kind-2 source goes through
    // V(3), which holds the code for S(5).
    Run(StringOp(kNumber + 2, kIndirectTarget | kSourceIndirect, kNumber + 3));
    EXPECT_EQ(S(4), "from five");
    // A text code as args[3] of kind 2 is read directly.
    Run(StringOp(kString + 6, kSourceIndirect, kString + 5));
    EXPECT_EQ(S(6), "from five");
}

TEST_F(StringOperationTest, FirstLineAndCutFirstLine) {
    // A literal source with 0x200 gives its first line without the CR LF.
    Run(StringOp(kString + 1, 0x200, 0, {"a\r\nb"}));
    EXPECT_EQ(S(1), "a");

    S(2) = "a\r\nb\nc";
    // With 0x300 from a variable, the first line goes to the target and the rest is written back
    // to the source; both CR LF and LF end a line.
    Run(StringOp(kString + 1, 0x300 | kSourceVar, kString + 2));
    EXPECT_EQ(S(1), "a");
    EXPECT_EQ(S(2), "b\nc");

    S(2) = "whole";
    // Text with no line break goes to the target whole, and the source is left empty.
    Run(StringOp(kString + 1, 0x300 | kSourceVar, kString + 2));
    EXPECT_EQ(S(1), "whole");
    EXPECT_EQ(S(2), "");

    // Kind 2 writes the rest to the variable that args[3] names.
    V(4) = kString + 3;
    S(3) = "x\ny";
    Run(StringOp(kString + 1, 0x300 | kSourceIndirect, kNumber + 4));
    EXPECT_EQ(S(1), "x");
    EXPECT_EQ(S(3), "y");
}

TEST_F(StringOperationTest, CutFirstAndLastCharacter) {
    // These four bytes are cut as one unit: the first-character cut (0x400) and the last-character
    // cut (0x40100) each take them together.
    const std::string sequence("\x01\x03\x05\x39", 4);
    const struct {
        int32_t op;
        std::string source;
        std::string taken;
        std::string rest;
    } cases[] = {
        {0x400, "あいう", "あ", "いう"},
        {0x400, sequence + "z", sequence, "z"},
        {0x400, "", "", ""},
        {0x40100, "abc", "c", "ab"},
        {0x40100, "aあ", "あ", "a"},
        {0x40100, "z" + sequence, sequence, "z"},
        {0x40100, "", "", ""},
        // A byte that starts no character is stepped over alone.
        {0x40100, "ab\x80", "\x80", "ab"},
    };
    for (const auto& c : cases) {
        S(2) = c.source;
        S(1) = "old";
        Run(StringOp(kString + 1, c.op | kSourceVar, kString + 2));
        EXPECT_EQ(S(1), c.taken) << std::hex << c.op << " " << c.source;
        EXPECT_EQ(S(2), c.rest) << std::hex << c.op << " " << c.source;
    }
    // A stray byte at the end is cut without a report, unlike the leading one in the next test.
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(StringOperationTest, CutFirstCharacterReportsAByteThatStartsNoCharacter) {
    // A stray leading byte is cut alone and reported, and the rest stays in the source.
    S(2) = "\x80" "abc";
    Run(StringOp(kString + 1, 0x400 | kSourceVar, kString + 2));
    EXPECT_NE(TakeReport().find("文字コードが違う可能性"), std::string::npos);
    EXPECT_EQ(S(1), "\x80");
    EXPECT_EQ(S(2), "abc");
}

TEST_F(StringOperationTest, LiteralSourcesWriteNothingBack) {
    S(2) = "keep";
    // A literal source ignores args[3] for the write-back, so S(2) keeps its text.
    Run(StringOp(kString + 1, 0x400, kString + 2, {"xy"}));
    EXPECT_EQ(S(1), "x");
    EXPECT_EQ(S(2), "keep");
}

TEST_F(StringOperationTest, PlainTextDropsControlSequences) {
    S(1) = "target text";
    // Every control byte between a and b is dropped, and the target's old text is replaced.
    Run(StringOp(kString + 1, 0x40000, 0, {std::string("a\x01\x05\x16\x0e\x0e\x13" "b", 8)}));
    EXPECT_EQ(S(1), "ab");
}

TEST_F(StringOperationTest, RemoveReplaceBeforeAfter) {
    const struct {
        int32_t op;
        std::string target;
        std::string source;
        std::string replacement;
        std::string expected;
    } cases[] = {
        {0x800, "a-b--c", "-", "", "abc"},
        {0x800, "abc", "", "", "abc"},
        {0x800, "aaaa", "aa", "", ""},
        {0x900, "aaa", "a", "aa", "aaaaaa"},
        {0x900, "x.y.z", ".", "", "xyz"},
        {0xA00, "key=value", "=", "", "key"},
        {0xB00, "key=value", "=", "", "value"},
        {0xA00, "a\r\nb", "\r\n", "", "a\r"},  // CRs leave the search text only
        {0xB00, "a\nb", "\r\n", "", "b"},
        {0xA00, "key=value", "", "", "<<NotFound>>"},
        {0xB00, "key=value", "#", "", "<<NotFound>>"},
    };
    for (const auto& c : cases) {
        S(1) = c.target;
        Run(StringOp(kString + 1, c.op, 0, {c.source, c.replacement}));
        EXPECT_EQ(S(1), c.expected) << std::hex << c.op << " " << c.target;
    }
    // An absent source variable reads "<<ERROR>>", which is not in the target.
    S(1) = "key=value";
    // kString + 9999 is past the string store.
    Run(StringOp(kString + 1, 0xA00 | kSourceVar, kString + 9999));
    EXPECT_EQ(S(1), "<<NotFound>>");
}

class StringOperationInputTest : public StringOperationTest {
protected:
    void SetUp() override {
        StringOperationTest::SetUp();
        // The data version is set to 230 with UTF-8 on; the cases below change either one.
        g_BasicData.utf8Flag = 1;
        g_BasicData.settingShorts.at(15) = 230;
    }
    // The longest text the open box takes.
    std::string BoxTakes(const std::string& text) {
        DxSetTextInputString(text.c_str(), interp_.textInputHandle);
        std::vector<char> buffer(text.size() + 8);
        DxGetTextInputString(buffer.data(), interp_.textInputHandle);
        return buffer.data();
    }
    // The handle and the active flag are both cleared, so the next Run can open a new box.
    void CloseBox() {
        DxDeleteTextInput(interp_.textInputHandle);
        interp_.textInputHandle = 0;
        g_GameState.textInputActive = 0;
    }
};

TEST_F(StringOperationInputTest, MaximumLengthIsScaledForOldDataThenClamped) {
    const struct {
        int version;
        int utf8;
        int32_t length;
        size_t bytes;
    } cases[] = {{229, 1, 10, 15}, {230, 1, 10, 10}, {230, 0, 10, 15}, {230, 1, 2, 4}, {230, 1, 10000, 5000}};
    for (const auto& c : cases) {
        g_BasicData.settingShorts.at(15) = static_cast<int16_t>(c.version);
        g_BasicData.utf8Flag = c.utf8;
        ASSERT_TRUE(Run(StringOp(kString + 1, kSourceInput, c.length)));
        ASSERT_GT(interp_.textInputHandle, 0);
        EXPECT_EQ(BoxTakes(std::string(6000, 'x')).size(), c.bytes) << c.version << " " << c.length;
        CloseBox();
    }
}

TEST_F(StringOperationInputTest, OpensTheBoxAndEmptiesTheTarget) {
    S(1) = "before";
    g_Variables.systemState->textInputState = 0;
    // The flags combine append, source kind 3 and the cancel bit 0x1000: the old text is saved for
    // a cancel and the target is emptied.
    ASSERT_TRUE(Run(StringOp(kString + 1, 0x100 | kSourceInput | 0x1000, 10)));
    EXPECT_EQ(g_GameState.textInputActive, 1);
    EXPECT_EQ(g_Variables.systemState->textInputState, 1);
    EXPECT_EQ(interp_.textInputNoCancel, 0);
    EXPECT_EQ(interp_.textInputTarget, kString + 1);
    EXPECT_EQ(interp_.textInputText, "before");  // what a cancel restores
    EXPECT_EQ(S(1), "");
    CloseBox();

    V(1) = 9;
    // Without the cancel bit the box cannot be cancelled, nothing is saved, and a numeric target
    // is set to 0.
    ASSERT_TRUE(Run(StringOp(kNumber + 1, kSourceInput, 10)));
    EXPECT_EQ(interp_.textInputNoCancel, 1);
    EXPECT_EQ(interp_.textInputText, "");
    EXPECT_EQ(V(1), 0);
}

TEST_F(StringOperationInputTest, StartsFromTheTargetWithStoredBackslashesTyped) {
    // The 0x2000 flag starts the box from the target's text, where the stored three-byte sequence
    // shows as one typed backslash.
    S(1) = std::string("a\x01\x02\x01" "b", 5);
    ASSERT_TRUE(Run(StringOp(kString + 1, kSourceInput | 0x2000, 20)));
    std::vector<char> buffer(64);
    DxGetTextInputString(buffer.data(), interp_.textInputHandle);
    EXPECT_STREQ(buffer.data(), "a\\b");
}

TEST_F(StringOperationInputTest, ASecondBoxFromAnyInterpreterWaits) {
    // The box state is global, so another interpreter's box command returns false and waits
    // without opening a box or touching its target.
    ASSERT_TRUE(Run(StringOp(kString + 1, kSourceInput, 10)));
    const int first = interp_.textInputHandle;

    Game_Interpreter other;
    other.Setup(false);
    S(2) = "untouched";
    EventCommand second = StringOp(kString + 2, kSourceInput, 10);
    other.currentCommand = &second;
    EXPECT_FALSE(other.CommandStringOperation());
    EXPECT_EQ(other.textInputHandle, 0);
    EXPECT_EQ(S(2), "untouched");
    EXPECT_EQ(interp_.textInputHandle, first);
    EXPECT_EQ(g_GameState.textInputActive, 1);
}

TEST_F(StringOperationInputTest, ABoxTheKitCannotMakeIsCancelledAtOnce) {
    std::vector<int> taken;
    // Takes kit handles until creation returns -1; the cap of 100000 stops the loop if creation
    // never fails.
    for (int handle = DxCreateTextInput(8, 0, 0, 0, 0, 0); handle != -1; handle = DxCreateTextInput(8, 0, 0, 0, 0, 0)) {
        taken.push_back(handle);
        ASSERT_LT(taken.size(), 100000u);
    }
    S(1) = "old";
    // With no handle available, the command still finishes, leaves the target unemptied, marks the
    // input state -1 and opens no box; the handles are released only after the command has run.
    EXPECT_TRUE(Run(StringOp(kString + 1, 0x100 | kSourceInput | 0x1000, 10)));
    for (int handle : taken) DxDeleteTextInput(handle);
    EXPECT_EQ(S(1), "old");
    EXPECT_EQ(g_Variables.systemState->textInputState, -1);
    EXPECT_EQ(g_GameState.textInputActive, 0);
    EXPECT_EQ(interp_.textInputHandle, 0);
}

// The run loop closes the box that the command opened.
class TextInputCompletionTest : public StringOperationInputTest {
protected:
    // The simulated keys are cleared so they do not reach later tests.
    void TearDown() override {
        g_InputManager.escHeld = 0;
        g_InputManager.simulatedEnter = 0;
        StringOperationInputTest::TearDown();
    }
    // Opens the box from a running list; the list's next command waits behind it.
    void Open(int32_t flags) {
        // The list is the box command, then a command that sets S(2) to "after", then an end
        // marker with args {-1}; S(2) still empty after one update shows that the second command
        // waits behind the box.
        list_ = {StringOp(kString + 1, flags, 10), StringOp(kString + 2, 0x000, 0, {"after"}), EventCommand{}};
        list_.back().args = {-1};
        S(2) = "";
        g_GameState.commandsPerFrame = 0;
        interp_.Start(&list_, -1, -1);
        interp_.Update();
        ASSERT_GT(interp_.textInputHandle, 0);
        EXPECT_EQ(S(2), "");
    }
    CommandList list_;
};

TEST_F(TextInputCompletionTest, ConfirmedTextStoresTypedBackslashesAsSequences) {
    S(1) = "old";
    Open(kSourceInput | 0x1000);
    // One update without a key leaves the box open; a simulated Enter confirms it, the typed
    // backslash is stored as the three-byte sequence, and the waiting command runs.
    DxSetTextInputString("a\\b", interp_.textInputHandle);
    g_GameState.commandsPerFrame = 0;
    interp_.Update();  // still open: nothing ended it
    EXPECT_GT(interp_.textInputHandle, 0);
    g_InputManager.simulatedEnter = 1;
    interp_.Update();
    EXPECT_EQ(S(1), std::string("a\x01\x02\x01" "b", 5));
    EXPECT_EQ(g_Variables.systemState->textInputState, 0);
    EXPECT_EQ(g_GameState.textInputActive, 0);
    EXPECT_EQ(S(2), "after");
}

TEST_F(TextInputCompletionTest, EscapeRestoresTheOldTextWhenCancelIsAllowed) {
    const struct {
        int32_t op;
        int version;
        int32_t cancelBit;
        const char* restored;
    } cases[] = {
        {0x100, 230, 0x1000, "old"},
        {0x000, 230, 0x1000, ""},
        {0x100, 202, 0, "old"},  // old data cancels whatever the flag says
    };
    for (const auto& c : cases) {
        S(1) = "old";
        g_BasicData.settingShorts.at(15) = static_cast<int16_t>(c.version);
        Open(c.op | kSourceInput | c.cancelBit);
        g_InputManager.escHeld = 1;
        g_GameState.commandsPerFrame = 0;
        interp_.Update();
        g_InputManager.escHeld = 0;
        EXPECT_EQ(S(1), c.restored) << std::hex << c.op << " " << c.version;
        EXPECT_EQ(g_Variables.systemState->textInputState, -1);
        EXPECT_EQ(interp_.textInputHandle, 0);
    }

    // Without the cancel flag on new data Escape is ignored.
    g_BasicData.settingShorts.at(15) = 230;
    // Escape is held on data version 230 without the cancel bit, and the box stays open; TearDown
    // deletes it.
    Open(0x100 | kSourceInput);
    g_InputManager.escHeld = 1;
    interp_.Update();
    EXPECT_GT(interp_.textInputHandle, 0);
}

}  // namespace
