#pragma once
// A small world for character tests: the game's settings, a blank current map, the player and the
// screen values a character reads, all put back after each test.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "data/files/basic_data.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace dunro_test {

class CharacterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = {g_TileSize, g_ScreenWidth, g_ScreenHeight, g_ScreenScale, g_FrameStep};
        basic_ = g_BasicData;
        intervals_ = g_AnimationIntervals;
        g_TileSize = 32;
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        g_ScreenScale = 1;
        g_FrameStep = 1;
        g_BasicData.SetDefaults();
        g_BasicData.settingBytes[kBasicCharacterDirections] = 8;
        g_BasicData.settingBytes[kBasicMoveDirections] = 8;
        g_BasicData.settingBytes[kBasicAnimationPatterns] = 3;
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_SystemState = SystemState();
        ResetAnimationIntervalsForTest();
        UseMap(20, 15);
        g_Player = Game_Player();
    }
    void TearDown() override {
        g_Map = Game_Map();
        g_Player = Game_Player();
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_BasicData = basic_;
        ResetAnimationIntervalsForTest();
        g_AnimationIntervals = intervals_;
        g_TileSize = screen_[0];
        g_ScreenWidth = screen_[1];
        g_ScreenHeight = screen_[2];
        g_ScreenScale = screen_[3];
        g_FrameStep = screen_[4];
    }

    // A w x h map of empty, passable cells as the current map; chip index 40 is impassable.
    static void UseMap(int w, int h, bool loop = false) {
        g_Map = Game_Map();
        g_Map.mapId = 1;
        g_Map.mapData.info.width = w;
        g_Map.mapData.info.height = h;
        g_Map.mapData.ResizeLayers();
        g_Map.chipAttributes.assign(48, 0);
        g_Map.chipAttributes[40] = kChipImpassable;
        g_Map.terrainTags.assign(48, 0);
        g_Map.loopX = g_Map.loopY = loop ? 1 : 0;
    }
    // Tile (tx, ty) of layer 0 made impassable.
    static void Wall(int tx, int ty) { g_Map.mapData.Cell(0, tx, ty) = 40 - 32; }

    // A map event at half-tile (x, y), with a graphic unless told otherwise.
    static Game_Event& AddEvent(int32_t id, int32_t x, int32_t y, bool graphic = true) {
        Game_Event& e = g_Map.events.emplace_back(id);
        e.x = x;
        e.y = y;
        e.realX = x * g_TileSize * 2;
        e.realY = y * g_TileSize * 2;
        if (graphic) e.SetCharaChipFile("CharaChip/E.png");
        return e;
    }
    // Places a character exactly on half-tile (x, y).
    static void Stand(Game_Character& c, int32_t x, int32_t y) {
        c.x = x;
        c.y = y;
        c.realX = x * g_TileSize * 2;
        c.realY = y * g_TileSize * 2;
    }

private:
    std::array<int, 5> screen_{};
    BasicData basic_;
    std::array<int32_t, 7> intervals_{};
};

}  // namespace dunro_test
