// Text-input boxes: the editor's byte limit and caret, typed text, composition and the keys that
// end a box, fed with pushed SDL events; and the box as drawn.
#include <SDL.h>

#include <cstring>
#include <string>

#include "kit/text_input_editor.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

TEST(TextEditor, RefusesWhatWouldPassTheByteLimitAndEditsWholeCharacters) {
    kit::TextEditor e(7);
    EXPECT_EQ(e.Insert("ab\x01\n"), 2);   // control characters are dropped
    EXPECT_EQ(e.Insert("あい"), 3);       // the second kana would need 9 bytes
    EXPECT_EQ(e.Text(), "abあ");
    EXPECT_EQ(e.Insert("c\xFF" "d"), 2);   // a malformed byte is dropped
    EXPECT_EQ(e.Text(), "abあcd");
    EXPECT_EQ(e.Insert("e"), 0);
    e.Left();
    e.Left();
    e.Left();
    EXPECT_EQ(e.Caret(), 2u);  // before "あ", never inside it
    e.Delete();
    EXPECT_EQ(e.Text(), "abcd");
    e.Right();
    e.Backspace();
    EXPECT_EQ(e.Text(), "abd");
    EXPECT_EQ(e.Insert("漢"), 3);
    EXPECT_EQ(e.Text(), "ab漢d");
    e.Home();
    e.Backspace();
    EXPECT_EQ(e.Caret(), 0u);
    e.End();
    EXPECT_EQ(e.Caret(), e.Text().size());

    // Replaced text is cut on a character boundary; the caret goes to the end.
    e.SetText("xyzかき");
    EXPECT_EQ(e.Text(), "xyzか");
    EXPECT_EQ(e.Caret(), 6u);

    e.SetComposition("にほんご", 2, 1);
    EXPECT_TRUE(e.Composing());
    EXPECT_EQ(e.CompositionCursor(), 6u);
    EXPECT_EQ(e.SelectionEnd(), 9u);
    e.SetComposition("に", 9, 0);  // a cursor past the end stays at the end
    EXPECT_EQ(e.CompositionCursor(), 3u);
    e.ClearComposition();
    EXPECT_FALSE(e.Composing());
}

Uint32 MainWindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(DxGetMainWindow())); }

void PushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = MainWindowId();
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

void PushComposition(const char* text, int cursor, int length) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = MainWindowId();
    std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
    e.edit.start = cursor;
    e.edit.length = length;
    SDL_PushEvent(&e);
}

void PushKey(SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = MainWindowId();
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

std::string Content(int input) {
    char buffer[512] = {};
    EXPECT_EQ(DxGetTextInputString(buffer, input), 0);
    return buffer;
}

int g_clockMs = 0;

class TextInputTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::SetTextInputClockForTest([] { return g_clockMs; });
        DxSetImeEnabled(1);
        DxProcessMessages();
    }
    void TearDown() override {
        kit::SetTextInputClockForTest(nullptr);
        KitTest::TearDown();
    }
    static void Pump() { ASSERT_EQ(DxProcessMessages(), 0); }
};

TEST_F(TextInputTest, EnterWhileComposingConfirmsTheCompositionNotTheBox) {
    int box = DxCreateTextInput(40, 1, 0, 0, 0, 0);
    ASSERT_GT(box, 0);
    ASSERT_EQ(DxActivateTextInput(box), 0);
    PushText("ab");
    PushComposition("かな", 1, 0);
    PushKey(SDL_SCANCODE_RETURN);
    PushKey(SDL_SCANCODE_BACKSPACE);  // the input method's, while it composes
    Pump();
    EXPECT_EQ(DxGetTextInputState(box), 0);
    EXPECT_EQ(Content(box), "ab");
    // The input method commits, then Enter ends the box.
    PushText("仮名");
    PushComposition("", 0, 0);
    PushKey(SDL_SCANCODE_LEFT);
    PushText("x");
    PushKey(SDL_SCANCODE_RETURN);
    PushText("late");  // nothing reaches a box that has ended
    Pump();
    EXPECT_EQ(DxGetTextInputState(box), 1);
    EXPECT_EQ(Content(box), "ab仮x名");
    EXPECT_EQ(DxDeleteTextInput(box), 0);
    EXPECT_EQ(DxGetTextInputState(box), -1);
}

