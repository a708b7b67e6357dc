// The kit's window, context, event pump and start-up/shut-down.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <chrono>

#include "kit/audio_mixer.h"
#include "kit/handle_table.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/kit_log.h"
#include "os/error_output.h"
#include "os/library_output.h"
#include "os/stop_signals.h"

namespace kit {

// One state shared by the whole kit, created on first use.
State& St() {
    static State state;
    return state;
}

namespace {

// Functions that see every event after the kit has handled it.
std::vector<void (*)(const SDL_Event&)>& Observers() {
    static std::vector<void (*)(const SDL_Event&)> observers;
    return observers;
}

void ReleaseImageRecord(void* record);
void ReleaseSoftImageRecord(void* record) { delete static_cast<SoftImageRecord*>(record); }
void ReleaseMaskRecord(void* record) { delete static_cast<MaskRecord*>(record); }

// If the image being freed is the current draw target while the kit is live, the target goes back
// to the screen before the delete.
void ReleaseImageRecord(void* record) {
    auto* img = static_cast<ImageRecord*>(record);
    // A deleted draw target sends later draws back to the screen.
    if (Live() && img->type == ImageType::kRenderTarget && img->texture.get() == &TargetTexture()) {
        SetTarget(kDxScreen);
    }
    delete img;
}

void RegisterKitKinds() {
    HandleRegisterKind(kKindGraphic, HandleKindInfo{"Graphic", 65536, ReleaseImageRecord});
    HandleRegisterKind(kKindSoftImage, HandleKindInfo{"SoftImage", 4096, ReleaseSoftImageRecord});
    HandleRegisterKind(kKindMask, HandleKindInfo{"Mask", 4096, ReleaseMaskRecord});
}

// One lock file per working folder, named from a hash of the current path. It lives in
// XDG_RUNTIME_DIR when set and not empty, else in the temp directory, so two starts from the same
// folder meet at the same file.
std::string LockPath() {
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = (runtime && *runtime) ? runtime : std::filesystem::temp_directory_path(ec).string();
    size_t hash = std::hash<std::string>{}(folder);
    char name[64];
    std::snprintf(name, sizeof name, "/dunro-%016zx.lock", hash);
    return dir + name;
}

bool AcquireInstanceLock() {
    if (St().instanceLocked) return true;
    std::string path = LockPath();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a lock held by another process fail at once instead of waiting.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // With no lock file possible the program runs anyway rather than refuse the player.
    St().lockFd = fd;
    St().instanceLocked = true;
    return true;
}

// Unlocks and closes the lock file if one was opened, and clears the flag in every case.
void ReleaseInstanceLock() {
    if (St().lockFd >= 0) {
        flock(St().lockFd, LOCK_UN);
        close(St().lockFd);
        St().lockFd = -1;
    }
    St().instanceLocked = false;
}

// A valid chosen index wins. Otherwise the display nearest the mouse is picked by squared distance
// to its bounds, which is 0 inside. A mouse at x 2000 is 81 from a display spanning 0..1919 and 0
// from one starting at 1920, so the second is picked.
int ChooseDisplay() {
    int count = SDL_GetNumVideoDisplays();
    if (count <= 0) return 0;
    int index = St().displayIndex;
    if (index >= 0 && index < count) return index;
    int mx = 0, my = 0;
    SDL_GetGlobalMouseState(&mx, &my);
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        // Displays whose bounds cannot be read are skipped; if none can be read, display 0 is
        // used.
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        long dx = mx < r.x ? r.x - mx : (mx >= r.x + r.w ? mx - (r.x + r.w - 1) : 0);
        long dy = my < r.y ? r.y - my : (my >= r.y + r.h ? my - (r.y + r.h - 1) : 0);
        long d = dx * dx + dy * dy;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// SDL falls back to a driver without a screen when no display opens; a desktop start would then run
// unseen and never end. Such a driver is used only when SDL_VIDEODRIVER names it.
bool IsHeadlessVideoDriver(const char* driver) {
    return driver != nullptr && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0 ||
                                 SDL_strcasecmp(driver, "evdev") == 0);
}

bool VideoDriverRequested(const char* driver) {
    // The hint is a comma list compared case-insensitively: "wayland,offscreen" names "offscreen".
    const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver == nullptr || wanted == nullptr) return false;
    const std::string list = wanted;
    size_t from = 0;
    while (from <= list.size()) {
        size_t to = list.find(',', from);
        if (to == std::string::npos) to = list.size();
        if (SDL_strcasecmp(list.substr(from, to - from).c_str(), driver) == 0) return true;
        from = to + 1;
    }
    return false;
}

// Written whether or not the kit's log is on: it is the only word a player started without a
// display gets.
void ReportNoDisplay() {
    // The cause names X first, then Wayland, then neither being set.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string cause;
    if (x != nullptr && *x != '\0') {
        cause = std::string("DISPLAY=") + x + " could not be opened";
    } else if (wayland != nullptr && *wayland != '\0') {
        cause = std::string("WAYLAND_DISPLAY=") + wayland + " could not be opened";
    } else {
        cause = "DISPLAY is not set";
    }
    const std::string line =
        "error: no display could be opened (" + cause + "); to run without a window set SDL_VIDEODRIVER=offscreen";
    WriteErrorOutputLastLine(line);
    WriteKitLogLine(line);
}

void CallHook(uintptr_t command) {
    // The hook receives the window, a fixed message number and the command.
    if (St().messageHook) St().messageHook(St().window, 274, command, 0);
}

void HandleEvent(const SDL_Event& e) {
    State& st = St();
    if (e.type == SDL_QUIT) {
        st.closeRequested = true;
    } else if (e.type == SDL_WINDOWEVENT && st.window && e.window.windowID == SDL_GetWindowID(st.window)) {
        kit::WindowNeedsPresent();
        switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: st.closeRequested = true; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: st.windowActive = true; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: st.windowActive = false; break;
            case SDL_WINDOWEVENT_MAXIMIZED:
                st.maximised = true;
                CallHook(61488);
                break;
            case SDL_WINDOWEVENT_RESTORED:
                // The restore command goes out only after a maximise, so restoring from a
                // minimised state sends nothing.
                if (st.maximised) {
                    st.maximised = false;
                    CallHook(61728);
                }
                break;
            default: break;
        }
    }
    for (auto* fn : Observers()) fn(e);
}

