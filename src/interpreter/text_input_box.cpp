/*
 * Draws the text-input box of the innermost interpreter in a call chain, coloured from the system
 * database's text palette. TextInputPaletteColours reads three palette entries and packs each one
 * with DxGetColorValue. DrawTextInputBox finds the interpreter that holds the input handle, sets
 * the kit's input colours and font type, and draws the box at the system state's position, scaled
 * to the screen.
 */
#include "interpreter/text_input_box.h"

#include <algorithm>

#include "data/database/database_loading.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

constexpr int kPaletteType = 12;
constexpr int kFirstEntry = 10;

int Channel(int data, int field) {
    const int32_t* cell = g_SystemDb.GetIntPtr(kPaletteType, data, field);
    return cell != nullptr ? std::max(*cell, 0) : 0;
}

// The kit's font types by the box's font mode (system value 42); -1 leaves the type as it is.
int FontTypeForMode(int mode) {
    switch (mode) {
        case 0: return 0;   // normal
        case 1: return 34;  // antialiased 8x8
        case 2: return 1;   // edged
        case 3: return 35;  // antialiased and edged
        default: return -1;
    }
}

}  // namespace

std::array<int, 3> TextInputPaletteColours() {
    std::array<int, 3> colours{};
    for (int i = 0; i < 3; ++i) {
        const int data = kFirstEntry + i;
        colours[static_cast<size_t>(i)] = DxGetColorValue(Channel(data, 0), Channel(data, 1), Channel(data, 2));
    }
    return colours;
}

void Game_Interpreter::DrawTextInputBox() {
    // Only the front child is followed at each level. A zero handle on that deepest interpreter
    // means no input is open, so nothing is drawn.
    Game_Interpreter* innermost = this;
    while (!innermost->children.empty()) innermost = &innermost->children.front();
    if (innermost->textInputHandle == 0) return;

    // The third colour serves as both the underline and the input-mode colour. The text colour
    // fills every other text slot.
    const auto [text, composeBack, line] = TextInputPaletteColours();
    DxSetTextInputColors(text, text, composeBack, text, line, text, line, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1);
    if (const int type = FontTypeForMode(g_SystemState.textInputAntialias); type >= 0) DxSetDefaultFontType(type);
    DxDrawTextInput(g_SystemState.textInputX * g_ScreenScale, g_SystemState.textInputY * g_ScreenScale,
                    innermost->textInputHandle, 1);
}
