#pragma once
// The fixed meanings of the function keys and Print Screen, tested once per frame and while an
// error box waits.
#include <ctime>
#include <string>

// The error box waits inside a running command: there the data reload and the soft reset's
// releases would free what that command still uses, so they are only recorded and run at the
// frame loop's next call.
enum class HotkeyCaller { FrameLoop, ErrorBox };

// Tests the keys in their fixed order; several may act in one call. Returns 0.
int HandleHotkeys(HotkeyCaller caller = HotkeyCaller::FrameLoop);

// Asks for the graphics to be restored once the window is active again after the Windows key.
extern int g_ReactivateGraphics;

// What the keys need of the desktop and the clock. Tests replace it; nullptr restores the kit's.
struct HotkeyPlatform {
    int (*systemMetrics)(int index);  // 0, 1: desktop size of the window's display
    int (*isWindowed)();              // 1 while the kit shows a window
    void (*restoreWindow)();
    void (*maximiseWindow)();
    bool (*localTime)(std::tm* out);  // the screenshot's time stamp
    void (*reloadGameData)();         // the test-play data reload
};
void SetHotkeyPlatformForTest(const HotkeyPlatform* platform);
// Installed by the program: the graphics rebuild after the window mode changed.
void SetReloadAllGraphicsHook(void (*reload)());
// The window services above, for the other window changes (system values 137 and 138).
int DesktopMetric(int index);
int KitShowsWindow();
void RestoreGameWindow();
void MaximiseGameWindow();
void RunReloadAllGraphics();

// The F2 copy: the text of the choice under the cursor, else of the last text picture under the
// mouse, without control sequences, onto the clipboard.
void CopyTextToClipboard();

// "ScreenShot_2024_0403_09_05_07.png" for that time.
std::string ScreenshotFileName(const std::tm& time);
// The confirmation drawn over the game after a screenshot (not presented).
void DrawScreenshotNotice(const std::string& fileName, bool saved);
// The test-play reload notice (not presented).
void DrawReloadNotice();
