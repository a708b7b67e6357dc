// The map, screen and party commands (130, 151, 201, 202, 270, 280, 281) on a small world: a current
// map of known size, the player with its followers and a few map events.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/character_fixture.h"
#include "support/database_builder.h"
#include "support/database_reports.h"
#include "support/event_command_writer.h"

namespace {

using dunro_test::Cmd;

constexpr int32_t kV0 = 2000000;
constexpr int32_t kS0 = 3000000;

class MapCommandTest : public dunro_test::CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        savedSystemDb_ = g_SystemDb;
        g_Variables = VariableStore();
        g_Variables.variableSets[0].resize(20);
        g_Variables.stringVariables.resize(5);
        g_BasicData.settingShorts[kBasicDataVersion] = 230;
        interp.Setup(false);
    }
    void TearDown() override {
        g_Variables = VariableStore();
        g_SystemDb = savedSystemDb_;
        CharacterFixture::TearDown();
    }

    // Runs one command through the dispatcher as a map event's list: true when it finished, false
    // when it asked to be tried again (the run then stays on it).
    bool Run(std::vector<int32_t> args, std::vector<std::string> texts = {}, int32_t mapEvent = -1) {
        EventCommand cmd;
        cmd.args = std::move(args);
        cmd.texts = std::move(texts);
        return RunCommand(std::move(cmd), mapEvent);
    }
    bool RunCommand(EventCommand cmd, int32_t mapEvent = -1) {
        // 124 goes on in the same call, through the end of the list; the others hand control back.
        const int32_t endLine = cmd.args[0] == 124 ? -1 : 0;
        list = {std::move(cmd), Cmd(-1)};
        interp.Start(&list, mapEvent, -1);
        const bool finished = interp.ExecuteCommands();
        EXPECT_EQ(interp.line, endLine);
        return finished;
    }
    static void SetVar(int i, int32_t v) { g_Variables.variableSets[0][static_cast<size_t>(i)] = v; }
    static int32_t Var(int i) { return g_Variables.variableSets[0][static_cast<size_t>(i)]; }

    Game_Interpreter interp;
    CommandList list;

private:
    Database savedSystemDb_;
};

// ---- 151 ----

TEST_F(MapCommandTest, ToneAndFlashTakePercentInBothForms) {
    SetVar(1, 100);
    SetVar(2, 0);
    SetVar(3, 200);
    // 100 / 0 / 200 / 50 percent: unchanged, -255, 255 and -127 (the division truncates).
    const int32_t packed = 100 | (0 << 8) | (200 << 16);
    for (bool flash : {false, true}) {
        const int32_t bit = flash ? 1 << 24 : 0;
        for (std::vector<int32_t> args : {std::vector<int32_t>{151, packed | bit, 12},
                                          std::vector<int32_t>{151, bit, 12, kV0 + 1, kV0 + 2, kV0 + 3}}) {
            SCOPED_TRACE(testing::Message() << "flash " << flash << " args " << args.size());
            g_SystemState = SystemState();
            ASSERT_TRUE(Run(args));
            const std::array<int16_t, 3> expected{0, -255, 255};
            if (flash) {
                EXPECT_EQ(g_SystemState.flashColour, (std::array<int16_t, 3>{255, 0, 510}));
                EXPECT_EQ(g_SystemState.flashDuration, 13);
                EXPECT_EQ(g_SystemState.toneFramesLeft, -1);
            } else {
                EXPECT_EQ(g_SystemState.toneTarget, expected);
                EXPECT_EQ(g_SystemState.toneDuration, 13);
                EXPECT_EQ(g_SystemState.flashFramesLeft, -1);
            }
        }
    }
    ASSERT_TRUE(Run({151, 50 | (50 << 8) | (50 << 16), 0}));
    EXPECT_EQ(g_SystemState.toneTarget, (std::array<int16_t, 3>{-127, -127, -127}));
}

