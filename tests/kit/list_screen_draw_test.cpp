// A page of each test-play list screen drawn by the kit over a game frame, against references.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "input/input_manager.h"
#include "interpreter/variables/variable_store.h"
#include "presentation/picture_table.h"
#include "presentation/test_play_screens.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/database_builder.h"
#include "support/kit_fixture.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

// The size of the render target and of the screen the list draws on; the eight 80-pixel bands
// drawn in SetUp span exactly this 640 width.
constexpr int kW = 640, kH = 480;

// The kit draws; the first page shown is kept and the wait closes the screen at once.
class FirstPageIo : public ListScreenIo {
public:
    // Only the first call reads the target, so the pages drawn after it cannot overwrite the kept
    // one.
    void Present() override {
        if (!captured) page = read();
        captured = true;
    }
    int ProcessMessages() override { return 0; }
    // Resetting the whole manager first clears any state left by an earlier poll, so only cancel
    // and decision are seen as pressed.
    void UpdateInput() override {
        g_InputManager = InputManager();
        g_InputManager.cancel = 1;
        g_InputManager.decisionPressed = 1;
    }
    void Wait(int) override {}
    // Properties 0 to 12 give a fixed table value plus the picture number, and anything else gives
    // -1. For example, picture 3 asked for property 1 gets 80 + 3 = 83.
    int PictureProperty(int number, int property) override {
        const int values[] = {120, 80, 64, 48, 0, 255, 0, 0, 0, 0, 0, 100, 100};
        return property >= 0 && property <= 12 ? values[property] + number : -1;
    }

    // Set by the fixture in SetUp to read the whole target. It must be set before the screen first
    // presents.
    std::function<RgbaImage()> read;
    bool captured = false;
    RgbaImage page;
};

class ListScreenDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Kept in the order TestPlay, width, height, scale, tile size; TearDown restores them by
        // these same indices.
        saved_ = {g_TestPlay, g_ScreenWidth, g_ScreenHeight, g_ScreenScale, g_TileSize};
        savedSystemDb_ = g_SystemDb;
        g_TestPlay = 1;
        g_ScreenWidth = kW;
        g_ScreenHeight = kH;
        g_ScreenScale = 1;
        g_TileSize = 32;
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_PictureListPage = 0;
        // A failed target comes back as -1, and the assertion then stops the test before anything
        // is drawn on it.
        target_ = DxCreateRenderTarget(kW, kH, 0);
        ASSERT_NE(target_, -1);
        DxSetDrawTarget(target_);
        // A game frame to draw over: bands of colour.
        for (int i = 0; i < 8; ++i) {
            // For example, band 2 covers x 160 to 240 in colour (80, 120, 195).
            DxDrawBox(i * 80, 0, i * 80 + 80, kH, DxGetColorValue(40 * i, 120, 255 - 30 * i), 1);
        }
        // Captures the fixture, which outlives every list screen shown in the test.
        io_.read = [this] { return Read(0, 0, kW, kH); };
        SetListScreenIoForTest(&io_);
    }
    void TearDown() override {
        // The io is unhooked before the target is deleted, so nothing can read a freed target.
        SetListScreenIoForTest(nullptr);
        DxSetDrawTarget(kDxScreen);
        DxDeleteHandle(target_);
        g_TestPlay = saved_[0];
        g_ScreenWidth = saved_[1];
        g_ScreenHeight = saved_[2];
        g_ScreenScale = saved_[3];
        g_TileSize = saved_[4];
        g_PictureTable = PictureTable();
        g_SystemDb = savedSystemDb_;
        g_Variables = VariableStore();
        g_GameState = GameState();
        g_InputManager = InputManager();
        KitTest::TearDown();
    }
    FirstPageIo io_;
    int target_ = -1;
    std::array<int, 5> saved_{};
    Database savedSystemDb_;
};

TEST_F(ListScreenDrawTest, PictureListPageMatchesItsReference) {
    Game_Picture file;
    file.number = 3;
    file.imageFile = "Picture/Face.png";
    file.anchor = 1;
    file.lastDrawRect = {64, 320, 48, 240};
    file.framesLeft = 12;
    file.delayedCommands = WaitingCommands({7, 20});
    file.lastShown = {1, 5, -1, 14};
    file.lastMoved = {-1, -1, 22, 3};
    Game_Picture text;
    text.number = 10;
    text.isText = true;
    text.text.sourceText = "Hello 世界";
    text.lastDrawRect = {400, 600, 300, 460};
    Game_Picture corners;
    corners.number = 250;
    corners.freeTransform = true;
    corners.imageFile = "Picture/Map.png";
    corners.cornerTarget = {0, 0, 320, 40, 20, 240, 300, 280};
    corners.cornerStart = corners.cornerTarget;
    // Three kinds of row: a file image, a text picture with non-ASCII text, and a free-transform
    // picture numbered 250. All are on page 0, which SetUp selects.
    g_PictureTable.pictures = {file, text, corners};

    ShowPictureListScreen();
    ASSERT_TRUE(io_.captured);
    EXPECT_TRUE(MatchesReference("picture_list_page", io_.page));
}

TEST_F(ListScreenDrawTest, VariableListPageMatchesItsReference) {
    g_SystemDb = Database();
    // Type 14 gets 60 rows, as many as the 60 variables filled below.
    const int rows[15] = {1, 1, 1, 1, 3, 2, 4, 1, 1, 1, 1, 1, 1, 1, 60};
    for (int type = 0; type < 15; ++type) AddDbType(g_SystemDb, DbTypeSketch({1000}, rows[type]));
    g_Variables = VariableStore();
    g_Variables.variableSets.assign(1, std::vector<int32_t>(60, 0));
    // i * i - 100 gives -100 at i = 0, 0 at i = 10 and 3381 at i = 59, so negative, zero and
    // four-digit values all appear.
    for (int i = 0; i < 60; ++i) g_Variables.variableSets[0][static_cast<size_t>(i)] = i * i - 100;
    // A multibyte string, one over 32 bytes and an empty one.
    g_Variables.stringVariables = {"勇者の剣", "a string longer than thirty-two bytes", ""};

    ShowVariableListScreen(1);
    ASSERT_TRUE(io_.captured);
    EXPECT_TRUE(MatchesReference("variable_list_page", io_.page));
}

}  // namespace
}  // namespace dunro_test
