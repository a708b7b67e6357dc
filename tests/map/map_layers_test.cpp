// Far view and fog: scrolling and the kit calls of a draw, on a cache entry that stands for a
// loaded image (loading itself is drawn in the kit suite).
#include "map/map_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "map/game_map.h"
#include "os/format.h"
#include "presentation/graphic_cache.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// Records every kit call as a formatted string, so tests can compare the exact order and arguments
// of a draw. CreateSubImage always returns 900, which is why each stretch and delete in the
// expected output uses handle 900.
class RecordingLayerKit : public MapLayerKit {
public:
    std::vector<std::string> calls;
    void SetBlendMode(int mode, int param) override { calls.push_back(FormatString("blend %d %d", mode, param)); }
    void DrawRect(int x, int y, int srcX, int srcY, int w, int h, int image, int transparent) override {
        calls.push_back(FormatString("rect %d %d  %d %d %d %d #%d t%d", x, y, srcX, srcY, w, h, image, transparent));
    }
    int CreateSubImage(int x, int y, int w, int h, int image) override {
        calls.push_back(FormatString("sub %d %d %d %d #%d", x, y, w, h, image));
        return 900;
    }
    void DrawStretched(int x1, int y1, int x2, int y2, int image, int transparent) override {
        calls.push_back(FormatString("stretch %d %d %d %d #%d t%d", x1, y1, x2, y2, image, transparent));
    }
    void DeleteHandle(int handle) override { calls.push_back(FormatString("delete #%d", handle)); }
};

constexpr int kImage = 77;  // the handle the stand-in cache entry holds

class MapLayersTest : public ::testing::Test {
protected:
    // Resets every global a layer reads, so each test starts from zoom 100, frame step 1, screen
    // scale 1 and a one-entry cache. It then swaps in the recording kit and saves the previous
    // pointer for TearDown.
    void SetUp() override {
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_Map = Game_Map();
        g_Map.zoomTween[10] = 100;
        g_FrameStep = 1;
        g_ScreenScale = 1;
        g_SoftModeFlag = 0;
        g_GraphicCache = GraphicCache();
        g_GraphicCache.handles.push_back({kImage});
        savedKit_ = g_MapLayerKit;
        g_MapLayerKit = &kit;
    }
    void TearDown() override {
        // Puts the saved kit back before the globals are reset, so code outside this suite never
        // sees a pointer to this fixture's member.
        g_MapLayerKit = savedKit_;
        g_GraphicCache = GraphicCache();
        g_Map = Game_Map();
        g_SystemState = SystemState();
        g_GameState = GameState();
        g_FrameStep = 1;
        g_ScreenScale = 1;
        g_SoftModeFlag = 0;
    }
    // A layer showing cache entry 0 (320 x 240) for setting number 0, as after its first draw.
    template <class Layer>
    static Layer Loaded() {
        Layer layer;
        // Writes 0 into the setting slot that this layer type reads (fog or far view), so it
        // matches layer.number. A mismatch there is what the number -1 test relies on.
        if constexpr (std::is_same_v<Layer, MapFogLayer>) {
            g_SystemState.fog[0] = 0;
        } else {
            g_SystemState.farView[0] = 0;
        }
        layer.number = 0;
        layer.graphicIndex = 0;
        layer.width = 320;
        layer.height = 240;
        return layer;
    }

    RecordingLayerKit kit;
    MapLayerKit* savedKit_ = nullptr;
};

