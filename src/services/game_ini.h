#pragma once
// The player's settings file "Game.ini" in the game folder.
#include <string>

// Settings read from the file (defaults stand until it is read).
extern int g_SoftModeFlag;                 // 1 = software rendering
extern int g_WindowMode;                   // 1 window, 0 maximised borderless, -1 full screen
extern int g_SoundMode;                    // 0 none, 1 sound effects, 2 music, 3 both
extern int g_FrameSkip;                    // speed mode 0..2
extern std::string g_ProxyHost;
extern std::string g_ProxyPort;
extern int g_ScreenShotFlag;               // 1 = the print key saves screenshots
extern int g_F12Reset;                     // 1 = F12 restarts the game
extern int g_DisplayNumber;                // 1-based monitor; 0 = the one under the cursor
extern int g_OldDirectXUse;
extern int g_ClipBoardUse;                 // clipboard access allowed when 1 or more
extern int g_MainTextToClipBoard;          // every shown message is copied to the clipboard
extern int g_SelectedTextToClipBoardF2;    // F2 copies the shown text

// Reads "Game.ini" (its first 5000 bytes, however long it is). The first five settings go to the
// caller's variables, the others to their globals. A missing or unreadable file gives every
// default. Returns 1.
int LoadGameIni(int& start, int& softMode, int& windowMode, int& soundMode, int& speedMode);

// Writes the whole file with the given start flag and speed mode and the other settings from the
// globals. The old file is replaced only by a complete new one; on failure the old file stays and
// the result is false, and the first failure of a start shows a message box.
bool SaveGameIni(int start, int speedMode);
