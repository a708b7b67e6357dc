// Whole-program play of the showcase game with simulated keys: walk to the villager, talk, save, then
// ask for the picture; a second run loads the save.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/event_command_writer.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"
#include "support/scratch.h"
#include "support/showcase_game.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;
constexpr int32_t kPlayerX = 9180000;  // the party's first member, its X
// Key-simulation bits of the basic buttons.
constexpr int32_t kDecision = 0x1;
constexpr int32_t kCancel = 0x2;
constexpr int32_t kDown = 0x10;
constexpr int32_t kRight = 0x40;

// One simulated press lasts one input update; a held key is pressed again every frame.
void Press(Commands& script, int32_t keys, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
        script.push_back(Cmd(125, {keys}));
        script.push_back(Cmd(180, {1}));
    }
}

void Wait(Commands& script, int frames) { script.push_back(Cmd(180, {frames})); }

// Frames of the system frame counter at which the three shots are taken: the map after the walk,
// the villager's message with its choice, the picture standing still before it drifts away. Each
// lies mid-way between two steps of the water's animation (every 20 frames), so a frame whose
// drawing was skipped still shows the same picture.
constexpr int kMapShot = 130;
constexpr int kChoiceShot = 230;
constexpr int kPictureShot = 430;

// The scripted player, run as a parallel common event beside the game's own.
CommonEvent PlayScript() {
    Commands script;
    Wait(script, 20);
    Press(script, kRight, 90);  // three tiles along the path, then blocked by the villager
    Wait(script, 40);
    Press(script, kDecision);  // talk: the message and its three choices
    Wait(script, 90);
    Press(script, kDecision);  // "Save the game"
    Wait(script, 60);
    Press(script, kCancel);  // closes "saved in slot 1"
    Wait(script, 30);
    Press(script, kDecision);  // talk again
    Wait(script, 60);
    Press(script, kDown);
    Wait(script, 10);
    Press(script, kDecision);  // "Show me a picture"
    Wait(script, 200);
    script.push_back(Cmd(122, {kVar + 10, kReadFile, 0}, {"<<GET_FILE_EXIST>>Save/SaveData01.sav"}));
    script.push_back(Cmd(122, {kStr + 0, 0, 0}, {"talks \\v[1], save file \\v[10]"}));
    script.push_back(Cmd(122, {kStr + 0, kWriteFile, 0}, {"played.txt"}));
    script.push_back(Cmd(175));
    return MakeCommonEvent("Play", 3, script);
}

// The second run loads slot 1 at once: the auto-start event runs while the play-time counter is 0,
// which the loaded game's is not.
CommonEvent LoadAtStart() { return MakeCommonEvent("Load", 0x21, {Cmd(220, {1, 1})}); }

// Then the loaded game goes on inside the villager's talk: its "saved" message is closed, and what
// the save held is written down: the talk count and the player's X.
CommonEvent ReportAfterLoad() {
    Commands script;
    Wait(script, 120);
    Press(script, kCancel);
    Wait(script, 30);
    script.push_back(Cmd(121, {kVar + 12, kPlayerX, 0, 0}));
    script.push_back(Cmd(122, {kStr + 0, 0, 0}, {"talks \\v[1], player at \\v[12]"}));
    script.push_back(Cmd(122, {kStr + 0, kWriteFile, 0}, {"loaded.txt"}));
    script.push_back(Cmd(175));
    return MakeCommonEvent("Report", 3, script);
}

::testing::AssertionResult ShotMatches(const fs::path& file, const std::string& reference) {
    RgbaImage shot;
    if (!DecodePngFile(file.string(), shot)) return ::testing::AssertionFailure() << "no screenshot " << file;
    return MatchesReference(reference, shot, 1);
}

TEST(DemoE2eTest, APlayerWalksTalksSavesAndSeesThePictureAndTheSaveLoads) {
    ShowcaseOptions options;
    options.villagerWanders = false;
    options.extraCommonEvents = {PlayScript()};
    const fs::path dir = MakeScratchDir("demo-e2e");
    ASSERT_TRUE(WriteShowcaseGame(dir.string(), options));

    const std::string shots = "DUNRO_TEST_SCREENSHOTS=" + std::to_string(kMapShot) + "=map.png," +
                              std::to_string(kChoiceShot) + "=choice.png," + std::to_string(kPictureShot) +
                              "=picture.png ";
    ExpectCleanEnd(dir, RunGame(dir, shots));
    EXPECT_EQ(ReadAll(dir / "played.txt"), "talks 2, save file 1");
    EXPECT_TRUE(ShotMatches(dir / "map.png", "e2e_demo_map"));
    EXPECT_TRUE(ShotMatches(dir / "choice.png", "e2e_demo_choice"));
    EXPECT_TRUE(ShotMatches(dir / "picture.png", "e2e_demo_picture"));

    // The same game folder, now started with a script that loads the save.
    ShowcaseOptions second;
    second.villagerWanders = false;
    second.extraCommonEvents = {LoadAtStart(), ReportAfterLoad()};
    const fs::path loadDir = MakeScratchDir("demo-e2e-load");
    ASSERT_TRUE(WriteShowcaseGame(loadDir.string(), second));
    fs::create_directories(loadDir / "Save");
    fs::copy_file(dir / "Save/SaveData01.sav", loadDir / "Save/SaveData01.sav");
    ExpectCleanEnd(loadDir, RunGame(loadDir));
    EXPECT_EQ(ReadAll(loadDir / "loaded.txt"), "talks 1, player at 12");
}

}  // namespace
}  // namespace dunro_test
