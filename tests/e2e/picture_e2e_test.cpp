// Whole-program run of a save that holds a picture of every kind: the load rebuilds each picture
// from its files and the four layers draw it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/database/database.h"
#include "e2e/e2e_game.h"
#include "save/save_record.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"
#include "support/movie_files.h"
#include "support/picture_fixtures.h"
#include "support/save_file_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 1000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The saved frame counter: the shot's frame is reached only after the load, however long the
// start-up took, and after the load's transition.
constexpr int kSavedFrame = 1000;
constexpr int kShotFrame = kSavedFrame + 60;

// The first run writes a marker and loads the save; the loaded game starts the auto-start event
// anew, finds the marker, waits past the shot and ends.
TEST(PictureE2eTest, ASaveWithAPictureOfEveryKindLoadsAndDrawsInItsLayers) {
    const std::vector<EventCommand> main{
        Cmd(122, {kVar + 1, kReadFile, 0}, {"<<GET_FILE_EXIST>>marker.txt"}),
        Cmd(111, {1, kVar + 1, 0, 0x10 | 2}),  // case 1: no marker yet
        Cmd(401, {1}),
        Cmd(122, {kStr + 1, 0, 0}, {"first run"}, 1),
        Cmd(122, {kStr + 1, kWriteFile, 0}, {"marker.txt"}, 1),
        Cmd(220, {1, 1}, {}, 1),  // load slot 1
        Cmd(180, {60}, {}, 1),
        Cmd(499),
        Cmd(180, {90}),
        Cmd(175),
    };

    DemoGameOptions options;
    options.commonEvents = {MakeCommonEvent("Main", 0x21, main)};
    // The load plays the movie by the wall clock; a still movie of key frames shows the same picture
    // whichever frame is due at the shot.
    MovieClip clip;
    clip.keyframeInterval = 1;
    clip.frames.assign(3, MakeMovieFrame(16, 16, 0));
    const std::vector<uint8_t> movie = EncodeMovie(clip, MovieFormat::kOggTheora);
    ASSERT_FALSE(movie.empty());
    // The fixture's names are relative to the data folder, as are these.
    options.dataFiles = {{kFixtureImage, Bytes(EncodePng(FixtureSpriteImage()))},
                         {kFixtureFrame, Bytes(EncodePng(FixtureFrameImage()))},
                         {kFixtureMovie, Bytes(movie)}};
    const fs::path dir = MakeScratchDir("picture-e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    SaveRecord record;
    record.systemState.frameCounter = kSavedFrame;
    record.pictures = PicturesOfEveryKind();
    // A live load refuses a save without the variable database; the demo's has one type of two
    // rows, an int field and a string field.
    DbType items;
    items.fieldKinds = {kDbIntKind, kDbStringKind};
    items.rows.resize(2);
    record.variantDb.types = {items};
    SaveFileContents contents;
    contents.title = "Dunro Demo";
    contents.keys = {0x2D, 0x71, 0xB4};
    contents.parts = SavePartsOf(record);
    WriteFileBytes((dir / "Save/SaveData01.sav").string(), BuildSaveFile(contents));

    const int exitCode = RunGame(dir, "DUNRO_TEST_SCREENSHOTS=" + std::to_string(kShotFrame) + "=pictures.png ");
    EXPECT_EQ(exitCode, 0) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "Game_ErrorLog.txt")) << ReadAll(dir / "Game_ErrorLog.txt");
    EXPECT_EQ(ReadAll(dir / "marker.txt"), "first run");
    RgbaImage shot;
    ASSERT_TRUE(DecodePngFile((dir / "pictures.png").string(), shot));
    EXPECT_TRUE(MatchesReference("e2e_pictures_of_every_kind", shot, 1));
}

}  // namespace
}  // namespace dunro_test
