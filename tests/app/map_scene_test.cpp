#include "app/map_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame_services.h"
#include "app/startup.h"
#include "app/window_title.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "input/input_manager.h"
#include "input/input_replay.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "kit/kit.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "map/map_layers.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/database_builder.h"
#include "support/event_command_writer.h"
#include "support/input_fake_devices.h"
#include "support/interpreter_fixture.h"

namespace {

// A clock that moves only when waited on (and a little on every pump), recording waits and
// presents in order.
class FakeFrameServices : public FrameServices {
public:
    int NowMs() override { return static_cast<int>(nowUs / 1000); }
    int64_t NowMicros() override { return nowUs; }
    int WaitMs(int ms) override {
        log.push_back("wait " + std::to_string(ms));
        waits.push_back(ms);
        if (ms > 0) nowUs += int64_t{ms} * 1000;
        return 0;
    }
    int ProcessMessages() override {
        ++pumps;
        nowUs += 50;
        return closeOnPump > 0 && pumps >= closeOnPump ? -1 : 0;
    }
    int PresentScreen() override {
        log.push_back("present");
        ++presents;
        return 0;
    }

    int64_t nowUs = 5'000'000;
    int pumps = 0;
    int closeOnPump = 0;  // the pump call from which the window reports closing; 0 never
    int presents = 0;
    std::vector<int> waits;
    std::vector<std::string> log;
};

// An open 20 x 15 map of the given data version, tile 32, the player standing at (10, 10).
void OpenPlainMap(int version) {
    g_BasicData.SetDefaults();
    g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(version);
    g_TileSize = 32;
    g_Map = Game_Map();
    g_Map.mapId = 0;
    g_Map.mapData.info.width = 20;
    g_Map.mapData.info.height = 15;
    g_Map.mapData.ResizeLayers();
    g_Map.chipAttributes.assign(48, 0);
    g_Player = Game_Player();
    g_Player.MoveTo(10, 10);
}

class MapSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FrameStep = 1;
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_SystemState = SystemState();
        g_Map = Game_Map();
        // A map is loaded: the frame has no map change to make.
        g_Map.mapId = 0;
        g_FrameCounters = FrameCounters();
        g_LoadedThisFrame = 0;
    }
    void TearDown() override {
        // Drawn frames capture the map screenshot into a soft image the records do not own.
        DxDeleteAllSoftImages();
        g_Map = Game_Map();
        g_CommonEvents = CommonEventList();
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_FrameCounters = FrameCounters();
        g_LoadedThisFrame = 0;
        g_FrameStep = 1;
        g_ReplayActive = 0;
        g_ReplayFinished = 0;
        g_ReplayRecorder = ReplayRecorder();
    }

    dunro_test::FakeInputScope input;
    FakeFrameServices services;
};

// The restart completion after a load reads CommonEvent.dat again, which drops the events command
// 300 appended: a ".common" file inserted before the load must be read again after it, and a second
// file must never be served under the first one's name.
TEST_F(MapSceneTest, InsertedCommonFilesCallTheirOwnEventsAcrossALoad) {
    using dunro_test::Cmd;
    using dunro_test::NamedCommonEvent;
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    dunro_test::WriteBytesFile("Data/BasicData/CommonEvent.dat",
                               dunro_test::BuildDataFile(kCommonEventLayout, {},
                                                         dunro_test::CommonEventDatBody({NamedCommonEvent("a"),
                                                                                         NamedCommonEvent("b")})));
    dunro_test::WriteBytesFile("Common/x.common", dunro_test::CommonFileBytes({NamedCommonEvent("ex")}));
    dunro_test::WriteBytesFile("Common/y.common", dunro_test::CommonFileBytes({NamedCommonEvent("why")}));
    g_Variables = VariableStore();
    ASSERT_EQ(ReloadCommonEvents(), DataFileLoad::kLoaded);
    // The name of the event 300 called, "" when it called none.
    auto insert = [](const std::string& file) -> std::string {
        CommandList list = {Cmd(300, {0, 0}, {file}), Cmd(-1)};
        Game_Interpreter interp;
        interp.isMain = 1;
        interp.Start(&list, -1, -1);
        interp.lastCalledCommonEvent = -1;
        g_GameState.commandsPerFrame = 0;
        interp.Update();
        const int called = interp.lastCalledCommonEvent;
        return called < 0 ? "" : g_CommonEvents[called].name;
    };
    EXPECT_EQ(insert("Common/x.common"), "ex");

    MapScene scene(services);
    g_GameState.g_RestartPending = 1;  // a load has replaced the game
    scene.UpdateAndDrawFrame();
    ASSERT_EQ(g_GameState.g_RestartPending, 0);
    EXPECT_EQ(g_CommonEvents.size(), 2);
    EXPECT_EQ(g_CommonEventNameIndex.count("ex"), 0u);

    EXPECT_EQ(insert("Common/x.common"), "ex");
    EXPECT_EQ(insert("Common/y.common"), "why");
    EXPECT_EQ(insert("Common/x.common"), "ex");
    EXPECT_EQ(g_CommonEvents.size(), 4);
    g_CommonEventNameCache.clear();
    g_CommonEventNameIndex.clear();
}