// A time past the record's 16 bits (32,767..65,534 frames once wrapped negative) still runs the
// tone and the flash, for the longest time the record holds.
TEST_F(MapCommandTest, ToneAndFlashLongerThanTheRecordHoldsStillRun) {
    SetVar(4, 40000);
    for (bool flash : {false, true}) {
        SCOPED_TRACE(flash);
        g_SystemState = SystemState();
        ASSERT_TRUE(Run({151, (flash ? 1 << 24 : 0) | 0, kV0 + 4}));  // 0 percent: -255 each
        for (int i = 0; i < 1000; ++i) g_SystemState.Update();
        if (flash) {
            EXPECT_EQ(g_SystemState.flashFramesLeft, 32767 - 1000);
        } else {
            EXPECT_EQ(g_SystemState.toneCurrent[0], -255 + 31768 * 255 / 32767);
        }
    }
}

// ---- 130 ----

TEST_F(MapCommandTest, PlayerTransferRequestsTheMapAndWaitsWhileBusy) {
    g_Player.direction = 4;
    SetVar(1, 3);
    ASSERT_TRUE(Run({130, -1, kV0 + 1, 4, 7}));
    EXPECT_EQ(g_GameState.transferPending, 1);
    EXPECT_EQ(g_GameState.requestedMap, 7);
    EXPECT_EQ(g_GameState.requestedX, 6);
    EXPECT_EQ(g_GameState.requestedY, 8);
    EXPECT_EQ(g_GameState.requestedDirection, 4);
    EXPECT_EQ(interp.waitCounter, 1);

    // A second request while one is pending, or while a transition runs, is tried again each frame.
    EXPECT_FALSE(Run({130, -1, 1, 1, 2}));
    EXPECT_EQ(g_GameState.requestedMap, 7);
    g_GameState.transferPending = 0;
    g_GameState.transitionActive = 1;
    EXPECT_FALSE(Run({130, -1, 1, 1, 2}));
    EXPECT_EQ(g_GameState.transferPending, 0);
    g_GameState.transitionActive = 0;
    EXPECT_TRUE(Run({130, -1, 1, 1, 2}));
    EXPECT_EQ(g_GameState.requestedMap, 2);
}

TEST_F(MapCommandTest, TransferTargetsAndUnits) {
    g_SystemDb = Database();
    g_SystemDb.kind = 2;
    for (int t = 0; t < 8; ++t) dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000, 1001, 1002}, 3));
    g_SystemDb.types[7].rows[2].SetInts({9, 5, 6});
    Game_Event& e = AddEvent(4, 0, 0);
    struct Case {
        const char* name;
        std::vector<int32_t> args;
        int32_t var;      // variable 1
        bool requested;
        int32_t map, x, y;  // the request, half tiles
        int32_t ex, ey;     // event 4 afterwards
    };
    const std::vector<Case> cases{
        {"map -1 stays on the current map", {130, -1, 2, 3, -1}, 0, true, 1, 4, 6, 0, 0},
        {"bit 0 with six args: half tiles", {130, -1, 5, 7, 3, 1}, 0, true, 3, 5, 7, 0, 0},
        {"bit 0 is ignored with five args", {130, -1, 5, 7, 3}, 0, true, 3, 10, 14, 0, 0},
        {"the player from a variable stays on the map", {130, kV0 + 1, 2, 2, 8}, -2, true, 1, 4, 4, 0, 0},
        {"a stored position", {130, -10001, kV0 + 1, 0, 0}, 2, true, 9, 10, 12, 0, 0},
        {"-1000 from a variable does nothing", {130, kV0 + 1, 2, 2, 8}, -1000, false, 0, 0, 0, 0, 0},
        {"stored -2 is the running map event", {130, -2, 3, 1, 0}, 0, false, 0, 0, 0, 6, 2},
        {"a map event from a variable", {130, kV0 + 1, 3, 1, 0, 1}, 4, false, 0, 0, 0, 3, 1},
        {"a literal map event id", {130, 4, 2, 5, 0}, 0, false, 0, 0, 0, 4, 10},
        {"a missing event", {130, 9, 2, 5, 0}, 0, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GameState.transferPending = 0;
        g_GameState.requestedMap = g_GameState.requestedX = g_GameState.requestedY = 0;
        Stand(e, 0, 0);
        SetVar(1, c.var);
        ASSERT_TRUE(Run(c.args, {}, 4));
        EXPECT_EQ(g_GameState.transferPending, c.requested ? 1 : 0);
        EXPECT_EQ(g_GameState.requestedMap, c.map);
        EXPECT_EQ(g_GameState.requestedX, c.x);
        EXPECT_EQ(g_GameState.requestedY, c.y);
        EXPECT_EQ(e.x, c.ex);
        EXPECT_EQ(e.y, c.ey);
    }
}

