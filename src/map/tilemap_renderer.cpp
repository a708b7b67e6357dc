/*
 * Draws the three tile layers of the map in three passes, splitting each cell's layers by the
 * priority of their chips, and answers autotile queries. DrawLayers hands image-list mode to
 * DrawLayersFast; in tileset mode it reads the visible range, walks the cells with WalkRows into a
 * list of placements and draws them with Place. Passes 0 and 2 cover the whole range, while pass 1
 * is called one row at a time by the draw order between character draws. The layerDone grid,
 * shared by the passes of a frame, records how far each cell got. At scale 1 and zoom 100 on the
 * screen, each pass is kept in a cached image and drawn from there while its placements, image
 * versions and tint stay the same.
 */
#include "map/tilemap_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/map_geometry.h"
#include "os/format.h"
#include "presentation/graphic_cache.h"
#include "presentation/mask_screen.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// A value of 100000 or more is an autotile numbered v / 100000; number 1 and values from 3300000
// up are not drawn, so numbers 2 .. 32 use slots 0 .. 30.
constexpr int kAutotileBase = 100000;
constexpr int kFirstUndrawnAutotile = 3300000;
// Base tile v reads its priority at v + 32; autotile number a reads it at a - 1.
constexpr int kBaseTileAttributeOffset = 32;

// The handle-list entry of a graphic cache image; -1 when the entry or cell is missing.
int CacheHandle(int entry, int64_t cell) {
    if (entry < 0 || static_cast<size_t>(entry) >= g_GraphicCache.handles.size()) return -1;
    const std::vector<int>& list = g_GraphicCache.handles[static_cast<size_t>(entry)];
    if (cell < 0 || static_cast<size_t>(cell) >= list.size()) return -1;
    return list[static_cast<size_t>(cell)];
}

// The entry while it still holds the image of that name: a released cache may have given the
// number to another image since.
int LiveEntry(int entry, const std::string& name) {
    return entry >= 0 && static_cast<size_t>(entry) < g_GraphicCache.names.size() &&
                   g_GraphicCache.names[static_cast<size_t>(entry)] == name
               ? entry
               : -1;
}

int CacheEntryOf(const std::string& name) {
    auto it = g_GraphicCache.indexByName.find(name);
    return it == g_GraphicCache.indexByName.end() ? -1 : it->second;
}

// The zoomed range of one axis: first, end and grid offset.
void ZoomedAxis(int64_t centre, int64_t viewPx, int64_t screenPx, int64_t T, int64_t Z, int64_t minOffset,
                int64_t extraUp, int64_t& first, int64_t& end, int64_t& offset) {
    // Worked for zoom 100, centre 160, view and screen 320, tile 16: q 1, first -1, end 20 + 3 =
    // 23; 320 - 368 + 32 is below 1, so no extra tiles; offset max(1, 1) = 1 and end stays 23.
    // Zoom 50 gives q 2 and adds 6 tiles past the end instead of 3.
    const int64_t m = std::min<int64_t>(Z, 100);
    const int64_t q = 100 / m;
    first = ((Z - 100) * centre / T) / Z - q - extraUp;
    end = (centre + (viewPx - centre) * 100 / Z) / T + 300 / m;
    if (screenPx - T * Z * end / 100 + 32 >= 1) end += q + 1;
    // The span is cut to 150 tiles round its middle, and end is then held at first + 149 at most.
    if (end - first >= 150) {
        const int64_t mid = (first + end) / 2;
        first = mid - 75;
        end = mid + 75;
    }
    offset = std::max(-first, minOffset);
    end = std::min(first + 149, end);
}

