// One whole map frame drawn by the map scene: far view, three tile layers, characters sorted between
// the tile rows, a bush, a shadow, a tint and the fog, compared with a reference image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/map_scene.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "presentation/graphic_cache.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/map_scene_kit_fixture.h"

namespace dunro_test {
namespace {

constexpr int T = 16;
constexpr int kEmpty = 100000;
constexpr int kPath = 2000000;  // autotile number 20: slot 18

// Tileset cell v: ground cells 0..2 in greens; 9 a brown crate with a transparent rim (above
// characters of rows above it); 17 a red roof (above everyone); 5 a bush of yellow-green blades.
Rgba TilesetPixel(int x, int y) {
    const int v = (y / T) * 8 + x / T;
    const int cx = x % T, cy = y % T;
    if (v == 9) {
        if (cx < 2 || cx > 13 || cy < 2) return {0, 0, 0, 0};
        return cy % 4 == 0 ? Rgba{90, 50, 20, 255} : Rgba{150, 95, 45, 255};
    }
    if (v == 17) return (cx + cy) % 6 == 0 ? Rgba{120, 20, 20, 255} : Rgba{200, 50, 40, 255};
    if (v == 5) return (cx + 2 * cy) % 5 < 2 ? Rgba{60, 120, 20, 255} : Rgba{150, 190, 40, 255};
    if (v <= 2) return (cx == 0 || cy == 0) ? Rgba{40, 90, 40, 255} : Rgba{static_cast<uint8_t>(50 + 20 * v), 140, 60, 255};
    return {0, 0, 0, 0};
}

// The path autotile: half-tile cells in sandy shades by frame column, a darker rim.
Rgba PathPixel(int x, int y) {
    const int col = x / (T / 2), row = y / (T / 2);
    const bool rim = x % (T / 2) == 0 || y % (T / 2) == 0;
    const uint8_t r = static_cast<uint8_t>(170 + 10 * col), g = static_cast<uint8_t>(140 + 8 * row);
    return rim ? Rgba{120, 100, 70, 255} : Rgba{r, g, 90, 255};
}

// 6 x 4 cells of 16 x 24: a head, and a coat whose colour tells the row (direction).
RgbaImage Figures() {
    return MakeImage(96, 96, [](int x, int y) {
        const int cx = x % 16, cy = y % 24, row = y / 24;
        const int hx = cx - 8, hy = cy - 5;
        if (hx * hx + hy * hy <= 16) return Rgba{240, 200, 160, 255};
        if (cx < 3 || cx > 12 || cy < 9) return Rgba{0, 0, 0, 0};
        const Rgba coats[4] = {{220, 60, 60, 255}, {60, 60, 220, 255}, {70, 110, 230, 255}, {230, 210, 60, 255}};
        return coats[row];
    });
}

RgbaImage Shadows() {
    return MakeImage(96, 32, [](int x, int y) {
        const int dx = x % 16 - 8, dy = y % 8 - 4;
        return dx * dx * 9 + dy * dy * 49 <= 441 ? Rgba{0, 0, 0, 160} : Rgba{0, 0, 0, 0};
    });
}

RgbaImage FarView() {
    return MakeImage(kKitScreenW, kKitScreenH, [](int x, int y) {
        return ((x + y) / 10) % 2 == 0 ? Rgba{30, 60, 160, 255} : Rgba{60, 90, 200, 255};
    });
}

RgbaImage Fog() {
    return MakeImage(kKitScreenW, kKitScreenH, [](int x, int y) {
        const int dx = x % 40 - 20, dy = y % 30 - 15;
        const int d2 = dx * dx + dy * dy;
        return Rgba{120, 120, 140, static_cast<uint8_t>(d2 >= 225 ? 0 : 255 - d2)};
    });
}

class MapSceneReferenceTest : public MapSceneKitTest {
protected:
    MapSceneReferenceTest() : MapSceneKitTest("scene", T) {}
    void SetUp() override {
        MapSceneKitTest::SetUp();
        WriteImage("tiles.png", MakeImage(8 * T, 4 * T, TilesetPixel));
        WriteImage("path.png", MakeImage(4 * T, 5 * T, PathPixel));
        WriteImage("Figures.png", Figures());
        WriteImage("Shadow.png", Shadows());
        WriteImage("far.png", FarView());
        WriteImage("fog.png", Fog());
    }

