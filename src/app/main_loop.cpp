/*
 * Runs the game's reset sequence and main loop. RunSceneAndMainLoop builds the map scene, runs one
 * reset, then hands over to RunMainLoop, which pumps messages, runs the scene's current state each
 * pass and starts a new reset whenever the scene leaves mainLoopState at 0. A reset drops cached
 * graphics, then reloads Game.dat, common events, sound, databases, fonts, tilesets and the state
 * records in a fixed order. It draws loading-screen progress between steps. ResetFlags carries
 * which first-time steps have already run from one reset to the next.
 */
#include "app/main_loop.h"

#include "app/map_scene.h"
#include "app/startup.h"
#include "app/window_title.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/tileset.h"
#include "input/input_manager.h"
#include "input/input_replay.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/net_download.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "kit/input.h"
#include "kit/kit.h"
#include "kit/sound.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/game_folder.h"
#include "os/stop_signals.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/loading_screen.h"
#include "presentation/mask_screen.h"
#include "presentation/picture_table.h"
#include "save/live_records.h"
#include "save/save_manager.h"
#include "services/game_ini.h"
#include "services/log.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit int g_ScaleFilter = 0;
constinit int g_RunWhenInactive = 0;

namespace {

// Each step draws the loading screen, then waits 16 ms, so four steps hold the thread about 64 ms;
// the wait's result is ignored, so every step runs.
void FadeSteps(std::initializer_list<int> steps) {
    for (int s : steps) {
        DrawLoadingScreen(s);
        DxWaitMs(16);
    }
}

// The reset sequence and the main loop see the scene through these hooks.
class MapSceneHooks : public SceneHooks {
public:
    void OnReset() override { scene.OnReset(); }
    void RunCurrentState() override { scene.RunCurrentState(); }
    MapScene scene;
};

}  // namespace

SaveManager& ResetGlobalData(const SaveManager& fresh) {
    g_SaveManager = fresh;
    return g_SaveManager;
}

// Checked after most loads below; once true, the sequence ends with kStopped.
bool StopEndsSequence() { return StopSignalSeen() || StopCutARead(); }

