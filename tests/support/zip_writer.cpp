#include "support/zip_writer.h"

#include <minizip/zip.h>

#include <fstream>
#include <iterator>

namespace dunro_test {

bool WriteZipFile(const std::filesystem::path& path, const ZipEntries& entries, int level) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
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
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

namespace {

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
    if (end >= 20 && bytes.compare(end - 20, 4, "PK\6\7") == 0) {
        const auto zip64 = static_cast<size_t>(LittleEndianAt(bytes, end - 20 + 8, 8));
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
    for (int i = 0; i < count; ++i) entries.emplace_back(nameOf(i), bytesOf(i));
    return entries;
}

}  // namespace dunro_test
