// An archive image: opened (keys removed in place), every folder listed, every entry opened, read
// whole, sought and read again.
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/game_archive.h"
#include "fuzz_mutate.h"
#include "support/archive_writer.h"

namespace {

std::vector<uint8_t> Fixture(bool keyed, bool plainTable, int span) {
    dunro_test::ArchiveFixtureOptions options;
    options.noKey = !keyed;
    options.plainTable = plainTable;
    options.huffmanSpanKiB = span;
    options.codePage = 932;
    const std::string text(3000, 'q');
    const std::string bytes = dunro_test::BuildArchive(
        {{"Data/Game.dat", "plain entry"}, {"Data/Sub/LZ.bin", text, true, false},
         {"Data/Sub/H.bin", text + "xyz", false, true}, {"Pic/LH.png", text, true, true}, {"Empty", "", true, true}},
        options);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void Walk(GameArchive& archive, const std::string& folder, int depth) {
    if (depth > 4) return;
    DataFileInfo info;
    ArchiveFindState* find = FindFirstInArchive(archive, folder + "*", &info);
    if (find == nullptr) return;
    std::vector<DataFileInfo> found;
    do found.push_back(info);
    while (FindNextInArchive(find, &info) == 0 && found.size() < 64);
    EndArchiveFind(find);
    for (const DataFileInfo& f : found) {
        if (f.name == "." || f.name == "..") continue;
        const std::string path = folder + f.name;
        if (f.isDirectory) {
            Walk(archive, path + "/", depth + 1);
            continue;
        }
        std::string inner;
        ArchiveEntryStream stream;
        if (OpenEntryStream(stream, archive, path, 0) != 0) continue;
        char buffer[4096];
        while (ReadEntryStream(stream, buffer, sizeof buffer) > 0) {
        }
        SeekEntryStream(stream, -7, 2);
        ReadEntryStream(stream, buffer, 100);
        CloseEntryStream(stream);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixtures[4] = {Fixture(true, false, 1), Fixture(true, true, 255),
                                                     Fixture(false, false, 0), Fixture(false, true, 2)};
    std::vector<uint8_t> image = FuzzBytes(data, size, fixtures[size > 1 ? (data[1] >> 1) & 3 : 0]);
    GameArchive archive;
    if (OpenArchiveImage(archive, image.data(), image.size(), 0, size > 2 && (data[2] & 1), "", nullptr) != 0) {
        return 0;
    }
    Walk(archive, "", 0);
    uint64_t position, length;
    GetArchiveEntryInfo(archive, "DATA/GAME.DAT", 65001, &position, &length);
    CloseArchive(archive);
    return 0;
}
