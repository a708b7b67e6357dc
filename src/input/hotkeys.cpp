/*
 * Handles the function keys each time HandleHotkeys is called, from either the frame loop or the
 * error box. Window, clock and data-reload calls go through a HotkeyPlatform table that tests can
 * replace, and the graphics reload goes through an optional hook. When the error box calls, F11's
 * data reload and the release step of F12's soft reset are only recorded in two flags. The next
 * frame-loop call carries that work out before it reads any key. F4, F5, F8, F11 outside test
 * play, F12 and Print Screen are switched by Game.dat bytes, while F3, F7 and F9's variable list
 * act only during a test play.
 */
#include "input/hotkeys.h"

#include <cstdint>
#include <string>

#include "data/files/basic_data.h"
#include "input/input_manager.h"
#include "interpreter/net_download.h"
#include "interpreter/variables/system_values.h"
#include "kit/fonts.h"
#include "kit/input.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"
#include "os/game_path.h"
#include "os/message_box.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/picture_table.h"
#include "presentation/test_play_screens.h"
#include "services/debug_log_window.h"
#include "services/file_services.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_utils.h"

// Set when the Windows key is seen. A later call that finds the window active while g_WindowMode
// is 0 resets the scale, reloads graphics and clears the flag.
int g_ReactivateGraphics = 0;

