// Kit tests that draw the map scene: the screen at the kit's size and the given tile size, a scratch
// data folder for the scene's images, fresh game records and a shadow list naming "Shadow.png"; all
// put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>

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
#include "support/scratch.h"

namespace dunro_test {

class MapSceneKitTest : public KitTest {
protected:
    MapSceneKitTest(std::string folderStem, int tileSize) : folderStem_(std::move(folderStem)), tileSize_(tileSize) {}

    void SetUp() override {
        KitTest::SetUp();
        saved_ = {g_TileSize, g_ScreenWidth, g_ScreenHeight, g_ScreenScale};
        savedPath_ = g_DataFolderPath;
        g_TileSize = tileSize_;
        g_ScreenWidth = kKitScreenW;
        g_ScreenHeight = kKitScreenH;
        g_ScreenScale = 1;
        g_FrameStep = 1;
        data_ = MakeScratchDir(folderStem_);
        g_DataFolderPath = data_.filename().string() + "/";
        ReleaseGraphicCache();
        g_BasicData.SetDefaults();
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_SystemState = SystemState();
        g_SystemDb = Database();
        g_SystemDb.types.resize(10);
        g_SystemDb.types[9].rows[0].stringValues = {"Shadow.png"};
    }
    void TearDown() override {
        g_Map = Game_Map();
        g_Player = Game_Player();
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_SystemDb = Database();
        g_BasicData.SetDefaults();
        ReleaseGraphicCache();
        g_DataFolderPath = savedPath_;
        std::tie(g_TileSize, g_ScreenWidth, g_ScreenHeight, g_ScreenScale) = saved_;
        DxSetScaleFilter(0);
        KitTest::TearDown();
    }

    // An image in the scene's data folder.
    void WriteImage(const std::string& name, const RgbaImage& image) {
        ASSERT_TRUE(WritePngFile((data_ / name).string(), image));
    }

    std::filesystem::path data_;

private:
    std::string folderStem_;
    int tileSize_;
    std::tuple<int, int, int, int> saved_;
    std::string savedPath_;
};

}  // namespace dunro_test
