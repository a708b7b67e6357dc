#include "support/zip_writer.h"

#include <minizip/zip.h>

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

ZipEntries NumberedZipEntries(int count, const std::function<std::string(int)>& nameOf,
                              const std::function<std::string(int)>& bytesOf) {
    ZipEntries entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) entries.emplace_back(nameOf(i), bytesOf(i));
    return entries;
}

}  // namespace dunro_test
