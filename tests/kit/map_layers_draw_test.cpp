// Far view and fog on images written to a scratch data folder: loading from the image list, from a
// file setting, the reports of missing or small images, and what a draw shows.
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "interpreter/variables/system_values.h"
#include "map/game_map.h"
#include "map/map_layers.h"
#include "presentation/graphic_cache.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/database_reports.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {
namespace {

// Diagonal stripes with a marked top-left corner, so that shifts and wraps are visible.
RgbaImage FarViewImage(int w, int h) {
    return MakeImage(w, h, [](int x, int y) {
        if (x < 8 && y < 8) return Rgba{255, 255, 255, 255};
        const bool stripe = ((x + y) / 10) % 2 == 0;
        return stripe ? Rgba{30, 60, 160, 255} : Rgba{20, 120, 60, 255};
    });
}

// Soft round blobs on transparent ground.
RgbaImage FogImage(int w, int h) {
    return MakeImage(w, h, [](int x, int y) {
        const int dx = x % 40 - 20, dy = y % 30 - 15;
        const int d2 = dx * dx + dy * dy;
        const uint8_t a = d2 >= 225 ? 0 : static_cast<uint8_t>(255 - d2);
        return Rgba{200, 180, 120, a};
    });
}

class MapLayersDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        savedSystemDb_ = std::move(g_SystemDb);
        g_SystemDb = Database();
        ReleaseGraphicCache();
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_Map = Game_Map();
        g_Map.zoomTween[10] = 100;
        g_FrameStep = 1;
        // Types 0..12 are not read here; type 13 is the far-view and fog list.
        for (int type = 0; type < 13; ++type) AddDbType(g_SystemDb, DbTypeSketch({1000}, 1));
        AddDbType(g_SystemDb, DbTypeSketch({2000, 1000, 1001, 1002}, 4));
        g_SystemDb.SetString(13, 1, 0, "far.png");
        g_SystemDb.SetInt(13, 1, 1, 4);
        g_SystemDb.SetInt(13, 1, 2, -2);
        g_SystemDb.SetInt(13, 1, 3, 3);
        g_SystemDb.SetString(13, 2, 0, "gone.png");
        Write("far.png", FarViewImage(kKitScreenW, kKitScreenH));
        Write("fog.png", FogImage(kKitScreenW, kKitScreenH));
        Write("small.png", FarViewImage(100, 60));
    }
    void TearDown() override {
        ReleaseGraphicCache();
        g_Map = Game_Map();
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_SystemDb = std::move(savedSystemDb_);
        KitTest::TearDown();
    }
    void Write(const std::string& name, const RgbaImage& image) { ASSERT_TRUE(folder_.WritePng(name, image)); }

    KitScreen screen_{1};
    ScratchDataFolder folder_{"layers"};
    Database savedSystemDb_;
};

TEST_F(MapLayersDrawTest, ListRowGivesTheImageSpeedsAndDivisorAndAWriteOf66LoadsAtOnce) {
    MapBgLayer bg;
    g_GameState.bgLayer = &bg;
    SetSystemValue(66, 1);
    ASSERT_NE(bg.graphicIndex, -1);  // loaded by the write, before any draw
    EXPECT_EQ(bg.number, 1);
    EXPECT_EQ(bg.width, kKitScreenW);
    EXPECT_EQ(bg.height, kKitScreenH);
    EXPECT_EQ(g_SystemState.farViewFile, "far.png");
    EXPECT_EQ(g_SystemState.farView[1], 4);
    EXPECT_EQ(g_SystemState.farView[2], -2);
    EXPECT_EQ(g_SystemState.farViewValue, 3);
    EXPECT_EQ(bg.offsetX, 4);  // the load ends with one frame of movement
    EXPECT_EQ(bg.offsetY, 8 * kKitScreenH - 2);

    // Back to none: the file string is emptied and nothing is drawn.
    SetSystemValue(66, -1);
    EXPECT_EQ(bg.graphicIndex, -1);
    EXPECT_EQ(g_SystemState.farViewFile, "");
    bg.Draw();
    EXPECT_EQ(ReadScreen().At(0, 0).r, 0);
}

