#include "services/debug_log_window.h"

int g_DebugWindowOpen = 0;
int g_DebugLogChanged = 0;

void RefreshDebugLogWindow() {
    // Not yet built: the window itself, so there is never an open window to refresh.
    g_DebugLogChanged = 0;
}