void TakeStopRequest() {
    // A stop signal caught by the handlers becomes a close request.
    if (TakeStopSignal()) St().closeRequested = true;
}

// A game file's read that a stop cut short makes the stop taken at once, before the next pump: the
// frame's commands must not go on with what the read did not bring.
bool CloseRequested() {
    State& st = St();
    if (!st.closeRequested && StopCutARead()) {
        TakeStopSignal();
        st.closeRequested = true;
    }
    return st.closeRequested;
}

void PumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
    TakeStopRequest();
}

}  // namespace

void EnsureKitKinds() { RegisterKitKinds(); }

void AddEventObserver(void (*fn)(const SDL_Event& e)) {
    auto& list = Observers();
    // A function added twice is kept once; observers run in the order they were added.
    if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
}

namespace {
std::vector<void (*)()>& ShutdownObservers() {
    static std::vector<void (*)()> observers;
    return observers;
}
}  // namespace

void AddShutdownObserver(void (*fn)()) {
    auto& list = ShutdownObservers();
    if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
}

void Log(const char* fmt, ...) {
    // Formatted into 2048 bytes; vsnprintf truncates longer lines.
    if (!St().logEnabled) return;
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    DxLogWrite(line);
}

}  // namespace kit

using kit::St;

void DxSetLogEnabled(int on) { St().logEnabled = on != 0; }

void DxLogWrite(const char* utf8) {
    if (!St().logEnabled || !utf8) return;
    // Goes to the error output with a newline and to the kit's log file.
    WriteErrorOutput(std::string(utf8) + "\n");
    kit::WriteKitLogLine(utf8);
}

void DxSetCharCodeFormat(int codePage) {
    // Only code page 65001 is accepted silently; any other is logged and UTF-8 is used anyway.
    if (codePage != 65001) kit::Log("character code %d is not supported; UTF-8 is used", codePage);
}

void DxSetUseHardwareRendering(int on) {
    // Takes effect only before initialisation, where it decides whether software GL is forced.
    if (!St().initialised) St().hardwareRendering = on != 0;
}
int DxIsHardwareRendering() { return St().hardwareRendering ? 1 : 0; }
void DxSetOldVolumeCurve(int old) { St().oldVolumeCurve = old != 0; }
int DxGetOldVolumeCurve() { return St().oldVolumeCurve ? 1 : 0; }
void DxSetRunWhenInactive(int on) { St().runWhenInactive = on != 0; }
int DxGetRunWhenInactive() { return St().runWhenInactive ? 1 : 0; }

