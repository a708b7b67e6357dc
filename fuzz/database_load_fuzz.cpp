// Fuzzes the database file reader: the input is split into a ".dat" and a ".project" file at a
// point given by its first two bytes. Key bytes are cleared so that a damaged check never ends the
// process; the header forms, the format and end bytes and the ".project" seed stay under the
// fuzzer's control. Damage messages go to stderr (run with -close_fd_mask=2 to hide them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "data/database/database.h"
#include "services/startup_state.h"

namespace {

std::string g_Folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_Folder, ec);
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    g_Folder = (std::filesystem::temp_directory_path() / "dunro-fuzz-db-XXXXXX").string();
    if (mkdtemp(g_Folder.data()) == nullptr || chdir(g_Folder.c_str()) != 0) std::abort();
    std::atexit(RemoveFolder);
    std::filesystem::create_directories("Data/BasicData");
    g_DataFolderName = "Data/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t split = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | data[1] << 8));
    std::string dat(reinterpret_cast<const char*>(data + 2), split);
    if (dat.size() >= 10) dat[0] = dat[3] = dat[9] = 0;
    WriteFile("Data/BasicData/Fuzz.dat", reinterpret_cast<const uint8_t*>(dat.data()), dat.size());
    WriteFile("Data/BasicData/Fuzz.project", data + 2 + split, size - 2 - split);
    Database db;
    db.Load("BasicData/Fuzz");
    return 0;
}
