#include "os/zip_extract.h"

#include <fcntl.h>
#include <limits.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/atomic_file.h"
#include "os/code_page.h"
#include "os/disk_space.h"
#include "os/game_path.h"
#include "os/game_placement.h"
#include "os/path_resolver.h"
#include "os/unpack_steps.h"
#include "os/utf8.h"

namespace {

constexpr size_t kChunk = 81920;

struct ZipEntry {
    std::string name;  // UTF-8, "/" separated
    bool isFolder = false;
    uint64_t size = 0;  // as the archive declares it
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

// "/" and "\\" both separate; anything that could leave the target folder, or name one of the
// program's own temporaries or work folders, is refused.
bool NormaliseEntryName(const std::string& raw, int codePage, std::string& name) {
    name = IsWellFormedUtf8(raw) ? raw : WideToUtf8Bytes(CodePageToWide(raw, codePage));
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
    for (const std::string_view part : SplitPathNames(name)) {
        if (part == ".." || IsReservedName(part)) return false;
    }
    return true;
}

// The entry's name exactly as stored, whatever its length (the format allows up to 65,535 bytes).
bool ReadRawName(unzFile zip, std::string& raw, uint64_t& size) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // One byte more than the name, so minizip has room for its terminator.
    std::vector<char> buffer(static_cast<size_t>(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return false;
    }
    raw.assign(buffer.data(), static_cast<size_t>(info.size_filename));
    size = info.uncompressed_size;
    return true;
}

// Longer names cannot be made here; an archive holding one is refused as a whole.
bool FitsTheFileSystem(const std::string& name) {
    if (name.size() >= PATH_MAX) return false;
    size_t start = 0;
    while (start < name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (end - start > NAME_MAX) return false;
        start = end + 1;
    }
    return true;
}

bool ReadEntryNames(unzFile zip, int codePage, std::vector<ZipEntry>& entries) {
    int rc = unzGoToFirstFile(zip);
    std::string raw;
    while (rc == UNZ_OK) {
        ZipEntry entry;
        if (!ReadRawName(zip, raw, entry.size)) return false;
        if (raw.find('\0') != std::string::npos || !NormaliseEntryName(raw, codePage, entry.name) ||
            !FitsTheFileSystem(entry.name)) {
            return false;
        }
        entry.isFolder = entry.name.size() > 1 && entry.name.back() == '/';
        entries.push_back(std::move(entry));
        rc = unzGoToNextFile(zip);
    }
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// What an unpack shares between its entries.
struct Unpack {
    const std::atomic<bool>* stop = nullptr;
    GameWorkFolder work;
    std::vector<char> buffer = std::vector<char>(kChunk);
};

// Writes the current entry to a new file of the work folder; true only when it was read whole with
// a good CRC. A stop or a disk about to fall under the reserve ends it after the current chunk.
bool StageCurrent(unzFile zip, Unpack& u, const std::string& name) {
    const int fd = u.work.CreateFile(name);
    if (fd < 0) return false;
    bool ok = unzOpenCurrentFile(zip) == UNZ_OK;
    bool opened = ok;
    int64_t written = 0;
    int64_t flushed = 0;
    while (ok) {
        if (Stopped(u.stop)) {
            ok = false;
            break;
        }
        const int n = unzReadCurrentFile(zip, u.buffer.data(), static_cast<unsigned>(u.buffer.size()));
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = LeavesDiskReserve(u.work.path(), n) &&
             WriteAllToFd(fd, std::string_view(u.buffer.data(), static_cast<size_t>(n)));
        written += n;
        FlushBehind(fd, flushed, written);
    }
    // The CRC is checked here, once the whole entry has been read.
    if (opened && unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// A file entry on its way: the target it goes to (the first spelling of its name) and its file in
// the work folder (the last entry of that name).
struct Staged {
    std::string target;
    std::string name;
};

// Folders of the archive, and those its files need, each once however its entries spell it (the
// file layer takes case and trailing dots and spaces alike).
std::vector<std::string> ArchiveFolders(const std::string& base, const std::vector<ZipEntry>& entries) {
    std::vector<std::string> folders;
    std::unordered_set<std::string> made;
    for (const ZipEntry& entry : entries) {
        std::string folder = entry.isFolder ? entry.name : entry.name.substr(0, entry.name.rfind('/') + 1);
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        if (!folder.empty() && made.insert(SameNameKey(folder)).second) folders.push_back(base + "/" + folder);
    }
    return folders;
}

// The archive's folders, made before anything moves. A stop ends it between two folders: an archive
// may hold thousands.
bool MakeFolders(GamePlacement& placement, const std::vector<std::string>& folders, const std::atomic<bool>* stop) {
    for (const std::string& folder : folders) {
        NoteUnpackStep(UnpackStep::kMakeFolder, stop);
        if (Stopped(stop) || !placement.MakeFolders(folder)) return false;
    }
    return true;
}

// Moves every staged file over its target; the caller undoes the whole change on false.
bool PlaceAll(const Unpack& u, GamePlacement& placement, const std::vector<Staged>& staged) {
    // A name that a later entry made a folder cannot take a file: found before anything moves.
    for (const Staged& file : staged) {
        NoteUnpackStep(UnpackStep::kCheckTarget, u.stop);
        if (Stopped(u.stop) || GamePathIsFolder(file.target)) return false;
    }
    for (const Staged& file : staged) {
        NoteUnpackStep(UnpackStep::kMoveFile, u.stop);
        if (Stopped(u.stop) || !placement.Place(file.name, file.target)) return false;
    }
    return !Stopped(u.stop);
}

// Every entry is written into a hidden work folder first; only when all of them were read whole are
// they moved into place, so a damaged, cut or abandoned archive changes no existing file.
bool Extract(unzFile zip, const std::string& folder, int codePage, const std::atomic<bool>* stop,
             std::atomic<bool>* placed) {
    std::string base;
    if (!ResolveGamePath(folder, base)) return false;
    std::vector<ZipEntry> entries;
    if (!ReadEntryNames(zip, codePage, entries)) return false;
    // An archive that says it cannot fit is refused before anything is written; one that lies is
    // stopped by the same rule while it is written.
    int64_t declared = 0;
    for (const ZipEntry& entry : entries) {
        declared = entry.size > static_cast<uint64_t>(INT64_MAX - declared) ? INT64_MAX
                                                                            : declared + static_cast<int64_t>(entry.size);
    }
    Unpack u;
    u.stop = stop;
    if (!u.work.Create() || !LeavesDiskReserve(u.work.path(), declared)) return false;
    std::vector<Staged> staged;
    std::unordered_map<std::string, size_t> stagedByName;  // folded target -> index in staged
    int rc = unzGoToFirstFile(zip);
    for (size_t i = 0; rc == UNZ_OK && i < entries.size(); ++i) {
        NoteUnpackStep(UnpackStep::kStageEntry, stop);
        if (Stopped(stop)) return false;
        if (!entries[i].isFolder) {
            // A name given twice, under any spelling the file layer takes alike: the later entry
            // wins, as when written in turn.
            const std::string target = base + "/" + entries[i].name;
            const std::string name = "e" + std::to_string(i);
            if (!StageCurrent(zip, u, name)) return false;
            auto [it, fresh] = stagedByName.try_emplace(SameNameKey(entries[i].name), staged.size());
            if (fresh) {
                staged.push_back({target, name});
            } else {
                staged[it->second].name = name;
            }
        }
        rc = unzGoToNextFile(zip);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) return false;
    // One flush for every staged file before any of them replaces a game file.
    if (::syncfs(u.work.fd()) != 0 || Stopped(stop)) return false;

    // The whole change is written down before any of it is made, folders included, so a kill from
    // here on leaves none of it after the next start's sweep; any failure, or a stop, undoes it all.
    const FolderListingBatch batch;
    GamePlacement placement(u.work);
    const std::vector<std::string> folders = ArchiveFolders(base, entries);
    std::vector<std::string> change = {folder};
    change.insert(change.end(), folders.begin(), folders.end());
    std::vector<PlacementFile> files;
    files.reserve(staged.size());
    for (const Staged& file : staged) files.push_back({file.name, file.target});
    if (!placement.Begin(change, files, stop) || !placement.MakeFolders(folder) ||
        !MakeFolders(placement, folders, stop) || !PlaceAll(u, placement, staged)) {
        placement.Undo();
        return false;
    }
    // Once every file is in place the change is whole: `placed` says so before the folders are synced.
    if (placed != nullptr) placed->store(true, std::memory_order_release);
    return placement.Complete(stop);
}

// minizip reads the archive through these: from memory, or from an open file by its descriptor
// (read with pread, so the descriptor's own offset is never used).
struct ZipSource {
    std::string_view bytes;
    int fd = -1;  // when not -1, the archive is this file, of `size` bytes
    uint64_t size = 0;
    uint64_t position = 0;
};

voidpf SourceOpen(voidpf opaque, const void*, int) { return opaque; }

uLong SourceRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* z = static_cast<ZipSource*>(stream);
    const uint64_t left = z->position < z->size ? z->size - z->position : 0;
    const uLong want = static_cast<uLong>(std::min<uint64_t>(size, left));
    uLong n = 0;
    if (z->fd < 0) {
        n = want;
        if (n > 0) std::memcpy(buf, z->bytes.data() + z->position, n);  // an empty view's data may be null
    } else {
        while (n < want) {
            const ssize_t got = ::pread(z->fd, static_cast<char*>(buf) + n, want - n, static_cast<off_t>(z->position + n));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            n += static_cast<uLong>(got);
        }
    }
    z->position += n;
    return n;
}

uLong SourceWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T SourceTell(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->position; }

long SourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* z = static_cast<ZipSource*>(stream);
    uint64_t from = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) from = z->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) from = z->size;
    if (offset > z->size || from > z->size - offset) return -1;
    z->position = from + offset;
    return 0;
}

int SourceClose(voidpf, voidpf) { return 0; }

int SourceError(voidpf, voidpf) { return 0; }

// Closes the archive also when an exception (an allocation on the worker) leaves the unpack.
struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// The archive `source` names, unpacked as ExtractZipToFolder says.
bool ExtractSource(ZipSource& source, const std::string& folder, int codePage, const std::atomic<bool>* stop,
                   std::atomic<bool>* placed) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = SourceOpen;
    functions.zread_file = SourceRead;
    functions.zwrite_file = SourceWrite;
    functions.ztell64_file = SourceTell;
    functions.zseek64_file = SourceSeek;
    functions.zclose_file = SourceClose;
    functions.zerror_file = SourceError;
    functions.opaque = &source;
    const ZipHandle zip(unzOpen2_64("", &functions));
    return zip != nullptr && Extract(zip.get(), folder, codePage, stop, placed);
}