// A load leaves a fresh, unlinked variable database; the restart completion links it.
TEST_F(MapSceneTest, RestartCompletionLinksTheLoadedVariableDatabase) {
    g_VariantDb = Database();
    MapScene scene(services);
    g_GameState.g_RestartPending = 1;
    ::testing::internal::CaptureStderr();  // this game folder may have no common events
    scene.UpdateAndDrawFrame();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_VariantDb.systemDb, &g_SystemDb);
    EXPECT_EQ(g_VariantDb.userDb, &g_UserDb);
    EXPECT_EQ(g_VariantDb.variantDb, &g_VariantDb);
}

TEST_F(MapSceneTest, ConstructionSetsPacingDefaultsAndPublishesTheWindows) {
    {
        MapScene scene(services);
        EXPECT_EQ(scene.baseFrameTimeMs, 16);
        EXPECT_EQ(scene.frameTimeMs, 16);
        EXPECT_EQ(scene.threeFrameTimeMs, 49);
        EXPECT_EQ(scene.recentFrameMs, (std::array<int32_t, 3>{16, 16, 16}));
        EXPECT_FLOAT_EQ(scene.drawAccumulator, g_SystemState.GetFrameStepFactor());
        EXPECT_FALSE(scene.drawThisFrame);
        EXPECT_FALSE(scene.presentPending);
        EXPECT_EQ(g_MessageWindow, &scene.messageWindow);
        EXPECT_EQ(g_ChoiceWindow, &scene.choiceWindow);
        EXPECT_EQ(scene.allySprites.size(), 5u);
    }
    // Nothing may reach the windows of a destroyed scene.
    EXPECT_EQ(g_MessageWindow, nullptr);
    EXPECT_EQ(g_ChoiceWindow, nullptr);
}

TEST_F(MapSceneTest, LoopEntryDerivesFrameTimesFromTheFrameStep) {
    struct Case { int step; int t; int three; };
    for (Case c : {Case{1, 17, 50}, Case{2, 33, 100}, Case{3, 50, 149}}) {
        g_FrameStep = c.step;
        MapScene scene(services);
        services.pumps = 0;
        services.closeOnPump = 2;  // the entry pump passes, the first turn's pump closes
        scene.RunMapFrameLoop();
        EXPECT_EQ(scene.baseFrameTimeMs, c.t) << c.step;
        EXPECT_EQ(scene.frameTimeMs, c.t) << c.step;
        EXPECT_EQ(scene.threeFrameTimeMs, c.three) << c.step;
        EXPECT_EQ(scene.recentFrameMs, (std::array<int32_t, 3>{c.t, c.t, c.t})) << c.step;
    }
}

