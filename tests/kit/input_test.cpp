// Keyboard, mouse, touch and pads as the kit reports them, fed with pushed SDL events and virtual
// joysticks on the offscreen window.
#include <SDL.h>

#include <cstring>
#include <utility>
#include <vector>

#include "kit/key_codes.h"
#include "kit/kit_internal.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

// Events carry this SDL id so that each pushed event reads as input to the kit's offscreen main
// window.
Uint32 MainWindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(DxGetMainWindow())); }

// SDL_PushEvent returns 1 once the event is queued. A failing ASSERT here ends only this helper,
// not the calling test, so the test goes on and its own checks then fail.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// The sym defaults to unknown, so every code the tests expect must come from the scancode alone;
// the layout test gives a differing sym to check that.
void PushKey(SDL_Scancode scancode, bool down, SDL_Keycode sym = SDLK_UNKNOWN) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = MainWindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    Push(e);
}

void PushWindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = MainWindowId();
    e.window.event = id;
    Push(e);
}

void PushMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = MainWindowId();
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
}

// The position defaults to (10, 10), so the button tests need no motion event first.
void PushButton(Uint8 button, bool down, int x = 10, int y = 10) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = MainWindowId();
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    Push(e);
}

// The touch device is always 3, which the touch test reads back as the device. The x and y values
// are fractions of the window, from 0 to 1.
void PushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 3;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.windowID = MainWindowId();
    Push(e);
}

// DxGetKeyStateAll fills one byte per DirectInput code. The indices come back in ascending order,
// so a test can compare them to an exact vector, and an empty vector means no key is held.
std::vector<int> HeldKeys() {
    char keys[256];
    EXPECT_EQ(DxGetKeyStateAll(keys), 0);
    std::vector<int> held;
    for (int i = 0; i < 256; ++i) {
        if (keys[i]) held.push_back(i);
    }
    return held;
}

class InputTest : public KitTest {
protected:
    // One pump first takes in whatever the kit queued before the test began.
    void SetUp() override {
        KitTest::SetUp();
        Pump();
    }
    void TearDown() override {
        // Leave nothing held for the next test.
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        // Losing focus clears every held key and button, and gaining it back restores the active
        // window. The wheel read with 1 clears any leftover scroll.
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        Pump();
        DxGetMouseWheel(1);
        KitTest::TearDown();
    }
    // DxProcessMessages moves queued SDL events into the kit's state. The kit's held keys, buttons
    // and touches change only here.
    static void Pump() { ASSERT_EQ(DxProcessMessages(), 0); }
};

struct KeyCase {
    SDL_Scancode scancode;
    int code;
};

// DirectInput codes by key position; E0 keys carry 0x80.
const KeyCase kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_Q, 0x10},   {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},  {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_X, 0x2D},      {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_LALT, 0x38},   {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_F1, 0x3B},     {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_8, 0x48},   {SDL_SCANCODE_KP_0, 0x52},   {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},  {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},   {SDL_SCANCODE_PAUSE, 0xC5},  {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},     {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_DOWN, 0xD0},   {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},   {SDL_SCANCODE_RGUI, 0xDC},   {SDL_SCANCODE_APPLICATION, 0xDD},
};

TEST_F(InputTest, KeysReportTheirPositionCodes) {
    // Each key is pressed on its own, so the only held code must be its own. It is released before
    // the next key, so a code that sticks shows up as a failure.
    for (const KeyCase& k : kKeys) {
        PushKey(k.scancode, true);
        Pump();
        EXPECT_EQ(HeldKeys(), std::vector<int>{k.code}) << SDL_GetScancodeName(k.scancode);
        PushKey(k.scancode, false);
        Pump();
        EXPECT_TRUE(HeldKeys().empty());
    }
}

TEST_F(InputTest, TheSameKeyGivesTheSameCodeWhateverSymbolTheLayoutPrints) {
    // A French layout prints "q" on the key at the US "A" position.
    PushKey(SDL_SCANCODE_A, true, SDLK_q);
    PushKey(SDL_SCANCODE_Z, true, SDLK_w);
    Pump();
    EXPECT_EQ(HeldKeys(), (std::vector<int>{0x1E, 0x2C}));
}

