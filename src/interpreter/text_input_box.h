#pragma once
// The text-input box of command 122 on screen: drawn at the system state's position in the text
// palette's colours. Game_Interpreter::DrawTextInputBox draws it for one call chain.
#include <array>

// Entries 10, 11 and 12 of the system database's text palette (type 12), packed as kit colours:
// text, composition background, underline and input mode. A negative channel counts as 0, and a
// missing cell as 0 without a report (drawing runs every frame).
std::array<int, 3> TextInputPaletteColours();
