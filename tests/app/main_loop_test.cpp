/*
 * Tests the reset sequence and the main loop against a fake scene, then the loading screen's fade
 * and gauge arithmetic. Each fixture test writes a fresh demo game into Data, with start map 3 at
 * cell (7, 9), and loads its databases. The tests then set leftover global state and check what
 * the reset clears, reads again or links. RunMainLoop is driven through the fake scene's scripted
 * states and a pump function that can report a closing window.
 */
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "input/input_replay.h"
#include "interpreter/net_download.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "kit/text_input.h"
#include "os/child_run.h"
#include "os/stop_signals.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "presentation/loading_screen.h"
#include "save/save_manager.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_files.h"
#include "support/demo_game.h"

namespace {

namespace fs = std::filesystem;

// Counts the scene calls; each RunCurrentState sets the next main-loop state from its script.
class FakeScene : public SceneHooks {
public:
    void OnReset() override { ++resets; }
    // Pops the first scripted state into g_GameState.mainLoopState. With an empty script the state
    // is left as the reset set it.
    void RunCurrentState() override {
        ++runs;
        if (!script.empty()) {
            g_GameState.mainLoopState = script.front();
            script.erase(script.begin());
        }
    }
    int resets = 0;
    int runs = 0;
    std::vector<int> script;
};

// A message pump that never reports a closing window; the closing case passes a lambda that
// returns -1 instead.
int PumpQuiet() { return 0; }

class MainLoopTest : public ::testing::Test {
protected:
    // Resets the file layer, the data folder, test play and replay before writing the demo game,
    // so every test starts from the same databases.
    void SetUp() override {
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        g_TestPlay = 0;
        g_ReplayActive = 0;
        fs::remove_all("Data");
        dunro_test::DemoGameOptions options;
        options.loadingImages = false;  // no kit here: a missing image would wait 1.5 s
        options.startMap = 3;
        options.startX = 7;
        options.startY = 9;
        // Start cell (7, 9) is why the reset tests expect requestedX 14 and requestedY 18.
        ASSERT_TRUE(dunro_test::WriteDemoGame(".", options));
        LoadAllDatabases(false);
    }
    void TearDown() override {
        g_TestPlay = 0;
        g_ReplayActive = 0;
        g_GameState = GameState();  // the loop tests leave the quit state behind
    }
    FakeScene scene;
    // A reset leaves firstReset and firstDatabaseLoad false, as the first test checks. Tests that
    // need the first-load case build their own flags.
    ResetFlags flags;
};

// Every value set before the reset is a leftover that the reset must clear or overwrite.
TEST_F(MainLoopTest, ResetStartsTheGameAtTheSystemDatabaseStart) {
    g_GameState.mainLoopState = 0;
    g_GameState.transferPending = 1;
    g_GameState.g_RestartPending = 1;
    g_Map.mapId = 12;
    g_SaveManager.lastFileName = "Save/SaveData01.sav";
    ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
    EXPECT_EQ(g_SaveManager.lastFileName, "");
    EXPECT_EQ(scene.resets, 1);
    EXPECT_EQ(g_GameState.mainLoopState, 1);
    EXPECT_EQ(g_Map.mapId, -1);
    EXPECT_EQ(g_GameState.transferPending, 0);
    EXPECT_EQ(g_GameState.requestedMap, 3);
    EXPECT_EQ(g_GameState.requestedX, 14);  // half tiles
    EXPECT_EQ(g_GameState.requestedY, 18);
    EXPECT_EQ(g_GameState.g_RestartPending, 0) << "the fresh record ends the restart";
    EXPECT_EQ(g_GameState.infoDisplayMode, -10);
    EXPECT_FALSE(flags.firstReset);
    EXPECT_FALSE(flags.firstDatabaseLoad);
    // The reset sized the variables from the system database and linked the databases.
    ASSERT_FALSE(g_Variables.variableSets.empty());
    EXPECT_EQ(g_Variables.variableSets[0].size(), 100u);
    EXPECT_EQ(g_Variables.systemState, &g_SystemState);
    // The demo game has two common events, and the one at index 1 is named "Unused".
    EXPECT_EQ(g_CommonEvents.size(), 2);
    EXPECT_EQ(g_CommonEventNameIndex.at("Unused"), 1);
    // Each database must point at all three, itself included.
    for (Database* db : {&g_SystemDb, &g_UserDb, &g_VariantDb}) {
        EXPECT_EQ(db->systemDb, &g_SystemDb);
        EXPECT_EQ(db->userDb, &g_UserDb);
        EXPECT_EQ(db->variantDb, &g_VariantDb);
    }
    EXPECT_GT(g_Map.tileSets.GetCount(), 0);
}

TEST_F(MainLoopTest, ResetStartsTheDownloadStatusOver) {
    int32_t wait = 0;
    StartDownload("http://127.0.0.1/f.txt", "../f.txt", false, 0, &wait, false, "", true);  // refused
    PollDownload();
    ASSERT_EQ(GetSystemValue(48), -1);
    // The reset restarts the download status: value 48 goes from the refused -1 back to 0, and 51
    // reads -1.
    ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
    EXPECT_EQ(GetSystemValue(48), 0);
    EXPECT_EQ(GetSystemValue(51), -1);
}

// Start-up has just loaded the databases: the first reset outside test play keeps them, every later
// reset and every reset in test play reads them again.
TEST_F(MainLoopTest, DatabasesAreReadAgainExceptAtTheFirstResetOutsideTestPlay) {
    // Each case writes 55 where the system database holds the start map. A reset that keeps the
    // loaded databases starts on map 55; one that reads them again gets the demo game's map 3.
    struct Case { int testPlay; bool firstLoad; int expectedMap; } cases[] = {
        {0, true, 55}, {0, false, 3}, {1, true, 3}};
    for (const Case& c : cases) {
        // Reloading first gives every case the same loaded databases before the 55 is written.
        LoadAllDatabases(false);
        g_SystemDb.SetInt(7, 0, 0, 55);
        g_TestPlay = c.testPlay;
        ResetFlags caseFlags;
        caseFlags.firstDatabaseLoad = c.firstLoad;
        ASSERT_EQ(RunResetSequence(scene, caseFlags), ResetEnd::kDone);
        EXPECT_EQ(g_GameState.requestedMap, c.expectedMap) << c.testPlay << c.firstLoad;
        EXPECT_EQ(g_GameState.infoDisplayMode, c.testPlay ? 1 : -10);
    }
}

TEST_F(MainLoopTest, AReplayKeepsItsRecorderAndReseedsTheRandomNumbers) {
    ReplayRecorder replay;
    // The reset must seed from the first recorded value, 424242, which NextRandom(1) then yields.
    replay.values = {424242, 7};
    replay.codes = {250, 3};
    g_ReplayRecorder = replay;
    g_ReplayActive = 1;
    // Draws a number first so the generator no longer holds a fresh state before the reset.
    NextRandom(2, 99);
    ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
    EXPECT_EQ(g_ReplayRecorder.values, replay.values);
    EXPECT_EQ(NextRandom(1), 424242);

    g_ReplayActive = 0;
    ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
    ASSERT_EQ(g_ReplayRecorder.values.size(), 1u) << "a fresh recorder holds only its seed marker";
    // The single stored value matches the next NextRandom(1), so the marker and the generator come
    // from the same seed.
    EXPECT_EQ(g_ReplayRecorder.values[0], NextRandom(1));
}

TEST_F(MainLoopTest, UnreadableCommonEventsFailTheReset) {
    dunro_test::WriteBytesFile("Data/BasicData/CommonEvent.dat", std::string("broken"));
    // Captures stderr so the expected read error stays out of the test output; the text is
    // discarded.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunResetSequence(scene, flags), ResetEnd::kFailed);
    testing::internal::GetCapturedStderr();
}

// A stop that has arrived ends the reset before its next read: the damaged common events are neither
// read nor reported, and the reset says it stopped rather than failed.
TEST_F(MainLoopTest, AStopEndsTheResetBeforeItReadsOn) {
    dunro_test::WriteBytesFile("Data/BasicData/CommonEvent.dat", std::string("broken"));
    // Runs in a child process so the installed handlers and the raised SIGTERM stay away from the
    // test runner. The child's result is whether the reset reported kStopped.
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [this] {
        InstallStopSignalHandlers();
        raise(SIGTERM);
        return RunResetSequence(scene, flags) == ResetEnd::kStopped;
    });
    // Exit 0 means the lambda returned true. Empty output means nothing about the broken file was
    // written.
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.said, "");
}

