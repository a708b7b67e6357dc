#pragma once
// Draws the tile layers of the current map.

// Not yet built: tileset images, autotiles, priorities and drawing. Only the scroll that the frame
// hands over each turn is kept.
class TilemapRenderer {
public:
    int scrollX = 0;  // map scroll in whole pixels
    int scrollY = 0;
};