// Reports the cell with its 1-based layer and ends the program; it never returns.
[[noreturn]] void EndForNegativeTile(int value, int layer, int x, int y) {
    ReportError(LocalizeText("【エラー】"),
                LocalizeText("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                FormatString(LocalizeText("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"), value, layer + 1, x, y));
    ExitAfterFatalError();
}

void ReportTileImageSize(const std::string& first) {
    ReportError(first, LocalizeText("このままでは強制終了の可能性があります。"),
                LocalizeText("「タイルセット設定」で適切なタイル用ファイルを選択してください"));
}

}  // namespace

// Returns first column, first row, end column, end row, column offset and row offset. Without zoom
// drawing the view counts whole tiles plus one, and one more while the last tile reaches fewer
// than 32 pixels past the view: view height 240 and tile 16 give 16, and 240 - 256 + 32 = 16, so
// 17.
std::array<int, 6> ComputeTileRange(const TileRangeInput& in) {
    const int64_t T = std::max(1, in.tileSize);
    const int64_t s = std::max(1, in.screenScale);
    const int64_t viewW = in.screenWidth / s;
    const int64_t viewH = in.screenHeight / s;
    int64_t firstColumn = -1, columnOffset = 1, firstRow = -1, rowOffset = 2, endRow = 16, endColumn = 21;
    if (!in.imageList && in.expansion == 0) {
        endRow = viewH / T + (viewH % T > 0 ? 1 : 0) + 1;
        if (viewH - endRow * T + 32 >= 1) ++endRow;
        endColumn = viewW / T + (viewW % T > 0 ? 1 : 0) + 1;
        if (viewW - endColumn * T + 32 >= 1) ++endColumn;
    } else {
        const int64_t Z = std::max(1, in.zoom);
        ZoomedAxis(in.centreX, viewW, in.screenWidth, T, Z, 1, 0, firstColumn, endColumn, columnOffset);
        // Image-list mode starts ten rows higher, so pictures taller than a tile whose cell lies
        // above the view are still walked.
        ZoomedAxis(in.centreY, viewH, in.screenHeight, T, Z, 2, in.imageList ? 10 : 0, firstRow, endRow, rowOffset);
    }
    return {static_cast<int>(firstColumn), static_cast<int>(firstRow), static_cast<int>(endColumn),
            static_cast<int>(endRow),      static_cast<int>(columnOffset), static_cast<int>(rowOffset)};
}

// Picks the four half-tile cells of an autotile: the image has 2F half cells per row, each digit
// selects a tile row, quarters 0 and 1 take its top half and 2 and 3 its bottom half, and the +1
// skips handle 0. Worked: F 3, frame 1, digits 0, 2, 4, 1 give cells 3, 28, 57 and 22.
std::array<int, 4> AutotileQuarterCells(int frames, int frame, const std::array<int, 4>& digits) {
    const int F = frames;
    const int f = frame;
    return {2 * (f + 2 * digits[0] * F) + 1, 2 * (f + 2 * digits[1] * F) + 2, 2 * (F * (2 * digits[2] + 1) + f) + 1,
            2 * (F * (2 * digits[3] + 1) + f) + 2};
}

// Binds to the live map's layers and builds the priority table, which also loads the tileset
// images.
TilemapRenderer::TilemapRenderer()
    : layers(&g_Map.mapData.layers),
      priority(g_Map.chipAttributes.size(), 0),
      layerDone(kGrid * kGrid, -1),
      imageLayerDone(kGrid * kGrid, -1),
      runTable(kGrid * kGrid, 0) {
    RebuildPriorityTable();
}

// Leaves layers null and priority empty: TileAt and PriorityAt read 0 and nothing is loaded.
TilemapRenderer::TilemapRenderer(std::nullptr_t)
    : layerDone(kGrid * kGrid, -1), imageLayerDone(kGrid * kGrid, -1), runTable(kGrid * kGrid, 0) {}

TilemapRenderer::~TilemapRenderer() {
    // The game state holds the renderer of the last tileset draw; it is cleared so it does not
    // point at this one after it is gone.
    if (g_GameState.renderValue == this) g_GameState.renderValue = nullptr;
    for (TilePassCache& c : caches_) c.image.Release();
    scratch_.Release();
}

void TilemapRenderer::RebuildPriorityTable() {
    LoadTilesetImages();
    const std::vector<int32_t>& attributes = g_Map.chipAttributes;
    // The table only grows, and each entry is set: star chips 2, row-priority chips 1, others 0. A
    // cell's layers stop at the first chip whose priority is above the pass.
    if (priority.size() < attributes.size()) priority.resize(attributes.size(), 0);
    for (size_t i = 0; i < attributes.size(); ++i) {
        priority[i] = (attributes[i] & kChipStar) != 0 ? 2 : (attributes[i] & kChipRowPriority) != 0 ? 1 : 0;
    }
}

void TilemapRenderer::LoadTilesetImages() {
    // Mode 0 loads the tileset and mode 1 the image list; any other mode loads nothing.
    if (g_SystemState.tileRendering == 0) LoadTileset();
    else if (g_SystemState.tileRendering == 1) LoadImageList();
}

void TilemapRenderer::LoadTileset() {
    const int T = g_TileSize;
    tilesetName = g_Map.tilesetImageName;
    for (int s = 0; s < kSlots; ++s) autotileNames[s] = g_Map.autotileNames[s];

    if (!tilesetName.empty()) {
        // Tileset cells are one tile square, autotile cells half a tile.
        LoadGraphic(tilesetName, T, T, 1);
        tilesetGraphicIndex = CacheEntryOf(tilesetName);
        tilesetEntryName_ = tilesetName;
        int w = 0, h = 0;
        // DxGetImageSize returns 0 when it read a size; the tileset must be exactly 8 tiles wide.
        if (DxGetImageSize(CacheHandle(tilesetGraphicIndex, 0), &w, &h) == 0 && w != 8 * T) {
            ReportTileImageSize(
                FormatString(LocalizeText("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"), 8 * T, w));
        }
    }
    for (int s = 0; s < kSlots; ++s) {
        const std::string& name = autotileNames[s];
        autotileLoaded[s] = false;
        autotileGraphicIndex[s] = -1;
        autotileFrames[s] = 0;
        if (name.empty()) continue;
        LoadGraphic(name, T / 2, T / 2, 1);
        autotileGraphicIndex[s] = CacheEntryOf(name);
        int w = 0, h = 0;
        if (DxGetImageSize(CacheHandle(autotileGraphicIndex[s], 0), &w, &h) != 0) continue;  // not loaded
        autotileLoaded[s] = true;
        // Each animation frame is one tile column, so frames = width / T; the image is expected to
        // be at least one tile wide and five tall.
        autotileFrames[s] = T > 0 ? w / T : 0;
        if (w < T || h < 5 * T) {
            ReportTileImageSize(FormatString(
                LocalizeText("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
                name.c_str(), w, h, T, 5 * T));
        }
    }
}

int TilemapRenderer::PriorityAt(int64_t index) const {
    return index >= 0 && static_cast<size_t>(index) < priority.size() ? priority[static_cast<size_t>(index)] : 0;
}

int TilemapRenderer::TileAt(int layer, int x, int y) const {
    const int64_t W = g_Map.GetWidth(), H = g_Map.GetHeight();
    // Layers are stored one after another, each as columns of H values, so the index is (layer x W
    // + x) x H + y; out-of-range reads and a null layer vector give 0.
    const size_t i = static_cast<size_t>((layer * W + x) * H + y);
    return layers != nullptr && i < layers->size() ? (*layers)[i] : 0;
}

void TilemapRenderer::ReadRange(std::array<int, 6>& range, bool imageList) const {
    std::array<int, 6>& cache = g_GameState.renderCache;
    // The range is computed once and kept in game state until something sets it back to
    // kTileRangeUnset, so the imageList flag of the first call after that decides it.
    if (cache[0] == kTileRangeUnset) {
        TileRangeInput in;
        in.tileSize = g_TileSize;
        in.screenWidth = g_ScreenWidth;
        in.screenHeight = g_ScreenHeight;
        in.screenScale = g_ScreenScale;
        in.expansion = g_SystemState.extendedZoomDrawing;
        in.zoom = g_Map.zoomTween[10];
        in.centreX = g_Map.zoomTween[8];
        in.centreY = g_Map.zoomTween[9];
        in.imageList = imageList;
        cache = ComputeTileRange(in);
    }
    range = cache;
}

void TilemapRenderer::Place(int handle, int x, int y, int w, int h) const {
    const int s = g_ScreenScale;
    const int Z = g_Map.zoomTween[10];
    // Without scale or zoom the tile goes on unstretched.
    if (s == 1 && Z == 100) {
        DxDrawImage(x, y, handle, 1);
        return;
    }
    const double k = (Z - 100) / 100.0;
    const double cx = static_cast<double>(g_Map.zoomTween[8]) * s;
    const double cy = static_cast<double>(g_Map.zoomTween[9]) * s;
    auto zoomX = [&](double p) { return p + (p - cx) * k; };
    auto zoomY = [&](double p) { return p + (p - cy) * k; };
    const double x1 = zoomX(static_cast<double>(x) * s), y1 = zoomY(static_cast<double>(y) * s);
    const double x2 = zoomX(static_cast<double>(x + w) * s), y2 = zoomY(static_cast<double>(y + h) * s);
    // When system value 122 is 1 the tile is drawn with float corners and its bottom stretched
    // half a scaled pixel further; otherwise the corners are truncated to ints.
    if (g_SystemState.systemValue122 == 1) {
        DxDrawImageStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                              static_cast<float>(y2 + 0.5 * s * Z / 100.0), handle, 1);
    } else {
        DxDrawImageStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
                             handle, 1);
    }
}

