// Characters drawn by the map scene on a real context: depth order, bush, shadow, tint and zoom,
// compared with reference images.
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

constexpr int kTile = 16;

// 6 x 4 cells of 16 x 24: a figure whose coat colour tells the row (direction) and whose belt
// tells the column, over a transparent ground.
RgbaImage Figures() {
    return MakeImage(96, 96, [](int x, int y) {
        const int cx = x % 16, cy = y % 24, row = y / 24, column = x / 16;
        const int hx = cx - 8, hy = cy - 5;
        if (hx * hx + hy * hy <= 16) return Rgba{240, 200, 160, 255};
        if (cx < 3 || cx > 12 || cy < 9) return Rgba{0, 0, 0, 0};
        if (cy == 15) return Rgba{static_cast<uint8_t>(40 * column), 40, 40, 255};
        const Rgba coats[4] = {{220, 60, 60, 255}, {60, 200, 80, 255}, {70, 110, 230, 255}, {230, 210, 60, 255}};
        return coats[row];
    });
}

// 6 x 4 cells of 16 x 8, each a soft dark ellipse.
RgbaImage Shadows() {
    return MakeImage(96, 32, [](int x, int y) {
        const int dx = x % 16 - 8, dy = y % 8 - 4;
        return dx * dx * 9 + dy * dy * 49 <= 441 ? Rgba{0, 0, 0, 140} : Rgba{0, 0, 0, 0};
    });
}

class CharacterSpriteDrawTest : public MapSceneKitTest {
protected:
    CharacterSpriteDrawTest() : MapSceneKitTest("sprites", kTile) {}
    void SetUp() override {
        MapSceneKitTest::SetUp();
        WriteImage("Figures.png", Figures());
        WriteImage("Shadow.png", Shadows());
        BuildWorld();
    }

    static void Place(Game_Character& c, int x, int y, int direction) {
        c.SetCharaChipFile("Figures.png");
        c.x = x;
        c.y = y;
        c.realX = x * kTile * 2;
        c.realY = y * kTile * 2;
        c.direction = static_cast<int16_t>(direction);
        c.extraBytes = {255};
    }
    // A 10 x 8 map with one bush tile, and five characters on it:
    // - a through event (red) below a non-through one (green) that still covers it;
    // - the player (blue) on the bush, flashing red;
    // - a floating event (yellow) with its shadow on the ground;
    // - an event (red) under a blue tone, half transparent.
    static void BuildWorld() {
        g_Map = Game_Map();
        g_Map.mapId = 0;
        g_Map.mapData.info.width = 10;
        g_Map.mapData.info.height = 8;
        g_Map.mapData.ResizeLayers();
        g_Map.chipAttributes.assign(48, 0);
        g_Map.chipAttributes[33] = 0x40;
        g_Map.mapData.Cell(0, 6, 3) = 33 - 32;
        g_Player = Game_Player();
        Place(g_Player, 12, 6, 6);
        g_Player.StartFlash(0xC86464, 0, 10);
        g_Player.flashPhase = 4;
        g_Map.events.emplace_back(0);
        g_Map.events.emplace_back(1);
        g_Map.events.emplace_back(2);
        g_Map.events.emplace_back(3);
        Game_Event& through = g_Map.events[0];
        Place(through, 6, 6, 2);
        through.through = 1;
        Place(g_Map.events[1], 7, 5, 4);
        Game_Event& floating = g_Map.events[2];
        Place(floating, 3, 9, 8);
        floating.extraBytes = {0};
        floating.height = 8;
        Game_Event& toned = g_Map.events[3];
        Place(toned, 15, 10, 2);
        toned.SetTone((50 << 16) + (100 << 8) + 180, 10);
        toned.opacity = 180;
    }
    RgbaImage DrawScene() {
        MapScene scene;
        DxSetDrawTarget(kDxScreen);
        DxClearScreen();
        DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(90, 100, 90), 1);
        scene.DrawMap();
        DxSetBlendMode(0, 255);
        DxSetDrawBrightness(255, 255, 255);
        DxSetScaleFilter(0);
        return ReadScreen();
    }
};

TEST_F(CharacterSpriteDrawTest, CharactersInDepthOrderWithBushShadowAndTint) {
    EXPECT_TRUE(MatchesReference("map_characters", DrawScene()));
}

TEST_F(CharacterSpriteDrawTest, CharactersUnderSmoothZoom) {
    g_Map.zoomTween[8] = 80;
    g_Map.zoomTween[9] = 60;
    g_Map.zoomTween[10] = 150;
    g_SystemState.systemValue122 = 1;
    EXPECT_TRUE(MatchesReference("map_characters_zoom150_smooth", DrawScene()));
}

}  // namespace
}  // namespace dunro_test
