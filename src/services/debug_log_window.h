#pragma once
// The test-play debug log: its text and the window that shows the text's tail.
#include <cstddef>
#include <string>

// The debug log text, in the game's text code page; lines end with CR LF.
extern std::string g_DebugText;
// The text never holds more: a game that reports or traces without end would otherwise use up the
// memory. Past it, the oldest lines go, down to half of it.
inline constexpr size_t kDebugTextMaxBytes = 1024 * 1024;
// 1 while the window exists.
extern int g_DebugWindowOpen;
// Set when the text was appended, cleared when the window was refreshed.
extern int g_DebugLogChanged;

// Whether trace lines are logged: only while the window shows them.
bool DebugLogWindowShown();
// Appends a UTF-8 text to the log in the game's code page, ends it with CR LF, drops the oldest
// lines past kDebugTextMaxBytes and asks for a refresh. Error reports are logged whether or not
// the window is open; traces check DebugLogWindowShown first.
void AppendDebugLog(const std::string& utf8);
// A watch switched on or off: its line is logged only while the window shows it, and the refresh
// is asked for either way.
void AppendDebugWatchLine(const std::string& utf8);
// Empties the log and asks for a refresh.
void ClearDebugLog();

// Opens the window beside the game window and empties the text.
void OpenDebugLogWindow();
void CloseDebugLogWindow();
// Shows the text's tail in the window when it is open.
void RefreshDebugLogWindow();
// The window's procedure: its close and Save requests (the kit's bits), served while the game
// pumps its messages.
void DebugLogWindowProc(int requests);
// Writes the whole text to "DebugLog.txt", opens it and confirms it through the error box.
void SaveDebugLogFile();

// The window's place: right of the game window (two pixels apart), but at least 200 pixels inside
// the display's right edge; at the game window's top.
struct DebugWindowPlace {
    int x, y;
};
DebugWindowPlace PlaceDebugLogWindow(int gameTop, int gameRight, int displayRight);

// The view's text: the last 2000 bytes, stored backslashes decoded, as UTF-8.
std::string DebugLogViewText(const std::string& text);

// Stored backslashes in a text become plain ones. Installed by the program (the text codes live
// above this layer); until then the text is kept as it is.
void SetDebugLogDecoder(std::string (*decode)(const std::string&));
