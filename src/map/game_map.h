#pragma once
// The current map.
#include "data/files/tileset.h"

// Not yet built: the map data, tile layers, events, scroll, shake, zoom, loop flags and the
// parallel common events. Only the game's tileset list, which every reset fills, is here.
class Game_Map {
public:
    TileSetList tileSets;  // every tileset of the game
};

extern Game_Map g_Map;
