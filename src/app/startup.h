#pragma once
// The program's two ends: start-up up to the main loop, and shut-down.
#include <cstdint>
#include <string>
#include <vector>

#include "services/startup_state.h"

// argv[1..] as given: at most 50 words, each cut to 255 bytes.
std::vector<std::string> MakeCommandWords(int argc, char** argv);
// "Test_Of_Main" and "-f <folder>" among the first 40 words; an empty word ends the scan.
void ApplyCommandWords(const std::vector<std::string>& words);
// "Use_Debug_Window" among the first 40 words (an empty word ends the scan).
bool WantsDebugWindow(const std::vector<std::string>& words);

// 0 (Japanese) when the first non-empty of LC_ALL, LC_MESSAGES and LANG begins with "ja", else 1.
int UiLanguageFromEnvironment();

// Update steps per frame for a Game.dat rate byte: max(1, 60 / rate), a rate below 1 read as 1.
int FrameStepForRate(int8_t rateByte);
// Window scale: 2 for a 320 x 240 game with the small-screen byte set, else the scale byte (at
// least 1, since later sizes divide by it).
int ScreenScaleFor(int width, int height, int8_t smallScreenByte, int8_t scaleByte);

// The archives' key text: a key-list file beside the program, then one in the data folder, then the
// configured run-time key text (empty by default). A key-list file also sets g_ArchiveExtension.
std::string ChooseArchiveKeyText();

// Archive preload limits: 60 % of the available memory, at most 3,145,728,000 bytes; an archive is
// held when it is not empty, smaller than 128 MiB and smaller than the budget.
uint64_t PreloadBudgetFor(uint64_t availableBytes);
bool ShouldPreloadArchive(uint64_t budget, int64_t size);
// The main archive: the data folder's path without its trailing "/" plus the archive extension
// ("-f Sub/Data", "-f Sub/Data/" and "-f Sub/Data/." all give "<game folder>/Sub/Data.yorb"), the
// file the layer serves the data folder's files from. Start-up checks it and preloads it.
std::string MainArchivePath();
// g_DataFolderPath from g_DataFolderName, taken by text as the readers take a path: relative to the
// game folder, or absolute as given ("-f Data/../Data" names the folder Data), with a trailing "/".
void FixDataFolderPath();
// Whether the game data is there: the main archive (a version-8 archive) or else the data folder,
// inside the game folder by the rule the readers follow (StaysInsideGameFolder).
enum class GameDataPresence { kFound, kMissing, kNotAnArchive };
GameDataPresence CheckGameData(const std::string& archivePath);
// Holds archives in memory within the budget: the main archive alone when it exists (the budget is
// only compared), else every archive in the data folder while the budget lasts.
void PreloadArchivesWithin(uint64_t budget, const std::string& mainArchive);

// Registers the "*.ttf" and "*.ttc" fonts beside the program, then those in the data folder, and
// lists them in g_FontFiles relative to the game folder.
void RegisterPrivateFonts();

// Before the kit starts: software rendering when "Game.ini" asks for it, else "Start=1" is written so
// that a start dying in the kit's initialisation is noticed next time.
void ChooseRenderingMode();

// The kit's window-message hook: keeps g_WindowMaximised from system-command messages.
int HookSysCommand(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);

// Start-up and the main loop. -1 after a failure whose box was shown (a failed start, or common
// events that cannot be read), else 0.
int RunGame(const std::vector<std::string>& words);
// Releases everything, writes "Game.ini" back (only when it was read) and returns the exit code to
// end the process with: 1 after a failure, 0 otherwise.
int ShutdownGame(int runResult);
