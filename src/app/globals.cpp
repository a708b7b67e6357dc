// The runtime's program-wide objects. They are defined in this one file so that they are built in
// this fixed order (g++ gives no order across files) and destroyed in reverse; none of them needs
// the kit when it is destroyed. A constructor here may read only what is defined above it.
// Plain values that no constructor reads may stay beside their users in other files (each says so
// where it is defined).
#include <map>
#include <string>

#include "app/window_title.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/data_read_cursor.h"
#include "data/save/save_buffer.h"
#include "input/input_manager.h"
#include "input/input_replay.h"
#include "input/key_config.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/net_download_state.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "map/map_layers.h"
#include "map/sprite_kit.h"
#include "os/game_folder.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/loading_screen.h"
#include "presentation/mask_screen.h"
#include "presentation/picture_kit.h"
#include "presentation/picture_table.h"
#include "save/save_manager.h"
#include "services/debug_log_window.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/run_state.h"
#include "state/system_state.h"

// 1. Plain values: constant-initialised (constinit), so they are set before any object below is built.
constinit int g_ScreenScale = 1;
constinit int g_ScreenWidth = 640;
constinit int g_ScreenHeight = 480;
constinit int g_FrameStep = 1;
constinit int g_TestPlay = 0;
constinit int g_TestPlayOptions = 0;
constinit int g_TileSize = 32;
constinit int g_WindowMaximised = 0;
constinit int g_FontSizeFactor = 100;
constinit int g_GlyphCodePage = 65001;
constinit MonitorRect g_MonitorRect;
constinit const InputDevices* g_InputDevices = nullptr;
constinit uint8_t g_ReplayActive = 0;
constinit uint8_t g_ReplayFinished = 0;
constinit LoadingImages g_LoadingImages;
constinit FrameCounters g_FrameCounters;
constinit RunState g_RunState;

// 2. Texts, lists and buffers: built empty, and no constructor below reads them.
std::string g_DataFolderName = "Data/";
std::string g_DataFolderPath;
std::string g_ArchiveExtension = ".yorb";
std::vector<std::string> g_FontFiles;
std::vector<std::string> g_CommandLine;
std::string g_ClipboardAtStart;
std::string g_ProxyHost;
std::string g_ProxyPort;
std::vector<std::string> g_PreloadedArchives;
std::vector<uint8_t> g_ReadBuffer;
std::vector<uint8_t> g_SaveBuffer;
std::array<DbNameMap, 3> g_DbTypeNameIndex;
std::array<std::vector<DbNameMap>, 3> g_DbDataNameIndex;
std::array<std::vector<DbNameMap>, 3> g_DbFieldNameIndex;
std::vector<std::vector<int32_t>> g_VariantDbFieldKinds;
std::vector<std::vector<int32_t>> g_VariantDbFieldDefaults;
std::string g_DebugText;
std::string g_FreeSystemText;
std::string g_GameClipboardText;
std::string g_LanguageFontName;
std::array<std::string, 4> g_SlotFaceNames;
IconList g_IconList;
std::map<std::string, int> g_CommonEventNameIndex;
std::map<std::string, int> g_CommonEventNameCache;
std::map<int32_t, int32_t> g_PictureWatchList;
std::map<int32_t, int32_t> g_ValWatchList;

// 3. Records, each after the ones its constructor reads.
// Game.dat's defaults: the state records below size and switch themselves by them.
BasicData g_BasicData;
GraphicCache g_GraphicCache;
PictureImageCache g_PictureImageCache;
InputManager g_InputManager;
ReplayRecorder g_ReplayRecorder;
Database g_SystemDb;
Database g_UserDb;
Database g_VariantDb;
std::vector<int32_t> g_VariantDbDataCounts;
CommonEventList g_CommonEvents;
// Sized from the system database and the common events; it reads g_SystemState only once the game
// runs, and is destroyed after every interpreter, whose text-input box writes a variable.
VariableStore g_Variables;
// The download service: every interpreter's destructor unlinks its wait field there, so it is built
// before the records that hold interpreters and destroyed after them; its destructor joins the worker.
NetDownload g_NetDownload;
// Before every record that holds interpreters (the system state's main interpreter, the map's events
// and parallel common events, the save records): an interpreter that goes away tells it so, and it
// must still be there when the last of them is destroyed.
GameState g_GameState;
SystemState g_SystemState;
Game_Map g_Map;
Game_Player g_Player;
FontCache g_FontCache;
MaskScreen g_MaskScreen;
PictureTable g_PictureTable;
// Pictures draw through the kit itself; tests put a recorder in its place.
PictureKit g_KitForPictures;
PictureKit* g_PictureKit = &g_KitForPictures;
// Character sprites likewise.
SpriteKit g_KitForSprites;
SpriteKit* g_SpriteKit = &g_KitForSprites;
// Far view and fog layers likewise.
MapLayerKit g_KitForMapLayers;
MapLayerKit* g_MapLayerKit = &g_KitForMapLayers;
// Its cached records copy the objects above.
SaveManager g_SaveManager;

// 4. Sound: the name caches outlive the manager, whose destructor empties them; the exit mark comes
// last so it is destroyed first.
constinit uint8_t g_MidiEnabled = 1;
std::array<std::map<std::string, int>, 2> g_SoundHandleMaps;
SoundManager g_SoundManager;
SoundExitMark g_SoundExitMark;
