// Keyboard, mouse and touch state kept from the events the pump sees. SDL's own state functions
// miss events pushed with SDL_PushEvent, so the kit keeps its own tables.
#include "kit/input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/input_state.h"
#include "kit/key_codes.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {
namespace {

// One finger currently down, identified by the pair of device and finger ids.
struct TouchPoint {
    SDL_TouchID device;
    SDL_FingerID finger;
    float nx, ny;  // 0..1 across the window
};

// All input state is fed by OnEvent, never by SDL's own state queries.
struct InputTables {
    // Indexed by kit key code. A value of 1 means held.
    uint8_t keys[256] = {};
    bool jisKnown = false;
    bool jis = false;
    // The key wait's progress, moved by the events themselves: one pump may hold the last release
    // and the press after it, and the press must still count.
    enum class Wait { None, ForRelease, ForPress } wait = Wait::None;
    // 0 means no answer yet. OnKey never stores code 0, so 0 cannot be confused with a real key.
    int waitAnswer = 0;
    double mouseX = 0, mouseY = 0;  // window points
    bool mouseOutside = false;
    // A bit mask of kDxMouse* values.
    int mouseButtons = 0;
    // Notches summed across events until DxGetMouseWheel is called with reset.
    int wheel = 0;
    // Kept in the order the fingers touched down, since new points are appended and erasing keeps
    // the order of the rest.
    std::vector<TouchPoint> touches;
};

// A function-local static, created on first use.
InputTables& In() {
    static InputTables tables;
    return tables;
}

// Buttons without a kit bit map to 0, so they leave the mask unchanged.
int ButtonBit(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return kDxMouseLeft;
        case SDL_BUTTON_RIGHT: return kDxMouseRight;
        case SDL_BUTTON_MIDDLE: return kDxMouseMiddle;
        case SDL_BUTTON_X1: return kDxMouseX1;
        case SDL_BUTTON_X2: return kDxMouseX2;
        default: return 0;
    }
}

bool AnyKeyHeld() {
    const InputTables& in = In();
    return std::any_of(std::begin(in.keys), std::end(in.keys), [](uint8_t k) { return k != 0; });
}

// Called on focus loss, because releases made while another window has focus never arrive. A wait
// for release moves on to waiting for a press, since nothing counts as held any longer.
void ClearHeldState() {
    InputTables& in = In();
    std::memset(in.keys, 0, sizeof in.keys);
    if (in.wait == InputTables::Wait::ForRelease) in.wait = InputTables::Wait::ForPress;
    in.mouseButtons = 0;
    in.touches.clear();
}

// The keyboard layout is asked for lazily on the first key after start or after a keymap change.
void OnKey(const SDL_KeyboardEvent& k, bool down) {
    InputTables& in = In();
    if (!in.jisKnown) {
        in.jis = KeyboardLayoutIsJis();
        in.jisKnown = true;
    }
    int code = KeyCodeFromScancode(k.keysym.scancode, in.jis);
    if (code == 0) return;
    in.keys[code] = down ? 1 : 0;
    // Auto-repeat presses are ignored, and only the first new press after the wait opens is
    // recorded.
    if (down && !k.repeat && in.wait == InputTables::Wait::ForPress && in.waitAnswer == 0) in.waitAnswer = code;
    // The wait moves from release to press only once the last held key is up.
    if (!down && in.wait == InputTables::Wait::ForRelease && !AnyKeyHeld()) in.wait = InputTables::Wait::ForPress;
}

// A motion event for a finger not yet listed adds it, just like a finger-down event.
void OnTouch(const SDL_TouchFingerEvent& f, Uint32 type) {
    auto& list = In().touches;
    auto it = std::find_if(list.begin(), list.end(), [&](const TouchPoint& t) {
        return t.device == f.touchId && t.finger == f.fingerId;
    });
    if (type == SDL_FINGERUP) {
        if (it != list.end()) list.erase(it);
        return;
    }
    if (it == list.end()) {
        list.push_back(TouchPoint{f.touchId, f.fingerId, f.x, f.y});
    } else {
        it->nx = f.x;
        it->ny = f.y;
    }
}

