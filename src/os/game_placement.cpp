#include "os/game_placement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "os/atomic_file.h"
#include "os/error_output.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "os/stop_signals.h"
#include "os/unpack_steps.h"

// Folders below the game folder, each reached from the game folder's descriptor by its path (names
// joined by "/", none empty, "." or ".."; "" is the game folder itself) without following any link:
// a link on the way, whenever it was put there, is refused, never followed, so nothing reached here
// lies outside the game folder. The kernel walks a path in one call where it can (openat2, which
// older kernels lack and a seccomp filter may refuse); otherwise it is walked name by name, each
// name opened without following a link. The folders along the last path opened stay open: every
// kNamesPerCall-th of them, and, walked name by name, each of the last kNamesPerCall, so the next
// path that shares a part of it is walked only from there. Paths taken in the order the sweep takes
// them (the folders below a folder before it) then walk each name about once, whatever their depth.
class FoldersBelow {
public:
    explicit FoldersBelow(int rootFd) : rootFd_(rootFd) {}
    ~FoldersBelow() { Close(0); }
    FoldersBelow(const FoldersBelow&) = delete;
    FoldersBelow& operator=(const FoldersBelow&) = delete;

    // The folder, open (O_PATH) and this object's, good until the next call; -1 with errno when it
    // cannot be reached: ELOOP when a link lies on the way (or is the folder itself), ENOENT or
    // ENOTDIR when a name on the way is missing or no folder.
    int Open(std::string_view path);
    // The names looked up so far: one for each the kernel walks, more for each opened by itself,
    // which costs several times as much.
    uint64_t steps() const { return steps_; }

private:
    static constexpr size_t kNamesPerCall = 64;
    static constexpr uint64_t kStepsPerNameAlone = 4;
    struct Held {
        size_t end;    // where the held folder's path ends in last_
        size_t depth;  // its names
        int fd;
    };

    int OpenNames(int from, size_t start, size_t depth, size_t names);
    int Walk(int from, size_t start, size_t depth);
    void Close(size_t keep);
    void Thin();

    const int rootFd_;
    bool kernelWalks_ = true;
    std::string last_;
    std::vector<Held> held_;
    std::string names_;  // the names a call looks up, ending in a NUL
    uint64_t steps_ = 0;
};

int FoldersBelow::Open(std::string_view path) {
    if (path.empty()) return rootFd_;
    const size_t common =
        static_cast<size_t>(std::mismatch(path.begin(), path.begin() + std::min(path.size(), last_.size()), last_.begin())
                                .first -
                            path.begin());
    // A held folder serves when its path is a whole-name part of this one.
    size_t keep = held_.size();
    while (keep > 0 &&
           !(held_[keep - 1].end < common || (held_[keep - 1].end == common && (common == path.size() || path[common] == '/')))) {
        --keep;
    }
    Close(keep);
    last_.assign(path);
    if (keep > 0 && held_.back().end == path.size()) return held_.back().fd;
    int from = keep > 0 ? held_.back().fd : rootFd_;
    size_t start = keep > 0 ? held_.back().end + 1 : 0;
    size_t depth = keep > 0 ? held_.back().depth : 0;
    for (;;) {
        // Up to the next depth that is a multiple of kNamesPerCall, so those stay held.
        size_t end = start;
        size_t names = 1;
        for (;; ++names) {
            end = std::min(path.find('/', end), path.size());
            if (end == path.size() || (depth + names) % kNamesPerCall == 0) break;
            ++end;
        }
        names_.assign(path.substr(start, end - start));
        const int fd = OpenNames(from, start, depth, names);
        if (fd < 0) return -1;
        depth += names;
        Thin();
        if (end == path.size()) return fd;
        from = fd;
        start = end + 1;
    }
}

// Opens names_ (`names` names, from `start` in last_, below the folder `from` at `depth`), holding
// what it opens.
int FoldersBelow::OpenNames(int from, size_t start, size_t depth, size_t names) {
    // EAGAIN: a rename elsewhere crossed the walk; it is tried again, then walked name by name.
    for (int attempt = 0; kernelWalks_ && attempt < 3; ++attempt) {
        open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        steps_ += names;
        const int fd = static_cast<int>(::syscall(SYS_openat2, from, names_.c_str(), &how, sizeof how));
        if (fd >= 0) {
            held_.push_back({start + names_.size(), depth + names, fd});
            return fd;
        }
        if (errno == ENOSYS || errno == EPERM) {
            kernelWalks_ = false;
        } else if (errno != EAGAIN) {
            return -1;
        }
    }
    return Walk(from, start, depth);
}

int FoldersBelow::Walk(int from, size_t start, size_t depth) {
    for (char& c : names_) {
        if (c == '/') c = '\0';
    }
    int fd = from;
    for (const char* name = names_.c_str(); name < names_.c_str() + names_.size(); name += std::strlen(name) + 1) {
        steps_ += kStepsPerNameAlone;
        const int next = ::openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        struct stat st {};
        // A link opened without being followed is no folder.
        if (next < 0 && error == ENOTDIR && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            error = ELOOP;
        }
        if (next < 0) {
            errno = error;
            return -1;
        }
        held_.push_back({start + static_cast<size_t>(name - names_.c_str()) + std::strlen(name), ++depth, next});
        fd = next;
    }
    return fd;
}

void FoldersBelow::Close(size_t keep) {
    for (size_t i = keep; i < held_.size(); ++i) ::close(held_[i].fd);
    held_.resize(std::min(keep, held_.size()));
}

// Of the folders more than kNamesPerCall names above the last one, only every kNamesPerCall-th stays
// held: a path thousands of names deep holds a few dozen.
void FoldersBelow::Thin() {
    if (held_.size() <= 2 * kNamesPerCall) return;
    const size_t deepest = held_.back().depth;
    size_t kept = 0;
    for (const Held& h : held_) {
        if (h.depth + kNamesPerCall >= deepest || h.depth % kNamesPerCall == 0) {
            held_[kept++] = h;
        } else {
            ::close(h.fd);
        }
    }
    held_.resize(kept);
}

