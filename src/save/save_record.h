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
    // Reads the body into this record alone. False, with g_SaveOverrun set, when a part could not
    // be read; callers check the body before they apply it. `definitions`: how the record takes the
    // variable database's definitions (kLater for a record that ApplyToGame takes).
    bool ReadFromSave(Database::SaveDefinitions definitions = Database::SaveDefinitions::kRead);
    // Replaces the live game by fresh objects; the body goes into this record (its map set up from
    // the map id) and only the replay stream into the live recorder. False as ReadFromSave.
    bool ReadForReplayRestart();
    // Replaces the live game by fresh objects and gives them this record, read from the body that
    // is still in the save buffer and checked: the variables and the variable database's rows move
    // over; the map, system state, player, pictures and replay stream, which the live game sets up
    // as it reads them (the map from its file, pictures with their images), are read again from
    // the buffer, and the record lets go of each of them before its read. The record is left
    // empty, to be dropped. False as ReadFromSave.
    bool ApplyToGame(int32_t bodyStart);

    Game_Map map;
    SystemState systemState;
    VariableStore variables;
    Game_Player player;
    PictureTable pictures;
    Database variantDb;
    ReplayRecorder replay;

    // Where the last read of a body found the player's part and the replay stream.
    struct BodyMarks {
        int32_t player = 0;
        int32_t replay = 0;
    } marks;
};

// How many times save records have read the parts a load moves into the game (the variables and
// the variable database's rows), for tests that check how often a load parses a body.
int64_t SavePartReadsForTest();
