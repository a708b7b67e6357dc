// Fuzzes the body reading of a save load: the input is a whole save file, or edits of a valid one
// (fuzz_mutate.h). Key bytes are cleared so the fuzzer sees the plain body and a bad check byte is
// only one more refusal. Each run reads the bytes into a record holding a fresh record's values
// through the load's memory form; the path form only adds finding the file and moving a refused
// one aside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/database/db_record_source.h"
#include "data/files/basic_data.h"
#include "fuzz_memory_files.h"
#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "os/game_folder.h"
#include "save/save_manager.h"
#include "services/startup_state.h"
#include "support/database_files.h"
#include "support/picture_fixtures.h"
#include "support/save_file_writer.h"

namespace {

std::string g_Folder;
std::vector<uint8_t> g_Fixture;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_Folder, ec);
}

bool Run(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = FuzzBytes(data, size, g_Fixture);
    for (size_t at : {size_t{0}, size_t{3}, size_t{9}}) {
        if (at < file.size()) file[at] = 0;
    }
    // Every input is read into a fresh record's values. Assigned over the record the input used,
    // they reuse its storage: building a new record took a fifth of a run. Both are made on the
    // first run, once the game's databases (which the variable database starts from) are read.
    // The values go back right after the read, not before the next one: storage the read gave up
    // is then taken again in the same run. Taken at the start of the next run instead, it left
    // that run with more allocations than frees whenever its read stopped sooner, and libFuzzer
    // runs each such input a second time to look for a leak (one run in six).
    static const SaveRecord fresh;
    static SaveRecord record = fresh;
    const bool read = ReadSaveFileBytes(std::move(file), record, false).check == SaveFileCheck::kRead;
    record = fresh;
    return read;
}

// A save of the running game with every part filled: variables of each kind, the system state's
// lists, a picture of every kind and the variable database.
std::vector<uint8_t> SaveOf(int variant) {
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
    contents.title = "Fuzz";
    contents.utf8 = variant != 2;
    contents.parts = dunro_test::SavePartsOf(record);
    return dunro_test::BuildSaveFile(contents);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    // Rows that store nothing cost memory and time, not bytes of input: a full cap of them per input
    // would take most of the run. The paths are the same under a lower cap.
    SetValuelessRowCapForTest(1000);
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

    g_Fixture = SaveOf(0);
    // Reading a variable database part reads the game's definitions again.
    fuzz_memory::Put("Data/BasicData/CDataBase.project",
                     dunro_test::ReadFileBytes("Data/BasicData/CDataBase.project"));
    fuzz_memory::Install();
    // The starting point must itself load, or the edits explore nothing.
    const std::vector<uint8_t> start = AsFixture();
    if (!Run(start.data(), start.size())) std::abort();
    if (!seedFolder.empty()) {
        const fuzz_seeds::Seeds seeds{start, AsFile(g_Fixture), AsFile(SaveOf(1)), AsFile(SaveOf(2))};
        for (const auto& seed : seeds) {
            if (!Run(seed.data(), seed.size())) std::abort();
        }
        fuzz_seeds::WriteAndExit(seedFolder, seeds);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