TEST(KeyCodes, JapaneseKeyboardsReportKeysByTheirPrintedMeaning) {
    const KeyCase jis[] = {{SDL_SCANCODE_EQUALS, 0x90},      {SDL_SCANCODE_LEFTBRACKET, 0x91},
                           {SDL_SCANCODE_APOSTROPHE, 0x92},  {SDL_SCANCODE_RIGHTBRACKET, 0x1A},
                           {SDL_SCANCODE_BACKSLASH, 0x1B},   {SDL_SCANCODE_GRAVE, 0x94},
                           {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
                           {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
                           {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_A, 0x1E}};
    // With true, the punctuation keys take their Japanese codes: EQUALS gives 0x90 but 0x0D on the
    // other layout. An unknown scancode or one past SDL_NUM_SCANCODES gives 0.
    for (const KeyCase& k : jis) EXPECT_EQ(kit::KeyCodeFromScancode(k.scancode, true), k.code) << k.scancode;
    EXPECT_EQ(kit::KeyCodeFromScancode(SDL_SCANCODE_EQUALS, false), 0x0D);
    EXPECT_EQ(kit::KeyCodeFromScancode(SDL_SCANCODE_LEFTBRACKET, false), 0x1A);
    EXPECT_EQ(kit::KeyCodeFromScancode(SDL_SCANCODE_UNKNOWN, false), 0);
    EXPECT_EQ(kit::KeyCodeFromScancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5), false), 0);
}

TEST_F(InputTest, KeysReadReleasedWhileTheWindowIsInactiveAndAfterFocusLoss) {
    // The order below matters. X is held first, then focus is lost, which must drop X. A key
    // pressed while inactive must never appear, even after focus comes back.
    PushKey(SDL_SCANCODE_X, true);
    Pump();
    ASSERT_EQ(HeldKeys(), std::vector<int>{0x2D});
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    EXPECT_EQ(DxIsWindowActive(), 0);
    EXPECT_TRUE(HeldKeys().empty());
    // A key reported while inactive does not show; nothing held survives the focus loss.
    PushKey(SDL_SCANCODE_C, true);
    Pump();
    EXPECT_TRUE(HeldKeys().empty());
    PushKey(SDL_SCANCODE_C, false);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    EXPECT_TRUE(HeldKeys().empty());
}

// Every key of the wait table let go, then F6 tapped: a wait that missed its answer among the
// pushed events returns F6 a second later instead of hanging.
Uint32 ReleaseAllThenTapF6(Uint32 interval, void*) {
    // Returning interval keeps this timer firing each second until SDL_RemoveTimer. The answer the
    // cases expect is 0x3F, F5's code (F1 is 0x3B). A missed answer therefore yields F6, 0x40, and
    // fails instead of hanging.
    SDL_Event e{};
    e.type = SDL_KEYUP;
    for (SDL_Scancode sc : {SDL_SCANCODE_SPACE, SDL_SCANCODE_F4, SDL_SCANCODE_F5}) {
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    }
    e.key.keysym.scancode = SDL_SCANCODE_F6;
    e.type = SDL_KEYDOWN;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    return interval;
}

