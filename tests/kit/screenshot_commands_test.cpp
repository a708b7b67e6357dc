// Screenshots taken by events (commands 1000 and 10001): the whole screen at the game's screen size,
// PNG or JPEG with 2x1 colour sampling, written where the game path resolves.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "app/startup.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/scoped_game_folder.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/event_command_writer.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

struct JpegFrame {
    int width = 0;
    int height = 0;
    int lumaSampling = 0;  // horizontal x 16 + vertical factor of the first component
};

// Reads the baseline frame header; false when there is none.
bool ReadJpegFrame(const std::string& bytes, JpegFrame& out) {
    // The walk starts at 2 to step past the two-byte start-of-image marker, then moves from
    // segment to segment by each segment's own length field.
    for (size_t i = 2; i + 9 < bytes.size();) {
        // A byte other than 0xFF where a marker should start ends the walk with false, so a stream
        // whose segments do not line up reports no frame.
        if (static_cast<uint8_t>(bytes[i]) != 0xFF) return false;
        const uint8_t marker = static_cast<uint8_t>(bytes[i + 1]);
        // The segment length is big-endian and counts its own two bytes but not the marker, which
        // is why the step at the end of the loop is 2 + length.
        const size_t length = static_cast<uint8_t>(bytes[i + 2]) * 256u + static_cast<uint8_t>(bytes[i + 3]);
        // These are the first three start-of-frame markers of the JPEG standard; the walk stops at
        // the first one, and every earlier segment, such as a table, is skipped.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const auto byte = [&](size_t k) { return static_cast<uint8_t>(bytes[i + 4 + k]); };
            // byte(0) is the sample precision, bytes 1-2 the height, 3-4 the width, 5 the
            // component count, 6 the first component's id and 7 its sampling byte.
            out.height = byte(1) * 256 + byte(2);
            out.width = byte(3) * 256 + byte(4);
            out.lumaSampling = byte(7);
            return true;
        }
        i += 2 + length;
    }
    return false;
}

// Each test runs in its own game folder with the data folder set to "Data/". mainLoopState is 1
// during the test and 0 after it, and variable set 0 has ten entries for the \v[n] expansion.
class ScreenshotCommandsTest : public KitTest {
protected:
    ScreenshotCommandsTest() : game_("screenshot_commands") {}
    void SetUp() override {
        KitTest::SetUp();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        g_GameState.mainLoopState = 1;
        g_GameState.lastErrorText.clear();
        g_Variables = VariableStore();
        g_Variables.variableSets[0].resize(10);
        // The whole screen is filled with one colour, so a shot can be compared pixel for pixel
        // with ReadScreen.
        DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(200, 40, 10), 1);
    }
    void TearDown() override {
        g_GameState.mainLoopState = 0;
        g_Variables = VariableStore();
        KitTest::TearDown();
    }
    // The command is kept in command_ because the interpreter is given only a pointer to it. The
    // first argument chooses the handler: the file-operation code goes to CommandFileOperation,
    // anything else (10001 here) to CommandExtended.
    void Run(EventCommand command) {
        command_ = std::move(command);
        interp_.currentCommand = &command_;
        if (command_.args[0] == kCmdFileOperation) {
            interp_.CommandFileOperation();
        } else {
            interp_.CommandExtended();
        }
    }

    ScopedGameFolder game_;
    Game_Interpreter interp_;
    EventCommand command_;
    KitScreen screen_;
};

TEST_F(ScreenshotCommandsTest, PngIsTheWholeScreenInTheExistingFolderOfAnyCase) {
    // Only the capitalised folders exist, so the lower-case path in the command has to resolve to
    // them.
    std::filesystem::create_directories(game_ / "Data/Picture");
    Run(Cmd(1000, {4}, {"data/picture/s.png"}));
    EXPECT_EQ(g_GameState.lastErrorText, "");
    RgbaImage shot;
    ASSERT_TRUE(DecodePngFile((game_ / "Data/Picture/s.png").string(), shot));
    ASSERT_EQ(shot.w, kKitScreenW);
    ASSERT_EQ(shot.h, kKitScreenH);
    const RgbaImage screen = ReadScreen();
    EXPECT_EQ(shot.px, screen.px);
    EXPECT_FALSE(std::filesystem::exists(game_ / "data"));
}

TEST_F(ScreenshotCommandsTest, JpegsUseTwoByOneSamplingAndTheExpandedName) {
    // Variable 1 is set to 7, so \v[1] in both names expands to 7, giving shot7.jpg and ext7.jpg.
    g_Variables.SetValue(kNormalVariableCodes.first + 1, 7);
    std::filesystem::create_directories(game_ / "Save");
    Run(Cmd(1000, {0}, {"Save/shot\\v[1].jpg"}));
    Run(Cmd(10001, {17}, {"Save/ext\\v[1].jpg"}));
    EXPECT_EQ(g_GameState.lastErrorText, "");
    for (const char* name : {"Save/shot7.jpg", "Save/ext7.jpg"}) {
        JpegFrame frame;
        ASSERT_TRUE(ReadJpegFrame(ReadFixtureFile(game_ / name), frame)) << name;
        EXPECT_EQ(frame.width, kKitScreenW) << name;
        EXPECT_EQ(frame.height, kKitScreenH) << name;
        EXPECT_EQ(frame.lumaSampling, 0x21) << name;
    }
}

TEST_F(ScreenshotCommandsTest, AFailedSaveIsReported) {
    // The folder does not exist; the shot fails, its path appears in the error text and no folder
    // is created for it.
    Run(Cmd(1000, {4}, {"Missing/Folder/s.png"}));
    EXPECT_NE(g_GameState.lastErrorText.find("Missing/Folder/s.png"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(game_ / "Missing"));
}

// A read-only file or folder is refused as the other writers refuse it, though a rename over the
// file would need no write bit on it.
TEST_F(ScreenshotCommandsTest, ReadOnlyTargetsAreReportedAndKept) {
    // The test relies on the write bits, so it is skipped where chmod leaves no mark on the
    // scratch disk.
    if (!ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    WriteFixtureFile(game_ / "ro.png", "old");
    WriteFixtureFile(game_ / "ro.jpg", "old");
    std::filesystem::create_directories(game_ / "rodir");
    chmod((game_ / "ro.png").c_str(), 0444);
    chmod((game_ / "ro.jpg").c_str(), 0444);
    // With the folder's write bit removed, no new file can be made in it.
    chmod((game_ / "rodir").c_str(), 0555);
    const struct Case {
        int operation;
        const char* name;
    } cases[] = {{4, "ro.png"}, {0, "ro.jpg"}, {4, "rodir/x.png"}, {0, "rodir/x.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error text is cleared each round, so each case's message is checked on its own.
        g_GameState.lastErrorText.clear();
        Run(Cmd(1000, {c.operation}, {c.name}));
        EXPECT_NE(g_GameState.lastErrorText.find(LocalizeText("スクリーンショットの保存に失敗しました.")), std::string::npos)
            << g_GameState.lastErrorText;
        EXPECT_NE(g_GameState.lastErrorText.find(c.name), std::string::npos);
    }
    EXPECT_EQ(ReadFixtureFile(game_ / "ro.png"), "old");
    EXPECT_EQ(ReadFixtureFile(game_ / "ro.jpg"), "old");
    EXPECT_TRUE(std::filesystem::is_empty(game_ / "rodir"));
    // The folder's write bit is given back so the scratch folder can be removed afterwards.
    chmod((game_ / "rodir").c_str(), 0755);
}

}  // namespace
}  // namespace dunro_test
