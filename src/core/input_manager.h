#pragma once
// This frame's keyboard, pad and mouse state and the flags derived from it.
#include <cstdint>

// Not yet built: device reading, directions, key repeat, enables, simulated input, key configuration
// and replay. Only the flags that the error box waits on are here.
class InputManager {
public:
    // Reads the devices once per frame. Not yet built: no device is read, so every flag reads as
    // released.
    void Update();

    // Effective decision button: held this frame, and newly pressed this frame.
    uint8_t decision = 0;
    uint8_t decisionPressed = 0;
    // Mouse buttons: left, right, middle.
    uint8_t mouseHeld[3] = {0, 0, 0};
    uint8_t mousePressed[3] = {0, 0, 0};
    // Function keys, held and newly pressed.
    uint8_t keyF11 = 0;
    uint8_t keyF11Pressed = 0;
    uint8_t keyF12 = 0;
    uint8_t keyF12Pressed = 0;
};

extern InputManager g_InputManager;