void TilemapRenderer::DrawLayers(uint8_t pass, int row) {
    EnableMaskScreen(g_SystemState.effectValue);
    if (g_SystemState.tileRendering == 1) {
        DrawLayersFast(pass, row);
        return;
    }
    // A new tileset name reloads the images and rebuilds the priority table before drawing.
    if (g_Map.tilesetImageName != tilesetName) RebuildPriorityTable();
    // Zoom 0 or below draws nothing but still fills the range cache.
    if (g_Map.zoomTween[10] <= 0) {
        std::array<int, 6> range{};
        ReadRange(range, false);  // the draw order still reads the first row
        return;
    }
    PassWalk w;
    // An empty tileset name keeps the image loaded before it.
    w.tilesetEntry = LiveEntry(tilesetGraphicIndex, tilesetEntryName_);
    // N is the tileset's cell count with handle 0 left out; base tiles at N or above are skipped.
    w.N = w.tilesetEntry >= 0 && static_cast<size_t>(w.tilesetEntry) < g_GraphicCache.handles.size()
              ? static_cast<int64_t>(g_GraphicCache.handles[static_cast<size_t>(w.tilesetEntry)].size()) - 1
              : 0;
    for (int s = 0; s < kSlots; ++s) w.autotileEntry[s] = LiveEntry(autotileGraphicIndex[s], autotileNames[s]);
    g_GameState.renderValue = this;

    const int T = g_TileSize;
    const int64_t W = g_Map.GetWidth(), H = g_Map.GetHeight();
    const int64_t mapPxH = H * T;
    // The scroll is folded into the map height in pixels; a negative scroll is lifted first only
    // in pass 0, so later passes can keep a negative remainder.
    if (mapPxH > 0) {
        if (pass == 0 && scrollY < 0) scrollY = static_cast<int>(scrollY + mapPxH);
        scrollY = static_cast<int>(scrollY % mapPxH);
    }
    if (pass == 0) {
        // The shake is taken out once per frame in pass 0, where the grid of drawn layers is reset
        // too.
        scrollX -= g_Map.shakeOffsetX;
        scrollY -= g_Map.shakeOffsetY;
        std::fill(layerDone.begin(), layerDone.end(), -1);
    }
    animationFrame = g_Map.frameCounter / 20;
    DxSetBlendMode(0, 255);

    std::array<int, 6> range{};
    ReadRange(range, false);
    // A map without cells draws nothing (its wraps would divide by zero); the range still stands
    // for the draw order.
    if (W <= 0 || H <= 0 || T <= 0 || layers == nullptr || layers->size() < static_cast<size_t>(3 * W * H)) return;
    w.firstColumn = range[0];
    w.endColumn = range[2];
    w.rowOffset = range[5];
    w.sx = scrollX;
    w.sy = scrollY;
    const int endRow = range[3];

    // Drawn 1:1 onto the screen, a pass is kept in an image of its own and drawn again from there
    // while its cells, frames and images stay the same: a map's tiles change only every 20 frames.
    const bool cached = g_ScreenScale == 1 && g_Map.zoomTween[10] == 100 && DxGetDrawTarget() == kDxScreen;
    // Off the cached path every cache is emptied, so a return to it rebuilds them.
    if (!cached) {
        for (TilePassCache& c : caches_) {
            if (c.valid || c.image > 0) c = TilePassCache{};
        }
    }

    // Pass 1 draws one row: row minus the tile scroll picks the range row.
    if (pass == 1) {
        const int64_t sy = MiddlePassScroll(w);
        const int64_t r = row - sy / T;
        if (r > endRow || !MiddleRowOnMap(sy, r)) return;
        placed_.clear();
        WalkRows(w, pass, r, r + 1, layerDone, placed_);
        const TilePassCache& c = caches_[1];
        const int64_t i = r - c.firstRow;
        std::array<int, 3> bright{};
        DxGetDrawBrightness(&bright[0], &bright[1], &bright[2]);
        // Kept with the tint of the lower pass: a row drawn under another tint draws its tiles.
        bool same = cached && c.valid && bright == c.inputs.brightness && i >= 0 &&
                    i + 1 < static_cast<int64_t>(c.rowStart.size());
        // The row's placements must also match the slice pass 0 stored for it, between rowStart[i]
        // and rowStart[i + 1].
        if (same) {
            const auto from = c.placed.begin() + static_cast<std::ptrdiff_t>(c.rowStart[static_cast<size_t>(i)]);
            const auto to = c.placed.begin() + static_cast<std::ptrdiff_t>(c.rowStart[static_cast<size_t>(i) + 1]);
            same = std::equal(placed_.begin(), placed_.end(), from, to);
        }
        if (same) {
            // Draws the row's strip of the cached image: one tile high, at the row's screen y.
            if (!placed_.empty()) DrawCachedRows(c, static_cast<int>(r * T - sy % T), T);
        } else {
            for (const TilePlacement& p : placed_) Place(p.handle, p.x, p.y, p.size, p.size);
        }
        return;
    }

    placed_.clear();
    WalkRows(w, pass, range[1], endRow, layerDone, placed_);
    // Passes 0 and 2 each keep their own cache, at 0 and 2; caches_[1] belongs to the middle pass.
    TilePassCache& own = caches_[pass == 0 ? 0 : 2];
    if (cached) UpdateCache(own, placed_, w);
    if (cached && own.valid) {
        DrawCachedRows(own, 0, -1);
    } else {
        for (const TilePlacement& p : placed_) Place(p.handle, p.x, p.y, p.size, p.size);
    }
    if (pass == 0 && cached) {
        // The middle pass of every row the draw order may ask for, from where this pass left each
        // cell; each row's own call checks its part against this before drawing from it.
        TilePassCache& middle = caches_[1];
        const int64_t sy = MiddlePassScroll(w);
        // The walk reads and writes only the grid rows of the range.
        spareDone_.resize(layerDone.size());
        const int64_t firstGridRow = std::clamp<int64_t>(w.rowOffset + range[1], 0, kGrid);
        const int64_t endGridRow = std::clamp<int64_t>(w.rowOffset + endRow + 1, firstGridRow, kGrid);
        // The walk runs on a copy of layerDone, so the real grid is left for each row's own pass-1
        // call to advance.
        std::copy(layerDone.begin() + firstGridRow * kGrid, layerDone.begin() + endGridRow * kGrid,
                  spareDone_.begin() + firstGridRow * kGrid);
        placed_.clear();
        middle.rowStart.clear();
        middle.firstRow = range[1];
        for (int64_t r = range[1]; r <= endRow; ++r) {
            // rowStart[k] is where range row firstRow + k begins in the placements; the closing
            // entry ends the last row's slice.
            middle.rowStart.push_back(placed_.size());
            if (MiddleRowOnMap(sy, r)) WalkRows(w, 1, r, r + 1, spareDone_, placed_);
        }
        middle.rowStart.push_back(placed_.size());
        UpdateCache(middle, placed_, w);
    }
}