// A stored-position row without a code of its own is a missing row of type 7, as the database
// reader reports it; it does not run into another type.
TEST_F(MapCommandTest, StoredPositionRowsOutsideTheTypeAreMissingRows) {
    g_SystemDb = Database();
    g_SystemDb.kind = 2;
    for (int t = 0; t < 9; ++t) dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000, 1001, 1002}, 3));
    g_SystemDb.types[8].rows[0].SetInts({9, 5, 6});  // where row 10,000 of type 7 would alias
    for (const int32_t row : {-1, 10000}) {
        SCOPED_TRACE(row);
        g_GameState.transferPending = 0;
        g_GameState.lastErrorText.clear();
        g_DbReadError = 0;
        SetVar(1, row);
        ASSERT_TRUE(Run({130, -10001, kV0 + 1, 0, 0}));
        EXPECT_NE(g_GameState.lastErrorText.find(" 7 "), std::string::npos) << g_GameState.lastErrorText;
        EXPECT_NE(g_GameState.lastErrorText.find(std::to_string(row)), std::string::npos) << g_GameState.lastErrorText;
        EXPECT_EQ(g_DbReadError, 1);
        EXPECT_NE(g_GameState.requestedMap, 9);
    }
    g_DbReadError = 0;
}

TEST_F(MapCommandTest, TransferTransitions) {
    g_GameState.transitionDuration = 30;
    // Mode 1: the transition starts at once from a capture of the screen.
    ASSERT_TRUE(Run({130, -1, 1, 1, 2, 0x10}));
    EXPECT_EQ(g_GameState.transitionActive, 1);
    EXPECT_EQ(g_GameState.captureRequested, 0);
    EXPECT_EQ(g_GameState.runningTransitionTimer, 30);

    // Mode 2 also marks the second half, which holds the interpreter after the command.
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    list = {Cmd(130, {-1, 1, 1, 2, 0x20}), Cmd(202), Cmd(-1)};
    interp.Start(&list, -1, -1);
    interp.Update();
    EXPECT_EQ(g_GameState.captureRequested, 1);
    EXPECT_EQ(g_GameState.transitionActive, 1);
    for (int frame = 0; frame < 3; ++frame) {
        g_GameState.commandsPerFrame = 0;
        interp.Update();
    }
    EXPECT_EQ(interp.line, 1) << "held after the transfer while the second half is to come";
    EXPECT_EQ(interp.moveWait, 0);

    // A shown message window leaves the transfer without a transition; other modes have none.
    for (auto [window, option] : {std::pair{1, 0x10}, std::pair{0, 0x30}, std::pair{0, 0x00}}) {
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_GameState.windowOpen = static_cast<uint8_t>(window);
        ASSERT_TRUE(Run({130, -1, 1, 1, 2, option}));
        EXPECT_EQ(g_GameState.transferPending, 1);
        EXPECT_EQ(g_GameState.transitionActive, 0) << option;
    }

    // A character placement with transition bits starts the transition as well.
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    AddEvent(2, 0, 0);
    ASSERT_TRUE(Run({130, 2, 3, 3, 0, 0x10}));
    EXPECT_EQ(g_GameState.transferPending, 0);
    EXPECT_EQ(g_GameState.transitionActive, 1);
}

