// Every blend mode against the formulas the runtime's drawing relies on, pixel by pixel.
#include <algorithm>
#include <cmath>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

constexpr int kSize = 16;
// Picked by (x + y) % 8; the list includes 0, 1, 254 and 255 and values on both sides of the
// midpoint.
const uint8_t kAlphas[8] = {0, 1, 64, 127, 128, 200, 254, 255};

// At (3, 2) the source is (56, 40, 40) with alpha kAlphas[5] = 200; no channel goes past 248.
Rgba Source(int x, int y) {
    return {static_cast<uint8_t>(x * 16 + 8), static_cast<uint8_t>(y * 16 + 8), static_cast<uint8_t>((x + y) * 8),
            kAlphas[(x + y) % 8]};
}

Rgba Destination(int x, int y) {
    return {static_cast<uint8_t>(255 - y * 16), static_cast<uint8_t>(x * 16), static_cast<uint8_t>(128 + (x * y) % 128),
            255};
}

// The transparent flag goes to the source draw, and brightness may lie outside 0..255.
struct BlendCase {
    int mode;
    int param;
    int transparent;
    int bright[3];
};

void PrintTo(const BlendCase& c, std::ostream* os) { *os << "mode " << c.mode << " param " << c.param; }

double Formula(const BlendCase& c, double s, double a, double d) {
    double p = c.param / 255.0;
    double ap = a * p;
    switch (c.mode) {
        // The parameter is ignored here: an opaque draw replaces the destination, and a
        // transparent one mixes by alpha alone.
        case 0: return c.transparent ? s * a + d * (1 - a) : s;
        case 2: return std::min(1.0, d + s * ap);
        case 3: return std::max(0.0, d - s * ap);
        // Multiplies wherever alpha is nonzero, whatever its level or the parameter.
        case 4: return a > 0 ? d * s : d;
        case 10: return (1 - s) * ap + d * (1 - ap);
        // Scales the destination by a factor that goes from 1 to s as ap grows.
        case 11: return d * (1 - ap + s * ap);
        default: return s * ap + d * (1 - ap);  // 1, and every unknown mode
    }
}

class BlendModeTest : public KitTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendModeTest, EveryPixelWithinOneOfTheFormula) {
    const BlendCase& c = GetParam();
    // The destination is drawn before the mode and brightness change, so only the source draw uses
    // the case's settings.
    int dst = LoadImage(MakeImage(kSize, kSize, Destination), false);
    int src = LoadImage(MakeImage(kSize, kSize, Source));
    ASSERT_NE(dst, -1);
    ASSERT_NE(src, -1);
    ASSERT_EQ(DxDrawImage(0, 0, dst, 0), 0);
    DxSetBlendMode(c.mode, c.param);
    DxSetDrawBrightness(c.bright[0], c.bright[1], c.bright[2]);
    ASSERT_EQ(DxDrawImage(0, 0, src, c.transparent), 0);
    RgbaImage got = Read(0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Rgba s = Source(x, y), d = Destination(x, y), g = got.At(x, y);
            // Opaque draws treat alpha as 1, which leaves only the parameter to weaken the source.
            double a = c.transparent ? s.a / 255.0 : 1.0;
            const uint8_t sc[3] = {s.r, s.g, s.b}, dc[3] = {d.r, d.g, d.b}, gc[3] = {g.r, g.g, g.b};
            for (int ch = 0; ch < 3; ++ch) {
                // Brightness is clamped to 0..255, so {300, -5, 128} expects red unchanged, green
                // 0 and blue at about half.
                double sv = sc[ch] / 255.0 * std::clamp(c.bright[ch], 0, 255) / 255.0;
                // The expected value is rounded to a level, and one level either way is allowed.
                double want = std::round(Formula(c, sv, a, dc[ch] / 255.0) * 255.0);
                ASSERT_NEAR(gc[ch], want, 1.0) << "mode " << c.mode << " param " << c.param << " at " << x << ","
                                               << y << " channel " << ch;
            }
            // Screen alpha stays 255 whatever the source alpha and the mode.
            ASSERT_EQ(g.a, 255);
        }
    }
}

