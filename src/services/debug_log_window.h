#pragma once
// The test-play debug log: its text and the window that shows the text's tail.
#include <string>

// The debug log text, in the game's text code page; lines end with CR LF.
extern std::string g_DebugText;
// 1 while the window exists.
extern int g_DebugWindowOpen;
// Set when the text was appended, cleared when the window was refreshed.
extern int g_DebugLogChanged;

// Shows the text's tail in the window when it is open.
void RefreshDebugLogWindow();
