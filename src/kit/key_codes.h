#pragma once
// The kit's key codes (DirectInput scan codes: the PC/AT set-1 code of the key position, 0x80 added
// for keys sent with the E0 prefix), and SDL scancodes to them. Keys are taken by position, so a
// layout that prints other symbols on a key still reports the same code.

// Key codes by the key at that position on a US keyboard (what DxGetKeyStateAll indexes).
enum DxKeyCode : int {
    kDxKeyEscape = 0x01,
    kDxKey1 = 0x02, kDxKey2 = 0x03, kDxKey3 = 0x04, kDxKey4 = 0x05, kDxKey5 = 0x06,
    kDxKey6 = 0x07, kDxKey7 = 0x08, kDxKey8 = 0x09, kDxKey9 = 0x0A, kDxKey0 = 0x0B,
    kDxKeyMinus = 0x0C, kDxKeyEquals = 0x0D, kDxKeyBackspace = 0x0E, kDxKeyTab = 0x0F,
    kDxKeyQ = 0x10, kDxKeyW = 0x11, kDxKeyE = 0x12, kDxKeyR = 0x13, kDxKeyT = 0x14,
    kDxKeyY = 0x15, kDxKeyU = 0x16, kDxKeyI = 0x17, kDxKeyO = 0x18, kDxKeyP = 0x19,
    kDxKeyLeftBracket = 0x1A, kDxKeyRightBracket = 0x1B, kDxKeyEnter = 0x1C, kDxKeyLeftCtrl = 0x1D,
    kDxKeyA = 0x1E, kDxKeyS = 0x1F, kDxKeyD = 0x20, kDxKeyF = 0x21, kDxKeyG = 0x22,
    kDxKeyH = 0x23, kDxKeyJ = 0x24, kDxKeyK = 0x25, kDxKeyL = 0x26,
    kDxKeySemicolon = 0x27, kDxKeyApostrophe = 0x28, kDxKeyGrave = 0x29, kDxKeyLeftShift = 0x2A,
    kDxKeyBackslash = 0x2B,
    kDxKeyZ = 0x2C, kDxKeyX = 0x2D, kDxKeyC = 0x2E, kDxKeyV = 0x2F, kDxKeyB = 0x30,
    kDxKeyN = 0x31, kDxKeyM = 0x32,
    kDxKeyComma = 0x33, kDxKeyPeriod = 0x34, kDxKeySlash = 0x35, kDxKeyRightShift = 0x36,
    kDxKeyNumpadMultiply = 0x37, kDxKeyLeftAlt = 0x38, kDxKeySpace = 0x39, kDxKeyCapsLock = 0x3A,
    kDxKeyF1 = 0x3B, kDxKeyF2 = 0x3C, kDxKeyF3 = 0x3D, kDxKeyF4 = 0x3E, kDxKeyF5 = 0x3F,
    kDxKeyF6 = 0x40, kDxKeyF7 = 0x41, kDxKeyF8 = 0x42, kDxKeyF9 = 0x43, kDxKeyF10 = 0x44,
    kDxKeyNumLock = 0x45, kDxKeyScrollLock = 0x46,
    kDxKeyNumpad7 = 0x47, kDxKeyNumpad8 = 0x48, kDxKeyNumpad9 = 0x49, kDxKeyNumpadMinus = 0x4A,
    kDxKeyNumpad4 = 0x4B, kDxKeyNumpad5 = 0x4C, kDxKeyNumpad6 = 0x4D, kDxKeyNumpadPlus = 0x4E,
    kDxKeyNumpad1 = 0x4F, kDxKeyNumpad2 = 0x50, kDxKeyNumpad3 = 0x51, kDxKeyNumpad0 = 0x52,
    kDxKeyNumpadPeriod = 0x53, kDxKeyF11 = 0x57, kDxKeyF12 = 0x58,
    kDxKeyKana = 0x70, kDxKeyConvert = 0x79, kDxKeyNoConvert = 0x7B,
    kDxKeyNumpadEnter = 0x9C, kDxKeyRightCtrl = 0x9D, kDxKeyNumpadDivide = 0xB5, kDxKeyPrintScreen = 0xB7,
    kDxKeyRightAlt = 0xB8, kDxKeyPause = 0xC5,
    kDxKeyHome = 0xC7, kDxKeyUp = 0xC8, kDxKeyPageUp = 0xC9, kDxKeyLeft = 0xCB, kDxKeyRight = 0xCD,
    kDxKeyEnd = 0xCF, kDxKeyDown = 0xD0, kDxKeyPageDown = 0xD1, kDxKeyInsert = 0xD2, kDxKeyDelete = 0xD3,
    kDxKeyLeftWindows = 0xDB, kDxKeyRightWindows = 0xDC, kDxKeyMenu = 0xDD,
    // Keys of a Japanese keyboard, which report by their printed meaning.
    kDxKeyRo = 0x73, kDxKeyYen = 0x7D, kDxKeyCircumflex = 0x90, kDxKeyAt = 0x91, kDxKeyColon = 0x92,
    kDxKeyKanji = 0x94,  // Hankaku/Zenkaku
};

namespace kit {

// The key code of an SDL scancode; 0 for keys the kit has no code for. `jis`: the keyboard is a
// Japanese one, whose keys report by their printed meaning as DirectInput does there (^ @ : [ ]
// and Hankaku/Zenkaku).
int KeyCodeFromScancode(int scancode, bool jis);

// True when the current layout is Japanese: the key at the US "[" position produces "@".
bool KeyboardLayoutIsJis();

}  // namespace kit
