// Pictures drawn by the real kit on the 160x120 screen, compared with reference images made by this
// renderer on Mesa llvmpipe and reviewed by eye.
#include <functional>

#include "data/files/basic_data.h"
#include "presentation/game_picture.h"
#include "presentation/picture_image_cache.h"
#include "services/startup_state.h"
#include "state/system_state.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {
namespace {

// An asymmetric sprite: a gradient body, a red "L" marking its top-left, a half-transparent column.
RgbaImage Sprite() {
    // The red test runs first, so the "L" stays fully opaque even where it would fall in the
    // half-transparent columns. The gradient stays in byte range: at x = 31, y = 23 red is 40 +
    // 186 = 226 and green is 60 + 184 = 244, so the casts never wrap.
    return MakeImage(32, 24, [](int x, int y) {
        if ((x < 4 && y < 16) || (y < 4 && x < 14)) return Rgba{230, 30, 30, 255};
        // Columns 26 to 31 get alpha 128, which shows the backdrop's stripes through the sprite's
        // right edge.
        const uint8_t a = x >= 26 ? 128 : 255;
        return Rgba{static_cast<uint8_t>(40 + x * 6), static_cast<uint8_t>(60 + y * 8), 200, a};
    });
}

// A 24 x 24 window frame image: dark corners, light edges, a checked centre.
RgbaImage FrameImage() {
    return MakeImage(24, 24, [](int x, int y) {
        // The 24-pixel square is split into 8-pixel thirds, the same steps at which the test body
        // cuts its nine cells, so each cell is exactly one corner, edge or centre piece.
        const bool edgeX = x < 8 || x >= 16, edgeY = y < 8 || y >= 16;
        if (edgeX && edgeY) return Rgba{30, 40, 160, 255};
        // (x + y) % 8 * 15 runs from 0 to 105, so red stays between 120 and 225.
        if (edgeX || edgeY) return Rgba{static_cast<uint8_t>(120 + (x + y) % 8 * 15), 180, 230, 255};
        // Integer halving makes the centre a checkerboard of 2 x 2 squares.
        return ((x / 2 + y / 2) % 2 == 0) ? Rgba{240, 220, 90, 255} : Rgba{90, 60, 20, 255};
    });
}

void Backdrop() {
    // A dark fill with lighter 10-pixel stripes every 20 pixels, so transparency and blending show
    // against two tones.
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(60, 70, 80), 1);
    for (int x = 0; x < kKitScreenW; x += 20) DxDrawBox(x, 0, x + 10, kKitScreenH, DxGetColorValue(90, 90, 100), 1);
}

// Handles made in the test body; both cell lists are row-major.
struct Images {
    int sprite;
    std::vector<int> spriteCells;  // 2 x 2
    int frame;
    std::vector<int> frameCells;  // 3 x 3
};

// Each value and its Start counterpart get the same number, and the single cell is the whole 32 x
// 24 sprite.
Game_Picture Picture(const Images& im, double x, double y) {
    Game_Picture p;
    p.number = 1;
    p.imageFile = "sprite";
    p.blank = false;
    p.imageHandle = im.sprite;
    p.cells = {im.sprite};
    p.cellWidth = p.previousCellWidth = 32;
    p.cellHeight = p.previousCellHeight = 24;
    p.opacity = p.opacityStart = 255;
    p.x = p.xStart = x;
    p.y = p.yStart = y;
    p.framesLeft = -1;
    p.duration = 1;
    return p;
}

Game_Picture Frame(const Images& im, double x, double y, int w, int h) {
    // Frame reuses Picture's settings and swaps in the nine 8 x 8 frame cells; w and h go into
    // divX and divY.
    Game_Picture p = Picture(im, x, y);
    p.isWindowFrame = true;
    p.imageFile = "frame";
    p.imageHandle = im.frame;
    p.cells = im.frameCells;
    p.cellWidth = p.cellHeight = 8;
    p.divX = w;
    p.divY = h;
    return p;
}

Game_Picture Shape(const Images& im, double x, double y, int kind, int param, int filled) {
    // Every shape is built on a 30 x 20 frame and differs only in kind, parameter and fill value.
    Game_Picture p = Frame(im, x, y, 30, 20);
    p.imageFile = "<SHAPE>";
    p.shapeKind = kind;
    p.shapeParam = param;
    p.filled = filled;
    return p;
}

struct Scene {
    const char* name;
    std::function<void(const Images&)> draw;
};

// Makes gtest print the scene's name for a failing parameter.
void PrintTo(const Scene& c, std::ostream* os) { *os << c.name; }

