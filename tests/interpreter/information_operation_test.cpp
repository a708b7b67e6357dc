// The information variable operation (124): character, position, system and picture information,
// combined with the target by the shared integer assignments.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/input_manager.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/format.h"
#include "os/memory_info.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/run_state.h"
#include "state/system_state.h"
#include "support/character_fixture.h"
#include "support/database_reports.h"
#include "support/event_command_writer.h"

namespace {

using dunro_test::Cmd;

// Variable codes start at kV0, so kV0 + n names variable n of set 0. Info targets kV0 + 1 and
// reads back variable 1.
constexpr int32_t kV0 = 2000000;
// The mode sits in 0x1000 steps of the flags: 1 character, 2 position, 3 other, 4 picture. The
// cases show that modes 0 and 5 do nothing.
constexpr int32_t kCharacter = 0x1000;
constexpr int32_t kPosition = 0x2000;
constexpr int32_t kOther = 0x3000;
constexpr int32_t kPicture = 0x4000;
// Flag bit 5 switches the position arguments to half-tile units.
constexpr int32_t kHalf = 1 << 5;
// The calculation goes in bits 8 and up. The cases show 1 adds, 2 subtracts (2000000000 - (-1) is
// held at 2000000000), 3 multiplies, 4 divides, 5 takes the remainder, 6 and 7 keep the larger and
// the smaller, and 8 stores the absolute value of the information.
constexpr int32_t Calc(int c) { return c << 8; }
// Position kinds go in bits 16 and up, on top of the position mode.
constexpr int32_t PositionKind(int k) { return kPosition | (k << 16); }

class InformationTest : public dunro_test::CharacterFixture {
protected:
    // Each test starts from an empty variable store with 20 variables and data version 230. It
    // saves the global input and test-play settings so TearDown can put them back for later
    // suites.
    void SetUp() override {
        CharacterFixture::SetUp();
        g_Variables = VariableStore();
        g_Variables.variableSets[0].resize(20);
        // Version 230 selects the newer rules; tests that set 229 or lower reach the older ones.
        g_BasicData.settingShorts[kBasicDataVersion] = 230;
        savedInput_ = g_InputManager;
        testPlay_ = g_TestPlay;
        testPlayOptions_ = g_TestPlayOptions;
        interp.Setup(false);
    }
    void TearDown() override {
        g_Variables = VariableStore();
        g_InputManager = savedInput_;
        g_TestPlay = testPlay_;
        g_TestPlayOptions = testPlayOptions_;
        // Drops the fake memory reader that SystemKinds installs.
        SetMemoryInfoSourceForTest(nullptr);
        // Re-arms the once-per-run outside-position report, which neither of the state resets
        // restores.
        g_RunState.positionCheckArmed = true;
        g_SystemState = SystemState();
        CharacterFixture::TearDown();
    }

    // Runs 124 as map event `mapEvent`'s command with variable 1 as the target.
    void Run(std::vector<int32_t> args, int32_t mapEvent = -1) {
        // The list is the command followed by the end marker Cmd(-1), so a single ExecuteCommands
        // call runs through to the end.
        EventCommand cmd;
        cmd.args = std::move(args);
        list = {std::move(cmd), Cmd(-1)};
        interp.Start(&list, mapEvent, -1);
        // The command goes on: the same call runs on to the end of the list.
        ASSERT_TRUE(interp.ExecuteCommands());
        EXPECT_FALSE(interp.IsRunning());
    }
    // The information alone: variable 1 = v.
    int32_t Info(int32_t flags, int32_t a3 = 0, int32_t a4 = 0, int32_t mapEvent = -1) {
        // The 0x5EED seed lets a read that stores nothing show up as the seed rather than as 0.
        SetVar(1, 0x5EED);
        Run({124, kV0 + 1, flags, a3, a4}, mapEvent);
        return Var(1);
    }
    static void SetVar(int i, int32_t v) { g_Variables.variableSets[0][static_cast<size_t>(i)] = v; }
    static int32_t Var(int i) { return g_Variables.variableSets[0][static_cast<size_t>(i)]; }

