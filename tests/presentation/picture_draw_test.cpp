/*
 * Checks how a shown picture reaches the drawing kit. RecordingKit replaces g_PictureKit and
 * records each call as text, so each test builds a picture by hand, calls Draw or
 * DrawPictureLayer, and compares the recorded calls. The fixture fixes a 640 × 480 screen at scale
 * 1, 32-pixel tiles, data version 306, a fresh map and a zero screen tone. Afterwards it puts the
 * previous kit, basic data and map back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/files/basic_data.h"
#include "map/game_map.h"
#include "os/format.h"
#include "presentation/game_picture.h"
#include "presentation/picture_kit.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// Every kit call a draw makes, as text, so a test reads the exact values handed over.
class RecordingKit : public PictureKit {
public:
    // Every call in order since the last clear; tests clear it before each draw they check.
    std::vector<std::string> calls;
    void SetBlendMode(int mode, int param) override { Add(FormatString("blend %d %d", mode, param)); }
    void SetDrawBrightness(int r, int g, int b) override { Add(FormatString("bright %d %d %d", r, g, b)); }
    void SetScaleFilter(int mode) override { Add(FormatString("filter %d", mode)); }
    void EnableMask(bool on) override { Add(on ? "mask on" : "mask off"); }
    void DrawStretched(int x1, int y1, int x2, int y2, int image) override {
        Add(FormatString("stretch %d %d %d %d #%d", x1, y1, x2, y2, image));
    }
    void DrawStretchedF(float x1, float y1, float x2, float y2, int image) override {
        Add(FormatString("stretchF %g %g %g %g #%d", x1, y1, x2, y2, image));
    }
    void DrawRotatedF(float cx, float cy, double scale, double angle, int image) override {
        Add(FormatString("rotF %g %g %g %.4f #%d", cx, cy, scale, angle, image));
    }
    void DrawRotated3Fast(float x, float y, float cx, float cy, float sx, float sy, float angle, int image) override {
        Add(FormatString("rot3 %g %g %g %g %g %g %.4f #%d", x, y, cx, cy, sx, sy, angle, image));
    }
    void DrawQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   int image) override {
        Add(FormatString("quad %g %g %g %g %g %g %g %g #%d", x1, y1, x2, y2, x3, y3, x4, y4, image));
    }
    void DrawTiled(int x1, int y1, int x2, int y2, int ox, int oy, double scale, double angle, int image) override {
        Add(FormatString("tiled %d %d %d %d %d %d %g %g #%d", x1, y1, x2, y2, ox, oy, scale, angle, image));
    }
    // Always returns 900, so a test can follow the sub-image into its draw and its delete.
    int CreateSubImage(int x, int y, int w, int h, int image) override {
        Add(FormatString("sub %d %d %d %d #%d", x, y, w, h, image));
        return 900;
    }
    void DeleteHandle(int handle) override { Add(FormatString("delete #%d", handle)); }
    void DrawBox(int x1, int y1, int x2, int y2, int colour, int fill) override {
        Add(FormatString("box %d %d %d %d %06x %d", x1, y1, x2, y2, colour, fill));
    }
    void DrawLine(int x1, int y1, int x2, int y2, int colour, int thickness) override {
        Add(FormatString("line %d %d %d %d %06x %d", x1, y1, x2, y2, colour, thickness));
    }
    void DrawEllipse(int cx, int cy, int rx, int ry, int colour, int fill) override {
        Add(FormatString("ellipse %d %d %d %d %06x %d", cx, cy, rx, ry, colour, fill));
    }
    void DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill) override {
        Add(FormatString("tri %d %d %d %d %d %d %06x %d", x1, y1, x2, y2, x3, y3, colour, fill));
    }
    // Prefix match through rfind at position 0: "stretch" also matches stretchF lines, while
    // "stretch " with a space matches only the integer form.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }

private:
    void Add(std::string call) { calls.push_back(std::move(call)); }
};

class PictureDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kit is a global pointer, so the previous one is kept here and restored in TearDown.
        saved_ = g_PictureKit;
        g_PictureKit = &kit_;
        g_ScreenScale = 1;
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        g_TileSize = 32;
        savedBasic_ = g_BasicData;
        g_BasicData = BasicData();
        // Single tests lower the version to reach the older draw paths.
        SetVersion(306);
        g_Map = Game_Map();
        g_SystemState.toneCurrent = {0, 0, 0};
    }
    void TearDown() override {
        g_PictureKit = saved_;
        g_BasicData = savedBasic_;
        g_Map = Game_Map();
    }
    static void SetVersion(int v) { g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(v); }
    // A 40 x 30 image picture with two cells, shown and at rest.
    static Game_Picture Image() {
        Game_Picture p;
        p.number = 1;
        p.imageFile = "a.png";
        p.blank = false;
        // Cells are the handles that get drawn: pattern 1 draws #101 and pattern 2 draws #102.
        p.imageHandle = 100;
        p.cells = {101, 102};
        p.cellWidth = p.previousCellWidth = 40;
        p.cellHeight = p.previousCellHeight = 30;
        p.opacity = p.opacityStart = 255;
        // -1 frames left means no change is running, so the draw uses the target values.
        p.framesLeft = -1;
        p.duration = 1;
        return p;
    }

    RecordingKit kit_;
    PictureKit* saved_ = nullptr;
    BasicData savedBasic_;
};

TEST_F(PictureDrawTest, AMoveIsInterpolatedFromItsStart) {
    Game_Picture p = Image();
    p.x = 300;
    p.xStart = 0;
    p.duration = 30;
    for (int left : {30, 17, 1, 0, -1}) {
        p.framesLeft = left;
        kit_.calls.clear();
        p.Draw(true);
        // Negative frames left count as 0, the move's end.
        const int l = std::max(left, 0);
        // Linear from xStart 0 to x 300 over 30 frames: 17 left gives 300 - 300 × 17 / 30 = 130.
        const int x1 = 300 - 300 * l / 30;
        EXPECT_EQ(kit_.Matching("stretch "), (std::vector<std::string>{FormatString("stretch %d 0 %d 30 #101", x1,
                                                                                    x1 + 40)}))
            << left;
    }
}

TEST_F(PictureDrawTest, PlainRectanglesRoundDownAndFullTurnsStayPlain) {
    Game_Picture p = Image();
    // Edges are floored before the size is added: -0.5 gives -1 and -1 + 40 = 39; 2.5 gives 2 and
    // 2 + 30 = 32.
    p.x = p.xStart = -0.5;
    p.y = p.yStart = 2.5;
    p.Draw(true);
    EXPECT_EQ(kit_.Matching("stretch"), (std::vector<std::string>{"stretch -1 2 39 32 #101"}));

    Game_Picture turned = Image();
    // 3600 tenths of a degree is a full turn, so it draws like no turn at all.
    turned.angle = turned.angleStart = 3600;
    kit_.calls.clear();
    turned.Draw(true);
    EXPECT_EQ(kit_.Matching("stretch").size(), 1u);
    EXPECT_TRUE(kit_.Matching("rot").empty());

    // 900 tenths is 90°, passed as 1.5708 radians about the cell centre 20, 15. At version 229 the
    // rotF call takes the place of rot3.
    turned.angle = turned.angleStart = 900;
    kit_.calls.clear();
    turned.Draw(true);
    EXPECT_EQ(kit_.Matching("rot3"), (std::vector<std::string>{"rot3 20 15 20 15 1 1 1.5708 #101"}));
    SetVersion(229);
    kit_.calls.clear();
    turned.Draw(true);
    EXPECT_EQ(kit_.Matching("rotF"), (std::vector<std::string>{"rotF 20 15 1 1.5708 #101"}));
}

TEST_F(PictureDrawTest, ColourGivesBrightnessThenAnAdditivePass) {
    Game_Picture p = Image();
    // Negative channels lower the first pass's brightness, so blue becomes 255 - 50 = 205.
    // Positive channels are drawn again in a second pass at their own brightness, here 50, 0, 0.
    // Blend 0 and full brightness are restored at the end.
    p.colour = p.colourStart = {50, 0, -50};
    p.blendMode = 1;
    p.Draw(true);
    const std::vector<std::string> expected = {
        "mask off",      "blend 2 255",          "bright 255 255 205", "stretch 0 0 40 30 #101", "bright 50 0 0",
        "blend 2 255",   "stretch 0 0 40 30 #101", "blend 0 255",      "bright 255 255 255"};
    EXPECT_EQ(kit_.calls, expected);

    // No channel above zero at either end: one pass.
    p.colour = p.colourStart = {0, -10, 0};
    kit_.calls.clear();
    p.Draw(true);
    EXPECT_EQ(kit_.Matching("stretch").size(), 1u);
}

TEST_F(PictureDrawTest, BlendModesMapToTheKitAndUnknownValuesDrawAsAlpha) {
    struct Case { int blend, kit; };
    // Modes 0 to 4 map to kit modes 1, 2, 3, 11 and 10; 5, 14 and -1 fall back to kit mode 1, the
    // same as mode 0.
    for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 11}, Case{4, 10}, Case{5, 1}, Case{14, 1},
                   Case{-1, 1}}) {
        Game_Picture p = Image();
        p.blendMode = c.blend;
        kit_.calls.clear();
        p.Draw(true);
        EXPECT_EQ(kit_.Matching("blend").front(), FormatString("blend %d 255", c.kit)) << c.blend;
    }
}

TEST_F(PictureDrawTest, NegativeNumbersTakeTheScreenToneFromVersion306) {
    // Only the negative red channel shows (255 - 100 = 155); green 0 and blue 20 leave full
    // brightness.
    g_SystemState.toneCurrent = {-100, 0, 20};
    for (int version : {305, 306}) {
        SetVersion(version);
        Game_Picture p = Image();
        p.number = -5;
        kit_.calls.clear();
        p.Draw(true);
        EXPECT_EQ(kit_.Matching("bright").front(), version >= 306 ? "bright 155 255 255" : "bright 255 255 255");
    }
    // A positive number ignores the screen tone even at version 306.
    Game_Picture positive = Image();
    kit_.calls.clear();
    positive.Draw(true);
    EXPECT_EQ(kit_.Matching("bright").front(), "bright 255 255 255");
}

TEST_F(PictureDrawTest, AnEraseFadesTheTargetOpacityAndHoldsThePlace) {
    Game_Picture p = Image();
    p.opacity = p.opacityStart = 200;
    p.x = 50;
    p.xStart = 0;
    p.erasing = true;
    p.duration = 10;
    // Opacity fades as 200 × left / 10, which is 140 with 7 left. The picture stays at its target
    // x of 50, and that value becomes its start.
    for (int left : {10, 7, 1}) {
        p.framesLeft = left;
        kit_.calls.clear();
        p.Draw(true);
        EXPECT_EQ(kit_.Matching("blend").front(), FormatString("blend 1 %d", 200 * left / 10)) << left;
        EXPECT_EQ(kit_.Matching("stretch").front(), "stretch 50 0 90 30 #101");
    }
    EXPECT_EQ(p.xStart, 50);
}

TEST_F(PictureDrawTest, WithoutTheDrawFlagOnlyTheRectangleIsKept) {
    Game_Picture p = Image();
    p.x = p.xStart = 10;
    // A 40 × 30 cell at half zoom, centred by anchor 1: x runs 10 - 10 = 0 to 20 and y runs -15 to
    // 15. lastDrawRect holds left, right, top, bottom.
    p.zoomX = p.zoomXStart = 50;
    p.anchor = p.anchorStart = 1;
    p.Draw(false);
    EXPECT_TRUE(kit_.calls.empty());
    EXPECT_EQ(p.lastDrawRect, (std::array<double, 4>{0, 20, -15, 15}));

    // Culled pictures and blank ones cost no kit call either.
    Game_Picture off = Image();
    // A left edge of 641 lies beyond the 640-pixel screen.
    off.x = off.xStart = 641;
    off.Draw(true);
    Game_Picture blank = Image();
    blank.blank = true;
    blank.Draw(true);
    EXPECT_TRUE(kit_.calls.empty());
    EXPECT_EQ(blank.lastDrawRect[0], -100);
}

TEST_F(PictureDrawTest, LoopingMapsWrapPicturesThatFollowTheMap) {
    g_Map.mapData.info.width = 20;
    g_Map.mapData.info.height = 15;
    g_Map.loopX = 1;
    // Scroll is counted in quarter pixels: 160 / 4 = 40 moves x 30 to -10. The looping map is 20
    // tiles × 32 = 640 pixels wide, so the picture draws at -10 + 640 = 630 and keeps 640 as its
    // wrap offset.
    g_Map.scrollX = 40 * 4;
    Game_Picture p = Image();
    p.scrollsWithMap = true;
    p.x = p.xStart = 30;  // -10 after the scroll
    p.Draw(true);
    EXPECT_EQ(kit_.Matching("stretch"), (std::vector<std::string>{"stretch 630 0 670 30 #101"}));
    EXPECT_EQ(p.wrapOffsetX, 640);
    EXPECT_EQ(p.wrapOffsetY, 0);
}

TEST_F(PictureDrawTest, CornersAreDrawnInTheKitsOrder) {
    Game_Picture p = Image();
    p.freeTransform = true;
    // The x, y pairs are top-left, top-right, bottom-left and bottom-right. The kit takes them
    // around the edge, so the last two swap, and lastDrawRect becomes their bounding box.
    p.cornerTarget = p.cornerStart = {0, 0, 100, 10, 5, 50, 110, 60};
    p.Draw(true);
    EXPECT_EQ(kit_.Matching("quad"), (std::vector<std::string>{"quad 0 0 100 10 110 60 5 50 #101"}));
    EXPECT_EQ(p.lastDrawRect, (std::array<double, 4>{0, 110, 0, 60}));
}

TEST_F(PictureDrawTest, ACutDrawsASubImageOfTheCell) {
    Game_Picture p = Image();
    // Pattern 2 picks cell #102. Its 10 × 12 cut at 3, 4 becomes a sub-image that is drawn and
    // then deleted within the same draw.
    p.pattern = 2;
    p.cutEnabled = 1;
    p.cutX = 3;
    p.cutY = 4;
    p.cutWidth = p.cellWidth = 10;
    p.cutHeight = p.cellHeight = 12;
    p.Draw(true);
    EXPECT_EQ(kit_.Matching("sub"), (std::vector<std::string>{"sub 3 4 10 12 #102"}));
    EXPECT_EQ(kit_.Matching("stretch"), (std::vector<std::string>{"stretch 0 0 10 12 #900"}));
    EXPECT_EQ(kit_.Matching("delete"), (std::vector<std::string>{"delete #900"}));
}

// A 64 x 48 window frame from a 3 x 3 cut image.
Game_Picture Frame(int cellSize) {
    Game_Picture p;
    p.number = 2;
    p.imageFile = "frame.png";
    p.isWindowFrame = true;
    p.blank = false;
    p.divX = 64;
    p.divY = 48;
    p.cellWidth = p.cellHeight = cellSize;
    p.cells = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    p.opacity = p.opacityStart = 255;
    p.x = p.xStart = 5;
    p.y = p.yStart = 7;
    return p;
}

TEST_F(PictureDrawTest, WindowFramesStretchOrTileTheirNineCells) {
    Game_Picture p = Frame(8);
    // The four 8-pixel corners come first, then the top and bottom edges stretched across 48
    // pixels, the sides stretched down 32, and the centre last.
    p.Draw(true);
    const std::vector<std::string> stretched = {
        "stretchF 5 7 13 15 #10",   "stretchF 61 7 69 15 #12",  "stretchF 5 47 13 55 #16",
        "stretchF 61 47 69 55 #18", "stretchF 13 7 61 15 #11",  "stretchF 13 47 61 55 #17",
        "stretchF 5 15 13 47 #13",  "stretchF 61 15 69 47 #15", "stretchF 13 15 61 47 #14"};
    EXPECT_EQ(kit_.Matching("stretchF"), stretched);

    p.tileFrame = true;
    kit_.calls.clear();
    p.Draw(true);
    // (64 - 8) mod 16 / 2 = 4 across, (48 - 8) mod 16 / 2 = 4 down.
    EXPECT_EQ(kit_.Matching("tiled"), (std::vector<std::string>{
                                          "tiled 13 7 61 15 4 0 1 0 #11", "tiled 13 47 61 55 4 0 1 0 #17",
                                          "tiled 5 15 13 47 0 4 1 0 #13", "tiled 61 15 69 47 0 4 1 0 #15",
                                          "tiled 13 15 61 47 4 4 1 0 #14"}));

    // A frame image under 3 pixels has empty cells: no division by zero, offset 0.
    Game_Picture tiny = Frame(0);
    tiny.tileFrame = true;
    kit_.calls.clear();
    tiny.Draw(true);
    // With 0-pixel cells the top edge is 0 pixels tall, and its tile offset stays 0.
    EXPECT_EQ(kit_.Matching("tiled").front(), "tiled 5 7 69 7 0 0 1 0 #11");
}

TEST_F(PictureDrawTest, ShapesDrawWhiteThroughTheBrightness) {
    struct Case {
        int kind, param, filled;
        std::vector<std::string> calls;
    };
    // Kind 0 is a box and kind 1 a line with filled as its thickness. Kind 2 is an ellipse about
    // 37, 31 with radii 32, 24, half of 64 × 48. Kind 3 is a triangle pointing down for param 1
    // and up for param 4.
    const Case cases[] = {
        {0, -1, 0, {"box 5 7 69 55 ffffff 0"}},
        {1, -1, 3, {"line 5 7 69 55 ffffff 3"}},
        {2, -1, 1, {"ellipse 37 31 32 24 ffffff 1"}},
        {3, 1, 1, {"tri 5 7 69 7 37 55 ffffff 1"}},
        {3, 4, 1, {"tri 5 55 69 55 37 7 ffffff 1"}},
    };
    for (const Case& c : cases) {
        Game_Picture p = Frame(8);
        p.imageFile = "<SHAPE>";
        p.shapeKind = c.kind;
        p.shapeParam = c.param;
        p.filled = c.filled;
        kit_.calls.clear();
        p.Draw(true);
        std::vector<std::string> drawn;
        for (const std::string& call : kit_.calls) {
            if (call.rfind("blend", 0) != 0 && call.rfind("bright", 0) != 0 && call.rfind("mask", 0) != 0) {
                drawn.push_back(call);
            }
        }
        EXPECT_EQ(drawn, c.calls) << c.kind << "/" << c.param;
    }

    // A horizontal gradient from (9, 0, 0) x 29 to (0, 0, 9) x 29 in 1-pixel stripes, then the end box.
    Game_Picture g = Frame(8);
    g.shapeKind = 4;
    g.shapeParam = 900009;
    g.divX = 4;
    g.Draw(true);
    // divX 4 gives four 1-pixel stripes from 5 to 9, each a quarter further from ff0000 toward
    // 0000ff. A zero-width end box at 9 in the end colour follows.
    EXPECT_EQ(kit_.Matching("box"), (std::vector<std::string>{
                                         "box 5 7 6 55 ff0000 1", "box 6 7 7 55 c0003f 1", "box 7 7 8 55 80007f 1",
                                         "box 8 7 9 55 4000bf 1", "box 9 7 9 55 0000ff 1"}));
}

TEST_F(PictureDrawTest, MapTextTakesTheScrollAtTheScreenScale) {
    // The origin is in screen pixels: x 100 less scroll x s / 4, the quarters dropped after scaling.
    struct Case { int scale, scroll; float originX; };
    // The origin is 100 × scale minus scroll × scale / 4, truncated toward zero. Scale 2 with
    // scroll -3 gives 200 - (-6 / 4 = -1) = 201, and scale 3 with scroll 5 gives 300 - 3 = 297.
    for (Case c : {Case{1, 3, 100}, Case{1, 7, 99}, Case{2, 3, 199}, Case{2, 8, 196}, Case{2, -3, 201},
                   Case{3, 5, 297}}) {
        g_ScreenScale = c.scale;
        g_ScreenWidth = 640 * c.scale;
        g_ScreenHeight = 480 * c.scale;
        g_Map.scrollX = c.scroll;
        Game_Picture t;
        t.isText = true;
        t.blank = false;
        t.scrollsWithMap = true;
        t.opacity = t.opacityStart = 255;
        t.x = t.xStart = 100;
        t.framesLeft = -1;
        t.Draw(true);
        EXPECT_EQ(t.text.originX, c.originX) << "scale " << c.scale << ", scroll " << c.scroll;
    }
}

TEST_F(PictureDrawTest, GeometryBeyondIntReachesTheKitSaturated) {
    // x 0 at 10,000 % with a zoom factor of INT_MAX percent: the right edge lies past INT_MAX.
    Game_Picture p = Image();
    p.cellWidth = p.previousCellWidth = 20;
    p.cellHeight = p.previousCellHeight = 10;
    p.zoomX = p.zoomXStart = 10000;
    p.ChangeColour(12, INT32_MAX, 100, 0, 0);
    p.StepEffects();
    p.Draw(true);
    // A width of 20 × 100 = 2,000 pixels, grown further by the factor, clamps the right edge at
    // 2147483647 instead of wrapping.
    EXPECT_EQ(kit_.Matching("stretch"), (std::vector<std::string>{"stretch 0 0 2147483647 10 #101"}));

    // At screen scale 2 both edges leave int once scaled.
    g_ScreenScale = 2;
    g_ScreenWidth = 1280;
    g_ScreenHeight = 960;
    // -2e9 × 2 = -4e9 clamps to the int minimum, while the height of 10 doubles to 20.
    p.x = p.xStart = -2000000000;
    kit_.calls.clear();
    p.Draw(true);
    EXPECT_EQ(kit_.Matching("stretch"), (std::vector<std::string>{"stretch -2147483648 0 2147483647 20 #101"}));
    g_ScreenScale = 1;
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;

    // A shape zoomed past int: its centre and radius come from the saturated edges.
    Game_Picture e = Frame(8);
    e.shapeKind = 2;
    e.zoomX = e.zoomXStart = 1e10;
    kit_.calls.clear();
    e.Draw(true);
    // The centre (5 + 2147483647) / 2 = 1073741826 and the radius (2147483647 - 5) / 2 =
    // 1073741821 come from the clamped right edge.
    EXPECT_EQ(kit_.Matching("ellipse"), (std::vector<std::string>{"ellipse 1073741826 31 1073741821 24 ffffff 1"}));
}

TEST_F(PictureDrawTest, AChangeWithMoreFramesLeftThanItsDurationIsDrawnAsItIsReported) {
    // Only a save can hold such a change: it runs past its start, beyond the int range.
    Game_Picture p = Image();
    p.opacity = 0;
    // Three frames left of a 1-frame change give 0 + 1e9 × 3 = 3e9, which passes INT32_MAX. The
    // drawn opacity and property 5 both saturate, and the picture is still drawn.
    p.opacityStart = 1000000000;
    p.framesLeft = 3;
    p.duration = 1;
    p.Draw(true);
    EXPECT_EQ(p.drawnOpacity, INT32_MAX);
    EXPECT_EQ(p.GetProperty(5), INT32_MAX);
    EXPECT_EQ(kit_.Matching("stretch").size(), 1u);
}

TEST_F(PictureDrawTest, AWideGradientDrawsOnlyTheStripesOnScreen) {
    // A million 1-pixel stripes from (9, 0, 0) x 29 to (0, 0, 9) x 29, centred on the screen's left edge.
    Game_Picture g = Frame(8);
    g.shapeKind = 4;
    g.shapeParam = 900009;
    g.divX = 1000000;
    g.x = g.xStart = -500000;
    g.Draw(true);
    const std::vector<std::string> boxes = kit_.Matching("box");
    // Only stripes crossing the 0 to 640 screen are drawn, which keeps the call count far below a
    // million.
    EXPECT_LE(boxes.size(), 650u);
    // The stripe at x 0 is number 500,000 of 1,000,000: half way.
    EXPECT_EQ(kit_.Matching("box 0 7 1 55 "), (std::vector<std::string>{"box 0 7 1 55 80007f 1"}));
    EXPECT_EQ(kit_.Matching("box 700 7 701 55 "), (std::vector<std::string>{}));
    // The end box still comes last, at the right edge, -500000 + 1000000 = 500000.
    EXPECT_EQ(boxes.back(), "box 500000 7 500000 55 0000ff 1");
}

TEST_F(PictureDrawTest, ATextZoomedBeyondScreenIntsIsNotDrawn) {
    struct Case { double zoom; float originX; };
    // At 100 % the centred 100-pixel text starts at 320 - 50 = 270. At 1e9 % its width leaves the
    // int range, the text is not drawn, and the origin keeps its -7.
    for (Case c : {Case{100, 270}, Case{1e9, -7}}) {
        Game_Picture t;
        t.isText = true;
        t.blank = false;
        t.anchor = t.anchorStart = 1;  // centred: the origin lies half the zoomed width to the left
        t.opacity = t.opacityStart = 255;
        t.x = t.xStart = 320;
        t.y = t.yStart = 240;
        t.cellWidth = t.previousCellWidth = 100;
        t.cellHeight = t.previousCellHeight = 20;
        t.zoomX = t.zoomXStart = c.zoom;
        t.framesLeft = -1;
        t.text.originX = -7;
        t.Draw(true);
        EXPECT_EQ(t.text.originX, c.originX) << c.zoom;
    }
}

TEST_F(PictureDrawTest, LayersDrawTheirNumbersAndTurnTheMaskOff) {
    g_PictureTable.Clear(false);
    // Numbers sit at each layer boundary. Each picture's only cell is its own number, so the
    // stretch shows which one was drawn.
    for (int n : {-100000, -99999, -1, 0, 99999, 100000}) {
        Game_Picture p = Image();
        p.number = n;
        p.maskEnabled = 1;
        p.cells = {n};
        g_PictureTable.pictures.push_back(p);
    }
    struct Case { int layer; std::vector<int> cells; };
    // Layer -2 is -100000 and below, -1 is -99999 to -1, 0 is 0 to 99999, and 1 is 100000 and up;
    // layer 2 draws none of these.
    for (const Case& c : {Case{-2, {-100000}}, Case{-1, {-99999, -1}}, Case{0, {0, 99999}}, Case{1, {100000}},
                          Case{2, {}}}) {
        kit_.calls.clear();
        DrawPictureLayer(c.layer);
        std::vector<std::string> expected;
        for (int cell : c.cells) expected.push_back(FormatString("stretch 0 0 40 30 #%d", cell));
        EXPECT_EQ(kit_.Matching("stretch"), expected) << c.layer;
        if (!c.cells.empty()) {
            // Every picture here enables the mask, so a layer that drew ends by switching it off.
            EXPECT_EQ(kit_.calls.back(), "mask off") << c.layer;
        }
    }
    g_PictureTable.Clear(false);
}

}  // namespace
