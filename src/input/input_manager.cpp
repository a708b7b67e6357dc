/*
 * Builds each frame's input record: Update reads the pad, then the keyboard, then the live
 * buttons, directions and mouse, or takes the buttons and directions from the replay. It then
 * derives newly-pressed flags, repeat pulses, the combined directions and the function keys, and
 * ends by clearing the one-frame simulated input. Every device call goes through the InputDevices
 * table, which is the kit's unless g_InputDevices points elsewhere. Reset rebuilds the record from
 * its initialisers but carries over every last-frame value, so edge detection goes on across a
 * reset.
 */
#include "input/input_manager.h"

#include <algorithm>
#include <cstring>

#include "input/input_replay.h"
#include "input/key_config.h"
#include "kit/key_codes.h"
#include "kit/kit.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// The kit's functions, in the order of InputDevices' fields; Devices falls back to this table
// whenever g_InputDevices is null.
const InputDevices kKitDevices = {
    DxProcessMessages, DxIsWindowActive, DxGetKeyStateAll, DxGetPadInput,
    DxGetJoypadState,  DxGetPadTriggers, DxSetPadDeadZone, DxGetMousePosition,
    DxGetMouseButtons, DxGetMouseWheel,  DxSetMouseCursorVisible,
};

// At file scope rather than in the record, so the fresh record Reset builds cannot bring the
// dead-zone call back.
bool g_DeadZoneSet = false;  // once per run, not per reset

const InputDevices& Devices() { return g_InputDevices != nullptr ? *g_InputDevices : kKitDevices; }

// In the order of the held flags: F9 comes before F8.
constexpr uint8_t kFunctionKeys[11] = {kDxKeyF2, kDxKeyF3, kDxKeyF4, kDxKeyF5, kDxKeyF6, kDxKeyF7,
                                       kDxKeyF9, kDxKeyF8, kDxKeyF10, kDxKeyF11, kDxKeyF12};

// True on the frame the held count reaches the delay, then once every interval frames after it:
// with delay 3 and interval 2 it is true at 3, 5, 7 and so on, and never before 3.
bool Pulses(int n, int delay, int interval) {
    return n == delay || (n > delay && (n - delay) % interval == 0);
}

// A memset alone would leave each hat at 0, which the direction code reads as up; -1 is the
// centred value everywhere else here.
void ZeroPad(JoypadState& pad) {
    std::memset(&pad, 0, sizeof pad);
    for (int& pov : pad.POV) {
        pov = -1;
    }
}

// A diagonal hat alternates between its two cardinals, so four-way movement still follows it.
int FourWayFromHat(int angle, int lastCardinal) {
    // The four cardinals (0, 9000, 18000, 27000) pass through unchanged. For 4500 with last 0 the
    // result is 9000, and on the next frame, with last 9000, it is 0, so the choice flips each
    // frame.
    if (angle % 9000 == 0) {
        return angle;
    }
    switch (angle) {
    case 4500: return lastCardinal == 0 ? 9000 : 0;
    case 13500: return lastCardinal == 9000 ? 18000 : lastCardinal == 18000 ? 9000 : 18000;
    case 22500: return lastCardinal == 18000 ? 27000 : 18000;
    case 31500: return lastCardinal == 27000 ? 0 : lastCardinal == 0 ? 27000 : 0;
    default: return lastCardinal;  // not a multiple of 4500: keep the last choice
    }
}

}  // namespace

InputManager& GetInputManager() {
    g_InputManager.Reset();
    return g_InputManager;
}

// Every key starts enabled, and the hat reads centred rather than up.
InputManager::InputManager() {
    std::memset(keyEnabled, 1, sizeof keyEnabled);
    ZeroPad(padRaw);
}

