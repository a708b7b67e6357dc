// The screen's draws wait for the present: a frame that clears the screen and draws what the frame
// on show drew is neither drawn nor presented, and anything that changes what it would show (an image
// drawn into, reloaded, filtered or copied onto, a read of the screen, a frame without a clear, a
// window event) makes the next present draw.
#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

constexpr int kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

bool IsColour(const Rgba& p, int colour) {
    return p.r == ((colour >> 16) & 255) && p.g == ((colour >> 8) & 255) && p.b == (colour & 255);
}

class FrameRecordTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        image_ = DxCreateRenderTarget(8, 8, 0);
        ASSERT_NE(image_, -1);
        Fill(kRed);
        // A test before this one may have left the screen's frame unrecorded (a read of the screen
        // does); a present records again, so each test starts from a known frame.
        DxPresentScreen();
    }
    void TearDown() override {
        DxSetDrawTarget(kDxScreen);
        DxDeleteHandle(image_);
        KitTest::TearDown();
    }
    // Fills the 8 x 8 image with a colour.
    void Fill(int colour) {
        DxSetDrawTarget(image_);
        DxDrawBox(0, 0, 8, 8, colour, 1);
        DxSetDrawTarget(kDxScreen);
    }
    // A frame as the game draws one: clear, the image at x, present. Returns the batches drawn for it.
    int64_t Frame(int x, const std::function<void()>& before = [] {}) {
        const int64_t calls = DxGetDrawCallCount();
        DxClearScreen();
        before();
        DxDrawImage(x, 10, image_, 0);
        DxPresentScreen();
        return DxGetDrawCallCount() - calls;
    }
    Rgba ScreenAt(int x, int y) { return Read(x, y, 1, 1).At(0, 0); }

    int image_ = -1;
};

TEST_F(FrameRecordTest, AnUnchangedFrameIsNeitherDrawnNorPresentedAndTheScreenKeepsIt) {
    EXPECT_GT(Frame(10), 0);
    const int64_t presents = DxGetPresentCount();
    EXPECT_EQ(Frame(10), 0);
    DxPresentScreen();  // nothing drawn at all
    EXPECT_EQ(DxGetPresentCount(), presents);
    EXPECT_TRUE(IsColour(ScreenAt(12, 12), kRed));
    EXPECT_TRUE(IsColour(ScreenAt(30, 12), 0));
    // A moved draw is a new frame.
    EXPECT_GT(Frame(28), 0);
    EXPECT_EQ(DxGetPresentCount(), presents + 1);
    EXPECT_TRUE(IsColour(ScreenAt(30, 12), kRed));
    EXPECT_TRUE(IsColour(ScreenAt(12, 12), 0));
}

// Each change leaves the frame's draw list as it was, but not what it shows.
TEST_F(FrameRecordTest, AFrameOfAChangedImageIsDrawn) {
    struct Case {
        const char* name;
        std::function<void(FrameRecordTest&)> change;
        int colour;  // the image's colour after the change
    };
    const std::vector<Case> cases = {
        {"drawn into", [](FrameRecordTest& t) { t.Fill(kGreen); }, kGreen},
        {"filtered", [](FrameRecordTest& t) { DxApplyImageFilter(t.image_, kDxFilterInvert); }, 0x00FFFF},
        {"copied onto",
         [](FrameRecordTest& t) {
             DxClearScreen();
             DxDrawBox(100, 100, 108, 108, kBlue, 1);
             DxCopyScreenToImage(100, 100, 108, 108, t.image_);
         },
         kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(kRed);
        Frame(10);
        Frame(10);
        c.change(*this);
        EXPECT_GT(Frame(10), 0);
        EXPECT_TRUE(IsColour(ScreenAt(12, 12), c.colour));
    }
}

TEST_F(FrameRecordTest, ADrawKeepsTheImageAsItWasWhenDrawn) {
    // The image changes after the screen drew it, within one frame.
    DxClearScreen();
    DxDrawImage(10, 10, image_, 0);
    Fill(kGreen);
    DxDrawImage(30, 10, image_, 0);
    DxPresentScreen();
    EXPECT_TRUE(IsColour(ScreenAt(12, 12), kRed));
    EXPECT_TRUE(IsColour(ScreenAt(32, 12), kGreen));
}

TEST_F(FrameRecordTest, FramesThatCannotBeComparedAreDrawn) {
    // Without a clear a frame draws over the last one: translucent boxes add up.
    DxSetBlendMode(1, 128);  // alpha blend
    int64_t calls = DxGetDrawCallCount();
    DxDrawBox(50, 50, 60, 60, kBlue, 1);
    DxPresentScreen();
    const Rgba once = ScreenAt(55, 55);
    DxDrawBox(50, 50, 60, 60, kBlue, 1);
    DxPresentScreen();
    EXPECT_EQ(DxGetDrawCallCount() - calls, 2);
    EXPECT_GT(ScreenAt(55, 55).b, once.b);
    DxSetBlendMode(0, 255);

    // A read of the screen during a frame draws it there; the next frame is drawn too, then the
    // one after that is the same as the frame on show.
    Frame(10);
    EXPECT_EQ(Frame(10, [&] { EXPECT_TRUE(IsColour(ScreenAt(12, 12), 0)); }), 1);
    EXPECT_GT(Frame(10), 0);
    EXPECT_EQ(Frame(10), 0);

    // The window showed something else.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    DxProcessMessages();
    int64_t presents = DxGetPresentCount();
    DxPresentScreen();
    EXPECT_EQ(DxGetPresentCount(), presents + 1);
    EXPECT_EQ(Frame(10), 0);  // the screen still holds that frame
}

TEST_F(FrameRecordTest, ALongRunOfScreenDrawsWithoutAPresentKeepsItsOrder) {
    // More quads than a frame keeps; each box covers the one before it.
    DxClearScreen();
    for (int i = 0; i < 20000; ++i) DxDrawBox(0, 0, 4, 4, i % 2 == 0 ? kRed : kGreen, 1);
    DxDrawBox(2, 0, 4, 4, kBlue, 1);
    EXPECT_TRUE(IsColour(ScreenAt(0, 0), kGreen));
    EXPECT_TRUE(IsColour(ScreenAt(3, 3), kBlue));
}

}  // namespace
}  // namespace dunro_test