TEST_F(MapSceneTest, SlowPathLetsAPendingWaitPayTheLatenessFirst) {
    struct Case { int pending; int waited; int pendingAfter; int latenessAfter; };
    for (Case c : {Case{300, 180, 0, 0}, Case{50, -1, 0, 70}, Case{120, -1, 0, 0}}) {
        MapScene scene(services);
        services.waits.clear();
        scene.frameStartMs = 1000;
        scene.frameTimeMs = 17;
        scene.drawThisFrame = false;
        g_GameState.pendingWaitMs = c.pending;
        scene.PaceSlowPath(1000 + 17 + 120);  // 120 ms late
        if (c.waited < 0) {
            EXPECT_TRUE(services.waits.empty()) << c.pending;
        } else {
            EXPECT_EQ(services.waits, std::vector<int>{c.waited}) << c.pending;
        }
        EXPECT_EQ(g_GameState.pendingWaitMs, c.pendingAfter) << c.pending;
        EXPECT_EQ(scene.latenessMs, c.latenessAfter) << c.pending;
        EXPECT_FALSE(scene.drawThisFrame) << c.pending;
    }
}

TEST_F(MapSceneTest, SlowPathNeverSkipsTwoFramesInARow) {
    MapScene scene(services);
    scene.frameTimeMs = 17;
    scene.frameStartMs = 0;
    scene.drawThisFrame = true;
    scene.PaceSlowPath(40);  // 23 ms late
    EXPECT_FALSE(scene.drawThisFrame);
    EXPECT_EQ(scene.lateTurns, 1);
    EXPECT_EQ(scene.latenessMs, 23);

    scene.frameStartMs = 40;
    scene.PaceSlowPath(40 + 17 + 30);  // late again: drawn, and the lateness is forgotten
    EXPECT_TRUE(scene.drawThisFrame);
    EXPECT_EQ(scene.lateTurns, 0);
    EXPECT_EQ(scene.latenessMs, 0);
}

TEST_F(MapSceneTest, SlowPathOnTimeBalancesTheLastThreeTurns) {
    struct Case { bool drewBefore; int pending; std::vector<int> waits; };
    // Turn lengths 10 (this one), 17 and 17 against a 50 ms target leave 6 ms to wait; that wait
    // counts toward a requested wait, whose rest is waited in full.
    for (const Case& c : {Case{true, 0, {6}}, Case{true, 100, {6, 94}}, Case{false, 0, {}}, Case{false, 30, {30}}}) {
        MapScene scene(services);
        services.waits.clear();
        scene.frameTimeMs = 17;
        scene.threeFrameTimeMs = 50;
        scene.recentFrameMs = {17, 17, 17};
        scene.frameStartMs = 2000;
        scene.drawThisFrame = c.drewBefore;
        g_GameState.pendingWaitMs = c.pending;
        scene.PaceSlowPath(2010);
        EXPECT_EQ(services.waits, c.waits) << c.drewBefore << " " << c.pending;
        EXPECT_EQ(g_GameState.pendingWaitMs, 0);
        EXPECT_TRUE(scene.drawThisFrame);
        EXPECT_EQ(scene.latenessMs, c.drewBefore ? 0 : -7);  // drawn turns only add lateness
    }
}

TEST_F(MapSceneTest, FastPathWaitsCoarselyThenSpinsToTheTurnLength) {
    MapScene scene(services);
    scene.frameStartMs = services.NowMs();
    scene.frameStartMicros = services.NowMicros();
    scene.drawAccumulator = 1.0f;
    scene.PaceFastPath(services.NowMs() + 4);
    EXPECT_EQ(services.waits, std::vector<int>{12});  // 16 - 4 already spent
    EXPECT_GT(services.NowMicros() - scene.frameStartMicros, 16650);
    EXPECT_TRUE(scene.drawThisFrame);

    // A long requested wait is covered by the coarse wait; the spin then ends at once.
    services.waits.clear();
    services.pumps = 0;
    scene.frameStartMicros = services.NowMicros();
    scene.frameStartMs = services.NowMs();
    g_GameState.pendingWaitMs = 500;
    scene.drawThisFrame = false;
    scene.drawAccumulator = 0.5f;
    scene.PaceFastPath(services.NowMs());
    EXPECT_EQ(services.waits, std::vector<int>{516});
    EXPECT_EQ(services.pumps, 1);
    EXPECT_EQ(g_GameState.pendingWaitMs, 0);
    EXPECT_FALSE(scene.drawThisFrame);  // the accumulator has not reached a whole frame
}