// Every field's initialiser is its reset value. Last frame's values live outside the record and
// stay, so a key still held across a restart is not pressed anew.
void InputManager::Reset() {
    // Building a new record runs every field initialiser and the constructor, so only the
    // previous-frame values copied below survive.
    InputManager fresh;
    std::memcpy(fresh.prevLive_, prevLive_, sizeof prevLive_);
    std::memcpy(fresh.prevEffective_, prevEffective_, sizeof prevEffective_);
    std::memcpy(fresh.prevDir_, prevDir_, sizeof prevDir_);
    fresh.prevModCtrl_ = prevModCtrl_;
    fresh.prevModShift_ = prevModShift_;
    fresh.prevPrintKeys_ = prevPrintKeys_;
    fresh.prevEnter_ = prevEnter_;
    fresh.prevEsc_ = prevEsc_;
    fresh.prevWinKey_ = prevWinKey_;
    std::memcpy(fresh.prevFunction_, prevFunction_, sizeof prevFunction_);
    fresh.prevDir8_ = prevDir8_;
    fresh.sameDir8Frames_ = sameDir8Frames_;
    std::memcpy(fresh.activeBefore_, activeBefore_, sizeof activeBefore_);
    *this = fresh;
}

// -1000 marks "no simulated position"; ReadLiveDirectionsAndMouse tests for exactly that value.
void InputManager::ClearSimulatedInput() {
    simDecision = simCancel = simSub = simUp = simDown = simLeft = simRight = 0;
    std::memset(simKeys, 0, sizeof simKeys);
    simMouseLeft = simMouseMiddle = simMouseRight = simWheelSet = 0;
    simWheel = 0;
    simMouseX = simMouseY = -1000;
}

// Messages are pumped first so the joypad state read just after is current. Update sets povUsable
// back to 1 as soon as the hat reads centred.
void InputManager::ProbeJoypad() {
    const InputDevices& dev = Devices();
    povUsable = 1;
    dev.processMessages();
    JoypadState pad;
    ZeroPad(pad);
    dev.getJoypadState(1, &pad);
    // A hat that reads off-centre with nobody touching it is broken and would walk the player.
    if (pad.POV[0] != -1) {
        povUsable = 0;
    }
}

