// The tile renderer drawing on a real context: autotile quarters and their animation, looping,
// zoomed ranges far from the origin, the image-list mode, and the reference scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "map/game_map.h"
#include "map/tilemap_renderer.h"
#include "presentation/graphic_cache.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_reports.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {
namespace {

constexpr int T = 16;
constexpr int kEmpty = 100000;
constexpr int kAutotile20 = 2000000;  // autotile number 20: slot 18

// Tileset cell v: red 10 + 7v, green 100, a darker rim and a light anti-diagonal.
Rgba TilesetPixel(int x, int y) {
    const int v = (y / T) * 8 + x / T;
    const int cx = x % T, cy = y % T;
    const uint8_t r = static_cast<uint8_t>(10 + 7 * v);
    if (cx == 0 || cy == 0 || cx == T - 1 || cy == T - 1) return {static_cast<uint8_t>(r / 2), 50, 25, 255};
    if (cx + cy == T - 1) return {230, 230, 230, 255};
    return {r, 100, 50, 255};
}

// Autotile half-tile cell (column, row): red 20 + 25 x column, green 20 + 20 x row, a darker rim.
Rgba AutotilePixel(int x, int y) {
    const int col = x / (T / 2), row = y / (T / 2);
    const bool rim = x % (T / 2) == 0 || y % (T / 2) == 0;
    const uint8_t r = static_cast<uint8_t>(20 + 25 * col), g = static_cast<uint8_t>(20 + 20 * row);
    return rim ? Rgba{static_cast<uint8_t>(r / 2), static_cast<uint8_t>(g / 2), 128, 255} : Rgba{r, g, 255, 255};
}

class TilemapDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ReleaseGraphicCache();
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_Map = Game_Map();
        WriteImage("tiles.png", MakeImage(8 * T, 4 * T, TilesetPixel));
        WriteImage("auto.png", MakeImage(4 * T, 5 * T, AutotilePixel));
        // Image-list slots read the cache's first entry as "no image"; in a game its own graphics
        // hold it long before a map draws.
        WriteImage("first.png", MakeImage(1, 1, [](int, int) { return Rgba{255, 255, 255, 255}; }));
        ASSERT_TRUE(LoadGraphic("first.png", 1, 1, 0));
    }
    void TearDown() override {
        g_Map = Game_Map();
        g_SystemState = SystemState();
        g_GameState = GameState();
        ReleaseGraphicCache();
        DxSetScaleFilter(0);
        KitTest::TearDown();
    }
    void WriteImage(const std::string& name, const RgbaImage& image) { ASSERT_TRUE(folder_.WritePng(name, image)); }
    // A w x h map of empty cells with the test tileset and the autotile in slot 18.
    static void SetMap(int w, int h) {
        g_Map.mapData.info.width = w;
        g_Map.mapData.info.height = h;
        g_Map.mapData.layers.assign(static_cast<size_t>(3 * w * h), kEmpty);
        g_Map.chipAttributes.assign(32 + 32, 0);
        g_Map.tilesetImageName = "tiles.png";
        g_Map.autotileNames[18] = "auto.png";
    }
    // One frame's three passes, as the draw order calls them.
    static void DrawFrame(TilemapRenderer& t, int scrollX = 0, int scrollY = 0) {
        t.scrollX = scrollX;
        t.scrollY = scrollY;
        g_GameState.renderCache[0] = kTileRangeUnset;
        t.DrawLayers(0, -1);
        for (int row = -1; row <= g_Map.GetHeight(); ++row) t.DrawLayers(1, row);
        t.DrawLayers(2, -1);
    }
    static std::array<int, 3> Rgb(Rgba p) { return {p.r, p.g, p.b}; }
    std::array<int, 3> At(int x, int y) { return Rgb(Read(x, y, 1, 1).At(0, 0)); }
    // The tileset cell a screen pixel shows; -1 for black.
    int TileAt(int x, int y) {
        const Rgba p = Read(x, y, 1, 1).At(0, 0);
        if (p.r == 0 && p.g == 0 && p.b == 0) return -1;
        return p.g == 100 ? (p.r - 10) / 7 : -2;
    }
    // The autotile half-tile cell (column, row) a pixel shows.
    std::pair<int, int> HalfCellAt(int x, int y) {
        const Rgba p = Read(x, y, 1, 1).At(0, 0);
        if (p.b != 255) return {-1, -1};
        return {(p.r - 20) / 25, (p.g - 20) / 20};
    }

    KitScreen screen_{1, T};
    ScratchDataFolder folder_{"tiles"};
};