namespace {

constexpr int kPrintScreenKey = 0xB7;
constexpr int kWindowIcon = 100;
constexpr int kStyleFramed = 7;
constexpr int kStyleFrameless = 2;

// The test-play F11: the current map reads the game data again.
void ReloadGameData() { g_Map.ReloadGameData(); }

bool KitLocalTime(std::tm* out) {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills the caller's struct rather than a shared one; false when the conversion
    // fails.
    return localtime_r(&now, out) != nullptr;
}

// The default platform calls the kit directly; SetHotkeyPlatformForTest swaps g_Platform and falls
// back to this table on nullptr.
const HotkeyPlatform kKitPlatform{DxGetSystemMetrics, DxIsWindowed, DxRestoreWindow, DxMaximiseWindow, KitLocalTime,
                                  ReloadGameData};
const HotkeyPlatform* g_Platform = &kKitPlatform;
void (*g_ReloadAllGraphics)() = nullptr;

// Work the error box recorded for the frame loop's call.
bool g_ReloadPending = false;
// Set by an F12 from the error box; the frame loop then releases the download, caches, pictures
// and icon list.
bool g_SoftResetClearsPending = false;

// Game.dat bytes 22..27 switch F4, F5, F8, F11, F12 and Print Screen; 0 is off.
bool KeyEnabled(int n) { return GameSettingByte(kBasicFirstFunctionKey + n, 1) != 0; }

void ShowCursorAsSet() { DxSetMouseCursorVisible(g_SystemState.cursorShown); }

void ReloadGraphics() {
    // With no hook installed, graphics reload requests do nothing.
    if (g_ReloadAllGraphics != nullptr) g_ReloadAllGraphics();
}

void KeepWindowOnScreen() {
    int x = 0, y = 0;
    // Only a window pushed above the top edge is moved, and it keeps its x. A nonzero result from
    // the position query leaves the window where it is.
    if (DxGetWindowPosition(&x, &y) == 0 && y < 0) DxSetWindowPosition(x, 0);
}

// Setting a nearby scale first makes the kit apply the new one even when it equals the old.
void ApplyScale(int n) {
    DxSetWindowStyle(kStyleFramed);
    DxSetWindowScale(n + 0.001, -1.0);
    DxSetWindowStyle(kStyleFramed);
    DxSetWindowScale(n, -1.0);
    DxSetWindowIcon(kWindowIcon);
    KeepWindowOnScreen();
}

void MaximiseFrameless() {
    DxSetWindowStyle(kStyleFrameless);
    g_Platform->maximiseWindow();
}

void CycleWindowSize() {
    if (g_Platform->isWindowed() == 0) {
        // Full screen: only the scale the window comes back with.
        DxSetWindowScale(1.0, -1.0);
    } else {
        // The added 0.01 keeps a stored scale such as 1.999 from truncating to 1.
        const int s = static_cast<int>(DxGetWindowScale() + 0.01);
        const double fit = s + 1.01;
        if (g_WindowMaximised == 1) {
            g_Platform->restoreWindow();
            ApplyScale(1);
        } else if (g_Platform->systemMetrics(0) >= g_ScreenWidth * fit &&
                   g_Platform->systemMetrics(1) >= g_ScreenHeight * fit) {
            g_Platform->restoreWindow();
            ApplyScale(s + 1);
        } else {
            MaximiseFrameless();
        }
        ShowCursorAsSet();
    }
    g_GameState.SetCursorLock(-1);
}

// From full screen, the window comes back at scale 1 with the draw target reset and graphics
// reloaded. An existing window toggles between frameless maximised and scale 1. Every path ends
// with g_WindowMode 1.
void SwitchWindowMode() {
    if (g_WindowMode <= 0) {
        ChangeWindowMode(1);
        DxSetDrawTarget(kDxScreen);
        ReloadGraphics();
        ShowCursorAsSet();
        ApplyScale(1);
    } else if (g_WindowMaximised == 1) {
        g_Platform->restoreWindow();
        ApplyScale(1);
    } else {
        MaximiseFrameless();
    }
    g_WindowMode = 1;
}

void FillScreenBlack(int alpha) {
    // Integer division drops any part below a whole scale step: a width of 645 at scale 2 covers
    // 644.
    const int w = g_ScreenWidth / g_ScreenScale * g_ScreenScale;
    const int h = g_ScreenHeight / g_ScreenScale * g_ScreenScale;
    DxSetBlendMode(1, alpha);
    DxDrawBox(0, 0, w, h, DxGetColorValue(0, 0, 0), 1);
    // Alpha goes back to opaque so later drawing is not tinted.
    DxSetBlendMode(1, 255);
}

void ReloadTestPlayData() {
    // The notice is presented before the reload so it stays on screen during the wait. The font
    // size that the notice set to 10 is restored at the end.
    DrawReloadNotice();
    DxPresentScreen();
    g_Platform->reloadGameData();
    g_GameState.g_RestartPending = 1;
    g_GameState.hotkeyValue = 1;
    DxSetDefaultFontSize(g_SystemState.baseFontSize);
}

void ReleaseForSoftReset() {
    AbortDownload();
    ReleaseGraphicCache();
    g_FontCache.Flush();
    g_PictureTable.Clear(true);
    LoadIconList();
}

// The screen is blacked and shown at once. From the error box the releases are left for the frame
// loop; otherwise they happen here. Either way the main loop state returns to 0 with a restart
// pending.
void SoftReset(HotkeyCaller caller) {
    g_RestartKind = 1;
    FillScreenBlack(255);
    DxSetBlendMode(0, 255);
    DxPresentScreen();
    if (caller == HotkeyCaller::ErrorBox) {
        g_SoftResetClearsPending = true;
    } else {
        ReleaseForSoftReset();
    }
    g_GameState.mainLoopState = 0;
    g_GameState.g_RestartPending = 1;
}

bool PrintScreenHeld() {
    // Either the input manager's own print-key record or a direct poll of all keys, the latter
    // counting only when keyEnabled marks that key with 1.
    if (g_InputManager.printKeys != 0) return true;
    char keys[256] = {};
    DxGetKeyStateAll(keys);
    return keys[kPrintScreenKey] != 0 && g_InputManager.keyEnabled[kPrintScreenKey] == 1;
}

void TakeScreenshot() {
    DxSetWindowTitle(LocalizeText("スクリーンショット撮影中です、しばらくお待ち下さい"));
    std::tm now{};
    g_Platform->localTime(&now);
    const std::string name = ScreenshotFileName(now);
    bool saved = false;
    const int image = DxCreateRenderTarget(g_ScreenWidth, g_ScreenHeight, 0);
    // -1 means no render target was made, and the notice then reports a failure.
    if (image != -1) {
        // The kit writes the path as given: the folder's own spelling of an existing name is used.
        GameFileTarget target;
        // && stops at the first failing step, so nothing is captured when the file path cannot be
        // resolved.
        saved = ResolveGameFileTarget(name, target) &&
                DxCopyScreenToImage(0, 0, g_ScreenWidth, g_ScreenHeight, image) == 0 &&
                DxSaveImagePng(image, target.path.c_str(), 6) == 0;
        DxDeleteHandle(image);
    }
    DrawScreenshotNotice(name, saved);
    DxPresentScreen();
    // Nobody can press a key in a headless run.
    if (!IsNonInteractive()) DxWaitForKeyPress();
    g_GameState.infoDisplayMode = -10;
}

}  // namespace

