#pragma once
// SDL scancodes to the kit's key codes (DirectInput scan codes: the PC/AT set-1 code of the key
// position, 0x80 added for keys sent with the E0 prefix). Keys are taken by position, so a layout
// that prints other symbols on a key still reports the same code.
#include <SDL.h>

namespace kit {

// 0 for keys the kit has no code for. `jis`: the keyboard is a Japanese one, whose keys report by
// their printed meaning as DirectInput does there (^ @ : [ ] and Hankaku/Zenkaku).
int KeyCodeFromScancode(SDL_Scancode scancode, bool jis);

// True when the current layout is Japanese: the key at the US "[" position produces "@".
bool KeyboardLayoutIsJis();

}  // namespace kit