TEST_F(TilemapDrawTest, AutotileQuartersComeFromTheirRowsAndStepEveryTwentyMapFrames) {
    SetMap(10, 8);
    g_Map.mapData.Cell(0, 1, 1) = kAutotile20;          // every digit 0
    g_Map.mapData.Cell(0, 3, 1) = kAutotile20 + 123;    // digits 0, 1, 2, 3
    g_Map.mapData.Cell(0, 5, 1) = 3300000;              // past the last autotile
    g_Map.mapData.Cell(0, 7, 1) = 150000;               // autotile number 1: the empty cell
    TilemapRenderer t;
    ASSERT_EQ(t.autotileFrames[18], 4);
    const struct {
        int mapFrame, frame;
    } cases[] = {{0, 0}, {19, 0}, {20, 1}, {79, 3}, {80, 0}};
    for (const auto& c : cases) {
        g_Map.frameCounter = c.mapFrame;
        DxClearScreen();
        DrawFrame(t);
        const int f = c.frame;
        // Quarter centres of cell (1, 1): columns 2f and 2f + 1, rows 0 (top) and 1 (bottom).
        EXPECT_EQ(HalfCellAt(20, 20), std::make_pair(2 * f, 0)) << c.mapFrame;
        EXPECT_EQ(HalfCellAt(28, 20), std::make_pair(2 * f + 1, 0)) << c.mapFrame;
        EXPECT_EQ(HalfCellAt(20, 28), std::make_pair(2 * f, 1)) << c.mapFrame;
        EXPECT_EQ(HalfCellAt(28, 28), std::make_pair(2 * f + 1, 1)) << c.mapFrame;
        // Cell (3, 1): tile rows 0, 1, 2, 3 give half-tile rows 0, 2, 5, 7.
        EXPECT_EQ(HalfCellAt(52, 20), std::make_pair(2 * f, 0)) << c.mapFrame;
        EXPECT_EQ(HalfCellAt(60, 20), std::make_pair(2 * f + 1, 2)) << c.mapFrame;
        EXPECT_EQ(HalfCellAt(52, 28), std::make_pair(2 * f, 5)) << c.mapFrame;
        EXPECT_EQ(HalfCellAt(60, 28), std::make_pair(2 * f + 1, 7)) << c.mapFrame;
        EXPECT_EQ(At(88, 24), (std::array<int, 3>{0, 0, 0})) << c.mapFrame;
        EXPECT_EQ(At(120, 24), (std::array<int, 3>{0, 0, 0})) << c.mapFrame;
    }
}

TEST_F(TilemapDrawTest, ALoopingMapShowsItsLastColumnLeftOfTheFirst) {
    for (int loop : {0, 1}) {
        SetMap(12, 8);
        for (int x = 0; x < 12; ++x) {
            for (int y = 0; y < 8; ++y) g_Map.mapData.Cell(0, x, y) = x;
        }
        g_Map.loopX = static_cast<uint8_t>(loop);
        TilemapRenderer t;
        DxClearScreen();
        DrawFrame(t, -8, 0);  // half a column left of the map
        EXPECT_EQ(TileAt(3, 22), loop == 1 ? 11 : -1) << loop;
        EXPECT_EQ(TileAt(13, 22), 0) << loop;
    }
}

