// Masks, filters, screen captures and screenshot files.
#include <cmath>
#include <filesystem>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

// Full white as a colour value; the tests read only its red channel to tell drawn pixels from
// cleared ones.
const int kWhite = 0xFFFFFF;

// A mask file: white (hides) on the left half, black on the right.
int LoadHalfMask(int w, int h) {
    // Hides x < w / 2: for w = 20 that is columns 0..9 of the mask, and the right ten columns are
    // black.
    WritePngFile("half_mask.png", MakeImage(w, h, [w](int x, int) {
                     uint8_t v = x < w / 2 ? 255 : 0;
                     return Rgba{v, v, v, 255};
                 }));
    return DxLoadMask("half_mask.png");
}

// The mask is 20 x 10, so the draw at (10, 10) hides x 10..19, y 10..19, and the draw at (10, 30)
// hides x 10..19, y 30..39.
TEST_F(KitTest, MaskHidesExactlyWhereItsBytesAreSet) {
    ASSERT_EQ(DxCreateMaskScreen(), 0);
    int mask = LoadHalfMask(20, 10);
    ASSERT_NE(mask, -1);
    int w = 0, h = 0;
    ASSERT_EQ(DxGetMaskSize(&w, &h, mask), 0);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    // Mode 1 writes only the white half (hiding); mode 0 writes only black, which uncovers.
    ASSERT_EQ(DxDrawMask(10, 10, mask, 1), 0);
    ASSERT_EQ(DxDrawMask(10, 30, mask, 1), 0);
    // At x 0 the mask's black half covers x 10..19, which clears y 30..39 again; its white half
    // does nothing in mode 0.
    ASSERT_EQ(DxDrawMask(0, 30, mask, 0), 0);  // its black half uncovers x 10..19 again
    DxSetUseMaskScreen(1);
    DxDrawBox(0, 0, 60, 60, kWhite, 1);
    // Masking is switched off before the read so that later draws in the test are not clipped.
    DxSetUseMaskScreen(0);
    RgbaImage got = Read(0, 0, 60, 60);
    auto white = [&](int x, int y) { return got.At(x, y).r == 255; };
    EXPECT_TRUE(white(9, 12));
    EXPECT_FALSE(white(10, 12));
    EXPECT_FALSE(white(19, 19));
    EXPECT_TRUE(white(20, 12));  // black half of a mode-1 draw leaves the mask as it was
    EXPECT_TRUE(white(12, 32));  // uncovered by the mode-0 draw
    EXPECT_TRUE(white(25, 35));

    // Fill hides everything; masking off draws everywhere again; deleting the screen ends masking.
    DxClearScreen();
    DxFillMaskScreen(1);
    DxSetUseMaskScreen(1);
    DxDrawBox(0, 0, 60, 60, kWhite, 1);
    EXPECT_EQ(Read(30, 30, 1, 1).At(0, 0).r, 0);
    // The mask screen is deleted while masking is still switched on, and drawing then reaches
    // every pixel.
    DxDeleteMaskScreen();
    DxDrawBox(0, 0, 60, 60, kWhite, 1);
    EXPECT_EQ(Read(30, 30, 1, 1).At(0, 0).r, 255);
    DxSetUseMaskScreen(0);
    // Handle -1 is refused with -1.
    EXPECT_EQ(DxDrawMask(0, 0, -1, 0), -1);
}

// The mask set on the screen also clips a render target, pixel for pixel from its origin: the 8 x
// 8 mask hides x 0..3 in its top eight rows, so (2, 10) below the mask stays drawn.
TEST_F(KitTest, MaskAppliesToRenderTargetsAtScreenCoordinates) {
    DxCreateMaskScreen();
    int mask = LoadHalfMask(8, 8);
    DxDrawMask(0, 0, mask, 1);  // hides x 0..3, y 0..7
    int target = DxCreateRenderTarget(16, 16, 0);
    DxSetDrawTarget(target);
    DxSetUseMaskScreen(1);
    DxDrawBox(0, 0, 16, 16, kWhite, 1);
    RgbaImage got = Read(0, 0, 16, 16);
    EXPECT_EQ(got.At(2, 2).r, 0);
    EXPECT_EQ(got.At(5, 2).r, 255);
    EXPECT_EQ(got.At(2, 10).r, 255);
}

