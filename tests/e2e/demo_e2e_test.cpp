// Whole-program play of the showcase game with simulated keys: walk to the villager, talk, save, then
// ask for the picture; a second start of the same game continues the save; a save into a folder that
// cannot take it is not reported as saved.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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
constexpr int32_t kPlayerX = 9180000, kPlayerY = 9180001;  // the party's first member
constexpr int32_t kLastMessage = 9900025;                  // system string: the message last shown
// Key-simulation bits of the basic buttons.
constexpr int32_t kDecision = 0x1;
constexpr int32_t kCancel = 0x2;
constexpr int32_t kDown = 0x10;
constexpr int32_t kRight = 0x40;

// One simulated press lasts one input update; a held key is pressed again every frame.
void Press(Commands& script, int32_t keys, int frames = 1, int indent = 0) {
    for (int i = 0; i < frames; ++i) {
        script.push_back(Cmd(125, {keys}, {}, indent));
        script.push_back(Cmd(180, {1}, {}, indent));
    }
}

void Wait(Commands& script, int frames, int indent = 0) { script.push_back(Cmd(180, {frames}, {}, indent)); }

// Writes "<name>.txt" (the talks counted and where the player stands) and "<name>-said.txt" (the
// message last shown).
void Report(Commands& script, const std::string& name, int indent = 0) {
    script.push_back(Cmd(121, {kVar + 12, kPlayerX, 0, 0}, {}, indent));
    script.push_back(Cmd(121, {kVar + 13, kPlayerY, 0, 0}, {}, indent));
    script.push_back(Cmd(122, {kStr + 0, 0, 0}, {"talks \\v[1], player at \\v[12],\\v[13]"}, indent));
    script.push_back(Cmd(122, {kStr + 0, kWriteFile, 0}, {name + ".txt"}, indent));
    script.push_back(Cmd(122, {kStr + 1, 1, kLastMessage}, {}, indent));
    script.push_back(Cmd(122, {kStr + 1, kWriteFile, 0}, {name + "-said.txt"}, indent));
}

// Frames of the system frame counter at which the three shots are taken: the map after the walk,
// the villager's message with its choice, the picture standing still before it drifts away. Each
// lies mid-way between two steps of the water's animation (every 20 frames), so a frame whose
// drawing was skipped still shows the same picture.
constexpr int kMapShot = 130;
constexpr int kChoiceShot = 230;
constexpr int kPictureShot = 430;

// The scripted player, run as a parallel common event beside the game's own. A load starts the
// parallel common events afresh, so the script looks where it is: in a continued game (the talk
// counted before the save), in a second start offered to continue slot 1, or in a first start, where
// it walks to Mira, saves, and asks for the picture.
CommonEvent PlayScript() {
    Commands script;
    script.push_back(Cmd(122, {kVar + 10, kReadFile, 0}, {"<<GET_FILE_EXIST>>Save/SaveData01.sav"}));
    script.push_back(Cmd(111, {2, kVar + 1, 1, 0x10 | 1, kVar + 10, 1, 0x10 | 2}));
    script.push_back(Cmd(401, {1}));  // continued
    Wait(script, 30, 1);
    Report(script, "continued", 1);
    script.push_back(Cmd(175, {}, {}, 1));
    script.push_back(Cmd(401, {2}));  // offered to continue
    Wait(script, 90, 1);
    Press(script, kDecision, 1, 1);  // "Continue"
    Wait(script, 200, 1);
    script.push_back(Cmd(122, {kStr + 0, 0, 0}, {"not continued"}, 1));
    script.push_back(Cmd(122, {kStr + 0, kWriteFile, 0}, {"continued.txt"}, 1));
    script.push_back(Cmd(175, {}, {}, 1));
    script.push_back(Cmd(499));

    Wait(script, 20);
    Press(script, kRight, 90);  // three tiles along the path, then blocked by the villager
    Wait(script, 40);
    Press(script, kDecision);  // talk: the message and its three choices
    Wait(script, 90);
    Press(script, kDecision);  // "Save the game"
    Wait(script, 60);
    Report(script, "saved");
    Press(script, kCancel);  // closes what Mira said about the save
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

::testing::AssertionResult ShotMatches(const fs::path& file, const std::string& reference) {
    RgbaImage shot;
    if (!DecodePngFile(file.string(), shot)) return ::testing::AssertionFailure() << "no screenshot " << file;
    return MatchesReference(reference, shot, 1);
}

TEST(DemoE2eTest, APlayerSavesSeesThePictureAndASecondStartContinuesTheSave) {
    ShowcaseOptions options;
    options.villagerWanders = false;
    options.extraCommonEvents = {PlayScript()};
    const fs::path dir = MakeScratchDir("demo-e2e");
    ASSERT_TRUE(WriteShowcaseGame(dir.string(), options));

    const std::string shots = "DUNRO_TEST_SCREENSHOTS=" + std::to_string(kMapShot) + "=map.png," +
                              std::to_string(kChoiceShot) + "=choice.png," + std::to_string(kPictureShot) +
                              "=picture.png ";
    ExpectCleanEnd(dir, RunGame(dir, shots));
    EXPECT_EQ(ReadAll(dir / "saved.txt"), "talks 1, player at 12,10");
    EXPECT_NE(ReadAll(dir / "saved-said.txt").find("Your journey is saved in slot 1."), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "played.txt"), "talks 2, save file 1");
    EXPECT_TRUE(ShotMatches(dir / "map.png", "e2e_demo_map"));
    EXPECT_TRUE(ShotMatches(dir / "choice.png", "e2e_demo_choice"));
    EXPECT_TRUE(ShotMatches(dir / "picture.png", "e2e_demo_picture"));

    // Started again, the game offers the journey in slot 1, and "Continue" puts the player back
    // where it saved (a new game starts three tiles further west, with no talk counted).
    ExpectCleanEnd(dir, RunGame(dir, "DUNRO_TEST_SCREENSHOTS=85=continue.png "));
    EXPECT_TRUE(ShotMatches(dir / "continue.png", "e2e_demo_continue"));
    EXPECT_EQ(ReadAll(dir / "continued.txt"), "talks 1, player at 12,10");
}

// A save that cannot be written (here "Save" is a file, so no save folder can be made; a read-only
// game folder fails the same way) is reported by the game's error box, and Mira says so instead of
// claiming it worked.
TEST(DemoE2eTest, ASaveThatCannotBeWrittenIsNotReportedAsSaved) {
    ShowcaseOptions options;
    options.villagerWanders = false;
    options.extraCommonEvents = {PlayScript()};
    const fs::path dir = MakeScratchDir("demo-e2e-unsaved");
    ASSERT_TRUE(WriteShowcaseGame(dir.string(), options));
    std::ofstream(dir / "Save") << "not a folder";

    EXPECT_EQ(RunGame(dir), 0) << ReadAll(dir / "err.txt");
    const std::string said = ReadAll(dir / "saved-said.txt");
    EXPECT_NE(said.find("I could not save your journey."), std::string::npos) << said;
    EXPECT_EQ(said.find("saved in slot 1"), std::string::npos) << said;
    EXPECT_EQ(ReadAll(dir / "played.txt"), "talks 2, save file 0");
    EXPECT_NE(ReadAll(dir / "Game_ErrorLog.txt").find("Saved data could not be saved"), std::string::npos);
}

}  // namespace
}  // namespace dunro_test
