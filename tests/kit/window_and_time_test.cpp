// The window, the event pump and the clocks.
#include <SDL.h>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

// Events are pumped before the window size is read back, and a scale of 2 must give a client area
// exactly twice the kit screen on both sides.
TEST_F(KitTest, WindowScaleSizesTheClientArea) {
    DxSetWindowScale(2.0, -1.0);
    SDL_PumpEvents();
    EXPECT_DOUBLE_EQ(DxGetWindowScale(), 2.0);
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(DxGetMainWindow()), &w, &h);
    EXPECT_EQ(w, kKitScreenW * 2);
    EXPECT_EQ(h, kKitScreenH * 2);
    DxSetWindowScale(1.0, -1.0);
    EXPECT_DOUBLE_EQ(DxGetWindowScale(), 1.0);
    DxSetWindowScale(0.0, -1.0);  // refused: the rate stays
    EXPECT_DOUBLE_EQ(DxGetWindowScale(), 1.0);
}

// The rectangle is expected to match display 0, with right and bottom one past the last pixel: a
// display at x 0 that is 1920 wide gives left 0 and right 1920.
TEST_F(KitTest, CursorMonitorIsTheDisplayUnderThePointer) {
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    ASSERT_GT(bounds.w, 0);
    int left = -1, top = -1, right = -1, bottom = -1;
    ASSERT_EQ(DxGetCursorMonitorRect(&left, &top, &right, &bottom), 0);
    EXPECT_EQ(left, bounds.x);
    EXPECT_EQ(top, bounds.y);
    EXPECT_EQ(right, bounds.x + bounds.w);
    EXPECT_EQ(bottom, bounds.y + bounds.h);
    // A null output pointer, here for right, makes the call return -1.
    EXPECT_EQ(DxGetCursorMonitorRect(&left, &top, nullptr, &bottom), -1);
}

TEST_F(KitTest, PresentKeepsTheDrawnFrame) {
    DxDrawBox(0, 0, 10, 10, 0x00FF00, 1);
    ASSERT_EQ(DxPresentScreen(), 0);
    ASSERT_EQ(DxPresentScreen(), 0);
    EXPECT_EQ(Read(5, 5, 1, 1).At(0, 0).g, 255) << "presenting must not clear or swap the screen away";
}

TEST_F(KitTest, ClocksAdvanceAndWaitsLastAtLeastTheirTime) {
    int64_t before = DxGetTimeMicros();
    int msBefore = DxGetTimeMs();
    EXPECT_EQ(DxWaitMs(15), 0);
    int64_t waited = DxGetTimeMicros() - before;
    EXPECT_GE(waited, 15000);
    // The millisecond difference is taken in unsigned arithmetic so that a counter which wraps
    // still gives the elapsed time: 2147483640 before and -2147483641 after differ by 15.
    EXPECT_GE(static_cast<int>(static_cast<unsigned>(DxGetTimeMs()) - static_cast<unsigned>(msBefore)), 15);
    // Waits of zero and of a negative time are not errors and return 0.
    EXPECT_EQ(DxWaitMs(0), 0);
    EXPECT_EQ(DxWaitMs(-5), 0);
    EXPECT_EQ(DxIsWindowActive(), 1) << "an offscreen window counts as active until it loses focus";
    EXPECT_EQ(DxGetDesktopColourDepth(), 32);
}

// A close request is final for the process, so it runs in a child.
TEST(KitCloseTest, CloseRequestEndsPumpsAndWaits) {
    // The threadsafe style starts the child as a fresh run of the test binary rather than a fork
    // of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if every check held: pumps return 0 before the quit and -1 after
    // it, both flags turn on, and a later pump and even a two-second wait return -1.
    EXPECT_EXIT(
        {
            bool ok = DxProcessMessages() == 0 && DxWasCloseRequested() == 0 && DxIsEnding() == 0;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            ok = ok && DxProcessMessages() == -1 && DxWasCloseRequested() == 1 && DxIsEnding() == 1;
            ok = ok && DxProcessMessages() == -1 && DxWaitMs(2000) == -1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A wait begun right after a pump takes its first pump later; a close that pump saw must still end
// a wait shorter than the pump interval.
TEST(KitCloseTest, ShortWaitRightAfterThePumpThatSawACloseEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The quit is queued before the only pump, so that pump sees it, and the 1 ms wait must still
    // return -1.
    EXPECT_EXIT(
        {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            const bool ok = DxProcessMessages() == -1 && DxWaitMs(1) == -1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Globals let the plain function Hook report back to the test.
int g_hookCalls = 0;
uintptr_t g_lastCommand = 0;
// Only message 274 is counted and its wparam kept; every message returns 0.
int Hook(void*, unsigned msg, uintptr_t wparam, intptr_t) {
    if (msg == 274) {
        g_hookCalls++;
        g_lastCommand = wparam;
    }
    return 0;
}

TEST_F(KitTest, MaximiseAndRestoreReachTheMessageHook) {
    DxSetMessageHook(Hook);
    SDL_Window* window = static_cast<SDL_Window*>(DxGetMainWindow());
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.event = SDL_WINDOWEVENT_MAXIMIZED;
    SDL_PushEvent(&e);
    DxProcessMessages();
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(g_lastCommand, 61488u);
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    SDL_PushEvent(&e);
    DxProcessMessages();
    EXPECT_EQ(g_hookCalls, 2);
    EXPECT_EQ(g_lastCommand, 61728u);
    // The hook is cleared so that later tests in this process do not call it.
    DxSetMessageHook(nullptr);
}

}  // namespace
}  // namespace dunro_test