    static void Place(Game_Character& c, int cellX, int cellY, int direction) {
        c.SetCharaChipFile("Figures.png");
        c.x = 2 * cellX;
        c.y = 2 * cellY;
        c.realX = c.x * T * 2;
        c.realY = c.y * T * 2;
        c.direction = static_cast<int16_t>(direction);
        c.extraBytes = {255};
    }
    // A 10 x 8 map: ground with a hole in the top-left corner where the far view shows, a path of
    // autotiles along row 6, crates on layer 1 in rows 3 and 5, a roof on layer 2 in row 2, a bush.
    // The player stands half a tile below (3, 4), its feet behind the crate below; an event on the bush
    // at (6, 4) stands in front of the crate above it; a floating one with its shadow at (1, 5); a
    // tinted half-clear one under the roof at (7, 3).
    static void BuildWorld() {
        g_Map = Game_Map();
        g_Map.mapId = 0;
        g_Map.zoomTween[10] = 100;
        g_Map.frameCounter = 30;
        g_Map.mapData.info.width = 10;
        g_Map.mapData.info.height = 8;
        g_Map.mapData.layers.assign(3 * 10 * 8, kEmpty);
        g_Map.chipAttributes.assign(32 + 32, 0);
        g_Map.chipAttributes[32 + 9] = kChipRowPriority;
        g_Map.chipAttributes[32 + 17] = kChipStar;
        g_Map.chipAttributes[32 + 5] = kChipBush;
        g_Map.tilesetImageName = "tiles.png";
        g_Map.autotileNames[18] = "path.png";
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 8; ++y) {
                if (x < 3 && y < 2) continue;  // the far view shows here
                g_Map.mapData.Cell(0, x, y) = (x + y) % 3;
                if (y == 6) g_Map.mapData.Cell(0, x, y) = kPath + (x % 4) * 1111;
            }
        }
        g_Map.mapData.Cell(0, 6, 4) = 5;
        g_Map.mapData.Cell(1, 6, 3) = 9;
        for (int x : {2, 3, 4}) {
            g_Map.mapData.Cell(1, x, 3) = 9;
            g_Map.mapData.Cell(1, x, 5) = 9;
        }
        for (int x : {7, 8}) g_Map.mapData.Cell(2, x, 2) = 17;

        g_Player = Game_Player();
        Place(g_Player, 3, 4, 2);
        g_Player.y += 1;
        g_Player.realY += T * 2;
        g_Map.events.emplace_back(0);
        g_Map.events.emplace_back(1);
        g_Map.events.emplace_back(2);
        Place(g_Map.events[0], 6, 4, 4);
        Game_Event& floating = g_Map.events[1];
        Place(floating, 1, 5, 6);
        floating.extraBytes = {0};
        floating.height = 8;
        Game_Event& toned = g_Map.events[2];
        Place(toned, 7, 3, 8);
        toned.SetTone((50 << 16) + (100 << 8) + 180, 10);
        toned.opacity = 180;
    }
};

TEST_F(MapSceneReferenceTest, FarViewTilesCharactersAndFog) {
    BuildWorld();
    g_SystemState.farView[0] = -2;
    g_SystemState.farViewFile = "far.png";
    g_SystemState.farView[1] = 8 * 7;
    g_SystemState.fog[0] = -2;
    g_SystemState.fogFile = "fog.png";
    g_SystemState.fog[1] = 8 * 10;
    g_SystemState.fog[2] = 8 * 5;
    g_SystemState.fog[3] = 1;
    g_SystemState.fog[4] = 140;
    MapScene scene;
    DxSetDrawTarget(kDxScreen);
    DxClearScreen();
    scene.DrawMap();
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);
    DxSetScaleFilter(0);
    EXPECT_TRUE(MatchesReference("map_scene_whole_frame", ReadScreen()));
}

}  // namespace
}  // namespace dunro_test
