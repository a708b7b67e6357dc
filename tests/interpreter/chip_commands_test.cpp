// The chip and tileset commands (230, 231, 240, 241, 242) on a small current map.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/files/tileset.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::Cmd;

constexpr int32_t kWidth = 10;
constexpr int32_t kHeight = 8;
// Code of variable 0; kV0 + n reads variable n.
constexpr int32_t kV0 = 2000000;

// Saves the current map and tileset list, then builds an empty map of base chip 0 with known
// attribute lists.
class ChipCommandTest : public dunro_test::InterpreterFixture {
protected:
    ChipCommandTest() : InterpreterFixture({.variables = 10}) {}

    void SetUp() override {
        InterpreterFixture::SetUp();
        savedMap_ = g_Map.mapData;
        savedTileSets_ = g_Map.tileSets;
        g_Map.mapData = MapData();
        g_Map.mapData.info.width = kWidth;
        g_Map.mapData.info.height = kHeight;
        g_Map.mapData.ResizeLayers();
        // A map of base chips only.
        std::fill(g_Map.mapData.layers.begin(), g_Map.mapData.layers.end(), 0);
        // The live attribute list and the tileset's copy differ (0 and 7), so a test can see which
        // one a command restored.
        g_Map.chipAttributes.assign(40, 0);
        g_Map.tilesetChipAttributes.assign(40, 7);
        g_SystemState.tileRendering = 0;
        g_SystemState.autoMoveWhileEvents = 0;
        g_GameState.tilesetChanged = 0;
        interp.Setup(false);
    }
    void TearDown() override {
        g_Map.mapData = savedMap_;
        g_Map.tileSets = savedTileSets_;
        g_Map.chipAttributes.clear();
        g_Map.tilesetChipAttributes.clear();
        g_SystemState.tileRendering = 0;
        g_SystemState.autoMoveWhileEvents = 0;
        InterpreterFixture::TearDown();
    }

    // Runs one command through the dispatcher; each returns true and the run steps past it.
    void Run(int32_t code, std::initializer_list<int32_t> args) {
        list = {Cmd(code, args), Cmd(-1)};
        interp.Start(&list, -1, -1);
        ASSERT_TRUE(interp.ExecuteCommands());
        EXPECT_EQ(interp.line, 0);
    }
    // Layers are counted from 0 here, while the commands count them from 1.
    static int32_t& At(int layer, int x, int y) { return g_Map.mapData.Cell(layer, x, y); }

    Game_Interpreter interp;
    CommandList list;

private:
    MapData savedMap_;
    TileSetList savedTileSets_;
};

// Command 242 takes a layer, x, y, width, height and chip. It fills the rectangle, clipped to the
// map, and recomputes the edge patterns of the filled cells and of the ring around them; cells
// farther out keep 0. A lone cell at 4,4 gets 600000, but the same fill at 0,0 gets 604120,
// because its off-map sides count as matching.
TEST_F(ChipCommandTest, RewriteFillsAndRedoesTheEdges) {
    struct Cell {
        int x, y;
        int32_t value;
    };
    struct Case {
        const char* name;
        int32_t layer, x, y, w, h, chip;  // the chip as the command stores a literal
        std::vector<Cell> expected;
    };
    const Case cases[] = {
        {"one autotile cell alone", 1, 4, 4, 1, 1, 5, {{4, 4, 600000}, {3, 4, 0}, {5, 5, 0}}},
        {"a two-cell strip", 1, 4, 4, 2, 1, 5, {{4, 4, 600202}, {5, 4, 602020}}},
        {"outside the map counts as the same", 1, 0, 0, 1, 1, 5, {{0, 0, 604120}}},
        {"autotile 0 keeps its full pattern", 1, 4, 4, 1, 1, 0, {{4, 4, 104444}}},
        {"the first base chip", 1, 4, 4, 1, 1, 8, {{4, 4, 0}}},
        {"base chips count from 32", 1, 4, 4, 1, 1, 9, {{4, 4, 1}}},
        {"the inside keeps 4444", 1, 2, 2, 3, 3, -34, {{3, 3, 3204444}, {2, 2, 3200214}}},
        {"a width past the map fills to its edge", 1, kWidth - 1, 2, 5, 2, 5,
         {{kWidth - 1, 2, 600214}, {kWidth - 1, 3, 601402}, {kWidth - 1, 4, 0}, {kWidth - 2, 2, 0}}},
        {"layer 3", 3, 4, 4, 1, 1, 5, {{4, 4, 600000}}},
    };
    for (const Case& c : cases) {
        // The map is cleared before each case so that patterns left by the last case do not affect
        // the neighbours.
        std::fill(g_Map.mapData.layers.begin(), g_Map.mapData.layers.end(), 0);
        Run(242, {c.layer, c.x, c.y, c.w, c.h, c.chip});
        for (const Cell& e : c.expected) {
            EXPECT_EQ(At(c.layer - 1, e.x, e.y), e.value) << c.name << " at " << e.x << "," << e.y;
        }
    }
}