namespace {

// A temporary's name, so the resolver and folder listings never show it.
constexpr std::string_view kWorkPrefix = ".dunro-work.tmp-";

// Only the names this program makes, to the letter: the sweep empties what it takes, and on a disk
// that tells case apart a folder spelled otherwise is the game's own.
bool IsWorkFolderName(std::string_view name) {
    return name.size() == kWorkPrefix.size() + 6 && name.starts_with(kWorkPrefix) && IsAtomicTempName(name);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part and the last name of a path relative to the game folder ("" is the game folder).
std::string_view FolderPart(std::string_view relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view NamePart(std::string_view relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// The clean-up report of this thread (a worker's), when one is set.
thread_local std::atomic<uint64_t>* t_cleanUpSteps = nullptr;

// A clean-up begins, or takes one more step.
void NoteCleanUp() {
    if (t_cleanUpSteps != nullptr) t_cleanUpSteps->fetch_add(1, std::memory_order_release);
}

// Runs step(0) to step(count - 1), the removals of a clean-up, on up to `threads` threads. A removal
// of a file the system has already written out waits for the disk (a millisecond or two where freed
// blocks are discarded, far more under load), and those waits overlap: a stopped unpack of 20,000
// files ends its clean-up in seconds rather than a minute. Each thread counts into this thread's
// clean-up report.
void SideBySide(size_t count, int threads, const std::function<void(size_t)>& step) {
    constexpr size_t kStepsPerThread = 64;  // below this a thread costs more than it saves
    std::atomic<size_t> next{0};
    std::atomic<uint64_t>* const steps = t_cleanUpSteps;
    const auto work = [&] {
        t_cleanUpSteps = steps;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) step(i);
    };
    const size_t helpers = std::min(static_cast<size_t>(std::max(threads, 1) - 1), count / kStepsPerThread);
    std::vector<std::thread> helping;
    try {
        const StopSignalsHeldForNewThreads held;
        helping.reserve(helpers);
        for (size_t i = 0; i < helpers; ++i) helping.emplace_back(work);
    } catch (const std::exception&) {
        // No more threads (or memory) to be had: those that started and this one share the rest.
    }
    work();
    for (std::thread& t : helping) t.join();
}

// Removes an empty folder. It is held open meanwhile, so the system frees it when it is closed, after
// the folder it was in is let go: freed while that folder is locked (as a removal without the hold
// does), removals of many folders of one folder waited for the disk one after the other, however
// many threads made them (20,000 took 11 s beside a busy writer, and 1.4 s held).
int RemoveEmptyFolder(int dirFd, const char* name) {
    const int held = ::openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int rc = ::unlinkat(dirFd, name, AT_REMOVEDIR);
    const int error = errno;
    if (held >= 0) ::close(held);
    errno = error;
    return rc;
}

// A clean-up takes this many threads (see SideBySide).
constexpr int kRemovers = 8;
// A listing the sweep reads looks at the stop signal this often: a few milliseconds of entries.
constexpr size_t kEntriesBetweenStopChecks = 4096;

// Removes a work folder's entries, `removers` at a time; with `hearStop`, none more once a stop
// arrived.
void RemoveEntries(int folderFd, const std::vector<std::pair<std::string, bool>>& names, int removers, bool hearStop) {
    SideBySide(names.size(), removers, [&](size_t i) {
        if (hearStop && StopSignalSeen()) return;
        const auto& [entry, folder] = names[i];
        NoteUnpackStep(UnpackStep::kRemoveWorkEntry, nullptr);
        if (folder || (::unlinkat(folderFd, entry.c_str(), 0) != 0 && errno == EISDIR)) {
            RemoveEmptyFolder(folderFd, entry.c_str());
        }
        NoteCleanUp();
    });
}

// Removes every file (and every empty folder) of an open folder, then the folder, `removers` at a
// time. A folder with something in it is never emptied: it can only be one the game made, and it
// stays. The sweep's removal ends at a stop: a folder whose change is undone may go in any part.
void RemoveFolderAt(int parentFd, const std::string& name, int folderFd, int removers, bool hearStop = false) {
    // Close-on-exec from the start: a restart's exec must not carry the folder's lock along.
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd >= 0) {
        if (DIR* dir = ::fdopendir(listFd)) {
            std::vector<std::pair<std::string, bool>> names;  // with "is a folder"
            while (dirent* e = ::readdir(dir)) {
                if (hearStop && names.size() % kEntriesBetweenStopChecks == 0) {
                    NoteUnpackStep(UnpackStep::kRemoveListingPiece, nullptr);
                    if (StopSignalSeen()) break;
                }
                const std::string entry = e->d_name;
                if (entry != "." && entry != "..") names.emplace_back(entry, e->d_type == DT_DIR);
            }
            ::closedir(dir);
            RemoveEntries(folderFd, names, removers, hearStop);
        } else {
            ::close(listFd);
        }
    }
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

PlacementTestSeam g_seam;

void BetweenSteps() {
    if (g_seam.betweenSteps) g_seam.betweenSteps();
}

void LookedUp() {
    if (g_seam.lookedUp) g_seam.lookedUp();
}

// A rename that never replaces; on file systems without the flag the check before it leaves a
// window in which another writer's new name could be replaced.
int MoveNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (g_seam.first == PlacementMove::kCheckedRename) {
        errno = EINVAL;
    } else if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st {};
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromDir, from, toDir, to);
}

int Exchange(int fromDir, const char* from, int toDir, const char* to) {
    if (g_seam.first > PlacementMove::kExchange) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(fromDir, from, toDir, to, RENAME_EXCHANGE);
}

int ChangeMode(int folderFd, const char* name, mode_t mode) {
    if (g_seam.first >= PlacementMove::kRename) {
        errno = EPERM;
        return -1;
    }
    return ::fchmodat(folderFd, name, mode, 0);
}

int Link(int fromDir, const char* from, int toDir, const char* to) {
    if (g_seam.first > PlacementMove::kLink) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(fromDir, from, toDir, to, 0);
}

bool IsFolderIn(int folderFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Puts a replaced file back over the file that replaced it (`target` in the folder targetDir). A
// folder (the game made one under the file's name just before it was moved aside) cannot be renamed
// over a file: that file goes first.
bool RestoreBackup(int folderFd, const char* backup, const char* target, int targetDir) {
    if (::renameat(folderFd, backup, targetDir, target) == 0) return true;
    if (errno != ENOTDIR) return false;
    return ::unlinkat(targetDir, target, 0) == 0 && ::renameat(folderFd, backup, targetDir, target) == 0;
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// Makes a folder's changed entries, or a whole file system, durable. A file system that cannot sync a
// folder (EINVAL) has nothing more to write for it.
bool Synced(int fd, bool fileSystem) {
    const int rc = fileSystem ? ::syncfs(fd) : ::fsync(fd);
    const int error = errno;
    if (g_seam.synced) g_seam.synced(fd, fileSystem);
    return rc == 0 || error == EINVAL;
}

// The file system `fd` is on, whole, and the folder itself: exfat-fuse does nothing on a sync of the
// file system, and writes out everything it holds on a folder's.
bool SyncedFileSystem(int fd) { return Synced(fd, true) && Synced(fd, false); }

// Changed folders up to this many are synced one by one: a sync of a whole file system also writes out
// every other program's changes to it, seconds on a busy disk. More take one sync of each file system.
constexpr size_t kFewFolders = 32;

// The folder behind an O_PATH descriptor, open for a sync or a listing; -1 when it cannot be.
int OpenToRead(int folderFd) { return ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

FilePrint PrintOf(const struct stat& st) {
    return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

std::string PrintText(const FilePrint& p) {
    return std::to_string(p.size) + " " + std::to_string(p.seconds) + " " + std::to_string(p.nanoseconds);
}

// A print as PrintText writes it: three decimal numbers, one space between them.
bool ReadPrint(std::string_view text, FilePrint& p) {
    const char* at = text.data();
    const char* const end = at + text.size();
    for (int64_t* const number : {&p.size, &p.seconds, &p.nanoseconds}) {
        if (number != &p.size && (at == end || *at++ != ' ')) return false;
        const auto [next, error] = std::from_chars(at, end, *number);
        if (error != std::errc()) return false;
        at = next;
    }
    return at == end;
}

bool IsFileOfPrint(const struct stat& st, const FilePrint& print) { return S_ISREG(st.st_mode) && PrintOf(st) == print; }

// Whether a regular file of that print is at `name` in the folder.
bool HoldsPrint(int dirFd, const char* name, const FilePrint& print) {
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && IsFileOfPrint(st, print);
}

constexpr const char* kJournal = "journal";

// Where a change's i-th new folder waits in the work folder; the sweep takes a folder record only
// under this name, so a folder the game made is never taken for one the change made.
std::string FolderWorkName(size_t i) { return "d" + std::to_string(i); }

// A name the work folder itself holds: one name a folder can hold, and never the journal.
bool IsWorkEntryName(std::string_view name) {
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." && name != kJournal &&
           name.find('/') == std::string_view::npos;
}

// A journal's target: a path the system takes, below the game folder, in names a folder can hold,
// none empty, "." or "..", and none a hidden temporary or work folder in any letter case.
bool IsJournalTarget(std::string_view relative) {
    if (relative.size() >= PATH_MAX) return false;
    for (size_t start = 0; start <= relative.size();) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view name = relative.substr(start, end - start);
        if (name.empty() || name.size() > NAME_MAX || name == "." || name == ".." || IsReservedName(name)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A journal of this version begins with this field. One without it was written by an earlier
// version: records of three fields (the moved file's or made folder's inode, "a" for an old file
// moved aside, or "d" and a folder's inode; the backup; the target), still read as that version did.
constexpr std::string_view kJournalFormat = "journal 2";

// The largest journal the sweep reads. Begin refuses a change whose record would be larger, so no
// journal this program writes passes it, and a larger one is not a change of this program's (it is
// left unread, not deleted: its backups may matter). A record is five short fields and the target's
// path: an archive in the common zip format holds at most 65,535 entries, and with paths up to about
// 200 bytes each record stays under 256 bytes, 16 MiB in all.
constexpr int64_t kJournalMaxBytes = 16 << 20;
int64_t JournalMaxBytes() { return g_seam.journalMaxBytes != 0 ? g_seam.journalMaxBytes : kJournalMaxBytes; }

// No field is longer: a target is a path below PATH_MAX, the others are shorter still.
constexpr size_t kJournalFieldMaxBytes = PATH_MAX;

// A record's bytes in a journal of this version: its five fields, each ended by NUL.
size_t RecordBytes(std::string_view work, std::string_view backup, std::string_view target, std::string_view print) {
    return 1 + work.size() + backup.size() + target.size() + print.size() + 5;
}

void AppendRecord(std::string& journal, char kind, std::string_view work, std::string_view backup,
                  std::string_view target, std::string_view print) {
    for (const std::string_view field : {std::string_view(&kind, 1), work, backup, target, print}) {
        journal += field;
        journal += '\0';
    }
}

// One change as written down before it was made: a kind, the placed file's or made folder's name in
// the work folder, the replaced file's name there, the target relative to the game folder, and the
// placed file's print.
//   'd' the folder `work` moves to the target
//   'n' the file `work` moves to a free target     'x' `work` and the target exchange names
//   'l' the target's file gets the second name `backup` (a hard link), then `work` replaces it
//   'a' the target's file steps aside as `backup`, then `work` moves in
// A whole change is written before any of it is made, so a record may name a step that never
// happened: each kind then finds its work name still in the work folder, or its backup not there,
// and does nothing. The names are views into the records as read.
struct JournalRecord {
    char kind = 0;
    const char* work = "";    // none in a record of the earlier version
    const char* backup = "";  // empty when nothing was replaced
    std::string_view target;  // ends in a NUL
    bool printed = false;     // false for a record of the earlier version, which names an inode
    FilePrint print;
    bool numbered = false;    // the earlier version's inode, when its text is one
    uint64_t inode = 0;
};

bool IsFolderRecord(const JournalRecord& r) { return r.kind == 'd'; }

// The records keep their numbers seven bits a byte, the sign in the lowest bit, which is never longer
// than the decimal text they were read from.
char* PutNumber(char* at, uint64_t n) {
    for (; n >= 0x80; n >>= 7) *at++ = static_cast<char>(n | 0x80);
    *at++ = static_cast<char>(n);
    return at;
}

const char* GetNumber(const char* at, uint64_t& n) {
    n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        n |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) return at;
    }
}

uint64_t Folded(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }

int64_t Unfolded(uint64_t n) { return static_cast<int64_t>(n >> 1) ^ -static_cast<int64_t>(n & 1); }

// An inode number as the earlier version wrote one (std::to_string); any other text names no file.
bool ReadInode(std::string_view text, uint64_t& inode) {
    if (text.empty() || (text[0] == '0' && text.size() > 1) || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), inode);
    return error == std::errc() && end == text.data() + text.size();
}

// A hash of a folder's path with a seed a journal cannot know, so no journal can crowd its records'
// folders into one group of the sort below.
uint64_t Mixed(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

uint64_t FolderHash(std::string_view folder, uint64_t seed) {
    uint64_t h = Mixed(seed ^ folder.size());
    size_t i = 0;
    for (; i + 8 <= folder.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, folder.data() + i, 8);
        h = Mixed(h ^ word);
    }
    uint64_t word = 0;
    if (i < folder.size()) std::memcpy(&word, folder.data() + i, folder.size() - i);  // the game folder's is empty
    return Mixed(h ^ word);
}

uint64_t UnknowableSeed() {
    uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 32) ^
               reinterpret_cast<uintptr_t>(&seed);
    }
    return seed;
}

// The records a journal holds. Each is split, checked and its numbers decoded once, as it is read,
// and kept over the journal's own bytes: the file is read into one buffer of its size (as it is when
// the reading begins), and a record taken is written over the text it came from (its names as they
// were, its kind in one byte and its numbers seven bits a byte), which it never outgrows. Then they
// are put in order by the folder their target is in, each folder's records as the journal has them:
// a list of where each record begins (four bytes a record), sorted by counting into buckets by a hash
// of the folder (one more four bytes for every four records), and a list of the folders (twelve bytes
// a folder) sorted by their paths' text, so that the folders below a folder come together, just
// before it. So the sweep reaches each folder once, walking down only into folders it has not yet
// reached, can read a folder once for all of its folders the records name, and empties a folder the
// change made before its own record comes. At the size bound, a journal of the smallest records a
// reader takes (five bytes) takes about twice its size, as do tiny records in thousands of folders;
// records of any real change, a few tenths more than their size.
class JournalRecords {
public:
    // Reads the journal of an open work folder. False when it is larger than any change writes: it
    // is not read then.
    bool Read(int folderFd) {
        // Looked at before it is opened: only a regular file is a journal this program wrote, and
        // anything else (a device, a FIFO) holds no record and is never opened.
        const int held = ::openat(folderFd, kJournal, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) return true;
        struct stat st {};
        if (::fstat(held, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(held);
            return true;
        }
        if (st.st_size > JournalMaxBytes()) {
            ::close(held);
            return false;
        }
        int fd = ::open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // No /proc: by the name again, and only the file that was looked at.
            fd = ::openat(folderFd, kJournal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat now {};
            if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
                ::close(fd);
                fd = -1;
            }
        }
        ::close(held);
        if (fd < 0) return true;
        const auto size = static_cast<size_t>(st.st_size);
        bytes_ = std::make_unique_for_overwrite<char[]>(size);
        size_t read = 0;
        while (read < size) {
            const ssize_t n = ::read(fd, bytes_.get() + read, size - read);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            read += static_cast<size_t>(n);
        }
        ::close(fd);
        size_ = read;
        Take(read);
        return true;
    }

    size_t size() const { return size_; }

    // Puts the records in order by the folder their target is in, as said above: `steps` counts the
    // records passed over to tell folders apart and the folders compared to sort them.
    void Group(uint64_t& steps) {
        seed_ = UnknowableSeed();
        // The folders by a hash of their path, two records to a bucket, each bucket's records in
        // the journal's order.
        const uint32_t buckets = std::max<uint32_t>(1, static_cast<uint32_t>(count_ / 2));
        const auto bucketOf = [&](std::string_view folder) {
            return static_cast<uint32_t>(FolderHash(folder, seed_) % buckets);
        };
        std::vector<uint32_t> ends(buckets + 1, 0);
        EachRecord([&](uint32_t, std::string_view folder) { ++ends[bucketOf(folder) + 1]; });
        for (size_t b = 1; b < ends.size(); ++b) ends[b] += ends[b - 1];
        order_.resize(count_);
        EachRecord([&](uint32_t at, std::string_view folder) { order_[ends[bucketOf(folder)]++] = at; });
        // Each ends[b] is now where bucket b ends; within it, each folder's records are gathered,
        // and where each folder begins is marked.
        starts_.assign(count_ / 64 + 1, 0);
        size_t folders = 0;
        for (uint32_t b = 0, begin = 0; b < buckets; ++b) {
            while (begin < ends[b]) {
                starts_[begin / 64] |= uint64_t{1} << (begin % 64);
                ++folders;
                const std::string_view folder = FolderOf(order_[begin]);
                begin = Gather(begin, ends[b], [&](uint32_t at) { return FolderOf(at) == folder; }, steps);
            }
        }
        ends = {};
        folders_.reserve(folders);
        for (uint32_t i = 0; i < count_; i = FolderEnd(i)) folders_.push_back(SortKey(i));
        steps += count_;
        uint64_t compared = 0;
        // The first eight bytes of each path, kept beside it, settle most comparisons without a look
        // at the journal's bytes (which are far apart in memory).
        std::sort(folders_.begin(), folders_.end(), [&](const SortedFolder& x, const SortedFolder& y) {
            ++compared;
            if (x.Prefix() != y.Prefix()) return x.Prefix() > y.Prefix();
            return GoesBefore(FolderOf(order_[x.begin]), FolderOf(order_[y.begin]));
        });
        steps += compared;
        // Sorted, each keeps where its path is instead, so it is not looked for again.
        for (SortedFolder& f : folders_) {
            const std::string_view folder = FolderOf(order_[f.begin]);
            f.high = folder.empty() ? 0 : static_cast<uint32_t>(folder.data() - bytes_.get());  // the game folder's has none
            f.low = static_cast<uint32_t>(folder.size());
        }
    }

    size_t count() const { return count_; }
    uint64_t seed() const { return seed_; }

    // Calls `each(group)` with the records of each folder, every folder's records after those of
    // the folders below it and next to them, until it answers false: a walk from one folder to the
    // next goes down only into folders not yet reached, so each folder on the way is reached once.
    // `steps` counts the records passed over to tell folders apart.
    template <typename Each>
    void EachFolder(Each&& each, uint64_t& steps) {
        const auto groupEnd = [&](uint32_t begin) {
            const uint32_t end = FolderEnd(begin);
            steps += end - begin;
            return end;
        };
        // Folders of one parent that come one after the other, its siblings (the game folder has
        // none).
        const auto siblings = [&](std::string_view a, std::string_view b) {
            return !a.empty() && !b.empty() && FolderPart(a) == FolderPart(b);
        };
        for (size_t g = 0; g < folders_.size();) {
            const std::string_view first = PathOf(folders_[g]);
            size_t runEnd = g + 1;
            size_t records = groupEnd(folders_[g].begin) - folders_[g].begin;
            for (; runEnd < folders_.size() && siblings(first, PathOf(folders_[runEnd])); ++runEnd) {
                records += groupEnd(folders_[runEnd].begin) - folders_[runEnd].begin;
            }
            Folder group{{}, nullptr, nullptr, true, records, runEnd - g > 1};
            for (; g < runEnd; ++g) {
                group.path = PathOf(folders_[g]);
                group.first = order_.data() + folders_[g].begin;
                group.last = order_.data() + groupEnd(folders_[g].begin);
                if (!each(group)) return;
                group.firstSibling = false;
            }
        }
    }

    // The record that begins at `at` (from EachFolder), and the bytes it was kept in.
    JournalRecord At(uint32_t at, std::string_view& kept) const {
        JournalRecord r;
        const char* const begin = bytes_.get() + at;
        kept = std::string_view(begin, static_cast<size_t>(Decode(begin, r) - begin));
        return r;
    }

    // The records of one folder, as EachFolder gives them: where they begin, in the journal's order.
    struct Folder {
        std::string_view path;
        const uint32_t* first;
        const uint32_t* last;
        bool firstSibling;      // the first of the folders of one parent that come together
        size_t siblingRecords;  // the records of all of those
        bool manySiblings;      // more than one folder comes with it
    };

private:
    // A folder as it is sorted: where its records begin in order_, and the first eight bytes of its
    // path, each as GoesBefore ranks it (the rest as none), so that two that differ there are told
    // apart by them alone (once sorted, where its path begins and its length): twelve bytes a folder.
    struct SortedFolder {
        uint32_t high;
        uint32_t low;
        uint32_t begin;
        uint64_t Prefix() const { return static_cast<uint64_t>(high) << 32 | low; }
    };
    // A folder's path, once the folders are sorted.
    std::string_view PathOf(const SortedFolder& f) const { return {bytes_.get() + f.high, f.low}; }
    SortedFolder SortKey(uint32_t begin) const {
        const std::string_view folder = FolderOf(order_[begin]);
        uint64_t prefix = 0;
        for (size_t i = 0; i < 8; ++i) {
            // A slash ranks below any other byte, and the end of the path below both; a byte 1
            // ranked as a slash only sends the two paths to the whole comparison.
            const auto c = i < folder.size() ? static_cast<unsigned char>(folder[i]) : 0;
            prefix = prefix << 8 | (c == '/' ? 1u : c);
        }
        return {static_cast<uint32_t>(prefix >> 32), static_cast<uint32_t>(prefix), begin};
    }

    // Where the records of the folder whose records begin at order_[begin] end.
    uint32_t FolderEnd(uint32_t begin) const {
        size_t word = (begin + 1) / 64;
        uint64_t bits = starts_[word] & (~uint64_t{0} << ((begin + 1) % 64));
        while (bits == 0 && ++word < starts_.size()) bits = starts_[word];
        if (bits == 0) return static_cast<uint32_t>(count_);
        return static_cast<uint32_t>(std::min<size_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)), count_));
    }

    // Whether folder a comes before folder b: by their paths' text, backwards, a slash before any
    // other byte. So the folders below a folder come just before it, in one run.
    static bool GoesBefore(std::string_view a, std::string_view b) {
        const size_t n = std::min(a.size(), b.size());
        size_t i = 0;
        // Eight bytes at a time: deep paths share long beginnings.
        for (; i + 8 <= n; i += 8) {
            uint64_t x = 0;
            uint64_t y = 0;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) break;
        }
        while (i < n && a[i] == b[i]) ++i;
        if (i == n) return a.size() > b.size();
        const auto rank = [](char c) { return c == '/' ? 0 : static_cast<int>(static_cast<unsigned char>(c)); };
        return rank(a[i]) > rank(b[i]);
    }

    // Moves the records of order_[begin, end) that `same` takes to the front, both parts in the order
    // they were; answers where the others begin.
    template <typename Same>
    uint32_t Gather(uint32_t begin, uint32_t end, Same&& same, uint64_t& steps) {
        uint32_t kept = begin + 1;
        while (kept < end && same(order_[kept])) ++kept;
        if (kept == end) return end;
        std::vector<uint32_t> others;
        for (uint32_t i = kept; i < end; ++i) {
            if (same(order_[i])) {
                order_[kept++] = order_[i];
            } else {
                others.push_back(order_[i]);
            }
        }
        std::copy(others.begin(), others.end(), order_.begin() + kept);
        steps += end - begin;
        return kept;
    }

    // On a kept record's kind: numbers follow it.
    static constexpr unsigned char kNumbered = 0x80;

    size_t Width() const { return current_ ? 5 : 3; }

    // Splits the `size` bytes read into fields and keeps the records that pass, from the start of
    // the buffer on.
    void Take(size_t size) {
        char* const base = bytes_.get();
        const char* const end = base + size;
        const char* at = base;
        // The next field, ending in its NUL. False at the end of the bytes, and at a field no record
        // holds: the rest is not a journal of this program's.
        const auto next = [&](std::string_view& field) {
            const auto* nul = static_cast<const char*>(std::memchr(at, '\0', static_cast<size_t>(end - at)));
            if (nul == nullptr || static_cast<size_t>(nul - at) > kJournalFieldMaxBytes) return false;
            field = std::string_view(at, static_cast<size_t>(nul - at));
            at = nul + 1;
            return true;
        };
        std::string_view fields[5];
        if (!next(fields[0])) return;
        current_ = fields[0] == kJournalFormat;
        if (!current_) at = base;
        char* kept = base;
        size_t folders = 0;  // folder records met so far
        for (;;) {
            size_t n = 0;
            while (n < Width() && next(fields[n])) ++n;
            if (n < Width()) break;
            char* const after = current_ ? KeepRecord(fields, kept, folders) : KeepEarlierRecord(fields, kept);
            if (after == kept) continue;
            ++count_;
            kept = after;
        }
    }

    // The names go first, each to a place no later than its own (a field came before them), so each
    // moves over bytes already read; the kind and the numbers follow, never longer than the text they
    // were read from.
    static char* PutNames(char* to, std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            std::memmove(to, name.data(), name.size() + 1);  // with its NUL
            to += name.size() + 1;
        }
        return to;
    }

    // A record of this version, written at `to` when it names only its own work folder and a target
    // below the game folder: where it ends then, else `to`. A folder record is taken only as Begin
    // writes one: under FolderWorkName of its place among the journal's folder records, with no
    // backup and no print.
    static char* KeepRecord(const std::string_view* fields, char* to, size_t& folders) {
        const std::string_view work = fields[1], backup = fields[2], target = fields[3];
        if (fields[0].size() != 1 || std::string_view("dnxla").find(fields[0][0]) == std::string_view::npos) return to;
        const char kind = fields[0][0];  // the names may move over the field
        FilePrint print;
        if (kind == 'd') {
            if (work != FolderWorkName(folders++) || !backup.empty() || !fields[4].empty()) return to;
        } else if (!ReadPrint(fields[4], print)) {
            return to;
        }
        if (!IsWorkEntryName(work) || (!backup.empty() && !IsWorkEntryName(backup)) || !IsJournalTarget(target)) {
            return to;
        }
        to = PutNames(to, {work, backup, target});
        if (kind == 'd') {
            *to++ = kind;
            return to;
        }
        *to++ = static_cast<char>(static_cast<unsigned char>(kind) | kNumbered);
        for (const int64_t n : {print.size, print.seconds, print.nanoseconds}) to = PutNumber(to, Folded(n));
        return to;
    }

    // A record of the earlier version, kept as KeepRecord keeps one.
    static char* KeepEarlierRecord(const std::string_view* fields, char* to) {
        const std::string_view id = fields[0], backup = fields[1], target = fields[2];
        if ((!backup.empty() && !IsWorkEntryName(backup)) || !IsJournalTarget(target)) return to;
        const char kind = id == "a" ? 'a' : id.starts_with('d') ? 'd' : backup.empty() ? 'n' : 'x';
        uint64_t inode = 0;
        const bool numbered = kind != 'a' && ReadInode(kind == 'd' ? id.substr(1) : id, inode);
        to = PutNames(to, {backup, target});
        *to++ = static_cast<char>(numbered ? static_cast<unsigned char>(kind) | kNumbered : kind);
        return numbered ? PutNumber(to, inode) : to;
    }

    // The record kept at `at`; answers where the next one begins.
    const char* Decode(const char* at, JournalRecord& r) const {
        r = JournalRecord{};
        if (current_) {
            r.work = at;
            at += std::strlen(at) + 1;
        }
        r.backup = at;
        at += std::strlen(at) + 1;
        r.target = at;
        at += r.target.size() + 1;
        const auto kind = static_cast<unsigned char>(*at++);
        r.kind = static_cast<char>(kind & ~kNumbered);
        r.printed = current_;
        if ((kind & kNumbered) == 0) return at;
        if (!current_) {
            r.numbered = true;
            return GetNumber(at, r.inode);
        }
        for (int64_t* const n : {&r.print.size, &r.print.seconds, &r.print.nanoseconds}) {
            uint64_t folded = 0;
            at = GetNumber(at, folded);
            *n = Unfolded(folded);
        }
        return at;
    }

    // The folder the target of the record at `at` is in.
    std::string_view FolderOf(uint32_t at) const {
        const char* name = bytes_.get() + at;
        if (current_) name += std::strlen(name) + 1;  // the work name
        name += std::strlen(name) + 1;                 // the backup
        return FolderPart(std::string_view(name));
    }

    // Calls each(where the record begins, its target's folder) in the journal's order.
    template <typename Each>
    void EachRecord(Each&& each) const {
        const char* at = bytes_.get();
        for (size_t i = 0; i < count_; ++i) {
            JournalRecord r;
            const char* const next = Decode(at, r);
            each(static_cast<uint32_t>(at - bytes_.get()), FolderPart(r.target));
            at = next;
        }
    }

    bool current_ = false;
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    size_t count_ = 0;
    uint64_t seed_ = 0;
    std::vector<uint32_t> order_;    // where each record begins, by folder
    // Each folder, in the order above.
    std::vector<SortedFolder> folders_;
    std::vector<uint64_t> starts_;  // a bit for each record of order_: where a folder's records begin
};