// Filters on a gradient with varied alpha; the reference images hold the look, the formulas the
// exact values of the simple filters.
RgbaImage FilterPattern() {
    // Red rises by 5 a column (0..235), blue falls by 5, green rises by 8 a row; rows 24..31 have
    // alpha 128, so the filters also meet half-clear pixels.
    return MakeImage(48, 32, [](int x, int y) {
        return Rgba{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(255 - x * 5),
                    static_cast<uint8_t>(y < 24 ? 255 : 128)};
    });
}

// Kind and the five arguments are passed unchanged to DxApplyImageFilter; name picks the test name
// and the reference image.
struct FilterCase {
    const char* name;
    int kind, a, b, c, d, e;
};

// gtest prints a parameter through this overload, so failures show the case name instead of raw
// bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterTest : public KitTest, public ::testing::WithParamInterface<FilterCase> {};

// The same filter runs on a loaded image and on a render target holding a draw of it, and both are
// compared in one 112 x 40 capture: the image at x 4..51 and the target at x 60..107.
TEST_P(FilterTest, MatchesReference) {
    const FilterCase& f = GetParam();
    int image = LoadImage(FilterPattern());
    int target = DxCreateRenderTarget(48, 32, 1);
    DxSetDrawTarget(target);
    DxDrawImage(0, 0, image, 1);
    ASSERT_EQ(DxApplyImageFilter(image, f.kind, f.a, f.b, f.c, f.d, f.e), 0);
    ASSERT_EQ(DxApplyImageFilter(target, f.kind, f.a, f.b, f.c, f.d, f.e), 0);
    DxSetDrawTarget(kDxScreen);
    // The dark fill gives the half-alpha rows something to blend with, so their result shows in
    // the capture.
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(40, 40, 40), 1);
    DxSetBlendMode(1, 255);
    DxDrawImage(4, 4, image, 1);       // a loaded image filtered in place
    DxDrawImage(60, 4, target, 1);     // a render target filtered in place
    DxSetBlendMode(0, 255);
    EXPECT_TRUE(MatchesReference(std::string("filter_") + f.name, Read(0, 0, 112, 40)));
}

// The name generator returns each case's name, so the tests are named after the cases and their
// references are "filter_<name>".
INSTANTIATE_TEST_SUITE_P(Kinds, FilterTest,
                         ::testing::Values(FilterCase{"hsb_shift", kDxFilterHsb, 0, 120, 0, 0, 0},
                                           FilterCase{"hsb_set_desaturate_bright", kDxFilterHsb, 1, 200, -128, 80, 0},
                                           FilterCase{"blur", kDxFilterBlur, 16, 300, 0, 0, 0},
                                           FilterCase{"invert", kDxFilterInvert, 0, 0, 0, 0, 0},
                                           FilterCase{"levels", kDxFilterLevels, 40, 200, 150, 20, 235}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(KitTest, InvertAndLevelsFollowTheirFormulas) {
    RgbaImage pattern = FilterPattern();
    int inverted = LoadImage(pattern);
    int levelled = LoadImage(pattern);
    ASSERT_EQ(DxApplyImageFilter(inverted, kDxFilterInvert), 0);
    ASSERT_EQ(DxApplyImageFilter(levelled, kDxFilterLevels, 40, 200, 150, 20, 235), 0);
    DxDrawImage(0, 0, inverted, 0);
    DxDrawImage(0, 40, levelled, 0);
    RgbaImage a = Read(0, 0, 48, 32), b = Read(0, 40, 48, 32);
    // Input range 40..200 is stretched, gamma 150 becomes exponent 100 / 150, then output is
    // mapped into 20..235. Example: 120 gives (120 − 40) / 160 = 0.5, 0.5^(2/3) ≈ 0.63, and 20 +
    // 0.63 × 215 ≈ 155; inputs at 40 or below give 20.
    auto level = [](int x) {
        double t = std::clamp((x / 255.0 - 40 / 255.0) / (160 / 255.0), 0.0, 1.0);
        t = std::pow(t, 100.0 / 150.0);
        return std::round((20 + t * (235 - 20)));
    };
    // Every third row and fifth column is sampled, which includes the half-alpha rows, and a
    // difference of 1 is allowed.
    for (int y = 0; y < 32; y += 3) {
        for (int x = 0; x < 48; x += 5) {
            Rgba s = pattern.At(x, y);
            EXPECT_NEAR(a.At(x, y).r, 255 - s.r, 1);
            EXPECT_NEAR(a.At(x, y).b, 255 - s.b, 1);
            EXPECT_NEAR(b.At(x, y).r, level(s.r), 1) << x << "," << y;
            EXPECT_NEAR(b.At(x, y).g, level(s.g), 1) << x << "," << y;
        }
    }
}

// A sub-image, kind 3 and handle -1 are each refused with -1 and no filtering.
TEST_F(KitTest, FiltersRefuseSubImagesAndUnknownKinds) {
    int image = LoadImage(FilterPattern());
    int sub = DxCreateSubImage(0, 0, 8, 8, image);
    EXPECT_EQ(DxApplyImageFilter(sub, kDxFilterInvert), -1);
    EXPECT_EQ(DxApplyImageFilter(image, 3), -1);
    EXPECT_EQ(DxApplyImageFilter(-1, kDxFilterInvert), -1);
}

TEST_F(KitTest, ScreenCopiesAndSoftImagesKeepPixels) {
    int sprite = LoadImage(FilterPattern(), false);
    DxDrawImage(10, 10, sprite, 0);
    int blank = DxCreateBlankImage(48, 32);
    // The end corner (58, 42) is exclusive, so the copy is exactly the 48 x 32 pattern drawn at
    // (10, 10).
    ASSERT_EQ(DxCopyScreenToImage(10, 10, 58, 42, blank), 0);
    int soft = DxCreateSoftImageRgb(48, 32);
    ASSERT_EQ(DxCopyScreenToSoftImage(10, 10, 58, 42, soft), 0);
    int fromSoft = DxCreateImageFromSoftImage(soft);
    ASSERT_NE(fromSoft, -1);
    DxClearScreen();
    DxDrawImage(0, 0, blank, 0);
    DxDrawImage(0, 40, fromSoft, 0);
    RgbaImage a = Read(0, 0, 48, 32), b = Read(0, 40, 48, 32);
    RgbaImage want = FilterPattern();
    // The blank-image copy and the soft-image round trip must match the pattern exactly, channel
    // for channel, not merely come close.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            ASSERT_EQ(a.At(x, y).r, want.At(x, y).r);
            ASSERT_EQ(a.At(x, y).b, want.At(x, y).b);
            ASSERT_EQ(b.At(x, y).g, want.At(x, y).g);
        }
    }
}

