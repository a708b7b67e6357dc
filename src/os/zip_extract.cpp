#include "os/zip_extract.h"

#include <limits.h>
#include <minizip/unzip.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/atomic_file.h"
#include "os/case_fold.h"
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

// The key under which the file layer takes spellings of an entry's path alike: each name trimmed of
// trailing dots and spaces and case-folded, and the names the resolver skips (empty ones and ".")
// dropped, so "d//x.txt", "./d/x.txt", "d/./x.txt" and "D/X.TXT." are one.
std::string EntryNameKey(std::string_view name) {
    std::string key;
    for (std::string_view part : SplitPathNames(name)) {
        part = TrimNameEnd(part);
        if (part.empty() || part == ".") continue;
        if (!key.empty()) key += '/';
        key += part;
    }
    return FoldNameUtf8(key);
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

// Folders of the archive, and those its files need, made before anything moves. A stop ends it
// between two folders: an archive may hold thousands.
bool MakeFolders(GamePlacement& placement, const std::string& base, const std::vector<ZipEntry>& entries,
                 const std::atomic<bool>* stop) {
    std::unordered_set<std::string> made;
    for (const ZipEntry& entry : entries) {
        std::string folder = entry.isFolder ? entry.name : entry.name.substr(0, entry.name.rfind('/') + 1);
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        // One folder however its entries spell it: the file layer takes case and trailing dots and
        // spaces alike.
        if (folder.empty() || !made.insert(SameNameKey(folder)).second) continue;
        NoteUnpackStep(UnpackStep::kMakeFolder, stop);
        if (Stopped(stop) || !placement.MakeFolders(base + "/" + folder)) return false;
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
            auto [it, fresh] = stagedByName.try_emplace(EntryNameKey(entries[i].name), staged.size());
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

    // The folders are journalled like the moves, so a kill from here on leaves none of them after
    // the next start's sweep; any failure, or a stop, undoes them all.
    const FolderListingBatch batch;
    GamePlacement placement(u.work);
    if (!placement.MakeFolders(folder) || !MakeFolders(placement, base, entries, stop) ||
        !PlaceAll(u, placement, staged)) {
        placement.Undo();
        return false;
    }
    // Once every file is in place the change is whole: `placed` says so before the folders are synced.
    if (placed != nullptr) placed->store(true, std::memory_order_release);
    placement.Complete(stop);
    return true;
}

// minizip reads the archive from memory through these.
struct MemoryZip {
    std::string_view bytes;
    uint64_t position = 0;
};

voidpf MemoryOpen(voidpf opaque, const void*, int) { return opaque; }

uLong MemoryRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* m = static_cast<MemoryZip*>(stream);
    const uint64_t left = m->position < m->bytes.size() ? m->bytes.size() - m->position : 0;
    const uLong n = static_cast<uLong>(std::min<uint64_t>(size, left));
    if (n > 0) std::memcpy(buf, m->bytes.data() + m->position, n);  // an empty view's data may be null
    m->position += n;
    return n;
}

uLong MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryZip*>(stream)->position; }

long MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<MemoryZip*>(stream);
    uint64_t from = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) from = m->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) from = m->bytes.size();
    if (offset > m->bytes.size() || from > m->bytes.size() - offset) return -1;
    m->position = from + offset;
    return 0;
}

int MemoryClose(voidpf, voidpf) { return 0; }

int MemoryError(voidpf, voidpf) { return 0; }

// Closes the archive also when an exception (an allocation on the worker) leaves the unpack.
struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

}  // namespace

bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage,
                        const std::atomic<bool>* stop, std::atomic<bool>* placed) {
    std::string zipFile;
    if (!ResolveGamePath(zipPath, zipFile)) return false;
    const ZipHandle zip(unzOpen64(zipFile.c_str()));
    return zip != nullptr && Extract(zip.get(), folder, codePage, stop, placed);
}

bool ExtractZipBytesToFolder(std::string_view bytes, const std::string& folder, int codePage) {
    MemoryZip memory{bytes, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.zwrite_file = MemoryWrite;
    functions.ztell64_file = MemoryTell;
    functions.zseek64_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    functions.opaque = &memory;
    const ZipHandle zip(unzOpen2_64("", &functions));
    return zip != nullptr && Extract(zip.get(), folder, codePage, nullptr, nullptr);
}