// The names a folder holds, read once, as far as a look-up may then skip its system call: a name it
// does not hold is told for certain (four bits of a filter of a byte an entry, which take one name in
// forty it does not hold for one it may), one it may hold is looked up. For a folder many records
// look into, or many folders of; a folder with more entries than those records (and a few) is not
// read, nor one that cannot be read to its end, and every name is looked up.
class NameFilter {
public:
    // Reads the open folder when it holds at most `most` entries; `steps` counts those read.
    void Read(int folderFd, size_t most, uint64_t seed, uint64_t& steps) {
        Clear();
        const int fd = OpenToRead(folderFd);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (dir == nullptr) {
            if (fd >= 0) ::close(fd);
            return;
        }
        size_t entries = 0;
        bool whole = ReadEach(dir, most + 2, steps, [&](const char*) { ++entries; });  // "." and ".." too
        if (whole) {
            seed_ = seed;
            bits_.assign(std::bit_ceil(std::max<size_t>(entries, 64)) / 8, 0);
            ::rewinddir(dir);
            whole = ReadEach(dir, SIZE_MAX, steps, [&](const char* name) { Set(name); });
        }
        ::closedir(dir);
        read_ = whole;
        if (!whole) bits_ = {};
    }

    void Clear() {
        read_ = false;
        bits_ = {};
    }