// ---- 201, 202 ----

EventCommand RouteCommand(int32_t target, uint8_t flags) {
    EventCommand cmd = Cmd(201, {target});
    MoveRoute route;
    route.routeFlags = flags;
    route.commands.push_back(MoveCommand{1, {kV0 + 2}, ""});   // an argument held in a variable
    route.commands.push_back(MoveCommand{28, {kV0 + 3, kV0 + 2}, ""});  // assigns variable 3
    route.commands.push_back(MoveCommand{55, {kV0 + 3}, ""});
    cmd.routes.push_back(route);
    return cmd;
}

TEST_F(MapCommandTest, MoveRouteResolvesArgumentsFromVersion230) {
    Game_Event& e = AddEvent(5, 0, 0);
    SetVar(2, 42);
    for (int version : {230, 229}) {
        SCOPED_TRACE(version);
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(version);
        e.route = MoveRoute();
        e.savedRoute = MoveRoute();
        ASSERT_TRUE(RunCommand(RouteCommand(5, 0), 3));
        const bool resolved = version >= 230;
        ASSERT_EQ(e.route.commands.size(), 3u);
        EXPECT_EQ(e.forcedRoute, 1);
        EXPECT_EQ(e.route.commands[0].Args()[0], resolved ? 42 : kV0 + 2);
        EXPECT_TRUE(std::ranges::equal(e.route.commands[1].Args(), std::vector<int32_t>{kV0 + 3, resolved ? 42 : kV0 + 2}));
        EXPECT_EQ(e.route.commands[2].Args()[0], kV0 + 3);
        EXPECT_EQ(interp.mapEventId, 3) << "the running event comes back after the route is read";
        EXPECT_EQ(interp.awaitedCharacter, -1000);
    }
}

// Inside a route the codes of "this event" mean the moved character: event 3 moves event 5, and
// the speed setting (taken as stored) reads event 5's self variable 2.
TEST_F(MapCommandTest, RouteArgumentsOfThisEventMeanTheMovedCharacter) {
    AddEvent(3, 0, 0);
    AddEvent(5, 0, 0);
    g_Variables.SetValue(1000000 + 10 * 3 + 2, 33);
    g_Variables.SetValue(1000000 + 10 * 5 + 2, 77);
    EventCommand cmd = Cmd(201, {5});
    MoveRoute route;
    route.commands.push_back(MoveCommand{29, {1100002}, ""});
    cmd.routes.push_back(route);
    ASSERT_TRUE(RunCommand(cmd, 3));
    EXPECT_EQ(g_Map.events[1].speed, 77);
    EXPECT_EQ(interp.mapEventId, 3);
}

// Starting a route takes its first step; system value 50 runs the route once more in the command,
// without waiting for that step, so the second step is taken too.
TEST_F(MapCommandTest, RouteAtOnceRunsTheRouteAgainInTheCommand) {
    Game_Event& e = AddEvent(5, 2, 2);
    std::array<int32_t, 2> positions{}, ys{};
    for (int atOnce : {0, 1}) {
        Stand(e, 2, 2);
        g_SystemState.moveRouteOption = atOnce;
        EventCommand cmd = Cmd(201, {5});
        MoveRoute route;
        route.commands = {MoveCommand{0, {}, ""}, MoveCommand{0, {}, ""}, MoveCommand{0, {}, ""}};
        cmd.routes.push_back(route);
        ASSERT_TRUE(RunCommand(cmd));
        positions[static_cast<size_t>(atOnce)] = e.routePosition;
        ys[static_cast<size_t>(atOnce)] = e.y;
    }
    g_SystemState.moveRouteOption = 0;
    EXPECT_EQ(positions, (std::array<int32_t, 2>{1, 2}));
    EXPECT_GT(ys[0], 2);
    EXPECT_GT(ys[1], ys[0]);
}

