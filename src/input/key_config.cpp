/*
 * Maps keyboard and pad codes onto the decision, cancel and sub slots of a key configuration,
 * reads slots back as codes and display names, and scans the input manager for a pressed key or
 * button. Keyboard slots keep the code itself; pad slots keep the button's mask, so setting and
 * reading a pad slot both convert through PadCodeMask. The two scanners share a caller-owned
 * `last` value that keeps the same key or button from being returned again.
 */
#include "input/key_config.h"

#include "input/input_manager.h"
#include "input/key_names.h"
#include "localisation/localize.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// Pad codes 301..320. 318 and 319 share the masks of 307 and 310, and 320 takes 0x400000.
constexpr int kPadMasks[20] = {0x10,    0x20,    0x40,    0x80,     0x100,    0x200,   0x400,
                               0x800,   0x1000,  0x2000,  0x4000,   0x8000,   0x10000, 0x20000,
                               0x40000, 0x80000, 0x100000, 0x400,   0x2000,   0x400000};

// Picks the keyboard or pad field of each slot; a slot outside 0..2 gives null, which the callers
// check before use.
int* Slots(KeyConfig& config, bool keyboard, int slot) {
    int* base[3] = {keyboard ? &config.keyDecision : &config.padDecision,
                    keyboard ? &config.keyCancel : &config.padCancel,
                    keyboard ? &config.keySub : &config.padSub};
    return slot >= 0 && slot < 3 ? base[slot] : nullptr;
}

// Range errors are shown to the game's author only.
bool InTestPlay() { return g_TestPlay != 0; }

}  // namespace

KeyConfig& KeyConfigOf(SystemState* state) { return (state != nullptr ? *state : g_SystemState).keyConfig; }

int PadCodeMask(int code) { return code >= 301 && code <= 320 ? kPadMasks[code - 301] : 0; }

bool ConfiguredKeyHeld(const unsigned char* keyState, int code) {
    // The configuration comes from save files unchecked; codes outside 100..355 never match.
    return code >= 100 && code <= 355 && keyState[code - 100] != 0;
}

void SetKeyConfig(int code, int slot, bool keyboard, SystemState* state) {
    int value;
    if (keyboard) {
        if (code < 100 || code > 355) {
            if (InTestPlay()) {
                ReportError(LocalizeText("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "", "");
            }
            return;
        }
        value = code;
    } else {
        if (code < 301 || code > 320) {
            if (InTestPlay()) {
                ReportError(LocalizeText("ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"), "", "");
            }
            return;
        }
        // Pad slots store the mask, not the code: 302 is stored as 0x20.
        value = PadCodeMask(code);
    }
    KeyConfig& config = KeyConfigOf(state);
    int* target = Slots(config, keyboard, slot);
    if (target == nullptr) {
        return;
    }
    // Keeps the three slots distinct by swapping: with decision 144 and cancel 145, setting slot 0
    // to 145 first moves 144 into cancel.
    for (int s = 0; s < 3; ++s) {
        int* other = Slots(config, keyboard, s);
        if (s != slot && *other == value) {
            *other = *target;
        }
    }
    *target = value;
}

int GetKeyConfig(int slot, bool keyboard, SystemState* state) {
    int* value = Slots(KeyConfigOf(state), keyboard, slot);
    if (value == nullptr) {
        return 0;
    }
    if (keyboard) {
        return *value;
    }
    // Only 301..315 are searched and the first match wins, so a mask stored for 318 or 319 reads
    // back as 307 or 310, and 320's mask reads back as 0.
    for (int code = 301; code <= 315; ++code) {
        if (PadCodeMask(code) == *value) {
            return code;
        }
    }
    return 0;
}

std::string GetKeyConfigName(int slot, bool keyboard) {
    int* value = Slots(KeyConfigOf(nullptr), keyboard, slot);
    if (value == nullptr) {
        return "";
    }
    if (keyboard) {
        return GetKeyName(*value - 100);
    }
    // Counts single bits upward from 0x10, so 0x20 is button 2; a mask above 15 bits gets an empty
    // name.
    for (int n = 1; n <= 15; ++n) {
        if (*value == (0x10 << (n - 1))) {
            return "ボタン" + std::to_string(n);
        }
    }
    return "";
}

int ScanPressedKey(bool once, bool notLast, int* last, int code) {
    const InputManager& input = g_InputManager;
    if (once) {
        *last = 0;
    }
    // A code in the keyboard range tests that one key alone, without looking at notLast or the
    // previous frame.
    if (code >= 100 && code <= 355) {
        return input.keyState[code - 100] ? code : 0;
    }
    // Skips the keys the name table calls BS, Enter, both Shift keys, SPACE and Caps.
    for (int k = 0x02; k <= 0x92; ++k) {
        if (!input.keyState[k] || k == 0x1C || k == 0x2A || k == 0x36 || k == 0x0E || k == 0x39 ||
            k == 0x3A || k == 0x70) {
            continue;
        }
        // With neither flag any held key counts; otherwise only a key that was not held last frame
        // and is not *last.
        if (!once && !notLast) {
            return 100 + k;
        }
        // A held key that fails the test does not end the scan; the next held key is tried.
        if (k != *last && !input.keyPrevState[k]) {
            *last = once ? k : 0;
            return 100 + k;
        }
    }
    *last = 0;
    return 0;
}

int ScanPressedPadButton(bool once, bool notLast, int* last, int code) {
    const int mask = g_InputManager.padMask;
    if (!once && !notLast) {
        *last = 0;
    }
    // Returns 0 for the button in *last; unlike the keyboard scan, the loop below then stops
    // instead of trying the next held button.
    auto take = [&](int c) {
        if (*last == c) {
            return 0;
        }
        *last = once ? c : 0;
        return c;
    };
    // Codes 300 and 316..320 are accepted here but never match, since only 301..315 are tested.
    if (code >= 300 && code <= 320) {
        if (code >= 301 && code <= 315 && (mask & PadCodeMask(code))) {
            return take(code);
        }
        *last = 0;
        return 0;
    }
    for (int c = 301; c <= 315; ++c) {
        if (mask & PadCodeMask(c)) {
            return take(c);
        }
    }
    *last = 0;
    return 0;
}
