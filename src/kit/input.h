#pragma once
// Keyboard, pad, mouse and touch input. The event pump keeps the state (events pushed with
// SDL_PushEvent count like real ones); these calls read it. Keyboard codes are DirectInput scan
// codes (kit/key_codes.h). Main thread only.

// The joypad state record: 80 bytes.
struct JoypadState {
    int X, Y, Z;       // -1000..1000 after the dead zone: left stick, triggers (left - right)
    int Rx, Ry, Rz;    // right stick; Rz 0 for standard controllers
    int Slider[2];
    int POV[4];        // hundredths of a degree clockwise from up, -1 centred
    unsigned char Buttons[32];  // 128 while pressed
};
static_assert(sizeof(JoypadState) == 80, "the joypad record is 80 bytes");

// Pad bits of DxGetPadInput: directions, then button n (1..28) = 0x10 << (n - 1).
constexpr int kDxPadDown = 0x1, kDxPadLeft = 0x2, kDxPadRight = 0x4, kDxPadUp = 0x8;
// Mouse button bits of DxGetMouseButtons.
constexpr int kDxMouseLeft = 0x1, kDxMouseRight = 0x2, kDxMouseMiddle = 0x4, kDxMouseX1 = 0x8,
              kDxMouseX2 = 0x10;

// ---- Keyboard -----------------------------------------------------------------------------------
// Fills 256 bytes indexed by key code, 1 = held. Every key reads released while the window is not
// active. 0, or -1 when keys is null.
int DxGetKeyStateAll(char keys[256]);
// Pumps events until no key is held, then until one is pressed; that key's code, or -1 when a
// close is requested (or the kit is not running).
int DxWaitForKeyPress();

// ---- Pads (device 1 = the first connected pad) --------------------------------------------------
int DxGetPadInput(int device);
// Fills the record; no pad: all 0 with the hats -1, and -1 is returned.
int DxGetJoypadState(int device, JoypadState* out);
// Triggers 0..255 of a standard controller; -1 each for other joysticks and when there is no pad.
int DxGetPadTriggers(int device, int* left, int* right);
// Axis readings below zone x 1000 read 0 (zone 0..1; the default is 0.35).
int DxSetPadDeadZone(int device, double zone);
int DxGetPadCount();

// ---- Mouse --------------------------------------------------------------------------------------
// Cursor position in screen pixels relative to the client area, window rate and full-screen
// bars undone; also outside the window (negative or beyond the screen size).
int DxGetMousePosition(int* x, int* y);
int DxSetMousePosition(int x, int y);
int DxGetMouseButtons();
// Wheel notches since the last reset, positive = away from the player; reset 1 clears it.
int DxGetMouseWheel(int reset);
int DxSetMouseCursorVisible(int visible);

// ---- Touch --------------------------------------------------------------------------------------
int DxGetTouchCount();
// Point `index` in order of touching: screen pixels, finger id and touch device id; -1 when there is
// no such point.
int DxGetTouchPoint(int index, int* x, int* y, int* id, int* device);