TEST_F(TilemapDrawTest, ZoomedRangeFarRightStillDraws) {
    SetMap(12, 8);
    for (int x = 0; x < 12; ++x) {
        for (int y = 0; y < 8; ++y) g_Map.mapData.Cell(0, x, y) = x;
    }
    g_Map.loopX = 1;
    g_SystemState.extendedZoomDrawing = 1;
    g_Map.zoomTween[8] = 20000;
    g_Map.zoomTween[9] = 60;
    g_Map.zoomTween[10] = 200;
    TilemapRenderer t;
    DrawFrame(t);
    ASSERT_EQ(g_GameState.renderCache[0], 624);
    // Screen x maps to map x (x + 20,000) / 2 at zoom 200: 40 -> 10,020 (column 626), 120 -> 10,060 (628).
    EXPECT_EQ(TileAt(41, 61), 626 % 12);
    EXPECT_EQ(TileAt(121, 61), 628 % 12);
}

TEST_F(TilemapDrawTest, ImageListFramesFollowTheirPeriodAndCellSize) {
    g_TileSize = 32;
    WriteImage("tall.png", MakeImage(96, 192, [](int, int y) { return y < 96 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}; }));
    SetMap(10, 8);
    g_Map.mapData.Cell(0, 0, 0) = 0;  // base tile 0: slot 33
    g_SystemState.tileRendering = 1;
    MapImageList& list = g_SystemState.mapImageList;
    list.Resize(34);
    list[33].name = "tall.png";
    list[33].frames = 2;
    list[33].period = 10;
    TilemapRenderer t;
    EXPECT_EQ(list[33].cellSize, 960096);
    const struct {
        int mapFrame;
        std::array<int, 3> colour;
    } cases[] = {{0, {255, 0, 0}}, {9, {255, 0, 0}}, {10, {0, 0, 255}}, {19, {0, 0, 255}}, {20, {255, 0, 0}}};
    for (const auto& c : cases) {
        g_Map.frameCounter = c.mapFrame;
        DxClearScreen();
        DrawFrame(t);
        EXPECT_EQ(At(90, 90), c.colour) << c.mapFrame;
        EXPECT_EQ(At(50, 100), (std::array<int, 3>{0, 0, 0})) << c.mapFrame;  // one frame high, not the file
    }
}

TEST_F(TilemapDrawTest, ImageListWalksOnlyMarkedColumnsAndWrapsColumns) {
    const RgbaImage red = MakeImage(T, T, [](int, int) { return Rgba{255, 0, 0, 255}; });
    const RgbaImage green = MakeImage(T, T, [](int, int) { return Rgba{0, 255, 0, 255}; });
    WriteImage("red.png", red);
    WriteImage("green.png", green);
    SetMap(6, 8);  // narrower than the view: columns wrap whether or not the map loops
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 6; ++x) g_Map.mapData.Cell(0, x, y) = 100001;  // slot 1, but unmarked
        g_Map.mapData.Cell(0, 3, y) = 0;       // slot 33
        g_Map.mapData.Cell(1, 3, y) = 104444;  // never drawn
        g_Map.mapData.Cell(1, 5, y) = 200000;  // marks column 5: its 100,001 is drawn
    }
    g_SystemState.tileRendering = 1;
    MapImageList& list = g_SystemState.mapImageList;
    list.Resize(34);
    list[1].name = "red.png";
    list[33].name = "green.png";
    TilemapRenderer t;
    DrawFrame(t);
    const std::array<int, 3> black{0, 0, 0}, r{255, 0, 0}, g{0, 255, 0};
    const std::array<int, 3> expected[10] = {black, black, black, g, black, r, black, black, black, g};
    for (int c = 0; c < 10; ++c) {
        for (int y : {8, 56, 104}) EXPECT_EQ(At(c * T + 8, y), expected[c]) << "column " << c << " y " << y;
    }
}