void InputManager::Update() {
    // Once PlayFrame has run out of data, every field keeps its last value.
    if (g_ReplayActive && g_ReplayFinished) {
        return;
    }
    const InputDevices& dev = Devices();
    // Cleared every frame, because only the live path sets them; under a replay the directions
    // come from PlayFrame instead.
    dirUp = dirDown = dirLeft = dirRight = 0;
    modCtrl = modShift = 0;
    escHeld = 0;
    const bool active = dev.isWindowActive() != 0;
    if (!g_DeadZoneSet) {
        dev.setPadDeadZone(1, 0.15);
        g_DeadZoneSet = true;
    }
    const bool padOn = active && enPad;

    // Pad.
    int trigL = -1, trigR = -1;
    if (padOn) {
        padMask = dev.getPadInput(1);
        ZeroPad(padRaw);
        dev.getJoypadState(1, &padRaw);
        dev.getPadTriggers(1, &trigL, &trigR);
        // A -1 from either trigger means no trigger reading. A trigger at 10 or more sets 0x4000
        // (left) or 0x8000 (right), so with trigL at 12 the left trigger feeds liveExtra through
        // 0x4000.
        if (trigL >= 0 && trigR >= 0) {
            if (trigL >= 10) padMask |= 0x4000;
            if (trigR >= 10) padMask |= 0x8000;
        }
        // A centred reading clears the broken-hat verdict from ProbeJoypad.
        if (padRaw.POV[0] == -1) {
            povUsable = 1;
        }
    } else {
        padMask = 0;
        ZeroPad(padRaw);
    }
    xinputLeft = trigL;
    xinputRight = trigR;

    // Keys.
    std::memcpy(keyPrevState, keyState, sizeof keyState);
    char raw[256] = {};
    dev.getKeyStateAll(raw);
    for (int k = 0; k < 256; ++k) {
        keyRawState[k] = raw[k] ? 1 : 0;
        // keyRawState ignores focus, which lets the Windows key be seen while the window is
        // inactive; keyState reads nothing without focus.
        keyState[k] = active ? keyRawState[k] : 0;
    }
    if (padOn) {
        stickX = padRaw.X;
        stickY = padRaw.Y;
        stickRx = padRaw.Rx;
        stickRy = padRaw.Ry;
        stickZ = padRaw.Z;
        triggerLeft = trigL;
        triggerRight = trigR;
    } else {
        stickX = stickY = stickRx = stickRy = stickZ = 0;
        triggerLeft = triggerRight = -1;
    }

    // Hat.
    if (padOn) {
        povAngle = padRaw.POV[0];
        if (povAngle >= 0) {
            povLastCardinal = povFourWay = FourWayFromHat(povAngle, povLastCardinal);
        } else {
            povLastCardinal = povFourWay = -1;
        }
    } else {
        povAngle = povLastCardinal = povFourWay = -1;
    }

    // A disabled key can still be simulated, since simKeys bypasses keyEnabled.
    for (int k = 0; k < 256; ++k) {
        keyState[k] = ((keyState[k] && keyEnabled[k]) || simKeys[k]) ? 1 : 0;
    }
    simulatedEnter = simKeys[kDxKeyEnter];
    dir8 = dir4 = 0;

    const KeyConfig& config = KeyConfigOf(nullptr);
    auto key = [this](int k) { return keyState[k] != 0; };
    // Replay input is used only outside PlayFrame; an Update reached from a report box during
    // PlayFrame reads the live devices.
    const bool replaying = g_ReplayActive != 0 && !playingReplayFrame_;
    if (!replaying) {
        ReadLiveDirectionsAndMouse(active);
        // Simulated buttons count even when the matching enable is off.
        liveDecision = (simDecision || (enDecision && ((padMask & config.padDecision) ||
                                                       ConfiguredKeyHeld(keyState, config.keyDecision) ||
                                                       key(kDxKeyEnter) || key(kDxKeySpace) || key(kDxKeyNumpadEnter))))
                           ? 1 : 0;
        liveCancel = (simCancel || (enCancel && ((padMask & config.padCancel) ||
                                                 ConfiguredKeyHeld(keyState, config.keyCancel) ||
                                                 key(kDxKeyNumpad0) || key(kDxKeyInsert) || key(kDxKeyEscape) ||
                                                 key(kDxKeyBackspace))))
                         ? 1 : 0;
        liveSub = (simSub || (enSub && ((padMask & config.padSub) || key(kDxKeyLeftShift) || key(kDxKeyRightShift) ||
                                        ConfiguredKeyHeld(keyState, config.keySub))))
                      ? 1 : 0;
        liveExtra = (active && (padMask & 0x4000)) ? 1 : 0;
        escHeld = key(kDxKeyEscape) ? 1 : 0;
        escPressed = escHeld && !prevEsc_;
        prevEsc_ = escHeld;
    } else {
        // Under a replay the live buttons are still read, ignoring enables and simulated input, so
        // the live pressed flags keep working while the effective buttons come from PlayFrame.
        liveDecision = ((padMask & config.padDecision) || ConfiguredKeyHeld(keyState, config.keyDecision) ||
                        key(kDxKeyEnter) || key(kDxKeySpace))
                           ? 1 : 0;
        liveCancel = ((padMask & config.padCancel) || ConfiguredKeyHeld(keyState, config.keyCancel) ||
                      key(kDxKeyNumpad0) || key(kDxKeyInsert) || key(kDxKeyKanji) || key(kDxKeyEscape) ||
                      key(kDxKeyBackspace))
                         ? 1 : 0;
        liveSub = ((padMask & config.padSub) || key(kDxKeyLeftShift) || key(kDxKeyRightShift) ||
                   ConfiguredKeyHeld(keyState, config.keySub))
                      ? 1 : 0;
        liveExtra = (active && (padMask & 0x4000)) ? 1 : 0;
    }
    uint8_t* live[4] = {&liveDecision, &liveCancel, &liveSub, &liveExtra};
    uint8_t* livePressed[4] = {&liveDecisionPressed, &liveCancelPressed, &liveSubPressed, &liveExtraPressed};
    // Each pressed flag is a rising edge: it is set only on the first frame its button is held.
    for (int i = 0; i < 4; ++i) {
        *livePressed[i] = *live[i] && !prevLive_[i];
        prevLive_[i] = *live[i];
    }

    if (!replaying) {
        decision = liveDecision;
        cancel = liveCancel;
        sub = liveSub;
        extra = liveExtra;
        // Not recorded while nested inside PlayFrame, so a report box's polling never adds frames
        // to the data being played.
        if (!playingReplayFrame_) {
            g_ReplayRecorder.RecordFrame(dirUp, dirDown, dirLeft, dirRight, decision, cancel, sub, extra);
        }
    } else {
        // Set around the call so that an Update from the report box inside PlayFrame takes the
        // live path and leaves the recorder alone.
        playingReplayFrame_ = true;
        g_ReplayRecorder.PlayFrame(dirUp, dirDown, dirLeft, dirRight, decision, cancel, sub, extra);
        playingReplayFrame_ = false;
    }

    uint8_t* eff[4] = {&decision, &cancel, &sub, &extra};
    uint8_t* effPressed[4] = {&decisionPressed, &cancelPressed, &subPressed, &extraPressed};
    for (int i = 0; i < 4; ++i) {
        *effPressed[i] = *eff[i] && !prevEffective_[i];
        prevEffective_[i] = *eff[i];
    }
    decisionHeldFrames = decision ? decisionHeldFrames + 1 : 0;
    cancelHeldFrames = cancel ? cancelHeldFrames + 1 : 0;

    ResolveDirections();

    // The repeat settings are divided by the frame step and clamped to at least one frame:
    // keyRepeatFirst 24 with g_FrameStep 2 gives a delay of 12.
    const int delay = std::max(1, g_SystemState.keyRepeatFirst / std::max(1, g_FrameStep));
    const int interval = std::max(1, g_SystemState.keyRepeatNext / std::max(1, g_FrameStep));
    decisionRepeat = decisionHeldFrames > 0 && Pulses(decisionHeldFrames, delay, interval) ? 1 : 0;
    cancelRepeat = cancelHeldFrames > 0 && Pulses(cancelHeldFrames, delay, interval) ? 1 : 0;
    // On pulse frames the held directions replace the pressed-only values ResolveDirections just
    // wrote into the repeat fields.
    if (sameDir8Frames_ > 0 && Pulses(sameDir8Frames_, delay, interval)) {
        dir4Repeat = dir4;
        dir8Repeat = dir8;
        dirVerticalRepeat = dirVertical;
        dirHorizontalRepeat = dirHorizontal;
    }

    uint8_t* held[11] = {&keyF2, &keyF3, &keyF4, &keyF5, &keyF6, &keyF7, &keyF9, &keyF8, &keyF10, &keyF11, &keyF12};
    uint8_t* pressed[11] = {&keyF2Pressed, &keyF3Pressed, &keyF4Pressed, &keyF5Pressed,
                            &keyF6Pressed, &keyF7Pressed, &keyF9Pressed, &keyF8Pressed,
                            &keyF10Pressed, &keyF11Pressed, &keyF12Pressed};
    // Under a replay the function-key fields and their previous values are not touched.
    if (!replaying) {
        for (int i = 0; i < 11; ++i) {
            *held[i] = active && keyState[kFunctionKeys[i]] ? 1 : 0;
            *pressed[i] = *held[i] && !prevFunction_[i];
        }
        // Index 8 is F10 in kFunctionKeys' order, and it must be read before the loop below
        // overwrites it.
        keyF10Released = prevFunction_[8] && !keyF10;
        for (int i = 0; i < 11; ++i) {
            prevFunction_[i] = *held[i];
        }
    }

    // Simulated input lasts one frame: whatever set it must set it again before the next Update.
    ClearSimulatedInput();
}