TEST_F(MapLayersTest, SpeedEightMovesOnePixelPerTickOnBothLayers) {
    struct Case { int frameStep; std::vector<int> offsets; };
    // Offsets are in eighths of a pixel (80 means 10 px in the draw test). Speed 8 at frame step 1
    // therefore moves 8, one pixel per Scroll, and frame step 2 doubles it to 16.
    for (const Case& c : {Case{1, {8, 16, 24}}, Case{2, {16, 32, 48}}}) {
        g_FrameStep = c.frameStep;
        MapBgLayer bg = Loaded<MapBgLayer>();
        MapFogLayer fog = Loaded<MapFogLayer>();
        g_SystemState.farView[1] = 8;
        g_SystemState.fog[2] = 8;  // the fog moves down
        for (int expected : c.offsets) {
            bg.Scroll();
            fog.Scroll();
            EXPECT_EQ(bg.offsetX, expected) << c.frameStep;
            EXPECT_EQ(bg.offsetY, 0) << c.frameStep;
            EXPECT_EQ(fog.offsetY, expected) << c.frameStep;
            EXPECT_EQ(fog.offsetX, 0) << c.frameStep;
        }
    }
}

TEST_F(MapLayersTest, AnImageWrapsAfterItsWidthAndNegativeSpeedsRunBackwards) {
    MapBgLayer bg = Loaded<MapBgLayer>();
    g_SystemState.farView[1] = -8;
    bg.Scroll();
    // Speed -8 from offset 0 wraps back to one width less 8 eighths, which is 2560 - 8 = 2552.
    EXPECT_EQ(bg.offsetX, 8 * 320 - 8);
    g_SystemState.farView[1] = 8 * 100;  // 100 px a tick
    for (int i = 0; i < 4; ++i) bg.Scroll();
    // 2552 + 4 x 800 = 5752, which taken modulo 2560 gives 632.
    EXPECT_EQ(bg.offsetX, (8 * 400 - 8) % (8 * 320));
    EXPECT_GE(bg.accumX, -8 * 320);
    EXPECT_LT(bg.accumX, 8 * 320);  // brought back by whole widths, never left to grow
}

// Here the setting slot and the layer number are both -1, so Scroll leaves the accumulator at zero
// and Draw issues no kit call. The fog half shows that a graphicIndex of -1 does the same.
TEST_F(MapLayersTest, NumberMinusOneOrNoImageNeitherMovesNorDraws) {
    MapBgLayer bg = Loaded<MapBgLayer>();
    g_SystemState.farView[1] = 8;
    g_SystemState.farView[0] = -1;
    bg.number = -1;
    bg.Scroll();
    EXPECT_EQ(bg.accumX, 0);
    EXPECT_EQ(bg.offsetX, 0);
    bg.Draw();
    EXPECT_TRUE(kit.calls.empty());

    MapFogLayer fog = Loaded<MapFogLayer>();
    fog.graphicIndex = -1;
    g_SystemState.fog[1] = 8;
    fog.Scroll();
    fog.Draw();
    EXPECT_EQ(fog.accumX, 0);
    EXPECT_TRUE(kit.calls.empty());
}

// Divisor 1 follows the map, 2 at half its speed, -1 against it; shake is added in pixels unconverted.
TEST_F(MapLayersTest, ParallaxTakesAShareOfTheMapScroll) {
    struct Case { int divisor; int shake; int offset; };
    const int w8 = 8 * 320;
    // scrollX 128 quarter pixels is 32 px, or 256 eighths. Divisor 1 moves the offset back 256
    // (2560 - 256 = 2304) and divisor 2 moves it 128. Divisor -1 moves it forward 256, and 0
    // leaves it at 0. A shake of 3 is added straight to the eighths value, giving 2307.
    for (Case c : {Case{1, 0, w8 - 256}, Case{2, 0, w8 - 128}, Case{-1, 0, 256}, Case{0, 0, 0}, Case{1, 3, w8 - 253}}) {
        MapBgLayer bg = Loaded<MapBgLayer>();
        g_SystemState.farViewValue = c.divisor;
        g_Map.scrollX = 128;  // one 32-pixel tile in quarter pixels
        g_Map.shakeOffsetX = c.shake;
        bg.Scroll();
        EXPECT_EQ(bg.offsetX, c.offset) << c.divisor << " " << c.shake;
    }
}