TEST_F(InputTest, WaitForKeyPressWaitsForReleaseThenReturnsTheNextKey) {
    // All events are in the queue before the call, so one pump sees them together: the answer is the
    // first key pressed once nothing is held, wherever the pump's boundaries fall.
    struct Case {
        const char* name;
        bool spaceHeld;  // held (and pumped) before the call
        std::vector<std::pair<SDL_Scancode, bool>> events;
    };
    const Case cases[] = {
        {"nothing held: the next press", false, {{SDL_SCANCODE_F5, true}, {SDL_SCANCODE_F5, false}}},
        {"release and tap in one pump", true,
         {{SDL_SCANCODE_SPACE, false}, {SDL_SCANCODE_F5, true}, {SDL_SCANCODE_F5, false}}},
        {"the answer still held", true, {{SDL_SCANCODE_SPACE, false}, {SDL_SCANCODE_F5, true}}},
        {"a press while another is held is not the answer", true,
         {{SDL_SCANCODE_F4, true}, {SDL_SCANCODE_SPACE, false}, {SDL_SCANCODE_F4, false}, {SDL_SCANCODE_F5, true},
          {SDL_SCANCODE_F5, false}}},
    };
    // Each case must start with nothing held and a clear queue; the releases after the wait make
    // sure of that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.spaceHeld) {
            PushKey(SDL_SCANCODE_SPACE, true);
            Pump();
        }
        for (auto [scancode, down] : c.events) PushKey(scancode, down);
        // This timer is the fallback of ReleaseAllThenTapF6. It is removed as soon as the wait
        // returns, so it cannot fire into the next case.
        SDL_TimerID late = SDL_AddTimer(1000, ReleaseAllThenTapF6, nullptr);
        EXPECT_EQ(DxWaitForKeyPress(), 0x3F);
        SDL_RemoveTimer(late);
        // Releasing all three keys leaves none held for the next case, whichever keys the case
        // left down.
        for (SDL_Scancode sc : {SDL_SCANCODE_SPACE, SDL_SCANCODE_F4, SDL_SCANCODE_F5}) PushKey(sc, false);
        Pump();
    }

    // A close request ends the wait.
    SDL_AddTimer(20, [](Uint32, void*) -> Uint32 {
        // Returning 0 makes this timer fire once.
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        return 0;
    }, nullptr);
    EXPECT_EQ(DxWaitForKeyPress(), -1);
    // Without this reset, later tests would see the close request still set.
    kit::St().closeRequested = false;  // the rest of this process keeps its window
}

TEST_F(InputTest, MousePositionUndoesTheWindowRateAndTheBars) {
    SDL_Window* window = static_cast<SDL_Window*>(DxGetMainWindow());
    // At scale 2 the window pixels are halved with integer division: (101, 61) becomes (50, 30).
    DxSetWindowScale(2.0, -1.0);
    Pump();
    ASSERT_DOUBLE_EQ(DxGetWindowScale(), 2.0);
    PushMotion(101, 61);
    Pump();
    int x = 0, y = 0;
    EXPECT_EQ(DxGetMousePosition(&x, &y), 0);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 30);
    // A wider client: the screen is shown twice its size between bars of 40 points each side.
    SDL_SetWindowSize(window, 400, 240);
    Pump();
    // The cases follow x = (wx - 40) / 2 and y = wy / 2. Point (40, 0) is the screen's corner, and
    // (360, 240) maps one past the last pixel to (160, 120). Point (30, 10) lies in the left bar
    // and gives a negative x of -5; no clamping takes place.
    for (auto [wx, wy, sx, sy] : {std::array<int, 4>{40, 0, 0, 0}, {360, 240, 160, 120}, {30, 10, -5, 5},
                                  {200, 120, 80, 60}}) {
        PushMotion(wx, wy);
        Pump();
        DxGetMousePosition(&x, &y);
        EXPECT_EQ(x, sx) << wx;
        EXPECT_EQ(y, sy) << wy;
    }
    // Setting the position goes through the same mapping.
    EXPECT_EQ(DxSetMousePosition(10, 20), 0);
    DxGetMousePosition(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // This restores the default scale, so later tests map the mouse one to one.
    DxSetWindowScale(1.0, -1.0);
    Pump();
}