void OnEvent(const SDL_Event& e) {
    InputTables& in = In();
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Events carrying another window's id are dropped. The same filter is used for the
            // mouse and window cases below.
            if (IsMainWindowEvent(e.key.windowID)) OnKey(e.key, e.type == SDL_KEYDOWN);
            break;
        // Forces the layout to be asked again on the next key.
        case SDL_KEYMAPCHANGED: in.jisKnown = false; break;
        case SDL_MOUSEMOTION:
            if (!IsMainWindowEvent(e.motion.windowID)) break;
            in.mouseX = e.motion.x;
            in.mouseY = e.motion.y;
            in.mouseOutside = false;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!IsMainWindowEvent(e.button.windowID)) break;
            in.mouseX = e.button.x;
            in.mouseY = e.button.y;
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                in.mouseButtons |= ButtonBit(e.button.button);
            } else {
                in.mouseButtons &= ~ButtonBit(e.button.button);
            }
            break;
        case SDL_MOUSEWHEEL:
            if (!IsMainWindowEvent(e.wheel.windowID)) break;
            // Flipped wheels are negated so that positive always means the same direction.
            in.wheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        // Touch events are not filtered by window.
        case SDL_FINGERUP: OnTouch(e.tfinger, e.type); break;
        case SDL_WINDOWEVENT:
            if (!IsMainWindowEvent(e.window.windowID)) break;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ClearHeldState();
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) in.mouseOutside = true;
            if (e.window.event == SDL_WINDOWEVENT_ENTER) in.mouseOutside = false;
            break;
        default: break;
    }
    // The pad and text-input handlers see every event, whatever its type or window.
    PadOnEvent(e);
    TextInputOnEvent(e);
}

void OnShutdown() {
    PadShutdown();
    TextInputShutdown();
    ClearHeldState();
    // The wheel total is cleared here because ClearHeldState leaves it alone.
    In().wheel = 0;
}

// Registers the observers during static initialisation, before any event is pumped.
[[maybe_unused]] const bool g_observing = [] {
    AddEventObserver(OnEvent);
    AddShutdownObserver(OnShutdown);
    return true;
}();

// The rectangle of the drawable that shows the screen, as the present step lays it out.
bool ShownRect(double* px, double* py, double* scaleX, double* scaleY, double* pointsToPixelsX,
               double* pointsToPixelsY) {
    // Gives the screen's offset and scale in drawable pixels, plus the ratio of drawable pixels to
    // window points.
    State& st = St();
    if (!Live() || !st.window) return false;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(st.window, &ww, &wh);
    SDL_GL_GetDrawableSize(st.window, &dw, &dh);
    if (ww <= 0 || wh <= 0 || dw <= 0 || dh <= 0) return false;
    const int sw = st.screenW, sh = st.screenH;
    double x = 0, y = 0, w = dw, h = dh;
    // Full-screen with fit mode 1 stretches the screen over the whole drawable. Every other case
    // keeps the aspect ratio and centres the picture with bars.
    if (!(st.fullScreenFit == 1 && !st.windowed)) {
        // For example, a 640x480 screen in a 1920x1200 drawable takes scale = min(3, 2.5) = 2.5,
        // giving 1600x1200 at x = 160, y = 0.
        double scale = std::min(static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
        w = static_cast<int>(sw * scale + 0.5);
        h = static_cast<int>(sh * scale + 0.5);
        x = (dw - static_cast<int>(w)) / 2;
        y = (dh - static_cast<int>(h)) / 2;
    }
    *px = x;
    *py = y;
    *scaleX = w / sw;
    *scaleY = h / sh;
    *pointsToPixelsX = static_cast<double>(dw) / ww;
    *pointsToPixelsY = static_cast<double>(dh) / wh;
    return true;
}

// Only the x11, windows and cocoa video drivers are used for the desktop cursor position.
bool GlobalMouseUsable() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "windows") == 0 ||
                      std::strcmp(driver, "cocoa") == 0);
}

}  // namespace

// Window id 0, as in events pushed without a window, counts as the main window.
bool IsMainWindowEvent(Uint32 windowId) {
    if (windowId == 0) return true;
    SDL_Window* w = St().window;
    return w && windowId == SDL_GetWindowID(w);
}

// Window points go to drawable pixels, then have the bar removed and the scale undone. With a
// window of 960x600 points, the point (100, 50) becomes pixel (200, 100), then ((200 - 160) / 2.5,
// 100 / 2.5) = (16, 40).
bool WindowToScreen(double wx, double wy, double* sx, double* sy) {
    double ox, oy, kx, ky, px, py;
    if (!ShownRect(&ox, &oy, &kx, &ky, &px, &py)) return false;
    *sx = (wx * px - ox) / kx;
    *sy = (wy * py - oy) / ky;
    return true;
}

