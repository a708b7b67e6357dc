// A screenshot an event writes (command 1000) reaches the pictures that show that file, which name
// it from the data folder wherever the data folder lies.
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "interpreter/game_interpreter.h"
#include "os/scoped_game_folder.h"
#include "presentation/game_picture.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/event_command_writer.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {
namespace {

// Each test starts and ends with an empty picture table and a reset file layer. The data folder
// name and path are captured when the fixture is built and put back in TearDown, because the test
// moves them with command words.
class ScreenshotPictureTest : public KitTest {
protected:
    ScreenshotPictureTest() : game_("screenshot_picture") {}
    void SetUp() override {
        KitTest::SetUp();
        ResetFileLayerForTest();
        g_PictureTable.Clear(true);
        g_GameState.mainLoopState = 1;
        g_GameState.lastErrorText.clear();
    }
    void TearDown() override {
        g_PictureTable.Clear(true);
        g_GameState.mainLoopState = 0;
        g_DataFolderName = savedName_;
        g_DataFolderPath = savedPath_;
        ResetFileLayerForTest();
        KitTest::TearDown();
    }
    // A picture showing an 8 x 8 image of the name; false when it did not load.
    bool Show(int number, const std::string& name, const std::filesystem::path& file) {
        // A red 8 x 8 PNG is written at file, so a picture that shows it has width 8 until a
        // screenshot replaces the file.
        if (!WritePngFile(file.string(), MakeImage(8, 8, [](int, int) { return Rgba{200, 30, 30, 255}; }))) return false;
        Game_Picture p;
        p.number = number;
        p.imageFile = name;
        // The picture is loaded in its table slot after the push, so the loaded handle belongs to
        // the entry the table holds.
        g_PictureTable.pictures.push_back(p);
        return g_PictureTable.pictures.back().LoadPictureImage(1, 1, name);
    }
    static int Width(const Game_Picture& p) {
        int w = 0, h = 0;
        DxGetImageSize(p.imageHandle, &w, &h);
        return w;
    }

    ScopedGameFolder game_;
    KitScreen screen_;
    std::string savedName_ = g_DataFolderName;
    std::string savedPath_ = g_DataFolderPath;
};

TEST_F(ScreenshotPictureTest, AShotOutsideADataFolderTwoLevelsDownRebuildsThePictureOfIt) {
    std::filesystem::create_directories(game_ / "Sub/Data");
    std::filesystem::create_directories(game_ / "Sub/Save");
    std::filesystem::create_directories(game_ / "Save");
    // The data folder becomes Sub/Data, two levels below the game folder. From there
    // "../../Save/shot.png" is the game folder's Save/shot.png, the file the command writes, while
    // "../Save/shot.png" is Sub/Save/shot.png.
    ApplyCommandWords({"-f", "Sub/Data"});
    FixDataFolderPath();
    // Reserving both slots keeps the first picture where it is when the second one is pushed.
    g_PictureTable.pictures.reserve(2);
    ASSERT_TRUE(Show(1, "../../Save/shot.png", game_ / "Save/shot.png"));
    ASSERT_TRUE(Show(2, "../Save/shot.png", game_ / "Sub/Save/shot.png"));  // another file
    const int other = g_PictureTable.pictures[1].imageHandle;

    EventCommand command = Cmd(1000, {4}, {"Save/shot.png"});
    Game_Interpreter interp;
    interp.currentCommand = &command;
    interp.CommandFileOperation();
    EXPECT_EQ(g_GameState.lastErrorText, "");
    // The first picture now has the screen's width, so it was rebuilt from the new file.
    EXPECT_EQ(Width(g_PictureTable.pictures[0]), kKitScreenW) << "the picture kept the old image";
    // The second picture names another file, so it keeps both its handle and its 8-pixel image.
    EXPECT_EQ(g_PictureTable.pictures[1].imageHandle, other);
    EXPECT_EQ(Width(g_PictureTable.pictures[1]), 8);
}

}  // namespace
}  // namespace dunro_test