TEST_F(MapLayersDrawTest, MissingImagesAreReportedAndDrawNothing) {
    DatabaseReports reports;
    MapFogLayer fog;
    g_SystemState.fog[0] = 2;
    g_SystemState.fogFile = "old.png";
    fog.Draw();
    std::vector<ReportedError> seen = reports.Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().title, "changed to fog image 2, but picture cannot be found!");
    EXPECT_EQ(seen.back().message, "gone.png");
    EXPECT_EQ(g_SystemState.fogFile, "");
    EXPECT_EQ(fog.number, 2);  // not tried again on every draw
    EXPECT_EQ(fog.graphicIndex, -1);

    // A file setting naming a missing file keeps the setting as it was.
    MapBgLayer bg;
    g_SystemState.farView[0] = -1;
    g_SystemState.farViewFile = "lost.png";
    g_GameState.bgLayerChanged = 1;
    bg.Draw();
    seen = reports.Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().title, "bg image changed, but picture does not exist!");
    EXPECT_EQ(seen.back().message, "lost.png");
    EXPECT_EQ(g_SystemState.farView[0], -1);
    EXPECT_EQ(g_GameState.bgLayerChanged, 0);
    EXPECT_EQ(bg.graphicIndex, -1);
    const RgbaImage screen = ReadScreen();
    EXPECT_EQ(screen.At(0, 0).r, 0);
    EXPECT_EQ(screen.At(80, 60).g, 0);
}

TEST_F(MapLayersDrawTest, SettingTextGivesFileSpeedsAndAClampedDivisor) {
    MapFogLayer fog;
    g_SystemState.fog[0] = -1;
    g_SystemState.fogFile = "fog.png\r\n4\r\n-2\r\n5000";
    g_GameState.fogLayerChanged = 1;
    fog.Draw();
    EXPECT_EQ(g_SystemState.fogFile, "fog.png");
    EXPECT_EQ(g_SystemState.fog[1], 4);
    EXPECT_EQ(g_SystemState.fog[2], -2);
    EXPECT_EQ(g_SystemState.fogValue, 999);
    EXPECT_EQ(g_SystemState.fog[0], -2);
    EXPECT_EQ(fog.number, -2);
    EXPECT_NE(fog.graphicIndex, -1);
    EXPECT_EQ(g_GameState.fogLayerChanged, 0);

    // Missing lines leave their settings alone; an empty name switches the layer off.
    g_SystemState.fogFile = "fog.png\n7";
    g_GameState.fogLayerChanged = 1;
    fog.Draw();
    EXPECT_EQ(g_SystemState.fog[1], 7);
    EXPECT_EQ(g_SystemState.fog[2], -2);
    EXPECT_EQ(g_SystemState.fogValue, 999);
    g_SystemState.fogFile = "\n1\n2\n3";
    g_GameState.fogLayerChanged = 1;
    fog.Draw();
    EXPECT_EQ(g_SystemState.fog[0], -1);
}

TEST_F(MapLayersDrawTest, ImageSmallerThanTheScreenIsReportedButDrawn) {
    DatabaseReports reports;
    MapBgLayer bg;
    g_SystemState.farView[0] = -1;
    g_SystemState.farViewFile = "small.png";
    g_GameState.bgLayerChanged = 1;
    bg.Draw();
    const std::vector<ReportedError> seen = reports.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title,
              "bg image was changed, but is not the size of more than one screen!  > W100 H60 (Neeed above 160x120)");
    EXPECT_EQ(seen[0].message, "small.png");
    EXPECT_EQ(seen[0].hint, "Will not display correctly, please increase the display size by 1 screen.");
    const RgbaImage screen = ReadScreen();
    EXPECT_EQ(screen.At(2, 2).r, 255);   // the image's marked corner
    EXPECT_EQ(screen.At(120, 90).r, 0);  // outside it nothing
}

// The far view shifted by (37, 21) px and wrapped, the fog over it additively at opacity 160,
// shifted by (10, 5) px; then both at zoom 150 about (60, 40).
TEST_F(MapLayersDrawTest, FarViewAndFogReference) {
    MapBgLayer bg;
    MapFogLayer fog;
    g_SystemState.farView[0] = -2;
    g_SystemState.farViewFile = "far.png";
    g_SystemState.fog[0] = -2;
    g_SystemState.fogFile = "fog.png";
    g_SystemState.fog[3] = 1;
    g_SystemState.fog[4] = 160;
    g_SystemState.farView[1] = 8 * 37;
    g_SystemState.farView[2] = 8 * 21;
    g_SystemState.fog[1] = 8 * 10;
    g_SystemState.fog[2] = 8 * 5;
    bg.Draw();  // loads; the load's own frame of movement shifts it
    fog.Draw();
    EXPECT_TRUE(MatchesReference("map_layers_far_view_and_fog", ReadScreen()));

    DxClearScreen();
    g_Map.zoomTween[8] = 60;
    g_Map.zoomTween[9] = 40;
    g_Map.zoomTween[10] = 150;
    bg.Draw();
    fog.Draw();
    EXPECT_TRUE(MatchesReference("map_layers_zoom_150", ReadScreen()));
}

}  // namespace
}  // namespace dunro_test
