// Zip extraction from memory or from a file: entry names (long, escaping, code page), sizes, CRCs and cut archives.
// Each input unpacks into a fresh folder of a private game folder; nothing may be written outside
// it and a refused archive must leave no file behind.
#include <minizip/zip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "os/game_folder.h"
#include "os/zip_extract.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, bytes ("" for a folder)

std::string g_Folder;

std::vector<uint8_t> MakeZip(const Entries& entries, int method) {
    const std::string path = g_Folder + "/seed.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) std::abort();
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, 6, 0);
        if (!bytes.empty()) zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return file;
}

// The fixture that edits start from: folders, nesting, a stored and a deflated entry.
std::vector<uint8_t> Fixture() {
    return MakeZip({{"a/", ""}, {"a/b.txt", std::string(300, 'b')}, {"x\\y/z.txt", "deep"}, {"top.txt", "top"}},
                   Z_DEFLATED);
}

fuzz_seeds::Seeds Seeds() {
    fuzz_seeds::Seeds seeds{AsFixture()};
    seeds.push_back(AsFile(Fixture()));
    seeds.push_back(AsFile(Fixture(), 2));  // read from a file
    seeds.push_back(AsFile(MakeZip({{"stored.bin", std::string(1000, 's')}, {"\x82\xa0.txt", "sjis"}}, 0)));
    seeds.push_back(AsFile(MakeZip({{std::string(600, 'n'), "long"}}, Z_DEFLATED)));
    seeds.push_back(AsFile(MakeZip({{"ok.txt", "x"}, {"../evil", "evil"}}, Z_DEFLATED)));
    seeds.push_back(AsFile(MakeZip({{"d/x.txt", "1"}, {"D/X.TXT", "2"}}, Z_DEFLATED)));
    return seeds;
}

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_Folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    g_Folder = (std::filesystem::temp_directory_path() / "dunro-fuzz-zip-XXXXXX").string();
    if (mkdtemp(g_Folder.data()) == nullptr || chdir(g_Folder.c_str()) != 0) std::abort();
    std::atexit(RemoveFolder);
    SetGameFolderForTest(g_Folder + "/");
    if (!seedFolder.empty()) fuzz_seeds::WriteAndExit(seedFolder, Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = Fixture();
    const std::vector<uint8_t> bytes = FuzzBytes(data, size, fixture);
    const std::string_view zip(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const unsigned choice = FuzzChoice(data, size);
    const int codePage = (choice & 1) != 0 ? 932 : 1252;
    // From memory, or from a file read a window at a time.
    const bool fromFile = (choice & 2) != 0;
    if (fromFile) {
        std::ofstream file(g_Folder + "/in.zip", std::ios::binary);
        file.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    }
    const bool ok =
        fromFile ? ExtractZipToFolder("in.zip", "out", codePage) : ExtractZipBytesToFolder(zip, "out", codePage);
    // Everything stays inside "out"; a refused archive leaves no file at all.
    std::error_code ec;
    std::filesystem::remove(g_Folder + "/in.zip", ec);
    for (const auto& e : std::filesystem::directory_iterator(g_Folder, ec)) {
        if (e.path().filename() != "out") std::abort();
    }
    if (!ok) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(g_Folder + "/out", ec)) {
            if (!e.is_directory()) std::abort();
        }
    }
    std::filesystem::remove_all(g_Folder + "/out", ec);
    return 0;
}