TEST_F(TilemapDrawTest, ShortImagesAreReportedAndDrawTheCellsTheyHave) {
    WriteImage("narrow.png", MakeImage(4 * T, 2 * T, [](int x, int y) {
                   const int v = (y / T) * 4 + x / T;  // cells of four per row, coloured as in the wide tileset
                   return TilesetPixel((v % 8) * T + x % T, (v / 8) * T + y % T);
               }));
    WriteImage("short.png", MakeImage(4 * T, 3 * T, AutotilePixel));  // three tile rows of five
    SetMap(10, 8);
    g_Map.tilesetImageName = "narrow.png";
    g_Map.autotileNames[18] = "short.png";
    g_Map.mapData.Cell(0, 1, 1) = kAutotile20 + 4;  // bottom-right quarter from tile row 4
    g_Map.mapData.Cell(0, 3, 1) = 5;
    DatabaseReports reports;
    TilemapRenderer t;
    const std::vector<ReportedError> logged = reports.Take();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].title.find("128"), std::string::npos) << logged[0].title;  // 8 x T wanted
    EXPECT_NE(logged[0].title.find("64"), std::string::npos) << logged[0].title;
    EXPECT_NE(logged[1].title.find("short.png"), std::string::npos) << logged[1].title;
    DrawFrame(t);
    EXPECT_EQ(HalfCellAt(20, 20), std::make_pair(0, 0));
    EXPECT_EQ(HalfCellAt(20, 28), std::make_pair(0, 1));
    EXPECT_EQ(At(28, 28), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(TileAt(53, 21), 5);  // the narrow tileset's cells are still drawn

    // An image-list name cached earlier with one division has no second frame to draw.
    WriteImage("one.png", MakeImage(T, 2 * T, [](int, int) { return Rgba{255, 0, 0, 255}; }));
    ASSERT_TRUE(LoadGraphic("one.png", 1, 1, 0));
    g_SystemState.tileRendering = 1;
    MapImageList& list = g_SystemState.mapImageList;
    list.Resize(34);
    list[33].name = "one.png";
    list[33].frames = 2;
    list[33].period = 10;
    g_Map.mapData.Cell(0, 3, 1) = 0;
    t.LoadTilesetImages();
    for (int mapFrame : {0, 10}) {
        g_Map.frameCounter = mapFrame;
        DxClearScreen();
        DrawFrame(t);
        EXPECT_EQ(At(56, 20), (mapFrame == 0 ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 0, 0})) << mapFrame;
    }
}