void InputManager::ReadLiveDirectionsAndMouse(bool active) {
    const InputDevices& dev = Devices();
    const SystemState& settings = g_SystemState;
    auto key = [this](int k) { return keyState[k] != 0; };
    // The hat needs neither focus nor the enables; povAngle is -1 without them anyway.
    const int hat = povAngle;
    auto hatIn = [&](int lo, int hi) {
        return povUsable && settings.povHatDirection && hat >= 0 && hat >= lo && hat <= hi;
    };
    const bool stick = settings.leftStickDirection != 0;
    // The stick counts beyond ±50. The hat ranges share their edges, so 4500 gives both up and
    // right.
    dirUp = simUp || (active && enUp && ((stick && stickY <= -50) || key(kDxKeyUp) || key(kDxKeyNumpad8))) ||
            hatIn(0, 4500) || hatIn(31500, 36000);
    dirDown = simDown || (active && enDown && ((stick && stickY >= 50) || key(kDxKeyDown) || key(kDxKeyNumpad2))) ||
              hatIn(13500, 22500);
    dirLeft = simLeft || (active && enLeft && ((stick && stickX <= -50) || key(kDxKeyLeft) || key(kDxKeyNumpad4))) ||
              hatIn(22500, 31500);
    dirRight = simRight || (active && enRight && ((stick && stickX >= 50) || key(kDxKeyRight) || key(kDxKeyNumpad6))) ||
               hatIn(4500, 13500);

    // Mouse position: kept from last frame while it is not read.
    int x = mouseRawX, y = mouseRawY;
    const bool mouseOn = active && enMouse;
    if (mouseOn) {
        dev.getMousePosition(&x, &y);
    }
    if (simMouseX != -1000) x = simMouseX;
    if (simMouseY != -1000) y = simMouseY;
    // Tested on raw window coordinates, before clamping and scaling.
    const bool inside = x >= 0 && x <= g_ScreenWidth && y >= 0 && y <= g_ScreenHeight;
    const int buttons = mouseOn ? dev.getMouseButtons() : 0;
    const uint8_t simulated[3] = {simMouseLeft, simMouseRight, simMouseMiddle};
    for (int i = 0; i < 3; ++i) {
        // A button counts only when it goes down inside the screen, but once held it stays held
        // when dragged outside. The simulated order left, right, middle matches mouseHeld.
        const bool device = (buttons & (1 << i)) && (inside || mouseHeld[i]);
        const uint8_t now = (simulated[i] || device) ? 1 : 0;
        mousePressed[i] = now && !mouseHeld[i];
        mouseHeld[i] = now;
    }
    int wheel = 0;
    if (simWheelSet) {
        wheel = simWheel;
    } else if (mouseOn) {
        wheel = dev.getMouseWheel(1);
    }
    // The wheel reads 0 unless the window was active on the two previous frames, so for two frames
    // after focus returns the wheel is ignored.
    if (!(activeBefore_[0] && activeBefore_[1])) {
        wheel = 0;
    }
    mouseWheel = wheel;
    activeBefore_[1] = activeBefore_[0];
    activeBefore_[0] = active ? 1 : 0;

    // With the cursor setting off, the cursor is hidden while y is on the screen and shown when
    // the window is inactive or y is below -1; at y = -1 it keeps its state. The want != -1 test
    // stops the unknown state from ever being sent.
    if (!settings.cursorShown) {
        int want = cursorVisible_;
        if (!active) {
            want = 1;
        } else if (y >= 0) {
            want = 0;
        } else if (y < -1) {
            want = 1;
        }
        if (want != cursorVisible_ && want != -1) {
            dev.setMouseCursorVisible(want);
            cursorVisible_ = want;
        }
    }

    // The raw position stays unclamped for the next frame. The scaled one is clamped, then
    // divided: at scale 2 on a 1280-wide screen, x = 1400 becomes 1280, then 640.
    mouseRawX = x;
    mouseRawY = y;
    x = std::clamp(x, 0, std::max(0, g_ScreenWidth));
    y = std::clamp(y, 0, std::max(0, g_ScreenHeight));
    if (g_ScreenScale >= 2) {
        x /= g_ScreenScale;
        y /= g_ScreenScale;
    }
    mouseX = x;
    mouseY = y;
    mouseDX = x - mousePrevX;
    mouseDY = y - mousePrevY;
    mousePrevX = x;
    mousePrevY = y;

    // Without focus every modifier and print key reads released, so returning focus with one held
    // gives a fresh press.
    if (active) {
        modCtrl = key(kDxKeyRightCtrl) || key(kDxKeyLeftCtrl);
        modShift = key(kDxKeyLeftShift) || key(kDxKeyRightShift);
        printKeys = key(kDxKeyPrintScreen) || key(kDxKeyScrollLock) || key(kDxKeyPause);
    } else {
        modCtrl = modShift = printKeys = 0;
    }
    modCtrlPressed = modCtrl && !prevModCtrl_;
    modShiftPressed = modShift && !prevModShift_;
    printKeysPressed = printKeys && !prevPrintKeys_;
    prevModCtrl_ = modCtrl;
    prevModShift_ = modShift;
    prevPrintKeys_ = printKeys;
    modAlt = active && (key(kDxKeyLeftAlt) || key(kDxKeyRightAlt));
    enterHeld = key(kDxKeyEnter);
    enterPressed = enterHeld && !prevEnter_;
    prevEnter_ = enterHeld;
    // Read from the raw table so the Windows key is seen even without focus.
    winKeyHeld = keyRawState[kDxKeyLeftWindows] || keyRawState[kDxKeyRightWindows];
    winKeyPressed = winKeyHeld && !prevWinKey_;
    prevWinKey_ = winKeyHeld;
}

