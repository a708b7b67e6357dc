#pragma once
// Values fixed at start-up: the screen from "Game.dat", the data folder and test play from the
// command line, the fonts, archives and monitor found. Readers include this, not the start-up sequence.
#include <string>
#include <vector>

#include "os/game_folder.h"

// Start-up sets these from "Game.dat"; before it they hold 640 x 480 at scale 1.
extern int g_ScreenScale;   // window scale factor
extern int g_ScreenWidth;   // game width times the scale
extern int g_ScreenHeight;  // game height times the scale
extern int g_FrameStep;     // update steps per frame: max(1, 60 / frame rate)
extern int g_ScaleFilter;   // Game.dat byte 18, set at each reset: smooth scaling of map and characters

// Folder of the game data relative to the game folder (or absolute), with a trailing "/"; "-f" on
// the command line names another. Kept as given only for a system string; every reader, and the main
// archive's name, take the folder from g_DataFolderPath.
extern std::string g_DataFolderName;

extern int g_TestPlay;                       // 1 when the command line holds "Test_Of_Main"
extern int g_TestPlayOptions;                // bit 0: the test-play stop marker file exists
extern std::vector<std::string> g_CommandLine;  // argv[1..] as given, kept for restarts
// The data folder as a path starts from it: absolute, ".." stepped back by text, names below the game
// folder trimmed, with a trailing "/" ("-f sub/../Data" gives <game folder>/Data/; an absolute name
// is taken as it is). Set once by start-up (FixDataFolderPath) from g_DataFolderName. Every reader,
// the key list, the fonts, the preload, the downloaded-data merge and the delete guard take it; code
// that runs without a start (tools, tests) sets it the same way.
extern std::string g_DataFolderPath;
// g_DataFolderPath relative to the game folder ("Data/"), for names shown to the player and lists
// kept relative to it; as it is when it does not lie below the game folder.
inline std::string DataFolderBelowGame() {
    return g_DataFolderPath.compare(0, g_GameFolder.size(), g_GameFolder) == 0 ? g_DataFolderPath.substr(g_GameFolder.size())
                                                                               : g_DataFolderPath;
}
extern std::string g_ArchiveExtension;       // with its dot; a key-list file may name another
extern int g_TileSize;
extern int g_WindowMaximised;                // kept by HookSysCommand
extern std::vector<std::string> g_FontFiles;          // registered private fonts, game-folder relative
extern std::vector<std::string> g_PreloadedArchives;  // archives held in memory
extern std::string g_ClipboardAtStart;

struct MonitorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
extern MonitorRect g_MonitorRect;  // the monitor the game starts on