// Onto the screen the passes are kept in images and drawn from there until their tiles change; into
// any other target every tile is drawn. Both show the same frames whatever changed between them.
TEST_F(TilemapDrawTest, KeptPassesShowWhatDrawingEveryTileShows) {
    // Half-transparent autotile pixels over a coloured background show the blending.
    WriteImage("auto.png", MakeImage(4 * T, 5 * T, [](int x, int y) {
                   Rgba p = AutotilePixel(x, y);
                   if ((x + y) % 3 == 0) p.a = 128;
                   return p;
               }));
    WriteImage("tiles2.png", MakeImage(8 * T, 4 * T, [](int x, int y) {
                   Rgba p = TilesetPixel(x, y);
                   p.g = static_cast<uint8_t>(255 - p.g);
                   return p;
               }));
    SetMap(12, 10);
    g_Map.chipAttributes[32 + 2] = kChipRowPriority;
    g_Map.chipAttributes[32 + 3] = kChipStar;
    g_Map.chipAttributes[18 + 1] = kChipRowPriority;  // the autotile, where it is above the ground
    for (int x = 0; x < 12; ++x) {
        for (int y = 0; y < 10; ++y) {
            g_Map.mapData.Cell(0, x, y) = (x + y) % 4 == 0 ? kAutotile20 + (x % 4) * 1000 + (y % 4) * 11 : (x * y) % 2;
            if ((x + 2 * y) % 5 == 0) g_Map.mapData.Cell(1, x, y) = (x % 2 == 0) ? 2 : kAutotile20 + 123;
            if (x % 3 == 0 && y % 2 == 0) g_Map.mapData.Cell(2, x, y) = 3;
        }
    }
    TilemapRenderer kept, drawn;
    const int target = DxCreateRenderTarget(kKitScreenW, kKitScreenH, 1);
    ASSERT_GT(target, 0);
    int scrollX = 0, scrollY = 0, rowsBrightness = -1;
    // The background stands for the far view, the boxes between the rows for characters.
    auto frame = [&](TilemapRenderer& t) {
        DxClearDrawTarget();
        DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(40, 80, 120), 1);
        t.scrollX = scrollX;
        t.scrollY = scrollY;
        g_GameState.renderCache[0] = kTileRangeUnset;
        t.DrawLayers(0, -1);
        int bright[3];
        DxGetDrawBrightness(&bright[0], &bright[1], &bright[2]);
        if (rowsBrightness >= 0) DxSetDrawBrightness(rowsBrightness, rowsBrightness, rowsBrightness);
        for (int row = -1; row <= g_Map.GetHeight(); ++row) {
            t.DrawLayers(1, row);
            DxDrawBox(row * 11, row * T + 4, row * 11 + 12, row * T + 26, DxGetColorValue(250, 200, 0), 1);
        }
        DxSetDrawBrightness(bright[0], bright[1], bright[2]);
        t.DrawLayers(2, -1);
    };
    const int tileset = g_GraphicCache.handles[static_cast<size_t>(g_GraphicCache.indexByName.at("tiles.png"))][0];
    const std::string tileset2 = (folder_.dir / "tiles2.png").string();
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"the first frame", [] {}},
        {"nothing changed", [] {}},
        {"a cell changed", [] { g_Map.mapData.Cell(0, 2, 2) = 5; }},
        {"a row-priority cell changed", [] { g_Map.mapData.Cell(1, 4, 3) = 2; }},
        {"the next animation frame", [] { g_Map.frameCounter = 20; }},
        {"scrolled", [&] { scrollX = 5, scrollY = 3; }},
        {"tinted", [] { DxSetDrawBrightness(200, 150, 100); }},
        {"the rows drawn under another tint", [&] { rowsBrightness = 120; }},
        {"the tileset image reloaded", [&] {
             rowsBrightness = -1;
             ASSERT_EQ(DxReloadImageFile(tileset2.c_str(), tileset), 0);
         }},
    };
    for (const auto& step : steps) {
        step.change();
        DxSetDrawTarget(kDxScreen);
        frame(kept);
        const RgbaImage shown = ReadScreen();
        DxSetDrawTarget(target);
        frame(drawn);
        const RgbaImage expected = ReadScreen();
        DxSetDrawTarget(kDxScreen);
        int worst = 0, differing = 0;
        for (size_t i = 0; i < shown.px.size(); ++i) {
            const int d = std::abs(int{shown.px[i]} - int{expected.px[i]});
            worst = std::max(worst, d);
            differing += d != 0;
        }
        // Where two half-transparent layers stack, the kept pass blends them before the background and
        // may round one level apart.
        EXPECT_LE(worst, 1) << step.name << ", " << differing << " channels differ";
    }
    DxSetDrawBrightness(255, 255, 255);
    DxDeleteHandle(target);
}

// Reference scenes: a 10 x 8 map with grass, a path of autotiles, objects above characters by row
// and a roof above everything.
class TilemapReferenceTest : public TilemapDrawTest {
protected:
    static void BuildScene(int w, int h) {
        SetMap(w, h);
        g_Map.chipAttributes[32 + 9] = kChipRowPriority;
        g_Map.chipAttributes[32 + 17] = kChipStar;
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                g_Map.mapData.Cell(0, x, y) = (x + y) % 3;  // ground
                if (y == 3) g_Map.mapData.Cell(0, x, y) = kAutotile20 + (x % 4) * 1111;
            }
        }
        auto put = [&](int layer, int x, int y, int v) {
            if (x < w && y < h) g_Map.mapData.Cell(layer, x, y) = v;
        };
        for (int x : {1, 4, 7}) put(1, x, 5, 9);         // objects
        for (int x : {2, 3, 4}) put(2, x, 1, 17);        // roof
        put(1, 0, 0, 24);
        put(1, 5, 2, 9);
    }
};

