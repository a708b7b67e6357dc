#pragma once
// The current map.
#include <cstdint>
#include <vector>

#include "data/files/tileset.h"
#include "interpreter/parallel_common_events.h"
#include "map/game_event.h"

// The holders own running interpreters, which have one live owner: a copy of the map (a save
// record) starts with no holders, and copying onto a map drops the target's own.
class ParallelCommonEventList : public std::vector<ParallelCommonEvent> {
public:
    ParallelCommonEventList() = default;
    ParallelCommonEventList(const ParallelCommonEventList&) : std::vector<ParallelCommonEvent>() {}
    ParallelCommonEventList& operator=(const ParallelCommonEventList& other) {
        if (this != &other) clear();
        return *this;
    }
    ParallelCommonEventList(ParallelCommonEventList&&) = default;
    ParallelCommonEventList& operator=(ParallelCommonEventList&&) = default;
};

// Not yet built: the map data, tile layers, scroll, shake, zoom, loop flags and the rest of the map
// set-up. The tileset list, the current map id, the refresh flag, an event list (always empty until
// maps are set up) and the parallel common-event holders are here.
class Game_Map {
public:
    // The start of every frame's map update: the per-frame step budget starts again and a
    // requested refresh runs. Not yet built: the update of every map event.
    void Update();
    // Re-chooses every map event's page and re-checks every parallel common event when a map is
    // loaded; clears the refresh flag, also when no map is loaded.
    void RefreshEvents();
    // The map set-up's part that is built: one holder per parallel common event (trigger type 2
    // or 3), in list order, only when there are none; they live across map changes until Reset.
    void SetupParallelCommonEvents();
    // Back to no map: id -1, no events and no parallel holders. Not yet built: scroll, zoom and
    // shake to reset.
    void Reset();

    TileSetList tileSets;  // every tileset of the game
    int32_t mapId = -1;    // number of the current map; -1 none
    uint8_t needsRefresh = 0;  // event pages and parallel common events are to be re-chosen
    std::vector<Game_Event> events;  // in the order of the map file's events
    ParallelCommonEventList parallelCommonEvents;  // updated in order after the main interpreter
};

extern Game_Map g_Map;

// 1 only while a restart or a load is being completed: map events then keep the graphics and
// movement settings that the save restored.
extern int g_RestoringEvents;

// Reads "BasicData/TileSetData.dat" of the data folder into g_Map's tileset list.
bool LoadTileSetFile();