void DxSetScreenMode(int w, int h, int, int) {
    // Ignored after initialisation and for sizes outside 1..16384.
    if (St().initialised || w < 1 || h < 1 || w > 16384 || h > 16384) return;
    St().screenW = w;
    St().screenH = h;
}

void DxSetWindowResizable(int allow, int fitScreen) {
    St().resizable = allow != 0;
    St().fitOnResize = fitScreen != 0;
    if (kit::Live()) SDL_SetWindowResizable(St().window, allow ? SDL_TRUE : SDL_FALSE);
}

void DxSetFullScreenScaling(int filter, int fit) {
    // filter becomes 0 or 1, and fit is 1 only when exactly 1 is passed.
    St().fullScreenFilter = filter == 0 ? 0 : 1;
    St().fullScreenFit = fit == 1 ? 1 : 0;
}

int DxGetDisplayCount() {
    // Before video is initialised this reports 1, and it never reports fewer than 1.
    int n = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 1;
    return n > 0 ? n : 1;
}

void DxSetDisplay(int index) { St().displayIndex = index; }

int DxGetCursorMonitorRect(int* left, int* top, int* right, int* bottom) {
    if (!left || !top || !right || !bottom) return -1;
    // Start-up asks before the window exists, as the clipboard may.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        QuietLibraryOutput();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    }
    kit::State& st = St();
    // The chosen index is cleared for the call, so the display under the mouse is found, and then
    // restored.
    const int chosen = st.displayIndex;
    st.displayIndex = -1;
    const int index = kit::ChooseDisplay();
    st.displayIndex = chosen;
    SDL_Rect r;
    if (SDL_GetDisplayBounds(index, &r) != 0) return -1;
    *left = r.x;
    *top = r.y;
    *right = r.x + r.w;
    *bottom = r.y + r.h;
    return 0;
}

int DxGetWindowDisplayRect(int* left, int* top, int* right, int* bottom) {
    if (!left || !top || !right || !bottom) return -1;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return -1;
    kit::State& st = St();
    // While live, this is the window's own display; before that, the one DxInitialise would
    // choose.
    const int index = kit::Live() ? SDL_GetWindowDisplayIndex(st.window) : kit::ChooseDisplay();
    SDL_Rect r;
    if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0) return -1;
    *left = r.x;
    *top = r.y;
    *right = r.x + r.w;
    *bottom = r.y + r.h;
    return 0;
}

// 0 and 1 give the desktop mode's width and height; 16 and 17 give the usable area, its height
// less the window's top border while live. Any other index gives 0.
int DxGetSystemMetrics(int index) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    kit::State& st = St();
    const int display = kit::Live() ? SDL_GetWindowDisplayIndex(st.window) : kit::ChooseDisplay();
    if (display < 0) return 0;
    if (index == 0 || index == 1) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return 0;
        return index == 0 ? mode.w : mode.h;
    }
    if (index == 16 || index == 17) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(display, &r) != 0) return 0;
        if (index == 16) return r.w;
        int top = 0;
        if (kit::Live()) SDL_GetWindowBordersSize(st.window, &top, nullptr, nullptr, nullptr);
        return r.h - top;
    }
    return 0;
}

int DxIsWindowed() { return St().windowed ? 1 : 0; }

void DxRestoreWindow() {
    kit::State& st = St();
    if (!kit::Live()) return;
    SDL_RestoreWindow(st.window);
    // Drivers without a window manager send no event: the hook hears the command here, and the
    // event (when it comes) finds the flag already clear.
    st.maximised = false;
    kit::CallHook(61728);
}

void DxMaximiseWindow() {
    kit::State& st = St();
    if (!kit::Live()) return;
    SDL_MaximizeWindow(st.window);
    st.maximised = true;
    kit::CallHook(61488);
}

