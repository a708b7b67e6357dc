// A quad whose settings differ from the batch being filled may join an earlier batch of its own
// settings, but only where no quad queued after that batch comes near it: a frame drawn in few
// batches shows exactly what the same quads drawn one draw at a time show. Where the shader blends,
// quads in subtraction no longer need batches of their own, and the pixels are those of the driver's
// blend.
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/kit_internal.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

constexpr int kSide = 96;
constexpr int kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

class BatchOrderTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        target_ = DxCreateRenderTarget(kSide, kSide, 0);
        ASSERT_NE(target_, -1);
    }
    void TearDown() override {
        kit::BlendInShader(true);
        DxSetDrawTarget(kDxScreen);
        DxDeleteHandle(target_);
        DxSetBlendMode(0, 255);
        DxSetDrawBrightness(255, 255, 255);
        KitTest::TearDown();
    }
    // Draw calls the draws cost, counted once the kit has drawn what it holds.
    int64_t DrawsOf(const std::function<void()>& draw) {
        const int64_t before = DxGetDrawCallCount();
        draw();
        Read(0, 0, 1, 1);
        return DxGetDrawCallCount() - before;
    }
    // A grey target to subtract from and add to. The screen is presented, so its next draws are
    // recorded for the present as a game's are.
    void Start(int target) {
        DxSetDrawTarget(target);
        DxSetBlendMode(0, 255);
        DxDrawBox(0, 0, kKitScreenW, kKitScreenH, 0x808080, 1);
        if (target == kDxScreen) {
            DxPresentScreen();
        } else {
            Read(0, 0, 1, 1);
        }
    }
    static void Box(int mode, int x1, int y1, int x2, int y2, int colour) {
        DxSetBlendMode(mode, 255);
        DxDrawBox(x1, y1, x2, y2, colour, 1);
    }
    // Selects who blends; false when the shader was asked for and this driver cannot give it.
    static bool Blending(bool inShader) { return kit::BlendInShader(inShader) == inShader; }

    int target_ = -1;
};

TEST_F(BatchOrderTest, AQuadJoinsAnEarlierBatchOnlyWhenNothingAfterItComesNear) {
    struct Case {
        const char* name;
        bool inShader;
        int secondX;  // where the second alpha box starts; the subtracted box spans 20..30
        int64_t draws;
        int shownAt25;  // the pixel at (25, 5)
    };
    const Case cases[] = {
        // Apart: the second box joins the first one's batch, ahead of the subtraction.
        {"apart", false, 40, 2, 0x008000},
        // Over the subtracted box: it must come after it.
        {"overlapping", false, 24, 3, kBlue},
        // The shader's blend puts all three in one batch, in their order.
        {"apart, shader", true, 40, 1, 0x008000},
        {"overlapping, shader", true, 24, 1, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Blending(c.inShader)) GTEST_SKIP() << "this driver lets no shader read its target";
        Start(target_);
        const int64_t draws = DrawsOf([&] {
            Box(1, 0, 0, 10, 10, kRed);
            Box(3, 20, 0, 30, 10, 0x800080);  // grey less red and blue
            Box(1, c.secondX, 0, c.secondX + 10, 10, kBlue);
        });
        EXPECT_EQ(draws, c.draws);
        const Rgba p = Read(25, 5, 1, 1).At(0, 0);
        EXPECT_EQ(p.r, (c.shownAt25 >> 16) & 255);
        EXPECT_EQ(p.g, (c.shownAt25 >> 8) & 255);
        EXPECT_EQ(p.b, c.shownAt25 & 255);
        const Rgba red = Read(5, 5, 1, 1).At(0, 0);
        EXPECT_EQ(red.r, 255);
        EXPECT_EQ(red.g, 0);
    }
}

