// Key input commands: reading buttons, keys, pad, mouse and touch into a variable (at once or after
// a wait), simulating input for one update, and switching inputs on and off.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "input/input_manager.h"
#include "input/key_config.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "kit/input.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

constexpr double kPi = 3.1415926535;

// Device numbers as read from bits 8..11 of the packed argument in UpdateKeyInput and
// CommandKeyInput; the simulate and enable commands use DeviceOf's top four bits and number their
// devices on their own.
constexpr int kDeviceBasic = 0;
constexpr int kDeviceKeyboard = 1;
constexpr int kDevicePad = 2;
constexpr int kDeviceMouse = 3;
constexpr int kDeviceSticks = 4;
constexpr int kDeviceHat = 5;
constexpr int kDeviceTouch = 6;

// Bits of the packed argument: bits 4..6 pick which buttons count for the basic and mouse devices,
// bit 7 makes the command wait for input, and bit 12 says that args[3] holds an option code.
constexpr int32_t kBitDecision = 1 << 4;
constexpr int32_t kBitCancel = 1 << 5;
constexpr int32_t kBitSub = 1 << 6;
constexpr int32_t kBitWait = 1 << 7;
constexpr int32_t kBitCode = 1 << 12;

// Indices read with GetSystemValue; only the value 1 lets repeat pulses count as a hit while
// waiting.
constexpr int kDecideRepeatValue = 59;  // system values
constexpr int kCancelRepeatValue = 60;

// The unsigned shift keeps a negative packed word from sign-extending, so the result is always
// 0..15; 0x20000000 gives 2.
int DeviceOf(int32_t packed) { return static_cast<int>(static_cast<uint32_t>(packed) >> 28); }

// Right 0, down 900, left 1800, up 2700 (tenths of a degree); 0 for a centred stick.
int StickAngle(int x, int y) {
    if (x == 0 && y == 0) return 0;
    // Worked through: (1, 0) gives atan2 = pi/2, turned = -900, (2700 + 900) % 3600 = 0; (-1, 0)
    // gives turned = 900 and 1800. turned stays within -1800..1800, so the result is never
    // negative.
    const int turned = static_cast<int>(std::atan2(static_cast<double>(x), static_cast<double>(-y)) / -kPi * 1800.0);
    return (2700 - turned) % 3600;
}

