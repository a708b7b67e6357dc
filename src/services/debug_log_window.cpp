#include "services/debug_log_window.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit int g_DebugWindowOpen = 0;
constinit int g_DebugLogChanged = 0;

void RefreshDebugLogWindow() {
    // Not yet built: the window itself, so there is never an open window to refresh.
    g_DebugLogChanged = 0;
}