ResetEnd RunResetSequence(SceneHooks& scene, ResetFlags& flags) {
    DxSetDrawTarget(-2);
    DrawLoadingScreen(-999);
    ReleaseGraphicCache();
    DxDeleteAllImages(0);
    DxDeleteAllSoftImages();
    ResetMaskScreen();
    DrawLoadingScreen(-1000);
    // Only the first reset skips the fade-out; the flag is cleared below, so every later reset
    // fades.
    if (!flags.firstReset) FadeSteps({-100, -67, -34, -1});
    DrawLoadingScreen(20);
    flags.firstReset = false;

    g_GameState.CreateScreenBuffers();
    g_PictureTable.Clear(true);
    scene.OnReset();

    if (StopEndsSequence()) return ResetEnd::kStopped;
    // The game folder's Game.dat is tried only when the data folder's copy fails and no stop has
    // come.
    if (!LoadBasicData(g_DataFolderPath + "BasicData/Game.dat", false) && !StopEndsSequence()) {
        LoadBasicData(g_GameFolder + "Game.dat", true);
    }
    if (StopEndsSequence()) return ResetEnd::kStopped;
    g_ScaleFilter = GameSettingByte(kBasicSmoothScaling);
    DrawLoadingScreen(30);
    g_RunWhenInactive = GameSettingByte(kBasicRunInactive);
    DxSetRunWhenInactive(g_RunWhenInactive);
    DxSetMouseCursorVisible(g_SystemState.cursorShown);

    g_CommonEvents = CommonEventList();
    DrawLoadingScreen(33);
    const DataFileLoad events = ReloadCommonEvents();
    // A stopped load ends quietly; any result other than kLoaded is a failure, which RunMainLoop
    // returns as -1.
    if (events == DataFileLoad::kStopped || StopEndsSequence()) return ResetEnd::kStopped;
    if (events != DataFileLoad::kLoaded) return ResetEnd::kFailed;
    DrawLoadingScreen(37);
    DrawLoadingScreen(40);
    UpdateWindowTitle(2);

    DrawLoadingScreen(45);
    ReplaceSoundManager();
    DrawLoadingScreen(50);

    g_LoadedThisFrame = 0;
    // Outside a replay the recorder starts empty; a replay with no recorded values leaves the
    // random state alone.
    if (g_ReplayActive == 0) {
        g_ReplayRecorder = ReplayRecorder();
    } else if (!g_ReplayRecorder.values.empty()) {
        // The replayed game must draw the same numbers as the recorded one.
        NextRandom(2, g_ReplayRecorder.values.front());
    }

    // Skipped only on the first reset of a run that is not a test play; every later reset, and
    // every test-play reset, reloads all databases.
    if (!(flags.firstDatabaseLoad && g_TestPlay == 0)) LoadAllDatabases(false);
    if (StopEndsSequence()) return ResetEnd::kStopped;
    DrawLoadingScreen(55);
    flags.firstDatabaseLoad = false;

    SetupFontsForLanguage();
    DrawLoadingScreen(63);
    LoadIconList();
    g_GameState.CreateScreenBuffers();
    DrawLoadingScreen(67);

    g_GameState = GameState();
    ResetPublishedDownloadStatus();
    g_GameState.ResetFileSoundSlots();
    DrawLoadingScreen(71);

    g_VariantDb = Database();
    if (g_VariantDb.Load("BasicData/CDataBase") == DataFileLoad::kStopped || StopEndsSequence()) {
        return ResetEnd::kStopped;
    }

    ReplaceLiveRecords(true);
    g_Player.SetCharaChipFile(GameSettingString(kBasicStartCharacter));
    InitGlobalPictureTable();
    g_InputManager.Reset();

    DrawLoadingScreen(77);
    for (int index = 1; index <= 4; ++index) SetSystemValue(index, -1);
    g_Player.ApplySystemSettings();

    g_SystemState.speedMode = g_FrameSkip;
    SetSpeedMode(g_FrameSkip);
    DrawLoadingScreen(80);

    ResetGlobalData(SaveManager());

    // State 1 keeps RunMainLoop from treating the finished reset as a reset request (0) or a quit
    // (-1).
    g_GameState.mainLoopState = 1;
    g_Map.mapId = -1;
    g_GameState.transferPending = 0;
    // Start map and position come from system database type 7, data 0, fields 0 to 2; both
    // coordinates are doubled, so a stored x of 5 requests 10.
    g_GameState.requestedMap = g_SystemDb.GetInt(7, 0, 0);
    g_GameState.requestedX = g_SystemDb.GetInt(7, 0, 1) * 2;
    g_GameState.requestedY = g_SystemDb.GetInt(7, 0, 2) * 2;

    g_GameState.CreateScreenBuffers();
    LoadTileSetFile();
    if (StopEndsSequence()) return ResetEnd::kStopped;
    DrawLoadingScreen(85);

    if (g_TestPlay) {
        BuildDbNameIndex();
        g_GameState.infoDisplayMode = 1;
    } else {
        g_GameState.infoDisplayMode = -10;
    }

    UpdateWindowTitle(3);
    DrawLoadingScreen(90);
    AccelerateCommonEvents();
    DrawLoadingScreen(100);
    UpdateWindowTitle(4);

    g_SystemState.mainInterpreter.Setup(true);
    LinkDatabases();

    FadeSteps({100, 130, 160, 190});
    DrawLoadingScreen(-999);
    return ResetEnd::kDone;
}

// Loops until the pump reports the window closing; each pass runs the scene once, then state -1
// leaves the loop and 0 runs a full reset, whose failure returns -1 and whose stop returns 0.
int RunMainLoop(SceneHooks& scene, ResetFlags& flags, int (*processMessages)()) {
    // Tests pass their own pump; null means the kit's.
    if (processMessages == nullptr) processMessages = DxProcessMessages;
    while (processMessages() == 0) {
        scene.RunCurrentState();
        const int state = g_GameState.mainLoopState;
        if (state == -1) break;
        if (state == 0) {
            g_GameState.g_RestartPending = 1;
            const ResetEnd end = RunResetSequence(scene, flags);
            if (end == ResetEnd::kFailed) return -1;
            if (end == ResetEnd::kStopped) return 0;
        }
    }
    return 0;
}

int RunSceneAndMainLoop() {
    MapSceneHooks scene;
    DxSetImageRestoreCallback(RestoreGraphicsCallback);
    DrawLoadingScreen(17);
    if (g_TestPlay) LogInfo("%s", LocalizeText("タイトル処理開始\n"));
    ResetFlags flags;
    // The first reset runs before any frame, ending with the same codes RunMainLoop returns: -1 on
    // failure, 0 on a stop.
    switch (RunResetSequence(scene, flags)) {
    case ResetEnd::kFailed: return -1;
    case ResetEnd::kStopped: return 0;
    case ResetEnd::kDone: break;
    }
    return RunMainLoop(scene, flags);
}
