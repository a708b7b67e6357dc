#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/input_manager.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/error_output.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "services/debug_log_window.h"
#include "services/error_report.h"
#include "services/execution_position.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "state/game_state.h"
#include "support/end_steps.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using dunro_test::AWorkerRemains;
using dunro_test::DestructorsRan;
using dunro_test::StopWorkers;
using dunro_test::WorkersEnd;

namespace {

// One poll of the box's wait loop as the player would produce it.
struct Poll {
    bool decision = false;
    bool decisionPressed = false;
    bool mouseHeld = false;
    bool mousePressed = false;
    bool f12 = false;
    bool close = false;
};

std::vector<Poll> g_Script;
size_t g_Polls = 0;
int g_Waits = 0;

int ScriptedPump() {
    return g_Polls < g_Script.size() && g_Script[g_Polls].close ? -1 : 0;
}
void ScriptedInput() {
    // Past the end of the script nothing is held, so a faulty loop would spin rather than end.
    Poll p = g_Polls < g_Script.size() ? g_Script[g_Polls] : Poll{};
    ++g_Polls;
    g_InputManager.decision = p.decision;
    g_InputManager.decisionPressed = p.decisionPressed;
    g_InputManager.mouseHeld[0] = p.mouseHeld;
    g_InputManager.mousePressed[0] = p.mousePressed;
    g_InputManager.keyF12 = p.f12;
    g_InputManager.keyF11 = 0;
}
int ScriptedWait(int ms) {
    EXPECT_EQ(ms, 16);
    ++g_Waits;
    // A loop that never ends would otherwise hang the test.
    if (g_Waits > 1000) {
        ADD_FAILURE() << "the wait loop did not end";
        g_Script.assign(1, Poll{.close = true});
        g_Polls = 0;
    }
    return 0;
}
const ErrorBoxWaitHooks kScriptedHooks = {ScriptedPump, ScriptedInput, ScriptedWait};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ReportErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetExeFolder();
        savedLanguage_ = g_UiLanguage;
        g_UiLanguage = 1;
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
        g_DebugText.clear();
        g_CurrentEventId = -1;
        g_CurrentCommonEventId = -1;
        g_CurrentLine = 0;
        fs::remove(LogPath());
        InvalidateFolderListing(fs::current_path().string());  // removed behind the resolver's back
        g_Script.assign(1, Poll{.decisionPressed = true});
        g_Polls = 0;
        g_Waits = 0;
        SetErrorBoxWaitHooksForTest(&kScriptedHooks);
    }
    void TearDown() override {
        DeleteErrorLog();  // a test that filled the log opens it again
        SetErrorBoxWaitHooksForTest(nullptr);
        g_GameState = GameState{};
        g_DebugText.clear();
        g_UiLanguage = savedLanguage_;
        SetGameFolderForTest(savedFolder_);
    }
    static fs::path LogPath() { return fs::current_path() / "Game_ErrorLog.txt"; }

    std::string savedFolder_;
    int savedLanguage_ = 1;
};

TEST_F(ReportErrorTest, NothingHappensWhileRestartingOrNotRunning) {
    struct Case {
        int state;
        uint8_t restartPending;
    };
    for (Case c : {Case{0, 0}, Case{-1, 0}, Case{1, 1}}) {
        g_GameState.mainLoopState = c.state;
        g_GameState.g_RestartPending = c.restartPending;
        ReportError("title", "message", "hint");
        EXPECT_FALSE(fs::exists(LogPath())) << "state " << c.state;
        EXPECT_EQ(g_GameState.lastErrorText, "");
        EXPECT_EQ(g_DebugText, "");
        EXPECT_EQ(g_Polls, 0u);
        EXPECT_EQ(g_GameState.mainLoopState, c.state);
    }
}

