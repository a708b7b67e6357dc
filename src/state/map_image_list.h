#pragma once
// The map-image list: images the map renderer draws in place of tileset cells, one slot per chip
// attribute index + 1. The six vectors always have the same length.
#include <string>
#include <vector>

struct MapImageList {
    std::vector<std::string> names;  // empty: no image
    std::vector<int> offsetX;
    std::vector<int> offsetY;
    std::vector<int> cellSize;  // width x 10,000 + height of one frame; written by the renderer
    std::vector<int> frames;    // at least 1
    std::vector<int> period;    // map frames per animation frame, at least 1

    size_t size() const { return names.size(); }
    void Clear() { Resize(0); }
    void Resize(size_t n) {
        names.resize(n);
        offsetX.resize(n);
        offsetY.resize(n);
        cellSize.resize(n);
        frames.resize(n, 1);
        period.resize(n, 1);
    }
};
