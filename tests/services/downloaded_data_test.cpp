/*
 * Tests how a downloaded-data folder is merged into the game's Data folder. The fixture points
 * g_DataFolderPath at a scratch game folder, seeds an old Game.dat and a.png, and restores the
 * previous path when it is destroyed. Each test writes files under Data/_NetDownloadData, calls
 * ApplyDownloadedData, and checks which files were replaced, which old files survived, and whether
 * the download folder is gone.
 */
#include "services/downloaded_data.h"

#include <gtest/gtest.h>

#include "os/scoped_game_folder.h"
#include "services/startup_state.h"

namespace {

class DownloadedDataTest : public ::testing::Test {
protected:
    DownloadedDataTest() : game_("downloaded_data"), previous_(g_DataFolderPath) {
        // The trailing slash is kept, so the rest of the code can append relative names directly.
        g_DataFolderPath = game_.path().string() + "/Data/";
        WriteFixtureFile(game_ / "Data/BasicData/Game.dat", "old game");
        WriteFixtureFile(game_ / "Data/Picture/a.png", "old picture");
    }
    ~DownloadedDataTest() override { g_DataFolderPath = previous_; }
    ScopedGameFolder game_;
    std::string previous_;
};

TEST_F(DownloadedDataTest, MergesTheTreeAndRemovesTheFolderButDotNamesStay) {
    // This path matches an existing file, which must be overwritten; b.png also needs its new
    // subfolder to be created.
    WriteFixtureFile(game_ / "Data/_NetDownloadData/BasicData/Game.dat", "new game");
    WriteFixtureFile(game_ / "Data/_NetDownloadData/Picture/new/b.png", "new picture");
    WriteFixtureFile(game_ / "Data/_NetDownloadData/.keep", "");
    ApplyDownloadedData();
    EXPECT_EQ(ReadFixtureFile(game_ / "Data/BasicData/Game.dat"), "new game");
    EXPECT_EQ(ReadFixtureFile(game_ / "Data/Picture/a.png"), "old picture");
    EXPECT_EQ(ReadFixtureFile(game_ / "Data/Picture/new/b.png"), "new picture");
    // A dot name is never moved, so the folder is not empty and stays.
    EXPECT_TRUE(std::filesystem::exists(game_ / "Data/_NetDownloadData/.keep"));
    EXPECT_FALSE(std::filesystem::exists(game_ / "Data/.keep"));

    // With the dot file gone, the merge empties the folder, so this second call removes it.
    std::filesystem::remove(game_ / "Data/_NetDownloadData/.keep");
    WriteFixtureFile(game_ / "Data/_NetDownloadData/c.txt", "c");
    ApplyDownloadedData();
    EXPECT_FALSE(std::filesystem::exists(game_ / "Data/_NetDownloadData"));
    EXPECT_EQ(ReadFixtureFile(game_ / "Data/c.txt"), "c");
}

TEST_F(DownloadedDataTest, NoFolderOrASymlinkedFolderMovesNothing) {
    ApplyDownloadedData();
    EXPECT_EQ(ReadFixtureFile(game_ / "Data/BasicData/Game.dat"), "old game");

    WriteFixtureFile(game_ / "Save/BasicData/Game.dat", "from save folder");
    // The link leads outside Data, so following it would copy Save's files over the game's.
    std::filesystem::create_directory_symlink(game_ / "Save", game_ / "Data/_NetDownloadData");
    ApplyDownloadedData();
    EXPECT_EQ(ReadFixtureFile(game_ / "Data/BasicData/Game.dat"), "old game");
    EXPECT_EQ(ReadFixtureFile(game_ / "Save/BasicData/Game.dat"), "from save folder");
}

}  // namespace