// Before the window exists, only the flag is stored, unless the kit has shut down. Afterwards the
// mode switches and a window going back to windowed is sized to the screen times windowRate:
// 640x480 at 1.5 gives 960x720.
int ChangeWindowMode(int windowed) {
    kit::State& st = St();
    if (!kit::Live()) {
        if (st.shutDown) return -1;
        st.windowed = windowed != 0;
        return 0;
    }
    if ((windowed != 0) == st.windowed) return 0;
    kit::Flush();
    if (SDL_SetWindowFullscreen(st.window, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return -1;
    st.windowed = windowed != 0;
    if (st.windowed) {
        SDL_SetWindowSize(st.window, static_cast<int>(std::lround(st.screenW * st.windowRate)),
                          static_cast<int>(std::lround(st.screenH * st.windowRate)));
    }
    return 0;
}

void DxSetWindowStyle(int style) {
    // Only 2 is borderless; every other value is stored as 7.
    St().windowStyle = style == 2 ? 2 : 7;
    if (kit::Live()) SDL_SetWindowBordered(St().window, St().windowStyle == 2 ? SDL_FALSE : SDL_TRUE);
}

void DxSetWindowScale(double rateX, double rateY) {
    kit::State& st = St();
    // Rejects zero, negatives, NaN (which fails the comparison) and infinities.
    if (!(rateX > 0) || !std::isfinite(rateX)) return;
    (void)rateY;  // callers always pass -1: the same rate both ways
    st.windowRate = rateX;
    if (!kit::Live() || !st.windowed) return;
    // A maximised window is restored first so the new size applies.
    if (SDL_GetWindowFlags(st.window) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(st.window);
    SDL_SetWindowSize(st.window, static_cast<int>(std::lround(st.screenW * rateX)),
                      static_cast<int>(std::lround(st.screenH * rateX)));
}

double DxGetWindowScale() {
    kit::State& st = St();
    if (!kit::Live() || !st.windowed) return st.windowRate;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(st.window, &w, &h);
    // Drawable pixels over the logical width: a 1280-pixel drawable for a 640 screen reports 2.0.
    return w > 0 ? static_cast<double>(w) / st.screenW : st.windowRate;
}

void DxSetWindowPosition(int x, int y) {
    if (!kit::Live()) return;
    int top = 0, left = 0;
    // The point is shifted by the left and top border sizes before SDL places the window;
    // DxGetWindowPosition subtracts them again, so the two calls agree.
    SDL_GetWindowBordersSize(St().window, &top, &left, nullptr, nullptr);
    SDL_SetWindowPosition(St().window, x + left, y + top);
}

int DxGetWindowPosition(int* x, int* y) {
    if (!kit::Live() || !x || !y) return -1;
    int top = 0, left = 0;
    SDL_GetWindowBordersSize(St().window, &top, &left, nullptr, nullptr);
    SDL_GetWindowPosition(St().window, x, y);
    *x -= left;
    *y -= top;
    return 0;
}

int DxClipCursor(int width, int height) {
    if (!kit::Live()) return -1;
    // A width or height of 0 or less frees the cursor.
    if (width <= 0 || height <= 0) return SDL_SetWindowMouseRect(St().window, nullptr) == 0 ? 0 : -1;
    // The rectangle is in window coordinates, which are the client area's pixels.
    const SDL_Rect rect{0, 0, width, height};
    return SDL_SetWindowMouseRect(St().window, &rect) == 0 ? 0 : -1;
}

void DxSetWindowTitle(const char* utf8) {
    St().title = utf8 ? utf8 : "";
    if (kit::Live()) SDL_SetWindowTitle(St().window, St().title.c_str());
}

void DxSetWindowIcon(int) {
    if (!kit::Live()) return;
    std::vector<uint8_t> data;
    kit::Pixels px;
    // icon.png is read through the file layer and decoded to RGBA. The surface points into px's
    // pixels and is freed here after being set.
    if (!kit::ReadWholeFile("icon.png", data, kit::kMaxPictureFileBytes)) return;
    if (!kit::DecodeImage(data.data(), data.size(), px)) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.rgba.data(), px.w, px.h, 32, px.w * 4,
                                                        SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(St().window, s);
    SDL_FreeSurface(s);
}

int DxLockInstance() {
    // -1 when another process holds the lock for this folder.
    if (kit::AcquireInstanceLock()) return 0;
    kit::Log("another instance runs for this game folder");
    return -1;
}

namespace {
bool g_foundNoDisplay = false;
}  // namespace

// Refuses a second start and any start after shut-down. The steps run in order: kinds, log,
// instance lock, GL choice, signals, SDL, display check, audio and pads, GL 3.3 core context,
// window, renderer, audio. Each failure undoes the earlier steps and releases the lock.
int DxInitialise() {
    kit::State& st = St();
    if (st.initialised || st.shutDown) return -1;
    // Cleared each attempt, so DxFoundNoDisplay tells only about the latest start.
    g_foundNoDisplay = false;
    kit::RegisterKitKinds();
    // Through the game-file door: a game's files may hold a link of that name leading elsewhere.
    if (st.logEnabled && !kit::KitLogIsOpen()) kit::OpenKitLog("Log.txt");
    if (DxLockInstance() != 0) return -1;
    // Set before SDL and GL load so the GL library sees it.
    if (!st.hardwareRendering) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The stop signals are the program's own, so that none is left to SDL's event queue, which a
    // restart's exec would throw away, nor put back to the default action when SDL quits.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    InstallStopSignalHandlers();
    // SDL's threads (its timer, the sound device's) hold the stops only once they run; made while
    // the stops are held here, they hold them from their first instruction on.
    const StopSignalsHeldForNewThreads held;
    QuietLibraryOutput();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        kit::Log("SDL_Init failed: %s", SDL_GetError());
        kit::ReportNoDisplay();
        g_foundNoDisplay = true;
        kit::ReleaseInstanceLock();
        return -1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // A driver without a screen that SDL chose by fallback counts as no display.
    if (kit::IsHeadlessVideoDriver(driver) && !kit::VideoDriverRequested(driver)) {
        kit::ReportNoDisplay();
        g_foundNoDisplay = true;
        SDL_Quit();
        kit::ReleaseInstanceLock();
        return -1;
    }
    // Audio and pads are optional: the game still runs without them.
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int display = kit::ChooseDisplay();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (st.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!st.windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (st.windowStyle == 2) flags |= SDL_WINDOW_BORDERLESS;
    // The window opens at the logical screen size times windowRate, centred on the chosen display.
    int w = static_cast<int>(std::lround(st.screenW * st.windowRate));
    int h = static_cast<int>(std::lround(st.screenH * st.windowRate));
    st.window = SDL_CreateWindow(st.title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                 SDL_WINDOWPOS_CENTERED_DISPLAY(display), w, h, flags);
    if (!st.window) {
        kit::Log("window creation failed: %s", SDL_GetError());
        SDL_Quit();
        kit::ReleaseInstanceLock();
        return -1;
    }
    st.context = SDL_GL_CreateContext(st.window);
    if (!st.context || !kit::gl::Load()) {
        kit::Log("OpenGL 3.3 context failed: %s", SDL_GetError());
        if (st.context) SDL_GL_DeleteContext(st.context);
        SDL_DestroyWindow(st.window);
        st.window = nullptr;
        st.context = nullptr;
        SDL_Quit();
        kit::ReleaseInstanceLock();
        return -1;
    }
    SDL_DisplayMode mode;
    // Vsync is on only at exactly 60 Hz; any other refresh rate presents without waiting.
    bool sixty = SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate == 60;
    SDL_GL_SetSwapInterval(sixty ? 1 : 0);
    // Set before RendererInit, so DxShutdown runs its full tear-down when the renderer fails.
    st.initialised = true;
    st.closeRequested = false;
    st.windowActive = true;
    if (!kit::RendererInit(st.screenW, st.screenH)) {
        kit::Log("renderer set-up failed");
        DxShutdown();
        return -1;
    }
    kit::AudioStart();
    kit::Log("kit initialised: %s", reinterpret_cast<const char*>(kit::gl::glGetString(GL_RENDERER)));
    return 0;
}

// Shut-down observers run only on the first call. Before initialisation the call just marks the
// kit shut down, so a later DxInitialise refuses. Handles are released while the mixer still runs,
// and the renderer goes before its context.
int DxShutdown() {
    kit::State& st = St();
    if (!st.shutDown) {
        for (auto* fn : kit::ShutdownObservers()) fn();
    }
    // The instance lock stays: it goes with the process (or its exec), after the last clean-up.
    if (!st.initialised || st.shutDown) {
        st.shutDown = true;
        return 0;
    }
    kit::Flush();
    // Kinds 1 to kMaxHandleKinds - 1 are released; each kind's callback runs for its records.
    for (int kind = 1; kind < kit::kMaxHandleKinds; ++kind) kit::HandleReleaseAll(kind);
    kit::AudioStop();
    kit::ReleaseMaskTexture();
    kit::RendererShutdown();
    st.shutDown = true;  // from here on no GL call is made
    SDL_GL_DeleteContext(st.context);
    SDL_DestroyWindow(st.window);
    st.context = nullptr;
    st.window = nullptr;
    SDL_Quit();
    kit::CloseKitLog();
    return 0;
}

int DxIsEnding() { return (kit::CloseRequested() || St().shutDown) ? 1 : 0; }

namespace {
// When the events were last pumped, so a wait begun right after a pump does not pump again.
int64_t g_lastPumpMicros = INT64_MIN / 2;
}  // namespace

// While the window is unfocused and running when inactive is off, this blocks in waits of up to
// 100 ms until focus returns or a close is requested; stop signals are checked every round.
int DxProcessMessages() {
    kit::State& st = St();
    if (!kit::Live()) return -1;
    kit::PumpEvents();
    while (!st.runWhenInactive && !st.windowActive && !st.closeRequested) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100)) kit::HandleEvent(e);
        kit::TakeStopRequest();
    }
    g_lastPumpMicros = DxGetTimeMicros(0);
    return kit::CloseRequested() ? -1 : 0;
}

int DxFoundNoDisplay() { return g_foundNoDisplay ? 1 : 0; }
int DxWasCloseRequested(int) { return kit::CloseRequested() ? 1 : 0; }
int DxIsWindowActive() { return St().windowActive ? 1 : 0; }
void* DxGetMainWindow() { return St().window; }

void DxSetMessageHook(int (*hook)(void*, unsigned, uintptr_t, intptr_t)) { St().messageHook = hook; }
void DxSetMessageHookHandled(int) {}
void DxSetDialogWindow(void* dialog) { St().dialogWindow = dialog; }
void DxSetImageRestoreCallback(void (*fn)()) { St().restoreCallback = fn; }
void DxSetUseDirectInput(int) {}
void DxSetUseDirect3D11(int) {}
void DxSetGraphicsBackend(int) {}
void DxSetImageOptionA(int) {}
void DxSetImageOptionB(int) {}
void DxSetImageLoadOption(int) {}

int DxGetDesktopColourDepth() {
    SDL_DisplayMode mode;
    // 15- and 16-bit desktops report 16; everything else, and any call before video is up, reports
    // 32.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        int bits = SDL_BITSPERPIXEL(mode.format);
        if (bits == 15 || bits == 16) return 16;
    }
    return 32;
}

