// Whole-program runs of messages and choices: the windows take the requests of the events, close
// and release them, and hand the chosen line back to the branch that follows.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"
#include "support/replay_save_writer.h"
#include "support/save_file_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 1000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kChoiceShown = 9000014;      // system value: 1 draws the choice frame
constexpr int32_t kChoiceSounds = 9000017;     // system values 17..19: the choice sound effects
constexpr int32_t kChoiceCursorMode = 9000022;  // system value: 3 multiplies the cursor at full alpha
constexpr int32_t kInitialChoice = 9000007;  // system value: the cursor of the next choices
constexpr int32_t kAssignPlain = 0x4 | 0x8;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;

// A message that closes itself, then three choices that a parallel event force-closes: the forced
// close keeps the cursor, which starts on the second line, and the branch of that line runs.
TEST(MessageWindowE2eTest, AClosingMessageThenForcedChoicesRunTheHighlightedBranch) {
    std::vector<EventCommand> main{
        Cmd(101, {}, {"hello\\^"}),
        Cmd(121, {kInitialChoice, 1, 0, kAssignPlain}),
        Cmd(102, {0x10 | 3}, {"one", "two", "three"}),  // 3 choices, no cancel
    };
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        main.push_back(Cmd(401, {i + 2}));  // the case of line i
        main.push_back(Cmd(122, {kStr + 0, 0, 0}, {names[i]}, 1));
    }
    main.push_back(Cmd(499));
    main.push_back(Cmd(122, {kStr + 0, kWriteFile, 0}, {"chosen.txt"}));
    main.push_back(Cmd(175));

    DemoGameOptions options;
    options.commonEvents = {MakeCommonEvent("Main", 0x21, main), MakeCommonEvent("Closer", 3, {Cmd(104)})};
    const fs::path dir = MakeScratchDir("message-e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    const int exitCode = RunGame(dir);
    EXPECT_EQ(exitCode, 0) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "Game_ErrorLog.txt")) << ReadAll(dir / "Game_ErrorLog.txt");
    EXPECT_EQ(ReadAll(dir / "chosen.txt"), "two");
}

::testing::AssertionResult ShotMatches(const fs::path& file, const std::string& reference) {
    RgbaImage shot;
    if (!DecodePngFile(file.string(), shot)) return ::testing::AssertionFailure() << "no screenshot " << file;
    return MatchesReference(reference, shot, 1);
}

// Frames of the replayed run. The message reaches its key wait within its first 10 frames; the
// shots are taken well after each change, and after the replay clock turned its second.
constexpr int kKeyWaitShot = 80;
constexpr int kKeyWaitPress = 90;
constexpr int kDownPress = 150;
constexpr int kChoiceShot = 200;
constexpr int kChoicePress = 210;

// The buttons come from the game's own input replay. The first run finds no marker, writes one and
// loads a save with the restart option; the restarted game finds the marker and plays the message
// and the choices on the replayed decision and down presses. The stream outlasts the scenario, so
// the replay's end is never reported.
TEST(MessageWindowE2eTest, ReplayedButtonsAnswerTheKeyWaitAndPickTheSecondChoice) {
    std::vector<EventCommand> main{
        Cmd(121, {kChoiceShown, 1, 0, kAssignPlain}),
        Cmd(121, {kChoiceCursorMode, 3, 0, kAssignPlain}),
        // The demo's sound rows name no real files.
        Cmd(121, {kChoiceSounds + 0, -1, 0, kAssignPlain}),
        Cmd(121, {kChoiceSounds + 1, -1, 0, kAssignPlain}),
        Cmd(121, {kChoiceSounds + 2, -1, 0, kAssignPlain}),
        Cmd(122, {kVar + 1, kReadFile, 0}, {"<<GET_FILE_EXIST>>marker.txt"}),
        Cmd(111, {1, kVar + 1, 0, 0x10 | 2}),  // case 1: no marker yet
        Cmd(401, {1}),
        Cmd(122, {kStr + 1, 0, 0}, {"first run"}, 1),
        Cmd(122, {kStr + 1, kWriteFile, 0}, {"marker.txt"}, 1),
        Cmd(220, {2, 1}, {}, 1),  // load slot 1 and replay it in a restarted game
        Cmd(180, {60}, {}, 1),
        Cmd(499),
        Cmd(101, {}, {"Wait for the key\\!then choose."}),
        Cmd(102, {0x10 | 3}, {"one", "two", "three"}),  // 3 choices, no cancel
    };
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        main.push_back(Cmd(401, {i + 2}));
        main.push_back(Cmd(122, {kStr + 0, 0, 0}, {names[i]}, 1));
    }
    main.push_back(Cmd(499));
    main.push_back(Cmd(122, {kStr + 0, kWriteFile, 0}, {"chosen.txt"}));
    main.push_back(Cmd(175));

    DemoGameOptions options;
    options.commonEvents = {MakeCommonEvent("Main", 0x21, main)};
    // A coloured cursor (the multiplied white one leaves no trace), with 8-pixel cells that fit a
    // line twice over: overlapping cells would be multiplied twice.
    const std::vector<uint8_t> cursor = EncodePng(MakeImage(24, 24, [](int, int) { return Rgba{255, 200, 40, 255}; }));
    options.dataFiles = {{"SystemFile/Cursor.png", std::string(cursor.begin(), cursor.end())}};
    const fs::path dir = MakeScratchDir("message-replay-e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    const std::vector<ReplayRun> script{
        {kKeyWaitPress, 0},
        {1, kReplayDecision},
        {kDownPress - kKeyWaitPress - 1, 0},
        {1, kReplayDown},
        {kChoicePress - kDownPress - 1, 0},
        {1, kReplayDecision},
        {600, 0},
    };
    WriteFileBytes((dir / "Save/SaveData01.sav").string(), BuildReplaySaveFile("Dunro Demo", 4242, script));

    const std::string shots = "DUNRO_TEST_SCREENSHOTS=" + std::to_string(kKeyWaitShot) + "=key-wait.png," +
                              std::to_string(kChoiceShot) + "=choice-line-2.png ";
    const int exitCode = RunGame(dir, shots);
    EXPECT_EQ(exitCode, 0) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "Game_ErrorLog.txt")) << ReadAll(dir / "Game_ErrorLog.txt");
    EXPECT_EQ(ReadAll(dir / "marker.txt"), "first run");
    EXPECT_EQ(ReadAll(dir / "chosen.txt"), "two");
    EXPECT_TRUE(ShotMatches(dir / "key-wait.png", "e2e_message_key_wait"));
    EXPECT_TRUE(ShotMatches(dir / "choice-line-2.png", "e2e_choice_cursor_line_2"));
}

}  // namespace
}  // namespace dunro_test
