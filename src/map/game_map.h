#pragma once
// The current map.
#include <cstdint>
#include <vector>

#include "data/files/tileset.h"
#include "map/game_event.h"

// Not yet built: the map data, tile layers, scroll, shake, zoom, loop flags, the parallel common
// events and the map set-up. The tileset list, the current map id, the refresh flag and an event
// list (always empty until maps are set up) are here.
class Game_Map {
public:
    // The start of every frame's map update: the per-frame step budget starts again and a
    // requested refresh runs. Not yet built: the update of every map event.
    void Update();
    // Re-chooses every map event's page; clears the refresh flag, also when no map is loaded.
    // Not yet built: the parallel common-event holders' refresh (the map holds no list of them).
    void RefreshEvents();
    // Back to no map: id -1 and no events. Not yet built: scroll, zoom and shake to reset.
    void Reset();

    TileSetList tileSets;  // every tileset of the game
    int32_t mapId = -1;    // number of the current map; -1 none
    uint8_t needsRefresh = 0;  // event pages and parallel common events are to be re-chosen
    std::vector<Game_Event> events;  // in the order of the map file's events
};

extern Game_Map g_Map;

// 1 only while a restart or a load is being completed: map events then keep the graphics and
// movement settings that the save restored.
extern int g_RestoringEvents;
