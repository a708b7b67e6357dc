// Quads keep their own vertices while the renderer's vertex stream fills its store many times over
// and grows for a batch larger than the store.
#include <vector>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

constexpr int kSide = 64;

int ColourOf(int i) { return DxGetColorValue(i * 7 % 256, i / 64 * 11 % 256, i % 13 * 19); }

// Draws quads first .. last - 1 as 1 x 1 boxes; quad i lands on pixel i mod 4096, so later quads
// cover earlier ones, and `owner` records which quad each pixel shows.
void DrawBoxes(int first, int last, std::vector<int>& owner) {
    for (int i = first; i < last; ++i) {
        const int p = i % (kSide * kSide);
        DxDrawBox(p % kSide, p / kSide, p % kSide + 1, p / kSide + 1, ColourOf(i), 1);
        owner[static_cast<size_t>(p)] = i;
    }
}

TEST_F(KitTest, QuadsSurviveTheStreamWrappingAndGrowing) {
    const int target = DxCreateRenderTarget(kSide, kSide, 0);
    ASSERT_NE(target, -1);
    ASSERT_EQ(DxSetDrawTarget(target), 0);
    std::vector<int> owner(kSide * kSide, -1);
    uint8_t pixel[4];
    // Batches of 700 quads (a read ends each one) fill the store again and again.
    int drawn = 0;
    for (; drawn < 30000; drawn += 700) {
        DrawBoxes(drawn, drawn + 700, owner);
        ASSERT_EQ(DxReadDrawTargetPixels(0, 0, 1, 1, pixel), 0);
    }
    // One batch of more vertices than the store holds.
    DrawBoxes(drawn, drawn + 9000, owner);
    drawn += 9000;
    // Then small batches again, into the grown store.
    for (int k = 0; k < 10; ++k, drawn += 300) DrawBoxes(drawn, drawn + 300, owner);

    const RgbaImage got = Read(0, 0, kSide, kSide);
    int wrong = 0;
    for (int p = 0; p < kSide * kSide; ++p) {
        const int c = ColourOf(owner[static_cast<size_t>(p)]);
        const Rgba px = got.At(p % kSide, p / kSide);
        if (px.r != ((c >> 16) & 255) || px.g != ((c >> 8) & 255) || px.b != (c & 255)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    DxSetDrawTarget(kDxScreen);
    DxDeleteHandle(target);
}

}  // namespace
}  // namespace dunro_test