TEST_F(MapSceneTest, MeasuredRateOf54TakesTheFastPath) {
    // With 300 ms requested, the fast path waits 300 + 16 and the slow path (on time, nothing drawn
    // before) waits exactly 300.
    struct Case { int rate; int wait; };
    for (Case c : {Case{54, 316}, Case{53, 300}}) {
        MapScene scene(services);
        services.pumps = 0;
        services.closeOnPump = 3;  // entry pump, the turn's pump, then closing (ends the spin too)
        g_SystemState.g_MeasuredFps = c.rate;
        g_GameState.pendingWaitMs = 300;
        services.waits.clear();
        scene.RunMapFrameLoop();
        ASSERT_FALSE(services.waits.empty()) << c.rate;
        EXPECT_EQ(services.waits.front(), c.wait) << c.rate;
    }
}

TEST_F(MapSceneTest, AFrameIsPresentedOnTheNextTurnAfterItsWait) {
    MapScene scene(services);
    services.closeOnPump = 4;  // entry pump and three turns' pumps; the third turn closes
    scene.RunMapFrameLoop();
    // Turn 1 draws without presenting; turn 2 waits out the three-frame target, then presents.
    ASSERT_EQ(services.presents, 1);
    const auto& log = services.log;
    auto present = std::find(log.begin(), log.end(), "present");
    ASSERT_NE(present, log.begin());
    EXPECT_EQ(std::prev(present)->rfind("wait ", 0), 0u);
    EXPECT_TRUE(scene.presentPending);
    EXPECT_EQ(g_SystemState.frameCounter, 2);
}

TEST_F(MapSceneTest, HeldScreenIsNeitherDrawnNorPresented) {
    MapScene scene(services);
    g_GameState.windowBytes[2] = 1;  // a transition is prepared and the screen captured
    services.closeOnPump = 4;
    scene.RunMapFrameLoop();
    EXPECT_EQ(services.presents, 0);
    EXPECT_FALSE(scene.presentPending);
}

// A save loaded by the main interpreter (here: loaded before the frame's interpreters run) still
// lets the map update and every holder take its turn, the holders' interpreters doing nothing;
// the stop check comes after them, so nothing after it runs.
TEST_F(MapSceneTest, UpdateStopsAfterTheInterpretersWhenASaveWasLoaded) {
    g_Variables = VariableStore();
    g_Variables.variableSets[0].resize(1);
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(2);
    g_CommonEvents[1].trigger = 0x03;
    g_CommonEvents[1].commands = {dunro_test::Increment(&g_Variables.variableSets[0][0]), dunro_test::Cmd(-1)};
    dunro_test::BindLiterals(g_CommonEvents[1].commands);
    g_Map.SetupParallelCommonEvents();

    MapScene scene(services);
    scene.drawThisFrame = true;
    scene.presentPending = true;
    g_LoadedThisFrame = 1;
    const int timer = g_GameState.transitionTimer;
    const int32_t mapFrames = g_Map.frameCounter;
    scene.UpdateAndDrawFrame();

    EXPECT_EQ(g_Map.frameCounter, mapFrames + 1) << "the map was updated";
    ASSERT_EQ(g_Map.parallelCommonEvents.size(), 1u);
    ASSERT_EQ(g_Map.parallelCommonEvents[0].interpreters.size(), 1u);
    const Game_Interpreter& holder = g_Map.parallelCommonEvents[0].interpreters.front();
    EXPECT_TRUE(holder.IsRunning()) << "the holder took its turn";
    EXPECT_EQ(holder.line, 0);
    EXPECT_EQ(g_Variables.variableSets[0][0], 0) << "its interpreter ran no command";
    EXPECT_EQ(g_SystemState.frameCounter, 1);
    EXPECT_EQ(g_GameState.transitionTimer, timer) << "transitions did not step";
    EXPECT_TRUE(scene.presentPending) << "left as it was: nothing drawn";
    g_Variables = VariableStore();
}