    // False only for a name the folder certainly does not hold.
    bool MayHold(std::string_view name) const {
        if (!read_) return true;
        const uint64_t h = FolderHash(name, seed_);
        for (uint64_t i = 0, probe = h; i < kProbes; ++i, probe += (h >> 32) | 1) {
            if ((bits_[(probe / 64) & (bits_.size() - 1)] >> (probe % 64) & 1) == 0) return false;
        }
        return true;
    }

    // A name the sweep itself put there.
    void Add(std::string_view name) {
        if (read_) Set(name);
    }

private:
    static constexpr uint64_t kProbes = 4;

    // Calls each(name) for the entries of the folder, at most `most`; false when there are more,
    // the folder could not be read to its end, or a stop arrived (a folder of a million names takes
    // seconds; the sweep then ends at its next record).
    template <typename Each>
    static bool ReadEach(DIR* dir, size_t most, uint64_t& steps, Each&& each) {
        for (size_t entries = 0;; ++entries) {
            if (entries % kEntriesBetweenStopChecks == kEntriesBetweenStopChecks - 1) {
                NoteUnpackStep(UnpackStep::kSweepListingPiece, nullptr);
                if (StopSignalSeen()) return false;
            }
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (e == nullptr) return errno == 0;
            if (entries == most) return false;
            ++steps;
            each(e->d_name);
        }
    }

    void Set(std::string_view name) {
        const uint64_t h = FolderHash(name, seed_);
        for (uint64_t i = 0, probe = h; i < kProbes; ++i, probe += (h >> 32) | 1) {
            bits_[(probe / 64) & (bits_.size() - 1)] |= uint64_t{1} << (probe % 64);
        }
    }

    bool read_ = false;
    uint64_t seed_ = 0;
    std::vector<uint64_t> bits_;
};

// How far a record's folder was reached.
enum class Reach {
    kFound,
    kMissing,     // it, or a folder on its way, does not exist
    kLink,        // a link lies on its way: the program writes down no such target
    kUnreadable,  // the system would not look (no search permission, an I/O error)
};

Reach ReachOf(int fd) {
    if (fd >= 0) return Reach::kFound;
    if (errno == ENOENT || errno == ENOTDIR) return Reach::kMissing;
    return errno == ELOOP || errno == EXDEV ? Reach::kLink : Reach::kUnreadable;
}

// Whether the entry is the file the record placed, by what the record knows of it.
bool IsPlacedFile(const JournalRecord& r, const struct stat& st) {
    return r.printed ? IsFileOfPrint(st, r.print) : r.numbered && st.st_ino == r.inode;
}