// Right after a map change a large scroll leaves the position more than one width below zero; the
// offset must still fall inside the image.
TEST_F(MapLayersTest, FirstFrameAfterALargeScrollKeepsTheOffsetInsideTheImage) {
    MapBgLayer bg = Loaded<MapBgLayer>();
    // Width 300 makes one wrap 2400 eighths. The scroll is 3200 px, or 25600 eighths, which is
    // more than ten widths.
    bg.width = 300;
    bg.height = 210;
    g_SystemState.farViewValue = 1;
    g_Map.scrollX = 3200 * 4;
    g_Map.scrollY = 3200 * 4;
    bg.Scroll();
    // 2,400 - 25,600 + 2,400 = -20,800 taken into 0 .. 2,399; rows: -22,240 into 0 .. 1,679.
    EXPECT_EQ(bg.offsetX, 800);
    EXPECT_EQ(bg.offsetY, 1280);
    bg.Draw();
    // A " -" anywhere in a recorded call would mean a negative coordinate or size was passed to
    // the kit.
    for (const std::string& call : kit.calls) EXPECT_EQ(call.find(" -"), std::string::npos) << call;
}

TEST_F(MapLayersTest, UnscaledDrawCoversTheImageInFourWrappedParts) {
    MapBgLayer bg = Loaded<MapBgLayer>();
    // 27 eighths is 3.375 px; the draw uses 3.
    bg.offsetX = 80;  // 10 px
    bg.offsetY = 27;  // 3 px
    bg.Draw();
    // Each rect is x, y, source x, source y, width, height. The main part is 310 x 237 placed at
    // (10, 3). The other three fill the strips the offset uncovers from the right and bottom edges
    // of the image. Blend mode 0 255 comes before and after.
    EXPECT_EQ(kit.calls, (std::vector<std::string>{
                             "blend 0 255",
                             "rect 10 3  0 0 310 237 #77 t0",
                             "rect 0 0  310 237 10 3 #77 t0",
                             "rect 0 3  310 0 10 237 #77 t0",
                             "rect 10 0  0 237 310 3 #77 t0",
                             "blend 0 255",
                         }));

    // Zoom 50 at screen scale 2 is drawn 1:1 too; the fog is drawn with transparency.
    kit.calls.clear();
    // Zoom 50 on a doubled screen cancels out to 1:1, so the plain rect path is used with the
    // whole 320 x 240 image. The fog passes transparency 1.
    g_ScreenScale = 2;
    g_Map.zoomTween[10] = 50;
    MapFogLayer fog = Loaded<MapFogLayer>();
    g_SystemState.fog[4] = 255;
    fog.Draw();
    ASSERT_EQ(kit.calls.size(), 6u);
    EXPECT_EQ(kit.calls[1], "rect 0 0  0 0 320 240 #77 t1");
}

TEST_F(MapLayersTest, BlendFollowsSoftModeAndTheFogSettings) {
    struct Case { bool fog; int soft; int type; int opacity; std::string blend; };
    // The background uses mode 0 at 255, or 1 at 254 in soft mode. For fog, type -3 and 0 give
    // mode 1, 1 gives 2, 2 gives 3 and 5 gives 4. Opacity is clamped to 0 to 255, and soft mode
    // caps it at 254.
    for (const Case& c : {Case{false, 0, 0, 0, "blend 0 255"}, Case{false, 1, 0, 0, "blend 1 254"},
                          Case{true, 0, -3, 128, "blend 1 128"}, Case{true, 0, 1, 128, "blend 2 128"},
                          Case{true, 0, 2, 128, "blend 3 128"}, Case{true, 0, 5, 128, "blend 4 128"},
                          Case{true, 0, 0, 300, "blend 1 255"}, Case{true, 1, 0, 300, "blend 1 254"},
                          Case{true, 0, 0, -5, "blend 1 0"}}) {
        kit.calls.clear();
        g_SoftModeFlag = c.soft;
        if (c.fog) {
            MapFogLayer fog = Loaded<MapFogLayer>();
            g_SystemState.fog[3] = c.type;
            g_SystemState.fog[4] = c.opacity;
            fog.Draw();
        } else {
            MapBgLayer bg = Loaded<MapBgLayer>();
            bg.Draw();
        }
        ASSERT_FALSE(kit.calls.empty());
        EXPECT_EQ(kit.calls.front(), c.blend) << c.fog << " " << c.soft << " " << c.type << " " << c.opacity;
        EXPECT_EQ(kit.calls.back(), "blend 0 255");  // the kit's drawing state is given back
    }
}

