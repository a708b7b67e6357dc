// The chip and tileset commands: autonomous movement during events (230, 231), one chip's attribute
// (240), the map's tileset (241) and rewriting a rectangle of chips with autotile edges (242).
#include <algorithm>
#include <array>
#include <cstdint>

#include "data/files/tileset.h"
#include "interpreter/chip_commands.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "map/game_map.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

constexpr int32_t kRestoreAllChips = -1000000;
constexpr int32_t kAutotileUnit = 100000;
constexpr int32_t kFullPattern = 4444;
// Chip indexes below this are autotiles; base chips follow them.
constexpr int32_t kAutotileChips = 32;

// System value 121: chip numbers count one further and the map's drawing redoes its tiles.
bool ShiftedTileRendering() { return g_SystemState.tileRendering == 1; }

// A chip number argument: a literal in the tile commands' numbering, or a value held in variables.
int32_t ChipIndexOfArgument(Game_Interpreter& interp, int32_t stored) {
    const int32_t value = interp.GetValue(stored);
    return stored >= kLiteralLimit ? ConvertChipNumber(value, 1) : ConvertTileChipNumber(value);
}

}  // namespace

int AutotileCornerPattern(bool vertical, bool horizontal, bool diagonal) {
    if (vertical && horizontal) return diagonal ? 4 : 3;
    if (vertical) return 1;
    return horizontal ? 2 : 0;
}

int AutotilePattern(const std::array<bool, 9>& same) {
    // Index (dx + 1) + 3 x (dy + 1); y grows downward.
    const int topLeft = AutotileCornerPattern(same[1], same[3], same[0]);
    const int topRight = AutotileCornerPattern(same[1], same[5], same[2]);
    const int bottomLeft = AutotileCornerPattern(same[7], same[3], same[6]);
    const int bottomRight = AutotileCornerPattern(same[7], same[5], same[8]);
    return topLeft * 1000 + topRight * 100 + bottomLeft * 10 + bottomRight;
}

bool Game_Interpreter::CommandAllowAutoMove() {
    g_SystemState.autoMoveWhileEvents = 1;
    return true;
}

bool Game_Interpreter::CommandStopAutoMove() {
    g_SystemState.autoMoveWhileEvents = 0;
    return true;
}

bool Game_Interpreter::CommandChipSetting() {
    const EventCommand& cmd = *currentCommand;
    if (Arg(cmd, 1) == kRestoreAllChips) {
        g_Map.chipAttributes = g_Map.tilesetChipAttributes;
    } else {
        int32_t chip = ChipIndexOfArgument(*this, Arg(cmd, 1));
        if (ShiftedTileRendering()) chip += 1;
        if (chip >= 0 && static_cast<size_t>(chip) < g_Map.chipAttributes.size()) {
            g_Map.chipAttributes[static_cast<size_t>(chip)] = Arg(cmd, 2);  // the word as stored
        }
    }
    g_GameState.graphicsReloaded = 1;
    return true;
}

bool Game_Interpreter::CommandChangeTileset() {
    const int32_t t = GetValue(Arg(*currentCommand, 1));
    if (!g_Map.UseTileSet(t)) return true;
    g_GameState.characterGraphicsChanged = 1;
    g_GameState.graphicsReloaded = 1;
    if (ShiftedTileRendering()) g_GameState.tilesetChanged = 1;
    return true;
}

bool Game_Interpreter::CommandRewriteChips() {
    const EventCommand& cmd = *currentCommand;
    const int64_t layer = static_cast<int64_t>(GetValue(Arg(cmd, 1))) - 1;
    const int32_t x0 = GetValue(Arg(cmd, 2));
    const int32_t y0 = GetValue(Arg(cmd, 3));
    const int32_t w = GetValue(Arg(cmd, 4));
    const int32_t h = GetValue(Arg(cmd, 5));
    const int32_t chip = ChipIndexOfArgument(*this, Arg(cmd, 6));
    const int32_t width = g_Map.GetWidth();
    const int32_t height = g_Map.GetHeight();
    if (layer < 0 || layer > 2 || chip < 0 || static_cast<size_t>(chip) >= g_Map.chipAttributes.size()) return true;
    if (x0 < 0 || x0 >= width || y0 < 0 || y0 >= height) return true;
    MapData& map = g_Map.mapData;
    if (map.layers.size() < static_cast<size_t>(3) * width * height) return true;

    // Exclusive ends; a width or height of 0 or less fills nothing but still redoes the edges around.
    const int32_t x1 = x0 + std::min(w, width - x0);
    const int32_t y1 = y0 + std::min(h, height - y0);
    const int32_t value = chip >= kAutotileChips ? chip - kAutotileChips : (chip + 1) * kAutotileUnit + kFullPattern;
    for (int32_t x = x0; x < x1; ++x) {
        for (int32_t y = y0; y < y1; ++y) map.Cell(layer, x, y) = value;
    }

    // The border of the rectangle and the ring around it get their edges again; the inside is
    // surrounded by the same chip and keeps its full pattern.
    auto sameAutotile = [&](int32_t x, int32_t y, int32_t k) {
        if (x < 0 || x >= width || y < 0 || y >= height) return true;
        // In 64 bits: the last autotile number a cell can hold has no int32 end.
        const int64_t v = map.Cell(layer, x, y);
        return v >= int64_t{k} * kAutotileUnit && v < (int64_t{k} + 1) * kAutotileUnit;
    };
    const int32_t xEnd = std::min(width, x1 + 1);
    const int32_t yEnd = std::min(height, y1 + 1);
    for (int32_t x = std::max(0, x0 - 1); x < xEnd; ++x) {
        for (int32_t y = std::max(0, y0 - 1); y < yEnd; ++y) {
            if (x > x0 && x < x1 - 1 && y > y0 && y < y1 - 1) continue;
            const int32_t k = map.Cell(layer, x, y) / kAutotileUnit;
            // Base chips and autotile 0 have no edges.
            if (k < 2) continue;
            std::array<bool, 9> same{};
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    same[static_cast<size_t>((dx + 1) + 3 * (dy + 1))] = sameAutotile(x + dx, y + dy, k);
                }
            }
            map.Cell(layer, x, y) = k * kAutotileUnit + AutotilePattern(same);
        }
    }
    if (ShiftedTileRendering()) g_GameState.tilesetChanged = 1;
    return true;
}
