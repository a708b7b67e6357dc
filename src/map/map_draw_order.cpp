/*
 * Sorts the map's events, the five followers and the player into three draw bands (passable,
 * normal, always on top) and, inside each band, into rows by sort Y, then hands them out one code
 * at a time. Build must run before Next in a frame: it clears and sizes the rows and resets the
 * cursors that Next advances. Next returns event indices and party codes and, in the normal band
 * only, a tile-row code at each tile boundary, so tile rows are drawn between characters; kEnd
 * closes the walk.
 */
#include "map/map_draw_order.h"

#include <algorithm>

#include "map/game_map.h"
#include "map/game_player.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

int32_t TileSize() { return std::max(1, g_TileSize); }
int32_t ViewHeight() { return g_ScreenHeight / std::max(1, g_ScreenScale); }

}  // namespace

// A tile size of 48 uses 4-pixel rows; other sizes use one eighth of the tile, at least 1. A
// 16-pixel tile gives 2-pixel rows, 8 rows per tile.
MapDrawOrder::MapDrawOrder() { pixelsPerRow = g_TileSize == 48 ? 4 : std::max(1, g_TileSize / 8); }

int32_t MapDrawOrder::WrappedScrollY() {
    const int32_t t = TileSize();
    const int64_t span = int64_t{g_Map.GetHeight()} * t;
    // The quarter-pixel scroll becomes pixels, then is reduced modulo the map's pixel height. C++
    // keeps the sign, so the result lies in −span..span−1.
    int64_t y = g_Map.scrollY / 4;
    if (span <= 0) return static_cast<int32_t>(y);
    y %= span;
    // Modes other than 0 and 1 keep a negative value. In mode 1, 30 tiles of 16 with a 480-pixel
    // screen give a bound of 0, so y is lowered by span until it is at most 0.
    if (g_SystemState.tileRendering == 0) {
        if (y < 0) y += span;
    } else if (g_SystemState.tileRendering == 1) {
        // The drawn screen height, not the view: with a window scale above 1 the bound lies lower.
        const double lowest = (g_Map.GetHeight() - static_cast<double>(g_ScreenHeight) / t) * t;
        while (static_cast<double>(y) > lowest) y -= span;
    }
    return static_cast<int32_t>(y);
}

int32_t MapDrawOrder::RowsPerTile() const { return std::max(1, TileSize() / std::max(1, pixelsPerRow)); }

void MapDrawOrder::Build() {
    const int32_t t = TileSize();
    const int32_t d = std::max(1, pixelsPerRow);
    const int32_t rowsPerTile = RowsPerTile();
    const int32_t view = ViewHeight() / t;
    rowCursor = itemCursor = bandCursor = 0;
    rowOffset = 0;
    // Rows cover the map plus one tile. visible is the view in tiles plus two and limits how far
    // down characters are placed.
    int64_t visible = view + 2;
    const int64_t mapHeight = std::max(0, g_Map.GetHeight());
    int64_t rows = (mapHeight + 1) * rowsPerTile;

    // The first drawn row is forced to −1 or less under either mode below and written back through
    // this reference. rowOffset then counts the rows above the map: firstRow −3, t 16 and d 2 give
    // 24.
    int& firstRow = g_GameState.renderCache[1];
    const int32_t zoom = g_Map.zoomTween[10];
    if (g_SystemState.extendedZoomDrawing == 1) {
        firstRow = std::min(firstRow, -1);
        rowOffset = std::max<int32_t>(0, -(firstRow * t / d));
        const int32_t z = std::max(1, zoom);
        // For example, viewH 240, zoom 50 and t 16 give 240 × 100 / 50 / 16 + 200 / 50 = 34 tiles.
        // Here visible can only grow; under tile rendering 1 it is replaced.
        visible = std::max<int64_t>(visible, int64_t{ViewHeight()} * 100 / z / t + 200 / z);
    }
    if (g_SystemState.tileRendering == 1) {
        firstRow = std::min(firstRow, -1);
        rowOffset = -(firstRow * t / d);
        // The map's own zoom may be 0 here; it counts as 1 as under expansion.
        const int32_t z = std::max(1, zoom);
        visible = int64_t{ViewHeight()} * 100 / z / t + 200 / z;
    }
    // Maps no taller than the view get two more tiles of rows.
    if (mapHeight <= view) rows += 2 * rowsPerTile;
    // The tile range never reaches further above the map than its 200-row grid.
    rowOffset = std::clamp(rowOffset, 0, 200 * rowsPerTile);
    // At least one row, so the modulo in place never divides by zero.
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(rows, 1, 1 << 24));

    for (auto& band : bands) {
        // Rows keep their storage from frame to frame.
        for (auto& row : band) row.clear();
        // Each band holds rowOffset rows above the map plus n + 1 more.
        band.resize(static_cast<size_t>(rowOffset) + 1 + static_cast<size_t>(n));
    }

    const auto place = [&](int band, int32_t code, const Game_Character& c, bool party, bool heightTest) {
        const int32_t s = c.GetSortY();
        // Party members clamp a negative row to 0. An event's negative row stays negative after %,
        // lands above the map through rowOffset, and is dropped if still below index 0.
        const int32_t r = (party ? std::max(0, s / d) : s / d) % n;
        const int64_t i = int64_t{rowOffset} + r;
        if (i < 0) return;
        // With heightTest, a character lying further down than its cell height plus the visible
        // tiles is not placed; the player is always placed.
        if (heightTest && r > (c.cellHeight / t + visible) * rowsPerTile) return;
        bands[static_cast<size_t>(band)][static_cast<size_t>(i)].push_back(code);
    };
    const auto placeEvents = [&](int band) {
        for (size_t e = 0; e < g_Map.events.size(); ++e) {
            const Game_Character& c = g_Map.events[e];
            // Always-on-top events go to band 2, passable ones to band 0 and the rest to band 1.
            // The whole party uses the player's flags.
            const int eventBand = c.alwaysOnTop != 0 ? 2 : c.through != 0 ? 0 : 1;
            if (eventBand == band) place(band, static_cast<int32_t>(e), c, false, true);
        }
    };
    const int partyBand = g_Player.alwaysOnTop != 0 ? 2 : g_Player.through != 0 ? 0 : 1;
    // In bands 0 and 1 events enter a row before the party, and in band 2 after it. Followers
    // enter from the last to the first and the player comes last, so the player is drawn over its
    // followers.
    for (int band = 0; band < 3; ++band) {
        if (band != 2) placeEvents(band);
        if (band == partyBand) {
            for (int slot = 4; slot >= 0; --slot) {
                place(band, kFirstFollower - slot, g_Player.followers[static_cast<size_t>(slot)], true, true);
            }
            place(band, kPlayer, g_Player, true, false);
        }
        if (band == 2) placeEvents(band);
    }
}

