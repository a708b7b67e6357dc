// Passability, tile queries, scroll, shake and zoom of the current map, on maps made in memory.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "data/files/basic_data.h"
#include "map/game_map.h"
#include "services/startup_state.h"

namespace {

constexpr int32_t kEmpty = MapData::kEmptyCell;

// A stored tile value for a base chip index (32 and up).
constexpr int32_t Chip(int32_t index) { return index - 32; }

class MapQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {g_TileSize, g_ScreenWidth, g_ScreenHeight, g_ScreenScale, g_FrameStep};
        g_TileSize = 32;
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        g_ScreenScale = 1;
        g_FrameStep = 1;
        bytes_ = g_BasicData.settingBytes;
    }
    void TearDown() override {
        g_TileSize = saved_[0];
        g_ScreenWidth = saved_[1];
        g_ScreenHeight = saved_[2];
        g_ScreenScale = saved_[3];
        g_FrameStep = saved_[4];
        g_BasicData.settingBytes = bytes_;
    }
    // A w x h map of empty cells with `attributes` chips (index 0 the empty cell, attribute 0).
    static Game_Map Blank(int w, int h, std::vector<int32_t> attributes = std::vector<int32_t>(48, 0)) {
        Game_Map map;
        map.mapId = 1;
        map.mapData.info.width = w;
        map.mapData.info.height = h;
        map.mapData.ResizeLayers();
        map.chipAttributes = std::move(attributes);
        map.terrainTags.assign(map.chipAttributes.size(), 0);
        return map;
    }

    std::array<int, 5> saved_{};
    std::vector<int8_t> bytes_;
};

TEST_F(MapQueriesTest, ChipIndexWrapsOnEveryMapAndTellsAutotilesFromChips) {
    Game_Map map = Blank(3, 2);
    map.mapData.Cell(0, 2, 1) = Chip(40);
    map.mapData.Cell(1, 0, 0) = 400123;  // autotile slot 3
    EXPECT_EQ(map.GetChipIndex(5, 3, 0), 40);
    EXPECT_EQ(map.GetChipIndex(-1, -1, 0), 40);  // a map that does not loop wraps as well
    EXPECT_EQ(map.GetChipIndex(6, 4, 1), 3);
    EXPECT_EQ(map.GetChipIndex(0, 0, 2), 0);  // exactly 100,000: the empty cell
}

TEST_F(MapQueriesTest, InsideLeavesRoomForBothHalfColumns) {
    Game_Map map = Blank(2, 2);
    EXPECT_TRUE(map.IsInside(2, 3));
    EXPECT_FALSE(map.IsInside(3, 0));  // half-column 2W - 1: the right half would be off the map
    EXPECT_TRUE(map.IsPassableAt(3, 0));
    EXPECT_FALSE(map.CanPass(3, 0, 2, 1));
    EXPECT_FALSE(map.IsInside(0, 4));
    EXPECT_FALSE(map.IsInside(-1, 0));
    map.loopX = 1;
    map.loopY = 1;
    EXPECT_TRUE(map.IsInside(-9, 99));
}

