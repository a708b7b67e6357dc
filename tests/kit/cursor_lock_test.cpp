// The game state's cursor lock confines the pointer to the game area only in a window, only while
// allowed.
#include <SDL.h>

#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/kit_fixture.h"

namespace {

using dunro_test::KitTest;

// Each row gives the window mode set before the call, the mode passed, whether locking is allowed,
// and the stored mode and confinement expected afterwards.
struct CursorCase {
    int windowMode;
    int mode;
    int allowed;
    int storedMode;
    bool confined;
};

TEST_F(KitTest, CursorLockConfinesOnlyAnAllowedLockInAWindow) {
    const int oldMode = g_WindowMode, oldW = g_ScreenWidth, oldH = g_ScreenHeight;
    g_ScreenWidth = 160;
    g_ScreenHeight = 120;
    // Modes 1 and 5 are stored as 1, and 0 and -3 are stored as 0; confinement also needs locking
    // to be allowed and window mode 1.
    const CursorCase cases[] = {
        {1, 1, 1, 1, true},  {1, 5, 1, 1, true},   {1, 0, 1, 0, false}, {1, -3, 1, 0, false},
        {1, 1, 0, 1, false}, {-1, 1, 1, 1, false}, {0, 1, 1, 1, false},
    };
    auto* window = static_cast<SDL_Window*>(DxGetMainWindow());
    ASSERT_NE(window, nullptr);
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.windowMode << " mode " << c.mode << " allowed "
                                        << c.allowed);
        g_WindowMode = c.windowMode;
        GameState state;
        state.cursorLockAllowed = c.allowed;
        state.SetCursorLock(c.mode);
        EXPECT_EQ(state.cursorLockMode, c.storedMode);
        const SDL_Rect* rect = SDL_GetWindowMouseRect(window);
        if (c.confined) {
            ASSERT_NE(rect, nullptr);
            // The confining rectangle starts at the window's origin and covers the 160 x 120
            // screen times the window scale.
            const int w = static_cast<int>(DxGetWindowScale() * 160);
            const int h = static_cast<int>(DxGetWindowScale() * 120);
            EXPECT_EQ(rect->x, 0);
            EXPECT_EQ(rect->y, 0);
            EXPECT_EQ(rect->w, w);
            EXPECT_EQ(rect->h, h);
        } else {
            EXPECT_EQ(rect, nullptr);
        }
        // -1 keeps the stored mode and applies it again.
        state.SetCursorLock(-1);
        EXPECT_EQ(state.cursorLockMode, c.storedMode);
        // Applying the lock again must give the same confinement as the first call.
        EXPECT_EQ(SDL_GetWindowMouseRect(window) != nullptr, c.confined);
    }
    // Undoes the last case's cursor state and restores the saved globals for later tests.
    DxClipCursor(0, 0);
    g_WindowMode = oldMode;
    g_ScreenWidth = oldW;
    g_ScreenHeight = oldH;
}

}  // namespace
