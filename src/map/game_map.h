#pragma once
// The current map.
#include <cstdint>

#include "data/files/tileset.h"

// Not yet built: the map data, tile layers, events, scroll, shake, zoom, loop flags and the
// parallel common events. Only the game's tileset list, which every reset fills, is here.
class Game_Map {
public:
    TileSetList tileSets;  // every tileset of the game
    int32_t mapId = -1;    // number of the current map; -1 none
    uint8_t needsRefresh = 0;  // event pages and parallel common events are to be re-chosen
};

extern Game_Map g_Map;