// Common event 1 runs in parallel always and counts its passes: one pass a frame, every frame.
TEST_F(MapSceneTest, ParallelCommonEventsRunOncePerFrame) {
    g_Variables = VariableStore();
    g_Variables.variableSets[0].resize(2);
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(3);
    g_CommonEvents[1].trigger = 0x03;
    g_CommonEvents[1].commands = {dunro_test::Increment(&g_Variables.variableSets[0][0]), dunro_test::Cmd(-1)};
    dunro_test::BindLiterals(g_CommonEvents[1].commands);

    g_Map.SetupParallelCommonEvents();  // as the map's set-up made them
    MapScene scene(services);
    scene.UpdateAndDrawFrame();
    ASSERT_EQ(g_Map.parallelCommonEvents.size(), 1u);
    EXPECT_EQ(g_Variables.variableSets[0][0], 1);
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(g_Variables.variableSets[0][0], 2);
    g_Variables = VariableStore();
}

// Newer data read the keys after the player's update, older data before it in the same call: the
// step is taken in both, but only the older order has walked its first stretch by the frame's end.
TEST_F(MapSceneTest, ThePlayerStepsByTheKeysInTheOrderOfTheDataVersion) {
    const BasicData kept = g_BasicData;
    const int tile = g_TileSize;
    for (const auto& [version, walked] : {std::pair{231, 0}, std::pair{230, 8}}) {
        OpenPlainMap(version);
        g_InputManager = InputManager();
        g_InputManager.dir8 = 6;
        MapScene scene(services);
        scene.UpdateAndDrawFrame();
        EXPECT_EQ(g_Player.x, 11) << version;
        EXPECT_EQ(g_Player.realX, 10 * 64 + walked) << version;
    }
    g_InputManager = InputManager();
    g_Player = Game_Player();
    g_TileSize = tile;
    g_BasicData = kept;
}

// The followers repeat a step when the leader's update records one: older data step by the keys
// before that update, in the same call; newer data after it, so the line moves on the next frame.
TEST_F(MapSceneTest, TheFollowerLineMovesInTheFrameOfTheDataVersion) {
    const BasicData kept = g_BasicData;
    const int tile = g_TileSize;
    struct Case {
        int version;
        int firstFrame;   // the first follower's cell after the frame of the key
        int secondFrame;  // and after one more frame
    };
    for (const Case& c : {Case{230, 11, 11}, Case{231, 10, 11}}) {
        OpenPlainMap(c.version);
        g_Player.GatherAllies();
        g_Player.stepHistory[0] = 6;  // the leader's step before: the first follower's next one
        g_InputManager = InputManager();
        g_InputManager.dir8 = 6;
        MapScene scene(services);
        scene.UpdateAndDrawFrame();
        EXPECT_EQ(g_Player.x, 11) << c.version;
        EXPECT_EQ(g_Player.followers[0].x, c.firstFrame) << c.version;
        g_InputManager.dir8 = 0;
        scene.UpdateAndDrawFrame();
        EXPECT_EQ(g_Player.followers[0].x, c.secondFrame) << c.version;
        EXPECT_EQ(g_Player.followers[1].x, 10) << c.version << ": its step in the history is a gathered zero";
    }
    g_InputManager = InputManager();
    g_Player = Game_Player();
    g_TileSize = tile;
    g_BasicData = kept;
}

TEST_F(MapSceneTest, RestartCompletionRunsFirstAndClearsThePendingFlags) {
    MapScene scene(services);
    g_GameState.g_RestartPending = 1;
    g_LoadedThisFrame = 1;
    g_GameState.textInputActive = 1;
    g_SystemState.textInputState = 1;
    g_GameState.hotkeyValue = 1;  // the data reload asked for a cleared screen
    const int timer = g_GameState.transitionTimer;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(g_GameState.g_RestartPending, 0);
    EXPECT_EQ(g_LoadedThisFrame, 0);
    EXPECT_EQ(g_GameState.textInputActive, 0);
    EXPECT_EQ(g_SystemState.textInputState, -1);
    EXPECT_EQ(g_GameState.hotkeyValue, 0);
    EXPECT_EQ(services.presents, 1);
    EXPECT_EQ(g_GameState.transitionTimer, timer - 1);  // the rest of the frame ran
}

