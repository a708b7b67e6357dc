#pragma once
// This frame's keyboard, pad and mouse state and the flags derived from it, built once per frame.
#include <cstdint>

#include "kit/input.h"

// The devices the manager reads; the kit's by default. Tests point g_InputDevices elsewhere.
struct InputDevices {
    int (*processMessages)();
    int (*isWindowActive)();
    int (*getKeyStateAll)(char keys[256]);
    int (*getPadInput)(int device);
    int (*getJoypadState)(int device, JoypadState* out);
    int (*getPadTriggers)(int device, int* left, int* right);
    int (*setPadDeadZone)(int device, double zone);
    int (*getMousePosition)(int* x, int* y);
    int (*getMouseButtons)();
    int (*getMouseWheel)(int reset);
    int (*setMouseCursorVisible)(int visible);
};
extern const InputDevices* g_InputDevices;  // null = the kit

class InputManager {
public:
    InputManager();

    void Reset();
    void ProbeJoypad();
    void ClearSimulatedInput();
    void Update();

    // Mouse.
    uint8_t mouseHeld[3] = {};  // left, right, middle
    int mouseX = 0, mouseY = 0, mouseWheel = 0, mouseDX = 0, mouseDY = 0;
    uint8_t mousePressed[3] = {};
    int mouseRawX = 0, mouseRawY = 0, mousePrevX = 0, mousePrevY = 0;

    // Directions and modifiers.
    uint8_t dirUp = 0, dirDown = 0, dirLeft = 0, dirRight = 0;
    uint8_t modCtrl = 0, modShift = 0, modCtrlPressed = 0, modShiftPressed = 0, modAlt = 0;
    int dir8 = 0, dir4 = 0, dir4Pressed = 0, dir4Repeat = 0, dir8Repeat = 0, dir8Changed = 0;
    int dirVertical = 0, dirVerticalPressed = 0, dirVerticalRepeat = 0;
    int dirHorizontal = 0, dirHorizontalPressed = 0, dirHorizontalRepeat = 0;
    uint8_t dirPressed[4] = {};    // up, down, left, right newly held this frame
    uint8_t newestVertical = 0;    // 0 none, 8 up, 2 down
    uint8_t newestHorizontal = 0;  // 0 none, 4 left, 6 right
    uint8_t fourWayChoice = 0;     // 0 none, 8, 2, 4, 6

    // Buttons.
    uint8_t liveDecision = 0, liveCancel = 0, liveSub = 0, liveExtra = 0;
    uint8_t liveDecisionPressed = 0, liveCancelPressed = 0, liveSubPressed = 0, liveExtraPressed = 0;
    uint8_t decision = 0, cancel = 0, sub = 0, extra = 0;
    uint8_t decisionPressed = 0, cancelPressed = 0, subPressed = 0, extraPressed = 0;
    uint8_t printKeys = 0, printKeysPressed = 0;

    // Function keys, held and newly pressed (F10 also released).
    uint8_t keyF2 = 0, keyF2Pressed = 0, keyF3 = 0, keyF3Pressed = 0, keyF4 = 0, keyF4Pressed = 0;
    uint8_t keyF5 = 0, keyF5Pressed = 0, keyF6 = 0, keyF6Pressed = 0, keyF7 = 0, keyF7Pressed = 0;
    uint8_t keyF9 = 0, keyF9Pressed = 0, keyF8 = 0, keyF8Pressed = 0;
    uint8_t keyF10 = 0, keyF10Pressed = 0, keyF10Released = 0;
    uint8_t keyF11 = 0, keyF11Pressed = 0, keyF12 = 0, keyF12Pressed = 0;

    // Key tables indexed by key code.
    uint8_t keyState[256] = {};
    uint8_t keyRawState[256] = {};
    uint8_t keyPrevState[256] = {};

    int decisionRepeat = 0, cancelRepeat = 0, decisionHeldFrames = 0, cancelHeldFrames = 0;
    uint8_t enterHeld = 0, enterPressed = 0;
    int padMask = 0;

    // One-frame simulated input.
    uint8_t simDecision = 0, simCancel = 0, simSub = 0;
    uint8_t simUp = 0, simDown = 0, simLeft = 0, simRight = 0;
    uint8_t simKeys[256] = {};
    uint8_t simMouseLeft = 0, simMouseMiddle = 0, simMouseRight = 0, simWheelSet = 0;
    int simWheel = 0, simMouseX = -1000, simMouseY = -1000;

    // Enables: events' own, then the player's controls.
    uint8_t keyEnabled[256] = {};
    uint8_t enDecision = 1, enCancel = 1, enSub = 1, enUp = 1, enDown = 1, enLeft = 1, enRight = 1;
    uint8_t ctlDecision = 1, ctlCancel = 1, ctlSub = 1, ctlUp = 1, ctlDown = 1, ctlLeft = 1, ctlRight = 1;
    uint8_t enMouse = 1, enPad = 1;

    uint8_t escHeld = 0, escPressed = 0, winKeyHeld = 0, winKeyPressed = 0;
    uint8_t povUsable = 1;
    uint8_t simulatedEnter = 0;

    // Pad.
    JoypadState padRaw{};
    int xinputLeft = -1, xinputRight = -1;  // the triggers as last read, -1 without XInput
    int povAngle = -1, povLastCardinal = -1, povFourWay = -1;
    int stickX = 0, stickY = 0, stickZ = 0, stickRx = 0, stickRy = 0;
    int triggerLeft = 0, triggerRight = 0;

private:
    void ReadLiveDirectionsAndMouse(bool active);
    void ResolveDirections();

    // Outside the record, so Reset keeps them: last frame's values of everything with a newly-pressed
    // form, the same-dir8 count and the window's recent activity.
    uint8_t prevLive_[4] = {};
    uint8_t prevEffective_[4] = {};
    // Set while the replay plays a frame: its reports wait for the player through Update, which then
    // reads the live buttons and leaves the recorder alone.
    bool playingReplayFrame_ = false;
    uint8_t prevDir_[4] = {};  // up, down, left, right
    uint8_t prevModCtrl_ = 0, prevModShift_ = 0, prevPrintKeys_ = 0, prevEnter_ = 0, prevEsc_ = 0, prevWinKey_ = 0;
    uint8_t prevFunction_[11] = {};
    int prevDir8_ = 0;
    int sameDir8Frames_ = 0;
    uint8_t activeBefore_[2] = {};  // the window was active one and two frames ago
    int cursorVisible_ = -1;        // -1 unknown, as after a reset, which sets the cursor itself
};

// Resets the record and returns it.
InputManager& GetInputManager();

extern InputManager g_InputManager;
