#pragma once
// The game the save targets read their saves against, and the saves they start from: a scratch
// game folder whose databases are on disk (the variable database part of a save is read against
// the game's own definitions) and saves of a running game with every part filled.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/database/db_record_source.h"
#include "data/files/basic_data.h"
#include "fuzz_memory_files.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "save/save_record.h"
#include "services/startup_state.h"
#include "support/database_files.h"
#include "support/picture_fixtures.h"
#include "support/save_file_writer.h"

namespace fuzz_saves {

inline constexpr char kTitle[] = "Fuzz";

// Makes a private game folder the current one (removed at exit), writes and loads the game's
// databases, and serves the variable database's definitions from memory: reading a variable
// database part reads them again. The file layer serves only files put in memory afterwards.
inline void SetUpGame(const char* stem) {
    static std::string folder;
    folder = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    // Rows that store nothing cost memory and time, not bytes of input: a full cap of them per input
    // would take most of the run. The paths are the same under a lower cap.
    SetValuelessRowCapForTest(1000);
    SetGameFolderForTest(folder + "/");
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    dunro_test::DbFileSet system, user, variant;
    for (int t = 0; t < 16; ++t) dunro_test::AddDbFileType(system, {2, 1}, t == 14 ? 10 : 1, "S", {0, 7});
    dunro_test::AddDbFileType(user, {1}, 2, "U");
    dunro_test::AddDbFileType(variant, {1, 2}, 3, "V0", {5, 0});
    dunro_test::WriteDbFiles("Data/BasicData/SysDataBase", system);
    dunro_test::WriteDbFiles("Data/BasicData/DataBase", user);
    dunro_test::WriteDbFiles("Data/BasicData/CDataBase", variant);
    // Written behind the program's back, as by another program between frames: a miss in a folder
    // read before is read again only in a new generation.
    BeginFolderListingGeneration();
    LoadAllDatabases(false);
    BuildDbNameIndex();
    g_BasicData.strings[kBasicTitle] = kTitle;
    fuzz_memory::Put("Data/BasicData/CDataBase.project",
                     dunro_test::ReadFileBytes("Data/BasicData/CDataBase.project"));
    fuzz_memory::Install();
}

// A save of the running game (plain: key bytes 0) with every part filled: variables of each kind,
// the system state's lists, a picture of every kind, the variable database, a small map block and
// one event. Variant 1 fills the variables further, variant 2 keeps its texts in the code page.
inline std::vector<uint8_t> SaveOf(int variant) {
    g_Variables = VariableStore();
    g_Variables.stringVariables.assign(3, "text");
    SaveRecord record;
    record.variables = g_Variables;
    record.systemState.partyTexts = {"a", "b"};
    record.systemState.followerShadows = {1, 2};
    if (variant > 0) {
        record.variables.stringVariables = {"", "longer text", "\xE3\x81\x82"};
        record.variables.variableSets.assign(2, std::vector<int32_t>(20, 7));
        record.variables.commonSelfValues.assign(2, std::vector<int32_t>(100, -1));
        record.variables.commonSelfStrings.assign(2, std::vector<std::string>(5, "self"));
        record.systemState.partyTexts = {"x"};
    }
    record.variantDb = g_VariantDb;
    // A small map block, so that edits reach its counts, texts and layers.
    record.map.mapData.info.width = 2;
    record.map.mapData.info.height = 2;
    record.map.mapData.ResizeLayers();
    record.map.tilesetImageName = "Chip.png";
    record.map.chipAttributes = {0, 0x40, 0xF};
    record.pictures = dunro_test::PicturesOfEveryKind();
    // One event, so that edits reach a character block's names, routes and lists.
    Game_Event& event = record.map.events.emplace_back(3);
    event.SetCharaChipFile("CharaChip/A.png");
    event.SetOverlayChip(2, "Over.png");
    event.reservedList = {1, 2};
    event.route.commands.resize(1);
    dunro_test::SaveFileContents contents;
    contents.title = kTitle;
    contents.utf8 = variant != 2;
    contents.parts = dunro_test::SavePartsOf(record);
    return dunro_test::BuildSaveFile(contents);
}

// Key bytes 0, 3 and 9 cleared, so that the fuzzer sees the plain body and a bad check byte is
// only one more refusal.
inline void ClearKeys(uint8_t* file, size_t size) {
    for (size_t at : {size_t{0}, size_t{3}, size_t{9}}) {
        if (at < size) file[at] = 0;
    }
}

}  // namespace fuzz_saves
