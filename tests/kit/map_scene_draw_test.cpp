// The map scene's drawn frame on a real context: what reaches the back buffer and what the frame
// leaves in the drawing state.
#include <gtest/gtest.h>

#include <array>

#include "app/map_scene.h"
#include "data/database/database_loading.h"
#include "interpreter/game_interpreter.h"
#include "kit/text_input.h"
#include "map/game_map.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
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

// With live map drawing off the frozen map picture stands for the map, and both picture layers,
// the message window and the text-input boxes are still drawn over it.
TEST_F(MapSceneDrawTest, FrozenMapStillShowsPicturesWindowsAndInputBoxes) {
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
    // A white text-input palette (text, compose back, line).
    const Database savedDb = g_SystemDb;
    g_SystemDb = Database();
    for (int type = 0; type <= 12; ++type) AddDbType(g_SystemDb, DbTypeSketch({1000, 1001, 1002}, 13));
    for (int data = 10; data <= 12; ++data) {
        for (int c = 0; c < 3; ++c) g_SystemDb.SetInt(12, data, c, 255);
    }
    DxSetDefaultFontName("MS Gothic", -1);
    DxSetDefaultFontSize(16);
    g_SystemState.textInputX = 10;
    g_SystemState.textInputY = 80;
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    main.textInputHandle = DxCreateTextInput(40, 1, 0, 0, 0, 0);
    DxSetTextInputString("MMMM", main.textInputHandle);

    MapScene scene;
    // The message window waits for a key: its cursor (solid yellow) sits at (124, 64).
    g_SystemState.messageLayout = {0, 4, 4, 40, 20};
    g_SystemState.pauseCursorX = 130;
    g_SystemState.pauseCursorY = 60;
    MessageWindow& window = scene.messageWindow;
    window.cursorImage = LoadImage(MakeImage(12, 8, [](int, int) { return Rgba{240, 220, 30, 255}; }));
    window.cursorWidth = 12;
    window.cursorHeight = 8;
    window.cursorFrames = 1;
    window.skinLoaded = true;
    window.waiting = true;
    scene.drawThisFrame = true;
    scene.UpdateAndDrawFrame();
    DxDeleteTextInput(main.textInputHandle);
    main.textInputHandle = 0;
    g_SystemDb = savedDb;
    ASSERT_TRUE(scene.presentPending);
    const RgbaImage shot = ReadScreen();
    const auto rgb = [&](int x, int y) {
        const Rgba p = shot.At(x, y);
        return std::array<int, 3>{p.r, p.g, p.b};
    };
    EXPECT_EQ(rgb(5, 60), (std::array<int, 3>{30, 160, 90}));
    EXPECT_EQ(rgb(20, 20), (std::array<int, 3>{220, 20, 20}));
    EXPECT_EQ(rgb(70, 20), (std::array<int, 3>{20, 20, 220}));
    EXPECT_EQ(rgb(130, 68), (std::array<int, 3>{240, 220, 30}));
    int white = 0;
    for (int y = 80; y < 100; ++y) {
        for (int x = 10; x < 80; ++x) white += rgb(x, y) == std::array<int, 3>{255, 255, 255} ? 1 : 0;
    }
    EXPECT_GT(white, 20) << "the text-input box's letters";
    g_PictureTable = PictureTable();
}

}  // namespace
}  // namespace dunro_test
