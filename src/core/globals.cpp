// The runtime's global objects. They are defined in this one file so that they are built in this
// fixed order (g++ gives no order across files) and destroyed in reverse; none of them needs the
// kit when it is destroyed.
#include <string>

#include "core/debug_log_window.h"
#include "core/game_ini.h"
#include "core/game_state.h"
#include "core/input_manager.h"
#include "core/startup_state.h"
#include "core/system_state.h"

// Plain values: constant-initialised, so they are set before any object below is built.
int g_ScreenScale = 1;
int g_ScreenWidth = 640;
int g_ScreenHeight = 480;

std::string g_ProxyHost;
std::string g_ProxyPort;
std::string g_DebugText;
InputManager g_InputManager;
SystemState g_SystemState;
GameState g_GameState;
