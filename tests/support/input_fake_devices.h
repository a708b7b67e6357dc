#pragma once
// Devices for the input manager that tests set directly, in place of the kit.
#include "input/input_manager.h"

namespace dunro_test {

struct FakeInput {
    int active = 1;
    char keys[256] = {};
    int padMask = 0;
    JoypadState pad{};
    int triggerLeft = -1, triggerRight = -1;
    int mouseX = 0, mouseY = 0, mouseButtons = 0, wheel = 0;
    int cursorCalls = 0, cursorVisible = -1;
    double deadZone = -1;
};

// Points g_InputDevices at the fake, replaces g_InputManager and resets the replay state; undone on
// destruction.
class FakeInputScope {
public:
    FakeInputScope();
    ~FakeInputScope();
    FakeInput& fake;
};

}  // namespace dunro_test