// Restart runs the reset again, an unknown state is simply run again, quit ends the loop.
TEST_F(MainLoopTest, LoopRestartsOnZeroAndEndsOnMinusOne) {
    ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
    // States 0, 7 and -1 in turn: 0 runs the second reset, 7 is simply run again, and -1 ends the
    // loop. That gives three runs, and two resets counting the one above.
    scene.script = {0, 7, -1};
    EXPECT_EQ(RunMainLoop(scene, flags, PumpQuiet), 0);
    EXPECT_EQ(scene.runs, 3);
    EXPECT_EQ(scene.resets, 2);
    EXPECT_EQ(g_GameState.mainLoopState, -1);
}

// A restart during a name entry: every interpreter that goes closes its box and writes the old
// text back, and that must not reach the new game's store.
TEST_F(MainLoopTest, ARestartWithANameEntryOpenStartsWithTheFreshText) {
    constexpr int32_t kName = 3000000;  // string variable 0
    enum Holder { kMain, kCalledChild, kMapEvent };
    // The box is held by the main interpreter, by a child it called, or by an interpreter of map
    // event 5, which covers each place a restart must close.
    for (Holder holder : {kMain, kCalledChild, kMapEvent}) {
        ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
        ASSERT_EQ(g_Variables.GetString(kName), "");
        Game_Interpreter* interp = &g_SystemState.mainInterpreter;
        if (holder == kCalledChild) interp = &interp->AddChild();
        if (holder == kMapEvent) interp = &g_Map.events.emplace_back(5).interpreters.emplace_back();
        // Opens a real text input box; a non-positive handle would make the rest meaningless.
        const int box = DxCreateTextInput(64, 1, 0, 0, 0, 0);
        ASSERT_GT(box, 0);
        interp->textInputHandle = box;
        interp->textInputTarget = kName;
        interp->textInputText = "Hero";
        // The store already holds the typed text, as an open name entry would leave it.
        g_Variables.SetString(kName, nullptr, "Hero");

        // 0 requests the restart that the next reset carries out.
        g_GameState.mainLoopState = 0;
        ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
        EXPECT_EQ(g_Variables.GetString(kName), "") << holder;
        EXPECT_EQ(DxGetTextInputState(box), -1) << holder << ": the box is closed";
    }
}

