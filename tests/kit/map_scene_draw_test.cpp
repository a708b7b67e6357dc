// The map scene's drawn frame on a real context: what reaches the back buffer and what the frame
// leaves in the drawing state.
#include <gtest/gtest.h>

#include <array>

#include "app/map_scene.h"
#include "map/game_map.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {
namespace {

class MapSceneDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_SystemState = SystemState();
        g_Map = Game_Map();
        g_Map.mapId = 0;  // a map is loaded: the frame makes no map change
    }
    void TearDown() override {
        g_Map = Game_Map();
        g_GameState = GameState();
        g_SystemState = SystemState();
        KitTest::TearDown();
    }
    KitScreen screen_;
};

TEST_F(MapSceneDrawTest, DrawnFrameClearsThenShowsTheFlashAndRestoresTheDrawingState) {
    MapScene scene;
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(0, 0, 255), 1);  // last frame's content
    g_SystemState.StartFlash(0, 0, 0, 9);  // white (stored as value + 255)
    scene.drawThisFrame = true;
    scene.UpdateAndDrawFrame();
    ASSERT_TRUE(scene.presentPending);
    // Cleared to black, then white at 9/10 of full strength: 229.
    Rgba p = ReadScreen().At(40, 30);
    EXPECT_NEAR(p.r, 229, 2);
    EXPECT_NEAR(p.b, 229, 2);
    // The frame leaves the screen as the target, opaque blending and full brightness.
    EXPECT_EQ(DxGetDrawTarget(), -2);
    DxDrawBox(0, 0, 10, 10, DxGetColorValue(10, 20, 30), 1);
    Rgba q = ReadScreen().At(5, 5);
    EXPECT_EQ((std::array<int, 3>{q.r, q.g, q.b}), (std::array<int, 3>{10, 20, 30}));
}

TEST_F(MapSceneDrawTest, FilteredFrameIsDrawnBackOpaqueAfterAFlash) {
    MapScene scene;
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(0, 0, 255), 1);
    g_SystemState.SetScreenEffect(1, 0, 0, 0, 0);  // filters on: the frame is drawn off screen
    g_SystemState.StartFlash(0, 0, 0, 9);
    scene.drawThisFrame = true;
    scene.UpdateAndDrawFrame();
    // Drawn back translucently, the old blue would show through (red 205, blue 231).
    Rgba p = ReadScreen().At(40, 30);
    EXPECT_NEAR(p.r, 229, 2);
    EXPECT_NEAR(p.b, 229, 2);
}

TEST_F(MapSceneDrawTest, HeldScreenKeepsTheLastFrame) {
    MapScene scene;
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(0, 0, 255), 1);
    g_GameState.windowBytes[2] = 1;
    scene.drawThisFrame = true;
    scene.UpdateAndDrawFrame();
    EXPECT_FALSE(scene.presentPending);
    EXPECT_EQ(ReadScreen().At(40, 30).b, 255);
}

// With live map drawing off the frozen map picture stands for the map, and both picture layers
// are still drawn over it.
TEST_F(MapSceneDrawTest, FrozenMapStillShowsBothPictureLayers) {
    // Frozen as the freeze command does it: the screen copied into the map picture.
    g_GameState.CreateScreenBuffers();
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(30, 160, 90), 1);
    ASSERT_EQ(DxCopyScreenToImage(0, 0, kKitScreenW, kKitScreenH, g_GameState.frozenMapImage, 1), 0);
    DxClearScreen();
    g_SystemState.liveMapDrawing = 0;
    const struct {
        int number, x, r, g, b;
    } layers[] = {{1, 10, 220, 20, 20}, {100000, 60, 20, 20, 220}};
    for (const auto& l : layers) {
        Game_Picture p;
        p.number = l.number;
        p.imageFile = "solid";
        p.blank = false;
        const Rgba colour{static_cast<uint8_t>(l.r), static_cast<uint8_t>(l.g), static_cast<uint8_t>(l.b), 255};
        p.imageHandle = LoadImage(MakeImage(32, 24, [&](int, int) { return colour; }));
        p.cells = {p.imageHandle};
        p.cellWidth = p.previousCellWidth = 32;
        p.cellHeight = p.previousCellHeight = 24;
        p.opacity = p.opacityStart = 255;
        p.x = p.xStart = l.x;
        p.y = p.yStart = 10;
        p.framesLeft = -1;
        p.duration = 1;
        g_PictureTable.pictures.push_back(p);
    }
    MapScene scene;
    scene.drawThisFrame = true;
    scene.UpdateAndDrawFrame();
    ASSERT_TRUE(scene.presentPending);
    const RgbaImage shot = ReadScreen();
    const auto rgb = [&](int x, int y) {
        const Rgba p = shot.At(x, y);
        return std::array<int, 3>{p.r, p.g, p.b};
    };
    EXPECT_EQ(rgb(5, 60), (std::array<int, 3>{30, 160, 90}));
    EXPECT_EQ(rgb(20, 20), (std::array<int, 3>{220, 20, 20}));
    EXPECT_EQ(rgb(70, 20), (std::array<int, 3>{20, 20, 220}));
    g_PictureTable = PictureTable();
}

}  // namespace
}  // namespace dunro_test