TEST_F(MapLayersTest, ZoomedDrawStretchesSubImagesAboutTheZoomCentre) {
    MapFogLayer fog = Loaded<MapFogLayer>();
    // After the draw the offset reads 8, one whole pixel.
    fog.offsetX = 5;   // half a pixel in: taken to a whole pixel first
    fog.offsetY = 16;  // 2 px
    g_Map.zoomTween[8] = 160;
    g_Map.zoomTween[9] = 120;
    g_Map.zoomTween[10] = 150;
    fog.Draw();
    EXPECT_EQ(fog.offsetX, 8);
    // The image is cut at the 1 px by 2 px offset, giving 319 x 238 for the main part. Each edge
    // is scaled by 1.5 about the centre (160, 120). For example x 1 becomes 160 - 159 x 1.5 =
    // -78.5, drawn at -78, and y 240 becomes 120 + 120 x 1.5 = 300. Each sub-image is deleted
    // right after it is stretched.
    EXPECT_EQ(kit.calls, (std::vector<std::string>{
                             "blend 1 0",
                             "sub 0 0 319 238 #77",
                             "stretch -78 -57 400 300 #900 t1",
                             "delete #900",
                             "sub 319 238 1 2 #77",
                             "stretch -80 -60 -78 -57 #900 t1",
                             "delete #900",
                             "sub 319 0 1 238 #77",
                             "stretch -80 -57 -78 300 #900 t1",
                             "delete #900",
                             "sub 0 238 319 2 #77",
                             "stretch -78 -60 400 -57 #900 t1",
                             "delete #900",
                             "blend 0 255",
                         }));

    // Screen scale 2 at zoom 100 takes the same path: every coordinate doubled.
    kit.calls.clear();
    g_ScreenScale = 2;
    g_Map.zoomTween[10] = 100;
    MapBgLayer bg = Loaded<MapBgLayer>();
    bg.offsetX = 12;  // 1.5 px
    bg.Draw();
    ASSERT_EQ(kit.calls.size(), 14u);
    // The stretch starts at 3, which is 1.5 px doubled, and ends at 640 x 480, the image doubled.
    EXPECT_EQ(kit.calls[2], "stretch 3 0 640 480 #900 t0");
}

// An entry that is gone (the cache was released since the image was loaded) draws nothing.
TEST_F(MapLayersTest, AMissingCacheEntryDrawsNothing) {
    // With one cache entry, index 1 is already past the end, as is 5000. An entry whose handle
    // list is emptied also draws nothing.
    for (int index : {1, 5000}) {
        MapBgLayer bg = Loaded<MapBgLayer>();
        bg.graphicIndex = index;
        bg.Draw();
        EXPECT_TRUE(kit.calls.empty()) << index;
    }
    g_GraphicCache.handles[0].clear();
    MapFogLayer fog = Loaded<MapFogLayer>();
    fog.Draw();
    EXPECT_TRUE(kit.calls.empty());
}

// Building a fog layer sets fogValue to 0, while building a background leaves farViewValue as it
// was. A new layer has number -1 and graphicIndex -1, so it is inert until it is loaded.
TEST_F(MapLayersTest, ANewFogStartsWithoutParallax) {
    g_SystemState.fogValue = 4;
    g_SystemState.farViewValue = 4;
    MapFogLayer fog;
    MapBgLayer bg;
    EXPECT_EQ(g_SystemState.fogValue, 0);
    EXPECT_EQ(g_SystemState.farViewValue, 4);
    EXPECT_EQ(fog.number, -1);
    EXPECT_EQ(bg.graphicIndex, -1);
}

}  // namespace