TEST_F(MapCommandTest, MoveRouteWaitsAndSkips) {
    Game_Event& e = AddEvent(5, 0, 0);
    // The wait flag records the stored reference; the run loop holds while the route runs.
    list = {RouteCommand(5, 1 << 2), Cmd(-1)};
    interp.Start(&list, -1, -1);
    interp.Update();
    EXPECT_EQ(interp.awaitedCharacter, 5);
    EXPECT_EQ(interp.line, 1);
    EXPECT_TRUE(interp.IsRunning());
    e.forcedRoute = 0;
    g_GameState.commandsPerFrame = 0;
    interp.Update();
    EXPECT_EQ(interp.awaitedCharacter, -1000);
    EXPECT_FALSE(interp.IsRunning());

    // No route, or no such character: nothing happens.
    EventCommand bare = Cmd(201, {5});
    ASSERT_TRUE(RunCommand(bare));
    ASSERT_TRUE(RunCommand(RouteCommand(8, 1 << 2)));
    EXPECT_EQ(interp.awaitedCharacter, -1000);

    // 202 holds the run loop while any character has a forced route.
    g_Player.forcedRoute = 1;
    list = {Cmd(202), Cmd(-1)};
    interp.Start(&list, -1, -1);
    g_GameState.commandsPerFrame = 0;
    interp.Update();
    EXPECT_EQ(interp.moveWait, 1);
    EXPECT_TRUE(interp.IsRunning());
    g_Player.forcedRoute = 0;
    g_GameState.commandsPerFrame = 0;
    interp.Update();
    EXPECT_EQ(interp.moveWait, 0);
    EXPECT_FALSE(interp.IsRunning());
}

// ---- 270 ----

class PartyTest : public MapCommandTest {
protected:
    static void SetParty(const std::array<std::string, 6>& names) {
        for (int m = 1; m <= 6; ++m) Member(m).SetCharaChipFile(names[static_cast<size_t>(m - 1)]);
    }
    static std::array<std::string, 6> Party() {
        std::array<std::string, 6> names;
        for (int m = 1; m <= 6; ++m) names[static_cast<size_t>(m - 1)] = Member(m).charaChipFile;
        return names;
    }
    static Game_Character& Member(int m) {
        return m == 1 ? static_cast<Game_Character&>(g_Player) : g_Player.followers[static_cast<size_t>(m - 2)];
    }
};

TEST_F(PartyTest, GraphicOperations) {
    using Names = std::array<std::string, 6>;
    struct Case {
        const char* name;
        int32_t word, n;
        std::string text;
        Names before, after;
    };
    const Names full{"A", "B", "C", "D", "E", "F"};
    const std::vector<Case> cases{
        {"remove", 0, 3, "", full, {"A", "B", "", "D", "E", "F"}},
        {"insert at 2 loses member 6", 1, 2, "N", full, {"A", "N", "B", "C", "D", "E"}},
        {"insert at 6", 1, 6, "N", full, {"A", "B", "C", "D", "E", "N"}},
        {"set", 2, 1, "N", full, {"N", "B", "C", "D", "E", "F"}},
        {"remove by name", 3, 0, "B", {"A", "B", "C", "B", "", ""}, {"A", "", "C", "", "", ""}},
        {"close the gaps", 4, 0, "", {"A", "", "B", "", "", ""}, {"A", "B", "", "", "", ""}},
        {"close the gaps from the back", 4, 0, "", {"", "", "", "", "", "F"}, {"F", "", "", "", "", ""}},
        {"clear all", 4 | (1 << 4), 0, "", full, {"", "", "", "", "", ""}},
        {"stored backslashes", 2, 2, "a\x01\x02\x01" "b\\\\c", full, {"A", "a\\b\\c", "C", "D", "E", "F"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetParty(c.before);
        ASSERT_TRUE(Run({270, c.word, c.n}, {c.text}));
        EXPECT_EQ(Party(), c.after);
    }
    // A layout comes with the name.
    EXPECT_EQ(g_Player.layout, 0);
    ASSERT_TRUE(Run({270, 2, 1}, {"CharaChip/HeroT.png"}));
    EXPECT_EQ(g_Player.layout, 1);
}

TEST_F(PartyTest, MemberNumbersOutsideOneToSixReportAndChangeNothing) {
    dunro_test::DatabaseReports reports;
    const std::array<std::string, 6> full{"A", "B", "C", "D", "E", "F"};
    for (int32_t op : {0, 1, 2}) {
        for (int32_t n : {0, 7}) {
            SCOPED_TRACE(testing::Message() << "op " << op << " n " << n);
            SetParty(full);
            ASSERT_TRUE(Run({270, op, n}, {"N"}));
            EXPECT_EQ(Party(), full);
            const auto got = reports.Take();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].title, LocalizeText(n == 0 ? "キャラ操作エラー：「0」人目以下の値が指定されました"
                                                         : "キャラ操作エラー：「7」人目以上の値が指定されました"));
            EXPECT_EQ(got[0].message, LocalizeText(n == 0 ? "この指定は「1」人目以上でなければなりません"
                                                           : "この指定は「6」人目以下でなければなりません"));
        }
    }
    // Operation 3 takes no member number.
    ASSERT_TRUE(Run({270, 3, 0}, {"C"}));
    EXPECT_TRUE(reports.Take().empty());
    EXPECT_EQ(Party()[2], "");
}

