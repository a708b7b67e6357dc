/*
 * Prepares the current folder and the global game state for save tests. ResetSaveGameFolder points
 * the game folder at the current folder and deletes "Save" and "Data". ResetSaveGameState replaces
 * the save manager, game state, variables and system state, and in between calls
 * LoadSaveGameDatabases, which writes database files under "Data/BasicData" and loads them.
 * Because the folder reset deletes that Data folder, a test resets the folder before the state.
 */
#include "support/save_game_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "input/input_replay.h"
#include "interpreter/variables/variable_store.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "save/save_manager.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_files.h"

namespace dunro_test {

namespace fs = std::filesystem;

void ResetSaveGameFolder() {
    ResetFileLayerForTest();
    SetGameFolderForTest(fs::current_path().string() + "/");
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    fs::remove_all("Save");
    fs::remove_all("Data");
    // Without this, a listing cached before the removals would still report "Save" and "Data".
    InvalidateFolderListingsUnder(g_GameFolder);
}

void LoadSaveGameDatabases() {
    DbFileSet system, user, variant;
    for (int t = 0; t < 16; ++t) AddDbFileType(system, {2, 1}, t == 14 ? 10 : 1, "S" + std::to_string(t), {0, 77});
    AddDbFileType(user, {1}, 2, "U");
    AddDbFileType(variant, {1, 2}, 3, "V0", {5, 0});
    WriteDbFiles("Data/BasicData/SysDataBase", system);
    WriteDbFiles("Data/BasicData/DataBase", user);
    WriteDbFiles("Data/BasicData/CDataBase", variant);
    // The name index is built only after all three sets are loaded, so it covers system, user and
    // variant types alike.
    LoadAllDatabases(false);
    BuildDbNameIndex();
}

void ResetSaveGameState() {
    g_SaveManager = SaveManager();
    g_ReplayActive = 0;
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    LoadSaveGameDatabases();
    // Variables are replaced after the databases load, so the sizes set next are the ones the test
    // sees.
    g_Variables = VariableStore();
    g_Variables.variableSets.assign(1, std::vector<int32_t>(10, 0));
    g_Variables.stringVariables.assign(5, std::string());
    g_SystemState = SystemState();
}

}  // namespace dunro_test
