// The tile renderer's rules that need no drawing: the visible range, the autotile answers, the pass
// bookkeeping and the faults of bad maps and tables. Cache handles here are plain numbers: the kit
// is not open, so drawing them does nothing and the per-cell record shows what would be drawn.
#include "map/tilemap_renderer.h"

#include <gtest/gtest.h>

#include <tuple>

#include "map/game_map.h"
#include "presentation/graphic_cache.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_reports.h"

namespace {

class TilemapRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {g_TileSize, g_ScreenWidth, g_ScreenHeight, g_ScreenScale};
        g_TileSize = 16;
        g_ScreenWidth = 160;
        g_ScreenHeight = 120;
        g_ScreenScale = 1;
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_Map = Game_Map();
        g_GraphicCache = GraphicCache{};
    }
    void TearDown() override {
        g_GraphicCache = GraphicCache{};
        g_Map = Game_Map();
        g_SystemState = SystemState();
        g_GameState = GameState();
        std::tie(g_TileSize, g_ScreenWidth, g_ScreenHeight, g_ScreenScale) = saved_;
    }
    // A w x h map of `fill`, chip attributes for the 32 autotile numbers and `baseChips` base tiles.
    static void SetMap(int w, int h, int fill, int baseChips) {
        g_Map.mapData.info.width = w;
        g_Map.mapData.info.height = h;
        g_Map.mapData.layers.assign(static_cast<size_t>(3 * w * h), fill);
        g_Map.chipAttributes.assign(static_cast<size_t>(32 + baseChips), 0);
    }
    // A tileset of `cells` cells in the graphic cache, as the renderer finds it by name.
    static void FakeTileset(int cells) {
        g_Map.tilesetImageName = "tiles.png";
        g_GraphicCache.indexByName["tiles.png"] = 0;
        g_GraphicCache.names.push_back("tiles.png");
        std::vector<int> handles(static_cast<size_t>(cells + 1));
        for (size_t i = 0; i < handles.size(); ++i) handles[i] = 1000 + static_cast<int>(i);
        g_GraphicCache.handles.push_back(handles);
    }
    static int Done(const TilemapRenderer& t, int row, int column) {
        // Rows index the grid by row offset + r, columns by c - first column.
        const auto& range = g_GameState.renderCache;
        return t.layerDone[static_cast<size_t>((range[5] + row) * TilemapRenderer::kGrid + (column - range[0]))];
    }
    std::tuple<int, int, int, int> saved_;
};