// A damaged map may hold cells up to the top of the int range: the last autotile number still
// matches its neighbours.
TEST_F(ChipCommandTest, RewriteMatchesTheHighestAutotileNumbers) {
    // Here the neighbours hold values near INT32_MAX. Both ring cells get new edge values, and the
    // cell two columns away keeps its own.
    At(0, 3, 4) = 2147450000;
    At(0, 2, 4) = 2147400000;
    At(0, 3, 3) = INT32_MAX;
    Run(242, {1, 4, 4, 1, 1, 9});
    EXPECT_EQ(At(0, 3, 4), 2147403120);
    EXPECT_EQ(At(0, 3, 3), 2147400011);
    EXPECT_EQ(At(0, 2, 4), 2147400000) << "outside the ring";
}

// Each of these is refused: layer 0 or 4, x or y at or past the map's edge, a negative x, and chip
// 100. The map stays as it was, and the dispatch still returns true.
TEST_F(ChipCommandTest, RewriteRefusesBadLayersChipsAndPositions) {
    const std::vector<int32_t> before = g_Map.mapData.layers;
    for (const std::vector<int32_t>& args : std::vector<std::vector<int32_t>>{
             {0, 1, 1, 1, 1, 5}, {4, 1, 1, 1, 1, 5}, {1, kWidth, 1, 1, 1, 5}, {1, 1, kHeight, 1, 1, 5},
             {1, -1, 1, 1, 1, 5}, {1, 1, 1, 1, 1, 100}}) {
        // Code 242 is placed alone and the arguments are appended, so each list can carry its own
        // arguments.
        list = {Cmd(242), Cmd(-1)};
        list[0].args.insert(list[0].args.end(), args.begin(), args.end());
        interp.Start(&list, -1, -1);
        ASSERT_TRUE(interp.ExecuteCommands());
    }
    EXPECT_EQ(g_Map.mapData.layers, before);
}

// A rectangle of no width fills nothing but still gives the cells around (x0, y0) their edges.
TEST_F(ChipCommandTest, EmptyRectangleStillRedoesTheRingAround) {
    // The zero-width fill leaves 4,4 at 0 but gives 3,4 the value 600000 that a lone cell gets.
    At(0, 3, 4) = 604444;  // a lone autotile cell whose stored edges are stale
    At(0, 6, 4) = 604444;  // out of the ring: stays stale
    Run(242, {1, 4, 4, 0, 1, 9});
    EXPECT_EQ(At(0, 4, 4), 0);
    EXPECT_EQ(At(0, 3, 4), 600000);
    EXPECT_EQ(At(0, 6, 4), 604444);
}

