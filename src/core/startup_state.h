#pragma once
// Values fixed at start-up: the screen from "Game.dat", the data folder from the command line.
#include <string>

// Start-up sets these from "Game.dat"; before it they hold 640 x 480 at scale 1.
extern int g_ScreenScale;   // window scale factor
extern int g_ScreenWidth;   // game width times the scale
extern int g_ScreenHeight;  // game height times the scale
extern int g_FrameStep;     // update steps per frame: max(1, 60 / frame rate)

// Folder of the game data relative to the game folder, with a trailing "/"; "-f" on the command
// line names another.
extern std::string g_DataFolderName;