int StickLength(int x, int y) {
    // Squares are taken in double so large components cannot overflow int; the length is
    // truncated, so (3, 4) gives 5 and (1, 1) gives 1.
    return static_cast<int>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

// Modes 1..4 read the left stick and 5..8 the right one, each Y before X. Modes 9 and 10 scale a
// trigger so 255 gives 1000 and 128 gives 501. Unknown modes give 0.
int ReadSticks(const InputManager& in, int mode) {
    switch (mode) {
        case 1: return in.stickY;
        case 2: return in.stickX;
        case 3: return StickAngle(in.stickX, in.stickY);
        case 4: return StickLength(in.stickX, in.stickY);
        case 5: return in.stickRy;
        case 6: return in.stickRx;
        case 7: return StickAngle(in.stickRx, in.stickRy);
        case 8: return StickLength(in.stickRx, in.stickRy);
        case 9: return in.triggerLeft * 1000 / 255;
        case 10: return in.triggerRight * 1000 / 255;
        case 11: return in.stickZ;
        default: return 0;
    }
}

bool Between(int v, int lo, int hi) { return v >= lo && v <= hi; }
// Bounds are inclusive, so a diagonal angle such as 4500 satisfies both HatUp and HatRight, and
// 31500 both HatUp and HatLeft; the modes that test one direction therefore also report diagonals.
bool HatUp(int a) { return Between(a, 0, 4500) || a > 31499; }
bool HatDown(int a) { return Between(a, 13500, 22500); }
bool HatLeft(int a) { return Between(a, 22500, 31500); }
bool HatRight(int a) { return Between(a, 4500, 13500); }

// Results use keypad numbering (8 up, 2 down, 4 left, 6 right, 9/3/1/7 diagonals). Mode 1 reads
// the four-way value, mode 2 only the eight exact angles, so any angle between them reads as 0.
int ReadHat(const InputManager& in, int mode) {
    const int a = in.povAngle;
    switch (mode) {
        case 1:
            switch (in.povFourWay) {
                case 0: return 8;
                case 9000: return 6;
                case 18000: return 2;
                case 27000: return 4;
                default: return 0;
            }
        case 2:
            switch (a) {
                case 0: return 8;
                case 4500: return 9;
                case 9000: return 6;
                case 13500: return 3;
                case 18000: return 2;
                case 22500: return 1;
                case 27000: return 4;
                case 31500: return 7;
                default: return 0;
            }
        case 3: return HatUp(a) ? 8 : 0;
        case 4: return HatDown(a) ? 2 : 0;
        case 5: return HatLeft(a) ? 4 : 0;
        case 6: return HatRight(a) ? 6 : 0;
        case 7: return HatDown(a) ? 2 : HatUp(a) ? 8 : 0;
        case 8: return HatLeft(a) ? 4 : HatRight(a) ? 6 : 0;
        default: return 0;
    }
}

int ReadTouch(int point, int mode) {
    int x = 0, y = 0, id = 0, device = 0;
    // -1 marks a point number outside the current touch count or a failed read, and unknown modes
    // give -1 too, so 0 stays a valid coordinate.
    if (point < 0 || point >= DxGetTouchCount() || DxGetTouchPoint(point, &x, &y, &id, &device) != 0) return -1;
    // At least 1 so the divisions below never divide by zero. With scale 2 and width 640, x = 700
    // gives 350, clamped to 320.
    const int scale = std::max(1, g_ScreenScale);
    switch (mode) {
        case 1: return std::clamp(x / scale, 0, g_ScreenWidth / scale);
        case 2: return std::clamp(y / scale, 0, g_ScreenHeight / scale);
        // std::abs of the lowest int overflows, so that one id is mapped to the highest int
        // instead.
        case 3: return id == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(id);
        default: return -1;
    }
}

int ReadMouse(const InputManager& in, int32_t packed, bool waiting) {
    // Mode 0 checks left, right and middle in that order, only those enabled by bits 4..6, and
    // returns 20, 21 or 22 for the first hit; waiting uses new presses, otherwise held state.
    switch (packed & 0x0F) {
        case 0: {
            const int32_t bits[3] = {kBitDecision, kBitCancel, kBitSub};  // left, right, middle
            for (int i = 0; i < 3; ++i) {
                if ((packed & bits[i]) != 0 && (waiting ? in.mousePressed[i] : in.mouseHeld[i]) != 0) return 20 + i;
            }
            return 0;
        }
        case 1: return in.mouseX;
        case 2: return in.mouseY;
        case 3: return in.mouseWheel;
        default: return 0;
    }
}

// Buttons first (decision, cancel, sub), then the direction the mode asks for.
int ReadBasic(const InputManager& in, int32_t packed, bool waiting) {
    // ok is cleared when a repeat system value and the matching button state share a set bit, such
    // as 1 and a held 1; only the waiting direction reads below check it, so buttons still return
    // 10 or 11.
    bool ok = true;
    if ((packed & kBitDecision) != 0) {
        const int32_t repeatOn = GetSystemValue(kDecideRepeatValue);
        const bool hit = waiting ? (in.decisionPressed != 0 || (repeatOn == 1 && in.decisionRepeat != 0))
                                 : in.decision != 0;
        if ((repeatOn & in.decision) != 0) ok = false;
        if (hit) return 10;
    }
    if ((packed & kBitCancel) != 0) {
        const int32_t repeatOn = GetSystemValue(kCancelRepeatValue);
        const bool hit = waiting ? (in.cancelPressed != 0 || (repeatOn == 1 && in.cancelRepeat != 0)) : in.cancel != 0;
        if ((repeatOn & in.cancel) != 0) ok = false;
        if (hit) return 11;
    }
    if ((packed & kBitSub) != 0 && (waiting ? in.subPressed : in.sub) != 0) return 12;

    // The low four bits choose the direction; without a wait the current state is returned,
    // including 0, so the variable mirrors the input.
    const int mode = packed & 0x0F;
    if (!waiting) {
        switch (mode) {
            case 1: return in.dir4;
            case 2: return in.dir8;
            case 3: return in.dirUp ? 8 : 0;
            case 4: return in.dirDown ? 2 : 0;
            case 5: return in.dirLeft ? 4 : 0;
            case 6: return in.dirRight ? 6 : 0;
            case 7: return in.dirVertical;
            case 8: return in.dirHorizontal;
            default: return 0;
        }
    }
    // While waiting, a held decision or cancel that cleared ok keeps directions from ending the
    // wait.
    if (!ok) return 0;
    switch (mode) {
        case 1: return in.dir4Repeat;
        case 2: return in.dir8Repeat;
        case 7: return in.dirVerticalRepeat;
        case 8: return in.dirHorizontalRepeat;
        case 3: case 4: case 5: case 6: {
            // up, down, left, right: newly pressed, or held while the direction repeat pulses.
            static constexpr int kResult[4] = {8, 2, 4, 6};
            // dirPressed is indexed up, down, left, right, the same order as modes 3..6; a held
            // direction counts again only while the four-way repeat pulses.
            const int i = mode - 3;
            const uint8_t held[4] = {in.dirUp, in.dirDown, in.dirLeft, in.dirRight};
            if (in.dirPressed[i] != 0 || (held[i] != 0 && in.dir4Repeat != 0)) return kResult[i];
            return 0;
        }
        default: return 0;
    }
}

}  // namespace

