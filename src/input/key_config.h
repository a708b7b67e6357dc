#pragma once
// The player's button assignment (decision, cancel, sub on keyboard and pad), the names shown for
// keys and pad buttons, and the scanners the key-input commands use.
#include <string>

struct SystemState;

// Keyboard codes are 100 + key code; pad values are bit masks of the input manager's padMask.
struct KeyConfig {
    int keyDecision = 144;  // Z
    int keyCancel = 145;    // X
    int keySub = 146;       // C
    int padDecision = 0x10;
    int padCancel = 0x20;
    int padSub = 0x40;
};

// The configuration a system state holds (null = the live one), so it travels with saves.
KeyConfig& KeyConfigOf(SystemState* state);

// Slots: 0 decision, 1 cancel, 2 sub.
void SetKeyConfig(int code, int slot, bool keyboard, SystemState* state = nullptr);
int GetKeyConfig(int slot, bool keyboard, SystemState* state = nullptr);
std::string GetKeyConfigName(int slot, bool keyboard);

// The pad mask of button code 301..320; 0 for any other code.
int PadCodeMask(int code);
// Whether keyboard code `code` (100..355) is held in `keyState`; codes outside never match.
bool ConfiguredKeyHeld(const unsigned char* keyState, int code);

int ScanPressedKey(bool once, bool notLast, int* last, int code);
int ScanPressedPadButton(bool once, bool notLast, int* last, int code);