int32_t MapDrawOrder::Next(int32_t y) {
    const int32_t t = TileSize();
    const int32_t d = std::max(1, pixelsPerRow);
    const int32_t rowsPerTile = RowsPerTile();
    // Rows beyond the view's tiles + 30 (or the zoomed bound) are not walked, even when a band
    // holds more.
    int64_t walk = ViewHeight() / t + 30;
    if (g_SystemState.extendedZoomDrawing == 1) {
        const int32_t z = std::max(1, g_Map.zoomTween[10]);
        walk = std::max<int64_t>(walk, int64_t{ViewHeight()} * 100 / z / t + 3000 / z);
    }
    const int64_t limit = walk * t / d;
    // phase picks which row of each tile carries the tile marker, matching y's offset within a
    // tile: d 2, 8 rows per tile and y 6 give (6/2) % 8 = 3, so phase is 5.
    const int32_t phase = (rowsPerTile - (y / d) % rowsPerTile) % rowsPerTile;

    for (;;) {
        if (bandCursor < 0 || bandCursor > 2) return kEnd;
        const auto& band = bands[static_cast<size_t>(bandCursor)];
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(band.size()), limit);
        if (rowCursor >= n) {
            if (bandCursor == 2) return kEnd;
            ++bandCursor;
            rowCursor = itemCursor = 0;
            continue;
        }
        const auto& row = band[static_cast<size_t>(rowCursor)];
        // A row's items come first; its tile marker follows after them.
        if (itemCursor >= 0 && static_cast<size_t>(itemCursor) < row.size()) return row[static_cast<size_t>(itemCursor++)];

        const int32_t k = rowCursor;
        ++rowCursor;
        itemCursor = 0;
        // Tile markers come only from band 1, on rows matching phase.
        if (bandCursor != 1 || k % rowsPerTile != phase) continue;
        int64_t tileRow = 0;
        // The tile row depends on y, and the division truncates toward zero. For example, with y
        // 0, rowOffset 0 and 8 rows per tile, row k 8 gives tile row 0.
        if (y >= 0 && y < d) {
            tileRow = (k - rowOffset) / rowsPerTile - 1;
        } else if (k < rowOffset) {
            tileRow = (k - rowOffset) / rowsPerTile + y / t - 1;
        } else {
            tileRow = (k - rowOffset) / rowsPerTile + (y - d) / t;
        }
        const int32_t mapHeight = g_Map.GetHeight();
        // On a looping map a negative tile row is raised by whole map heights; otherwise anything
        // at −1 or below becomes −2.
        if (g_Map.loopY != 0 && mapHeight > 0 && tileRow < 0) tileRow += ((-tileRow + mapHeight - 1) / mapHeight) * mapHeight;
        if (tileRow <= -1) tileRow = -2;
        return static_cast<int32_t>(kTileRowBase - tileRow);
    }
}
