// Each kind of draw on the 160x120 screen, compared with reference images made by this renderer
// on Mesa llvmpipe and reviewed by eye.
#include <cmath>
#include <functional>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

// An asymmetric sprite: a gradient body, an alpha ramp on the right, a red "L" marking top-left.
RgbaImage Sprite() {
    // The sprite is 24 x 16 and asymmetric, so flips and rotations show; its alpha ramp runs from
    // 255 at x = 16 down to 45 at x = 23.
    return MakeImage(24, 16, [](int x, int y) {
        if ((x < 3 && y < 12) || (y < 3 && x < 10)) return Rgba{230, 30, 30, 255};
        uint8_t a = x < 16 ? 255 : static_cast<uint8_t>(255 - (x - 16) * 30);
        return Rgba{static_cast<uint8_t>(40 + x * 8), static_cast<uint8_t>(60 + y * 10), 200, a};
    });
}

// A grey backdrop so alpha draws show what they cover.
void Backdrop() {
    // Stripes 10 pixels wide, every 20 pixels, make partial alpha and small offsets visible.
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(60, 70, 80), 1);
    for (int x = 0; x < kKitScreenW; x += 20) DxDrawBox(x, 0, x + 10, kKitScreenH, DxGetColorValue(90, 90, 100), 1);
}

// A scene's name names both the test and its reference image, so each name must be unique and
// valid for gtest.
struct Scene {
    const char* name;
    std::function<void(KitTest&, int sprite)> draw;
};

void PrintTo(const Scene& c, std::ostream* os) { *os << c.name; }

class DrawReferenceTest : public KitTest, public ::testing::WithParamInterface<Scene> {
public:
    // Gives the scene lambdas, which hold only a KitTest&, a way to load images; they cast the
    // fixture, which is a DrawReferenceTest while they run.
    int Load(const RgbaImage& img) { return LoadImage(img); }
};

TEST_P(DrawReferenceTest, MatchesReference) {
    int sprite = LoadImage(Sprite());
    ASSERT_NE(sprite, -1);
    Backdrop();
    GetParam().draw(*this, sprite);
    // Scenes leave state changed (primitives ends in mode 1 at 128, for example), so blend,
    // brightness and target are set back before the screen is read.
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);
    DxSetDrawTarget(kDxScreen);
    EXPECT_TRUE(MatchesReference(GetParam().name, ReadScreen()));
}