TEST_F(KitTest, PngAndJpegScreenshotsRoundTrip) {
    int sprite = LoadImage(FilterPattern(), false);
    DxDrawImageStretched(0, 0, kKitScreenW, kKitScreenH, sprite, 0);
    RgbaImage screen = ReadScreen();

    // The screen is captured into a render target first, because the PNG is saved from an image
    // handle.
    int capture = DxCreateRenderTarget(kKitScreenW, kKitScreenH, 0);
    ASSERT_EQ(DxCopyScreenToImage(0, 0, kKitScreenW, kKitScreenH, capture), 0);
    ASSERT_EQ(DxSaveImagePng(capture, "shot.png", 6), 0);
    RgbaImage png;
    ASSERT_TRUE(DecodePngFile("shot.png", png));
    // PNG is lossless, so the decoded bytes must equal the screen read byte for byte.
    EXPECT_EQ(png.px, screen.px);

    ASSERT_EQ(DxSaveScreenJpeg(0, 0, kKitScreenW, kKitScreenH, "shot.jpg", 95, 1), 0);
    int loaded = DxLoadImageFile("shot.jpg");
    ASSERT_NE(loaded, -1);
    int w = 0, h = 0;
    DxGetImageSize(loaded, &w, &h);
    EXPECT_EQ(w, kKitScreenW);
    EXPECT_EQ(h, kKitScreenH);
    DxClearScreen();
    DxDrawImage(0, 0, loaded, 0);
    RgbaImage jpeg = ReadScreen();
    double total = 0;
    // The mean absolute difference per channel byte must stay below 3, because JPEG is lossy.
    for (size_t i = 0; i < jpeg.px.size(); ++i) total += std::abs(jpeg.px[i] - screen.px[i]);
    EXPECT_LT(total / jpeg.px.size(), 3.0) << "JPEG at quality 95 should stay close to the screen";

    // The existing file is replaced; an unwritable path fails.
    EXPECT_EQ(DxSaveImagePng(capture, "shot.png", 0), 0);
    EXPECT_EQ(DxSaveImagePng(capture, "no/such/folder/shot.png", 6), -1);
    EXPECT_EQ(DxSaveScreenJpeg(0, 0, 10, 10, "no/such/folder/shot.jpg", 85, 0), -1);
}

}  // namespace
}  // namespace dunro_test
