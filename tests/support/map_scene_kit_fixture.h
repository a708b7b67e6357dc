// Kit tests that draw the map scene: the screen at the kit's size and the given tile size, a scratch
// data folder for the scene's images, fresh game records and a shadow list naming "Shadow.png"; all
// put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "kit/kit.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "presentation/graphic_cache.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {

class MapSceneKitTest : public KitTest {
protected:
    MapSceneKitTest(const std::string& folderStem, int tileSize) : screen_(1, tileSize), folder_(folderStem) {}

    void SetUp() override {
        KitTest::SetUp();
        g_FrameStep = 1;
        ReleaseGraphicCache();
        g_BasicData.SetDefaults();
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_SystemState = SystemState();
        g_SystemDb = Database();
        g_SystemDb.types.resize(10);
        g_SystemDb.types[9].rows[0].SetStrings({"Shadow.png"});
    }
    void TearDown() override {
        g_Map = Game_Map();
        g_Player = Game_Player();
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_SystemDb = Database();
        g_BasicData.SetDefaults();
        ReleaseGraphicCache();
        DxSetScaleFilter(0);
        KitTest::TearDown();
    }

    // An image in the scene's data folder.
    void WriteImage(const std::string& name, const RgbaImage& image) { ASSERT_TRUE(folder_.WritePng(name, image)); }

private:
    KitScreen screen_;
    ScratchDataFolder folder_;
};

}  // namespace dunro_test