// Each case: chips on layers 0..2 of tile (0, 0) (index, 0 empty), their attributes, and the
// expected answers.
TEST_F(MapQueriesTest, PassabilityTable) {
    struct Case {
        const char* what;
        std::array<int32_t, 3> chips;
        std::array<int32_t, 3> attributes;  // of chips 33, 34, 35
        int32_t emptyAttribute;
        int32_t x, y, d, w;
        bool canPass;
        bool passableAtFeet;  // IsPassableAt(x, y + 1)
    };
    const Case cases[] = {
        {"even x, right side blocked: no right half step", {33, 0, 0}, {0x4, 0, 0}, 0, 0, 0, 6, 1, false, true},
        {"even x, right side blocked: a left step passes", {33, 0, 0}, {0x4, 0, 0}, 0, 0, 0, 4, 1, true, true},
        {"odd x straddles the blocked right edge (w 1)", {33, 0, 0}, {0x4, 0, 0}, 0, 1, 0, 6, 1, false, true},
        {"odd x straddles the blocked right edge (w 2)", {33, 0, 0}, {0x4, 0, 0}, 0, 1, 0, 6, 2, false, true},
        {"whole steps refuse any set side", {33, 0, 0}, {0x1, 0, 0}, 0, 0, 0, 2, 2, false, true},
        {"half step down across the bottom edge (even y)", {33, 0, 0}, {0x1, 0, 0}, 0, 0, 0, 2, 1, false, true},
        {"half step down inside the tile (odd y)", {33, 0, 0}, {0x1, 0, 0}, 0, 0, -1, 2, 1, true, true},
        {"direction 0 tests no side", {33, 0, 0}, {0x1, 0, 0}, 0, 0, 0, 0, 2, true, true},
        {"impassable", {33, 0, 0}, {0xF, 0, 0}, 0, 0, 0, 0, 1, false, false},
        {"0x200 over an impassable chip", {33, 0, 34}, {0xF, 0x200, 0}, 0, 0, 0, 0, 1, false, false},
        {"0x200 over empty layers: the empty chip refuses", {0, 0, 34}, {0, 0x200, 0}, 0xF, 0, 0, 0, 1, false, false},
        {"0x200 over empty layers: the empty chip passes", {0, 0, 34}, {0, 0x200, 0}, 0, 0, 0, 0, 1, true, true},
        {"a star decides by its own bits", {33, 0, 35}, {0xF, 0, 0x10}, 0, 0, 0, 4, 1, true, false},
        {"a star's own side bit refuses", {33, 0, 35}, {0xF, 0, 0x14}, 0, 0, 0, 6, 1, false, false},
        {"a jump onto a star chip (d 10) is refused", {35, 0, 0}, {0, 0, 0x10}, 0, 0, 0, 10, 2, false, true},
        {"quarter 0x8: left feet on the upper half-row", {33, 0, 0}, {0x28, 0, 0}, 0, 0, -1, 2, 1, false, false},
        {"quarter 0x8: left feet on the lower half-row", {33, 0, 0}, {0x28, 0, 0}, 0, 0, 0, 2, 1, true, true},
        {"quarter 0x8: whole steps never cross", {33, 0, 0}, {0x28, 0, 0}, 0, 0, 0, 2, 2, false, true},
        {"quarter 0x8: the right column passes", {33, 0, 0}, {0x28, 0, 0}, 0, 1, -1, 2, 1, true, true},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> attributes(48, 0);
        attributes[0] = c.emptyAttribute;
        for (int i = 0; i < 3; ++i) attributes[static_cast<size_t>(33 + i)] = c.attributes[static_cast<size_t>(i)];
        Game_Map map = Blank(2, 2, attributes);
        for (int layer = 0; layer < 3; ++layer) {
            const int32_t k = c.chips[static_cast<size_t>(layer)];
            map.mapData.Cell(layer, 0, 0) = k == 0 ? kEmpty : Chip(k);
        }
        EXPECT_EQ(map.CanPass(c.x, c.y, c.d, c.w), c.canPass) << c.what;
        EXPECT_EQ(map.IsPassableAt(c.x, c.y + 1), c.passableAtFeet) << c.what;
    }
}

TEST_F(MapQueriesTest, BushNeedsBothColumnsOnOneLayer) {
    std::vector<int32_t> attributes(48, 0);
    attributes[33] = 0x40;
    Game_Map map = Blank(3, 2, attributes);
    map.mapData.Cell(0, 0, 0) = Chip(33);
    map.mapData.Cell(0, 1, 0) = Chip(33);
    EXPECT_TRUE(map.IsBushAt(1, 0));  // columns 1 and 2: tiles 0 and 1
    map.mapData.Cell(0, 1, 0) = Chip(32);
    map.mapData.Cell(1, 1, 0) = Chip(33);  // the second bush one layer higher
    EXPECT_FALSE(map.IsBushAt(1, 0));
    EXPECT_TRUE(map.IsBushAt(0, 0));  // both columns on tile 0
}

TEST_F(MapQueriesTest, CounterReachesHalfATileAsideAndHalfARowBelow) {
    std::vector<int32_t> attributes(48, 0);
    attributes[33] = 0x80;
    Game_Map map = Blank(3, 3, attributes);
    map.mapData.Cell(0, 1, 1) = Chip(33);  // half-columns 2, 3 and half-rows 2, 3
    EXPECT_TRUE(map.IsCounterAt(1, 1));   // (2, 2) is one aside and one below
    EXPECT_TRUE(map.IsCounterAt(4, 2));
    EXPECT_FALSE(map.IsCounterAt(1, 0));
    EXPECT_FALSE(map.IsCounterAt(0, 2));
    g_BasicData.settingBytes[kBasicWholeTileStep] = 1;  // whole-tile steps look at (x, y) only
    EXPECT_FALSE(map.IsCounterAt(1, 1));
    EXPECT_TRUE(map.IsCounterAt(2, 2));
}

