// Where the debug log window opens beside a real game window: right of it, but never closer than
// 200 pixels to the right edge of the display it must stay on.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "kit/debug_window.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "services/debug_log_window.h"
#include "services/startup_state.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

class DebugLogWindowKitTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        monitor_ = g_MonitorRect;
        width_ = g_ScreenWidth;
        g_ScreenWidth = kKitScreenW;
    }
    void TearDown() override {
        if (g_DebugWindowOpen != 0) CloseDebugLogWindow();
        // On the offscreen driver the log window's surface leaves the game's GL context unbound;
        // later tests of this process draw through it. This is that driver's alone: on an X
        // display, opening and closing the window (F3 twice in test play) leaves the game drawing
        // normally, so the runtime itself rebinds nothing.
        SDL_GL_MakeCurrent(kit::St().window, kit::St().context);
        g_MonitorRect = monitor_;
        g_ScreenWidth = width_;
        g_DebugText.clear();
        KitTest::TearDown();
    }
    // Opens the log window with the game window's right edge at x `gameRight`; returns the log
    // window's x.
    int OpenWithGameRightAt(int gameRight) {
        DxSetWindowPosition(gameRight - static_cast<int>(kKitScreenW * DxGetWindowScale()), 30);
        OpenDebugLogWindow();
        auto* window = static_cast<SDL_Window*>(DxGetDebugWindow());
        if (window == nullptr) return -1;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        CloseDebugLogWindow();
        return x;
    }

    MonitorRect monitor_;
    int width_ = 0;
};

TEST_F(DebugLogWindowKitTest, StaysOnTheGameWindowsDisplayWhenTheMonitorIsUnknown) {
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(DxGetWindowDisplayRect(&left, &top, &right, &bottom), 0);
    ASSERT_GT(right - left, 600);
    const struct {
        const char* name;
        int monitorRight;  // 0: not chosen at start-up
        int gameRight;
        int expected;
    } cases[] = {
        {"room beside the game", 0, left + 300, left + 302},
        {"the display's edge is near", 0, right - 10, right - 200},
        {"a known, wider monitor", right + 1000, right - 10, right - 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_MonitorRect = MonitorRect();
        g_MonitorRect.right = c.monitorRight;
        EXPECT_EQ(OpenWithGameRightAt(c.gameRight), c.expected);
    }
}

}  // namespace
}  // namespace dunro_test
