// The image-list mode of the tile map renderer: cells drawn with the map-image list's pictures,
// which may be larger than a tile and animate by frames stacked in their file.
#include <algorithm>

#include "kit/kit.h"
#include "map/game_map.h"
#include "map/map_geometry.h"
#include "map/tilemap_renderer.h"
#include "presentation/graphic_cache.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// Values equal to these two are skipped when drawing; the run table counts a cell as marked when a
// layer value is below 100000 or above 199999.
constexpr int kEmptyCell = 100000;
constexpr int kNeverDrawn = 104444;

// The list slot a tile value draws: base tiles after the 33 autotile-number slots.
int64_t ImageSlot(int v) { return v < kEmptyCell ? static_cast<int64_t>(v) + 33 : v / kEmptyCell; }

// Zoom 0 or below would divide by zero in the range; it counts as 1.
int ImageListZoom() { return std::max(1, g_Map.zoomTween[10]); }

}  // namespace

// Every slot starts empty with cell size 0, so a slot whose graphic does not load keeps no cells
// and reads as 0 x 0.
void TilemapRenderer::LoadImageList() {
    MapImageList& list = g_SystemState.mapImageList;
    const size_t n = list.size();
    loadedImages.assign(n, {});
    for (MapImage& image : list.slots) image.cellSize = 0;
    for (size_t slot = 0; slot < n; ++slot) {
        const std::string& name = list[slot].name;
        if (name.empty()) continue;
        const int frames = std::max(1, list[slot].frames);
        if (!LoadGraphic(name, 1, frames, 0)) continue;
        auto it = g_GraphicCache.indexByName.find(name);
        if (it == g_GraphicCache.indexByName.end()) continue;
        // Handle 0 is left out of the cells; the frames start at handle 1.
        const std::vector<int>& handles = g_GraphicCache.handles[static_cast<size_t>(it->second)];
        if (handles.size() < 2) continue;  // cached earlier without cells
        loadedImages[slot].graphicIndex = it->second;
        loadedImages[slot].cells.assign(handles.begin() + 1, handles.end());
        int w = 0, h = 0;
        DxGetImageSize(handles[1], &w, &h);
        // The first cell's size is packed as w x 10000 + h: 64 x 96 gives 640096, which
        // DrawLayersFast splits back with / 10000 and % 10000.
        list[slot].cellSize = w * 10000 + h;
    }
}

// Builds, for each visible row, a chain of jumps to the next column holding a marked cell, so
// DrawLayersFast skips runs of cells with nothing to draw.
void TilemapRenderer::BuildRunTable(int firstColumn, int columnCount, int firstRow, int rowCount) {
    const int64_t W = g_Map.GetWidth(), H = g_Map.GetHeight(), T = g_TileSize;
    if (W <= 0 || H <= 0 || T <= 0) return;
    const std::array<int, 2> key{static_cast<int>(WrapIndex(scrollX / T + firstColumn, W)),
                                 static_cast<int>(WrapIndex(scrollY / T + firstRow, H))};
    // The table is rebuilt only when the wrapped map cell at the range's top-left moves or the
    // tileset-changed flag is set; the flag is cleared here.
    if (g_GameState.tilesetChanged == 0 && key == runTableKey_) return;
    runTableKey_ = key;
    g_GameState.tilesetChanged = 0;
    std::fill(runTable.begin(), runTable.end(), 0);
    columnCount = std::clamp(columnCount, 0, kGrid);
    rowCount = std::clamp(rowCount, 0, kGrid);
    for (int i = 0; i < rowCount; ++i) {
        int* entries = &runTable[static_cast<size_t>(i) * kGrid];
        const int y = static_cast<int>((key[1] + i) % H);
        int last = 0;
        for (int t = 0; t < columnCount; ++t) {
            const int x = static_cast<int>((key[0] + t) % W);
            bool marked = false;
            for (int L = 0; L < 3 && !marked; ++L) {
                const int v = TileAt(L, x, y);
                marked = v < kEmptyCell || v > 199999;
            }
            if (!marked) continue;
            // Each marked column is stored in the slot of the previous one. Worked with 10 columns
            // marked at 2 and 5: entries[0] = 2, entries[2] = 5, entries[5] = 10, so the walk
            // visits 0, 2 and 5 and then stops.
            entries[last] = t;
            last = t;
        }
        // The last marked column (or the head, when none is) ends the row.
        entries[last] = columnCount;
    }
}

void TilemapRenderer::PlaceImage(int handle, int x, int y, int w, int h, int offsetX, int offsetY, int zoom) const {
    const int s = g_ScreenScale;
    // At scale 1 and zoom 100 the picture is drawn unstretched at its offset.
    if (s == 1 && zoom == 100) {
        DxDrawImage(x + offsetX, y + offsetY, handle, 1);
        return;
    }
    // Otherwise both corners are zoomed round the scaled centre: with zoom 150, scale 1 and centre
    // 160, x 200 goes to 220. The picture offsets are added after scaling and are not scaled.
    const double k = (zoom - 100) / 100.0;
    const double cx = static_cast<double>(g_Map.zoomTween[8]) * s;
    const double cy = static_cast<double>(g_Map.zoomTween[9]) * s;
    auto zoomX = [&](double p) { return p + (p - cx) * k; };
    auto zoomY = [&](double p) { return p + (p - cy) * k; };
    const double x1 = zoomX(static_cast<double>(x) * s + offsetX), y1 = zoomY(static_cast<double>(y) * s + offsetY);
    const double x2 = zoomX(static_cast<double>(x + w) * s + offsetX), y2 = zoomY(static_cast<double>(y + h) * s + offsetY);
    DxDrawImageStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                          handle, 1);
}

