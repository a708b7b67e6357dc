#include "core/system_state.h"

#include "core/startup_state.h"

SystemState::SystemState() {
    // Smaller games get a smaller text size; the width is measured in game pixels.
    int baseWidth = g_ScreenWidth / (g_ScreenScale > 0 ? g_ScreenScale : 1);
    baseFontSize = baseWidth < 640 ? 12 : baseWidth < 800 ? 22 : 28;
}
