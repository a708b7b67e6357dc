// Fuzzes the body reading of a save load: the input is a whole save file, or (first byte odd)
// edits of a valid one (fuzz_mutate.h). Key bytes are cleared so the fuzzer sees the plain body
// and a bad check byte is only one more refusal. Each run reads the file into the cache record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "fuzz_mutate.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "save/save_manager.h"
#include "services/startup_state.h"
#include "support/database_files.h"
#include "support/save_file_writer.h"

namespace {

std::string g_Folder;
std::vector<uint8_t> g_Fixture;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_Folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    g_Folder = (std::filesystem::temp_directory_path() / "dunro-fuzz-save-XXXXXX").string();
    if (mkdtemp(g_Folder.data()) == nullptr || chdir(g_Folder.c_str()) != 0) std::abort();
    std::atexit(RemoveFolder);
    SetGameFolderForTest(g_Folder + "/");
    g_DataFolderName = "Data/";
    // A variable database part is read against the game's own definitions, so the game needs them.
    dunro_test::DbFileSet system, user, variant;
    for (int t = 0; t < 16; ++t) dunro_test::AddDbFileType(system, {2, 1}, t == 14 ? 10 : 1, "S", {0, 7});
    dunro_test::AddDbFileType(user, {1}, 2, "U");
    dunro_test::AddDbFileType(variant, {1, 2}, 3, "V0", {5, 0});
    dunro_test::WriteDbFiles("Data/BasicData/SysDataBase", system);
    dunro_test::WriteDbFiles("Data/BasicData/DataBase", user);
    dunro_test::WriteDbFiles("Data/BasicData/CDataBase", variant);
    LoadAllDatabases(false);
    BuildDbNameIndex();
    g_BasicData.strings[kBasicTitle] = "Fuzz";

    g_Variables = VariableStore();
    g_Variables.stringVariables.assign(3, "text");
    SaveRecord record;
    record.variables = g_Variables;
    record.variables.systemState = &record.systemState;
    record.systemState.partyTexts = {"a", "b"};
    record.systemState.followerShadows = {1, 2};
    record.variantDb = g_VariantDb;
    // A small map block, so that edits reach its counts, texts and layers.
    record.map.mapData.info.width = 2;
    record.map.mapData.info.height = 2;
    record.map.mapData.ResizeLayers();
    record.map.tilesetImageName = "Chip.png";
    record.map.chipAttributes = {0, 0x40, 0xF};
    dunro_test::SaveFileContents contents;
    contents.title = "Fuzz";
    contents.parts = dunro_test::SavePartsOf(record);
    g_Fixture = dunro_test::BuildSaveFile(contents);
    // The starting point must itself load, or the edits explore nothing.
    dunro_test::WriteFileBytes("Save/SaveData01.sav", g_Fixture);
    if (!g_SaveManager.LoadSaveFile(1, false, false, "Save/SaveData")) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = FuzzBytes(data, size, g_Fixture);
    for (size_t at : {size_t{0}, size_t{3}, size_t{9}}) {
        if (at < file.size()) file[at] = 0;
    }
    std::error_code ec;
    std::filesystem::remove_all("Save", ec);
    InvalidateFolderListingsUnder(g_GameFolder);
    dunro_test::WriteFileBytes("Save/SaveData01.sav", file);
    g_SaveManager.Clear();
    g_SaveManager.LoadSaveFile(1, false, false, "Save/SaveData");
    return 0;
}
