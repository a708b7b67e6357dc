#pragma once
// Draws the tile layers of the current map.

// Not yet built: tileset images, autotiles, priorities and drawing. Only the scroll that the frame
// hands over each turn is kept.
class TilemapRenderer {
public:
    // Not yet built: the tile priority table; the stand-in draws no tiles, so it has none to build.
    void RebuildPriorityTable() {}
    // Not yet built: the image-list tileset images; the stand-in loads none.
    void LoadTilesetImages() {}

    int scrollX = 0;  // map scroll in whole pixels
    int scrollY = 0;
};
