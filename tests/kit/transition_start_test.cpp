// Starting a screen transition on the kit: the blend graphic in use is released only when the
// settings hold another one, and preparing captures the screen as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interpreter/transition_commands.h"
#include "kit/kit.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {
namespace {

bool Alive(int image) {
    int w = 0, h = 0;
    return DxGetImageSize(image, &w, &h) == 0;
}

class TransitionStartTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        g_GameState = GameState();
    }
    void TearDown() override {
        g_GameState = GameState();
        KitTest::TearDown();
    }
    KitScreen screen_;
};

TEST_F(TransitionStartTest, AnOldGraphicInUseIsReleasedTheSharedOneKept) {
    GameState& s = g_GameState;
    const int oldGraphic = DxCreateBlankImage(8, 8);
    const int graphic = DxCreateBlankImage(8, 8);
    ASSERT_GT(oldGraphic, 0);
    ASSERT_GT(graphic, 0);
    s.runningTransitionGraphic.Reset(oldGraphic);  // left from settings that changed since
    s.transitionGraphic.Reset(graphic);
    s.transitionNoGraphic = 0;
    s.transitionDuration = 12;

    s.StartTransition();
    EXPECT_FALSE(Alive(oldGraphic));
    EXPECT_TRUE(Alive(graphic));
    EXPECT_EQ(s.runningTransitionGraphic, graphic);
    EXPECT_EQ(s.runningTransitionMode, 0);
    EXPECT_EQ(s.runningTransitionDuration, 12);

    // Starting again over the shared graphic keeps it; once the transition ends, the settings
    // still own it.
    s.transitionActive = 0;
    s.StartTransition();
    EXPECT_TRUE(Alive(graphic));
    s.CancelTransition();
    EXPECT_TRUE(Alive(graphic));
    EXPECT_EQ(s.transitionGraphic, graphic);
}

// The graphic's path is the data folder's plus a database text; an absolute data folder and a path
// that steps back inside the game folder both load, one that leaves it does not.
TEST_F(TransitionStartTest, GraphicPathsLoadWhereverTheyStayInsideTheGameFolder) {
    namespace fs = std::filesystem;
    const fs::path outside = fs::current_path().parent_path() / "transition_escape.png";
    fs::create_directories("Data/System");
    fs::create_directories("Data/Picture");
    WritePngFile("Data/System/Blend.png", MakeImage(4, 4, [](int, int) { return Rgba{9, 9, 9, 255}; }));
    WritePngFile(outside.string(), MakeImage(4, 4, [](int, int) { return Rgba{9, 9, 9, 255}; }));
    struct Case {
        std::string path;
        bool loads;
    } cases[] = {
        {fs::current_path().string() + "/Data/System/Blend.png", true},
        {"Data/Picture/../System/Blend.png", true},
        {outside.string(), false},
    };
    for (const Case& c : cases) {
        g_GameState.transitionGraphicPath = c.path;
        g_GameState.SetTransitionGraphic(-2, 0, 0);
        EXPECT_EQ(g_GameState.transitionGraphic > 0, c.loads) << c.path;
        g_GameState.transitionGraphic.Reset(0);
    }
    fs::remove(outside);
}

TEST_F(TransitionStartTest, PrepareCapturesTheScreen) {
    g_GameState.CreateScreenBuffers();
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(200, 40, 10), 1);
    ASSERT_TRUE(PrepareTransition());
    DxClearScreen();
    DxDrawImage(0, 0, g_GameState.screenCapture, 0);
    const Rgba centre = ReadScreen().At(kKitScreenW / 2, kKitScreenH / 2);
    EXPECT_NEAR(centre.r, 200, 1);
    EXPECT_NEAR(centre.g, 40, 1);
    EXPECT_NEAR(centre.b, 10, 1);
}

// An execute with no prepare before it captures the screen itself, and the screen is not left held.
TEST_F(TransitionStartTest, ExecuteWithoutPrepareCapturesTheScreen) {
    g_GameState.CreateScreenBuffers();
    g_GameState.SetTransitionGraphic(-1, 8, 0);
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(20, 150, 60), 1);
    ASSERT_EQ(g_GameState.windowBytes[2], 0);
    ASSERT_TRUE(ExecuteTransition());
    EXPECT_EQ(g_GameState.transitionActive, 1);
    EXPECT_EQ(g_GameState.windowBytes[2], 0);
    DxClearScreen();
    DxDrawImage(0, 0, g_GameState.screenCapture, 0);
    const Rgba centre = ReadScreen().At(kKitScreenW / 2, kKitScreenH / 2);
    EXPECT_NEAR(centre.r, 20, 1);
    EXPECT_NEAR(centre.g, 150, 1);
    EXPECT_NEAR(centre.b, 60, 1);
}

}  // namespace
}  // namespace dunro_test