// The exact inverse of WindowToScreen.
bool ScreenToWindow(double sx, double sy, double* wx, double* wy) {
    double ox, oy, kx, ky, px, py;
    if (!ShownRect(&ox, &oy, &kx, &ky, &px, &py)) return false;
    *wx = (sx * kx + ox) / px;
    *wy = (sy * ky + oy) / py;
    return true;
}

}  // namespace kit

using kit::In;

int DxGetKeyStateAll(char keys[256]) {
    if (!keys) return -1;
    const bool active = kit::St().windowActive;
    // Every key reads 0 while the window is not active, even if the table has it held.
    for (int i = 0; i < 256; ++i) keys[i] = active ? static_cast<char>(In().keys[i]) : 0;
    return 0;
}

int DxWaitForKeyPress() {
    if (!kit::Live()) return -1;
    kit::InputTables& in = In();
    // If a key is already down, its release is awaited first, so a held key cannot answer the
    // wait.
    in.wait = kit::AnyKeyHeld() ? kit::InputTables::Wait::ForRelease : kit::InputTables::Wait::ForPress;
    in.waitAnswer = 0;
    int answer = -1;
    for (;;) {
        // A nonzero result from the pump ends the wait with -1.
        if (DxProcessMessages() != 0) break;
        if (in.waitAnswer != 0) {
            answer = in.waitAnswer;
            break;
        }
        // Sleeps 1 ms between pumps rather than spinning.
        SDL_Delay(1);
    }
    // The wait is closed so that later key events no longer record an answer.
    in.wait = kit::InputTables::Wait::None;
    return answer;
}

int DxGetMousePosition(int* x, int* y) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (!kit::Live()) return -1;
    kit::InputTables& in = In();
    double wx = in.mouseX, wy = in.mouseY;
    if (in.mouseOutside && kit::GlobalMouseUsable()) {
        // No motion events arrive while the cursor is elsewhere; ask the desktop.
        int gx = 0, gy = 0, winX = 0, winY = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(kit::St().window, &winX, &winY);
        wx = gx - winX;
        wy = gy - winY;
    }
    double sx = 0, sy = 0;
    if (!kit::WindowToScreen(wx, wy, &sx, &sy)) return -1;
    // floor rather than a cast, so -0.5 becomes -1, not 0, for positions left of or above the
    // screen.
    if (x) *x = static_cast<int>(std::floor(sx));
    if (y) *y = static_cast<int>(std::floor(sy));
    return 0;
}

int DxSetMousePosition(int x, int y) {
    double wx = 0, wy = 0;
    // Aims at the pixel's centre, so that reading the position back floors to the same pixel.
    if (!kit::ScreenToWindow(x + 0.5, y + 0.5, &wx, &wy)) return -1;
    SDL_WarpMouseInWindow(kit::St().window, static_cast<int>(std::floor(wx)), static_cast<int>(std::floor(wy)));
    // The stored position is updated at once, so DxGetMousePosition returns it even before any
    // motion event arrives.
    In().mouseX = wx;
    In().mouseY = wy;
    In().mouseOutside = false;
    return 0;
}

int DxGetMouseButtons() { return In().mouseButtons; }

// Returns the total before clearing it, so a reset call still reports the notches it clears.
int DxGetMouseWheel(int reset) {
    int notches = In().wheel;
    if (reset) In().wheel = 0;
    return notches;
}

int DxSetMouseCursorVisible(int visible) {
    if (!kit::Live()) return -1;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    return 0;
}

int DxGetTouchCount() { return static_cast<int>(In().touches.size()); }

// index counts in order of touching, from 0.
int DxGetTouchPoint(int index, int* x, int* y, int* id, int* device) {
    const auto& list = In().touches;
    if (index < 0 || index >= static_cast<int>(list.size()) || !kit::Live()) return -1;
    const kit::TouchPoint& t = list[static_cast<size_t>(index)];
    int ww = 0, wh = 0;
    SDL_GetWindowSize(kit::St().window, &ww, &wh);
    double sx = 0, sy = 0;
    // Finger coordinates run 0..1 across the window, so they are scaled by the window size in
    // points before mapping to screen pixels.
    if (!kit::WindowToScreen(t.nx * ww, t.ny * wh, &sx, &sy)) return -1;
    if (x) *x = static_cast<int>(std::floor(sx));
    if (y) *y = static_cast<int>(std::floor(sy));
    // The finger and device ids are cast down to int.
    if (id) *id = static_cast<int>(t.finger);
    if (device) *device = static_cast<int>(t.device);
    return 0;
}