// What the sweep knows of the names of the folder in hand and of the work folder, read once.
struct Names {
    NameFilter& here;
    NameFilter& work;
};

// Whether the entry at a target (`st`) is the file the record placed (neither the old one nor one
// the game wrote since). While the work folder still holds it, it never moved.
bool HoldsPlaced(const JournalRecord& r, int workFd, const Names& names, const struct stat& st) {
    return IsPlacedFile(r, st) && (!r.printed || !names.work.MayHold(r.work) || !HoldsPrint(workFd, r.work, r.print));
}

// Whether the folder at the target (`st`) is the one the record made: moved out of the work folder,
// which no longer holds it. (A folder record names its work folder as Begin does, or it was not
// taken.)
bool MadeFolderThere(const JournalRecord& r, int workFd, const Names& names, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return false;
    if (!r.printed) return r.numbered && st.st_ino == r.inode;
    struct stat work {};
    return !names.work.MayHold(r.work) || (::fstatat(workFd, r.work, &work, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT);
}

// Looks at a name of the folder in hand, unless the folder certainly does not hold it: false with
// errno ENOENT then.
bool LookAt(int dirFd, const char* name, const NameFilter& folder, struct stat& st) {
    if (folder.MayHold(name)) {
        LookedUp();
        return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    errno = ENOENT;
    return false;
}

// Puts a file record's target (`name` in dirFd) back as it was before the killed run: an old file
// stepped aside comes back; a placed file goes into the work folder, exchanged with the old file
// where it replaced one, so the work folder's removal takes it side by side with the rest (removed
// here, one after the other, each would wait for the disk). A new one goes there under a name of the
// placement's own, the `undone`-th, which no record takes for a file it placed. An earlier version's
// backup is told by its inode and goes back over the placed file. kStuck for a new file that could
// be neither moved nor removed: the journal must stay for it (a record with a backup tells so by
// its backup).
enum class Undone { kNothing, kMoved, kStuck };
Undone UndoFileRecord(const JournalRecord& r, int workFd, int dirFd, const char* name, const Names& names,
                      uint64_t& undone) {
    struct stat st {};
    if (!LookAt(dirFd, name, names.here, st)) {
        if (r.kind != 'a' || errno != ENOENT || *r.backup == '\0' || !names.work.MayHold(r.backup) ||
            MoveNoReplace(workFd, r.backup, dirFd, name) != 0) {
            return Undone::kNothing;
        }
        names.here.Add(name);
        return Undone::kMoved;
    }
    if (!HoldsPlaced(r, workFd, names, st)) return Undone::kNothing;
    if (*r.backup != '\0') {
        const bool back =
            (r.printed && Exchange(workFd, r.backup, dirFd, name) == 0) || RestoreBackup(workFd, r.backup, name, dirFd);
        return back ? Undone::kMoved : Undone::kNothing;
    }
    const std::string moved = std::string(kJournal) + ".undone-" + std::to_string(undone++);
    if (MoveNoReplace(dirFd, name, workFd, moved.c_str()) == 0) {
        names.work.Add(moved);
        return Undone::kMoved;
    }
    return ::unlinkat(dirFd, name, 0) == 0 ? Undone::kMoved : Undone::kStuck;
}

// Why a work folder is kept for the next start.
enum class Kept { kNo, kNotPutBack, kNotTakenBack, kTargetUnseen, kBackupUnseen, kLink, kOverBudget, kNotDurable };

// Whether the record's backup must stay: it is still in the work folder and was not put back, as its
// target may hold the placed file or (an old file stepped aside) is missing; or it or its target
// cannot be looked at. A record of the earlier version tells files by inode, which a remount changes:
// its backup always stays.
Kept BackupNeeded(const JournalRecord& r, int workFd, Reach reach, int dirFd, const char* name, const Names& names) {
    if (*r.backup == '\0') return Kept::kNo;
    struct stat st {};
    if (!LookAt(workFd, r.backup, names.work, st)) return errno == ENOENT ? Kept::kNo : Kept::kBackupUnseen;
    if (!r.printed) return Kept::kNotPutBack;
    // An exchange not made, or one undone, leaves the placed file itself under that name.
    if (IsPlacedFile(r, st)) return Kept::kNo;
    if (reach != Reach::kFound) return reach == Reach::kUnreadable ? Kept::kTargetUnseen : Kept::kNo;
    struct stat target {};
    if (!LookAt(dirFd, name, names.here, target)) {
        return errno != ENOENT ? Kept::kTargetUnseen : r.kind == 'a' ? Kept::kNotPutBack : Kept::kNo;
    }
    return HoldsPlaced(r, workFd, names, target) ? Kept::kNotPutBack : Kept::kNo;
}

// The line that names a kept work folder, and why it is kept.
std::string KeptLine(const std::string& folder, Kept why, std::string_view target) {
    const std::string holds = "dunro: " + folder + " holds ";
    const std::string backup = holds + "a backup of " + std::string(target);
    switch (why) {
    case Kept::kNotPutBack:
        return backup + " that could not be put back; the folder is kept.\n";
    case Kept::kNotTakenBack:
        return holds + "a change to " + std::string(target) + " that could not be taken back; the folder is kept.\n";
    case Kept::kTargetUnseen:
        return backup + ", and that target could not be looked at; the folder is kept.\n";
    case Kept::kLink:
        return holds + "a change to " + std::string(target) + ", which lies through a link; the folder is kept.\n";
    case Kept::kOverBudget:
        return holds + "a journal that asks for more work than its size allows; the folder is kept.\n";
    case Kept::kNotDurable:
        return holds + "a change whose undo could not be made durable; the folder is kept.\n";
    default:
        return backup + " that could not be looked at; the folder is kept.\n";
    }
}

// What a sweep may do for one journal: a few system calls per record, the names its folders' paths
// walk, the entries of the folders it reads, and the records it passes over to group them. Each
// record names its folder's path whole and takes five bytes at the least, so every journal stays
// within about twice its bytes, and one of this program's far within; past four times, the folder is
// kept.
uint64_t StepsAllowed(size_t journalBytes) {
    return g_seam.sweepSteps != 0 ? g_seam.sweepSteps : 4 * static_cast<uint64_t>(journalBytes) + 65536;
}
constexpr uint64_t kStepsPerRecord = 4;
// A folder this many records look into, or folders of, is read once rather than looked up in.
constexpr size_t kManyRecords = 64;

// The folders a sweep changed, made durable before the journal goes: a few one by one, more in one
// sync of each file system they are on, as a change's own syncs are.
class SweepSyncs {
public:
    ~SweepSyncs() {
        for (const int fd : fileSystems_) ::close(fd);
    }

    void Changed(int folderFd) {
        const int fd = OpenToRead(folderFd);
        if (fd < 0) return;
        struct stat st {};
        if (++changed_ <= kFewFolders) {
            synced_ = Synced(fd, false) && synced_;
        } else if (::fstat(fd, &st) == 0 && devices_.insert(st.st_dev).second) {
            fileSystems_.push_back(fd);
            return;
        }
        ::close(fd);
    }

    // With the work folder's own entries; false when a sync failed.
    bool Finish(int workFd) {
        for (const int fd : fileSystems_) synced_ = SyncedFileSystem(fd) && synced_;
        return changed_ == 0 || (Synced(workFd, false) && synced_);
    }

private:
    size_t changed_ = 0;
    bool synced_ = true;
    std::unordered_set<dev_t> devices_;
    std::vector<int> fileSystems_;
};

// A record the sweep has just done, met again before anything changed in its folder, would do
// nothing more: a journal of a few records written over and over costs no more system calls than one
// of each. Remembered by the bytes each was kept in, a few hundred at a time.
class DoneRecords {
public:
    bool Seen(std::string_view bytes) {
        Slot& slot = slots_[std::hash<std::string_view>{}(bytes) % slots_.size()];
        if (slot.round == round_ && slot.bytes == bytes) return true;
        slot = {round_, bytes};
        return false;
    }
    void Forget() { ++round_; }

private:
    struct Slot {
        uint64_t round = 0;
        std::string_view bytes;
    };
    uint64_t round_ = 1;
    std::array<Slot, 256> slots_ {};
};

// Undoes the changes a killed run wrote down, folder by folder: each reached once, without following
// a link; files first, the last moved first; then the folders it made that are still empty, side by
// side, each once the folders below it were taken; then what each record's backup needs. The undo is
// made durable before the journal can go. False when the folder must be kept (a backup must stay, a
// target lies through a link, the journal asks for more work than its size allows or is too large
// to read, or the undo could not be made durable): one line on the error output names it. False too,
// with no line, when a stop arrived: the journal stays whole, and the next start takes it again.
bool RollBackJournal(int workFd, int rootFd, const std::string& folder) {
    JournalRecords records;
    if (!records.Read(workFd)) {
        WriteErrorOutput("dunro: " + folder +
                         " holds a journal larger than any change writes; it was not read, and the folder is kept.\n");
        return false;
    }
    uint64_t steps = 0;
    records.Group(steps);
    FoldersBelow folders(rootFd);
    const uint64_t allowed = StepsAllowed(records.size());
    bool stopped = false;
    // Heard between records: each record's undo is whole or not begun, and records are undone again
    // at the next start until the journal goes.
    const auto over = [&] { return (stopped = stopped || StopSignalSeen()) || steps + folders.steps() > allowed; };
    Kept kept = Kept::kNo;
    std::string keptTarget;
    const auto keep = [&](Kept why, std::string_view target) {
        if (kept != Kept::kNo || why == Kept::kNo) return;
        kept = why;
        keptTarget = target;
    };
    SweepSyncs syncs;
    DoneRecords done;
    std::vector<const char*> madeFolders;
    uint64_t undone = 0;  // files moved into the work folder
    // A folder that many records look into, or many folders of, is read once: a name it does not
    // hold costs no look-up. The work folder holds the staged files, and as many backups.
    NameFilter work;
    NameFilter parent;  // of the folder in hand
    NameFilter here;
    work.Read(workFd, records.count() + 64, records.seed(), steps);
    const Names names{here, work};
    Reach parentReach = Reach::kFound;
    // Calls take(record) for a folder's records, the last first, each once while nothing changes in
    // its folder, until it answers false; false when the work allowed ran out, or a stop arrived.
    const auto eachRecord = [&](const JournalRecords::Folder& group, auto&& take) {
        done.Forget();
        for (const uint32_t* at = group.last; at-- > group.first;) {
            steps += kStepsPerRecord;
            if (over()) return false;
            std::string_view bytes;
            const JournalRecord r = records.At(*at, bytes);
            if (!done.Seen(bytes) && !take(r)) break;
        }
        return true;
    };
    records.EachFolder(
        [&](const JournalRecords::Folder& group) {
            const size_t count = static_cast<size_t>(group.last - group.first);
            if (group.firstSibling) {
                parent.Clear();
                parentReach = Reach::kFound;
                if (group.manySiblings && group.siblingRecords >= kManyRecords) {
                    const int fd = folders.Open(FolderPart(group.path));
                    parentReach = ReachOf(fd);
                    if (fd >= 0) parent.Read(fd, group.siblingRecords + 64, records.seed(), steps);
                }
            }
            int dirFd = -1;
            Reach reach = parentReach;
            if (reach == Reach::kFound && parent.MayHold(NamePart(group.path))) {
                LookedUp();
                dirFd = folders.Open(group.path);
                reach = ReachOf(dirFd);
            } else if (reach == Reach::kFound) {
                reach = Reach::kMissing;
            }
            std::string_view firstRecord;
            if (reach == Reach::kLink) keep(Kept::kLink, records.At(*group.first, firstRecord).target);
            if (over()) return false;
            here.Clear();
            if (reach == Reach::kFound && count >= kManyRecords) here.Read(dirFd, count + 64, records.seed(), steps);
            bool changed = false;
            if (reach == Reach::kFound) {
                madeFolders.clear();
                const bool within = eachRecord(group, [&](const JournalRecord& r) {
                    const char* const name = NamePart(r.target).data();  // the target's NUL ends it
                    struct stat st {};
                    if (IsFolderRecord(r)) {
                        if (LookAt(dirFd, name, here, st) && MadeFolderThere(r, workFd, names, st)) madeFolders.push_back(name);
                        return true;
                    }
                    const Undone undo = UndoFileRecord(r, workFd, dirFd, name, names, undone);
                    if (undo == Undone::kStuck) keep(Kept::kNotTakenBack, r.target);
                    if (undo == Undone::kMoved) {
                        changed = true;
                        done.Forget();
                        BetweenSteps();
                    }
                    return true;
                });
                if (!within) return false;
                // Each removal of a folder waits for the disk, so those of one folder go side by side.
                if (!madeFolders.empty()) {
                    SideBySide(madeFolders.size(), kRemovers, [&](size_t i) { RemoveEmptyFolder(dirFd, madeFolders[i]); });
                    changed = true;
                }
            }
            const bool within = kept != Kept::kNo || eachRecord(group, [&](const JournalRecord& r) {
                keep(BackupNeeded(r, workFd, reach, dirFd, NamePart(r.target).data(), names), r.target);
                return kept == Kept::kNo;
            });
            if (!within) return false;
            if (changed) syncs.Changed(dirFd);
            return true;
        },
        steps);
    // Nothing needs what was undone before a stop to be durable: the journal stays.
    if (stopped) return false;
    if (steps + folders.steps() > allowed) keep(Kept::kOverBudget, {});
    if (kept == Kept::kNo && !syncs.Finish(workFd)) keep(Kept::kNotDurable, {});
    if (kept == Kept::kNo) return true;
    WriteErrorOutput(KeptLine(folder, kept, keptTarget));
    return false;
}

}  // namespace

bool GameWorkFolder::Create() {
    Remove();
    std::string root;
    if (!ResolveGamePath("", root) || IsReadOnly(root)) return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string pattern = root + "/" + std::string(kWorkPrefix) + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        // A sweep that opened the new folder before the lock held may have removed it.
        struct stat st {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            path_ = std::move(pattern);
            fd_ = fd;
            return true;
        }
        ::close(fd);
    }
    return false;
}