TEST_F(ChipCommandTest, ChipNumbersFromVariablesAndTileRendering) {
    g_Variables.variableSets[0][1] = 5;
    Run(242, {1, 4, 4, 1, 1, kV0 + 1});  // a chip index held in a variable
    EXPECT_EQ(At(0, 4, 4), 600000);

    // Command 240 sets a chip attribute by index. With tileRendering 1, the same index 0 lands on
    // entry 1.
    Run(240, {0, 0x10});
    EXPECT_EQ(g_Map.chipAttributes[0], 0x10);
    g_SystemState.tileRendering = 1;
    Run(240, {0, 0x20});
    EXPECT_EQ(g_Map.chipAttributes[1], 0x20);
    EXPECT_EQ(g_Map.chipAttributes[0], 0x10);
    Run(242, {1, 0, 0, 1, 1, 8});
    EXPECT_EQ(At(0, 0, 0), 0);  // no shift for rewritten chips
    EXPECT_EQ(g_GameState.tilesetChanged, 1);
}

// An index out of range changes no entry, yet graphics are flagged for reload every time. A very
// low index copies the tileset's attribute list, the sevens, back over the live list.
TEST_F(ChipCommandTest, ChipSettingRestoresAndAlwaysReloads) {
    Run(240, {1000, 5});  // base chip 1032: out of range
    EXPECT_EQ(g_GameState.graphicsReloaded, 1);
    EXPECT_EQ(g_Map.chipAttributes, std::vector<int32_t>(40, 0));
    g_GameState.graphicsReloaded = 0;
    Run(240, {-1000000, 99});
    EXPECT_EQ(g_Map.chipAttributes, std::vector<int32_t>(40, 7));
    EXPECT_EQ(g_GameState.graphicsReloaded, 1);
}

// Command 241 switches the map to the tileset at the given index. Only an index from 0 up to below
// the list count takes effect.
TEST_F(ChipCommandTest, ChangeTilesetCopiesEverythingOrNothing) {
    TileSet other;
    other.chipFiles.assign(32, "");
    other.chipFiles[0] = "base.png";
    other.chipFiles[31] = "auto31.png";
    other.chipAttributes.assign(48, 3);
    other.terrainTags.assign(48, 2);
    g_Map.tileSets = TileSetList();
    g_Map.tileSets.Items().push_back(other);

    // The fresh list's own tileset and this one: 2 (exactly the count), or below 0, change nothing.
    ASSERT_EQ(g_Map.tileSets.GetCount(), 2);
    for (int32_t t : {2, -1}) {
        Run(241, {t});
        EXPECT_EQ(g_GameState.graphicsReloaded, 0) << t;
        EXPECT_EQ(g_GameState.characterGraphicsChanged, 0) << t;
        EXPECT_EQ(g_Map.chipAttributes.size(), 40u) << t;
    }

    // Variable 2 holds 1, so the index comes in through kV0 + 2 and picks the added tileset.
    g_Variables.variableSets[0][2] = 1;
    Run(241, {kV0 + 2});
    // File 0 becomes the tileset image and file 31 becomes autotile name 30. Both attribute lists
    // and the terrain tags take the tileset's values.
    EXPECT_EQ(g_Map.tilesetImageName, "base.png");
    EXPECT_EQ(g_Map.autotileNames[30], "auto31.png");
    EXPECT_EQ(g_Map.chipAttributes, std::vector<int32_t>(48, 3));
    EXPECT_EQ(g_Map.tilesetChipAttributes, std::vector<int32_t>(48, 3));
    EXPECT_EQ(g_Map.terrainTags, std::vector<uint8_t>(48, 2));
    EXPECT_EQ(g_GameState.graphicsReloaded, 1);
    EXPECT_EQ(g_GameState.characterGraphicsChanged, 1);
    // tilesetChanged is raised only while tileRendering is on, as the next switch shows.
    EXPECT_EQ(g_GameState.tilesetChanged, 0);
    g_SystemState.tileRendering = 1;
    Run(241, {0});
    EXPECT_EQ(g_GameState.tilesetChanged, 1);
}

// 230 sets autoMoveWhileEvents to 1 and 231 sets it back to 0.
TEST_F(ChipCommandTest, AutonomousMovementSwitch) {
    Run(230, {});
    EXPECT_EQ(g_SystemState.autoMoveWhileEvents, 1);
    Run(231, {});
    EXPECT_EQ(g_SystemState.autoMoveWhileEvents, 0);
}

}  // namespace