void SetHotkeyPlatformForTest(const HotkeyPlatform* platform) {
    // Both pending flags are cleared too, so work deferred in one test does not carry into the
    // next.
    g_Platform = platform != nullptr ? platform : &kKitPlatform;
    g_ReloadPending = false;
    g_SoftResetClearsPending = false;
}

void SetReloadAllGraphicsHook(void (*reload)()) { g_ReloadAllGraphics = reload; }
int DesktopMetric(int index) { return g_Platform->systemMetrics(index); }
int KitShowsWindow() { return g_Platform->isWindowed(); }
void RestoreGameWindow() { g_Platform->restoreWindow(); }
void MaximiseGameWindow() { g_Platform->maximiseWindow(); }
void RunReloadAllGraphics() { ReloadGraphics(); }

std::string ScreenshotFileName(const std::tm& t) {
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Every field after the year
    // is padded to two digits.
    return FormatString("ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                        t.tm_hour, t.tm_min, t.tm_sec);
}

void DrawScreenshotNotice(const std::string& fileName, bool saved) {
    const int scale = g_ScreenScale;
    const int h = g_ScreenHeight / scale;
    const int w = g_ScreenWidth / scale;
    // With 16-pixel tiles the text moves up 10 pixels at scale 1 and 20 at scale 2; every other
    // case has no offset.
    const int d = g_TileSize == 16 ? (scale == 1 ? -10 : (scale == 2 ? -20 : 0)) : 0;
    const int font = DxCreateFont("", 12, -1, kDxFontTypeNormal);
    DxSetBlendMode(1, 180);
    DxDrawBox(0, static_cast<int>(0.4 * h * scale), g_ScreenWidth, static_cast<int>(0.6 * h * scale),
              DxGetColorValue(0, 90, 0), 1);
    DxSetBlendMode(0, 255);
    const int white = DxGetColorValue(255, 255, 255);
    const int centre = (w / 2) * scale;
    const char* line = saved ? LocalizeText("スクリーンショットを撮影しました")
                             : LocalizeText("スクリーンショットの保存に失敗しました.");
    // Dividing by a negative number and then subtracting gives d plus the truncated quotient times
    // scale. With h 240 at scale 1 and no offset, 240 / -2.1 = -114.28 truncates to -114, so the
    // line sits at 114, and 240 / -1.9 gives the name 126.
    const int lineY = d - static_cast<int>(h / -2.1) * scale;
    const int nameY = d - static_cast<int>(h / -1.9) * scale;
    DxDrawStringWithFont(centre - DxGetStringWidthWithFont(line, -1, font) / 2, lineY, line, white, font);
    DxDrawStringWithFont(centre - DxGetStringWidthWithFont(fileName.c_str(), -1, font) / 2, nameY, fileName.c_str(),
                         white, font);
    // The font handle is made on each call and freed here.
    DxDeleteHandle(font);
}

void DrawReloadNotice() {
    DxSetDefaultFontSize(10);
    FillScreenBlack(180);
    const int colour = DxGetColorValue(200, 200, 255);
    struct Line {
        int y;
        const char* key;
    };
    static const Line kLines[] = {
        {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
        {168, "・マップファイル"},
        {186, "・タイルセット設定"},
        {204, "・ユーザデータベース・システムデータベース"},
        {222, "・コモンイベント"},
        {249, "以上のファイルを最新版に更新しています。"},
        {294, "※可変データベースは更新されませんのでご注意下さい。"},
    };
    for (const Line& l : kLines) DxDrawString(50, l.y, LocalizeText(l.key), colour, 0);
    DxSetBlendMode(0, 255);
}

void CopyTextToClipboard() {
    // Both the F2 option and clipboard use must be at least 1; HandleHotkeys also calls this only
    // when the option is exactly 1.
    if (g_SelectedTextToClipBoardF2 < 1 || g_ClipBoardUse < 1) return;
    std::string text;
    bool found = false;
    const int choice = g_GameState.choiceWindowValue;
    // An open choice window, value 0 to 9, wins. Otherwise pictures are scanned from the last
    // down, and the first text picture whose property 8 reads 1 is taken.
    if (choice >= 0 && choice <= 9) {
        text = g_GameState.choiceTexts[static_cast<size_t>(choice)];
        found = true;
    } else {
        for (int i = g_PictureTable.Count() - 1; i >= 0 && !found; --i) {
            const Game_Picture& p = g_PictureTable.At(i);
            if (p.number < 0 || !p.isText) continue;
            if (GetPicturePropertyByNumber(p.number, 8) == 1) {
                text = p.text.sourceText;
                found = true;
            }
        }
    }
    if (!found) return;
    // A second pass removes any codes the first pass leaves behind.
    const std::string plain = CodedTextToPlainText(CodedTextToPlainText(text));
    SetClipboardText(plain.c_str());
}

int HandleHotkeys(HotkeyCaller caller) {
    InputManager& in = g_InputManager;
    GameState& state = g_GameState;
    if (caller == HotkeyCaller::FrameLoop) {
        // When both are pending, the data reload runs before the soft-reset release.
        if (g_ReloadPending) {
            g_ReloadPending = false;
            ReloadTestPlayData();
        }
        if (g_SoftResetClearsPending) {
            g_SoftResetClearsPending = false;
            ReleaseForSoftReset();
        }
    }

    if (in.keyF2Pressed != 0 && g_SelectedTextToClipBoardF2 == 1) CopyTextToClipboard();
    if (in.keyF3Pressed != 0 && g_TestPlay != 0) {
        if (g_DebugWindowOpen == 0) {
            OpenDebugLogWindow();
        } else {
            CloseDebugLogWindow();
        }
    }
    if (in.keyF4Pressed != 0 && KeyEnabled(0)) CycleWindowSize();
    // Speed cycles through 0, 1 and 2, then back to 0.
    if (in.keyF5Pressed != 0 && KeyEnabled(1)) SetSpeedMode((g_SystemState.speedMode + 1) % 3);
    // The remainder keeps the dividend's sign: the hidden -10 becomes -1, then 0.
    if (in.keyF8Pressed != 0 && KeyEnabled(2)) state.infoDisplayMode = (state.infoDisplayMode + 1) % 2;
    if (in.keyF7Pressed != 0 && g_TestPlay != 0) ShowPictureListScreen();
    if (in.keyF9Pressed != 0) {
        if (state.cursorLockAllowed != 0) {
            // 1 minus the mode flips a lock mode of 0 to 1 and 1 to 0.
            state.SetCursorLock(1 - state.cursorLockMode);
            state.infoDisplayMode = -10;
        }
        if (g_TestPlay != 0) ShowVariableListScreen(1);
    }
    // Outside test play, F11 switches the window mode if its byte allows. In test play, Shift+F11
    // switches it and plain F11 reloads the data, deferred when the error box calls.
    if (in.keyF11Pressed != 0) {
        if (g_TestPlay == 0) {
            if (KeyEnabled(3)) SwitchWindowMode();
        } else if (in.modShift != 0) {
            SwitchWindowMode();
        } else if (caller == HotkeyCaller::ErrorBox) {
            g_ReloadPending = true;
        } else {
            ReloadTestPlayData();
        }
    }
    if (in.keyF12Pressed != 0 && g_F12Reset != 0 && KeyEnabled(4)) SoftReset(caller);
    // This check runs before the Windows key is read below, so a flag set in this call is handled
    // in a later call.
    if (g_ReactivateGraphics == 1 && DxIsWindowActive() != 0 && g_WindowMode == 0) {
        DxSetWindowScale(1.0, -1.0);
        ReloadGraphics();
        ShowCursorAsSet();
        g_ReactivateGraphics = 0;
    }
    if (in.winKeyPressed != 0) g_ReactivateGraphics = 1;
    // The window must be active, so Print Screen held while another window has focus takes no
    // screenshot.
    if (DxIsWindowActive() != 0 && g_ScreenShotFlag != 0 && KeyEnabled(5) && PrintScreenHeld()) TakeScreenshot();
    return 0;
}