TEST_F(MainLoopTest, AClosingWindowEndsTheLoopBeforeTheScene) {
    // The pump reports closing on its first call, so the loop returns 0 before the scene runs
    // once.
    EXPECT_EQ(RunMainLoop(scene, flags, [] { return -1; }), 0);
    EXPECT_EQ(scene.runs, 0);
}

TEST(LoadingScreenTest, FadeAndGaugeArithmetic) {
    struct Case { int step, opacity; };
    // The fade-in cases fit 255 * -step / 100 truncated: -67 gives 170, -34 gives 86 and -1 gives
    // 2.
    for (Case c : {Case{-100, 255}, Case{-67, 170}, Case{-34, 86}, Case{-1, 2}}) {
        EXPECT_EQ(LoadingFadeInOpacity(c.step), c.opacity) << c.step;
    }
    // The fade-out cases fit (step - 100) * 255 / 100 truncated: 130 gives 76 and 190 gives 229.
    for (Case c : {Case{130, 76}, Case{160, 153}, Case{190, 229}}) {
        EXPECT_EQ(LoadingFadeOutOpacity(c.step), c.opacity) << c.step;
    }
    // The gauge cases fit width * step / 100, capped at the width: 33 of 10 gives 3, and 190 of
    // 200 gives 380, capped to 200.
    EXPECT_EQ(LoadingGaugeWidth(50, 200), 100);
    EXPECT_EQ(LoadingGaugeWidth(33, 10), 3);
    EXPECT_EQ(LoadingGaugeWidth(190, 200), 200) << "the fade-out never reads past the image";
    EXPECT_EQ(LoadingGaugeWidth(0, 200), 0);
}

}  // namespace
