#include "save/save_record.h"

#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/common_event.h"
#include "data/save/save_buffer.h"
#include "interpreter/common_event_accelerator.h"
#include "kit/kit.h"
#include "map/game_player.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "save/live_records.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state_save.h"

namespace {

int64_t g_PartReads = 0;

Database FreshVariantDb() {
    Database db;
    db.kind = 1;
    return db;
}

// Every reader runs even after one failed, as the body order demands; a refusal that did not set
// the overrun flag still marks the body as damaged.
bool ReadParts(Game_Map& map, bool mapSetup, SystemState& state, VariableStore& variables, Game_Player& player,
               PictureTable& pictures, Database& variantDb, Database::SaveDefinitions definitions,
               SaveRecord::BodyMarks& marks) {
    bool ok = map.Load(mapSetup);
    ok = LoadSystemState(state) == 1 && ok;
    ok = variables.Load(false) && ok;
    marks.player = g_SavePos;
    ok = player.Load() && ok;
    ok = pictures.Load(false) && ok;
    ok = variantDb.ReadFromSave(definitions) && ok;
    marks.replay = g_SavePos;
    ++g_PartReads;
    if (!ok) g_SaveOverrun = 1;
    return ok;
}

void ReloadCommonEventsForTestPlay() {
    ReloadCommonEvents();
    AccelerateCommonEvents();
}

}  // namespace

SaveRecord::SaveRecord() : variables(&systemState), variantDb(FreshVariantDb()) { systemState.savePresent = 0; }

SaveRecord::SaveRecord(const SaveRecord& other)
    : map(other.map),
      systemState(other.systemState),
      variables(other.variables, &systemState),
      player(other.player),
      pictures(other.pictures),
      variantDb(other.variantDb),
      replay(other.replay),
      marks(other.marks) {}

bool SaveRecord::WriteToSave() {
    map.Save();
    SaveSystemState(systemState);
    variables.Save();
    player.Save();
    pictures.Save();
    variantDb.WriteToSave();
    WriteNoReplayMarker();
    systemState.savePresent = 1;
    return true;
}

bool SaveRecord::ReadFromSave(Database::SaveDefinitions definitions) {
    map.Reset();
    pictures.Clear(false);
    const bool ok = ReadParts(map, false, systemState, variables, player, pictures, variantDb, definitions, marks);
    return replay.ReadFromSave() && ok;
}

namespace {

void ReplaceLiveGame(bool replayRestart) {
    if (!replayRestart) {
        g_SoundManager.PlaySound(0, -1, 0, 0, 0);
        g_SoundManager.PlaySound(1, -1, 0, 0, 0);
    }
    ReleaseGraphicCache();
    DxDeleteAllImages(0);
    g_GameState.CreateScreenBuffers();
    g_GameState.g_RestartPending = 1;
    g_Map.Reset();
    SetupFontsForLanguage();
    g_FontCache.Flush();
    LoadIconList();

    ReplaceLiveRecords(false);
    g_PictureTable.Clear(true);
    g_VariantDb = FreshVariantDb();
    if (g_TestPlay != 0) ReloadCommonEventsForTestPlay();
    // The fresh main interpreter collects the auto-start common events of the events now held.
    g_SystemState.mainInterpreter.Setup(true);
    SetSpeedMode(g_SystemState.speedMode);
}

}  // namespace

bool SaveRecord::ReadForReplayRestart() {
    ReplaceLiveGame(true);
    // The body stays in this record; the restart that follows replaces every live object.
    // The record's map is set up from its map id, which needs the game's tilesets.
    map.tileSets = g_Map.tileSets;
    pictures.Clear(false);
    const bool ok = ReadParts(map, true, systemState, variables, player, pictures, variantDb,
                              Database::SaveDefinitions::kRead, marks);
    return g_ReplayRecorder.ReadFromSave() && ok;
}

bool SaveRecord::ApplyToGame(int32_t bodyStart) {
    ReplaceLiveGame(false);
    // The fresh state holds -1 for both, so nothing is released; kept so that the order of the
    // sound manager's calls stays as the loaded game expects.
    g_SoundManager.ReleaseSoundByIndex(0, g_SystemState.currentBgm);
    g_SoundManager.ReleaseSoundByIndex(1, g_SystemState.currentBgs);
    g_SoundManager.ClearSeQueue();
    const bool variantDbLoaded = LoadAllDatabases(false);
    BuildDbNameIndex();

    // The parts in body order. Each part the live game reads again leaves the record first, so
    // that no part of the body is held twice.
    map = Game_Map();
    g_SavePos = bodyStart;
    bool ok = g_Map.Load(true);
    systemState = SystemState();
    ok = LoadSystemState(g_SystemState) == 1 && ok;
    g_Variables.TakeLoad(variables);
    g_SavePos = marks.player;
    player = Game_Player();
    ok = g_Player.Load() && ok;
    pictures = PictureTable();
    ok = g_PictureTable.Load(true) && ok;
    ok = g_VariantDb.TakeSaveTypes(variantDb, variantDbLoaded ? Database::SaveDefinitions::kKeep
                                                              : Database::SaveDefinitions::kRead) &&
         ok;
    // The store's cells moved: fast forms resolved before the load must look them up again (an
    // interpreter may still run in this frame, before the restart accelerates the events anew).
    NoteCellLayoutChanged();

    g_Map.needsRefresh = 1;
    g_Player.TakeShadowSetting();
    g_GameState.SetTransitionGraphic(g_SystemState.transitionGraphic, g_SystemState.transitionDuration,
                                     g_SystemState.transitionFlag);
    for (size_t i = 0; i < g_SystemState.fontFaceNames.size(); ++i) {
        g_FontCache.SetSlotFontName(static_cast<int>(i), g_SystemState.fontFaceNames[i]);
    }
    if (g_TestPlay == 0) g_GameState.infoDisplayMode = -10;
    g_SavePos = marks.replay;
    ok = g_ReplayRecorder.ReadFromSave() && ok;
    if (!ok) g_SaveOverrun = 1;
    return ok;
}

int64_t SavePartReadsForTest() { return g_PartReads; }