int GameWorkFolder::CreateFile(const std::string& name) {
    if (fd_ < 0) return -1;
    return ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void GameWorkFolder::Remove() {
    if (fd_ < 0) return;
    NoteCleanUp();
    // A journal left means a change that could not be put back whole: its backups stay for the
    // next start's sweep.
    struct stat st {};
    // The worker's own folder (a stopped unpack's thousands of staged files) is emptied side by side.
    if (::fstatat(fd_, kJournal, &st, AT_SYMLINK_NOFOLLOW) != 0) RemoveFolderAt(AT_FDCWD, path_, fd_, kRemovers);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

void SweepGameWorkFolders() {
    std::string root;
    if (!ResolveGamePath("", root)) return;
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    for (size_t entries = 1; dirent* e = ::readdir(dir); ++entries) {
        if (entries % kEntriesBetweenStopChecks == 0) {
            NoteUnpackStep(UnpackStep::kSweepScanPiece, nullptr);
            if (StopSignalSeen()) break;
        }
        if (IsWorkFolderName(e->d_name)) names.emplace_back(e->d_name);
    }
    const int rootFd = ::dirfd(dir);
    for (const std::string& name : names) {
        // What remains is the next start's.
        if (StopSignalSeen()) break;
        const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        const std::string folder = root + "/" + name;
        // A folder whose backups may still be needed stays for the next start.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && RollBackJournal(fd, rootFd, folder)) {
            RemoveFolderAt(rootFd, name, fd, kRemovers, true);
            struct stat st {};
            // Read again at every start otherwise, and its change undone again.
            if (!StopSignalSeen() && ::fstatat(fd, kJournal, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                WriteErrorOutput("dunro: " + folder + " holds a journal that could not be removed; the folder is kept.\n");
            }
        }
        ::close(fd);
    }
    ::closedir(dir);
    // The game's listings were read before, if at all: what the sweep moved is read again.
    if (!names.empty()) InvalidateFolderListingsUnder(root);
}

namespace {

// The same file or folder.
bool SameEntry(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string JoinedBelow(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

}  // namespace

GamePlacement::GamePlacement(const GameWorkFolder& work) : work_(work) {}

GamePlacement::~GamePlacement() {
    try {
        Undo();
    } catch (...) {
        EndJournal();
    }
    below_.reset();
    if (rootFd_ >= 0) ::close(rootFd_);
}

bool GamePlacement::Begin(const std::vector<std::string>& folders, const std::vector<PlacementFile>& files,
                          const std::atomic<bool>* stop) {
    if (begun_ || !ResolveGamePath("", root_)) return false;
    begun_ = true;
    // Every move from here on reaches its folder from this descriptor, following no link.
    rootFd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) return false;
    realRoot_ = RealPathOf(rootFd_, root_);
    if (realRoot_.empty()) return false;
    below_ = std::make_unique<FoldersBelow>(rootFd_);
    // A stop is heard between folders, those of one path included, and between files: an archive may
    // hold thousands of each, and the program's end waits for a worker only once it is cleaning up.
    journalBytes_ = static_cast<int64_t>(kJournalFormat.size()) + 1;
    for (const std::string& folder : folders) {
        if (Stopped(stop) || !PlanFolders(folder, stop)) return false;
    }
    // Whole seconds two or three back: no write of the game's from now on carries such a time, and
    // FAT keeps it exactly.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t before = (static_cast<int64_t>(now.tv_sec) - 2) & ~int64_t{1};
    for (const PlacementFile& file : files) {
        if (Stopped(stop) || !PlanFile(file, before)) return false;
    }
    way_ = ProbeWay();
    std::string journal;
    if (!JournalText(files, journal)) return false;
    // Only a change known to fit has its folders made, each in the work folder until it moves into
    // place: a refused one leaves nothing for the clean-up.
    for (const std::string& folder : plannedFolders_) {
        if (Stopped(stop) || ::mkdirat(work_.fd(), folderPlans_.at(folder).work.c_str(), 0777) != 0) return false;
        BetweenSteps();
    }
    if (!WriteJournal(journal)) {
        EndJournal();
        return false;
    }
    BetweenSteps();
    return true;
}

// The real path of a folder that exists (as the door resolved it): "" for the game folder, else its
// names below the game folder with no link among them, as the kernel names the folder, and checked
// to reach the same folder from the game folder without following a link. Once per folder.
bool GamePlacement::RealFolder(const std::string& resolved, std::string& real) {
    if (resolved == root_) {
        real.clear();
        return true;
    }
    if (const auto known = realFolders_.find(resolved); known != realFolders_.end()) {
        real = known->second;
        return true;
    }
    const int fd = ::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string path = RealPathOf(fd, resolved);
    const size_t below = realRoot_ == "/" ? 1 : realRoot_.size() + 1;
    bool ok = path.size() > below && IsInsideFolder(path, realRoot_);
    if (ok) {
        real = path.substr(below);
        const int reached = below_->Open(real);
        ok = reached >= 0 && SameEntry(fd, reached);
    }
    ::close(fd);
    if (ok) realFolders_.emplace(resolved, real);
    return ok;
}

// The folders along `path` that do not exist, each to be made in the work folder and spelled as the
// first path that named it (the file layer takes other spellings of it alike). Looked for from the
// path's end up to the first folder that exists or is planned already, so a path costs its own
// length, not that times its depth. False when stopped, when a folder's real path is no target the
// sweep takes, or when their records alone make the journal larger than any the sweep reads: a few
// deep paths name thousands of folders.
bool GamePlacement::PlanFolders(const std::string& path, const std::atomic<bool>* stop) {
    std::string resolved;
    if (!ResolveGamePath(path, resolved)) return false;
    std::vector<std::string_view> missing;  // names below `base`, the deepest first
    std::string base = resolved;
    std::string baseReal;
    for (;;) {
        if (Stopped(stop)) return false;
        if (base.size() <= root_.size()) {
            base = root_;
            break;
        }
        if (const auto known = folderKeys_.find(SameNameKey(base)); known != folderKeys_.end()) {
            base = known->second;
            baseReal = folderPlans_.at(base).real;
            break;
        }
        struct stat st {};
        if (::lstat(base.c_str(), &st) == 0) {
            if (!RealFolder(base, baseReal)) return false;
            break;
        }
        if (errno != ENOENT) return false;
        const size_t slash = base.rfind('/');
        missing.push_back(std::string_view(resolved).substr(slash + 1, base.size() - slash - 1));
        base.resize(slash);
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        if (Stopped(stop)) return false;
        std::string folder = base + "/" + std::string(*name);
        std::string real = JoinedBelow(baseReal, *name);
        std::string work = FolderWorkName(plannedFolders_.size());
        journalBytes_ += static_cast<int64_t>(RecordBytes(work, {}, real, {}));
        if (journalBytes_ > JournalMaxBytes() || !IsJournalTarget(real)) return false;
        folderKeys_.emplace(SameNameKey(folder), folder);
        folderPlans_.emplace(folder, PlannedFolder{std::move(work), real});
        plannedFolders_.push_back(folder);
        base = std::move(folder);
        baseReal = std::move(real);
    }
    return true;
}

bool GamePlacement::PlanFile(const PlacementFile& file, int64_t before) {
    if (planned_.contains(file.name) || !IsWorkEntryName(file.name) || file.name.starts_with(kJournal)) return false;
    GameFileTarget t;
    if (!ResolveGameFileTarget(file.target, t, true)) return false;
    // A target in folders still to be made: spelled as they will be.
    const auto folder = folderKeys_.find(SameNameKey(ParentOf(t.path)));
    std::string realFolder;
    if (folder != folderKeys_.end()) {
        t = GameFileTarget{.path = folder->second + "/" + NameOf(t.path)};
        realFolder = folderPlans_.at(folder->second).real;
    } else if (!RealFolder(ParentOf(t.path), realFolder)) {
        return false;
    }
    std::string real = JoinedBelow(realFolder, NameOf(t.path));
    if (folderKeys_.contains(SameNameKey(t.path)) || !IsJournalTarget(real)) return false;  // also one of the folders
    // File systems that keep no modes of their own (FAT) refuse some; the file then simply has the
    // modes that file system gives every file, as the one it replaces had.
    ChangeMode(work_.fd(), file.name.c_str(), static_cast<mode_t>(t.mode));
    struct stat st {};
    if (::fstatat(work_.fd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    // Never the time of the file it replaces either, which an exchange leaves under the staged name.
    struct stat old {};
    const bool sameAsOld = t.exists && ::stat(t.path.c_str(), &old) == 0 && old.st_size == st.st_size &&
                           old.st_mtim.tv_sec == before && old.st_mtim.tv_nsec == 0;
    // Both times: exfat-fuse takes a change that leaves the access time out as no change at all.
    const timespec placedTime = {static_cast<time_t>(sameAsOld ? before - 2 : before), 0};
    const timespec times[2] = {placedTime, placedTime};
    // Where the time cannot be set the staging time serves, as it did before times were set.
    ::utimensat(work_.fd(), file.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (::fstatat(work_.fd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    planned_.emplace(file.name, Planned{file.target, std::move(t.path), std::move(real), t.exists, PrintOf(st)});
    return true;
}

// How this change replaces files that exist, tried on two files of the work folder.
GamePlacement::Way GamePlacement::ProbeWay() {
    if (std::none_of(planned_.begin(), planned_.end(), [](const auto& p) { return p.second.replaces; })) {
        return Way::kExchange;
    }
    const int fd = work_.fd();
    const char* names[] = {"journal.try-a", "journal.try-b", "journal.try-c"};
    for (const char* name : {names[0], names[1]}) {
        const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0) ::close(file);
    }
    Way way = Way::kAside;
    if (Exchange(fd, names[0], fd, names[1]) == 0) {
        way = Way::kExchange;
    } else if (Link(fd, names[0], fd, names[2]) == 0) {
        way = Way::kLink;
    }
    for (const char* name : names) ::unlinkat(fd, name, 0);
    return way;
}

// Every record of the change in the journal's form, each target by its real path. False when they
// make it larger than any journal the sweep reads.
bool GamePlacement::JournalText(const std::vector<PlacementFile>& files, std::string& journal) const {
    journal = kJournalFormat;
    journal += '\0';
    const auto add = [&](char kind, const std::string& work, const std::string& backup, const std::string& target,
                         const FilePrint* print) {
        AppendRecord(journal, kind, work, backup, target, print != nullptr ? PrintText(*print) : std::string());
        return static_cast<int64_t>(journal.size()) <= JournalMaxBytes();
    };
    for (const std::string& folder : plannedFolders_) {
        const PlannedFolder& f = folderPlans_.at(folder);
        if (!add('d', f.work, {}, f.real, nullptr)) return false;
    }
    for (const PlacementFile& file : files) {
        const Planned& p = planned_.at(file.name);
        bool fits = true;
        if (!p.replaces) {
            fits = add('n', file.name, {}, p.real, &p.print);
        } else if (way_ == Way::kExchange) {
            fits = add('x', file.name, file.name, p.real, &p.print);
        } else {
            fits = add(way_ == Way::kLink ? 'l' : 'a', file.name, file.name + ".old", p.real, &p.print);
        }
        if (!fits) return false;
    }
    return true;
}

// The records made durable with the staged files' times before anything moves, by the journal's
// sync and its folder's. Those cover the times set just before: a file system that journals its
// metadata (ext4, XFS) commits them in order with the journal's, FAT keeps them in the same folder's
// entries, and exfat-fuse writes out a time as it sets it and the whole disk on a sync. (A sync of
// the whole file system would also flush every other program's writes to it, seconds on a busy
// disk.)
bool GamePlacement::WriteJournal(const std::string& journal) {
    journalFd_ = ::openat(work_.fd(), kJournal, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return journalFd_ >= 0 && WriteAllToFd(journalFd_, journal) && ::fdatasync(journalFd_) == 0 &&
           (::fsync(work_.fd()) == 0 || errno == EINVAL);
}

bool GamePlacement::MakeFolders(std::string_view path) {
    return CreateGameFolders(path, [this](const std::string& folder) { return MakeFolder(folder); });
}

// Answers 0 or an errno, as CreateGameFolders asks. A folder not moved stays in the work folder, so
// its record never takes the folder at the target for the one made here.
int GamePlacement::MakeFolder(const std::string& path) {
    const auto planned = folderPlans_.find(path);
    if (planned == folderPlans_.end()) return EIO;
    const PlannedFolder& f = planned->second;
    const int into = below_->Open(FolderPart(f.real));
    if (into < 0) return errno;
    const std::string name(NamePart(f.real));
    if (MoveNoReplace(work_.fd(), f.work.c_str(), into, name.c_str()) != 0) {
        if (errno != EXDEV) return errno;
        // A mount inside the game folder: made in place, and only then does the work folder's copy
        // go, which tells its record that it was made.
        if (::mkdirat(into, name.c_str(), 0777) != 0) return errno;
        ::unlinkat(work_.fd(), f.work.c_str(), AT_REMOVEDIR);
    }
    BetweenSteps();
    made_.push_back(path);
    folders_.emplace(FolderPart(f.real));
    return 0;
}

bool GamePlacement::Place(const std::string& name, std::string_view target, bool copyAcross,
                          const std::atomic<bool>* stop) {
    const auto planned = planned_.find(name);
    if (journalFd_ < 0 || planned == planned_.end() || planned->second.target != target) return false;
    const Planned& p = planned->second;
    GameFileTarget t;
    if (!ResolveGameFileTarget(target, t) || t.path != p.path || t.exists != p.replaces) return false;
    Placed placed{t.path, p.real, {}, name, p.print};
    BetweenSteps();
    // A link put on the way since the checks makes the folder unreachable: nothing moves.
    const int folder = below_->Open(FolderPart(p.real));
    if (folder < 0) return false;
    const std::string last(NamePart(p.real));
    int rc = -1;
    if (p.replaces) {
        rc = Replace(name, folder, last.c_str(), placed);
    } else {
        rc = MoveNoReplace(work_.fd(), name.c_str(), folder, last.c_str());
    }
    if (rc != 0 && errno == EXDEV && copyAcross) {
        const int in = ::openat(work_.fd(), name.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        const bool copied = CopyIntoGameFile(in, target, stop);
        ::close(in);
        return copied;
    }
    if (rc != 0) return false;
    BetweenSteps();
    if (!t.exists) NoteFolderEntryAdded(ParentOf(t.path), NameOf(t.path));
    folders_.emplace(FolderPart(p.real));
    placed_.push_back(std::move(placed));
    return true;
}

// The existing file (`target` in folderFd) ends in the work folder as placed.backup; 0 or -1 with
// errno, and on -1 the target holds what it held before.
int GamePlacement::Replace(const std::string& name, int folderFd, const char* target, Placed& placed) {
    const int fd = work_.fd();
    if (way_ == Way::kExchange) {
        if (Exchange(fd, name.c_str(), folderFd, target) != 0) return -1;
        if (IsFolderIn(fd, name)) {
            // The game made a folder under the file's name since the check: it goes back at once.
            ::renameat2(fd, name.c_str(), folderFd, target, RENAME_EXCHANGE);
            errno = EISDIR;
            return -1;
        }
        placed.backup = name;
        return 0;
    }
    // The old file keeps a second name in the work folder (a hard link) while the new one takes its
    // place, or where the file system has no hard links (FAT, exFAT), steps aside into the work
    // folder itself, and for the moment until the new one is in, the target is missing.
    const std::string backup = name + ".old";
    const bool linked = way_ == Way::kLink;
    if ((linked ? Link(folderFd, target, fd, backup.c_str()) : MoveNoReplace(folderFd, target, fd, backup.c_str())) != 0) {
        return -1;
    }
    BetweenSteps();
    int error = EISDIR;
    // What stepped aside may be a folder the game made under the file's name since the check.
    if (linked || !IsFolderIn(fd, backup)) {
        const int moved = linked ? ::renameat(fd, name.c_str(), folderFd, target)
                                 : MoveNoReplace(fd, name.c_str(), folderFd, target);
        if (moved == 0) {
            placed.backup = backup;
            return 0;
        }
        error = errno;
    }
    if (linked) {
        ::unlinkat(fd, backup.c_str(), 0);
    } else {
        MoveNoReplace(fd, backup.c_str(), folderFd, target);
    }
    errno = error;
    return -1;
}

void GamePlacement::Undo() {
    if (placed_.empty() && made_.empty()) {
        EndJournal();
        return;
    }
    NoteCleanUp();
    bool whole = true;
    std::unordered_set<std::string> changed;  // real, of the folders whose entries the undo changed
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
        const int folder = below_->Open(FolderPart(it->real));
        const std::string last(NamePart(it->real));
        // A file the game wrote over the placed one since is newer than both: it stays. (Between
        // this check and the move a write can still be lost; the window is one system call.) One
        // that a link put on its way since made unreachable stays too, and the journal with it.
        if (folder < 0 || !HoldsPrint(folder, last.c_str(), it->print)) {
            if (folder < 0) whole = false;
            continue;
        }
        if (it->backup.empty()) {
            // A new file goes back into the work folder, whose removal takes it side by side with
            // the rest: removed here, one after the other, each would wait for the disk.
            if (MoveNoReplace(folder, last.c_str(), work_.fd(), it->work.c_str()) == 0 ||
                ::unlinkat(folder, last.c_str(), 0) == 0) {
                NoteFolderEntryRemoved(ParentOf(it->target), NameOf(it->target));
            } else {
                whole = false;
            }
        } else if (way_ == Way::kExchange) {
            // Exchanged back, for the same reason: the placed file ends in the work folder.
            whole = ExchangeBack(it->backup, folder, last.c_str()) && whole;
        } else {
            whole = RestoreBackup(work_.fd(), it->backup.c_str(), last.c_str(), folder) && whole;
        }
        changed.emplace(FolderPart(it->real));
        NoteCleanUp();
        BetweenSteps();
    }
    RemoveMadeFolders(changed);
    placed_.clear();
    made_.clear();
    // A journal whose undo is not whole, or not durable, stays with the backups for the next start's
    // sweep.
    if (!whole) {
        WriteErrorOutput("dunro: " + work_.path() + " holds a change that could not be taken back whole; the folder is kept.\n");
    }
    if (!whole || !SyncFolders(changed, nullptr)) {
        if (journalFd_ >= 0) ::close(journalFd_);
        journalFd_ = -1;
        return;
    }
    EndJournal();
}

// Puts the replaced file back by a second exchange. A folder the game made under the name since the
// check goes back at once; the undo is then not whole.
bool GamePlacement::ExchangeBack(const std::string& backup, int folderFd, const char* target) {
    const int fd = work_.fd();
    if (::renameat2(fd, backup.c_str(), folderFd, target, RENAME_EXCHANGE) != 0) return false;
    if (!IsFolderIn(fd, backup)) return true;
    ::renameat2(fd, backup.c_str(), folderFd, target, RENAME_EXCHANGE);
    return false;
}

// Removes the folders this change made, the deepest first; those of one depth side by side, as each
// removal waits for the disk, the folders they are in opened a few dozen at a time. A folder that
// still holds something is the game's now, and stays.
void GamePlacement::RemoveMadeFolders(std::unordered_set<std::string>& changed) {
    constexpr size_t kOpenAtOnce = 64;
    std::map<size_t, std::vector<const std::string*>, std::greater<>> byDepth;  // by real depth
    for (const std::string& folder : made_) {
        const std::string& real = folderPlans_.at(folder).real;
        byDepth[static_cast<size_t>(std::count(real.begin(), real.end(), '/'))].push_back(&folder);
    }
    const auto realOf = [&](const std::string* folder) -> const std::string& { return folderPlans_.at(*folder).real; };
    for (auto& level : byDepth) {
        std::vector<const std::string*>& folders = level.second;  // a lambda may not capture a binding (clang 14)
        std::sort(folders.begin(), folders.end(),
                  [&](const std::string* a, const std::string* b) { return FolderPart(realOf(a)) < FolderPart(realOf(b)); });
        for (size_t begin = 0; begin < folders.size();) {
            // The next folders of at most kOpenAtOnce parents, each parent open once.
            std::vector<int> parents;
            std::vector<int> parentOf;  // for each folder of the run, an index into parents
            size_t end = begin;
            for (; end < folders.size(); ++end) {
                const bool fresh = end == begin || FolderPart(realOf(folders[end])) != FolderPart(realOf(folders[end - 1]));
                if (fresh) {
                    if (parents.size() == kOpenAtOnce) break;
                    const int open = below_->Open(FolderPart(realOf(folders[end])));
                    parents.push_back(open >= 0 ? ::fcntl(open, F_DUPFD_CLOEXEC, 0) : -1);
                }
                parentOf.push_back(static_cast<int>(parents.size()) - 1);
            }
            std::vector<char> removed(end - begin, 0);
            SideBySide(end - begin, kRemovers, [&](size_t i) {
                const int parent = parents[static_cast<size_t>(parentOf[i])];
                if (parent < 0) return;
                const std::string name(NamePart(realOf(folders[begin + i])));
                removed[i] = RemoveEmptyFolder(parent, name.c_str()) == 0;
                NoteCleanUp();
                BetweenSteps();
            });
            for (const int parent : parents) {
                if (parent >= 0) ::close(parent);
            }
            for (size_t i = 0; i < removed.size(); ++i) {
                if (!removed[i]) continue;
                const std::string& folder = *folders[begin + i];
                NoteFolderEntryRemoved(ParentOf(folder), NameOf(folder));
                changed.emplace(FolderPart(realOf(folders[begin + i])));
            }
            begin = end;
        }
    }
}

// Makes what was moved in and out of `folders` (real paths) and the work folder durable, so that a
// journal's removal never reaches the disk before the moves it covered (a disk may write in any order
// between syncs). A few folders are synced one by one: a sync of a whole file system also writes out
// every other program's changes to it, seconds on a busy disk. Many, or those left when a stop comes,
// take one sync of each file system they are on: thousands of folder syncs took seconds even on an
// idle disk (20,000 took 3.7 s on ext4, where one sync of the file system took 0.2 s), and a quit
// must not wait for them. That sync counts as a clean-up step, so the program's end waits for it (the
// next start would otherwise undo a change already whole). A folder that cannot be reached (gone, or
// a link put on its way) has nothing this change can sync. False when a sync failed.
bool GamePlacement::SyncFolders(const std::unordered_set<std::string>& folders, const std::atomic<bool>* stop) {
    bool synced = true;
    if (folders.size() + 1 <= kFewFolders && !Stopped(stop)) {
        for (const std::string& folder : folders) {
            NoteUnpackStep(UnpackStep::kSyncFolder, stop);
            if (Stopped(stop)) break;
            const int reached = below_->Open(folder);
            const int fd = reached >= 0 ? OpenToRead(reached) : -1;
            if (fd < 0) continue;
            synced = Synced(fd, false) && synced;
            ::close(fd);
        }
        if (!Stopped(stop)) {
            NoteUnpackStep(UnpackStep::kSyncFolder, stop);
            if (!Stopped(stop)) return Synced(work_.fd(), false) && synced;
        }
    }
    NoteCleanUp();
    // The sync runs whatever the stop says.
    NoteUnpackStep(UnpackStep::kSyncFolder, nullptr);
    std::unordered_set<dev_t> fileSystems;
    const auto syncFileSystem = [&](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !fileSystems.insert(st.st_dev).second) return;
        synced = SyncedFileSystem(fd) && synced;
    };
    syncFileSystem(work_.fd());
    for (const std::string& folder : folders) {
        struct stat st {};
        const int reached = below_->Open(folder);
        if (reached < 0 || ::fstat(reached, &st) != 0 || fileSystems.contains(st.st_dev)) continue;
        const int fd = OpenToRead(reached);
        if (fd < 0) continue;
        syncFileSystem(fd);
        ::close(fd);
    }
    NoteCleanUp();
    return synced;
}

bool GamePlacement::Complete(const std::atomic<bool>* stop) {
    if (!folders_.empty() && !SyncFolders(folders_, stop)) {
        Undo();
        return false;
    }
    placed_.clear();
    made_.clear();
    EndJournal();
    return true;
}

void GamePlacement::EndJournal() {
    if (journalFd_ < 0) return;
    // A journal left behind would have the next start undo a change that is whole; one emptied undoes
    // nothing.
    if (::unlinkat(work_.fd(), kJournal, 0) != 0 && (::ftruncate(journalFd_, 0) != 0 || ::fdatasync(journalFd_) != 0)) {
        WriteErrorOutput("dunro: " + work_.path() +
                         " holds a journal that could not be removed; the next start undoes its change.\n");
    }
    ::close(journalFd_);
    journalFd_ = -1;
}

CleanUpReport::CleanUpReport(std::atomic<uint64_t>& steps) : previous_(t_cleanUpSteps) { t_cleanUpSteps = &steps; }

CleanUpReport::~CleanUpReport() { t_cleanUpSteps = previous_; }

void SetPlacementSeamForTest(PlacementTestSeam seam) { g_seam = std::move(seam); }
