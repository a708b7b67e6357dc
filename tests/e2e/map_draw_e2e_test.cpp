// Whole-program drawing of a map as designed: three tile layers with animated autotiles, tiles that
// cover characters by row and above all, a bush, map events with graphics (one of two pages, a tile
// event), the player and a follower, a far view and a fog, both still.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"
#include "support/scratch.h"
#include "support/showcase_assets.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int T = 32;
constexpr int32_t kEmpty = 100000;
// Autotile slot 0 (water, 3 frames) and slot 1 (hedge, 2 frames); each digit picks a quarter's row.
constexpr int32_t kWater = 200000;
constexpr int32_t kHedge = 300000;
// Base chips of the tileset image (chip index = chip + 32).
constexpr int32_t kGround = 0, kStone = 1, kBush = 2, kColumn = 3, kArch = 4, kCrate = 5;
constexpr int32_t kFogNumber = 9000061;  // system values: the fog's list row, blend type, opacity
constexpr int32_t kFogBlend = 9000064;
constexpr int32_t kFogOpacity = 9000065;
// The shot's frame: map frame 30 lies mid-way through the autotiles' second frame (20..39).
constexpr int kShotFrame = 30;

RgbaImage Tiles() {
    return MakeImage(8 * T, 2 * T, [](int x, int y) {
        const int chip = (y / T) * 8 + x / T, cx = x % T, cy = y % T;
        const bool rim = cx == 0 || cy == 0 || cx == T - 1 || cy == T - 1;
        switch (chip) {
            case kGround: return (cx / 4 + cy / 4) % 2 == 0 ? Rgba{150, 120, 80, 255} : Rgba{140, 110, 74, 255};
            case kStone: return rim ? Rgba{70, 70, 80, 255} : Rgba{120, 120, 130, 255};
            case kBush:  // leaves with gaps, drawn over the ground
                return (cx + cy) % 3 == 0 ? Rgba{0, 0, 0, 0} : Rgba{40, static_cast<uint8_t>(130 + cy * 2), 50, 255};
            case kColumn:  // a pillar: covers characters on rows above its own
                return cx >= 8 && cx < 24 ? Rgba{200, 190, 170, 255} : Rgba{0, 0, 0, 0};
            case kArch:  // a beam across the top: above everything, heads included
                return cy < 12 ? Rgba{170, 60, 40, 255} : Rgba{0, 0, 0, 0};
            case kCrate: return rim || cx == cy ? Rgba{90, 60, 30, 255} : Rgba{170, 120, 60, 255};
            default: return Rgba{0, 0, 0, 0};
        }
    });
}

// Two frames of a hedge autotile: dark rims on the rows that face outwards.
RgbaImage Hedge() {
    return MakeImage(2 * T, 5 * T, [](int x, int y) {
        const int frame = x / T, row = y / T, cx = x % T, cy = y % T;
        const bool side = cx < 4 || cx >= T - 4, end = cy < 4 || cy >= T - 4;
        const bool rim = (row == 1 && side) || (row == 2 && end) || (row == 3 && (side || end)) || (row == 4 && side && end);
        if (rim) return Rgba{20, 70, 20, 255};
        return (cx + cy + 6 * frame) % 8 < 4 ? Rgba{60, 150, 60, 255} : Rgba{80, 170, 70, 255};
    });
}

RgbaImage Sky() {
    return MakeImage(640, 480, [](int, int y) {
        return Rgba{static_cast<uint8_t>(60 + y / 6), static_cast<uint8_t>(90 + y / 5), 200, 255};
    });
}

RgbaImage Mist() {
    return MakeImage(640, 480, [](int x, int y) {
        const int dx = x % 160 - 80, dy = y % 120 - 60;
        const int d2 = dx * dx + 2 * dy * dy;
        return Rgba{230, 230, 255, static_cast<uint8_t>(d2 >= 3600 ? 0 : 180 - d2 * 180 / 3600)};
    });
}

int32_t Cell(int layer, int x, int y) {
    if (layer == 0) {
        if (x >= 16) return kEmpty;  // the far view shows through on the right
        if (x >= 10 && x <= 13 && y >= 9 && y <= 12) {
            // A 4 x 4 pond: rows by whether the quarter's side and corner neighbours are water too.
            auto water = [](int wx, int wy) { return wx >= 10 && wx <= 13 && wy >= 9 && wy <= 12; };
            int32_t digits = 0;
            for (int q = 0; q < 4; ++q) {
                const int dx = q % 2 == 0 ? -1 : 1, dy = q < 2 ? -1 : 1;
                const bool side = water(x + dx, y), above = water(x, y + dy), corner = water(x + dx, y + dy);
                digits = digits * 10 + (side && above ? (corner ? 0 : 4) : above ? 1 : side ? 2 : 3);
            }
            return kWater + digits;
        }
        return (x + y) % 7 == 0 ? kStone : kGround;
    }
    if (layer == 1) {
        if (y == 3 && x >= 2 && x <= 8) return kHedge + (x == 2 ? 3232 : x == 8 ? 2323 : 2222);
        if (x >= 3 && x <= 6 && y >= 8 && y <= 10) return kBush;
        if ((x == 9 || x == 14) && y == 6) return kColumn;
        if (x == 12 && y == 2) return kCrate;
    }
    if (layer == 2 && y == 5 && x >= 9 && x <= 14) return kArch;
    return kEmpty;
}