TEST_F(PartyTest, NameFromAStringVariable) {
    g_Variables.stringVariables[1] = "FromVar";
    g_Variables.stringVariables[2] = "Indirect";
    SetVar(4, kS0 + 2);
    ASSERT_TRUE(Run({270, 2 | (1 << 8), 3, kS0 + 1}, {"ignored"}));
    EXPECT_EQ(Member(3).charaChipFile, "FromVar");
    // A code that reads "<<ERROR>>" as a text is read once more through its value.
    ASSERT_TRUE(Run({270, 2 | (1 << 8), 4, kV0 + 4}));
    EXPECT_EQ(Member(4).charaChipFile, "Indirect");
}

TEST_F(PartyTest, SettingsAndTheFollowersShadow) {
    g_SystemState.playerShadow = 3;
    g_Player.followers[2].extraBytes = {9};
    g_Player.followers[2].lastShadowLoaded = 5;
    SetParty({"A", "B", "", "", "", ""});
    // Every call gives the followers the hero's shadow again, even one that does nothing else.
    ASSERT_TRUE(Run({270, 4 | (15 << 4)}));
    EXPECT_EQ(g_Player.followers[2].extraBytes[0], 3);
    EXPECT_EQ(g_Player.followers[2].lastShadowLoaded, -1);

    ASSERT_TRUE(Run({270, 4 | (7 << 4)}));
    EXPECT_EQ(g_SystemState.partyTexts, (std::vector<std::string>{"A", "B", "", "", "", ""}));
    SetParty({"X", "X", "X", "X", "X", "X"});
    g_SystemState.partyTexts = {"P", "Q"};
    ASSERT_TRUE(Run({270, 4 | (8 << 4)}));
    EXPECT_EQ(Party(), (std::array<std::string, 6>{"P", "Q", "", "", "", ""}));

    ASSERT_TRUE(Run({270, 4 | (3 << 4)}));
    EXPECT_EQ(g_Player.alliesStepTogether, 1);
    g_Player.sharedStep = 6;
    ASSERT_TRUE(Run({270, 4 | (4 << 4)}));
    EXPECT_EQ(g_Player.alliesStepTogether, 0);
    EXPECT_EQ(g_Player.sharedStep, 0);

    ASSERT_TRUE(Run({270, 4 | (5 << 4)}));
    EXPECT_EQ(g_Player.opacity, 0);
    EXPECT_EQ(g_Player.followers[4].opacity, 0);
    ASSERT_TRUE(Run({270, 4 | (6 << 4)}));
    EXPECT_EQ(g_Player.followers[4].opacity, 255);

    ASSERT_TRUE(Run({270, 4 | (10 << 4)}));
    EXPECT_EQ(g_SystemState.partyDisplay, 0);
    ASSERT_TRUE(Run({270, 4 | (9 << 4)}));
    EXPECT_EQ(g_SystemState.partyDisplay, 1);
}