TEST_F(MapSceneTest, FrameCounterWrapsAtTenMillion) {
    MapScene scene(services);
    g_SystemState.frameCounter = 9'999'999;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(g_SystemState.frameCounter, 0);
}

TEST_F(MapSceneTest, DrawnFrameResetsTheAccumulatorAndMarksThePresent) {
    MapScene scene(services);
    scene.drawThisFrame = true;
    scene.drawAccumulator = 1.0f;
    g_GameState.characterGraphicsChanged = 1;
    scene.UpdateAndDrawFrame();
    EXPECT_TRUE(scene.presentPending);
    EXPECT_FLOAT_EQ(scene.drawAccumulator, 0.0f);
    EXPECT_EQ(g_GameState.characterGraphicsChanged, 0);

    scene.drawThisFrame = false;
    scene.UpdateAndDrawFrame();
    EXPECT_FALSE(scene.presentPending);
}

TEST_F(MapSceneTest, UnknownMainLoopStatesWaitInsteadOfIndexingPastTheTable) {
    MapScene scene(services);
    for (int state : {2, 7, -1, -5}) {
        services.waits.clear();
        g_GameState.mainLoopState = state;
        scene.RunCurrentState();
        EXPECT_EQ(services.waits, std::vector<int>{16}) << state;
    }
    // State 0 has a handler that does nothing.
    services.waits.clear();
    services.pumps = 0;
    g_GameState.mainLoopState = 0;
    scene.RunCurrentState();
    EXPECT_TRUE(services.waits.empty());
    EXPECT_EQ(services.pumps, 0);
}

TEST_F(MapSceneTest, FinishedReplayRestartsTheGame) {
    MapScene scene(services);
    g_ReplayActive = 1;
    g_ReplayFinished = 1;
    services.closeOnPump = 5;  // a safety net: the replay stop must end the loop on its first turn
    scene.RunMapFrameLoop();
    EXPECT_EQ(g_GameState.mainLoopState, 0);
    EXPECT_EQ(g_ReplayActive, 0);
    EXPECT_EQ(g_ReplayFinished, 0);
    EXPECT_EQ(g_SystemState.frameCounter, 0);  // the frame was not run
}

// A replay of 200 frames in which nothing is pressed.
void StartIdleReplay() {
    g_ReplayRecorder = ReplayRecorder();
    g_ReplayRecorder.codes.push_back(200);
    g_ReplayRecorder.values.push_back(0);
    g_ReplayActive = 1;
}

// A replay runs fast while the player holds the decision key (5 ms turns), faster with sub as well
// (1 ms); the keys count only during a replay.
TEST_F(MapSceneTest, ReplayFastForwardFollowsTheLiveKeys) {
    constexpr int kEnter = 0x1C, kShift = 0x2A;
    struct Case { int replay; std::vector<int> keys; int frameTime; };
    for (const Case& c : {Case{1, {}, 17}, Case{1, {kEnter}, 5}, Case{1, {kEnter, kShift}, 1}, Case{1, {kShift}, 17},
                          Case{0, {kEnter, kShift}, 17}}) {
        MapScene scene(services);
        std::fill(std::begin(input.fake.keys), std::end(input.fake.keys), 0);
        for (int key : c.keys) input.fake.keys[key] = 1;
        g_ReplayActive = 0;
        if (c.replay) StartIdleReplay();
        services.pumps = 0;
        services.closeOnPump = 3;  // one whole turn
        scene.RunMapFrameLoop();
        EXPECT_EQ(scene.frameTimeMs, c.frameTime) << c.replay << " " << c.keys.size();
        EXPECT_EQ(g_ReplayFinished, 0);
    }
}

