// The interpreter's text-input box as drawn: the palette of the system database, a negative channel
// drawn as 0, the position and font mode of the system state, and the box of a called child drawn
// for its caller.
#include <array>

#include "data/database/database_loading.h"
#include "interpreter/game_interpreter.h"
#include "kit/text_input_editor.h"
#include "services/startup_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

int g_boxClockMs = 0;

class TextInputBoxDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::SetTextInputClockForTest([] { return g_boxClockMs; });
        savedDb_ = g_SystemDb;
        savedX_ = g_SystemState.textInputX;
        savedY_ = g_SystemState.textInputY;
        savedMode_ = g_SystemState.textInputAntialias;
        g_SystemDb = Database();
        g_SystemDb.kind = 2;
        for (int type = 0; type <= 12; ++type) AddDbType(g_SystemDb, DbTypeSketch({1000, 1001, 1002}, 13));
        DxSetDefaultFontName("MS Gothic", -1);
        DxSetDefaultFontSize(16);
        DxSetDefaultFontThickness(5);
    }
    void TearDown() override {
        kit::SetTextInputClockForTest(nullptr);
        g_SystemDb = savedDb_;
        g_SystemState.textInputX = savedX_;
        g_SystemState.textInputY = savedY_;
        g_SystemState.textInputAntialias = savedMode_;
        KitTest::TearDown();
    }
    static void SetPalette(int data, int r, int g, int b) {
        g_SystemDb.SetInt(12, data, 0, r);
        g_SystemDb.SetInt(12, data, 1, g);
        g_SystemDb.SetInt(12, data, 2, b);
    }
    Database savedDb_;
    int16_t savedX_ = 0, savedY_ = 0;
    int savedMode_ = 0;
};

TEST_F(TextInputBoxDrawTest, BoxInThePaletteColoursAtTheSystemStatePosition) {
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(30, 40, 50), 1);
    g_boxClockMs = 1000;  // the caret is shown
    g_SystemState.textInputAntialias = 1;

    // Top: a box in a known palette.
    SetPalette(10, 255, 230, 120);
    SetPalette(11, 40, 40, 160);
    SetPalette(12, 255, 120, 120);
    Game_Interpreter plain;
    plain.textInputHandle = DxCreateTextInput(40, 1, 0, 0, 0, 0);
    DxSetTextInputString("Name", plain.textInputHandle);
    g_SystemState.textInputX = 8;
    g_SystemState.textInputY = 10;
    plain.DrawTextInputBox();

    // Middle: red and blue of the text colour are negative and drawn as 0 (pure green).
    SetPalette(10, -50, 255, -1);
    Game_Interpreter negative;
    negative.textInputHandle = DxCreateTextInput(40, 1, 0, 0, 0, 0);
    DxSetTextInputString("Green", negative.textInputHandle);
    g_SystemState.textInputY = 45;
    negative.DrawTextInputBox();

    // Bottom: the caller draws the box its child holds; its own handle is not looked at.
    SetPalette(10, 255, 255, 255);
    Game_Interpreter caller;
    Game_Interpreter& child = caller.AddChild();
    child.textInputHandle = DxCreateTextInput(40, 1, 0, 0, 0, 0);
    DxSetTextInputString("Child", child.textInputHandle);
    g_SystemState.textInputY = 80;
    caller.DrawTextInputBox();

    // No box, nothing drawn.
    Game_Interpreter idle;
    idle.DrawTextInputBox();

    EXPECT_TRUE(MatchesReference("interpreter_text_input_box", ReadScreen()));
    for (Game_Interpreter* interp : {&plain, &negative, &child}) {
        DxDeleteTextInput(interp->textInputHandle);
        interp->textInputHandle = 0;
    }
}

}  // namespace
}  // namespace dunro_test