TEST_F(InputTest, MouseButtonsAndWheel) {
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_MIDDLE, true);
    Pump();
    // The mask holds every button that is down at once; the release of left later clears only its
    // own bit.
    EXPECT_EQ(DxGetMouseButtons(), kDxMouseLeft | kDxMouseMiddle);
    PushButton(SDL_BUTTON_LEFT, false);
    PushButton(SDL_BUTTON_RIGHT, true);
    Pump();
    EXPECT_EQ(DxGetMouseButtons(), kDxMouseRight | kDxMouseMiddle);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    EXPECT_EQ(DxGetMouseButtons(), 0);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = MainWindowId();
    wheel.wheel.y = 2;
    Push(wheel);
    wheel.wheel.y = -3;
    Push(wheel);
    wheel.wheel.y = 1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;  // natural scrolling: the sign is turned back
    Push(wheel);
    Pump();
    // The three pushes add up to 2 - 3 - 1 = -2, the flipped 1 counting as -1. Reading with 0
    // leaves the total in place, reading with 1 returns it and clears it, and the last read then
    // gives 0.
    EXPECT_EQ(DxGetMouseWheel(0), -2);
    EXPECT_EQ(DxGetMouseWheel(1), -2);
    EXPECT_EQ(DxGetMouseWheel(0), 0);
}

TEST_F(InputTest, TouchPointsInOrderOfTouching) {
    EXPECT_EQ(DxGetTouchCount(), 0);
    // Touch points are fractions scaled to the 160 by 120 screen: 0.5 and 0.25 give (80, 30).
    // Negative finger ids are kept as they are.
    PushFinger(SDL_FINGERDOWN, 7, 0.5f, 0.25f);
    PushFinger(SDL_FINGERDOWN, -4, 0.1f, 0.9f);
    Pump();
    ASSERT_EQ(DxGetTouchCount(), 2);
    int x = 0, y = 0, id = 0, device = 0;
    EXPECT_EQ(DxGetTouchPoint(0, &x, &y, &id, &device), 0);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(device, 3);
    PushFinger(SDL_FINGERMOTION, -4, 0.25f, 0.5f);
    // Lifting the first finger moves the other to index 0. Its motion to (0.25, 0.5) reads as (40,
    // 60). Any index outside the current count returns -1.
    PushFinger(SDL_FINGERUP, 7, 0.5f, 0.25f);
    Pump();
    ASSERT_EQ(DxGetTouchCount(), 1);
    EXPECT_EQ(DxGetTouchPoint(0, &x, &y, &id, &device), 0);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(id, -4);
    EXPECT_EQ(DxGetTouchPoint(1, &x, &y, &id, &device), -1);
    EXPECT_EQ(DxGetTouchPoint(-1, &x, &y, &id, &device), -1);
    PushFinger(SDL_FINGERUP, -4, 0.25f, 0.5f);
    Pump();
    EXPECT_EQ(DxGetTouchCount(), 0);
}