TEST_F(TilemapReferenceTest, ThreeLayers) {
    BuildScene(10, 8);
    g_Map.frameCounter = 30;
    TilemapRenderer t;
    DrawFrame(t, 4, 6);
    EXPECT_TRUE(MatchesReference("tilemap_three_layers", ReadScreen()));
}

TEST_F(TilemapReferenceTest, ZoomedSmoothly) {
    BuildScene(10, 8);
    g_SystemState.systemValue122 = 1;
    g_Map.zoomTween[8] = 80;
    g_Map.zoomTween[9] = 60;
    g_Map.zoomTween[10] = 150;
    TilemapRenderer t;
    g_GameState.renderCache[0] = kTileRangeUnset;
    // The draw order's filters for smooth zoom: the lower pass, then the rest.
    DxSetScaleFilter(2);
    t.DrawLayers(0, -1);
    DxSetScaleFilter(1);
    for (int row = -1; row <= 8; ++row) t.DrawLayers(1, row);
    t.DrawLayers(2, -1);
    EXPECT_TRUE(MatchesReference("tilemap_zoom150_smooth", ReadScreen()));
}

TEST_F(TilemapReferenceTest, LoopingAtScrollZero) {
    BuildScene(6, 4);
    g_Map.loopX = 1;
    g_Map.loopY = 1;
    TilemapRenderer t;
    DrawFrame(t);
    EXPECT_TRUE(MatchesReference("tilemap_looping_scroll0", ReadScreen()));
}

TEST_F(TilemapReferenceTest, ImageList) {
    // A tree taller than its cell, hung from the cell's bottom, and a two-frame flower.
    WriteImage("tree.png", MakeImage(T, 40, [](int x, int y) {
                   if (y >= 28) return (x >= 6 && x < 10) ? Rgba{120, 70, 20, 255} : Rgba{0, 0, 0, 0};
                   const int dx = x - 8, dy = y - 14;
                   return dx * dx + dy * dy < 64 + (y % 5) ? Rgba{30, static_cast<uint8_t>(120 + y * 3), 40, 255}
                                                          : Rgba{0, 0, 0, 0};
               }));
    WriteImage("flower.png", MakeImage(T, 2 * T, [](int x, int y) {
                   const int dx = x - 8, dy = y % T - 8;
                   const bool open = y < T;
                   if (dx * dx + dy * dy < (open ? 30 : 10)) return Rgba{250, open ? uint8_t{220} : uint8_t{90}, 60, 255};
                   return Rgba{0, 0, 0, 0};
               }));
    WriteImage("grass.png", MakeImage(T, T, [](int x, int y) {
                   return Rgba{40, static_cast<uint8_t>(140 + ((x * 7 + y * 3) % 5) * 10), 50, 255};
               }));
    SetMap(10, 8);
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 8; ++y) g_Map.mapData.Cell(0, x, y) = 0;
    }
    for (int x : {1, 5, 8}) g_Map.mapData.Cell(1, x, 4) = 1;
    for (int x : {3, 6}) g_Map.mapData.Cell(1, x, 2) = 2;
    g_Map.frameCounter = 15;
    g_SystemState.tileRendering = 1;
    MapImageList& list = g_SystemState.mapImageList;
    list.Resize(36);
    list[33].name = "grass.png";
    list[34].name = "tree.png";
    list[34].offsetY = T - 40;
    list[35].name = "flower.png";
    list[35].frames = 2;
    list[35].period = 10;  // map frame 15: the closed frame
    TilemapRenderer t;
    DrawFrame(t);
    EXPECT_TRUE(MatchesReference("tilemap_image_list", ReadScreen()));
}

}  // namespace
}  // namespace dunro_test