int64_t TilemapRenderer::MiddlePassScroll(const PassWalk& w) const {
    const int64_t mapPxH = int64_t{g_Map.GetHeight()} * g_TileSize;
    // A scroll that is negative, and still negative with the shake put back, is lifted by one map
    // height.
    return w.sy < 0 && w.sy + g_Map.shakeOffsetY < 0 ? w.sy + mapPxH : w.sy;
}

bool TilemapRenderer::MiddleRowOnMap(int64_t sy, int64_t r) const {
    // A looping map has every row; otherwise the row must lie within the map.
    const int64_t mapRow = r + sy / g_TileSize;
    return g_Map.loopY != 0 || (mapRow >= 0 && mapRow <= g_Map.GetHeight() - 1);
}

void TilemapRenderer::WalkRows(const PassWalk& w, uint8_t pass, int64_t firstRow, int64_t rowEnd,
                               std::vector<int>& done, std::vector<TilePlacement>& out) const {
    const int T = g_TileSize;
    const int64_t W = g_Map.GetWidth(), H = g_Map.GetHeight();
    const int64_t sy = pass == 1 ? MiddlePassScroll(w) : w.sy;
    const int64_t tileX = w.sx / T, tileY = sy / T;
    const int64_t fineX = w.sx % T, fineY = sy % T;
    const int half = T / 2;

    for (int64_t r = firstRow; r < rowEnd; ++r) {
        const int64_t mapRow = tileY + r;
        if (pass != 1 && g_Map.loopY == 0 && (mapRow < 0 || mapRow > H - 1)) continue;
        const int64_t gridRow = w.rowOffset + r;
        // A row outside the grid ends the whole walk, not just this row.
        if (gridRow < 0 || gridRow >= kGrid) return;
        const int64_t y = r * T - fineY;
        const int64_t my = WrapIndex(mapRow, H);
        for (int64_t c = w.firstColumn; c < w.endColumn; ++c) {
            const int64_t mapColumn = tileX + c;
            if (g_Map.loopX == 0 && (mapColumn < 0 || mapColumn > W - 1)) continue;
            // Columns index the grid from the first column: a range far right stays inside it.
            const int64_t gridColumn = c - w.firstColumn;
            if (gridColumn >= kGrid) break;
            int& cellDone = done[static_cast<size_t>(gridRow * kGrid + gridColumn)];
            const int64_t mx = WrapIndex(mapColumn, W);
            const int x = static_cast<int>(c * T - fineX);
            // Layers above the one recorded in cellDone are tried in order; a layer whose priority
            // is above the pass stops the cell, and a later pass starts from there.
            for (int L = cellDone + 1; L <= 2; ++L) {
                const int v = TileAt(L, static_cast<int>(mx), static_cast<int>(my));
                if (v < 0) EndForNegativeTile(v, L, static_cast<int>(mapColumn), static_cast<int>(mapRow));
                if (v >= kAutotileBase) {
                    const int a = v / kAutotileBase;
                    if (PriorityAt(a - 1) > pass) break;
                    if (v >= kFirstUndrawnAutotile || a == 1) continue;
                    const int slot = a - 2;
                    const int F = autotileFrames[slot];
                    if (!autotileLoaded[slot] || F <= 0) continue;
                    cellDone = L;
                    const int d = v % kAutotileBase;
                    const std::array<int, 4> cells =
                        AutotileQuarterCells(F, animationFrame % F, {d / 1000 % 10, d / 100 % 10, d / 10 % 10, d % 10});
                    const int entry = w.autotileEntry[slot];
                    for (int quarter = 0; quarter < 4; ++quarter) {
                        const int handle = CacheHandle(entry, cells[quarter]);
                        if (handle == -1) continue;  // an image lower than five tiles
                        // Quarters 0 and 1 go on the top half and 2 and 3 below, each half a tile
                        // square.
                        out.push_back({handle, x + (quarter % 2) * half, static_cast<int>(y) + (quarter / 2) * half, half});
                    }
                } else {
                    // Skipped values leave cellDone as it is, so a later pass looks at the layer
                    // again.
                    if (v >= w.N) continue;
                    if (PriorityAt(static_cast<int64_t>(v) + kBaseTileAttributeOffset) > pass) break;
                    cellDone = L;
                    // Base tile v uses handle v + 1, as handle 0 is not a cell.
                    const int handle = CacheHandle(w.tilesetEntry, static_cast<int64_t>(v) + 1);
                    if (handle != -1) out.push_back({handle, x, static_cast<int>(y), T});
                }
            }
        }
    }
}