EventPage GraphicPage(const std::string& graphic, int direction) {
    EventPage page;
    page.graphicFile = graphic;
    page.direction = static_cast<uint8_t>(direction);
    page.commands.push_back(Cmd(0));
    return page;
}

DemoGameOptions MapOptions() {
    TileSetFixture set;
    set.name = "Draw";
    set.chipFiles.assign(32, "");
    set.chipFiles[0] = "MapChip/Tiles.png";
    set.chipFiles[1] = "MapChip/Water.png";
    set.chipFiles[2] = "MapChip/Hedge.png";
    set.chipAttributes.assign(48, 0);
    set.terrainTags.assign(48, 0);
    set.chipAttributes[1] = 0xF;
    set.chipAttributes[2] = 0xF;
    set.chipAttributes[32 + kBush] = 0x40;
    set.chipAttributes[32 + kColumn] = 0x100 | 0xF;
    set.chipAttributes[32 + kArch] = 0x10;
    set.chipAttributes[32 + kCrate] = 0xF;

    DemoMap map;
    map.fill = Cell;
    map.farView = 1;
    // One on the bush, one of two pages (the later page holds, and shows its sheet), a tile.
    MapEventData onBush;
    onBush.id = 1;
    onBush.x = 4;
    onBush.y = 9;
    onBush.pages = {GraphicPage("CharaChip/Villager.png", 2)};
    MapEventData twoPages;
    twoPages.id = 2;
    twoPages.x = 11;
    twoPages.y = 5;
    twoPages.pageCount = 2;
    twoPages.pages = {GraphicPage("CharaChip/Villager.png", 2), GraphicPage("CharaChip/Friend.png", 4)};
    MapEventData tile;
    tile.id = 3;
    tile.x = 7;
    tile.y = 6;
    tile.pages = {GraphicPage("", 2)};
    tile.pages[0].tileId = kCrate;
    map.events = {onBush, twoPages, tile};

    DemoGameOptions options;
    options.maps = {map};
    options.graphicDirections = 4;
    options.startX = 12;
    options.startY = 5;  // under the beam
    options.tileSets = {set};
    options.farViews = {{"Picture/Sky.png", 0, 0, 0}, {"Picture/Mist.png", 0, 0, 0}};
    options.followers = {"CharaChip/Friend.png"};
    options.images = {{"MapChip/Tiles.png", Tiles()},
                      {"MapChip/Water.png", ShowcaseWaterImage()},
                      {"MapChip/Hedge.png", Hedge()},
                      {"Picture/Sky.png", Sky()},
                      {"Picture/Mist.png", Mist()},
                      {"CharaChip/Hero.png", FigureSheet({{90, 56, 30, 255}, {244, 204, 164, 255}, {52, 96, 200, 255}, {60, 60, 80, 255}})},
                      {"CharaChip/Friend.png", FigureSheet({{30, 30, 36, 255}, {226, 180, 140, 255}, {200, 110, 40, 255}, {90, 60, 50, 255}})},
                      {"CharaChip/Villager.png", FigureSheet({{235, 235, 235, 255}, {240, 196, 160, 255}, {60, 150, 80, 255}, {110, 80, 60, 255}})}};
    // The fog comes on at once; the game ends a few frames after the shot.
    options.commonEvents = {MakeCommonEvent("Draw", 3,
                                            {Cmd(121, {kFogNumber, 2, 0, 0}), Cmd(121, {kFogBlend, 1, 0, 0}),
                                             Cmd(121, {kFogOpacity, 160, 0, 0}), Cmd(180, {kShotFrame + 5}), Cmd(175)})};
    return options;
}

TEST(MapDrawE2eTest, AGeneratedMapIsDrawnAsDesigned) {
    const fs::path dir = MakeScratchDir("map-draw-e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), MapOptions()));
    ExpectCleanEnd(dir, RunGame(dir, "DUNRO_TEST_SCREENSHOTS=" + std::to_string(kShotFrame) + "=map.png "));
    RgbaImage shot;
    ASSERT_TRUE(DecodePngFile((dir / "map.png").string(), shot));
    EXPECT_TRUE(MatchesReference("e2e_map_draw", shot, 1));
}

}  // namespace
}  // namespace dunro_test
