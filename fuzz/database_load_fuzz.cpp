// Fuzzes the database file reader: the input is split into a ".dat" and a ".project" file at a
// point given by its first two bytes. Key bytes are cleared so that a damaged check never ends the
// process; the header forms, the format and end bytes and the ".project" seed stay under the
// fuzzer's control. Both files are served from memory (fuzz_memory_files.h). Damage messages go to
// stderr (run with -close_fd_mask=2 to hide them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/startup.h"
#include "data/database/database.h"
#include "data/database/db_record_source.h"
#include "fuzz_memory_files.h"
#include "fuzz_seeds.h"
#include "services/startup_state.h"
#include "support/database_files.h"

namespace {

std::string g_Folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_Folder, ec);
}

bool Run(const uint8_t* data, size_t size) {
    if (size < 2) return false;
    const size_t split = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | data[1] << 8));
    std::string dat(reinterpret_cast<const char*>(data + 2), split);
    if (dat.size() >= 10) dat[0] = dat[3] = dat[9] = 0;
    fuzz_memory::Put("Data/BasicData/Fuzz.dat", reinterpret_cast<const uint8_t*>(dat.data()), dat.size());
    fuzz_memory::Put("Data/BasicData/Fuzz.project", data + 2 + split, size - 2 - split);
    Database db;
    return db.Load("BasicData/Fuzz") == DataFileLoad::kLoaded;
}

std::vector<uint8_t> Input(const dunro_test::DbFileSet& set) {
    const std::string dat = dunro_test::BuildDbDatFile(set);
    const std::string project = dunro_test::BuildDbProjectFile(set);
    std::vector<uint8_t> input{static_cast<uint8_t>(dat.size()), static_cast<uint8_t>(dat.size() >> 8)};
    input.insert(input.end(), dat.begin(), dat.end());
    input.insert(input.end(), project.begin(), project.end());
    return input;
}

// Int and string fields with rows, defaults and the definition lists, in every header form and
// both format bytes, and types written as old records.
fuzz_seeds::Seeds Seeds() {
    dunro_test::DbFileSet plain;
    dunro_test::AddDbFileType(plain, {1, 2, 1}, 3, "Items", {5, 0, 7});
    dunro_test::AddDbFileType(plain, {2}, 1, "Names");
    plain.definitions[0].fieldTexts = {"a", "b", "c"};
    plain.definitions[0].fieldTextLists = {{"x", "y"}, {}, {"z"}};
    plain.definitions[0].fieldValueLists = {{1, 2}, {}, {3}};
    dunro_test::DbFileSet newer = plain;
    newer.form = DataFileForm::kNewer;
    dunro_test::DbFileSet older = plain;
    older.form = DataFileForm::kOlder;
    older.utf8 = false;
    dunro_test::DbFileSet first = plain;
    first.formatByte = first.endByte = 0xC0;
    dunro_test::DbFileSet records = plain;
    records.types[0].marker = 3;
    records.types[1].marker = -1;
    return {Input(plain), Input(newer), Input(older), Input(first), Input(records)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    // Rows that store nothing cost memory and time, not bytes of input: a full cap of them per input
    // would take most of the run. The paths are the same under a lower cap.
    SetValuelessRowCapForTest(1000);
    g_Folder = (std::filesystem::temp_directory_path() / "dunro-fuzz-db-XXXXXX").string();
    if (mkdtemp(g_Folder.data()) == nullptr || chdir(g_Folder.c_str()) != 0) std::abort();
    std::atexit(RemoveFolder);
    std::filesystem::create_directories("Data/BasicData");
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    fuzz_memory::Install();
    if (!seedFolder.empty()) {
        const fuzz_seeds::Seeds seeds = Seeds();
        fuzz_seeds::CheckWriteAndExit(seedFolder, seeds, Run);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
