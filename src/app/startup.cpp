#include "app/startup.h"

#include <algorithm>
#include <cstdlib>

#include "app/main_loop.h"
#include "app/window_title.h"
#include "data/archive/archive_probe.h"
#include "data/archive/file_layer.h"
#include "data/data_format_settings.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "input/hotkeys.h"
#include "interpreter/net_download.h"
#include "kit/fonts.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/clipboard.h"
#include "os/descriptor_limit.h"
#include "os/error_output.h"
#include "os/format.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "os/memory_info.h"
#include "os/message_box.h"
#include "os/process_exit.h"
#include "os/shell_open.h"
#include "presentation/loading_screen.h"
#include "presentation/text_codes.h"
#include "services/debug_log_window.h"
#include "services/downloaded_data.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/game_ini.h"
#include "services/log.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

bool g_GameIniLoaded = false;  // "Game.ini" is written back only after it was read

void ErrorBox(const char* key, const std::string& argument) {
    ShowMessageBox("Error!", FormatString(LocalizeText(key), argument.c_str()), kMbOk | kMbIconError);
}

// The kit could not start, most often because the game already runs.
void StartFailedBox() {
    ShowMessageBox(LocalizeText("エラー"),
                   LocalizeText("起動に失敗しました。\r\nすでにDunro.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもDunroを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からDunroプロセスを切ってください。"),
                   kMbOk);
}

void TestPlayLog(const char* key) {
    if (g_TestPlay) LogInfo("%s", LocalizeText(key));
}

void PreloadIfItFits(const std::string& path, uint64_t& budget, bool spend) {
    int64_t size = GetDataFileSize(path.c_str());
    if (!ShouldPreloadArchive(budget, size)) return;
    if (spend) budget -= static_cast<uint64_t>(size);
    if (PreloadArchive(path.c_str(), 0) >= 0) g_PreloadedArchives.push_back(path);
}

}  // namespace

std::string MainArchivePath() {
    // The archive the file layer serves the readers' paths from: theirs all begin with the data
    // folder's path, so however the word ended ("Data", "Data/", "Data\\", "Data/./") it is one name.
    std::string folder = g_DataFolderPath;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The game folder as the data folder ("-f ''") has its archive inside it, named by the extension.
    if (folder + "/" == g_GameFolder) return g_GameFolder + g_ArchiveExtension;
    return folder + g_ArchiveExtension;
}

void FixDataFolderPath() {
    // The word follows the game folder: a word of separators alone ("-f ''") names the game folder.
    if (g_DataFolderName.find_first_not_of("/\\") == std::string::npos) {
        g_DataFolderPath = g_GameFolder;
    } else {
        g_DataFolderPath = GameReadPath(RespelledFromGameFolder(g_DataFolderName));
    }
    if (g_DataFolderPath.empty() || g_DataFolderPath.back() != '/') g_DataFolderPath += '/';
}

GameDataPresence CheckGameData(const std::string& archivePath) {
    if (GamePathIsFile(archivePath)) {
        return IsVersion8ArchiveFile(archivePath) ? GameDataPresence::kFound : GameDataPresence::kNotAnArchive;
    }
    return GamePathIsFolder(g_DataFolderPath) ? GameDataPresence::kFound : GameDataPresence::kMissing;
}

void PreloadArchivesWithin(uint64_t budget, const std::string& mainArchive) {
    g_PreloadedArchives.clear();
    if (GamePathIsFile(mainArchive)) {
        PreloadIfItFits(mainArchive, budget, false);
        return;
    }
    std::vector<GameFolderEntry> entries;
    ListGameFolder(g_DataFolderPath, entries, "*" + g_ArchiveExtension);
    for (const GameFolderEntry& e : entries) {
        if (e.isFolder) continue;
        PreloadIfItFits(g_DataFolderPath + e.name, budget, true);
        DxProcessMessages();
    }
}

