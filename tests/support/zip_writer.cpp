/*
 * Makes test zip archives with minizip, then patches the written bytes where minizip cannot give
 * the wanted shape. WriteEntries is the shared path: it creates the archive, adds each entry
 * deflated at the given level or stored, and can slot one raw entry in before a chosen index.
 * WriteZipFileWithRawEntry then rewrites that raw entry's flags and method in both of its headers.
 * WriteZipFileStatingCount cuts any zip64 end records and overwrites the end record's counts. Both
 * reread the closed file and write it back whole.
 */
#include "support/zip_writer.h"

#include <minizip/zip.h>

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <tuple>

namespace dunro_test {

namespace {

// Writes the raw entry as stored bytes; its method and flags are set in its headers afterwards, as
// minizip's writer takes only the methods it can write itself.
bool AddRawEntry(zipFile zip, const RawZipEntry& raw) {
    zip_fileinfo info{};
    // Method 0 with the raw flag set makes minizip copy the bytes unchanged and take the sizes and
    // CRC from the raw close below.
    if (zipOpenNewFileInZip2_64(zip, raw.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 0) != ZIP_OK) {
        return false;
    }
    // An empty entry skips the write, and a failed write still closes the entry before false is
    // returned.
    const bool ok = raw.stored.empty() ||
                    zipWriteInFileInZip(zip, raw.stored.data(), static_cast<unsigned>(raw.stored.size())) == ZIP_OK;
    // The CRC and uncompressed size describe the plain bytes, so a reader that decodes the stored
    // data checks it against the decoded result.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(raw.plain.data()), static_cast<uInt>(raw.plain.size()));
    return zipCloseFileInZipRaw64(zip, raw.plain.size(), crc) == ZIP_OK && ok;
}

bool WriteEntries(const std::filesystem::path& path, const ZipEntries& entries, int level, const RawZipEntry* raw,
                  size_t rawAt) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    // The loop runs up to entries.size() inclusive, so a raw entry placed after the last entry
    // (rawAt == size) is still written before the loop breaks.
    for (size_t i = 0; i <= entries.size() && ok; ++i) {
        if (raw != nullptr && i == rawAt && !AddRawEntry(zip, *raw)) ok = false;
        if (i == entries.size() || !ok) break;
        const auto& [name, bytes] = entries[i];
        zip_fileinfo info{};
        const int method = level == 0 ? 0 : Z_DEFLATED;
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0) !=
            ZIP_OK) {
            ok = false;
            break;
        }
        if (!bytes.empty() && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK) {
            ok = false;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
    }
    // The archive is closed even after a failure, and the result is false if either the entries or
    // the close failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

void PutLittleEndian16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

bool WriteZipFile(const std::filesystem::path& path, const ZipEntries& entries, int level) {
    return WriteEntries(path, entries, level, nullptr, 0);
}

bool WriteZipFileWithRawEntry(const std::filesystem::path& path, const ZipEntries& entries, size_t at,
                              const RawZipEntry& raw) {
    if (at > entries.size() || !WriteEntries(path, entries, 6, &raw, at)) return false;
    std::string bytes = ReadWhole(path);
    // The entry's local header and its central directory record, each found by the name after it:
    // flags at 6 and 8, the method right after them.
    const std::string local = std::string("PK\3\4", 4);
    const std::string central = std::string("PK\1\2", 4);
    int patched = 0;
    // Names sit 30 bytes into a local header and 46 into a central record. Only the first header
    // of each kind whose name matches is patched.
    for (const auto& [signature, nameAt, flagsAt] : {std::tuple{local, 30, 6}, std::tuple{central, 46, 8}}) {
        for (size_t p = bytes.find(signature); p != std::string::npos; p = bytes.find(signature, p + 4)) {
            if (bytes.compare(p + static_cast<size_t>(nameAt), raw.name.size(), raw.name) != 0) continue;
            PutLittleEndian16(bytes, p + static_cast<size_t>(flagsAt), raw.flags);
            PutLittleEndian16(bytes, p + static_cast<size_t>(flagsAt) + 2, raw.method);
            ++patched;
            break;
        }
    }
    // Exactly one local and one central match must be patched, otherwise the file is left as
    // minizip wrote it.
    return patched == 2 && WriteWhole(path, bytes);
}

namespace {

// Reads size bytes as a little-endian number, starting from the highest byte; for example, bytes
// 01 02 read as 0x0201.
uint64_t LittleEndianAt(const std::string& bytes, size_t at, int size) {
    uint64_t n = 0;
    for (int i = size - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return n;
}

}  // namespace

bool WriteZipFileStatingCount(const std::filesystem::path& path, const ZipEntries& entries, int level,
                              uint16_t count) {
    if (!WriteZipFile(path, entries, level)) return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // minizip writes no archive comment: the end record is the last 22 bytes.
    if (bytes.size() < 22 || bytes.compare(bytes.size() - 22, 4, "PK\5\6") != 0) return false;
    size_t end = bytes.size() - 22;
    // A zip64 locator fills the 20 bytes just before the end record, and its field at offset 8
    // gives where the zip64 end record starts. Everything from there up to the end record is
    // erased.
    if (end >= 20 && bytes.compare(end - 20, 4, "PK\6\7") == 0) {
        const auto zip64 = static_cast<size_t>(LittleEndianAt(bytes, end - 20 + 8, 8));
        // An offset that is not before the end record, or that lacks the zip64 signature, fails
        // the call with the file unchanged.
        if (zip64 >= end || bytes.compare(zip64, 4, "PK\6\6") != 0) return false;
        bytes.erase(zip64, end - zip64);
        end = zip64;
    }
    for (const size_t at : {end + 8, end + 10}) {  // the entries on this disk, and in all
        bytes[at] = static_cast<char>(count & 0xFF);
        bytes[at + 1] = static_cast<char>(count >> 8);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

ZipEntries NumberedZipEntries(int count, const std::function<std::string(int)>& nameOf,
                              const std::function<std::string(int)>& bytesOf) {
    ZipEntries entries;
    entries.reserve(static_cast<size_t>(count));
    // Entry i pairs nameOf(i) with bytesOf(i), in order from 0, and a count of 0 gives no entries.
    for (int i = 0; i < count; ++i) entries.emplace_back(nameOf(i), bytesOf(i));
    return entries;
}

}  // namespace dunro_test
