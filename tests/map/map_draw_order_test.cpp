// The draw order: bands, sort rows and the walk that interleaves the middle tile rows.
#include <gtest/gtest.h>

#include <vector>

#include "map/game_event.h"
#include "map/map_draw_order.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/character_fixture.h"

namespace dunro_test {
namespace {

using Codes = std::vector<int32_t>;

class MapDrawOrderTest : public CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        g_SystemState.extendedZoomDrawing = 0;
    }
    // Every code of one walk, up to and including the end.
    static Codes Walk(MapDrawOrder& order, int32_t y) {
        order.Build();
        Codes codes;
        for (int guard = 0; guard < 10000; ++guard) {
            codes.push_back(order.Next(y));
            if (codes.back() == MapDrawOrder::kEnd) break;
        }
        return codes;
    }
    static Codes CharactersOnly(const Codes& codes) {
        Codes out;
        for (int32_t c : codes) {
            if (c >= -15 && c != MapDrawOrder::kEnd) out.push_back(c);
        }
        return out;
    }
};

TEST_F(MapDrawOrderTest, SortRowHeightFollowsTheTileSize) {
    struct Case {
        int tile, d, rowsPerTile;
    } cases[] = {{16, 2, 8}, {32, 4, 8}, {40, 5, 8}, {48, 4, 12}};
    for (const Case& c : cases) {
        g_TileSize = c.tile;
        g_ScreenHeight = c.tile * 15;
        UseMap(20, 20);
        MapDrawOrder order;
        order.Build();
        EXPECT_EQ(order.pixelsPerRow, c.d) << c.tile;
        EXPECT_EQ(order.bands[1].size(), static_cast<size_t>(1 + 21 * c.rowsPerTile)) << c.tile;
    }
}

TEST_F(MapDrawOrderTest, BandsPutThroughEventsFirstAndAlwaysOnTopLast) {
    AddEvent(0, 0, 0, false);                  // high on the screen, not through
    AddEvent(1, 0, 10, false).through = 1;     // lower on the screen, through
    AddEvent(2, 0, 0, false).alwaysOnTop = 1;  // on top of everything
    AddEvent(3, 0, 2, false);
    Stand(g_Player, 4, 4);
    MapDrawOrder order;
    // Inside a row the band's events come before the followers (slot 4 first) and the player.
    EXPECT_EQ(CharactersOnly(Walk(order, 0)), (Codes{1, 0, -15, -14, -13, -12, -11, 3, -10, 2}));
    // The party follows the player's band.
    g_Player.through = 1;
    EXPECT_EQ(CharactersOnly(Walk(order, 0)), (Codes{-15, -14, -13, -12, -11, -10, 1, 0, 3, 2}));
    g_Player.alwaysOnTop = 1;
    EXPECT_EQ(CharactersOnly(Walk(order, 0)), (Codes{1, 0, 3, -15, -14, -13, -12, -11, 2, -10}));
}

TEST_F(MapDrawOrderTest, PartyAboveTheScreenLandsInRowZeroWhereEventsAreDropped) {
    g_SystemState.extendedZoomDrawing = 1;
    g_GameState.renderCache = {-1, -1, 21, 16, 1, 2};  // the range the lower tile pass publishes
    AddEvent(0, 0, 0, false).realY = -800;
    g_Player.realY = -800;
    MapDrawOrder order;
    order.Build();
    EXPECT_EQ(order.rowOffset, 8);  // one tile of rows kept above row 0
    EXPECT_EQ(order.bands[1][8], Codes{-10});
    EXPECT_EQ(order.bands[1][16], (Codes{-15, -14, -13, -12, -11}));
    EXPECT_EQ(CharactersOnly(Walk(order, 0)), (Codes{-10, -15, -14, -13, -12, -11}));
}

TEST_F(MapDrawOrderTest, ShortMapsGetTwoExtraTilesOfRows) {
    struct Case {
        int height;
        size_t rows;
    } cases[] = {{15, 1 + 16 * 8 + 16}, {16, 1 + 17 * 8}, {3, 1 + 4 * 8 + 16}, {0, 1 + 8 + 16}};
    for (const Case& c : cases) {
        UseMap(20, c.height);
        MapDrawOrder order;
        order.Build();
        for (const auto& band : order.bands) EXPECT_EQ(band.size(), c.rows) << c.height;
    }
}

