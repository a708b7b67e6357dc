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

Database FreshVariantDb() {
    Database db;
    db.kind = 1;
    return db;
}

// Every reader runs even after one failed, as the body order demands; a refusal that did not set
// the overrun flag still marks the body as damaged.
bool ReadParts(Game_Map& map, bool mapSetup, SystemState& state, VariableStore& variables, bool liveVariables,
               Game_Player& player, PictureTable& pictures, bool livePictures, Database& variantDb,
               Database::SaveDefinitions definitions) {
    bool ok = map.Load(mapSetup);
    ok = LoadSystemState(state) == 1 && ok;
    ok = variables.Load(liveVariables) && ok;
    ok = player.Load() && ok;
    ok = pictures.Load(livePictures) && ok;
    ok = variantDb.ReadFromSave(definitions) && ok;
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
      replay(other.replay) {}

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

bool SaveRecord::ReadFromSave(bool apply, bool replayRestart, Database::SaveDefinitions definitions) {
    if (!apply) {
        map.Reset();
        pictures.Clear(false);
        const bool ok =
            ReadParts(map, false, systemState, variables, false, player, pictures, false, variantDb, definitions);
        return replay.ReadFromSave() && ok;
    }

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

    if (replayRestart) {
        // The body stays in this record; the restart that follows replaces every live object.
        // The record's map is set up from its map id, which needs the game's tilesets.
        map.tileSets = g_Map.tileSets;
        pictures.Clear(false);
        const bool ok = ReadParts(map, true, systemState, variables, false, player, pictures, false, variantDb,
                                  Database::SaveDefinitions::kRead);
        return g_ReplayRecorder.ReadFromSave() && ok;
    }

    // The fresh state holds -1 for both, so nothing is released; kept so that the order of the
    // sound manager's calls stays as the loaded game expects.
    g_SoundManager.ReleaseSoundByIndex(0, g_SystemState.currentBgm);
    g_SoundManager.ReleaseSoundByIndex(1, g_SystemState.currentBgs);
    g_SoundManager.ClearSeQueue();
    const bool variantDbLoaded = LoadAllDatabases(false);
    BuildDbNameIndex();
    bool ok = ReadParts(g_Map, true, g_SystemState, g_Variables, true, g_Player, g_PictureTable, true, g_VariantDb,
                        variantDbLoaded ? Database::SaveDefinitions::kKeep : Database::SaveDefinitions::kRead);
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
    ok = g_ReplayRecorder.ReadFromSave() && ok;
    if (!ok) g_SaveOverrun = 1;
    return ok;
}
