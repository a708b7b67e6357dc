// Game pads through SDL's game-controller layer (standard layout), other joysticks through the
// plain joystick layer. Pads are opened as they appear and closed as they go; device 1 is the pad
// connected first among those present.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/input.h"
#include "kit/input_state.h"
#include "kit/kit_internal.h"

namespace kit {
namespace {

// Devices are numbered 1 to this count, and the dead-zone table below is indexed by that number
// directly.
constexpr int kMaxPadDevices = 16;
// A fraction of full deflection: with 0.35, axis readings under 350 of the ±1000 range read as 0.
constexpr double kDefaultDeadZone = 0.35;

struct Pad {
    SDL_JoystickID id = -1;
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;  // owned only when there is no controller
};

struct Pads {
    std::vector<Pad> list;
    bool scanned = false;
    // Entry 0 is never used. PadShutdown leaves these values alone, so a zone set once outlives a
    // shutdown.
    double deadZone[kMaxPadDevices + 1];
    Pads() { std::fill(std::begin(deadZone), std::end(deadZone), kDefaultDeadZone); }
};

Pads& P() {
    static Pads pads;
    return pads;
}

// A controller's joystick belongs to the controller, so only one of the two is closed. Both
// pointers are nulled, so a second call does nothing.
void ClosePad(Pad& pad) {
    if (pad.controller) {
        SDL_GameControllerClose(pad.controller);
    } else if (pad.joystick) {
        SDL_JoystickClose(pad.joystick);
    }
    pad.controller = nullptr;
    pad.joystick = nullptr;
}

// Opens every attached device not open yet.
void Scan() {
    // Without the joystick subsystem nothing is scanned and `scanned` stays false, so the next
    // Device call tries again.
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return;
    Pads& p = P();
    if (!p.scanned) {
        // The kit decides itself whether the window is active (an offscreen window never gets the
        // keyboard focus SDL would otherwise wait for before it updates pad state).
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        p.scanned = true;
    }
    // SDL numbers attached devices by index, which shifts as devices come and go; pads are matched
    // by instance ID instead, so a rescan never opens a pad twice.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        if (std::any_of(p.list.begin(), p.list.end(), [&](const Pad& pad) { return pad.id == id; })) continue;
        Pad pad;
        pad.id = id;
        // A device SDL has no controller mapping for, or whose controller open fails, is opened
        // through the plain joystick layer.
        if (SDL_IsGameController(i)) pad.controller = SDL_GameControllerOpen(i);
        if (pad.controller) {
            pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
        } else {
            pad.joystick = SDL_JoystickOpen(i);
        }
        // New pads are appended, so list order is connection order. A device that opens neither
        // way is skipped and tried again at the next scan.
        if (pad.joystick) p.list.push_back(pad);
    }
}

// An ID that was never opened, or was already removed, is ignored.
void Remove(SDL_JoystickID id) {
    auto& list = P().list;
    auto it = std::find_if(list.begin(), list.end(), [&](const Pad& pad) { return pad.id == id; });
    if (it == list.end()) return;
    ClosePad(*it);
    list.erase(it);
}

Pad* Device(int device) {
    if (!Live() || device < 1 || device > kMaxPadDevices) return nullptr;
    if (!P().scanned) Scan();
    auto& list = P().list;
    // A pad pulled out between two pumps reads as gone at once.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](Pad& pad) {
                                  if (SDL_JoystickGetAttached(pad.joystick)) return false;
                                  ClosePad(pad);
                                  return true;
                              }),
               list.end());
    // Device N is the Nth pad still attached. With pads A, B and C, pulling out B makes C device
    // 2.
    return device <= static_cast<int>(list.size()) ? &list[static_cast<size_t>(device - 1)] : nullptr;
}

// -32768..32767 to -1000..1000, readings inside the dead zone to 0.
int ScaleAxis(int raw, double zone) {
    // For example, raw 16384 gives 500, and raw -32768 gives -1000.
    int v = static_cast<int>(static_cast<long>(raw) * 1000 / 32767);
    v = std::clamp(v, -1000, 1000);
    // With zone 0.35, 500 passes but 244 (raw 8000) reads 0. A zone of 1.0 lets only a full 1000
    // through.
    return std::abs(v) < zone * 1000 ? 0 : v;
}

int HatAngle(bool up, bool right, bool down, bool left) {
    // dx and dy are each -1, 0 or 1. Opposite directions pressed together cancel.
    int dx = (right ? 1 : 0) - (left ? 1 : 0);
    int dy = (down ? 1 : 0) - (up ? 1 : 0);
    static const int kAngles[3][3] = {{31500, 0, 4500}, {27000, -1, 9000}, {22500, 18000, 13500}};
    // Angles are hundredths of a degree clockwise from up, and -1 means centred. For example, up
    // and right give dy -1, dx 1, so row 0, column 2: 4500.
    return kAngles[dy + 1][dx + 1];
}

int HatAngle(Uint8 hat) {
    return HatAngle(hat & SDL_HAT_UP, hat & SDL_HAT_RIGHT, hat & SDL_HAT_DOWN, hat & SDL_HAT_LEFT);
}

// The order here fixes each button's index in Buttons: A is 0, B is 1, and so on.
constexpr SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,        SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,    SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,    SDL_CONTROLLER_BUTTON_PADDLE2,  SDL_CONTROLLER_BUTTON_PADDLE3,
    SDL_CONTROLLER_BUTTON_PADDLE4,    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};

