// What the test-play keys draw over a game frame, against references: the debug overlay held on
// F8, the screenshot confirmation and the data-reload notice.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/title_overlay.h"
#include "data/database/database_loading.h"
#include "input/hotkeys.h"
#include "input/input_manager.h"
#include "input/input_replay.h"
#include "kit/fonts.h"
#include "map/game_map.h"
#include "presentation/graphic_cache.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

constexpr int kW = 640, kH = 480;

class TestPlayOverlayDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        saved_ = {g_TestPlay, g_ScreenWidth, g_ScreenHeight, g_ScreenScale, g_TileSize};
        g_TestPlay = 1;
        g_ScreenWidth = kW;
        g_ScreenHeight = kH;
        g_ScreenScale = 1;
        g_TileSize = 32;
        g_GameState = GameState();
        // The game's default font as its text drawing leaves it.
        DxSetDefaultFontName("", -1);
        DxSetDefaultFontSize(16);
        DxSetDefaultFontType(kDxFontTypeAntialias8x8);
        DxSetDefaultFontThickness(5);
        target_ = DxCreateRenderTarget(kW, kH, 0);
        ASSERT_NE(target_, -1);
        DxSetDrawTarget(target_);
        DrawGameFrame();
    }
    void TearDown() override {
        DxSetDrawTarget(kDxScreen);
        DxDeleteHandle(target_);
        g_TestPlay = saved_[0];
        g_ScreenWidth = saved_[1];
        g_ScreenHeight = saved_[2];
        g_ScreenScale = saved_[3];
        g_TileSize = saved_[4];
        g_GameState = GameState();
        g_InputManager = InputManager();
        KitTest::TearDown();
    }
    // A game frame to draw over: bands of colour.
    static void DrawGameFrame() {
        for (int i = 0; i < 8; ++i) {
            DxDrawBox(i * 80, 0, i * 80 + 80, kH, DxGetColorValue(40 * i, 120, 255 - 30 * i), 1);
        }
    }
    RgbaImage Frame() { return Read(0, 0, kW, kH); }

    int target_ = -1;
    std::array<int, 5> saved_{};
};

TEST_F(TestPlayOverlayDrawTest, DebugOverlayHeldOnF8MatchesItsReference) {
    const Database savedSystemDb = g_SystemDb;
    // Sound names come from the first three system types; rows from the reserved one on are by-name slots.
    g_SystemDb = Database();
    for (int type = 0; type < 4; ++type) AddDbType(g_SystemDb, DbTypeSketch({2000}, 3));
    g_SystemDb.types[1].rows[0].stringValues()[0] = "BGM/Field.ogg";
    g_SystemDb.types[1].rows[2].stringValues()[0] = "BGM/Reserved.ogg";
    g_SystemDb.types[3].rows[1].stringValues()[0] = "SE/Cursor.ogg";
    g_SoundManager.handleByIndex[0] = {{0, 11}, {2, 12}};
    g_SoundManager.handleByIndex[2] = {{1, 13}};
    g_GameState.fileSoundSlotBase = {2, -1, -1};
    g_SoundHandleMaps[0] = {{"BGM/Boss.ogg", 14}};
    g_SoundHandleMaps[1] = {{"SE/Bell.ogg", 15}};

    for (const char* name : {"Picture/Title.png", "Picture/顔/Hero.png"}) g_PictureImageCache.entries.emplace_back().name = name;
    g_GraphicCache.names = {"CharaChip/Hero.png", "", "SystemFile/Window.png"};
    for (int i = 0; i < 25; ++i) {
        Game_Picture picture;
        picture.number = i * 41 + 1;
        g_PictureTable.pictures.push_back(picture);
    }
    // Ten parallel common events, one of them idle: the running ones wrap at the right edge.
    for (int i = 0; i < 10; ++i) {
        ParallelCommonEvent& holder = g_Map.parallelCommonEvents.emplace_back(i + 20);
        if (i != 3) holder.interpreters.emplace_back().line = i * 7;
    }
    // A map event that called a common event, which called another.
    CommandList list(40);
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    main.Start(&list, 7, -1);
    main.line = 13;
    Game_Interpreter& called = main.AddChild();
    called.Start(&list, -1, 30);
    called.line = 5;
    called.AddChild().Start(&list, 7, 31);
    called.children.front().line = 2;

    g_ReplayActive = 1;
    g_ReplayRecorder.playedFrames = 90061;
    g_InputManager.keyF8 = 1;
    UpdateTitleAndInfoOverlayAt(1000);
    const RgbaImage frame = Frame();

    g_ReplayActive = 0;
    g_ReplayRecorder.playedFrames = 0;
    main.Clear();
    g_Map.parallelCommonEvents.clear();
    g_PictureTable = PictureTable();
    g_GraphicCache.names.clear();
    g_PictureImageCache.entries.clear();
    for (auto& table : g_SoundManager.handleByIndex) table.clear();
    for (auto& byName : g_SoundHandleMaps) byName.clear();
    g_SystemDb = savedSystemDb;
    g_TitleOverlay = TitleOverlayState();

    EXPECT_TRUE(MatchesReference("test_play_debug_overlay", frame));
}

TEST_F(TestPlayOverlayDrawTest, ScreenshotNoticeMatchesItsReference) {
    // Saved at tile 32; the failure line at tile 16, whose texts sit 10 higher.
    const struct {
        const char* reference;
        int tileSize;
        bool saved;
    } cases[] = {
        {"screenshot_notice_saved", 32, true},
        {"screenshot_notice_failed_tile16", 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        DrawGameFrame();
        g_TileSize = c.tileSize;
        DrawScreenshotNotice("ScreenShot_2024_0403_09_05_07.png", c.saved);
        EXPECT_TRUE(MatchesReference(c.reference, Frame()));
    }
}

TEST_F(TestPlayOverlayDrawTest, ReloadNoticeMatchesItsReference) {
    DrawReloadNotice();
    EXPECT_TRUE(MatchesReference("test_play_reload_notice", Frame()));
}

}  // namespace
}  // namespace dunro_test