// ---- 280, 281 ----

TEST_F(MapCommandTest, ShakeStartsOnOneAxisAndStops) {
    SetVar(1, 40);
    ASSERT_TRUE(Run({280, 3 | (2 << 4) | (1 << 8), kV0 + 1}));
    // Axis 1 is the horizontal one: power and speed as powers of two, frames + 1.
    EXPECT_EQ(g_Map.shakeState[0], 8);
    EXPECT_EQ(g_Map.shakeState[1], 4);
    EXPECT_EQ(g_Map.shakeState[4], 41);
    ASSERT_TRUE(Run({280, 1 | (0 << 8), 5}));
    EXPECT_EQ(g_Map.shakeState[5], 6);
    ASSERT_TRUE(Run({280, 3 << 8, 5}));
    EXPECT_EQ(g_Map.shakeState[4], 41) << "mode 3 does nothing";
    ASSERT_TRUE(Run({280, 2 << 8}));
    EXPECT_EQ(g_Map.shakeState[4], 0);
    EXPECT_EQ(g_Map.shakeState[5], 0);
}

TEST_F(MapCommandTest, ScrollByAnAmountAndTheLock) {
    SetVar(1, -2);
    ASSERT_TRUE(Run({281, 0 | (4 << 4) | (1 << 8), 3, kV0 + 1}));
    // Tiles are 4 x 32 quarter pixels.
    EXPECT_EQ(g_Map.scrollRequest[0], 6);
    EXPECT_EQ(g_Map.scrollRequest[1], 8);
    EXPECT_EQ(g_Map.scrollRequest[2], 3 * 128);
    EXPECT_EQ(g_Map.scrollRequest[3], 2 * 128);
    EXPECT_EQ(interp.scrollWait, 1);
    ASSERT_TRUE(Run({281, 0 | (1 << 9), 5, 0}));
    EXPECT_EQ(g_Map.scrollRequest[2], 20) << "bit 9: pixels";
    EXPECT_EQ(interp.scrollWait, 0);
    ASSERT_TRUE(Run({281, 2}));
    EXPECT_EQ(g_SystemState.screenScroll, 1);
    ASSERT_TRUE(Run({281, 3}));
    EXPECT_EQ(g_SystemState.screenScroll, 0);
}

// Two random codes in one command draw in argument order: X (or dx) takes the first number.
TEST_F(MapCommandTest, RandomArgumentsDrawInArgumentOrder) {
    constexpr int32_t kRandom = 8000000;
    const auto draws = [](int seed, uint32_t a, uint32_t b) {
        NextRandom(2, seed);
        const uint32_t first = static_cast<uint32_t>(NextRandom(0)) % (a + 1);
        const uint32_t second = static_cast<uint32_t>(NextRandom(0)) % (b + 1);
        return std::pair<int32_t, int32_t>{static_cast<int32_t>(first), static_cast<int32_t>(second)};
    };

    Game_Event& e = AddEvent(4, 0, 0);
    const auto [x, y] = draws(12345, 49, 39);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(15, 24));
    NextRandom(2, 12345);
    ASSERT_TRUE(Run({130, 4, kRandom + 49, kRandom + 39, 0, 1}));
    EXPECT_EQ(e.x, x);
    EXPECT_EQ(e.y, y);

    // 281 in pixels: 4 and 11 pixels, as quarter pixels.
    const auto [dx, dy] = draws(4242, 9, 29);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(4, 11));
    NextRandom(2, 4242);
    ASSERT_TRUE(Run({281, 0 | (1 << 9), kRandom + 9, kRandom + 29}));
    EXPECT_EQ(g_Map.scrollRequest[2], 16);
    EXPECT_EQ(g_Map.scrollRequest[3], 44);
}