void TilemapRenderer::DrawLayersFast(uint8_t pass, int row) {
    // Pass 0 starts the frame: the shake is taken out of the scroll and every cell's drawn layer
    // is reset.
    if (pass == 0) {
        scrollX -= g_Map.shakeOffsetX;
        scrollY -= g_Map.shakeOffsetY;
        std::fill(imageLayerDone.begin(), imageLayerDone.end(), -1);
    }
    animationFrame = g_Map.frameCounter / 20;
    DxSetBlendMode(0, 255);

    const int T = g_TileSize;
    const int64_t W = g_Map.GetWidth(), H = g_Map.GetHeight();
    const int zoom = ImageListZoom();
    std::array<int, 6> range{};
    ReadRange(range, true);
    // The range is read before this check, so the range cache in game state is filled even for a
    // map without cells.
    if (W <= 0 || H <= 0 || T <= 0 || layers == nullptr || layers->size() < static_cast<size_t>(3 * W * H)) return;
    const int firstColumn = range[0], endColumn = range[2], endRow = range[3], rowOffset = range[5];
    const int tableFirstRow = range[1];
    int firstRow = range[1];
    int rowEnd = endRow;
    if (pass == 0) BuildRunTable(firstColumn, endColumn - firstColumn + 1, range[1], endRow - range[1] + 1);

    const int64_t sx = scrollX, sy = scrollY;
    // Pass 1 turns row into a range row by taking off the tile scroll and draws only that row.
    if (pass == 1) {
        const int64_t r = row - sy / T;
        if (r > endRow) return;
        firstRow = static_cast<int>(r);
        rowEnd = static_cast<int>(r + 1);
    }
    const MapImageList& list = g_SystemState.mapImageList;
    // The list may have grown or been reset since it was last loaded.
    const int64_t slots = static_cast<int64_t>(std::min(list.size(), loadedImages.size()));
    const int64_t tileX = sx / T, tileY = sy / T;
    const int64_t fineX = sx % T, fineY = sy % T;
    const int columnCount = std::clamp(endColumn - firstColumn + 1, 0, kGrid);

    for (int64_t r = firstRow; r < rowEnd; ++r) {
        const int64_t mapRow = tileY + r;
        if (pass != 1 && g_Map.loopY == 0 && (mapRow < 0 || mapRow > H - 1)) continue;
        const int64_t gridRow = rowOffset + r;
        if (gridRow < 0 || gridRow >= kGrid) continue;
        const int64_t tableRow = r - tableFirstRow;
        // Rows outside the run table are walked column by column.
        const int* entries = tableRow >= 0 && tableRow < kGrid ? &runTable[static_cast<size_t>(tableRow) * kGrid] : nullptr;
        const int64_t y = r * T - fineY;
        const int64_t my = WrapIndex(mapRow, H);
        for (int64_t c = firstColumn; c < endColumn;) {
            const int64_t t = c - firstColumn;
            if (t >= kGrid) break;
            // done holds the highest layer already drawn in this cell, so a later pass goes on
            // from the next layer.
            int& done = imageLayerDone[static_cast<size_t>(gridRow * kGrid + t)];
            const int64_t mx = WrapIndex(tileX + c, W);
            const int64_t x = c * T - fineX;
            for (int L = done + 1; L <= 2; ++L) {
                const int v = TileAt(L, static_cast<int>(mx), static_cast<int>(my));
                if (v == kEmptyCell || v == kNeverDrawn) continue;
                // Worked: value 5 draws slot 38 and value 300000 slot 3; slots past the loaded
                // list are skipped.
                const int64_t slot = ImageSlot(v);
                if (slot < 0 || slot >= slots || loadedImages[static_cast<size_t>(slot)].graphicIndex == 0) continue;
                // The stopping priority is read one entry past the chip's own; games were made with it.
                if (PriorityAt(slot + 1) > pass) break;
                // The layer is marked before the frame checks, so a layer with a missing frame is
                // not tried again in a later pass.
                done = L;
                const size_t s = static_cast<size_t>(slot);
                const MapImage& image = list[s];
                const int frames = std::max(1, image.frames);
                const int period = std::max(1, image.period);
                // Worked: period 10, 4 frames and frame counter 55 give frame 5 % 4 = 1.
                const size_t frame = static_cast<size_t>((g_Map.frameCounter / period) % frames);
                const std::vector<int>& cells = loadedImages[s].cells;
                if (frame >= cells.size()) continue;  // a name cached earlier with fewer frames
                PlaceImage(cells[frame], static_cast<int>(x), static_cast<int>(y), image.cellSize / 10000,
                           image.cellSize % 10000, image.offsetX, image.offsetY, zoom);
            }
            const int next = entries != nullptr && t < columnCount ? entries[t] : 0;
            // A jump forward comes from the run table; otherwise the walk takes the next column.
            c = next > t ? firstColumn + next : c + 1;
        }
    }
}