void RegisterPrivateFonts() {
    g_FontFiles.clear();
    std::vector<std::string> found;
    const std::pair<std::string, std::string> places[] = {{g_GameFolder, ""}, {g_DataFolderPath, DataFolderBelowGame()}};
    for (const auto& [folder, prefix] : places) {
        for (const char* pattern : {"*.ttf", "*.ttc"}) {
            std::vector<GameFolderEntry> entries;
            ListGameFolder(folder, entries, pattern);
            for (const GameFolderEntry& e : entries) {
                if (!e.isFolder) found.push_back(prefix + e.name);
            }
        }
    }
    // Each registered font holds a descriptor for the whole run, so fonts stop while this many are
    // still free: every open of a game file takes two at once, the archives stay open, and sound,
    // movies, the download worker's sockets and files, the window system, GL and fontconfig take a
    // few each; together far below this.
    constexpr int kDescriptorsKeptFree = 128;
    int room = FreeDescriptors() - kDescriptorsKeptFree;
    size_t next = 0;
    for (; next < found.size() && room > 0; ++next) {
        if (DxAddFontFile(found[next].c_str()) < 0) continue;
        g_FontFiles.push_back(found[next]);
        --room;
    }
    if (next < found.size()) {
        WriteErrorOutputOnce(OnceLastLine::kPrivateFontsSkipped,
                             std::to_string(found.size() - next) +
                                 " of the game's font files were not registered: too few file descriptors are left "
                                 "(see `ulimit -n`).\n");
    }
}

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

bool WantsDebugWindow(const std::vector<std::string>& words) {
    size_t n = std::min<size_t>(words.size(), 40);
    for (size_t i = 0; i < n; ++i) {
        if (words[i].empty()) break;
        if (words[i] == "Use_Debug_Window") return true;
    }
    return false;
}

int UiLanguageFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        return std::string(value).rfind("ja", 0) == 0 ? 0 : 1;
    }
    return 1;
}

int FrameStepForRate(int8_t rateByte) {
    int rate = std::max<int>(1, rateByte);
    return std::max(1, 60 / rate);
}

int ScreenScaleFor(int width, int height, int8_t smallScreenByte, int8_t scaleByte) {
    if (width == 320 && height == 240 && smallScreenByte == 1) return 2;
    return std::max<int>(1, scaleByte);
}

std::string ChooseArchiveKeyText() {
    for (int mode : {-1, 0}) {
        std::string extension;
        std::string key = FindArchiveKeyFile(mode, extension);
        if (!key.empty()) {
            if (!extension.empty()) g_ArchiveExtension = extension;
            return key;
        }
    }
    return GetDataFormatSettings().runtimeKeyText;
}

uint64_t PreloadBudgetFor(uint64_t availableBytes) {
    uint64_t budget = static_cast<uint64_t>(static_cast<double>(availableBytes) * 0.6);
    return std::min<uint64_t>(budget, 3145728000ull);
}

bool ShouldPreloadArchive(uint64_t budget, int64_t size) {
    return size > 0 && size < 134217728 && budget > static_cast<uint64_t>(size);
}

int HookSysCommand(void* /*window*/, unsigned message, uintptr_t wparam, intptr_t /*lparam*/) {
    constexpr unsigned kSysCommand = 274;
    constexpr uintptr_t kRestore = 61728, kMaximise = 61488;
    if (message == kSysCommand) {
        if (wparam == kRestore) g_WindowMaximised = 0;
        if (wparam == kMaximise) g_WindowMaximised = 1;
    }
    return 0;
}

void ChooseRenderingMode() {
    if (g_SoftModeFlag == 1) {
        DxSetUseHardwareRendering(0);
        DxSetUseDirect3D11(0);
        DxSetImageOptionB(0);
    } else {
        // Noticed at the next start if the kit's initialisation never comes back. Software mode is
        // what the player is told to fall back to, so it never leaves the marker.
        SaveGameIni(1, g_SystemState.speedMode);
    }
}

