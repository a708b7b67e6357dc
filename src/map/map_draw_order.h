#pragma once
// Depth order of the characters and tile rows of one drawn frame. Characters are bucketed into
// sort rows by the screen position of their feet, in three bands drawn one after the other; the
// walk of the middle band interleaves the middle tile pass row by row.
#include <array>
#include <cstdint>
#include <vector>

class MapDrawOrder {
public:
    // Codes handed out by Next: an event index (0 and up), the player, a follower slot, a tile row
    // (kTileRowBase - row, row -2 for none) or the end.
    static constexpr int32_t kPlayer = -10;
    static constexpr int32_t kFirstFollower = -11;
    static constexpr int32_t kTileRowBase = -1000;
    static constexpr int32_t kEnd = -1;

    MapDrawOrder();

    // Refills the bands for this frame and rewinds the walk.
    void Build();
    // The next draw code; y is the map's wrapped scroll Y in pixels.
    int32_t Next(int32_t y);
    // The y the walk is given: the map's scroll Y in pixels, wrapped as the tile mode wants it.
    static int32_t WrappedScrollY();

    std::array<std::vector<std::vector<int32_t>>, 3> bands;
    int32_t rowCursor = 0;
    int32_t itemCursor = 0;
    int32_t bandCursor = 0;
    int32_t pixelsPerRow = 4;
    int32_t rowOffset = 0;

private:
    int32_t RowsPerTile() const;
};