TEST_F(MapQueriesTest, TagsPreferTheHigherLayerThenTheLargerTag) {
    Game_Map map = Blank(3, 2);
    map.terrainTags[33] = 3;
    map.terrainTags[34] = 7;
    map.terrainTags[35] = 2;
    map.mapData.Cell(0, 0, 0) = Chip(33);
    map.mapData.Cell(0, 1, 0) = Chip(34);
    EXPECT_EQ(map.GetTagAt(1, 0), 7);
    map.mapData.Cell(1, 0, 0) = Chip(35);
    EXPECT_EQ(map.GetTagAt(1, 0), 2);
    EXPECT_EQ(map.GetTagAt(4, 0), 0);
}

// Tile values a save or a tile command can store name chips the tables do not hold.
TEST_F(MapQueriesTest, IndexesOutsideTheTablesNameNoChip) {
    for (int32_t value : {Chip(60), -40, INT32_MIN}) {
        Game_Map map = Blank(2, 2);
        for (int layer = 0; layer < 3; ++layer) map.mapData.Cell(layer, 0, 0) = value;
        map.terrainTags.assign(48, 9);
        EXPECT_FALSE(map.CanPass(0, 0, 2, 1)) << value;
        EXPECT_FALSE(map.IsPassableAt(0, 1)) << value;
        EXPECT_EQ(map.GetTagAt(0, 0), 0) << value;
        map.chipAttributes.assign(48, 0x80);
        EXPECT_FALSE(map.IsCounterAt(1, 0)) << value;
    }
    // Bush reads the last entry for such an index, and nothing from an empty table.
    Game_Map map = Blank(2, 2, std::vector<int32_t>(40, 0));
    map.chipAttributes.back() = 0x40;
    map.mapData.Cell(2, 0, 0) = Chip(99);
    EXPECT_TRUE(map.IsBushAt(0, 0));
    map.chipAttributes.clear();
    EXPECT_FALSE(map.IsBushAt(0, 0));
}

TEST_F(MapQueriesTest, StartScrollSpeeds) {
    Game_Map map = Blank(40, 40);
    map.StartScroll(0, 400, 4);
    EXPECT_EQ(map.scrollRequest[4], 1);
    EXPECT_EQ(map.scrollRequest[2], 0);
    EXPECT_EQ(map.scrollRequest[5], 32);
    map.Update();
    EXPECT_EQ(map.scrollX, 0);
    EXPECT_EQ(map.scrollY, 32);
    EXPECT_TRUE(map.IsScrolling());

    struct Case { int speed; int perFrame; };
    for (Case c : {Case{0, 2}, Case{4, 32}, Case{7, 256}, Case{9, 512}}) {
        map.StartScroll(0, 100000, c.speed);
        EXPECT_EQ(map.scrollRequest[5], c.perFrame) << c.speed;
    }
    // Speeds from data past the int32 range saturate (2^2000 is infinite as a double); the axis
    // that does not move keeps the least speed.
    for (int speed : {40, 2000}) {
        map.StartScroll(0, 100000, speed);
        EXPECT_EQ(map.scrollRequest[5], INT32_MAX) << speed;
        EXPECT_EQ(map.scrollRequest[4], 1) << speed;
    }

    map.scrollX = map.scrollY = 0;
    map.StartScroll(400, 300, 8);
    map.Update();
    EXPECT_EQ(map.scrollX, 400);
    EXPECT_EQ(map.scrollY, 300);
    EXPECT_FALSE(map.IsScrolling());

    // Both axes arrive together on the straight line.
    map.StartScroll(-300, 400, 4);
    EXPECT_EQ(map.scrollRequest[0], 4);
    EXPECT_EQ(map.scrollRequest[4], 19);  // 32 x 3/5, truncated
    EXPECT_EQ(map.scrollRequest[5], 25);
}

TEST_F(MapQueriesTest, ScrollStaysOnTheMapUnlessItLoops) {
    Game_Map map = Blank(30, 20);
    map.ScrollRight(1000000);
    EXPECT_EQ(map.scrollX, (30 * 32 - 640) * 4);
    map.ScrollLeft(1000000);
    EXPECT_EQ(map.scrollX, 0);
    map.ScrollDown(1000000);
    EXPECT_EQ(map.scrollY, (20 * 32 - 480) * 4);
    Game_Map small = Blank(10, 10);
    small.ScrollRight(500);
    EXPECT_EQ(small.scrollX, 0);  // smaller than the screen

    map.loopX = 1;
    map.scrollX = 0;
    map.ScrollLeft(100);
    EXPECT_EQ(map.scrollX, 30 * 32 * 4 - 100);
    map.ScrollLeft(10000);  // longer than the map: still inside it
    EXPECT_GE(map.scrollX, 0);
    EXPECT_LT(map.scrollX, 30 * 32 * 4);
    EXPECT_EQ(map.scrollX, (30 * 32 * 4 - 100 - 10000) % (30 * 32 * 4) + 30 * 32 * 4);
    map.scrollX = 0;
    map.ScrollRight(10000);  // right simply grows
    EXPECT_EQ(map.scrollX, 10000);
}

