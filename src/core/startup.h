#pragma once
// The program's two ends: start-up up to the main loop, and shut-down.
#include <cstdint>
#include <string>
#include <vector>

extern int g_TestPlay;                       // 1 when the command line holds "Test_Of_Main"
extern std::vector<std::string> g_CommandLine;  // argv[1..] as given, kept for restarts
extern std::string g_DataFolderPath;         // g_GameFolder + g_DataFolderName
extern int g_TileSize;

// argv[1..] as given: at most 50 words, each cut to 255 bytes.
std::vector<std::string> MakeCommandWords(int argc, char** argv);
// "Test_Of_Main" and "-f <folder>" among the first 40 words; an empty word ends the scan.
void ApplyCommandWords(const std::vector<std::string>& words);

// Update steps per frame for a Game.dat rate byte: max(1, 60 / rate), a rate below 1 read as 1.
int FrameStepForRate(int8_t rateByte);
// Window scale: 2 for a 320 x 240 game with the small-screen byte set, else the scale byte (at
// least 1, since later sizes divide by it).
int ScreenScaleFor(int width, int height, int8_t smallScreenByte, int8_t scaleByte);

// Start-up and the main loop. -1 after a start-up failure whose box was shown, else 0.
int RunGame(const std::vector<std::string>& words);
// Releases everything, writes "Game.ini" back (only when it was read) and returns the exit code to
// end the process with: 1 after a failed start, 0 otherwise.
int ShutdownGame(int runResult);
