#include "os/zip_extract.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/atomic_file.h"
#include "os/code_page.h"
#include "os/game_path.h"
#include "os/utf8.h"

namespace {

constexpr size_t kChunk = 81920;

struct ZipEntry {
    std::string name;  // UTF-8, "/" separated
    bool isFolder = false;
};

bool IsWellFormedUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const int len = Utf8WellFormedLength(s + i, text.size() - i);
        if (len == 0) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// "/" and "\" both separate; anything that could leave the target folder is refused.
bool NormaliseEntryName(const std::string& raw, int codePage, std::string& name) {
    name = IsWellFormedUtf8(raw) ? raw : WideToUtf8Bytes(CodePageToWide(raw, codePage));
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool ReadEntryNames(unzFile zip, int codePage, std::vector<ZipEntry>& entries) {
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        unz_file_info64 info;
        char raw[512];
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        ZipEntry entry;
        if (!NormaliseEntryName(raw, codePage, entry.name)) return false;
        entry.isFolder = entry.name.size() > 1 && entry.name.back() == '/';
        entries.push_back(std::move(entry));
        rc = unzGoToNextFile(zip);
    }
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

bool ExtractCurrent(unzFile zip, const std::string& target) {
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0) CreateGameFolders(target.substr(0, slash));
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    const int fd = OpenGameFile(target, O_WRONLY | O_CREAT | O_TRUNC);
    bool ok = fd >= 0;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = WriteAllToFd(fd, std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    if (fd >= 0 && (::fsync(fd), ::close(fd)) != 0) ok = false;
    // The CRC is checked here, once the whole entry has been read.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    return ok;
}

}  // namespace

bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage) {
    std::string zipFile;
    if (!ResolveGamePath(zipPath, zipFile)) return false;
    std::string base;
    if (!ResolveGamePath(folder, base)) return false;
    unzFile zip = unzOpen64(zipFile.c_str());
    if (zip == nullptr) return false;
    std::vector<ZipEntry> entries;
    bool ok = ReadEntryNames(zip, codePage, entries);
    if (ok) {
        CreateGameFolders(folder);
        int rc = unzGoToFirstFile(zip);
        for (size_t i = 0; ok && rc == UNZ_OK && i < entries.size(); ++i) {
            const std::string target = base + "/" + entries[i].name;
            if (entries[i].isFolder) {
                CreateGameFolders(target);
            } else {
                ok = ExtractCurrent(zip, target);
            }
            rc = unzGoToNextFile(zip);
        }
        if (ok && rc != UNZ_END_OF_LIST_OF_FILE) ok = false;
    }
    unzClose(zip);
    return ok;
}