void TilemapRenderer::UpdateCache(TilePassCache& c, const std::vector<TilePlacement>& placed, const PassWalk& w) {
    TilePassCache::Inputs in;
    // The inputs are the current image versions of the tileset and autotiles plus the tint; a
    // change in them, in the placements, in the cached image or in the screen size redraws the
    // cache.
    in.versions[0] = DxGetImageVersion(CacheHandle(w.tilesetEntry, 0));
    for (int s = 0; s < kSlots; ++s) in.versions[s + 1] = DxGetImageVersion(CacheHandle(w.autotileEntry[s], 0));
    DxGetDrawBrightness(&in.brightness[0], &in.brightness[1], &in.brightness[2]);
    const int screenW = g_ScreenWidth, screenH = g_ScreenHeight;
    if (c.valid && c.placed == placed && c.inputs == in && DxGetImageVersion(c.image) == c.imageVersion &&
        c.width == screenW && c.height == screenH) {
        return;
    }
    c.valid = false;
    c.placed = placed;
    c.inputs = in;
    if (screenW <= 0 || screenH <= 0) return;
    // The copy image is made again when the screen size changed or its version reads 0.
    if (c.width != screenW || c.height != screenH || DxGetImageVersion(c.image) == 0) {
        c.image.Reset(DxCreateTargetCopyImage(screenW, screenH));
        c.width = screenW;
        c.height = screenH;
    }
    int scratchW = 0, scratchH = 0;
    if (DxGetImageSize(scratch_, &scratchW, &scratchH) != 0 || scratchW != screenW || scratchH != screenH) {
        scratch_.Reset(DxCreateRenderTarget(screenW, screenH, 1));
    }
    // If either image could not be made, the cache stays invalid and the caller places the tiles
    // itself.
    if (c.image <= 0 || scratch_ <= 0) return;
    // The pass is drawn tinted as the frame asks and unmasked: the mask of the frame it is drawn in
    // applies when it is drawn from the cache. The cache is a plain copy of the target it was drawn
    // in, as the software renderer samples plain images much faster.
    const int masked = DxGetUseMaskScreen();
    if (masked) DxSetUseMaskScreen(0);
    DxSetDrawTarget(scratch_);
    DxClearDrawTarget();
    for (const TilePlacement& p : placed) DxDrawImage(p.x, p.y, p.handle, 1);
    DxCopyScreenToImage(0, 0, screenW, screenH, c.image);
    DxSetDrawTarget(kDxScreen);
    if (masked) DxSetUseMaskScreen(1);
    c.imageVersion = DxGetImageVersion(c.image);
    // A copy whose version reads 0 is not used.
    c.valid = c.imageVersion != 0;
}