TEST_F(ReportErrorTest, EachReportAppendsFourLinesAndRemembersTheError) {
    g_CurrentEventId = 3;
    g_CurrentLine = 12;
    ReportError("Error", "Cannot read", "");
    const std::string first = "Error\r\nCannot read\r\n\r\n--------------------\r\n";
    EXPECT_EQ(ReadAll(LogPath()), first);
    EXPECT_EQ(g_GameState.lastErrorText, "Error\nCannot read\n");
    EXPECT_EQ(g_DebugText, "Error\r\nCannot read\r\n -->[MapEv3/12line]\r\n");
    EXPECT_EQ(g_GameState.mainLoopState, 1) << "an acknowledged error lets the game go on";

    // The debug text is held in the game's code page (932 here).
    g_Polls = 0;
    ReportError("エラー", "b", "c");
    EXPECT_EQ(ReadAll(LogPath()), first + "エラー\r\nb\r\nc\r\n--------------------\r\n");
    EXPECT_EQ(g_GameState.lastErrorText, "エラー\nb\nc");
    EXPECT_NE(g_DebugText.find("\x83\x47\x83\x89\x81\x5B\r\nb\r\nc -->[MapEv3/12line]\r\n"), std::string::npos);
}

TEST_F(ReportErrorTest, GameFolderIsRemovedFromTheTexts) {
    fs::path dir = dunro_test::MakeScratchDir("report_folder");
    const std::string folder = dir.string() + "/";
    SetGameFolderForTest(folder);
    // The title loses everything up to the folder; message and hint only a leading folder.
    ReportError("Cannot load " + folder + "Data/a.png", folder + "Data/b.png", "see " + folder + "c");
    EXPECT_EQ(g_GameState.lastErrorText, "Data/a.png\nData/b.png\nsee " + folder + "c");
}

TEST_F(ReportErrorTest, WaitEndsOnAcknowledgement) {
    const Poll held{.decision = true};
    const Poll mouseHeld{.mouseHeld = true};
    const Poll idle{};
    const Poll pressed{.decision = true, .decisionPressed = true};
    const Poll clicked{.mouseHeld = true, .mousePressed = true};
    const Poll f12{.f12 = true};
    struct Case {
        const char* name;
        std::vector<Poll> script;
        size_t polls;
    };
    const std::vector<Case> cases = {
        {"fresh press", {pressed}, 1},
        {"fresh click", {idle, clicked}, 2},
        {"decision held from before", std::vector<Poll>(20, held), 11},
        {"mouse held from before", std::vector<Poll>(20, mouseHeld), 11},
        {"press after a hold", {held, held, held, pressed}, 4},
        {"F12 resets", {idle, f12}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Script = c.script;
        g_Polls = 0;
        g_Waits = 0;
        ReportError("t", "m", "h");
        EXPECT_EQ(g_Polls, c.polls);
        EXPECT_EQ(g_Waits, static_cast<int>(c.polls) - 1);
        EXPECT_EQ(g_GameState.mainLoopState, 1);
    }

    // A release in between starts the count again.
    g_Script.assign(5, held);
    g_Script.push_back(idle);
    g_Script.insert(g_Script.end(), 20, held);
    g_Polls = 0;
    ReportError("t", "m", "h");
    EXPECT_EQ(g_Polls, 17u);
}

TEST_F(ReportErrorTest, CloseWhileWaitingQuits) {
    g_Script = {Poll{}, Poll{.decision = true}, Poll{.close = true}};
    g_GameState.commandsPerFrame = 40;
    ReportError("t", "m", "h");
    EXPECT_EQ(g_Polls, 2u);
    EXPECT_EQ(g_GameState.mainLoopState, -1);
    EXPECT_EQ(g_GameState.commandsPerFrame, 5000000);
}

TEST_F(ReportErrorTest, HeadlessBoxGoesToStderrAndCountsAsAcknowledged) {
    SetErrorBoxWaitHooksForTest(nullptr);  // DUNRO_NONINTERACTIVE=1 in every test process
    ::testing::internal::CaptureStderr();
    ReportError("Broken file", "Data/Map001.mps", "Reinstall the game");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Broken file\nData/Map001.mps\nReinstall the game"), std::string::npos) << err;
    EXPECT_EQ(g_GameState.mainLoopState, 1);
    EXPECT_EQ(g_GameState.lastErrorText, "Broken file\nData/Map001.mps\nReinstall the game");
}

// Headless, stderr repeats the reports the error log takes; once the log is full it says so once,
// and the debug text keeps only its newest lines. The start's delete of the log opens both again.
TEST_F(ReportErrorTest, AStormPastTheFullErrorLogStaysBoundedOnStderrAndInTheDebugText) {
    SetErrorBoxWaitHooksForTest(nullptr);  // headless: the box counts as acknowledged
    // A log left from before, with room for two of the reports below.
    std::ofstream(LogPath(), std::ios::binary) << std::string(kErrorLogMaxBytes - 100000, 'x');
    InvalidateFolderListing(fs::current_path().string());
    const std::string padding(40000, 'm');
    std::string all;  // every report's debug lines
    ::testing::internal::CaptureStderr();
    for (int k = 0; k < 60; ++k) {
        const std::string title = "report " + std::to_string(k);
        const std::string message = padding + std::to_string(k);
        ReportError(title, message, "hint");
        all += title + "\r\n" + message + "\r\nhint" + BuildDebugLocationText() + "\r\n";
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("report 1\n"), std::string::npos);
    EXPECT_EQ(err.find("report 2\n"), std::string::npos) << "the report the full log left out";
    const std::string fullLine = "The error log is full";
    EXPECT_NE(err.find(fullLine), std::string::npos);
    EXPECT_EQ(err.find(fullLine), err.rfind(fullLine));
    EXPECT_LT(err.size(), 3 * padding.size());

    EXPECT_LE(g_DebugText.size(), kDebugTextMaxBytes);
    ASSERT_LT(g_DebugText.size(), all.size());
    EXPECT_EQ(all.compare(all.size() - g_DebugText.size(), std::string::npos, g_DebugText), 0) << "the newest part";
    EXPECT_EQ(all[all.size() - g_DebugText.size() - 1], '\n') << "cut at a line's start";

    DeleteErrorLog();
    ::testing::internal::CaptureStderr();
    ReportError("after a new start", "m", "h");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("after a new start\nm\nh"), std::string::npos);
}

