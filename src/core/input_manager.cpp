#include "core/input_manager.h"

void InputManager::Update() {
    // Not yet built: the kit's keyboard, pad and mouse are not read yet.
    decision = decisionPressed = 0;
    for (int i = 0; i < 3; ++i) {
        mouseHeld[i] = mousePressed[i] = 0;
    }
    keyF11 = keyF11Pressed = keyF12 = keyF12Pressed = 0;
}
