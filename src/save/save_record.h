#pragma once
// One snapshot of the running game as a save file holds it: copies of the live objects, written
// into and read back from the save buffer part by part, each part by its owner.
#include "data/database/database.h"
#include "input/input_replay.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "presentation/picture_table.h"
#include "state/system_state.h"

class SaveRecord {
public:
    // Fresh members; the variable store reads system values from this record's system state, and
    // so does the store of a copy (a copy of the system state holds none of its kit images).
    SaveRecord();
    SaveRecord(const SaveRecord& other);
    SaveRecord& operator=(const SaveRecord& other) = default;

    // The parts in body order, then the "no replay" marker; sets the presence flag. Always true.
    bool WriteToSave();
    // apply false: reads the body into this record alone. apply true: replaces the live game by
    // fresh objects and reads the body into them (with replayRestart: the body goes into this
    // record and only the replay stream into the live recorder). False, with g_SaveOverrun set,
    // when a part could not be read; callers check the body before they apply it. `definitions`:
    // how a read into this record alone takes the variable database's definitions.
    bool ReadFromSave(bool apply, bool replayRestart,
                      Database::SaveDefinitions definitions = Database::SaveDefinitions::kRead);

    Game_Map map;
    SystemState systemState;
    VariableStore variables;
    Game_Player player;
    PictureTable pictures;
    Database variantDb;
    ReplayRecorder replay;
};