// A log that cannot be written never fills, so stderr's own budget stops the reports: at the log's
// bound with one line, whether a folder holds the log's name or the game folder is read-only (as a
// game installed in a system folder). A start by the user opens stderr again.
TEST_F(ReportErrorTest, WithALogThatCannotBeWrittenStderrStopsAtTheLogsBound) {
    SetErrorBoxWaitHooksForTest(nullptr);  // headless: the box counts as acknowledged
    const std::string stopLine(kErrorOutputFullLine);
    const std::string padding(40000, 'm');
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "a read-only game folder" : "a folder of the log's name");
        const fs::path game = dunro_test::MakeScratchDir("unwritable_log");
        const fs::path log = game / "Game_ErrorLog.txt";
        if (readOnly) {
            fs::permissions(game, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        } else {
            fs::create_directory(log);
        }
        SetGameFolderForTest(game.string() + "/");
        DeleteErrorLog();  // the program's start
        TakeStderrBudgetAtStart();
        ::testing::internal::CaptureStderr();
        for (int k = 0; k < 60; ++k) ReportError("report " + std::to_string(k), padding, "hint");
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(ErrorLogIsFull());
        EXPECT_FALSE(fs::is_regular_file(log));
        const std::string oneReport = "error: [error box] report 0\n" + padding + "\nhint\n";
        ASSERT_EQ(err.compare(0, oneReport.size(), oneReport), 0) << "the first report is repeated";
        ASSERT_GE(err.size(), stopLine.size());
        EXPECT_EQ(err.compare(err.size() - stopLine.size(), stopLine.size(), stopLine), 0) << "its last line";
        EXPECT_EQ(err.find("error log's size limit"), err.rfind("error log's size limit")) << "said once";
        EXPECT_LE(err.size(), static_cast<size_t>(kErrorLogMaxBytes));
        EXPECT_GT(err.size() + oneReport.size(), static_cast<size_t>(kErrorLogMaxBytes)) << "it stopped only when full";

        DeleteErrorLog();
        TakeStderrBudgetAtStart();
        ::testing::internal::CaptureStderr();
        ReportError("after a new start", "m", "h");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: [error box] after a new start\nm\nh\n");
        fs::permissions(game, fs::perms::owner_write, fs::perm_options::add);
    }
}

