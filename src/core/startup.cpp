/*
 * Start-up checks that the data folder or its archive exists, loads "Game.dat" to fix the tile
 * size, window scale, screen mode and frame step, resets the system state and reads "Game.ini"
 * before the kit is initialised. "Game.ini" is written with 1 just before that initialisation and
 * with 0 right after it, whether it succeeded or failed. A 1 read back in `start` thus means the
 * last launch stopped between those two writes. ShutdownGame releases the kit's images and the
 * kit, and turns RunGame's result into the process exit code.
 */
#include "core/startup.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "core/game_ini.h"
#include "core/game_state.h"
#include "core/startup_state.h"
#include "core/system_state.h"
#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/game_folder.h"
#include "os/message_box.h"

int g_TestPlay = 0;
int g_TileSize = 32;

namespace {

bool g_GameIniLoaded = false;  // "Game.ini" is written back only after it was read

bool FileExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only the first match is replaced; text without `from` comes back unchanged.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The localised template's first "%s" receives the argument; the title is always "Error!".
void ErrorBox(const char* key, const std::string& argument) {
    ShowMessageBox("Error!", ReplaceFirst(LocalizeText(key), "%s", argument), kMbOk | kMbIconError);
}

// The main archive begins with the magic 0x5844 and the format version 8, both little-endian.
bool IsVersion8Archive(const std::string& path) {
    // A file that cannot be opened, or is shorter than four bytes, fails the test.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char head[4] = {};
    size_t got = std::fread(head, 1, 4, f);
    std::fclose(f);
    return got == 4 && head[0] == 0x44 && head[1] == 0x58 && head[2] == 8 && head[3] == 0;
}

}  // namespace

// argv[0] is skipped; words past the fiftieth are dropped.
std::vector<std::string> MakeCommandWords(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc && words.size() < 50; ++i) {
        std::string w = argv[i];
        if (w.size() > 255) w.resize(255);
        words.push_back(w);
    }
    return words;
}

void ApplyCommandWords(const std::vector<std::string>& words) {
    // Only the first 40 words are scanned, but a folder word after "-f" may be the 41st. The ++i
    // skips that folder word, so {"-f", "MyData"} gives "MyData/"; a later "-f" overrides an
    // earlier one, and a trailing "-f" with no word after it is ignored.
    size_t n = std::min<size_t>(words.size(), 40);
    for (size_t i = 0; i < n; ++i) {
        if (words[i].empty()) break;
        if (words[i] == "Test_Of_Main") {
            g_TestPlay = 1;
        } else if (words[i] == "-f" && i + 1 < words.size()) {
            g_DataFolderName = words[i + 1] + "/";
            ++i;
        }
    }
}

// Rate 30 gives 2, rate 0 or below is read as 1 and gives 60, and a rate above 60 gives 0, raised
// to 1.
int FrameStepForRate(int8_t rateByte) {
    int rate = std::max<int>(1, rateByte);
    return std::max(1, 60 / rate);
}

int ScreenScaleFor(int width, int height, int8_t smallScreenByte, int8_t scaleByte) {
    // A 320 x 240 game with the byte set gets 2 whatever its scale byte says.
    if (width == 320 && height == 240 && smallScreenByte == 1) return 2;
    return std::max<int>(1, scaleByte);
}