// Cancel held during a replay ends it at the start of the next turn, which restarts the game; outside
// a replay it is only a key.
TEST_F(MapSceneTest, LiveCancelEndsTheReplay) {
    input.fake.keys[0x0E] = 1;  // Backspace, one of the cancel keys
    {
        MapScene scene(services);
        services.closeOnPump = 4;  // two whole turns
        scene.RunMapFrameLoop();
        EXPECT_EQ(g_GameState.mainLoopState, 1);
        EXPECT_EQ(g_SystemState.frameCounter, 2);
    }
    g_SystemState.frameCounter = 0;
    StartIdleReplay();
    MapScene scene(services);
    services.pumps = 0;
    services.closeOnPump = 10;  // a safety net: the replay stop ends the loop first
    scene.RunMapFrameLoop();
    EXPECT_EQ(g_GameState.mainLoopState, 0);
    EXPECT_EQ(g_ReplayActive, 0);
    EXPECT_EQ(g_ReplayFinished, 0);
    EXPECT_EQ(g_SystemState.frameCounter, 1);  // the turn that saw cancel ran its frame
}

TEST_F(MapSceneTest, FrameStampsShiftOlderEachTurn) {
    MapScene scene(services);
    g_GameState.frameStamps = {10, 20, 30, 40, 50, 60, 0, 0, 0, 0};
    services.closeOnPump = 3;  // one turn
    scene.RunMapFrameLoop();
    const auto& s = g_GameState.frameStamps;
    EXPECT_EQ((std::array<int64_t, 4>{s[1], s[2], s[3], s[4]}), (std::array<int64_t, 4>{10, 20, 30, 40}));
    EXPECT_GE(s[0], 0);  // the newest became this turn's update time
    EXPECT_LT(s[0], 1000);
}

}  // namespace

namespace {

class MapSceneMusicTest : public MapSceneTest {
protected:
    void SetUp() override {
        MapSceneTest::SetUp();
        savedMode = g_SoundMode;
        g_SoundMode = 0;  // no playback: the manager only records the numbers it is asked to play
        g_SystemDb = Database();
        g_SystemDb.types.clear();
        for (int type = 0; type < 3; ++type) {
            dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({2000, 1000, 1001, 1002}, 12));
        }
        g_GameState.fileSoundSlotBase = {2, 2, 2};
        g_SystemState = SystemState();
    }
    void TearDown() override {
        g_SoundMode = savedMode;
        g_SystemDb = Database();
        g_SystemState = SystemState();
        MapSceneTest::TearDown();
    }
    int savedMode = 3;
};

TEST_F(MapSceneMusicTest, RestartReplaysRecordedMusicAndReRegistersFileMusic) {
    MapScene scene(services);
    SystemState& f = g_SystemState;
    f.currentBgm = -3;  // played by file name
    f.bgmFileName = "song.ogg";
    f.bgmEntryVolume = 80;
    f.bgmEntryPitch = 110;
    f.bgmEntryLoopMs = 1234;
    f.currentBgs = 1;  // an ordinary row stays what it was
    g_GameState.g_RestartPending = 1;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(f.currentBgm, 2);
    EXPECT_EQ(g_SystemDb.GetString(1, 2, 0), "song.ogg");
    EXPECT_EQ(g_SystemDb.GetInt(1, 2, 1), 80);
    EXPECT_EQ(g_SystemDb.GetInt(1, 2, 2), 110);
    EXPECT_EQ(g_SystemDb.GetInt(1, 2, 3), 1234);
    EXPECT_EQ(g_GameState.fileSoundSlotCounter[0], 1);
    EXPECT_EQ(f.currentBgs, 1);

    // A file-named BGS whose name is gone is stopped.
    f.currentBgs = 5;
    f.bgsFileName.clear();
    g_GameState.g_RestartPending = 1;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(f.currentBgs, -1);

    // Lists without reserved rows: "none" stays none and a stale file name is not registered.
    g_GameState.fileSoundSlotBase = {-5, -5, -5};
    f.currentBgm = -1;
    f.bgmFileName = "old.ogg";
    g_GameState.g_RestartPending = 1;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(f.currentBgm, -1);
}