// ---- Time ---------------------------------------------------------------------------------------

int DxGetTimeMs(int) {
    // Truncated to 32 bits, so the value wraps about every 49.7 days.
    return static_cast<int>(static_cast<uint32_t>(DxGetTimeMicros(0) / 1000));
}

int64_t DxGetTimeMicros(int) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic, so changes to the wall clock do not move it.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {

// A sleep ends late by the timer slack plus the scheduler's wake-up; the last stretch before a
// deadline is spun instead, so frames start on time without a core burning the whole wait.
constexpr int64_t kWaitSpinMicros = 200;
// While live, DxWaitMs pumps events at most this often.
constexpr int64_t kWaitPumpMicros = 4000;

void SleepUntilMicros(int64_t deadline) {
    // The thread's timer slack (50 us by default) would otherwise add to every wake-up.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slackSet;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000);
    ts.tv_nsec = static_cast<long>(deadline % 1000000) * 1000;
    // The deadline is absolute, so a sleep cut short by a signal resumes toward the same moment
    // instead of a fresh interval.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

// With 10 ms asked right after a pump, it sleeps to the pump point 4 ms later, pumps, does the
// same at 8 ms, then sleeps to 200 us before the end and yields until the end. It returns -1 once
// a close is requested.
int DxWaitMs(int ms) {
    if (ms <= 0) return 0;
    const int64_t end = DxGetTimeMicros(0) + static_cast<int64_t>(ms) * 1000;
    // The pump interval runs on from the caller's last pump: a frame loop pumps right before it
    // waits, and pumping again at once would only poll the same empty queues.
    if (kit::Live() && kit::CloseRequested()) return -1;
    for (;;) {
        int64_t now = DxGetTimeMicros(0);
        const bool pumping = kit::Live();
        if (pumping && now - g_lastPumpMicros >= kWaitPumpMicros) {
            if (DxProcessMessages() != 0) return -1;
            now = DxGetTimeMicros(0);
        }
        const int64_t left = end - now;
        if (left <= 0) return 0;
        if (left > kWaitSpinMicros) {
            int64_t wake = end - kWaitSpinMicros;
            if (pumping) wake = std::min(wake, g_lastPumpMicros + kWaitPumpMicros);
            SleepUntilMicros(wake);
        } else {
            std::this_thread::yield();
        }
    }
}

void DxSleepMs(int ms) {
    // Unlike DxWaitMs, this never pumps events; 0 or less only yields the thread.
    if (ms <= 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}