// Covers every mode Formula knows, both transparency settings, uneven brightness and the unknown
// mode 7.
INSTANTIATE_TEST_SUITE_P(
    Modes, BlendModeTest,
    ::testing::Values(BlendCase{0, 255, 0, {255, 255, 255}}, BlendCase{0, 255, 1, {255, 255, 255}},
                      BlendCase{0, 90, 1, {255, 255, 255}},  // the parameter is ignored in mode 0
                      BlendCase{1, 255, 1, {255, 255, 255}}, BlendCase{1, 128, 1, {255, 255, 255}},
                      BlendCase{1, 0, 1, {255, 255, 255}}, BlendCase{1, 200, 0, {255, 255, 255}},
                      BlendCase{2, 255, 1, {255, 255, 255}}, BlendCase{2, 100, 1, {255, 255, 255}},
                      BlendCase{3, 255, 1, {255, 255, 255}}, BlendCase{3, 77, 1, {255, 255, 255}},
                      BlendCase{4, 255, 1, {255, 255, 255}}, BlendCase{4, 10, 1, {255, 255, 255}},
                      BlendCase{10, 255, 1, {255, 255, 255}}, BlendCase{10, 128, 1, {255, 255, 255}},
                      BlendCase{11, 255, 1, {255, 255, 255}}, BlendCase{11, 160, 1, {255, 255, 255}},
                      BlendCase{7, 128, 1, {255, 255, 255}},  // unknown modes act as alpha
                      BlendCase{1, 255, 1, {200, 100, 0}}, BlendCase{2, 255, 1, {128, 255, 30}},
                      BlendCase{11, 255, 1, {0, 128, 255}}, BlendCase{0, 255, 0, {300, -5, 128}}),
    [](const ::testing::TestParamInfo<BlendCase>& info) {
        const BlendCase& c = info.param;
        // Clamping keeps a '-' out of the name, since gtest allows only letters, digits and
        // underscores; the index keeps the names distinct.
        auto level = [](int v) { return std::to_string(std::clamp(v, 0, 255)); };
        return "mode" + std::to_string(c.mode) + "_param" + std::to_string(c.param) + "_transparent" +
               std::to_string(c.transparent) + "_bright" + level(c.bright[0]) + "_" + level(c.bright[1]) + "_" +
               level(c.bright[2]) + "_" + std::to_string(info.index);
    });

// In mode 2, black adds s * ap = 0, so the pixels must match exactly.
TEST_F(KitTest, BlackBoxAddedChangesNoPixel) {
    int dst = LoadImage(MakeImage(kSize, kSize, Destination), false);
    DxDrawImage(0, 0, dst, 0);
    RgbaImage before = Read(0, 0, kSize, kSize);
    DxSetBlendMode(2, 255);
    DxDrawBox(0, 0, kSize, kSize, DxGetColorValue(0, 0, 0), 1);
    EXPECT_EQ(Read(0, 0, kSize, kSize).px, before.px);
}

TEST_F(KitTest, DrawingOntoClearedAlphaTargetCopiesTheImage) {
    RgbaImage pattern = MakeImage(kSize, kSize, Source);
    int src = LoadImage(pattern);
    for (int mode : {0, 1}) {
        // Each mode gets a fresh target, so the mode 0 result does not sit under the mode 1 draw.
        int target = DxCreateRenderTarget(kSize, kSize, 1);
        ASSERT_NE(target, -1);
        ASSERT_EQ(DxSetDrawTarget(target), 0);
        DxSetBlendMode(mode, 255);
        DxDrawImage(0, 0, src, 1);
        RgbaImage got = Read(0, 0, kSize, kSize);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                Rgba e = pattern.At(x, y), g = got.At(x, y);
                ASSERT_NEAR(g.a, e.a, 1) << x << "," << y;
                if (e.a < 64) continue;  // colour under low alpha is not recoverable to 1 level
                ASSERT_NEAR(g.r, e.r, 1) << x << "," << y;
                ASSERT_NEAR(g.g, e.g, 1) << x << "," << y;
                ASSERT_NEAR(g.b, e.b, 1) << x << "," << y;
            }
        }
        // The screen becomes the draw target again before this target is deleted.
        DxSetDrawTarget(kDxScreen);
        DxDeleteHandle(target);
    }
}

TEST_F(KitTest, ImageWithoutAlphaDrawsOpaqueEvenWhenTransparent) {
    // Every pixel has alpha 0 and the image is loaded with false; a transparent mode 1 draw must
    // still show the exact colour.
    int img = LoadImage(MakeImage(4, 4, [](int, int) { return Rgba{10, 200, 30, 0}; }), false);
    DxSetBlendMode(1, 255);
    DxDrawImage(0, 0, img, 1);
    Rgba got = Read(0, 0, 4, 4).At(2, 2);
    EXPECT_EQ(got.r, 10);
    EXPECT_EQ(got.g, 200);
    EXPECT_EQ(got.b, 30);
}

}  // namespace
}  // namespace dunro_test
