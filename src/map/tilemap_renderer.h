#pragma once
// Draws the tile layers of the current map.
#include "state/game_state.h"

// Not yet built: tileset images, autotiles, priorities and drawing. Only the scroll that the frame
// hands over each turn is kept.
class TilemapRenderer {
public:
    // Not yet built: draws nothing. Pass 0 publishes the default visible range (first column and row
    // -1, end column 21, end row 16, offsets 1 and 2) where the frame asked for a new one, so that the
    // draw order reads a real first row.
    void DrawLayers(int pass, int /*row*/) {
        if (pass == 0 && g_GameState.renderCache[0] == -99999) g_GameState.renderCache = {-1, -1, 21, 16, 1, 2};
    }

    int scrollX = 0;  // map scroll in whole pixels
    int scrollY = 0;
};