int RunGame(const std::vector<std::string>& words) {
    // Before anything is written there: a restart goes on with the count its old program left.
    TakeStderrBudgetAtStart();
    // And with the openers it started, which this process still has as children.
    TakeOpenersAtStart();
    g_CommandLine = words;
    g_TestPlay = 0;
    ApplyCommandWords(words);
    DxSetLogEnabled(g_TestPlay);
    DxSetCharCodeFormat(65001);
    g_UiLanguage = UiLanguageFromEnvironment();
    const int desktopDepth = DxGetDesktopColourDepth();
    TestPlayLog("Main 初期化開始\n");
    DxSetUseDirectInput(1);
    DxSetWindowIcon(100);
    DxSetUseHardwareRendering(1);

    g_GameFolder = GetExeFolder();
    FixDataFolderPath();
    if (g_TestPlay && GamePathIsFile(g_GameFolder + "Game_PosErrorStop.txt")) g_TestPlayOptions |= 1;

    // One program at a time in a game folder, from before the sweep on: a second start must not
    // play on (or sweep) a folder the first is still putting right. It changes nothing, not even
    // the settings it has not read.
    if (DxLockInstance() != 0) {
        StartFailedBox();
        return -1;
    }
    SetUseArchives(1);
    ApplyDownloadedData();
    const std::string keyText = ChooseArchiveKeyText();

    const std::string archivePath = MainArchivePath();
    const GameDataPresence data = CheckGameData(archivePath);
    // A look-up that a stop cut short found nothing out: the start ends quietly, not as missing data.
    if (data != GameDataPresence::kFound && StopEndsSequence()) return 0;
    if (data == GameDataPresence::kMissing) {
        // Both places the data could have been.
        ErrorBox("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                 g_DataFolderPath + "\r\n " + archivePath);
        return -1;
    }
    if (data == GameDataPresence::kNotAnArchive) {
        ErrorBox("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                 archivePath);
        return -1;
    }
    SetArchiveExtension(g_ArchiveExtension.substr(1).c_str());
    SetArchiveKeyString(keyText.c_str());
    SetArchivePriority(0);

    LoadBasicData(g_DataFolderPath + "BasicData/Game.dat", true);
    if (StopEndsSequence()) return 0;

    auto& bytes = g_BasicData.settingBytes;
    const auto& shorts = g_BasicData.settingShorts;
    DxSetImageOptionA(0);
    DxSetOldVolumeCurve(GameDataVersion() <= 210 ? 1 : 0);
    DxSetRunWhenInactive(1);
    g_MidiEnabled = 1;
    for (int i : {15, 16}) bytes[i] = std::max<int8_t>(bytes[i], 4);
    TestPlayLog("ゲーム基本情報ファイル読み込み完了\n");

    int tile = static_cast<uint8_t>(bytes[kBasicTileSize]);
    if (tile == 48 || tile == 40 || tile == 32 || tile == 16) g_TileSize = tile;
    int width = shorts[kBasicScreenWidth];
    int height = shorts[kBasicScreenHeight];
    g_ScreenScale = ScreenScaleFor(width, height, bytes[kBasicCustomScreenSize], bytes[kBasicScreenScale]);
    g_ScreenWidth = width * g_ScreenScale;
    g_ScreenHeight = height * g_ScreenScale;
    DxSetScreenMode(g_ScreenWidth, g_ScreenHeight, desktopDepth == 16 ? 16 : 32, 60);
    DxSetWindowResizable(1, 1);
    DxSetFullScreenScaling(bytes[kBasicSmoothScaling] == 1 ? 0 : 1, 0);
    g_FrameStep = FrameStepForRate(bytes[kBasicFrameRate]);
    g_SystemState.Reset();

    int start = 0, soft = 0, windowMode = 1, sound = 3, speed = 0;
    LoadGameIni(start, soft, windowMode, sound, speed);
    g_GameIniLoaded = true;
    g_SoftModeFlag = soft;
    g_WindowMode = windowMode;
    g_SoundMode = sound;
    g_FrameSkip = speed;
    // Every write of Game.ini puts the system state's speed mode back: before the reset sets it,
    // that must be the player's, also for the start-up writes, which are all a fatal end leaves.
    g_SystemState.speedMode = g_FrameSkip;

    // The kit reports a 24-bit desktop as 32, so this box stays for desktops that really are 24.
    if (desktopDepth == 24 && g_WindowMode == 1) {
        g_WindowMode = 0;
        ShowMessageBox(LocalizeText("画面モード調整"),
                       LocalizeText("24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
                       kMbOk);
    }
    DxGetDisplayCount();
    if (g_DisplayNumber > 0) {
        DxSetDisplay(g_DisplayNumber - 1);
    } else {
        DxSetDisplay(-1);
        MonitorRect rect;
        if (DxGetCursorMonitorRect(&rect.left, &rect.top, &rect.right, &rect.bottom) == 0) g_MonitorRect = rect;
    }
    ChangeWindowMode(g_WindowMode == 1 ? 1 : 0);
    if (g_OldDirectXUse == 1) DxSetGraphicsBackend(1);
    if (start == 1) {
        g_WindowMode = 1;
        ChangeWindowMode(1);
        ShowMessageBox(LocalizeText("起動中です、初期化処理を行っています"),
                       LocalizeText("前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
                       kMbOk);
    }
    // A stop that closed a box above ends the start before the window opens.
    if (StopEndsSequence()) return 0;
    ChooseRenderingMode();

    DxSetWindowStyle(7);
    UpdateWindowTitle(-1);
    DxSetWindowScale(1.0, -1.0);
    if (DxInitialise() == -1) {
        // Without a display the kit has said why; the box would add a wrong guess after it.
        if (DxFoundNoDisplay() == 0) StartFailedBox();
        SaveGameIni(0, g_SystemState.speedMode);
        return -1;
    }
    UpdateWindowTitle(0);
    DrawLoadingScreen(-1000);
    for (int s = -100; s <= 0; s += 10) {
        DrawLoadingScreen(s);
        DxWaitMs(16);
    }

    RegisterPrivateFonts();
    PreloadArchivesWithin(PreloadBudgetFor(AvailableMemoryBytes()), archivePath);
    if (StopEndsSequence()) return 0;

    DrawLoadingScreen(7);
    DxGetMainWindow();
    DxSetMessageHook(HookSysCommand);
    DxSetImageLoadOption(0);
    DeleteErrorLog();
    DxSetMessageHookHandled(0);
    UpdateWindowTitle(1);
    // Services below the text codes and the frame's graphics reach them through these.
    SetDebugLogDecoder(DecodeBackslashCodes);
    SetReloadAllGraphicsHook(ReloadAllGraphics);
    // Every way out ends the download workers through these (no worker exists before events run).
    SetEndWorkersHook(StopDownloadsForExit, FinishDownloadsForExit);
    if (WantsDebugWindow(words) && g_WindowMode != 0) OpenDebugLogWindow();
    StartMidiPlayer();

    SaveGameIni(0, g_SystemState.speedMode);
    g_ClipboardAtStart = GetClipboardUtf8();

    DrawLoadingScreen(12);
    LoadAllDatabases(false);
    if (StopEndsSequence()) return 0;
    BuildDbNameIndex();
    return RunSceneAndMainLoop();
}

int ShutdownGame(int runResult) {
    // An open text-input box writes its old text back when its interpreter goes; that must happen
    // while the kit and the variable store still live, not among the globals' destructors.
    g_Map.Reset();
    g_SystemState.mainInterpreter = Game_Interpreter();
    if (g_DebugWindowOpen != 0) CloseDebugLogWindow();
    // No download worker may outlive the program: each is stopped and joined here, not among the
    // globals' destructors, when the statics it uses are already gone.
    StopWorkersAtEnd();
    for (const std::string& path : g_PreloadedArchives) ReleasePreloadedArchive(path.c_str());
    DxDeleteMaskScreen();
    DxDeleteAllImages(0);
    DxDeleteAllSoftImages();
    DxDeleteAllFonts();
    DeleteAllKitSounds();
    ShutdownMidiPlayer();
    if (g_GameIniLoaded) SaveGameIni(0, g_SystemState.speedMode);
    DxSleepMs(100);
    DxRemoveFontFiles(g_FontFiles);
    DxShutdown();
    const int exitCode = runResult < 0 ? 1 : 0;
    // A worker still cleaning up is waited for with the window closed, so the game folder is left
    // as it was. One that is still there after that wait (its clean-up cut short on a slow disk,
    // or a file system that hangs) may use any static: the process ends without destroying them,
    // and the next start's sweep puts right what it left.
    if (!AwaitWorkersAtEnd()) EndProcessNow(exitCode);
    return exitCode;
}
