// The runtime's global objects. They are defined in this one file so that they are built in this
// fixed order (g++ gives no order across files) and destroyed in reverse; none of them needs the
// kit when it is destroyed.
#include <map>
#include <string>

#include "app/startup.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/common_event.h"
#include "input/input_manager.h"
#include "input/input_replay.h"
#include "input/key_config.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/mask_screen.h"
#include "presentation/picture_table.h"
#include "save/save_manager.h"
#include "services/debug_log_window.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

// Plain values: constant-initialised, so they are set before any object below is built.
int g_ScreenScale = 1;
int g_ScreenWidth = 640;
int g_ScreenHeight = 480;
const InputDevices* g_InputDevices = nullptr;
uint8_t g_ReplayActive = 0;
uint8_t g_ReplayFinished = 0;
int g_FrameStep = 1;

std::string g_DataFolderPath;
std::vector<std::string> g_FontFiles;
std::vector<std::string> g_CommandLine;
std::string g_ClipboardAtStart;
std::string g_ProxyHost;
std::string g_ProxyPort;
std::vector<std::string> g_PreloadedArchives;
std::array<DbNameMap, 3> g_DbTypeNameIndex;
std::array<std::vector<DbNameMap>, 3> g_DbDataNameIndex;
std::array<std::vector<DbNameMap>, 3> g_DbFieldNameIndex;
std::vector<std::vector<int32_t>> g_VariantDbFieldKinds;
std::vector<std::vector<int32_t>> g_VariantDbFieldDefaults;
std::string g_DebugText;
std::string g_FreeSystemText;
std::string g_GameClipboardText;
std::string g_DataFolderName = "Data/";
std::string g_ArchiveExtension = ".yorb";
GraphicCache g_GraphicCache;
InputManager g_InputManager;
ReplayRecorder g_ReplayRecorder;
Database g_SystemDb;
Database g_UserDb;
Database g_VariantDb;
std::vector<int32_t> g_VariantDbDataCounts;
SystemState g_SystemState;
CommonEventList g_CommonEvents;
Game_Map g_Map;
Game_Player g_Player;
std::map<std::string, int> g_CommonEventNameIndex;
std::map<std::string, int> g_CommonEventNameCache;
std::map<int32_t, int32_t> g_PictureWatchList;
std::map<int32_t, int32_t> g_ValWatchList;
// After the system database, the state and the common events, which its reset reads.
VariableStore g_Variables;
GameState g_GameState;
FontCache g_FontCache;
std::string g_LanguageFontName;
PictureImageCache g_PictureImageCache;
MaskScreen g_MaskScreen;
PictureTable g_PictureTable;
// Its cached records copy the objects above.
SaveManager g_SaveManager;
// Sound: the name caches outlive the manager, whose destructor empties them; the exit mark comes
// last so it is destroyed first.
uint8_t g_MidiEnabled = 1;
std::array<std::map<std::string, int>, 2> g_SoundHandleMaps;
SoundManager g_SoundManager;
SoundExitMark g_SoundExitMark;