// Each scene's name is both its test name and the name of its reference image.
const Scene kScenes[] = {
    {"picture_forms",
     [](const Images& im) {
         Game_Picture plain = Picture(im, 4, 4);
         // Only the horizontal zoom changes, so the sprite widens and keeps its height.
         plain.zoomX = plain.zoomXStart = 150;
         plain.Draw(true);
         Game_Picture turned = Picture(im, 100, 30);
         turned.anchor = turned.anchorStart = 1;
         turned.angle = turned.angleStart = 300;
         turned.Draw(true);
         Game_Picture corners = Picture(im, 0, 0);
         corners.freeTransform = true;
         // Start and target hold the same eight values.
         corners.cornerTarget = corners.cornerStart = {10, 60, 70, 70, 0, 110, 60, 100};
         corners.Draw(true);
         Game_Picture cut = Picture(im, 100, 70);
         // This picture uses the four 16 x 12 sprite quarters, but with 10-pixel cells and a 10 x
         // 10 cut at (2, 2), zoomed 300 in both directions.
         cut.cells = im.spriteCells;
         cut.cellWidth = cut.cellHeight = 10;
         cut.cutEnabled = 1;
         cut.cutX = 2;
         cut.cutY = 2;
         cut.cutWidth = cut.cutHeight = 10;
         cut.zoomX = cut.zoomXStart = cut.zoomY = cut.zoomYStart = 300;
         cut.Draw(true);
     }},
    {"picture_frames_and_shapes",
     [](const Images& im) {
         Frame(im, 4, 4, 60, 40).Draw(true);
         Game_Picture tiled = Frame(im, 70, 4, 84, 44);
         tiled.tileFrame = true;
         tiled.Draw(true);
         // Shapes in 36-pixel columns and two rows; fill values 0, 1 and 2 appear across them.
         Shape(im, 4, 60, 0, -1, 1).Draw(true);
         Shape(im, 40, 60, 0, -1, 0).Draw(true);
         Shape(im, 76, 60, 1, -1, 2).Draw(true);
         Game_Picture circle = Shape(im, 112, 60, 2, -1, 1);
         // Green and blue are lowered to -200 while red is left at zero.
         circle.colour = circle.colourStart = {0, -200, -200};
         circle.Draw(true);
         Shape(im, 4, 90, 3, 1, 1).Draw(true);
         Shape(im, 40, 90, 3, 3, 0).Draw(true);
         Shape(im, 76, 90, 4, 900009, 1).Draw(true);
         Shape(im, 112, 90, 5, 90990, 1).Draw(true);
     }},
    {"picture_blend_modes",
     [](const Images& im) {
         // Modes 0 to 4 are drawn side by side, 31 pixels apart, each at opacity 200.
         for (int mode = 0; mode <= 4; ++mode) {
             Game_Picture p = Picture(im, 4 + mode * 31, 10);
             p.blendMode = mode;
             p.opacity = p.opacityStart = 200;
             p.Draw(true);
         }
         // Colour above zero: darker where it is below, then an additive pass.
         Game_Picture colour = Picture(im, 10, 60);
         colour.colour = colour.colourStart = {120, 0, -120};
         colour.Draw(true);
         // Half transparent and inverted through its own filtered copy.
         Game_Picture inverted = Picture(im, 60, 60);
         inverted.divX = inverted.divY = 1;
         inverted.opacity = inverted.opacityStart = 128;
         inverted.ApplyFilter({3});
         inverted.Draw(true);  // its copy goes with the test's images
         // A picture below zero under a red-less screen tone, from data version 306.
         g_BasicData.settingShorts[kBasicDataVersion] = 306;
         g_SystemState.toneCurrent = {-150, 0, 0};
         Game_Picture tone = Picture(im, 110, 60);
         tone.number = -3;
         tone.Draw(true);
         // The fixture does not save the system state, so the tone is put back here.
         g_SystemState.toneCurrent = {0, 0, 0};
     }},
};

class PictureDrawReferenceTest : public KitTest, public ::testing::WithParamInterface<Scene> {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The global basic data is saved, replaced with a default one at version 300, and restored
        // in TearDown.
        savedBasic_ = g_BasicData;
        g_BasicData = BasicData();
        g_BasicData.settingShorts[kBasicDataVersion] = 300;
    }
    void TearDown() override {
        g_BasicData = savedBasic_;
        KitTest::TearDown();
    }
    KitScreen screen_{1};
    BasicData savedBasic_;
};

TEST_P(PictureDrawReferenceTest, MatchesReference) {
    Images im;
    im.sprite = LoadImage(Sprite());
    // A handle of -1 means the image did not load.
    ASSERT_NE(im.sprite, -1);
    for (int r = 0; r < 2; ++r) {
        // Row-major quarters: cell 1 is top right and cell 2 bottom left.
        for (int c = 0; c < 2; ++c) im.spriteCells.push_back(DxCreateSubImage(c * 16, r * 12, 16, 12, im.sprite));
    }
    im.frame = LoadImage(FrameImage());
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) im.frameCells.push_back(DxCreateSubImage(c * 8, r * 8, 8, 8, im.frame));
    }
    Backdrop();
    GetParam().draw(im);
    // Setting the screen as draw target means ReadScreen reads the screen whatever target the
    // scene left set.
    DxSetDrawTarget(kDxScreen);
    EXPECT_TRUE(MatchesReference(GetParam().name, ReadScreen()));
}

// Test names come from the scene names.
INSTANTIATE_TEST_SUITE_P(Scenes, PictureDrawReferenceTest, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dunro_test
