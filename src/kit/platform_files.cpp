/*
 * Turns each path into an absolute one from the emulated current folder, a mutex-guarded string,
 * and passes it through the game-path helpers before anything opens or lists it. Open files and
 * searches are heap records handed to callers as opaque pointers or integers, and the matching
 * close call frees them. A search lists and stamps every entry at FindFirst, so FindNext only
 * walks the stored vector. The File handle kind is registered once; before that, its release-all,
 * dump and count calls do nothing.
 */
#include "kit/platform_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "kit/handle_table.h"
#include "kit/kit.h"
#include "os/atomic_file.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "os/path_resolver.h"

namespace {

struct PlatformFile {
    // The size is read by fstat at open, so later growth of the file is not seen.
    int fd = -1;
    int64_t size = 0;
};

struct PlatformSearch {
    std::vector<DataFileInfo> items;
    size_t next = 0;
};

std::mutex g_CurrentFolderLock;
// When set, it holds a resolved absolute path.
std::string g_CurrentFolder;  // empty: the game folder

std::string GameFolderNoSlash() {
    // When the game folder is not known yet, GetExeFolder is called first.
    if (g_GameFolder.empty()) GetExeFolder();
    std::string folder = NormalizeSeparators(g_GameFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder.empty() ? "/" : folder;
}

void LocalFromUnix(time_t t, DxDateTime* out) {
    std::tm tm{};
    // A time localtime_r cannot convert gives an all-zero date.
    if (localtime_r(&t, &tm) == nullptr) {
        *out = DxDateTime{};
        return;
    }
    *out = DxDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void FillTimes(const std::string& absolute, DataFileInfo& info) {
    struct statx sx {};
    // When statx fails, both times keep their zero defaults.
    if (statx(AT_FDCWD, absolute.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE | STATX_TYPE, &sx) == 0) {
        LocalFromUnix(static_cast<time_t>(sx.stx_mtime.tv_sec), &info.lastWriteTime);
        bool haveBirth = (sx.stx_mask & STATX_BTIME) != 0;
        // Where the file system reports no birth time, the creation time repeats the write time.
        LocalFromUnix(static_cast<time_t>(haveBirth ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec), &info.creationTime);
    }
}

// -1 until the kind is registered.
int g_FileKind = -1;
void (*g_FileDump)(int, const void*) = nullptr;

}  // namespace

std::string DxPlatformFullPath(const char* path) {
    return GameFullPath(DxGetCurrentDirectoryText(), path ? path : "");
}

void* DxPlatformOpenFile(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    // The door takes only a regular file.
    int fd = OpenGameFile(DxPlatformFullPath(path), O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The descriptor is closed on this path, so a failed stat leaks nothing.
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    auto* file = new PlatformFile;
    file->fd = fd;
    file->size = static_cast<int64_t>(st.st_size);
    return file;
}

int64_t DxPlatformFileSize(const void* file) {
    return file ? static_cast<const PlatformFile*>(file)->size : -1;
}

int64_t DxPlatformReadFile(void* file, void* buffer, int64_t bytes, int64_t offset) {
    // Negative counts and offsets are refused before they are cast to unsigned.
    if (file == nullptr || buffer == nullptr || bytes < 0 || offset < 0) return -1;
    return ReadAllAt(static_cast<PlatformFile*>(file)->fd, buffer, static_cast<size_t>(bytes),
                     static_cast<uint64_t>(offset));
}

int DxPlatformCloseFile(void* file) {
    if (file == nullptr) return -1;
    auto* f = static_cast<PlatformFile*>(file);
    close(f->fd);
    delete f;
    return 0;
}

int DxPlatformFileIdle(void*) { return 1; }

intptr_t DxPlatformFindFirst(const char* pattern, DataFileInfo* out) {
    if (pattern == nullptr || *pattern == '\0') return -1;
    std::string text = pattern;
    // Either separator splits the pattern: "data\*.png" gives folder "data\" and pattern "*.png".
    size_t cut = text.find_last_of("/\\");
    std::string namePattern = cut == std::string::npos ? text : text.substr(cut + 1);
    // A plain name is trimmed as every name below the game folder is; a wildcard pattern's dots
    // are part of the pattern.
    if (namePattern.find_first_of("*?") == std::string::npos) namePattern = TrimNameEnd(namePattern);
    if (namePattern.empty()) return -1;
    std::string folderPart = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    std::string folder = DxPlatformFullPath(folderPart.empty() ? "." : folderPart.c_str());

    std::string resolved;
    if (!ResolveGamePath(folder, resolved) || !GamePathIsFolder(folder)) return -1;
    std::vector<GameFolderEntry> entries;
    if (!ListGameFolder(folder, entries, namePattern)) return -1;

    auto* search = new PlatformSearch;
    // For a folder "/a/b", ".." is stamped from "/a". For "/a", the slash is at 0, so ".." is
    // stamped from "/".
    if (resolved != "/") {
        for (const char* dots : {".", ".."}) {
            if (!MatchWildcard(namePattern, dots)) continue;
            DataFileInfo info;
            info.name = dots;
            info.isDirectory = 1;
            std::string target = resolved;
            if (dots[1] == '.') {
                size_t slash = target.rfind('/');
                target = slash == 0 || slash == std::string::npos ? "/" : target.substr(0, slash);
            }
            FillTimes(target, info);
            search->items.push_back(std::move(info));
        }
    }
    for (const GameFolderEntry& e : entries) {
        DataFileInfo info;
        info.name = e.name;
        info.isDirectory = e.isFolder ? 1 : 0;
        info.size = e.isFolder ? 0 : static_cast<uint64_t>(e.size);
        FillTimes(resolved + "/" + e.name, info);
        search->items.push_back(std::move(info));
    }
    // An empty result frees the record and returns -1.
    if (search->items.empty()) {
        delete search;
        return -1;
    }
    if (out) *out = search->items[0];
    // The first item is already delivered, so FindNext starts at 1.
    search->next = 1;
    return reinterpret_cast<intptr_t>(search);
}

int DxPlatformFindNext(intptr_t search, DataFileInfo* out) {
    // -1 is FindFirst's failure value, so it is refused like 0.
    if (search == 0 || search == -1) return -1;
    auto* s = reinterpret_cast<PlatformSearch*>(search);
    if (s->next >= s->items.size()) return -1;
    if (out) *out = s->items[s->next];
    s->next++;
    return 0;
}

int DxPlatformFindClose(intptr_t search) {
    if (search != 0 && search != -1) delete reinterpret_cast<PlatformSearch*>(search);
    return 0;
}

int DxPlatformSetCurrentDirectory(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    std::string full = DxPlatformFullPath(path);
    std::string resolved;
    if (!GamePathIsFolder(full) || !ResolveGamePath(full, resolved)) return -1;
    // Resolution runs outside the lock; only the store is guarded.
    std::lock_guard<std::mutex> guard(g_CurrentFolderLock);
    g_CurrentFolder = resolved;
    return 0;
}

int DxSetCurrentDirectory(const char* path) { return DxPlatformSetCurrentDirectory(path); }

std::string DxGetCurrentDirectoryText() {
    {
        std::lock_guard<std::mutex> guard(g_CurrentFolderLock);
        if (!g_CurrentFolder.empty()) return g_CurrentFolder;
    }
    return GameFolderNoSlash();
}

int DxPlatformGetCurrentDirectory(char* buffer, int size) {
    std::string folder = DxGetCurrentDirectoryText();
    // The terminator needs room too: a 10-byte folder needs a size of at least 11.
    if (buffer == nullptr || size <= 0 || folder.size() + 1 > static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return 0;
}

int DxGetCurrentDirectory(char* buffer) { return DxPlatformGetCurrentDirectory(buffer, kDxMaxPathBytes); }

void DxResetCurrentDirectoryForTest() {
    std::lock_guard<std::mutex> guard(g_CurrentFolderLock);
    g_CurrentFolder.clear();
}

int DxFileTimeToLocalDate(uint64_t fileTime, DxDateTime* out) {
    if (out == nullptr) return -1;
    // The gap between the 1601 and 1970 epochs, in 100 ns units.
    constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
    // A larger value would turn negative when cast to int64_t.
    if (fileTime > static_cast<uint64_t>(INT64_MAX)) {
        *out = DxDateTime{};
        return -1;
    }
    // Times before 1970 give negative seconds; the division rounds toward zero.
    int64_t seconds = (static_cast<int64_t>(fileTime) - kUnixEpochAsFileTime) / 10000000;
    LocalFromUnix(static_cast<time_t>(seconds), out);
    return 0;
}

int DxRegisterFileHandleKind(int recordSize, void (*release)(void*), void (*dump)(int, const void*)) {
    // Later calls return the first kind and ignore their arguments, including `dump`.
    if (g_FileKind >= 0) return g_FileKind;
    int kind = DxRegisterHandleKind("File", kDxMaxFileHandles, recordSize, release);
    // A failed registration leaves the kind at -1, so a later call tries again.
    if (kind < 0) return -1;
    g_FileKind = kind;
    g_FileDump = dump;
    return kind;
}

int DxFileHandleKind() { return g_FileKind; }

void DxReleaseAllFileHandles() {
    if (g_FileKind >= 0) kit::HandleReleaseAll(g_FileKind);
}

void DxDumpFileHandles() {
    if (g_FileKind < 0 || g_FileDump == nullptr) return;
    kit::HandleForEach(
        g_FileKind, [](int handle, void* record, void*) { g_FileDump(handle, record); }, nullptr);
}

int DxGetFileHandleCount() { return g_FileKind >= 0 ? kit::HandleCount(g_FileKind) : 0; }