void Game_Interpreter::UpdateKeyInput() {
    // On the frame a game was loaded, or while text input state is 1, nothing is read and any wait
    // stays as it is.
    if (g_LoadedThisFrame || g_SystemState.textInputState == 1) {
        keyCounter = 0;
        return;
    }
    // While waiting, the run loop has already stepped past the command.
    const int32_t index = keyWait ? line - 1 : line;
    // A missing command list or an index outside it ends the wait without storing anything.
    if (commands == nullptr || index < 0 || static_cast<size_t>(index) >= commands->size()) {
        keyWait = 0;
        keyCounter = 0;
        return;
    }
    const EventCommand& cmd = (*commands)[static_cast<size_t>(index)];
    const int32_t packed = Arg(cmd, 2);
    const bool waiting = keyWait != 0;
    const InputManager& in = g_InputManager;
    int result = 0;
    switch ((packed >> 8) & 0x0F) {
        case kDeviceBasic: result = ReadBasic(in, packed, waiting); break;
        // The first argument false asks for a report; CommandKeyInput passes true once at the
        // start to remember what is already held.
        case kDeviceKeyboard: result = ScanPressedKey(false, waiting, &keyInputLastKey, keyInputOption); break;
        case kDevicePad: result = ScanPressedPadButton(false, waiting, &keyInputLastPadButton, keyInputOption); break;
        case kDeviceMouse: result = ReadMouse(in, packed, waiting); break;
        case kDeviceSticks: result = ReadSticks(in, packed & 0x0F); break;
        case kDeviceHat: result = ReadHat(in, packed & 0x0F); break;
        // The touch point number comes from argument 3 resolved with GetValue, and the low four
        // bits pick X, Y or id.
        case kDeviceTouch: result = ReadTouch(GetValue(Arg(cmd, 3)), packed & 0x0F); break;
        default: break;
    }
    // An immediate read always stores, even 0; a wait stores only a nonzero result and clears
    // keyWait, which also stops UpdateKeyInput from reading line - 1.
    if (!waiting) {
        SetVariable(Arg(cmd, 1), result);
    } else if (result != 0) {
        SetVariable(Arg(cmd, 1), result);
        keyWait = 0;
    }
}

bool Game_Interpreter::CommandKeyInput() {
    const EventCommand& cmd = *currentCommand;
    const int32_t packed = Arg(cmd, 2);
    // The option is taken only when bit 12 is set and the command has at least four arguments;
    // otherwise it is 0.
    keyInputOption = (packed & kBitCode) != 0 && cmd.args.size() >= 4 ? GetValue(cmd.args[3]) : 0;
    keyRepeat = 0;
    if ((packed & kBitWait) == 0) {
        UpdateKeyInput();
        return true;
    }
    // From here on, UpdateKeyInput reads the command at line - 1 and keeps the wait until a
    // nonzero result.
    keyWait = 1;
    // What is held now is remembered so that it is not reported at once.
    const int device = (packed >> 8) & 0x0F;
    // Option -1 is passed while remembering, not the command's option.
    if (device == kDeviceKeyboard) ScanPressedKey(true, false, &keyInputLastKey, -1);
    if (device == kDevicePad) ScanPressedPadButton(true, false, &keyInputLastPadButton, -1);
    return true;
}

