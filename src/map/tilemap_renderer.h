#pragma once
// Draws the tile layers of the current map: tileset cells and animated autotiles in three priority
// passes (so characters can stand between tiles), or, in the image-list mode, the map-image list's
// pictures in place of the cells.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/owned_handle.h"

// The visible tile range as the game state keeps it for one frame (first column, first row, end
// column, end row, column offset, row offset). A first column of kTileRangeUnset asks the next pass
// to compute it.
constexpr int kTileRangeUnset = -99999;

struct TileRangeInput {
    int tileSize = 32;
    int screenWidth = 640;   // scaled pixels
    int screenHeight = 480;
    int screenScale = 1;
    int expansion = 0;       // map expansion (zoomed range)
    int zoom = 100;          // percent, above 0
    int centreX = 0;         // zoom centre, game pixels
    int centreY = 0;
    bool imageList = false;  // always zoomed, and ten rows further up for tall images
};
std::array<int, 6> ComputeTileRange(const TileRangeInput& in);

// 1-based half-tile cells of an autotile's quarters (top-left, top-right, bottom-left, bottom-right)
// for frame f of F frames, each quarter cut from the tile row its digit names.
std::array<int, 4> AutotileQuarterCells(int frames, int frame, const std::array<int, 4>& digits);

class TilemapRenderer {
public:
    static constexpr int kGrid = 200;     // drawing grid side
    static constexpr int kSlots = 31;     // autotile slots (autotile numbers 2..32)

    // Bound to the current map: its images loaded and its priorities taken.
    TilemapRenderer();
    // Bound to no map: loads nothing and draws nothing (a scene taking its sprite set down).
    explicit TilemapRenderer(std::nullptr_t);
    ~TilemapRenderer();
    TilemapRenderer(const TilemapRenderer&) = delete;
    TilemapRenderer& operator=(const TilemapRenderer&) = delete;
    TilemapRenderer(TilemapRenderer&&) = default;
    TilemapRenderer& operator=(TilemapRenderer&&) = default;

    // Loads the images of the tile mode, then takes each chip attribute's draw priority.
    void RebuildPriorityTable();
    // Mode 0 the tileset and autotiles, mode 1 the map-image list, other modes nothing.
    void LoadTilesetImages();
    // One pass (0 lower, 1 the middle pass of map row `row`, 2 upper) of this frame.
    void DrawLayers(uint8_t pass, int row);
    // Autotile questions about the tile at half-tile (x, y) of a layer.
    int GetAutotileInfo(int type, int number, int x, int y, int layer, bool isAutotile) const;

    // Image-list mode.
    void DrawLayersFast(uint8_t pass, int row);
    void BuildRunTable(int firstColumn, int columnCount, int firstRow, int rowCount);

    const std::vector<int32_t>* layers = nullptr;  // [layer][x][y] of the current map
    std::string tilesetName;
    std::array<std::string, kSlots> autotileNames;
    int tilesetGraphicIndex = -1;
    std::array<int, kSlots> autotileGraphicIndex{};
    std::array<int, kSlots> autotileFrames{};
    std::vector<uint8_t> priority;  // by chip attribute index
    std::array<bool, kSlots> autotileLoaded{};
    int animationFrame = 0;
    std::vector<int> layerDone;  // kGrid x kGrid, row-major; -1 none this frame
    std::vector<int> imageLayerDone;
    std::vector<int> runTable;
    // What a map-image list slot loaded.
    struct LoadedImage {
        int graphicIndex = 0;    // 0 none, as the cache's first entry never draws here
        std::vector<int> cells;  // the frame cells, top to bottom
    };
    std::vector<LoadedImage> loadedImages;  // per list slot
    int scrollX = 0;  // map scroll in whole pixels
    int scrollY = 0;

private:
    // A tile or autotile quarter of a pass: a square of `size` pixels at (x, y).
    struct TilePlacement {
        int handle;
        int x, y;
        int size;
        bool operator==(const TilePlacement&) const = default;
    };
    // What every pass of one frame reads.
    struct PassWalk {
        int tilesetEntry = -1;
        int64_t N = 0;  // tileset cells
        std::array<int, kSlots> autotileEntry{};
        int firstColumn = 0, endColumn = 0, rowOffset = 0;
        int64_t sx = 0, sy = 0;
    };
    // A pass drawn into an image of its own, with what it was drawn from.
    struct TilePassCache {
        OwnedHandle image{-1};
        int width = 0, height = 0;
        uint64_t imageVersion = 0;
        std::vector<TilePlacement> placed;
        struct Inputs {
            std::array<uint64_t, kSlots + 1> versions{};  // the tileset's and each autotile's image
            std::array<int, 3> brightness{};
            bool operator==(const Inputs&) const = default;
        } inputs;
        bool valid = false;
        // The middle pass: row r's placements are placed[rowStart[r - firstRow] .. rowStart[r - firstRow + 1]).
        int64_t firstRow = 0;
        std::vector<size_t> rowStart;
    };

    // Appends the tiles of rows [firstRow, rowEnd) that the pass draws, advancing each cell's done layer.
    void WalkRows(const PassWalk& w, uint8_t pass, int64_t firstRow, int64_t rowEnd, std::vector<int>& done,
                  std::vector<TilePlacement>& out) const;
    int64_t MiddlePassScroll(const PassWalk& w) const;
    bool MiddleRowOnMap(int64_t sy, int64_t r) const;
    // Draws the placements into the cache's image unless it already holds them.
    void UpdateCache(TilePassCache& c, const std::vector<TilePlacement>& placed, const PassWalk& w);
    // The whole cache (height < 0) or its rows [y, y + height) where they are.
    void DrawCachedRows(const TilePassCache& c, int y, int height) const;

    // Priority of a chip attribute index; entries the table lacks read 0.
    int PriorityAt(int64_t index) const;
    int TileAt(int layer, int x, int y) const;  // x, y inside the map
    void LoadTileset();
    void LoadImageList();
    void ReadRange(std::array<int, 6>& range, bool imageList) const;
    // Draws a tile-sized (or image-sized) square with its top-left at (x, y).
    void Place(int handle, int x, int y, int w, int h) const;
    void PlaceImage(int handle, int x, int y, int w, int h, int offsetX, int offsetY, int zoom) const;

    std::array<int, 2> runTableKey_{-1, -1};
    std::array<TilePassCache, 3> caches_;  // lower, middle (every row), upper
    OwnedHandle scratch_{-1};  // the render target passes are drawn in before they are copied
    std::vector<TilePlacement> placed_;
    std::vector<int> spareDone_;
    std::string tilesetEntryName_;  // the image tilesetGraphicIndex was taken for
};