void TilemapRenderer::DrawCachedRows(const TilePassCache& c, int y, int height) const {
    // A negative height means the whole image; otherwise the strip y .. y + height, clipped to the
    // image. Worked: y -5 with tile 16 gives rows 0 .. 10.
    const int top = std::max(0, height < 0 ? 0 : y), bottom = height < 0 ? c.height : std::min(c.height, y + height);
    if (bottom <= top) return;
    // The cache holds the tiles tinted already.
    DxSetDrawBrightness(255, 255, 255);
    DxDrawImageRect(0, top, 0, top, c.width, bottom - top, c.image, 1);
    // The tint is put back as the cache recorded it, which a matching cache shares with the frame.
    DxSetDrawBrightness(c.inputs.brightness[0], c.inputs.brightness[1], c.inputs.brightness[2]);
}

int TilemapRenderer::GetAutotileInfo(int type, int number, int x, int y, int layer, bool isAutotile) const {
    // Type 5 returns number unchanged, and types outside 0 .. 5 return the type itself.
    if (type == 5) return number;
    if (type < 0 || type > 4) return type;
    const int64_t W = g_Map.GetWidth(), H = g_Map.GetHeight();
    int v = 0;
    if (W > 0 && H > 0 && layer >= 0 && layer <= 2) {
        // x and y are in half tiles: x / 2 is the map column, and the parities pick the quarter, 0
        // top-left to 3 bottom-right.
        v = TileAt(layer, static_cast<int>(WrapIndex(x / 2, W)), static_cast<int>(WrapIndex(y / 2, H)));
    }
    const int q = std::abs(x % 2) + 2 * std::abs(y % 2);
    const int d = v % kAutotileBase;
    const std::array<int, 4> digits{d / 1000 % 10, d / 100 % 10, d / 10 % 10, d % 10};
    const int a = v / kAutotileBase;
    // Cells without a loaded autotile count no frames.
    const int frames = a >= 2 && a <= 32 && autotileLoaded[a - 2] ? autotileFrames[a - 2] : 0;
    switch (type) {
    // Type 0 gives the quarter's digit + 1 for an autotile, else the four digits + 1111: value
    // 304213 has digits 4, 2, 1, 3, so quarter 1 gives 3 and the other case 5324.
    case 0: return isAutotile ? digits[q] + 1 : d % 10000 + 1111;
    // Type 1 is the current frame + 1, type 2 the frame count, type 3 the quarter's handle-list
    // cell, and type 4 the frame count x 20, as a frame lasts 20 frame counts.
    case 1: return animationFrame % std::max(frames, 1) + 1;
    case 2: return frames;
    case 3: {
        if (!isAutotile) return -1;
        const int F = std::max(frames, 1);
        return AutotileQuarterCells(F, animationFrame % F, digits)[q];
    }
    default: return frames * 20;
    }
}