TEST_F(TextInputTest, EscapeCancelsOnlyWhenAllowed) {
    int strict = DxCreateTextInput(10, 0, 0, 0, 0, 0);
    int lenient = DxCreateTextInput(10, 1, 0, 0, 0, 0);
    DxActivateTextInput(strict);
    PushKey(SDL_SCANCODE_ESCAPE);
    Pump();
    EXPECT_EQ(DxGetTextInputState(strict), 0);
    DxActivateTextInput(lenient);
    PushComposition("あ", 1, 0);
    PushKey(SDL_SCANCODE_ESCAPE);  // cancels the composition, not the box
    Pump();
    EXPECT_EQ(DxGetTextInputState(lenient), 0);
    PushComposition("", 0, 0);
    PushKey(SDL_SCANCODE_ESCAPE);
    Pump();
    EXPECT_EQ(DxGetTextInputState(lenient), 2);
    EXPECT_EQ(DxGetTextInputState(strict), 0) << "only the active box hears keys";
    EXPECT_EQ(DxDeleteHandle(strict), 0);  // the generic release works too
    EXPECT_EQ(DxGetTextInputState(strict), -1);
    DxDeleteTextInput(lenient);
}

TEST_F(TextInputTest, LimitsInitialTextPasteAndBadCalls) {
    int box = DxCreateTextInput(6, 1, 0, 0, 0, 0);
    ASSERT_GT(box, 0);
    EXPECT_EQ(DxSetTextInputString("かきく", box), 0);
    EXPECT_EQ(Content(box), "かき");
    DxActivateTextInput(box);
    PushText("z");  // 7 bytes would be too many
    PushKey(SDL_SCANCODE_BACKSPACE);
    PushText("yz");
    Pump();
    EXPECT_EQ(Content(box), "かyz");
    ASSERT_EQ(SDL_SetClipboardText("pq\nrest"), 0);
    PushKey(SDL_SCANCODE_HOME);
    PushKey(SDL_SCANCODE_V, KMOD_LCTRL);
    Pump();
    EXPECT_EQ(Content(box), "pかyz") << "the first line, up to the limit";
    // Without the input method, compositions are not shown and only single characters count.
    DxSetImeEnabled(0);
    PushKey(SDL_SCANCODE_END);
    PushKey(SDL_SCANCODE_BACKSPACE);
    PushComposition("ほ", 1, 0);
    PushText("ほげ");
    PushText("!");
    Pump();
    EXPECT_EQ(Content(box), "pかy!");
    DxSetImeEnabled(1);
    DxDeleteTextInput(box);

    EXPECT_EQ(DxCreateTextInput(0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(DxCreateTextInput(100000, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(DxCreateTextInput(10, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(DxCreateTextInput(10, 0, 0, 0, 0, 1), -1);
    char buffer[8];
    EXPECT_EQ(DxGetTextInputString(buffer, box), -1);
    EXPECT_EQ(DxSetTextInputString("a", box), -1);
    EXPECT_EQ(DxActivateTextInput(box), -1);
    EXPECT_EQ(DxDrawTextInput(0, 0, box, 1), -1);
    EXPECT_EQ(DxDeleteTextInput(box), -1);
}

TEST_F(TextInputTest, BoxWithCompositionMatchesReference) {
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(30, 40, 50), 1);
    DxSetDefaultFontName("MS Gothic", -1);
    DxSetDefaultFontSize(16);
    DxSetDefaultFontThickness(5);
    DxSetDefaultFontType(2);
    int box = DxCreateTextInput(40, 1, 0, 0, 0, 0);
    DxActivateTextInput(box);
    g_clockMs = 1000;
    DxSetTextInputString("名前:", box);
    PushComposition("にほんご", 2, 2);
    Pump();
    // Caret and text as the caller sets them: palette colours, three edge colours 0, the rest kept.
    const int text = DxGetColorValue(255, 255, 200), back = DxGetColorValue(40, 40, 160),
              line = DxGetColorValue(255, 120, 120);
    DxSetTextInputColors(text, text, back, text, line, text, line, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(DxDrawTextInput(4, 10, box, 1), 0);

    // A plain box below: the caret at the end, shown, then hidden half a second later.
    int plain = DxCreateTextInput(40, 1, 0, 0, 0, 0);
    DxSetTextInputString("Abc漢字", plain);
    EXPECT_EQ(DxDrawTextInput(4, 40, plain, 1), 0);
    g_clockMs += 500;
    EXPECT_EQ(DxDrawTextInput(4, 70, plain, 1), 0);
    DxSetDefaultFontType(3);
    DxSetTextInputColors(-1, -1, -1, -1, -1, -1, -1, DxGetColorValue(200, 0, 0), -1, -1, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(DxDrawTextInput(4, 96, plain, 1), 0);
    DxSetDefaultFontType(2);
    DxSetTextInputColors(0xFFFFFF, 0xFFFFFF, 0x000080, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0x000080,
                         0x0000C0, 0xFFFFFF, 0, 0xFFFFFF, 0);
    EXPECT_TRUE(MatchesReference("text_input_composition", ReadScreen()));
    DxDeleteTextInput(box);
    DxDeleteTextInput(plain);
}

}  // namespace
}  // namespace dunro_test