int RunGame(const std::vector<std::string>& words) {
    g_CommandLine = words;
    // Each call starts from 0, so only the words given now can set test play.
    g_TestPlay = 0;
    ApplyCommandWords(words);
    DxSetLogEnabled(g_TestPlay);
    DxSetCharCodeFormat(65001);

    g_GameFolder = GetExeFolder();
    g_DataFolderPath = g_GameFolder + g_DataFolderName;

    SetUseArchives(1);
    // Not yet built: downloaded data merge, the archive key text and the key-list lookup.
    std::string archivePath = g_GameFolder + g_DataFolderName.substr(0, g_DataFolderName.size() - 1) + ".yorb";
    if (!FileExists(archivePath) && !FolderExists(g_DataFolderPath)) {
        ErrorBox("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", g_DataFolderPath);
        return -1;
    }
    // A present archive with a wrong header stops start-up even when the plain folder exists.
    if (FileExists(archivePath) && !IsVersion8Archive(archivePath)) {
        ErrorBox("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                 archivePath);
        return -1;
    }
    SetArchiveExtension("yorb");
    SetArchivePriority(0);

    LoadBasicData(g_DataFolderPath + "BasicData/Game.dat", true);

    const auto& bytes = g_BasicData.settingBytes;
    const auto& shorts = g_BasicData.settingShorts;
    // Read unsigned; any size other than these four leaves g_TileSize as it was.
    int tile = static_cast<uint8_t>(bytes[kBasicTileSize]);
    if (tile == 48 || tile == 40 || tile == 32 || tile == 16) g_TileSize = tile;
    int width = shorts[kBasicScreenWidth];
    int height = shorts[kBasicScreenHeight];
    g_ScreenScale = ScreenScaleFor(width, height, bytes[kBasicCustomScreenSize], bytes[kBasicScreenScale]);
    // For example 320 x 240 at scale 2 gives a 640 x 480 window.
    g_ScreenWidth = width * g_ScreenScale;
    g_ScreenHeight = height * g_ScreenScale;
    int depth = DxGetDesktopColourDepth();
    DxSetScreenMode(g_ScreenWidth, g_ScreenHeight, depth == 16 ? 16 : 32, 60);
    g_FrameStep = FrameStepForRate(bytes[kBasicFrameRate]);
    // The reset comes after the screen size is fixed, since its defaults depend on it.
    g_SystemState.Reset();

    // The values LoadGameIni starts from, taken by reference.
    int start = 0, soft = 0, windowMode = 1, sound = 3, speed = 0;
    LoadGameIni(start, soft, windowMode, sound, speed);
    // From here on ShutdownGame writes "Game.ini" back.
    g_GameIniLoaded = true;
    g_SoftModeFlag = soft;
    g_WindowMode = windowMode;
    g_SoundMode = sound;
    g_FrameSkip = speed;

    // Any window mode other than 1 is passed to the kit as 0.
    ChangeWindowMode(g_WindowMode == 1 ? 1 : 0);
    if (start == 1) {
        g_WindowMode = 1;
        ChangeWindowMode(1);
        ShowMessageBox(LocalizeText("起動中です、初期化処理を行っています"),
                       LocalizeText("前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
                       kMbOk);
    }
    // Skipped in soft mode, so no marker is written then.
    if (g_SoftModeFlag != 1) SaveGameIni(1, 0);

    if (DxInitialise() == -1) {
        ShowMessageBox(LocalizeText("エラー"),
                       LocalizeText("起動に失敗しました。\r\nすでにDunro.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもDunroを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からDunroプロセスを切ってください。"),
                       kMbOk);
        // The marker is cleared even on failure, before returning.
        SaveGameIni(0, 0);
        return -1;
    }
    SaveGameIni(0, 0);

    // Not yet built: window title, loading screen, private fonts, archive preload, MIDI, the
    // databases, the reset sequence and the map scene. Until they exist the loop only serves the
    // window until it is asked to close.
    g_GameState.mainLoopState = 1;
    while (DxProcessMessages() == 0 && g_GameState.mainLoopState == 1) DxWaitMs(16);
    return 0;
}

int ShutdownGame(int runResult) {
    // Not yet built: debug window, downloads, preloaded archives, fonts, sounds and MIDI release.
    DxDeleteAllImages(0);
    DxDeleteAllSoftImages();
    if (g_GameIniLoaded) SaveGameIni(0, g_SystemState.speedMode);
    DxShutdown();
    // Any negative run result gives exit code 1.
    return runResult < 0 ? 1 : 0;
}