// A virtual pad attached while the kit runs; detached again at the end.
class VirtualPad {
public:
    VirtualPad(SDL_JoystickType type, int axes, int buttons, int hats) {
        // SDL returns a device index, or -1 on failure, and the pad is opened only on success.
        // Ok() is false if either step failed.
        index_ = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
    }
    ~VirtualPad() { Detach(); }
    bool Ok() const { return joystick_ != nullptr; }
    void Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
    void Hat(int hat, Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, hat, value); }
    // The null check makes a second Detach, as from the destructor after an explicit one, do
    // nothing.
    void Detach() {
        if (!joystick_) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(index_);
    }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(InputTest, GamePadStateRecordAppearsAndDisappears) {
    EXPECT_EQ(DxGetPadCount(), 0);
    JoypadState s;
    // Pads are numbered from 1. A missing pad still resets the record to POV -1 and axes 0 before
    // the call returns -1.
    EXPECT_EQ(DxGetJoypadState(1, &s), -1);
    EXPECT_EQ(s.POV[0], -1);
    EXPECT_EQ(s.X, 0);

    VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_TRUE(pad.Ok()) << SDL_GetError();
    Pump();
    ASSERT_EQ(DxGetPadCount(), 1);
    // A virtual controller's inputs come in the standard controller's own order.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -16384);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 6000);  // 183: inside the default dead zone of 0.35
    // A trigger's raw axis runs from -32768 (released) to 32767 (fully pressed).
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768 + 2 * 8000);
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    pad.Button(SDL_CONTROLLER_BUTTON_START, true);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    Pump();
    ASSERT_EQ(DxGetJoypadState(1, &s), 0);
    // The right stick's 6000 lies below 0.35 * 32767, so Rx reads 0 until the dead zone drops to
    // 0.15. Z is the left trigger's pull less the right's, on the 1000 scale.
    EXPECT_EQ(s.X, 1000);
    EXPECT_EQ(s.Y, -500);
    EXPECT_EQ(s.Rx, 0);
    EXPECT_EQ(s.Z, (32767 - 8000) * 1000 / 32767);
    // Down plus left gives 22500, that is 225 degrees in hundredths. POV[1] stays -1 because this
    // pad has one direction pad only.
    EXPECT_EQ(s.POV[0], 22500);
    EXPECT_EQ(s.POV[1], -1);
    EXPECT_EQ(s.Buttons[0], 128);  // A
    EXPECT_EQ(s.Buttons[7], 128);  // start
    EXPECT_EQ(s.Buttons[1], 0);
    // Right comes from X at 1000, Up from the negative Y, and Down and Left from the direction
    // pad. Button n sets 0x10 << n, so A (0) gives 0x10 and start (7) gives 0x10 << 7.
    EXPECT_EQ(DxGetPadInput(1), kDxPadRight | kDxPadUp | kDxPadDown | kDxPadLeft | 0x10 | (0x10 << 7));
    int left = 0, right = 0;
    EXPECT_EQ(DxGetPadTriggers(1, &left, &right), 0);
    EXPECT_EQ(left, 255);
    // The triggers scale to 0 to 255. Full gives 255, and 8000 of 32767 gives 62.
    EXPECT_EQ(right, 8000 * 255 / 32767);

    EXPECT_EQ(DxSetPadDeadZone(1, 0.15), 0);
    DxGetJoypadState(1, &s);
    EXPECT_EQ(s.Rx, 6000 * 1000 / 32767);
    DxSetPadDeadZone(1, 0.35);

    pad.Detach();
    Pump();
    EXPECT_EQ(DxGetPadCount(), 0);
    EXPECT_EQ(DxGetPadInput(1), 0);
    // After detaching, every query fails and resets its outputs to the empty values.
    EXPECT_EQ(DxGetJoypadState(1, &s), -1);
    EXPECT_EQ(s.POV[0], -1);
    EXPECT_EQ(DxGetPadTriggers(1, &left, &right), -1);
    EXPECT_EQ(left, -1);
}

TEST_F(InputTest, OtherJoysticksUseTheirOwnAxesHatsAndButtons) {
    VirtualPad stick(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 6, 1);
    ASSERT_TRUE(stick.Ok()) << SDL_GetError();
    Pump();
    stick.Axis(0, -32768);
    stick.Axis(2, 20000);
    stick.Hat(0, SDL_HAT_RIGHTUP);
    stick.Button(5, true);
    Pump();
    JoypadState s;
    ASSERT_EQ(DxGetJoypadState(1, &s), 0);
    // A flight stick's axis 0 at -32768 reads as -1000 and sets Left. Its hat at right-up gives
    // 4500 with Up and Right, and button 5 gives 0x10 << 5.
    EXPECT_EQ(s.X, -1000);
    EXPECT_EQ(s.Z, 20000 * 1000 / 32767);
    EXPECT_EQ(s.POV[0], 4500);
    EXPECT_EQ(s.Buttons[5], 128);
    EXPECT_EQ(DxGetPadInput(1), kDxPadLeft | kDxPadUp | kDxPadRight | (0x10 << 5));
    int left = 0, right = 0;
    // Only the standard controller has triggers, so this stick gets -1 and -1 outputs.
    EXPECT_EQ(DxGetPadTriggers(1, &left, &right), -1);
    EXPECT_EQ(right, -1);
    // A dead zone of 2.0 is refused as out of range, and pad 0 is refused because pads start at 1.
    EXPECT_EQ(DxSetPadDeadZone(1, 2.0), -1);
    EXPECT_EQ(DxSetPadDeadZone(0, 0.2), -1);
}

}  // namespace
}  // namespace dunro_test