void InputManager::ResolveDirections() {
    // Numpad layout: 8 up, 2 down, 4 left, 6 right; the diagonals below are 7, 9, 1 and 3.
    const uint8_t now[4] = {dirUp, dirDown, dirLeft, dirRight};
    const int codes[4] = {8, 2, 4, 6};
    uint8_t newly[4];
    for (int i = 0; i < 4; ++i) {
        newly[i] = now[i] && !prevDir_[i];
    }
    auto held = [&](int code) {
        for (int i = 0; i < 4; ++i) {
            if (codes[i] == code) return now[i] != 0;
        }
        return false;
    };

    // Vertical and horizontal pairs: newest wins; on its release the other one, if held.
    if (newly[0]) newestVertical = 8;
    if (newly[1]) newestVertical = 2;
    // Hold up, then press down and the pair gives 2; release down while up is still held and it
    // returns to 8.
    if (newestVertical != 0 && !held(newestVertical)) {
        const int other = newestVertical == 8 ? 2 : 8;
        newestVertical = held(other) ? other : 0;
    }
    if (newly[2]) newestHorizontal = 4;
    if (newly[3]) newestHorizontal = 6;
    if (newestHorizontal != 0 && !held(newestHorizontal)) {
        const int other = newestHorizontal == 4 ? 6 : 4;
        newestHorizontal = held(other) ? other : 0;
    }

    // Four-way: the newest press; after a release the fixed order for the released direction.
    int last = 0;
    // If several directions start on the same frame, the last in the order up, down, left, right
    // wins.
    for (int i = 0; i < 4; ++i) {
        if (newly[i]) last = codes[i];
    }
    if (last != 0) fourWayChoice = static_cast<uint8_t>(last);
    // Up released while left and right are both held: kAfterUp tries 2, then 4, so the choice
    // becomes 4.
    if (fourWayChoice != 0 && !held(fourWayChoice)) {
        static const int kAfterUp[3] = {2, 4, 6}, kAfterDown[3] = {8, 4, 6};
        static const int kAfterLeft[3] = {6, 8, 2}, kAfterRight[3] = {4, 8, 2};
        const int* order = fourWayChoice == 8   ? kAfterUp
                           : fourWayChoice == 2 ? kAfterDown
                           : fourWayChoice == 4 ? kAfterLeft
                                                : kAfterRight;
        fourWayChoice = 0;
        for (int i = 0; i < 3; ++i) {
            if (held(order[i])) {
                fourWayChoice = static_cast<uint8_t>(order[i]);
                break;
            }
        }
    }

    if (newestVertical == 8) {
        dir8 = newestHorizontal == 4 ? 7 : newestHorizontal == 6 ? 9 : 8;
    } else if (newestVertical == 2) {
        dir8 = newestHorizontal == 4 ? 1 : newestHorizontal == 6 ? 3 : 2;
    } else {
        dir8 = newestHorizontal;
    }
    // Counts frames of an unchanged nonzero dir8, for the repeat pulses in Update: holding right
    // gives 0 on its first frame, then 1, 2 and so on.
    sameDir8Frames_ = (dir8 == 0 || dir8 != prevDir8_) ? 0 : sameDir8Frames_ + 1;
    dir4 = fourWayChoice;
    dirVertical = newestVertical;
    dirHorizontal = newestHorizontal;
    dir4Pressed = last;
    // Holds the new dir8 only on the frame it changes. The repeat fields start equal to the
    // pressed values, and Update overwrites them on pulse frames.
    dir8Changed = dir8 != prevDir8_ ? dir8 : 0;
    dir8Repeat = dir8Changed;
    dir4Repeat = dir4Pressed;
    dirVerticalPressed = (newestVertical == 8 && newly[0]) || (newestVertical == 2 && newly[1]) ? dirVertical : 0;
    dirHorizontalPressed =
        (newestHorizontal == 4 && newly[2]) || (newestHorizontal == 6 && newly[3]) ? dirHorizontal : 0;
    dirVerticalRepeat = dirVerticalPressed;
    dirHorizontalRepeat = dirHorizontalPressed;
    prevDir8_ = dir8;
    for (int i = 0; i < 4; ++i) {
        dirPressed[i] = newly[i];
        prevDir_[i] = now[i];
    }
}
