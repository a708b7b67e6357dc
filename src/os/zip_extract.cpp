#include "os/zip_extract.h"

#include <fcntl.h>
#include <limits.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/atomic_file.h"
#include "os/code_page.h"
#include "os/disk_space.h"
#include "os/game_path.h"
#include "os/game_placement.h"
#include "os/path_resolver.h"
#include "os/stop_signals.h"
#include "os/unpack_steps.h"
#include "os/utf8.h"

namespace {

constexpr size_t kChunk = 81920;

struct ZipEntry {
    std::string name;  // UTF-8, "/" separated
    bool isFolder = false;
    uint64_t size = 0;  // as the archive declares it
    unz64_file_pos at{};  // its record in the central directory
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

// The current entry's name exactly as stored, whatever its length (the format allows up to 65,535
// bytes); `info` is the entry's as minizip read it.
bool ReadRawName(unzFile zip, unz_file_info64 info, std::string& raw) {
    // One byte more than the name, so minizip has room for its terminator.
    std::vector<char> buffer(static_cast<size_t>(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return false;
    }
    raw.assign(buffer.data(), static_cast<size_t>(info.size_filename));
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

// minizip reads an archive a field at a time, most of them a byte or two. From a file, they are
// served from a few windows of it, each read from the disk at once: one follows the walk over the
// central directory, another the entries' own headers and data, which lie elsewhere in the file.
class ReadWindows {
public:
    static constexpr size_t kWindowBytes = 64 * 1024;

    // Up to `want` bytes at `at`; fewer only at the end of the file or on a read error.
    size_t Read(int fd, uint64_t at, char* out, size_t want) {
        size_t n = 0;
        while (n < want) {
            if (const Window* w = Holding(at + n)) {
                const size_t from = static_cast<size_t>(at + n - w->start);
                const size_t take = std::min(want - n, w->length - from);
                std::memcpy(out + n, w->bytes.data() + from, take);
                n += take;
                continue;
            }
            const uint64_t from = at + n;
            // A read as large as a window gains nothing from one.
            const bool direct = want - n >= kWindowBytes;
            // minizip looks for the end of the central directory a kilobyte at a time from the end
            // backwards: a read that reaches the last one missed fills the window that ends with it.
            const bool backwards = from < lastMiss_ && at + want >= lastMiss_;
            const uint64_t start = !backwards ? from : at + want > kWindowBytes ? at + want - kWindowBytes : 0;
            lastMiss_ = from;
            Window& w = Oldest();
            if (!direct && w.bytes.empty()) w.bytes.resize(kWindowBytes);
            char* into = direct ? out + n : w.bytes.data();
            const size_t size = direct ? want - n : kWindowBytes;
            const int64_t got = ReadAllAt(fd, into, size, direct ? from : start);
            if (got <= 0) break;
            if (direct) {
                n += static_cast<size_t>(got);
            } else {
                w.start = start;
                w.length = static_cast<size_t>(got);
                w.used = ++clock_;
                // Only a window that holds the next byte asked for serves (a file cut meanwhile).
                if (from - start >= w.length) break;
            }
        }
        return n;
    }

private:
    struct Window {
        uint64_t start = 0;
        size_t length = 0;
        uint64_t used = 0;
        std::vector<char> bytes;
    };

    Window* Holding(uint64_t at) {
        for (Window& w : windows_) {
            if (at >= w.start && at - w.start < w.length) {
                w.used = ++clock_;
                return &w;
            }
        }
        return nullptr;
    }
    Window& Oldest() {
        return *std::min_element(windows_.begin(), windows_.end(),
                                 [](const Window& a, const Window& b) { return a.used < b.used; });
    }

    std::array<Window, 2> windows_;
    uint64_t clock_ = 0;
    uint64_t lastMiss_ = 0;  // where the last read that no window held began
};

// minizip reads the archive through these: from memory, or from an open file by its descriptor
// (read with pread, so the descriptor's own offset is never used).
struct ZipSource {
    std::string_view bytes;
    int fd = -1;  // when not -1, the archive is this file, of `size` bytes
    uint64_t size = 0;
    uint64_t position = 0;
    ReadWindows windows{};

    // Up to `want` bytes at `at`; fewer only at the end or on a read error.
    size_t ReadAt(uint64_t at, char* out, size_t want) {
        if (at >= size) return 0;
        want = static_cast<size_t>(std::min<uint64_t>(want, size - at));
        if (fd >= 0) return windows.Read(fd, at, out, want);
        if (want > 0) std::memcpy(out, bytes.data() + at, want);  // an empty view's data may be null
        return want;
    }
};

voidpf SourceOpen(voidpf opaque, const void*, int) { return opaque; }

uLong SourceRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* z = static_cast<ZipSource*>(stream);
    const auto n = static_cast<uLong>(z->ReadAt(z->position, static_cast<char*>(buf), size));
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

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

uint64_t LittleEndian(const char* at, int bytes) {
    uint64_t n = 0;
    for (int i = bytes - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(at[i]);
    return n;
}

// Where the central directory lies and the entry count the archive states, read from the records
// minizip opened it by: a zip64 end record that a locator in the last 64 KiB points to, else the last
// end record there.
struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t count = 0;
    bool zip64 = false;
};

bool FindDirectory(ZipSource& source, Directory& dir) {
    constexpr uint64_t kLookBack = 0xFFFF;
    const uint64_t from = source.size > kLookBack ? source.size - kLookBack : 0;
    std::string tail(static_cast<size_t>(source.size - from), '\0');
    if (source.ReadAt(from, tail.data(), tail.size()) != tail.size()) return false;
    const size_t locator = tail.rfind(std::string_view("PK\6\7", 4));
    if (locator != std::string::npos && from + locator != 0 && tail.size() - locator >= 20 &&
        LittleEndian(&tail[locator + 4], 4) == 0 && LittleEndian(&tail[locator + 16], 4) == 1) {
        char record[56];
        const uint64_t at = LittleEndian(&tail[locator + 8], 8);
        if (source.ReadAt(at, record, sizeof record) == sizeof record &&
            std::string_view(record, 4) == std::string_view("PK\6\6", 4)) {
            dir = {.offset = LittleEndian(record + 48, 8),
                   .size = LittleEndian(record + 40, 8),
                   .count = LittleEndian(record + 32, 8),
                   .zip64 = true};
            return true;
        }
    }
    const size_t end = tail.rfind(std::string_view("PK\5\6", 4));
    if (end == std::string::npos || from + end == 0 || tail.size() - end < 22) return false;
    dir = {.offset = LittleEndian(&tail[end + 16], 4),
           .size = LittleEndian(&tail[end + 12], 4),
           .count = LittleEndian(&tail[end + 10], 2),
           .zip64 = false};
    return true;
}

// The archive's entries, walked through the whole central directory as its end record places it.
// The stated count only has to agree with what is there: a 16-bit count is the real one modulo 65,536
// (writers without zip64 wrap it), and 65,535 stands for "at least that many" (minizip's own writer
// among others); a zip64 count is exact. A directory whose entries do not end exactly where it says
// it ends, or whose count disagrees, is refused whole rather than placed in part.
class EntryWalk {
public:
    EntryWalk(unzFile zip, ZipSource& source) : zip_(zip) {
        unz_global_info64 info{};
        ok_ = unzGetGlobalInfo64(zip, &info) == UNZ_OK && FindDirectory(source, dir_) &&
              dir_.count == info.number_entry && dir_.size <= UINT64_MAX - dir_.offset;
        next_ = dir_.offset;
    }
    enum class Step { kEntry, kEnd, kDamaged };
    // Makes the next entry the current one, and says where its record lies.
    Step Next(unz_file_info64& info, ZPOS64_T& at) {
        if (!ok_) return Step::kDamaged;
        const uint64_t end = dir_.offset + dir_.size;
        if (next_ == end) return CountAgrees() ? Step::kEnd : Step::kDamaged;
        unz64_file_pos pos{next_, walked_};
        if (next_ > end || unzGoToFilePos64(zip_, &pos) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return Step::kDamaged;
        }
        at = next_;
        // The fixed part of a central directory record, then its three variable fields.
        next_ += 46 + info.size_filename + info.size_file_extra + info.size_file_comment;
        ++walked_;
        return Step::kEntry;
    }

private:
    static constexpr uint64_t kAtLeast = 0xFFFF;
    bool CountAgrees() const {
        if (dir_.zip64) return walked_ == dir_.count;
        return dir_.count == kAtLeast ? walked_ >= kAtLeast : walked_ % 0x10000 == dir_.count;
    }

    unzFile zip_;
    Directory dir_;
    bool ok_ = false;
    uint64_t next_ = 0;    // where the next entry's record begins, as minizip counts it
    uint64_t walked_ = 0;  // entries walked so far
};

// Only stored and deflated entries are read here. minizip without bzip2 opens a bzip2 entry as its raw
// bytes and checks no CRC, so such an entry would be placed as its compressed stream: any other
// method, and any encrypted entry, refuses the archive before a byte of it is written.
bool DecodableEntry(const unz_file_info64& info) {
    constexpr uLong kStored = 0;
    constexpr uLong kEncrypted = 1;  // general purpose flag bit 0
    return (info.compression_method == kStored || info.compression_method == Z_DEFLATED) &&
           (info.flag & kEncrypted) == 0;
}

// Every name is read and checked before anything is written; with them, the bytes the archive says
// its files hold. An archive may hold tens of thousands of entries: a stop is heard at each.
bool ReadEntryNames(unzFile zip, ZipSource& source, int codePage, const std::atomic<bool>* stop,
                    std::vector<ZipEntry>& entries, int64_t& declared) {
    EntryWalk walk(zip, source);
    std::string raw;
    declared = 0;
    for (uint64_t i = 0;; ++i) {
        NoteUnpackStep(UnpackStep::kReadName, stop);
        if (Stopped(stop)) return false;
        ZipEntry entry;
        unz_file_info64 info{};
        const EntryWalk::Step step = walk.Next(info, entry.at.pos_in_zip_directory);
        if (step != EntryWalk::Step::kEntry) return step == EntryWalk::Step::kEnd;
        if (!DecodableEntry(info)) return false;
        entry.at.num_of_file = i;
        entry.size = info.uncompressed_size;
        if (!ReadRawName(zip, info, raw)) return false;
        if (raw.find('\0') != std::string::npos || !NormaliseEntryName(raw, codePage, entry.name) ||
            !FitsTheFileSystem(entry.name)) {
            return false;
        }
        entry.isFolder = entry.name.size() > 1 && entry.name.back() == '/';
        declared = entry.size > static_cast<uint64_t>(INT64_MAX - declared) ? INT64_MAX
                                                                          : declared + static_cast<int64_t>(entry.size);
        entries.push_back(std::move(entry));
    }
}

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

// The one flush of every staged file before any of them replaces a game file: a sync of the whole
// file system, which nothing cuts short and which a busy disk makes last seconds. It runs on a thread
// of its own, so a stop meanwhile goes on to the clean-up at once; the thread is joined when the
// flush is dropped, which the caller does after the clean-up (the program's end waits longer for a
// clean-up than for a worker that is not cleaning up).
class StagedFlush {
public:
    StagedFlush() = default;
    ~StagedFlush() {
        if (thread_.joinable()) thread_.join();
    }
    StagedFlush(const StagedFlush&) = delete;
    StagedFlush& operator=(const StagedFlush&) = delete;

    // True once the file system of `folderFd` is flushed; false when that failed or a stop came first.
    bool Run(int folderFd, const std::atomic<bool>* stop) {
        const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return false;
        try {
            const StopSignalsHeldForNewThreads held;
            thread_ = std::thread([this, fd, stop] {
                NoteUnpackStep(UnpackStep::kFlushStaged, stop);
                const bool ok = ::syncfs(fd) == 0;
                ::close(fd);
                const std::lock_guard<std::mutex> lock(mutex_);
                state_ = ok ? State::kDone : State::kFailed;
                done_.notify_all();
            });
        } catch (const std::system_error&) {
            const bool ok = ::syncfs(fd) == 0;
            ::close(fd);
            return ok && !Stopped(stop);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // The stop is an atomic that nobody signals here: it is looked at every few milliseconds.
        while (state_ == State::kRunning && !Stopped(stop)) done_.wait_for(lock, std::chrono::milliseconds(5));
        return state_ == State::kDone && !Stopped(stop);
    }

private:
    enum class State { kRunning, kDone, kFailed };
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::kRunning;
    std::thread thread_;
};

// Folders of the archive, and those its files need, each once however its entries spell it (the
// file layer takes case and trailing dots and spaces alike). False when stopped.
bool ArchiveFolders(const std::string& base, const std::vector<ZipEntry>& entries, const std::atomic<bool>* stop,
                    std::vector<std::string>& folders) {
    std::unordered_set<std::string> made;
    for (const ZipEntry& entry : entries) {
        if (Stopped(stop)) return false;
        std::string folder = entry.isFolder ? entry.name : entry.name.substr(0, entry.name.rfind('/') + 1);
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        if (!folder.empty() && made.insert(SameNameKey(folder)).second) folders.push_back(base + "/" + folder);
    }
    return true;
}

// Where the whole names that `a` begins with and `b` does too end in `a`.
size_t SharedNamesEnd(std::string_view a, std::string_view b) {
    const size_t n = static_cast<size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin())
            .first -
        a.begin());
    if ((n == a.size() || a[n] == '/') && (n == b.size() || b[n] == '/')) return n;
    const size_t slash = n == 0 ? std::string_view::npos : a.rfind('/', n - 1);
    return slash == std::string_view::npos ? 0 : slash;
}

// The archive's folders, made before anything moves. A stop is heard between two folders, and in a
// deep one between stretches of its levels: an archive may hold thousands of folders, and a chain of
// 2,000 new levels made at once took a second of a quit's time. What a folder shares with the one
// before (whole names) stands already, so only the levels below it are stepped through: stepping
// from the top each time made a chain with a folder at every level cost the cube of its depth.
bool MakeFolders(GamePlacement& placement, const std::string& base, const std::vector<std::string>& folders,
                 const std::atomic<bool>* stop) {
    constexpr size_t kLevelsPerStretch = 64;
    std::string_view before;
    for (const std::string& folder : folders) {
        const size_t made = std::max(base.size(), SharedNamesEnd(folder, before));  // where what stands ends
        before = folder;
        size_t levels = 0;
        for (size_t at = folder.find('/', made + 1);; at = folder.find('/', at + 1)) {
            const bool whole = at == std::string::npos;
            if (!whole && ++levels % kLevelsPerStretch != 0) continue;
            NoteUnpackStep(UnpackStep::kMakeFolder, stop);
            if (Stopped(stop) || !placement.MakeFolders(whole ? folder : folder.substr(0, at))) return false;
            if (whole) break;
        }
    }
    return true;
}

// Moves every staged file over its target; the caller undoes the whole change on false.
bool PlaceAll(const Unpack& u, GamePlacement& placement, const std::vector<Staged>& staged) {
    // Every target was checked when the change was planned (a name that an entry also makes a
    // folder, or a folder in the game, was refused there) and each move checks its own again, so no
    // further look-up per entry: this is the last point where a stop finds nothing moved.
    NoteUnpackStep(UnpackStep::kCheckTarget, u.stop);
    if (Stopped(u.stop)) return false;
    for (const Staged& file : staged) {
        NoteUnpackStep(UnpackStep::kMoveFile, u.stop);
        if (Stopped(u.stop) || !placement.Place(file.name, file.target)) return false;
    }
    return !Stopped(u.stop);
}

// Every entry is written into a hidden work folder first; only when all of them were read whole are
// they moved into place, so a damaged, cut or abandoned archive changes no existing file.
bool Extract(unzFile zip, ZipSource& source, const std::string& folder, int codePage, const std::atomic<bool>* stop,
             std::atomic<bool>* placed) {
    std::string base;
    if (!ResolveGamePath(folder, base)) return false;
    std::vector<ZipEntry> entries;
    int64_t declared = 0;
    if (!ReadEntryNames(zip, source, codePage, stop, entries, declared)) return false;
    // An archive that says it cannot fit is refused before anything is written; one that lies is
    // stopped by the same rule while it is written. The flush outlives the work folder's clean-up.
    StagedFlush flush;
    Unpack u;
    u.stop = stop;
    if (!u.work.Create() || !LeavesDiskReserve(u.work.path(), declared)) return false;
    std::vector<Staged> staged;
    std::unordered_map<std::string, size_t> stagedByName;  // folded target -> index in staged
    for (size_t i = 0; i < entries.size(); ++i) {
        NoteUnpackStep(UnpackStep::kStageEntry, stop);
        if (Stopped(stop)) return false;
        if (!entries[i].isFolder) {
            // A name given twice, under any spelling the file layer takes alike: the later entry
            // wins, as when written in turn.
            const std::string target = base + "/" + entries[i].name;
            const std::string name = "e" + std::to_string(i);
            if (unzGoToFilePos64(zip, &entries[i].at) != UNZ_OK || !StageCurrent(zip, u, name)) return false;
            auto [it, fresh] = stagedByName.try_emplace(SameNameKey(entries[i].name), staged.size());
            if (fresh) {
                staged.push_back({target, name});
            } else {
                staged[it->second].name = name;
            }
        }
    }
    if (!flush.Run(u.work.fd(), stop)) return false;

    // The whole change is written down before any of it is made, folders included, so a kill from
    // here on leaves none of it after the next start's sweep; any failure, or a stop, undoes it all.
    std::vector<std::string> folders;
    if (!ArchiveFolders(base, entries, stop, folders)) return false;
    const FolderListingBatch batch;
    GamePlacement placement(u.work);
    std::vector<std::string> change = {folder};
    change.insert(change.end(), folders.begin(), folders.end());
    std::vector<PlacementFile> files;
    files.reserve(staged.size());
    for (const Staged& file : staged) files.push_back({file.name, file.target});
    if (!placement.Begin(change, files, stop) || !placement.MakeFolders(folder) ||
        !MakeFolders(placement, base, folders, stop) || !PlaceAll(u, placement, staged)) {
        placement.Undo();
        return false;
    }
    // Once every file is in place the change is whole: `placed` says so before the folders are synced,
    // and takes it back when those syncs fail and the change is undone.
    if (placed != nullptr) placed->store(true, std::memory_order_release);
    if (placement.Complete(stop)) return true;
    if (placed != nullptr) placed->store(false, std::memory_order_release);
    return false;
}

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
    return zip != nullptr && Extract(zip.get(), source, folder, codePage, stop, placed);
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