TEST(TileRangeTest, RangeFollowsScreenTileSizeAndZoom) {
    struct Case {
        const char* name;
        TileRangeInput in;
        std::array<int, 6> expected;  // first column, first row, end column, end row, offsets
    } cases[] = {
        // 480 - 16 x 32 + 32 = 0 adds no row.
        {"T 32, 640 x 480", {32, 640, 480, 1, 0, 100, 0, 0, false}, {-1, -1, 21, 16, 1, 2}},
        // 240 - 16 x 16 + 32 = 16 adds one.
        {"T 16, 320 x 240", {16, 320, 240, 1, 0, 100, 0, 0, false}, {-1, -1, 22, 17, 1, 2}},
        {"scale 2 counts game pixels", {16, 640, 480, 2, 0, 100, 0, 0, false}, {-1, -1, 22, 17, 1, 2}},
        {"expansion at zoom 100", {32, 640, 480, 1, 1, 100, 320, 240, false}, {-1, -1, 23, 18, 1, 2}},
        // Zoomed out the range widens, up to 150 columns and rows.
        {"zoom 50, expansion", {16, 640, 480, 1, 1, 50, 320, 240, false}, {-22, -17, 69, 54, 22, 17}},
        {"zoom 10: capped at 150 around the middle", {16, 640, 480, 1, 1, 10, 320, 240, false}, {-40, -45, 109, 104, 40, 45}},
        // Zoomed far right: columns start far from 0, the offset stays 1.
        {"zoom 200 at x 20,000", {16, 160, 120, 1, 1, 200, 20000, 60, false}, {624, 0, 633, 8, 1, 2}},
        {"image list: ten rows up", {32, 640, 480, 1, 0, 100, 320, 240, true}, {-1, -11, 23, 18, 1, 11}},
        {"image list at zoom 0 counts 1", {32, 640, 480, 1, 0, 0, 0, 0, true}, {1025, 770, 1174, 919, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeTileRange(c.in), c.expected) << c.name;
}

TEST_F(TilemapRendererTest, PassesCarryEachCellFromLayerToLayer) {
    SetMap(12, 9, 0, 8);
    FakeTileset(8);
    g_Map.chipAttributes[32 + 2] = kChipRowPriority;  // tile 2: above characters, by row
    g_Map.chipAttributes[32 + 3] = kChipStar;         // tile 3: above everything
    g_Map.mapData.Cell(0, 1, 1) = 1;
    g_Map.mapData.Cell(1, 1, 1) = 2;
    g_Map.mapData.Cell(2, 1, 1) = 3;
    g_Map.mapData.Cell(0, 3, 1) = 3;  // holds the whole cell until pass 2
    g_Map.mapData.Cell(1, 3, 1) = 1;
    g_Map.mapData.Cell(2, 3, 1) = 4;
    g_Map.mapData.Cell(0, 5, 1) = 9;  // past the tileset: skipped, the layers above still drawn
    g_Map.mapData.Cell(1, 5, 1) = 3;
    g_Map.mapData.Cell(2, 5, 1) = 9;
    TilemapRenderer t;
    g_GameState.renderCache[0] = kTileRangeUnset;
    t.DrawLayers(0, -1);
    EXPECT_EQ(g_GameState.renderValue, &t);
    EXPECT_EQ(Done(t, 1, 1), 0);
    EXPECT_EQ(Done(t, 1, 3), -1);
    EXPECT_EQ(Done(t, 1, 5), -1);
    EXPECT_EQ(Done(t, 0, 0), 2);
    t.DrawLayers(1, 0);  // another row leaves row 1 alone
    EXPECT_EQ(Done(t, 1, 1), 0);
    t.DrawLayers(1, 1);
    EXPECT_EQ(Done(t, 1, 1), 1);
    EXPECT_EQ(Done(t, 1, 3), -1);
    t.DrawLayers(2, -1);
    EXPECT_EQ(Done(t, 1, 1), 2);
    EXPECT_EQ(Done(t, 1, 3), 2);
    EXPECT_EQ(Done(t, 1, 5), 1);
}

TEST_F(TilemapRendererTest, MissingPrioritiesReadZeroAndStaleEntriesDrawNothing) {
    SetMap(4, 4, 100'000, 2);  // empty cells; attributes for tiles 0 and 1 only
    FakeTileset(8);
    g_Map.chipAttributes[32 + 1] = kChipStar;
    g_Map.mapData.Cell(0, 1, 0) = 1;
    g_Map.mapData.Cell(0, 2, 0) = 6;  // no attribute entry: priority 0
    g_Map.mapData.Cell(0, 3, 0) = 2'000'000;  // autotile slot 18, no file
    TilemapRenderer t;
    ASSERT_EQ(t.priority.size(), 34u);
    t.DrawLayers(0, -1);
    EXPECT_EQ(Done(t, 0, 1), -1);
    EXPECT_EQ(Done(t, 0, 2), 0);
    EXPECT_EQ(Done(t, 0, 3), -1);

    // The cache emptied under the renderer: its entry number points nowhere, then at another image.
    g_GraphicCache = GraphicCache{};
    t.DrawLayers(0, -1);
    EXPECT_EQ(Done(t, 0, 2), -1);
    g_GraphicCache.names.push_back("face.png");
    g_GraphicCache.indexByName["face.png"] = 0;
    g_GraphicCache.handles.push_back(std::vector<int>(20, 7));
    t.DrawLayers(0, -1);
    EXPECT_EQ(Done(t, 0, 2), -1);
}

TEST_F(TilemapRendererTest, EmptyTilesetNameKeepsTheImageLoadedBefore) {
    SetMap(4, 4, 100'000, 8);
    FakeTileset(8);
    g_Map.mapData.Cell(0, 1, 1) = 3;
    TilemapRenderer t;
    g_Map.tilesetImageName.clear();  // a tileset without an image: reloaded, the old image stays
    t.DrawLayers(0, -1);
    EXPECT_EQ(t.tilesetName, "");
    EXPECT_EQ(Done(t, 1, 1), 0);
}

TEST_F(TilemapRendererTest, ZeroSizedMapDrawsNothingButPublishesTheRange) {
    for (int mode : {0, 1}) {
        SetMap(0, 0, 0, 0);
        g_SystemState.tileRendering = mode;
        g_GameState.renderCache[0] = kTileRangeUnset;
        TilemapRenderer t;
        t.scrollY = -40;
        t.DrawLayers(0, -1);
        t.DrawLayers(1, 3);
        t.DrawLayers(2, -1);
        EXPECT_NE(g_GameState.renderCache[0], kTileRangeUnset) << mode;
        EXPECT_EQ(t.scrollY, -40) << mode;
    }
}

TEST_F(TilemapRendererTest, RowsWrapOnAVerticallyLoopingMapAndShakeMovesTheScroll) {
    SetMap(12, 4, 0, 1);
    FakeTileset(1);
    TilemapRenderer t;
    t.scrollY = -20;  // above the map's top: wrapped into it first
    g_Map.shakeOffsetX = 3;
    t.DrawLayers(0, -1);
    EXPECT_EQ(t.scrollY, 4 * 16 - 20);
    EXPECT_EQ(t.scrollX, -3);
    // 44 / 16 = row 2 at the top; rows past the map's bottom are blank, then drawn once it loops.
    EXPECT_EQ(Done(t, 1, 2), 2);
    EXPECT_EQ(Done(t, 2, 2), -1);
    g_Map.loopY = 1;
    t.scrollY = 44;
    t.DrawLayers(0, -1);
    EXPECT_EQ(Done(t, 2, 2), 2);
}

TEST_F(TilemapRendererTest, AutotileAnswersForCommand) {
    SetMap(4, 4, 0, 0);
    g_Map.mapData.Cell(0, 1, 1) = 2'001'234;  // autotile 20, slot 18
    g_Map.mapData.Cell(1, 1, 1) = 500'000;    // autotile 5, slot 3: no file
    TilemapRenderer t;
    t.autotileLoaded[18] = true;
    t.autotileFrames[18] = 3;
    t.animationFrame = 4;  // frame 4 % 3 = 1
    struct Case {
        int type, x, y, layer;
        bool isAutotile;
        int expected;
    } cases[] = {
        {0, 2, 2, 0, false, 2345},     // all four digits, each + 1
        {0, 3, 2, 0, true, 3},         // quarter 1: the second digit
        {0, 2, 3, 0, true, 4},         // quarter 2
        {1, 2, 2, 0, false, 2},        // current frame, 1-based
        {2, 2, 2, 0, false, 3},
        {3, 2, 2, 0, false, -1},
        {3, 3, 3, 0, true, 2 * (3 * (2 * 4 + 1) + 1) + 2},  // bottom-right quarter, digit 4
        {4, 2, 2, 0, false, 60},
        {1, 2, 2, 1, false, 1},        // no loaded autotile: no frames
        {2, 2, 2, 1, false, 0},
        {4, 2, 2, 1, false, 0},
        {5, 2, 2, 0, false, 77},       // the number itself
        {9, 2, 2, 0, false, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.GetAutotileInfo(c.type, 77, c.x, c.y, c.layer, c.isAutotile), c.expected)
            << "type " << c.type << " at " << c.x << "," << c.y << " layer " << c.layer;
    }
}

TEST_F(TilemapRendererTest, ImageListStopsAtThePriorityOneSlotPastTheChip) {
    SetMap(4, 4, 100'000, 8);
    g_SystemState.tileRendering = 1;
    g_Map.chipAttributes[32 + 2] = kChipStar;  // slot 35: what tile 0 (slot 33) stops at
    g_Map.mapData.Cell(0, 1, 1) = 0;
    g_Map.mapData.Cell(0, 2, 1) = 2;  // slot 35 stops at entry 36: priority 0
    MapImageList& list = g_SystemState.mapImageList;
    list.Resize(36);
    TilemapRenderer t;
    // Images as a load would have left them (the kit is closed here).
    t.loadedImages.assign(36, {});
    for (int slot : {33, 35}) t.loadedImages[slot] = {1, {50}};
    t.DrawLayers(0, -1);
    const auto& range = g_GameState.renderCache;
    auto done = [&](int r, int c) {
        return t.imageLayerDone[static_cast<size_t>((range[5] + r) * TilemapRenderer::kGrid + (c - range[0]))];
    };
    EXPECT_EQ(done(1, 1), -1);
    EXPECT_EQ(done(1, 2), 0);
    t.DrawLayers(2, -1);
    EXPECT_EQ(done(1, 1), 0);
}

// Image-list cells: negative values name the first slots and are drawn (in tile mode 0 they end
// the program); a slot whose image holds cache entry 0 is one that did not load.
TEST_F(TilemapRendererTest, ImageListDrawsNegativeValuesAndSkipsIndexZero) {
    SetMap(4, 4, 100'000, 8);
    g_SystemState.tileRendering = 1;
    g_Map.mapData.Cell(0, 1, 1) = -32;  // slot 1
    g_Map.mapData.Cell(0, 2, 1) = -31;  // slot 2: its image did not load
    g_Map.mapData.Cell(0, 1, 2) = -33;  // slot 0
    g_SystemState.mapImageList.Resize(36);
    TilemapRenderer t;
    t.loadedImages.assign(36, {0, {50}});
    t.loadedImages[0].graphicIndex = 3;
    t.loadedImages[1].graphicIndex = 4;
    t.DrawLayers(0, -1);
    const auto& range = g_GameState.renderCache;
    auto done = [&](int r, int c) {
        return t.imageLayerDone[static_cast<size_t>((range[5] + r) * TilemapRenderer::kGrid + (c - range[0]))];
    };
    EXPECT_EQ(done(1, 1), 0) << "slot 1";
    EXPECT_EQ(done(2, 1), 0) << "slot 0";
    EXPECT_EQ(done(1, 2), -1) << "slot 2, not loaded";
}

TEST_F(TilemapRendererTest, NegativeTileEndsTheProgram) {
    SetMap(4, 4, 0, 1);
    g_Map.mapData.Cell(1, 2, 3) = -5;
    TilemapRenderer t;
    dunro_test::DatabaseReports reports;
    EXPECT_EXIT(t.DrawLayers(0, -1), ::testing::ExitedWithCode(1), "");
    // The dying process logged where the value lies: layer 2 (1-based), x 2, y 3.
    const auto logged = reports.Take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].hint.find("-5"), std::string::npos) << logged[0].hint;
    EXPECT_NE(logged[0].hint.find("2 X:2 Y:3"), std::string::npos) << logged[0].hint;
}

}  // namespace