// Runs the shake until the axis (0 horizontal, 1 vertical) rests; the values it passed through.
std::vector<int32_t> ShakeValues(Game_Map& map, size_t axis = 0) {
    std::vector<int32_t> values;
    for (int i = 0; i < 100; ++i) {
        map.UpdateShake();
        values.push_back(map.shakeState[6 + axis]);
        if (map.shakeState[4 + axis] == 0 && map.shakeState[6 + axis] == 0) break;
    }
    return values;
}

TEST_F(MapQueriesTest, ShakeSwingsOutAndComesToRest) {
    Game_Map map = Blank(20, 15);
    map.StartShake(3, 3, 1, 0);
    EXPECT_EQ(ShakeValues(map), std::vector<int32_t>{0});  // frames 0 never moves

    map.StartShake(3, 3, 1, 1);  // power 8, speed 8: steps of 8 x 8 x 64 / 10 = 409
    EXPECT_EQ(ShakeValues(map), (std::vector<int32_t>{409, 818, 1227, 818, 409, 0}));

    g_FrameStep = 2;
    map.StartShake(3, 3, 1, 1);
    EXPECT_EQ(ShakeValues(map).front(), 204);
    g_FrameStep = 1;

    map.StartShake(1, 1, 0, 99999);  // axis 0 is vertical
    EXPECT_EQ(map.shakeState[5], 100000);
    for (int i = 0; i < 50; ++i) map.UpdateShake();
    EXPECT_EQ(map.shakeState[5], 100000);
    EXPECT_NE(map.shakeState[7], 0);
    map.Update();
    EXPECT_EQ(map.shakeOffsetY, 32 * map.shakeState[7] / 2048);
    map.StopShake();
    const std::vector<int32_t> back = ShakeValues(map, 1);
    EXPECT_LT(back.size(), 100u);
    EXPECT_EQ(back.back(), 0);

    map.StartShake(3, 3, 2, 5);  // no such axis
    EXPECT_EQ(map.shakeState[4], 0);
}

// Powers and speeds of 2^15 overflow 32 bits in the step; the zoom's difference does at +-2e9.
TEST_F(MapQueriesTest, LargeShakesAndZoomsStayDefined) {
    Game_Map map = Blank(20, 15);
    map.StartShake(15, 15, 1, 3);
    map.UpdateShake();
    EXPECT_EQ(map.shakeState[6], INT32_MAX);  // one step passes the swing at once
    EXPECT_EQ(map.shakeState[8], -1);
    map.UpdateShake();
    EXPECT_LT(map.shakeState[6], 0);

    map.StartZoom(0, 0, 2000000000, 10);
    map.Update();
    map.StartZoom(0, 0, -2000000000, 10);
    map.Update();
    EXPECT_LT(map.zoomTween[10], 2000000000);
    EXPECT_GT(map.zoomTween[10], -2000000000);
}

TEST_F(MapQueriesTest, ZoomContinuesFromWhereItStands) {
    Game_Map map = Blank(20, 15);
    map.StartZoom(100, 50, 200, 10);
    EXPECT_EQ(map.zoomTween[1], 100);  // from normal size the new centre applies at once
    for (int i = 0; i < 5; ++i) map.Update();
    EXPECT_EQ(map.zoomTween[10], 150);
    map.StartZoom(300, 150, 300, 10);
    EXPECT_EQ(map.zoomTween[5], 150);
    EXPECT_EQ(map.zoomTween[1], 100);  // the centre reached so far
    map.Update();
    EXPECT_EQ(map.zoomTween[10], 300 - 150 * 9 / 10);
    EXPECT_EQ(map.zoomTween[8], 300 - 200 * 9 / 10);

    map.StartZoom(0, 0, 80, 0);  // frames 0: the next update takes the target
    EXPECT_NE(map.zoomTween[10], 80);
    map.Update();
    EXPECT_EQ(map.zoomTween[10], 80);
    EXPECT_EQ(map.zoomTween[8], 0);
}

}  // namespace
