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
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"

// Plain values: constant-initialised, so they are set before any object below is built.
int g_ScreenScale = 1;
int g_ScreenWidth = 640;
int g_ScreenHeight = 480;

std::string g_ProxyHost;
std::string g_ProxyPort;
std::array<DbNameMap, 3> g_DbTypeNameIndex;
std::array<std::vector<DbNameMap>, 3> g_DbDataNameIndex;
std::array<std::vector<DbNameMap>, 3> g_DbFieldNameIndex;
std::vector<std::vector<int32_t>> g_VariantDbFieldKinds;
std::vector<std::vector<int32_t>> g_VariantDbFieldDefaults;
std::string g_DebugText;
std::string g_DataFolderName = "Data/";
InputManager g_InputManager;
Database g_SystemDb;
Database g_UserDb;
Database g_VariantDb;
std::vector<int32_t> g_VariantDbDataCounts;
SystemState g_SystemState;
GameState g_GameState;