// A damaged game file is reported whatever the main loop is doing: the box over the game while it
// runs, otherwise (start-up, a reset, a load) a message box, which goes to stderr here.
TEST_F(ReportErrorTest, DamagedGameFilesAreReportedAlsoDuringStartUpAndRestarts) {
    SetErrorBoxWaitHooksForTest(nullptr);  // headless: the box counts as acknowledged
    const std::string text = "The file Data/BasicData/DataBase.dat may be corrupted";
    struct Case {
        int state;
        uint8_t restartPending;
        const char* shownAs;
    };
    for (Case c : {Case{1, 0, "[error box] "}, Case{0, 0, "[Error]\n"}, Case{1, 1, "[Error]\n"}}) {
        const std::string logBefore = ReadAll(LogPath());
        g_GameState.mainLoopState = c.state;
        g_GameState.g_RestartPending = c.restartPending;
        ::testing::internal::CaptureStderr();
        ReportDamagedGameFile(text);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.shownAs + text), std::string::npos) << c.state << ": " << err;
        EXPECT_EQ(ReadAll(LogPath()), logBefore + text + "\r\n\r\n\r\n--------------------\r\n") << c.state;
        EXPECT_EQ(g_GameState.mainLoopState, c.state);
    }
}

TEST(FatalExitTest, ShutsTheKitDownAndExitsWithOne) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs(DxIsEnding() != 0 ? "kit shut down\n" : "kit still up\n", stderr); });
            ExitAfterFatalError();
        },
        ::testing::ExitedWithCode(1), "kit shut down");
}

// The workers are told to stop while the kit still runs; the wait for a clean-up comes after the
// kit's shut-down, so the window is not left open and unanswered meanwhile. One that would not end
// keeps the static destructors (here an exit handler) from running beside it, and the exit code
// stays 1.
TEST(FatalExitTest, EndsTheWorkersAroundTheKitsShutDownAndSkipsTheDestructorsWhenOneRemains) {
    using ::testing::AllOf;
    using ::testing::ContainsRegex;
    using ::testing::HasSubstr;
    using ::testing::Not;
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::atexit(DestructorsRan);
            SetEndWorkersHook(StopWorkers, WorkersEnd);
            ExitAfterFatalError();
        },
        ::testing::ExitedWithCode(1),
        AllOf(ContainsRegex("stopped with the kit up\n(.|\n)*clean-up awaited with the kit down"),
              HasSubstr("destructors ran")));
    EXPECT_EXIT(
        {
            std::atexit(DestructorsRan);
            SetEndWorkersHook(StopWorkers, AWorkerRemains);
            ExitAfterFatalError();
        },
        ::testing::ExitedWithCode(1), AllOf(HasSubstr("a worker remains"), Not(HasSubstr("destructors ran"))));
}

TEST(ErrorBoxSplit, CutsAtACharacterBoundaryAtOrBeforeTheHalf) {
    struct Case {
        const char* text;
        size_t cut;
    };
    const Case cases[] = {
        {"", 0},
        {"abcd", 2},
        {"abcde", 2},
        {"あい", 3},       // the half falls on a character start
        {"aあ", 1},        // the half is inside "あ": the cut moves back before it
        {"ああa", 3},
        {"a😀b", 1},       // inside a four-byte character
        {"abcdefgh😀", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorBoxSplitPosition(c.text), c.cut) << c.text;
    }
}

}  // namespace
