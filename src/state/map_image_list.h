#pragma once
// The map-image list: images the map renderer draws in place of tileset cells, one slot per chip
// attribute index + 1.
#include <cstddef>
#include <string>
#include <vector>

struct MapImage {
    std::string name;  // empty: no image
    int offsetX = 0;
    int offsetY = 0;
    int cellSize = 0;  // width x 10,000 + height of one frame; written by the renderer
    int frames = 1;    // at least 1
    int period = 1;    // map frames per animation frame, at least 1
};

struct MapImageList {
    std::vector<MapImage> slots;

    size_t size() const { return slots.size(); }
    void Clear() { slots.clear(); }
    void Resize(size_t n) { slots.resize(n); }
    MapImage& operator[](size_t slot) { return slots[slot]; }
    const MapImage& operator[](size_t slot) const { return slots[slot]; }
};
