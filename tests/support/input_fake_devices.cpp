/*
 * Provides a table of input-device callbacks that read from and write to one global FakeInput, and
 * a scope that points the input manager at that table with fresh state. Tests change fields
 * through FakeInputScope::fake, and the lambdas return those values the next time the manager
 * polls.
 */
#include "support/input_fake_devices.h"

#include "input/input_replay.h"

namespace dunro_test {
namespace {

FakeInput g_Fake;

const InputDevices kFakeDevices = {
    [] { return 0; },
    [] { return g_Fake.active; },
    [](char keys[256]) {
        for (int i = 0; i < 256; ++i) keys[i] = g_Fake.keys[i];
        return 0;
    },
    [](int) { return g_Fake.padMask; },
    [](int, JoypadState* out) {
        *out = g_Fake.pad;
        return 0;
    },
    [](int, int* l, int* r) {
        *l = g_Fake.triggerLeft;
        *r = g_Fake.triggerRight;
        return 0;
    },
    [](int, double zone) {
        g_Fake.deadZone = zone;
        return 0;
    },
    [](int* x, int* y) {
        *x = g_Fake.mouseX;
        *y = g_Fake.mouseY;
        return 0;
    },
    [] { return g_Fake.mouseButtons; },
    [](int reset) {
        // Returns the wheel movement gathered so far and clears it only when reset is nonzero.
        const int w = g_Fake.wheel;
        if (reset) g_Fake.wheel = 0;
        return w;
    },
    [](int visible) {
        // Counts the calls so tests can check how often cursor visibility was set, as well as its
        // last value.
        ++g_Fake.cursorCalls;
        g_Fake.cursorVisible = visible;
        return 0;
    },
};

}  // namespace

FakeInputScope::FakeInputScope() : fake(g_Fake) {
    g_Fake = FakeInput{};
    // Every POV slot starts at -1 instead of the zero that value-initialising the pad gives.
    for (int& pov : g_Fake.pad.POV) pov = -1;
    g_InputDevices = &kFakeDevices;
    // A whole new manager: Reset would keep the last test's held keys as last frame's.
    g_InputManager = InputManager();
    g_ReplayRecorder = ReplayRecorder();
    g_ReplayActive = g_ReplayFinished = 0;
}

FakeInputScope::~FakeInputScope() {
    // The replay recorder is left alone here; the next scope's constructor replaces it.
    g_InputDevices = nullptr;
    g_InputManager = InputManager();
    g_ReplayActive = g_ReplayFinished = 0;
}

}  // namespace dunro_test