const Scene kScenes[] = {
    {"plain_rect_flip",
     [](KitTest&, int s) {
         DxDrawImage(4, 4, s, 1);
         DxDrawImage(32, 4, s, 0);
         // Draws a 12 x 10 part from the origin; the next two take the whole sprite with one of
         // the two trailing flags set.
         DxDrawImageRect(60, 4, 0, 0, 12, 10, s, 1, 0, 0);
         DxDrawImageRect(80, 4, 0, 0, 24, 16, s, 1, 1, 0);
         DxDrawImageRect(110, 4, 0, 0, 24, 16, s, 1, 0, 1);
         DxDrawImageRect(140, 4, -4, -4, 40, 40, s, 1, 1, 1);  // clipped source
         // A 12 x 8 source goes into a 72 x 20 box, which is 6 times wider and 2.5 times taller.
         DxDrawImageRectStretched(4, 40, 76, 60, 0, 0, 12, 8, s, 1);
         DxDrawImageRectStretched(90, 40, 150, 80, 0, 0, 48, 16, s, 1);  // only the real half shows
     }},
    {"stretched",
     [](KitTest&, int s) {
         // 60 x 40 is 2.5 times the sprite; the next call's right edge lies left of its left edge,
         // giving a negative width.
         DxDrawImageStretched(4, 4, 64, 44, s, 1);
         DxDrawImageStretched(130, 4, 70, 44, s, 1);  // mirrored
         // The corners are fractional, so the edges fall inside pixels.
         DxDrawImageStretchedF(4.5f, 60.25f, 40.75f, 100.5f, s, 1);
         // Set after the first three draws, so only the last one uses filter 1.
         DxSetScaleFilter(1);
         DxDrawImageStretched(60, 60, 156, 116, s, 1);
     }},
    {"rotated",
     [](KitTest&, int s) {
         // Scale 1.5 at 30 degrees; the next draw turns a quarter the other way with the first
         // trailing flag set.
         DxDrawImageRotatedF(30, 30, 1.5, 3.1415926535 / 6, s, 1);
         DxDrawImageRotatedF(80, 30, 1.0, -3.1415926535 / 2, s, 1, 1, 0);
         DxDrawImageRotated3(120, 30, 0, 0, 1.0, 2.0, 3.1415926535 / 4, s, 1);
         DxDrawImageRotated3(40, 90, 12, 8, 2.0, 1.0, 3.1415926535, s, 1, 0, 1);
         // Its pivot of 24, 16 equals the sprite's width and height.
         DxDrawImageRotated3Fast(110.0f, 90.0f, 24.0f, 16.0f, 1.0f, 1.0f, 0.3f, s, 1);
     }},
    {"quad",
     [](KitTest&, int s) {
         DxDrawImageQuadF(10, 10, 70, 20, 60, 60, 0, 50, s, 1);       // parallelogram
         DxDrawImageQuadF(90, 10, 150, 10, 130, 50, 110, 50, s, 1);  // trapezoid: diagonal seam
         DxDrawImageQuadF(20, 110, 60, 110, 60, 70, 20, 70, s, 1);   // upside down
     }},
    {"tiled",
     [](KitTest&, int s) {
         // Offset 0, 0 at scale 1 here, then offset -5, 3 at scale 2, then a rotation of pi/8.
         DxDrawImageTiled(4, 4, 76, 56, 0, 0, 1.0, 0.0, s, 1);
         DxDrawImageTiled(84, 4, 156, 56, -5, 3, 2.0, 0.0, s, 1);
         DxDrawImageTiled(20, 64, 140, 116, 0, 0, 1.0, 3.1415926535 / 8, s, 1);
     }},
    {"sub_images",
     [](KitTest& t, int) {
         // Four 16 x 16 quadrants: red is 30 or 230 by column and green is 30 or 230 by row, so
         // each cell can be told apart.
         int sheet = static_cast<DrawReferenceTest&>(t).Load(MakeImage(32, 32, [](int x, int y) {
             return Rgba{static_cast<uint8_t>((x / 16) * 200 + 30), static_cast<uint8_t>((y / 16) * 200 + 30),
                         static_cast<uint8_t>(x * 8), 255};
         }));
         int cells[4];
         // i % 2 picks the column and i / 2 the row, giving top-left, top-right, bottom-left and
         // bottom-right.
         for (int i = 0; i < 4; ++i) cells[i] = DxCreateSubImage((i % 2) * 16, (i / 2) * 16, 16, 16, sheet);
         // Takes 8 x 8 from the middle of the bottom-right cell, which is pixels 20..27 of the
         // sheet.
         int inner = DxCreateSubImage(4, 4, 8, 8, cells[3]);  // a cell of a cell
         DxDeleteHandle(sheet);                             // cells keep the pixels alive
         for (int i = 0; i < 4; ++i) DxDrawImage(4 + i * 20, 4, cells[i], 1);
         DxDrawImageStretched(4, 30, 68, 94, inner, 1);
         DxDrawImageRotatedF(110, 60, 2.0, 0.5, cells[1], 1);
     }},
    {"render_target",
     [](KitTest&, int s) {
         // An alpha target holds two overlapping sprites and a green box added in mode 2; it is
         // then drawn plain and stretched to twice its size.
         int target = DxCreateRenderTarget(48, 32, 1);
         DxSetDrawTarget(target);
         DxDrawImage(0, 0, s, 1);
         DxDrawImage(24, 16, s, 1);
         DxSetBlendMode(2, 255);
         DxDrawBox(8, 8, 40, 24, DxGetColorValue(0, 80, 0), 1);
         DxSetBlendMode(0, 255);
         DxSetDrawTarget(kDxScreen);
         DxDrawImage(4, 4, target, 1);
         DxDrawImageStretched(60, 4, 156, 68, target, 1);
         // Created with 0 instead of 1, to compare with the first target.
         int opaque = DxCreateRenderTarget(32, 32, 0);
         DxSetDrawTarget(opaque);
         DxDrawImage(4, 4, s, 1);
         DxSetDrawTarget(kDxScreen);
         DxDrawImage(4, 76, opaque, 1);
         int cleared = DxCreateRenderTarget(40, 40, 1);
         DxSetDrawTarget(cleared);
         DxDrawBox(0, 0, 40, 40, DxGetColorValue(250, 250, 0), 1);
         // Clears a 20 x 20 square inside the yellow fill.
         const int hole[4] = {10, 10, 30, 30};
         DxClearDrawTarget(hole);
         DxSetDrawTarget(kDxScreen);
         DxDrawImage(60, 76, cleared, 1);
     }},
    {"primitives",
     [](KitTest&, int) {
         DxDrawBox(4, 4, 30, 24, DxGetColorValue(255, 0, 0), 1);
         DxDrawBox(34, 4, 60, 24, DxGetColorValue(0, 255, 0), 0);
         DxDrawBox(90, 24, 64, 4, DxGetColorValue(0, 0, 255), 1);  // corners in any order
         DxDrawLine(4, 30, 60, 30, DxGetColorValue(255, 255, 255), 1);
         DxDrawLine(4, 34, 60, 50, DxGetColorValue(255, 255, 0), 1);
         DxDrawLine(4, 56, 60, 56, DxGetColorValue(0, 255, 255), 3);
         DxDrawLine(70, 30, 70, 60, DxGetColorValue(255, 0, 255), 2);
         DxDrawTriangle(80, 30, 110, 60, 80, 60, DxGetColorValue(255, 128, 0), 1);
         DxDrawTriangle(120, 30, 150, 60, 120, 60, DxGetColorValue(128, 255, 0), 0);
         DxDrawEllipse(30, 90, 24, 16, DxGetColorValue(200, 200, 255), 1);
         DxDrawEllipse(90, 90, 24, 16, DxGetColorValue(255, 200, 200), 0, 1);
         DxDrawEllipse(135, 90, 18, 18, DxGetColorValue(200, 255, 200), 0, 4);
         // Lays a white box at parameter 128 over the ellipses and the lower lines.
         DxSetBlendMode(1, 128);
         DxDrawBox(20, 70, 120, 110, DxGetColorValue(255, 255, 255), 1);
     }},
    {"brightness_and_modes",
     [](KitTest&, int s) {
         // Uneven brightness first, then zero, before the seven modes are drawn side by side at
         // parameter 160, each 20 x 40.
         DxSetDrawBrightness(255, 128, 64);
         DxDrawImage(4, 4, s, 1);
         DxSetDrawBrightness(0, 0, 0);
         DxDrawImage(32, 4, s, 1);
         DxSetDrawBrightness(255, 255, 255);
         const int modes[7] = {0, 1, 2, 3, 4, 10, 11};
         for (int i = 0; i < 7; ++i) {
             DxSetBlendMode(modes[i], 160);
             DxDrawImageStretched(4 + i * 22, 40, 24 + i * 22, 80, s, 1);
         }
     }},
    {"blend_image_wipe",
     [](KitTest& t, int) {
         int picture = static_cast<DrawReferenceTest&>(t).Load(MakeImage(
             64, 48, [](int x, int y) { return Rgba{static_cast<uint8_t>(x * 4), 120, static_cast<uint8_t>(y * 5), 255}; }));
         // Greys run from 0 at the top-left to 248 at the bottom-right; the ramp is written to
         // disk because DxLoadBlendImage takes a file name.
         RgbaImage ramp = MakeImage(32, 32, [](int x, int y) {
             uint8_t v = static_cast<uint8_t>((x + y) * 4);
             return Rgba{v, v, v, 255};
         });
         WritePngFile("ramp.png", ramp);
         int blend = DxLoadBlendImage("ramp.png");
         DxSetBlendMode(1, 255);
         // The last two values go 0 and 64, then 128 and 64, then 128 and 1, then 255 and 64.
         DxDrawBlendImage(4, 4, picture, 1, blend, 0, 64);
         DxDrawBlendImage(80, 4, picture, 1, blend, 128, 64);
         DxDrawBlendImage(4, 60, picture, 1, blend, 128, 1);
         DxDrawBlendImage(80, 60, picture, 1, blend, 255, 64);  // nothing
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenes, DrawReferenceTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dunro_test