// An archive file's descriptor, closed also when an exception leaves the unpack.
class ArchiveFile {
public:
    explicit ArchiveFile(int fd) : fd_(fd) {}
    ~ArchiveFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    bool Extract(const std::string& folder, int codePage, const std::atomic<bool>* stop, std::atomic<bool>* placed) {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        ZipSource source{.bytes = {}, .fd = fd_, .size = static_cast<uint64_t>(st.st_size)};
        return ExtractSource(source, folder, codePage, stop, placed);
    }

private:
    int fd_;
};

}  // namespace

bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage,
                        const std::atomic<bool>* stop, std::atomic<bool>* placed) {
    ArchiveFile zip(OpenGameFile(zipPath, O_RDONLY));
    return zip.Extract(folder, codePage, stop, placed);
}

bool ExtractZipAtToFolder(int folderFd, const std::string& zipName, const std::string& folder, int codePage,
                          const std::atomic<bool>* stop, std::atomic<bool>* placed) {
    ArchiveFile zip(::openat(folderFd, zipName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return zip.Extract(folder, codePage, stop, placed);
}

bool ExtractZipBytesToFolder(std::string_view bytes, const std::string& folder, int codePage) {
    ZipSource source{.bytes = bytes, .fd = -1, .size = bytes.size()};
    return ExtractSource(source, folder, codePage, nullptr, nullptr);
}