TEST_F(MapDrawOrderTest, EventsFarBelowTheScreenStayOnlyWhenTall) {
    UseMap(20, 40);
    // Sort row 137: one past (0 / 32 + 15 + 2) x 8.
    Game_Event& e = AddEvent(0, 0, 0, false);
    e.realY = (137 * 4 - 32) * 4;
    MapDrawOrder order;
    EXPECT_EQ(CharactersOnly(Walk(order, 0)), (Codes{-15, -14, -13, -12, -11, -10}));
    g_Map.events[0].cellHeight = 64;
    EXPECT_EQ(CharactersOnly(Walk(order, 0)).back(), 0);
}

TEST_F(MapDrawOrderTest, MiddleTileRowsFollowTheScrollPhase) {
    UseMap(20, 3);  // 48 sort rows; the party stands in row 8
    const Codes party{-15, -14, -13, -12, -11, -10};
    const auto join = [](Codes a, const Codes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    MapDrawOrder order;
    // Within the first sort row the tile rows come one row higher: row -1 (none) before the party.
    const Codes firstRow = join(join({-998}, party), {-1000, -1001, -1002, -1003, -1004, -1005, -1});
    EXPECT_EQ(Walk(order, 0), firstRow);
    EXPECT_EQ(Walk(order, 3), firstRow);
    // One sort row down the phase is 7: tile row 0 comes before the party's row.
    EXPECT_EQ(Walk(order, 4), join(join({-1000}, party), {-1001, -1002, -1003, -1004, -1005, -1}));
    // On a vertically looping map the row above the top is the last one.
    g_Map.loopY = 1;
    EXPECT_EQ(Walk(order, 0).front(), -1002);
}

// Map expansion with the map zoomed out: the tile range's first row is at most -1, the bands make
// room above the map for it, and events stay in the order down to the zoomed screen's bottom.
TEST_F(MapDrawOrderTest, BuildUnderExpansionWithZoomBelow100) {
    UseMap(20, 40);
    g_SystemState.extendedZoomDrawing = 1;
    g_Map.zoomTween[10] = 50;
    g_GameState.renderCache[1] = 2;
    AddEvent(0, 0, 0, false).realY = (272 * 4 - 32) * 4;
    AddEvent(1, 0, 0, false).realY = (273 * 4 - 32) * 4;
    ASSERT_EQ(g_Map.events[0].GetSortY() / 4, 272);
    MapDrawOrder order;
    order.Build();
    EXPECT_EQ(g_GameState.renderCache[1], -1);
    EXPECT_EQ(order.rowOffset, 8) << "one tile row of sort rows above the map";
    ASSERT_EQ(order.bands[1].size(), 8u + 1 + 41 * 8);
    // (480 x 100 / 50) / 32 + 200 / 50 = 34 tiles on screen: sort row 272 is the last kept.
    EXPECT_EQ(order.bands[1][8 + 272], (Codes{0}));
    for (const auto& band : order.bands) {
        for (const auto& row : band) {
            for (int32_t code : row) EXPECT_NE(code, 1) << "below the zoomed screen";
        }
    }
    g_Map.zoomTween[10] = 100;
    order.Build();
    EXPECT_TRUE(order.bands[1][8 + 272].empty()) << "17 tiles at zoom 100";
}

// The walk's y: the scroll wrapped into the map in tile mode 0; in image-list mode pulled up by
// whole map heights while below the map height less the screen height (drawn pixels, so a window
// scale of 2 lowers the bound); other modes keep the remainder's sign.
TEST_F(MapDrawOrderTest, WalkYWrapsTheScrollByTileMode) {
    struct Case {
        int mode, scale, screenHeight, scrollPixels, y;
    } cases[] = {
        {0, 1, 480, -100, 380}, {0, 1, 480, 1000, 40},   {0, 1, 480, -480, 0},   {1, 1, 480, 40, -440},
        {1, 1, 480, -100, -100}, {1, 2, 960, 40, -920},  {2, 1, 480, -100, -100}, {2, 1, 480, 1000, 40},
    };
    for (const Case& c : cases) {
        UseMap(20, 15, true);  // 480 pixels high
        g_SystemState.tileRendering = c.mode;
        g_ScreenScale = c.scale;
        g_ScreenHeight = c.screenHeight;
        g_Map.scrollY = c.scrollPixels * 4;
        EXPECT_EQ(MapDrawOrder::WrappedScrollY(), c.y) << c.mode << " " << c.scale << " " << c.scrollPixels;
    }
}

}  // namespace
}  // namespace dunro_test
