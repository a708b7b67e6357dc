#pragma once
// Writes ".yorb" archives for tests: keyed or not, plain or packed table, plain, LZ, Huffman (whole
// or partial by the span) and LZ + Huffman entries, names in any of the format's code pages. Keys
// come from the same DataFormatSettings the reader uses.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dunro_test {

struct ArchiveFixtureFile {
    std::string path;  // UTF-8, "/"-separated, relative to the archive root ("BasicData/Game.dat")
    std::string data;
    bool lz = false;
    bool huffman = false;
    uint64_t creationTime = 0;   // file times (100 ns units since 1601)
    uint64_t lastWriteTime = 0;
};

struct ArchiveFixtureOptions {
    bool noKey = true;
    // The key text the archive is made with; none: the default key text (entry key texts then
    // start with nothing, as with the empty text).
    std::optional<std::string> keyString;
    bool plainTable = true;
    int huffmanSpanKiB = 255;
    uint32_t codePage = 65001;
    std::vector<std::string> emptyFolders;  // folders with no files ("Empty/Inner")
};

std::string BuildArchive(const std::vector<ArchiveFixtureFile>& files, const ArchiveFixtureOptions& options = {});
void WriteArchive(const std::filesystem::path& path, const std::vector<ArchiveFixtureFile>& files,
                  const ArchiveFixtureOptions& options = {});

}  // namespace dunro_test