bool Game_Interpreter::CommandSimulateKeyInput() {
    const EventCommand& cmd = *currentCommand;
    const int32_t packed = Arg(cmd, 1);
    InputManager& in = g_InputManager;
    switch (DeviceOf(packed)) {
        case 0: {
            // Bit 3 has no input, so its slot is null and skipped; bits 4..7 name down, left,
            // right, up.
            uint8_t* const targets[8] = {&in.simDecision, &in.simCancel, &in.simSub, nullptr,
                                         &in.simDown,     &in.simLeft,   &in.simRight, &in.simUp};
            for (int bit = 0; bit < 8; ++bit) {
                if (targets[bit] != nullptr && (packed & (1 << bit)) != 0) *targets[bit] = 1;
            }
            break;
        }
        case 1: {
            // The key code is offset by 100 in 64 bits, so even the lowest int cannot overflow,
            // then clamped to the array: 105 gives index 5, 50 gives 0, 400 gives 255.
            const int64_t key = int64_t{GetValue(Arg(cmd, 2))} - 100;
            in.simKeys[std::clamp<int64_t>(key, 0, 255)] = 1;
            break;
        }
        case 2:
            if ((packed & 1) != 0) in.simMouseLeft = 1;
            if ((packed & 2) != 0) in.simMouseRight = 1;
            if ((packed & 4) != 0) in.simMouseMiddle = 1;
            if ((packed & 8) != 0) {
                in.simMouseX = GetValue(Arg(cmd, 2));
                in.simMouseY = GetValue(Arg(cmd, 3));
            }
            // The wheel also reads argument 2, so with bits 8 and 16 both set the wheel gets the
            // same value as X.
            if ((packed & 16) != 0) {
                in.simWheelSet = 1;
                in.simWheel = GetValue(Arg(cmd, 2));
            }
            break;
        default: break;
    }
    return true;
}

bool Game_Interpreter::CommandKeyInputEnable() {
    const EventCommand& cmd = *currentCommand;
    const int32_t packed = Arg(cmd, 1);
    InputManager& in = g_InputManager;
    switch (DeviceOf(packed)) {
        case 0: {
            // Bit 8 only: the player's own controls are off, key input and windows still see it.
            // Bit 9: off everywhere, also when bit 8 is set too.
            const bool everywhere = (packed & 0x200) != 0;
            // With neither bit 8 nor bit 9 set, both flags of each chosen input are set back to 1.
            const bool controls = (packed & 0x300) != 0;
            struct Pair {
                int bit;
                uint8_t* enable;
                uint8_t* control;
            };
            const Pair pairs[7] = {{0, &in.enDecision, &in.ctlDecision}, {1, &in.enCancel, &in.ctlCancel},
                                   {2, &in.enSub, &in.ctlSub},           {4, &in.enDown, &in.ctlDown},
                                   {5, &in.enLeft, &in.ctlLeft},         {6, &in.enRight, &in.ctlRight},
                                   {7, &in.enUp, &in.ctlUp}};
            for (const Pair& p : pairs) {
                if ((packed & (1 << p.bit)) == 0) continue;
                *p.enable = everywhere ? 0 : 1;
                *p.control = controls ? 0 : 1;
            }
            break;
        }
        case 1: {
            // Bit 8 set switches off, clear switches on. In mode 0, argument 2 is compared raw
            // with -1 before GetValue, so -1 means every key rather than a code to resolve.
            const uint8_t on = (packed & 0x100) == 0 ? 1 : 0;
            const int mode = packed & 0x0F;
            if (mode == 0) {
                if (Arg(cmd, 2) == -1) {
                    std::fill(std::begin(in.keyEnabled), std::end(in.keyEnabled), on);
                } else {
                    const int64_t key = int64_t{GetValue(Arg(cmd, 2))} - 100;
                    in.keyEnabled[std::clamp<int64_t>(key, 0, 255)] = on;
                }
            } else if (mode == 1) {
                in.enMouse = on;
            } else if (mode == 2) {
                in.enPad = on;
            } else if (mode == 3) {
                std::fill(std::begin(in.keyEnabled), std::end(in.keyEnabled), on);
                in.enMouse = on;
                in.enPad = on;
            }
            break;
        }
        default: break;
    }
    return true;
}
