// The map scene's drawn frame on a real context: what reaches the back buffer and what the frame
// leaves in the drawing state.
#include <gtest/gtest.h>

#include "app/map_scene.h"
#include "map/game_map.h"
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

}  // namespace
}  // namespace dunro_test