// A picture in subtraction with an additive second pass over itself, then more pictures in
// subtraction elsewhere: the second pass no longer splits them into batches of their own (where the
// shader blends, all of them are one draw).
TEST_F(BatchOrderTest, ASecondPassInAnotherEquationCostsOneDraw) {
    for (const bool inShader : {false, true}) {
        SCOPED_TRACE(inShader ? "shader" : "driver");
        if (!Blending(inShader)) GTEST_SKIP() << "this driver lets no shader read its target";
        Start(target_);
        const int64_t draws = DrawsOf([&] {
            for (int i = 0; i < 8; ++i) {
                const int x = i * 12;
                Box(3, x, 0, x + 10, 10, 0x202020);
                if (i == 0) Box(2, x, 0, x + 10, 10, kGreen);
            }
        });
        EXPECT_EQ(draws, inShader ? 1 : 2);
        const Rgba first = Read(5, 5, 1, 1).At(0, 0), other = Read(17, 5, 1, 1).At(0, 0);
        EXPECT_EQ(first.r, 0x60);
        EXPECT_EQ(first.g, 255);
        EXPECT_EQ(other.r, 0x60);
        EXPECT_EQ(other.g, 0x60);
    }
}

// Many quads in every blend mode, in six images (more than a batch samples), turned and stretched,
// drawn once batched and once with every quad a draw of its own: the pixels must be the same, and
// the same whether the driver or the shader blends.
TEST_F(BatchOrderTest, ABatchedFrameShowsWhatOneDrawPerQuadShows) {
    std::vector<int> images;
    for (int k = 0; k < 6; ++k) {
        images.push_back(LoadImage(MakeImage(8, 8, [k](int x, int y) {
            return Rgba{static_cast<uint8_t>(x * 30 + k * 40), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(k * 45),
                        static_cast<uint8_t>(100 + x * 20)};
        })));
        ASSERT_NE(images.back(), -1);
    }
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    auto drawAll = [&](const std::function<void()>& afterEach) {
        uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
        };
        for (int i = 0; i < 400; ++i) {
            DxSetBlendMode(modes[next(7)], 64 + next(192));
            DxSetDrawBrightness(128 + next(128), 128 + next(128), 128 + next(128));
            DxSetScaleFilter(next(2));
            const int x = next(kSide), y = next(kSide), size = 2 + next(20);
            switch (next(3)) {
            case 0: DxDrawBox(x, y, x + size, y + next(12) + 1, next(0x1000000), 1); break;
            case 1:
                DxDrawImageRotatedF(static_cast<float>(x), static_cast<float>(y), size / 8.0, next(628) / 100.0,
                                    images[static_cast<size_t>(next(6))], 1);
                break;
            default:
                DxDrawImageStretched(x, y, x + size, y + next(16) + 1, images[static_cast<size_t>(next(6))], 1);
                break;
            }
            afterEach();
        }
        DxSetBlendMode(0, 255);
        DxSetDrawBrightness(255, 255, 255);
        DxSetScaleFilter(0);
    };
    for (const int target : {target_, kDxScreen}) {
        SCOPED_TRACE(target == kDxScreen ? "screen" : "render target");
        const int w = target == kDxScreen ? kKitScreenW : kSide, h = target == kDxScreen ? kKitScreenH : kSide;
        std::vector<RgbaImage> frames;
        for (const bool inShader : {false, true}) {
            SCOPED_TRACE(inShader ? "shader" : "driver");
            if (!Blending(inShader)) break;
            Start(target);
            const int64_t batched = DrawsOf([&] { drawAll([] {}); });
            frames.push_back(Read(0, 0, w, h));
            Start(target);
            // Setting the target draws what the kit holds, so each quad goes alone.
            const int64_t alone = DrawsOf([&] { drawAll([target] { DxSetDrawTarget(target); }); });
            EXPECT_EQ(alone, 400);
            EXPECT_LT(batched, alone / 4) << batched;
            EXPECT_TRUE(frames.back().px == Read(0, 0, w, h).px);
        }
        if (frames.size() == 2) {
            EXPECT_TRUE(frames[0].px == frames[1].px);
        }
    }
}

}  // namespace
}  // namespace dunro_test