void EmptyState(JoypadState& s) {
    s = JoypadState{};
    // -1 is the centred reading for every hat.
    for (int& pov : s.POV) pov = -1;
}

void ReadState(const Pad& pad, double zone, JoypadState& s) {
    EmptyState(s);
    if (SDL_GameController* c = pad.controller) {
        s.X = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX), zone);
        s.Y = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY), zone);
        s.Rx = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX), zone);
        s.Ry = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY), zone);
        // Both triggers run 0..32767, so Z is positive for the left trigger and negative for the
        // right. Both fully pressed read 0; left alone fully pressed reads 1000.
        int triggers = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) -
                       SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        s.Z = ScaleAxis(std::clamp(triggers, -32767, 32767), zone);
        s.POV[0] = HatAngle(SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP),
                            SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                            SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                            SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
        int n = 0;
        for (SDL_GameControllerButton b : kControllerButtons) {
            s.Buttons[n++] = SDL_GameControllerGetButton(c, b) ? 128 : 0;
        }
        return;
    }
    SDL_Joystick* j = pad.joystick;
    // Axes fill in SDL's order. Axes, hats and buttons past the caps are ignored, and missing ones
    // keep their empty values.
    int* axes[] = {&s.X, &s.Y, &s.Z, &s.Rx, &s.Ry, &s.Rz, &s.Slider[0], &s.Slider[1]};
    const int axisCount = std::min(SDL_JoystickNumAxes(j), 8);
    for (int i = 0; i < axisCount; ++i) *axes[i] = ScaleAxis(SDL_JoystickGetAxis(j, i), zone);
    const int hats = std::min(SDL_JoystickNumHats(j), 4);
    for (int i = 0; i < hats; ++i) s.POV[i] = HatAngle(SDL_JoystickGetHat(j, i));
    const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int i = 0; i < buttons; ++i) s.Buttons[i] = SDL_JoystickGetButton(j, i) ? 128 : 0;
}

}  // namespace

// An add event rescans every device rather than the one added, which Scan's duplicate check
// allows.
void PadOnEvent(const SDL_Event& e) {
    if (e.type == SDL_JOYDEVICEADDED) {
        Scan();
    } else if (e.type == SDL_JOYDEVICEREMOVED) {
        Remove(e.jdevice.which);
    }
}

void PadShutdown() {
    for (Pad& pad : P().list) ClosePad(pad);
    P().list.clear();
    // The next Device call scans again and sets the background hint again.
    P().scanned = false;
}

}  // namespace kit

int DxGetJoypadState(int device, JoypadState* out) {
    JoypadState s;
    // `out` is filled even when the device is missing: with the empty state, and the call returns
    // -1.
    kit::EmptyState(s);
    kit::Pad* pad = kit::Device(device);
    if (pad) kit::ReadState(*pad, kit::P().deadZone[device], s);
    if (out) *out = s;
    return pad ? 0 : -1;
}

int DxGetPadInput(int device) {
    kit::Pad* pad = kit::Device(device);
    if (!pad) return 0;
    JoypadState s;
    kit::ReadState(*pad, kit::P().deadZone[device], s);
    int bits = 0;
    const int pov = s.POV[0];
    // Stick and hat both set direction bits. A diagonal hat sets two, e.g. 4500 sets right and up.
    const bool hat = pov >= 0;
    if (s.Y > 0 || (hat && pov >= 13500 && pov <= 22500)) bits |= kDxPadDown;
    if (s.X < 0 || (hat && pov >= 22500 && pov <= 31500)) bits |= kDxPadLeft;
    if (s.X > 0 || (hat && pov >= 4500 && pov <= 13500)) bits |= kDxPadRight;
    if (s.Y < 0 || (hat && (pov <= 4500 || pov >= 31500))) bits |= kDxPadUp;
    // Button n goes to bit n + 4, so only the first 28 buttons are reported.
    for (int n = 0; n < 28; ++n) {
        if (s.Buttons[n]) bits |= 0x10 << n;
    }
    return bits;
}

int DxGetPadTriggers(int device, int* left, int* right) {
    if (left) *left = -1;
    if (right) *right = -1;
    kit::Pad* pad = kit::Device(device);
    // Only pads opened as controllers report triggers. Any other pad leaves both outputs at -1.
    if (!pad || !pad->controller) return -1;
    // 0..32767 to 0..255, e.g. 16384 gives 127.
    auto scale = [](int raw) { return std::clamp(raw * 255 / 32767, 0, 255); };
    if (left) *left = scale(SDL_GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    if (right) *right = scale(SDL_GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    return 0;
}

int DxSetPadDeadZone(int device, double zone) {
    // A NaN zone fails both comparisons and is refused.
    if (device < 1 || device > kit::kMaxPadDevices || !(zone >= 0.0 && zone <= 1.0)) return -1;
    // The zone applies from the next read, and may be set before any pad is connected.
    kit::P().deadZone[device] = zone;
    return 0;
}

int DxGetPadCount() {
    if (!kit::Live()) return 0;
    // Called only for its scan and pruning; the result is not needed even when there are fewer
    // pads.
    kit::Device(1);  // scans and drops pads that went away
    return static_cast<int>(kit::P().list.size());
}
