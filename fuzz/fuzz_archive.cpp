// An archive image: opened (keys removed in place, or kept and removed on every read), every folder
// listed, and one entry opened, read whole, sought and read again. The choice bits (fuzz_mutate.h)
// pick the fixture to edit, whether the keys stay and which entry is read: a compressed entry is
// decoded whole when it is opened, and decoding every entry of every input would take most of the
// run in the Huffman stage's set-up.
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/game_archive.h"
#include "fuzz_mutate.h"
#include "fuzz_output.h"
#include "fuzz_seeds.h"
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

// Folders listed depth first, the files found added in listing order. A damaged table can make a
// folder its own child: at most 16 folders of at most 64 entries are listed per input.
void List(GameArchive& archive, const std::string& folder, int& foldersLeft, std::vector<std::string>& files,
          size_t depth = 0) {
    if (foldersLeft-- <= 0) return;
    DataFileInfo info;
    ArchiveFindState* find = FindFirstInArchive(archive, folder + "*", &info);
    if (find == nullptr) return;
    // One list per depth kept from input to input: growing a fresh one cost more than the listing.
    static std::vector<std::vector<DataFileInfo>> lists(17);
    std::vector<DataFileInfo>& found = lists[depth];
    found.clear();
    do found.push_back(info);
    while (FindNextInArchive(find, &info) == 0 && found.size() < 64);
    EndArchiveFind(find);
    for (const DataFileInfo& f : found) {
        if (f.name == "." || f.name == "..") continue;
        if (f.isDirectory) {
            List(archive, folder + f.name + "/", foldersLeft, files, depth + 1);
        } else {
            files.push_back(folder + f.name);
        }
    }
    // Emptied before the input ends: names left for the next input would count as this one's
    // leaks, and libFuzzer runs every such input again to look for them.
    found.clear();
}

void Read(GameArchive& archive, const std::string& path) {
    ArchiveEntryStream stream;
    if (OpenEntryStream(stream, archive, path, 0) != 0) return;
    char buffer[4096];
    while (ReadEntryStream(stream, buffer, sizeof buffer) > 0) {
    }
    SeekEntryStream(stream, -7, 2);
    ReadEntryStream(stream, buffer, 100);
    CloseEntryStream(stream);
}

// Every fixture with every entry read, and archives of other shapes: keyed with a packed table,
// folders with no files, names in other code pages, a partly Huffman-coded entry longer than its
// span; each of their entries read.
fuzz_seeds::Seeds Seeds() {
    fuzz_seeds::Seeds seeds;
    for (unsigned choice = 0; choice < 8 * 5; ++choice) seeds.push_back(AsFixture(choice));
    dunro_test::ArchiveFixtureOptions keyText;
    keyText.noKey = false;
    keyText.plainTable = false;
    keyText.huffmanSpanKiB = 1;
    keyText.emptyFolders = {"Empty/Inner"};
    dunro_test::ArchiveFixtureOptions utf8;
    utf8.codePage = 65001;
    dunro_test::ArchiveFixtureOptions korean;
    korean.codePage = 949;
    korean.plainTable = false;
    const std::string text(2500, 'k');
    const std::vector<dunro_test::ArchiveFixtureFile> files = {
        {"BasicData/Game.dat", "game"}, {"Map/A.mps", text, true, true}, {"Map/Sub/B.mps", text + "b", false, true},
        {"Picture/ç».png", "picture", true, false}};
    for (const auto& options : {keyText, utf8, korean}) {
        const std::string image = dunro_test::BuildArchive(files, options);
        for (unsigned entry = 0; entry < files.size(); ++entry) {
            seeds.push_back(AsFile(std::vector<uint8_t>(image.begin(), image.end()), entry << 3));
        }
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixtures[4] = {Fixture(true, false, 1), Fixture(true, true, 255),
                                                     Fixture(false, false, 0), Fixture(false, true, 2)};
    static FuzzOutput input(64 * 1024);
    const unsigned choice = FuzzChoice(data, size);
    size_t imageSize = 0;
    uint8_t* image = FuzzBytesInto(input, data, size, fixtures[choice & 3], imageSize);
    GameArchive archive;
    if (OpenArchiveImage(archive, image, imageSize, 0, (choice >> 2) & 1, "", nullptr) != 0) return 0;
    std::vector<std::string> files;
    int foldersLeft = 16;
    List(archive, "", foldersLeft, files);
    if (!files.empty()) Read(archive, files[(choice >> 3) % files.size()]);
    uint64_t position, length;
    GetArchiveEntryInfo(archive, "DATA/GAME.DAT", 65001, &position, &length);
    CloseArchive(archive);
    return 0;
}