TEST_F(MapCommandTest, ScrollBackToThePlayerClampsOnMapsThatDoNotLoop) {
    struct Case {
        int w, h;
        bool loop;
        int32_t px, py;  // the player, half tiles
        int32_t tx, ty;  // the target scroll, quarter pixels
    };
    // The view centres the player: 2 x ((x + 1) x 32 - 640) per axis. Maps of 20 x 15 tiles or
    // smaller have no room to scroll; on loops nothing is clamped.
    for (const Case& c : {Case{20, 15, false, 30, 20, 0, 0}, Case{10, 10, false, 15, 15, 0, 0},
                          Case{40, 30, false, 45, 35, 2 * (46 * 32 - 640), 2 * (36 * 32 - 480)},
                          Case{40, 30, false, 79, 59, 20 * 128, 15 * 128}, Case{40, 30, false, 0, 0, 0, 0},
                          Case{20, 15, true, 0, 0, 2 * (32 - 640), 2 * (32 - 480)}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.px << "," << c.py);
        UseMap(c.w, c.h, c.loop);
        g_Map.scrollX = 64;
        g_Map.scrollY = 0;
        Stand(g_Player, c.px, c.py);
        ASSERT_TRUE(Run({281, 1 | (1 << 8)}));
        const int32_t dx = c.tx - 64;
        const int32_t dy = c.ty;
        EXPECT_EQ(g_Map.scrollRequest[0], dx > 0 ? 6 : 4);
        EXPECT_EQ(g_Map.scrollRequest[2], dx < 0 ? -dx : dx);
        EXPECT_EQ(g_Map.scrollRequest[3], dy < 0 ? -dy : dy);
        EXPECT_EQ(interp.scrollWait, 1);
    }
}

// Commands stored with fewer arguments than their forms read: every missing argument reads 0 and
// nothing past the stored ones is touched (the sanitizer build checks the reads).
TEST_F(MapCommandTest, ShortCommandsReadMissingArgumentsAsZero) {
    AddEvent(0, 2, 2);
    const std::vector<std::vector<int32_t>> commands{
        {124}, {124, kV0 + 1}, {124, kV0 + 1, 0x1000}, {124, kV0 + 1, 0x1000, -2},
        {124, kV0 + 1, 0x2000 | (4 << 16)}, {124, kV0 + 1, 0x2000, 1}, {124, kV0 + 1, 0x3000},
        {124, kV0 + 1, 0x4000, 1}, {130}, {130, -1}, {130, -10001}, {130, -1, 1, 1, 2, 0x10},
        {151}, {151, 0, 0, 0}, {151, 1 << 24, 0, 0, 100}, {201}, {202}, {270}, {270, 1}, {270, 4},
        {270, 2 | (1 << 8), 1}, {280}, {280, 1 << 8}, {281}, {281, 1}, {281, 0 | (1 << 9), 3},
    };
    for (const std::vector<int32_t>& args : commands) {
        SCOPED_TRACE(testing::Message() << args[0] << " with " << args.size() << " args");
        g_GameState.transferPending = 0;
        g_GameState.transitionActive = 0;
        SetVar(1, 0);
        EXPECT_TRUE(Run(args));
    }
    // What the zeros mean: 124 with no flag word does nothing; 151 sets a tone of -255 at time 0;
    // 130 for the player goes to map 0 at 0, 0.
    ASSERT_TRUE(Run({124, kV0 + 1}));
    EXPECT_EQ(Var(1), 0);
    g_SystemState = SystemState();
    ASSERT_TRUE(Run({151}));
    EXPECT_EQ(g_SystemState.toneTarget, (std::array<int16_t, 3>{-255, -255, -255}));
    g_GameState.transferPending = 0;
    ASSERT_TRUE(Run({130, -1}));
    EXPECT_EQ(g_GameState.transferPending, 1);
    EXPECT_EQ(g_GameState.requestedMap, 0);
    EXPECT_EQ(g_GameState.requestedX, 0);
}

}  // namespace