TEST_F(MapSceneTest, SpriteRebuildPublishesTheLayersAndRenewsThePartyOverlays) {
    {
        MapScene scene(services);
        g_GameState.bgLayer = nullptr;
        g_GameState.fogLayer = nullptr;
        g_Player.overlayChanged = 0;
        for (Game_Character& follower : g_Player.followers) follower.overlayChanged = 0;
        scene.BuildMapSprites();
        EXPECT_EQ(g_GameState.bgLayer, &scene.bgLayer);
        EXPECT_EQ(g_GameState.fogLayer, &scene.fogLayer);
        EXPECT_EQ(g_Player.overlayChanged, 1);
        for (const Game_Character& follower : g_Player.followers) EXPECT_EQ(follower.overlayChanged, 1);
    }
    // A system-value write must not reach the layers of a destroyed scene.
    EXPECT_EQ(g_GameState.bgLayer, nullptr);
    EXPECT_EQ(g_GameState.fogLayer, nullptr);
}

// A save loaded during the frame stops the update after the interpreters. The newer order has
// scrolled far view and fog before them, the older one scrolls them near the end.
TEST_F(MapSceneTest, FarViewAndFogScrollInTheUpdateOrderOfTheDataVersion) {
    const BasicData savedBasic = g_BasicData;
    g_BasicData.settingShorts.resize(kBasicDataVersion + 1);
    struct Case { int version; int loaded; int offset; };
    for (Case c : {Case{231, 1, 8}, Case{230, 1, 0}, Case{230, 0, 8}, Case{231, 0, 8}}) {
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(c.version);
        MapScene scene(services);
        for (MapImageLayer* layer : std::array<MapImageLayer*, 2>{&scene.bgLayer, &scene.fogLayer}) {
            layer->graphicIndex = 0;  // an image is loaded
            layer->width = 320;
            layer->height = 240;
        }
        g_SystemState.farView[1] = 8;
        g_SystemState.fog[1] = 8;
        g_LoadedThisFrame = static_cast<uint8_t>(c.loaded);
        scene.UpdateAndDrawFrame();
        EXPECT_EQ(scene.bgLayer.offsetX, c.offset) << c.version << " " << c.loaded;
        EXPECT_EQ(scene.fogLayer.offsetX, c.offset) << c.version << " " << c.loaded;
        g_LoadedThisFrame = 0;
    }
    g_BasicData = savedBasic;
}

TEST_F(MapSceneTest, TileRendererTakesTheScrollInWholePixelsTruncatedTowardZero) {
    MapScene scene(services);
    struct Case { int quarter; int pixels; };
    for (Case c : {Case{-5, -1}, Case{-3, 0}, Case{7, 1}, Case{129, 32}}) {
        g_Map.scrollX = c.quarter;
        g_Map.scrollY = -c.quarter;
        scene.UpdateAndDrawFrame();
        EXPECT_EQ(scene.tilemap.scrollX, c.pixels) << c.quarter;
        EXPECT_EQ(scene.tilemap.scrollY, -c.pixels) << c.quarter;
    }
}

// While a transfer's transition hides the map, a drawn frame shows the transition and the overlay
// only: the map screenshot that every map frame takes waits for the first frame with the map.
TEST_F(MapSceneTest, TransferTransitionHidesTheMapButTheOverlayStepStillRuns) {
    MapScene scene(services);
    scene.drawThisFrame = true;
    g_GameState.captureRequested = 1;
    g_GameState.characterGraphicsChanged = 1;
    scene.UpdateAndDrawFrame();
    EXPECT_TRUE(scene.presentPending);
    EXPECT_EQ(g_SystemState.mapScreenshotSoft, -1);
    EXPECT_EQ(g_GameState.characterGraphicsChanged, 0);

    g_GameState.captureRequested = 0;
    scene.UpdateAndDrawFrame();
    EXPECT_NE(g_SystemState.mapScreenshotSoft, -1);
}

// Reloaded event graphics are asked for on every turn until a frame is drawn.
TEST_F(MapSceneTest, CharacterGraphicsRequestLastsUntilADrawnFrame) {
    MapScene scene(services);
    g_GameState.characterGraphicsChanged = 1;
    scene.drawThisFrame = false;
    scene.UpdateAndDrawFrame();
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(g_GameState.characterGraphicsChanged, 1);
    scene.drawThisFrame = true;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(g_GameState.characterGraphicsChanged, 0);
}

}  // namespace