    Game_Interpreter interp;
    CommandList list;

private:
    InputManager savedInput_;
    int testPlay_ = 0;
    int testPlayOptions_ = 0;
};

TEST_F(InformationTest, CalculationsTargetsAndTheRefresh) {
    // The map is 20 by 15 and loops. The player stands at half tile -2 and the first follower at
    // -1.
    UseMap(20, 15, true);
    Stand(g_Player, -2, 0);
    Stand(g_Player.followers[0], -1, 0);
    struct Case {
        const char* name;
        std::vector<int32_t> args;
        int32_t before;   // variable 1
        int32_t after;
        bool refresh;
    };
    const int32_t v1 = kV0 + 1;
    // Event 99 does not exist, so character reads of it give -1: calculation 1 turns 10 into 10 +
    // (-1) = 9. The limit holds both INT_MIN * -1 and INT_MIN / -1 at 2000000000.
    const std::vector<Case> cases{
        {"a missing event gives -1 before the calculation", {124, v1, kCharacter | Calc(1), 99, 10}, 10, 9, true},
        {"tile X wraps on a looping map", {124, v1, kCharacter, -2, 0}, 0, 19, true},
        {"half-tile X -1 is tile 0", {124, v1, kCharacter, -3, 0}, 0, 0, true},
        {"/ 0 divides by 1", {124, v1, kOther | Calc(4), 99}, 7, 7, true},
        {"% 0 takes the remainder by 1", {124, v1, kOther | Calc(5), 99}, 7, 0, true},
        {"calculation 9 stores nothing", {124, v1, kCharacter | Calc(9), -2, 10}, 7, 7, true},
        {"calculation 15 stores nothing", {124, v1, kCharacter | Calc(15), -2, 10}, 7, 7, true},
        {"mode 5 does nothing at all", {124, v1, 0x5000, -2, 10}, 7, 7, false},
        {"mode 0 does nothing at all", {124, v1, 0, -2, 10}, 7, 7, false},
        {"INT_MIN / -1 is limited", {124, v1, kCharacter | Calc(4), 99, 10}, INT_MIN, 2000000000, true},
        {"sums are limited", {124, v1, kCharacter | Calc(2), 99, 10}, 2000000000, 2000000000, true},
        {"products are limited", {124, v1, kCharacter | Calc(3), 99, 10}, INT_MIN, 2000000000, true},
        {"the larger", {124, v1, kCharacter | Calc(6), 99, 10}, -5, -1, true},
        {"the smaller", {124, v1, kCharacter | Calc(7), 99, 10}, -5, -5, true},
        {"absolute value", {124, v1, kCharacter | Calc(8), 99, 10}, 3, 1, true},
        {"the player's id", {124, v1, kCharacter, -2, 10}, 0, -2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetVar(1, c.before);
        // The flag is cleared so each case shows whether its own run set it. Modes 1 to 4 set it
        // even when calculation 9 or 15 stores nothing; modes 0 and 5 leave it alone.
        g_Map.needsRefresh = 0;
        Run(c.args);
        EXPECT_EQ(Var(1), c.after);
        EXPECT_EQ(g_Map.needsRefresh, c.refresh ? 1 : 0);
    }

    // |INT_MIN| and the six-digit clamp.
    g_InputManager.mouseWheel = INT_MIN;
    // Other kind 10 reads the mouse wheel. The absolute value of INT_MIN is held at 2000000000.
    EXPECT_EQ(Info(kOther | Calc(8), 10), 2000000000);
    g_InputManager.mouseWheel = -5000000;
    // With flag bit 0 set, a wheel of -5000000 comes back as -999999.
    EXPECT_EQ(Info(kOther | 1, 10), -999999);
}

TEST_F(InformationTest, IndirectTargets) {
    // A plain number names a normal variable; a code names itself.
    SetVar(1, 15);
    // Flag bit 4 makes variable 1's value the target. Here 15 is a plain number, so variable 15
    // gets the player's id -2 and variable 1 keeps 15.
    Run({124, kV0 + 1, kCharacter | (1 << 4), -2, 10});
    EXPECT_EQ(Var(15), -2);
    EXPECT_EQ(Var(1), 15);
    SetVar(1, kV0 + 3);
    SetVar(3, 4);
    // Now variable 1 holds the code for variable 3, so calculation 1 adds -2 to its 4 and stores
    // 2.
    Run({124, kV0 + 1, kCharacter | (1 << 4) | Calc(1), -2, 10});
    EXPECT_EQ(Var(3), 2);
}

TEST_F(InformationTest, CharacterKinds) {
    // Event 5 stands at half tile (7, 9) with height 6, direction 4, one extra byte 3 and pattern
    // 2. The copied record gains a second page with trigger 3 and extra bytes 0, 11 and 12.
    UseMap(40, 30);
    Game_Event& e = AddEvent(5, 7, 9);
    e.height = 6;
    e.direction = 4;
    e.extraBytes = {3};
    e.pattern = 2;
    MapEventData record = *e.data;
    record.pages.resize(2);
    record.pages[1].conditions.trigger = 3;
    record.pages[1].extraBytes = {0, 11, 12};
    // The event's data is a shared const record, so the edited copy replaces it whole.
    e.data = std::make_shared<const MapEventData>(record);
    Stand(g_Player, 4, 2);
    g_Player.pattern = 1;
    struct Case {
        int32_t ref, kind, expected;
    };
    // Kinds 0 and 1 are tile coordinates, half tiles 7 and 9 halved to 3 and 4, and kinds 2 and 3
    // are the half-tile values. Reference -1 names the running map event 5 and -2 names the
    // player.
    const std::vector<Case> withoutPage{
        {5, 0, 3}, {5, 1, 4}, {5, 2, 7}, {5, 3, 9}, {5, 4, 6}, {5, 5, 4}, {5, 8, 3}, {5, 10, 5}, {5, 11, 1},
        {5, 12, 0}, {5, 13, -1}, {5, 14, 0}, {5, 16, 0}, {5, 17, 0}, {5, 18, 0}, {5, 21, 0}, {5, 23, 0},
        {-2, 12, 0}, {-2, 13, 0}, {-2, 16, 1}, {-2, 17, 0}, {-3, 16, 1}, {-1, 10, 5},
    };
    for (const Case& c : withoutPage) {
        // Passing 5 as the map event makes reference -1 resolve to event 5.
        EXPECT_EQ(Info(kCharacter, c.ref, c.kind, 5), c.expected) << c.ref << " kind " << c.kind;
    }
    e.extraBytes.clear();
    // With no extra bytes, kind 8 reads -1.
    EXPECT_EQ(Info(kCharacter, 5, 8), -1);
    g_BasicData.settingShorts[kBasicDataVersion] = 229;
    // Below version 230, kind 13 without a page reads 0 instead of -1.
    EXPECT_EQ(Info(kCharacter, 5, 13), 0);

    // With page index 1, the page kinds read the second page: trigger 3, then extra bytes 11 and
    // 12.
    e.pageIndex = 1;
    for (const Case& c : {Case{5, 12, 2}, Case{5, 13, 3}, Case{5, 14, 11}, Case{5, 15, 12}, Case{5, 16, 2}}) {
        EXPECT_EQ(Info(kCharacter, c.ref, c.kind), c.expected) << "page, kind " << c.kind;
    }
    record.pages[1].extraBytes = {0, 11};
    e.data = std::make_shared<const MapEventData>(record);
    EXPECT_EQ(Info(kCharacter, 5, 14), 0) << "a page with fewer than 3 extra bytes";

    // Patterns by layout while moving: "T" counts from 1, "TX" adds the pattern count.
    e.moving = 1;
    e.layout = 1;
    // Pattern 2 reads as 3 under layout 1 and as 2 + 3 under layout 2. A negative layout, or an
    // event that is not moving, reads 0.
    EXPECT_EQ(Info(kCharacter, 5, 16), 3);
    e.layout = 2;
    EXPECT_EQ(Info(kCharacter, 5, 16), 2 + 3);
    e.layout = -1;
    EXPECT_EQ(Info(kCharacter, 5, 16), 0);
    e.moving = 0;
    e.layout = 1;
    EXPECT_EQ(Info(kCharacter, 5, 16), 0);

    // Moving: the player looks two frames back, the others one.
    g_Player.pixelStepX2 = 3;
    EXPECT_EQ(Info(kCharacter, -2, 17), 1);
    e.pixelStepX2 = 3;
    EXPECT_EQ(Info(kCharacter, 5, 17), 0);
    e.pixelStepY1 = -1;
    EXPECT_EQ(Info(kCharacter, 5, 17), 1);

    // Off screen.
    Stand(e, 60, 9);
    EXPECT_EQ(Info(kCharacter, 5, 11), 0);

    // The reference is a value read once more as a code.
    SetVar(2, 5);
    SetVar(3, kV0 + 2);
    // Code kV0 + 3 reads variable 3. Its value kV0 + 2 names variable 2, which holds 5, so the
    // reference is event 5 and kind 10 gives its id 5.
    EXPECT_EQ(Info(kCharacter, kV0 + 3, 10), 5);
}

TEST_F(InformationTest, WithoutAMapNothingDividesByZero) {
    // On a 0 by 0 map the coordinates are halved without wrapping: -7 gives -3 and 9 gives 4. Kind
    // 11 reads 0.
    UseMap(0, 0);
    Stand(g_Player, -7, 9);
    for (auto [kind, expected] : {std::pair{0, -3}, std::pair{1, 4}, std::pair{2, -7}, std::pair{3, 9},
                                  std::pair{11, 0}}) {
        EXPECT_EQ(Info(kCharacter, -2, kind), expected) << kind;
    }
    AddEvent(1, 0, 0);
    // Other kind 13 reads -1 here even though an event exists.
    EXPECT_EQ(Info(kOther, 13), -1);
}

class PositionTest : public InformationTest {
protected:
    void SetUp() override {
        InformationTest::SetUp();
        // The map is 10 by 8 with 48 chip attributes. Layer 0 cells hold the chip minus 32, while
        // layer 1 and 2 cells hold (autotile + 1) * 100000 plus a remainder.
        UseMap(10, 8);
        g_Map.chipAttributes.assign(48, 0);
        // Chip 40 is impassable and has tag 7. Chip 6 carries the star, row-priority and counter
        // flags and has tag 9. Autotile 5 has tag 2.
        g_Map.chipAttributes[40] = kChipImpassable;
        g_Map.chipAttributes[6] = kChipStar | kChipRowPriority | kChipCounter;
        g_Map.terrainTags[40] = 7;
        g_Map.terrainTags[5] = 2;
        g_Map.terrainTags[6] = 9;
        g_BasicData.settingBytes[kBasicTallCollision] = 0;
        g_Map.mapData.Cell(0, 1, 1) = 40 - 32;
        g_Map.mapData.Cell(0, 2, 3) = 40 - 32;
        g_Map.mapData.Cell(1, 2, 3) = (5 + 1) * 100000 + 4444;
        g_Map.mapData.Cell(0, 4, 4) = 33 - 32;
        g_Map.mapData.Cell(2, 4, 4) = (6 + 1) * 100000 + 1234;
        g_Map.mapData.Cell(1, 6, 1) = (20 + 1) * 100000;
        g_Map.mapData.Cell(0, 7, 7) = 47 + 10 - 32;  // beyond the attribute list
    }
};

TEST_F(PositionTest, Kinds) {
    // Events 3 and 4 stand at half tiles (9, 5) and (8, 4), which both lie in tile (4, 2).
    AddEvent(3, 9, 5);
    AddEvent(4, 8, 4);
    struct Case {
        const char* name;
        int32_t kind;
        bool half;
        int32_t x, y, expected;
    };
    // Tile (2, 3) stacks chip 40 on layer 0 and autotile 5 on layer 1. Half tile (2, 3) is tile
    // (1, 1), which holds only chip 40, so it is blocked. On the 10 by 8 map, (12, 11) wraps to
    // (2, 3).
    const std::vector<Case> cases{
        {"the first in list order in tile units", 1, false, 4, 2, 3},
        {"event in half tiles", 1, true, 8, 4, 4},
        {"no event", 1, false, 0, 0, -1},
        {"blocked tile", 2, false, 1, 1, 1},
        {"blocked half tile", 2, true, 2, 3, 1},
        {"a chip above hides the one below", 2, false, 2, 3, 0},
        {"open tile", 2, false, 0, 0, 0},
        {"open half tile", 2, true, 0, 0, 0},
        {"topmost chip", 4, false, 4, 4, 6},
        {"topmost below an empty layer 2", 4, false, 2, 3, 5},
        {"layer 0 chip, older numbering", 5, false, 2, 3, 40 - 16},
        {"layer 1 autotile", 6, false, 2, 3, 5},
        {"autotile with no older number", 6, false, 6, 1, -1},
        {"layer 2 empty", 7, false, 2, 3, 0},
        {"outside wraps", 5, false, 12, 11, 40 - 16},
        {"tag of layer 0 in tiles", 8, false, 2, 3, 7},
        {"tag of layer 1 in half tiles", 9, true, 5, 7, 2},
        {"tag of the topmost tagged layer", 0, false, 2, 3, 2},
        {"no tile renderer", 11, false, 2, 3, -1},
        {"no autotile there", 13, false, 0, 0, -1},
        {"attribute bits", 19, false, 4, 4, 1 | (1 << 1) | (2 << 3)},
        {"no attributes", 18, false, 4, 4, 0},
        {"index beyond the attributes", 17, false, 7, 7, -1},
        {"kind 20", 20, false, 2, 3, 0},
    };
    g_BasicData.settingShorts[kBasicDataVersion] = 229;  // chip numbers in the older numbering
    for (const Case& c : cases) {
        EXPECT_EQ(Info(PositionKind(c.kind) | (c.half ? kHalf : 0), c.x, c.y), c.expected) << c.name;
    }
    // An event standing there blocks kind 3 only.
    EXPECT_EQ(Info(PositionKind(2), 4, 2), 0);
    EXPECT_EQ(Info(PositionKind(3), 4, 2), 1);
    // One fading out is passed over.
    g_Map.events[0].StartErase(30);
    EXPECT_EQ(Info(PositionKind(1), 4, 2), 4);
}

// The kinds that depend on Game.dat: tall collision (setting byte 9) in tile units, and the older
// terrain-tag rule in half tiles; the layer tags in tile units read the tile's own chips.
TEST_F(PositionTest, TallCollisionAndTheDataVersion) {
    // Chip 41 at tile (5, 2) blocks only its upper half. Chips 42 to 44 carry tags 3, 4 and 8 for
    // the data-version cases.
    g_Map.chipAttributes[41] = kChipQuarters | kChipBlockUp | kChipBlockRight;  // upper half blocked
    g_Map.mapData.Cell(0, 5, 2) = 41 - 32;
    g_Map.terrainTags[42] = 3;
    g_Map.terrainTags[43] = 4;
    g_Map.terrainTags[44] = 8;
    g_Map.mapData.Cell(0, 4, 2) = 42 - 32;
    g_Map.mapData.Cell(0, 4, 3) = 43 - 32;
    g_Map.mapData.Cell(0, 2, 4) = 44 - 32;  // below and right of tile (2, 3), with a larger tag
    g_Map.mapData.Cell(0, 3, 3) = 44 - 32;
    struct Case {
        const char* name;
        int tall, version, kind;
        bool half;
        int32_t x, y, expected;
    };
    // Half tile (8, 5) lies in tile (4, 2), where chip 42 has tag 3, so version 202 reads 3.
    // Version 203 reads the half row below, which is tile (4, 3) with tag 4.
    const Case cases[] = {
        {"the lower half decides", 0, 230, 2, false, 5, 2, 0},
        {"tall collision reads the upper half too", 1, 230, 2, false, 5, 2, 1},
        {"tall collision on an open tile", 1, 230, 2, false, 3, 3, 0},
        {"any other setting blocks every tile", 2, 230, 2, false, 3, 3, 1},
        {"and so kind 3", 2, 230, 3, false, 3, 3, 1},
        {"half tiles ignore the setting", 2, 230, 2, true, 6, 6, 0},
        {"version 202 reads the half tile's own tile", 0, 202, 0, true, 8, 5, 3},
        {"version 202 takes layer 1 below an empty layer 2", 0, 202, 0, true, 4, 6, 2},
        {"later versions read the half row below", 0, 203, 0, true, 8, 5, 4},
        {"layer 0 tag of a tile", 0, 230, 8, false, 2, 3, 7},
        {"layer 0 tag of its lower half", 0, 230, 8, true, 4, 7, 7},
        {"layer 0 tag of the half tile below", 0, 230, 8, true, 4, 8, 8},
    };
    for (const Case& c : cases) {
        // Each case sets both settings, so no case depends on the one before it.
        g_BasicData.settingBytes[kBasicTallCollision] = static_cast<int8_t>(c.tall);
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(c.version);
        EXPECT_EQ(Info(PositionKind(c.kind) | (c.half ? kHalf : 0), c.x, c.y), c.expected) << c.name;
    }
}

TEST_F(PositionTest, AnOutsidePositionIsReportedOncePerRunInTestPlay) {
    dunro_test::DatabaseReports reports;
    // Reports are made only in test play.
    g_TestPlay = 1;
    Info(PositionKind(2), 3, 3);
    EXPECT_TRUE(reports.Take().empty()) << "inside";
    // Half tile (20, 3) is one past the 20 half-tile width of the 10 by 8 map. The message gives
    // the limits as 20 and 16.
    Info(PositionKind(2) | kHalf, 20, 3);
    auto got = reports.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, FormatString(LocalizeText("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), 20, 3, 20, 16));
    EXPECT_EQ(got[0].title,
              LocalizeText("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"));
    // Tile (-1, 0) is outside as well, but the first report has disarmed the check.
    Info(PositionKind(2), -1, 0);
    EXPECT_TRUE(reports.Take().empty()) << "only once";
    g_GameState = GameState();  // the records a restart builds anew do not arm it again
    g_SystemState = SystemState();
    Info(PositionKind(2), -1, 0);
    EXPECT_TRUE(reports.Take().empty()) << "once per run, not per restart";

    // The stop marker keeps the check armed and silent; older data only disarms it.
    g_RunState.positionCheckArmed = true;
    g_TestPlayOptions = 1;
    Info(PositionKind(2), -1, 0);
    EXPECT_TRUE(reports.Take().empty());
    g_TestPlayOptions = 0;
    g_BasicData.settingShorts[kBasicDataVersion] = 229;
    // Version 229 disarms the check silently, so the version 230 read after it is silent too.
    Info(PositionKind(2), -1, 0);
    g_BasicData.settingShorts[kBasicDataVersion] = 230;
    Info(PositionKind(2), -1, 0);
    EXPECT_TRUE(reports.Take().empty());
    // The check is armed again, but outside test play nothing is reported.
    g_RunState.positionCheckArmed = true;
    g_TestPlay = 0;
    Info(PositionKind(2), -1, 0);
    EXPECT_TRUE(reports.Take().empty()) << "not in test play";
}

TEST_F(InformationTest, SystemKinds) {
    // Sets up the values the other kinds read: map 4, tileset 3, two events, mouse buttons,
    // position and movement, BGM 5 and BGS 2.
    UseMap(12, 9);
    g_Map.mapId = 4;
    g_Map.mapData.info.tileSetId = 3;
    AddEvent(1, 0, 0);
    AddEvent(2, 4, 2);
    g_InputManager.mouseHeld[0] = 1;
    g_InputManager.mousePressed[1] = 1;
    g_InputManager.mouseHeld[1] = 1;
    g_InputManager.mouseX = 70;
    g_InputManager.mouseY = 52;
    g_InputManager.mouseDX = -4;
    g_SystemState.currentBgm = 5;
    g_SystemState.currentBgs = 2;
    g_GameState.fileSoundSlotBase = {4, 10, 10};
    // The fake reader reports 3145728 kB available in /proc/meminfo. Kind 23 turns that into 3072
    // (3145728 / 1024).
    static const auto source = MemoryInfoSource{
        [](const char* path) -> std::string {
            return std::string(path) == "/proc/meminfo" ? "MemTotal: 9 kB\nMemAvailable: 3145728 kB\n" : "9 1024 0";
        },
        [] { return uint64_t{4096}; },
        [] { return uint64_t{0}; },
    };
    SetMemoryInfoSourceForTest(&source);
    struct Case {
        int32_t kind, expected;
    };
    for (const Case& c : {Case{0, 4}, Case{1, -1}, Case{2, 2}, Case{7, 1}, Case{8, 2}, Case{9, 0}, Case{11, -4},
                          Case{13, 2}, Case{14, 2}, Case{15, 12}, Case{16, 9}, Case{17, -1}, Case{18, -1}, Case{19, -1},
                          Case{20, 70}, Case{21, 52}, Case{22, 4}, Case{23, 3072}, Case{25, 3}, Case{26, 2},
                          Case{27, 0}}) {
        // Each read runs as map event 2.
        EXPECT_EQ(Info(kOther, c.kind, 0, 2), c.expected) << c.kind;
    }
    // A pending transfer names the map it goes to.
    g_GameState.transferPending = 1;
    g_GameState.requestedMap = 8;
    EXPECT_EQ(Info(kOther, 0), 8);
    // The event under the mouse follows the scroll; none there gives -1.
    g_Map.scrollX = 4 * 64;
    // Scrolling by 4 * 64 moves the map under the mouse, so no event is found there.
    EXPECT_EQ(Info(kOther, 13), -1);

    // The main interpreter's innermost call.
    CommandList mainList{Cmd(0), Cmd(0), Cmd(-1)};
    Game_Interpreter& main = *MainInterpreter();
    main.Start(&mainList, 6, -1);
    main.line = 1;
    EXPECT_EQ(Info(kOther, 18), 6);
    EXPECT_EQ(Info(kOther, 19), 1);
    Game_Interpreter& child = main.AddChild();
    child.Start(&mainList, -1, 7);
    child.line = 2;
    EXPECT_EQ(Info(kOther, 18), 500007);
    EXPECT_EQ(Info(kOther, 19), 2);
    // Clears the main interpreter so it no longer points at mainList, which is local to this test.
    main.children.clear();
    main.Clear();
}

TEST_F(InformationTest, LanguageNumberOverTheWholeLocaleTable) {
    const std::vector<std::pair<int, int32_t>> table{{0, 1}, {1, 1},   {2, 6},   {3, 5},   {4, 4},  {5, 2},
                                                     {6, 3}, {7, 0},   {8, 0},   {9, 0},   {10, 0}, {99, 0},
                                                     {105, 2}, {101, 1}, {110, 0}, {200, 1}, {255, 0}};
    for (auto [locale, expected] : table) {
        // The setting is an int8_t, so locales 200 and 255 are stored as -56 and -1. The table
        // expects 1 and 0 for them.
        g_BasicData.settingBytes[kBasicTextLocale] = static_cast<int8_t>(locale);
        EXPECT_EQ(Info(kOther, 24), expected) << locale;
    }
}

TEST_F(InformationTest, AMissingPictureReadsMinusOne) {
    // A picture that was never shown reads -1. With calculation 1, that -1 is added to the 0x5EED
    // seed.
    EXPECT_EQ(Info(kPicture, 12, 0), -1);
    EXPECT_EQ(Info(kPicture | Calc(1), 12, 5), 0x5EED - 1);
}

}  // namespace
