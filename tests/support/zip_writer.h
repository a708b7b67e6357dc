#pragma once
// Zip archives for the download and unpack tests, made with minizip's writer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dunro_test {

// Name and bytes of each entry; names go in as bytes, and a name ending in "/" with no bytes is a
// folder entry.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// False when the archive could not be written whole. `level` is zlib's (1 fast, 6 the default); 0
// stores the bytes as they are, which also spares a compressor per entry.
bool WriteZipFile(const std::filesystem::path& path, const ZipEntries& entries, int level = 6);

// The same archive ended as a writer without zip64 ends it: one end record (no zip64 records, which
// minizip's writer adds past 65,535 entries), whose entry count says `count`; such writers wrap a
// count past 65,535, or say 65,535 for any count past it.
bool WriteZipFileStatingCount(const std::filesystem::path& path, const ZipEntries& entries, int level,
                              uint16_t count);

// An entry whose bytes go into the archive as they stand, under any method and flags (bzip2, LZMA,
// encrypted), with the sizes and CRC of what they stand for.
struct RawZipEntry {
    std::string name;
    std::string stored;  // the entry's data as the archive holds it
    std::string plain;   // what that data decodes to
    uint16_t method = 0;
    uint16_t flags = 0;  // general purpose flags; bit 0 is "encrypted"
};

// `entries` with `raw` written after the first `at` of them.
bool WriteZipFileWithRawEntry(const std::filesystem::path& path, const ZipEntries& entries, size_t at,
                              const RawZipEntry& raw);

// `count` entries, the i-th named nameOf(i) and holding bytesOf(i).
ZipEntries NumberedZipEntries(int count, const std::function<std::string(int)>& nameOf,
                              const std::function<std::string(int)>& bytesOf);

}  // namespace dunro_test
