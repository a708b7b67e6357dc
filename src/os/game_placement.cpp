#include "os/game_placement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "os/unpack_steps.h"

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

// A worker's clean-up takes this many threads (see SideBySide).
constexpr int kRemovers = 8;

// Removes a work folder's entries, `removers` at a time.
void RemoveEntries(int folderFd, const std::vector<std::pair<std::string, bool>>& names, int removers) {
    SideBySide(names.size(), removers, [&](size_t i) {
        const auto& [entry, folder] = names[i];
        NoteUnpackStep(UnpackStep::kRemoveWorkEntry, nullptr);
        if (folder || (::unlinkat(folderFd, entry.c_str(), 0) != 0 && errno == EISDIR)) {
            RemoveEmptyFolder(folderFd, entry.c_str());
        }
        NoteCleanUp();
    });
}

// Removes every file (and every empty folder) of an open folder, then the folder. A folder with
// something in it is never emptied: it can only be one the game made, and it stays.
void RemoveFolderAt(int parentFd, const std::string& name, int folderFd, int removers = 1) {
    // Close-on-exec from the start: a restart's exec must not carry the folder's lock along.
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd >= 0) {
        if (DIR* dir = ::fdopendir(listFd)) {
            std::vector<std::pair<std::string, bool>> names;  // with "is a folder"
            while (dirent* e = ::readdir(dir)) {
                const std::string entry = e->d_name;
                if (entry != "." && entry != "..") names.emplace_back(entry, e->d_type == DT_DIR);
            }
            ::closedir(dir);
            RemoveEntries(folderFd, names, removers);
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

bool RestoreBackup(int folderFd, const std::string& backup, const std::string& target) {
    return RestoreBackup(folderFd, backup.c_str(), target.c_str(), AT_FDCWD);
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// Makes what was moved in and out of `folders` durable, so that a journal's removal never reaches
// the disk before the moves it covered (a disk may write in any order between syncs). A few folders
// are synced one by one: a sync of a whole file system also writes out every other program's
// changes to it, seconds on a busy disk. Many, or those left when a stop comes, take one sync of
// each file system they are on: thousands of folder syncs took seconds even on an idle disk (20,000
// took 3.7 s on ext4, where one sync of the file system took 0.2 s), and a quit must not wait for
// them. That sync counts as a clean-up step, so the program's end waits for it (the next start
// would otherwise undo a change already whole).
void SyncFolders(const std::unordered_set<std::string>& folders, const std::atomic<bool>* stop) {
    constexpr size_t kFewFolders = 32;
    if (folders.size() <= kFewFolders && !Stopped(stop)) {
        for (const std::string& folder : folders) {
            NoteUnpackStep(UnpackStep::kSyncFolder, stop);
            if (Stopped(stop)) break;
            SyncFolder(folder);
        }
        if (!Stopped(stop)) return;
    }
    NoteCleanUp();
    // The sync runs whatever the stop says.
    NoteUnpackStep(UnpackStep::kSyncFolder, nullptr);
    std::unordered_set<dev_t> synced;
    for (const std::string& folder : folders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !synced.insert(st.st_dev).second) continue;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        // exfat-fuse does nothing on a sync of the file system, and writes out everything it holds
        // on a folder's.
        ::syncfs(fd);
        ::fsync(fd);
        ::close(fd);
    }
    NoteCleanUp();
}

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

// How far a target's folder was reached.
enum class Reach {
    kFound,
    kMissing,     // it, or a folder on its way, does not exist
    kRefused,     // a link on its way leads out of the game folder
    kUnreadable,  // the system would not look (no search permission, an I/O error)
};

// Where a journal's target lies: the folder it is in, open, and its name there.
struct TargetPlace {
    int dirFd = -1;
    const char* name = "";                // the target's last name, as the journal spells it
    const std::string* folder = nullptr;  // absolute, for the path cache
};

// Finds journal targets without reading a folder listing. A journal holds the names as the worker
// resolved them, so they are taken as they stand: a missing target costs a failed look-up, not a read
// of its folder (a sweep of thousands of missing targets would otherwise read their folder thousands
// of times). A folder is reached in one call that walks its path in the kernel, following the links
// that stay below the game folder and refusing those that leave it; where the system has no such
// call, name by name from the deepest folder on the way already open, following no link. A link
// neither way follows (an absolute one; any, name by name) is resolved as any game path is, and
// refused when it leads out of the game folder. The folders last reached stay open, whatever the
// answer, so a journal that goes back and forth between a few deep folders, or names one that is
// missing again and again, costs a look-up per folder rather than per record.
class TargetFinder {
public:
    TargetFinder(int rootFd, std::string root) : rootFd_(rootFd), root_(std::move(root)) {}
    ~TargetFinder() {
        for (Folder& f : folders_) Drop(f);
    }
    TargetFinder(const TargetFinder&) = delete;
    TargetFinder& operator=(const TargetFinder&) = delete;

    // `target` ends in a NUL (the journal's bytes do), so its last name serves the calls as it is.
    Reach Find(std::string_view target, TargetPlace& place) {
        const size_t slash = target.rfind('/');
        const bool top = slash == std::string_view::npos;
        const Folder& f = Look(top ? std::string_view() : target.substr(0, slash));
        if (f.reach == Reach::kFound) {
            place.dirFd = f.fd;
            place.name = target.data() + (top ? 0 : slash + 1);
            place.folder = &f.path;
        }
        return f.reach;
    }

    // The sweep moved something into the game folder: a folder not reached before may be there now.
    void Changed() {
        for (Folder& f : folders_) {
            if (f.reach != Reach::kFound) Drop(f);
        }
    }

    // The sweep removed the folder `removed`, and so everything below it.
    void Forget(std::string_view removed) {
        for (Folder& f : folders_) {
            if (f.live && f.key.starts_with(removed) && (f.key.size() == removed.size() || f.key[removed.size()] == '/')) {
                Drop(f);
            }
        }
    }

private:
    static constexpr size_t kFolders = 32;
    struct Folder {
        bool live = false;
        std::string key;   // as the journal names it, relative to the game folder
        size_t hash = 0;   // of the key
        uint64_t used = 0;
        Reach reach = Reach::kMissing;
        int fd = -1;
        std::string path;  // absolute
    };

    const Folder& Look(std::string_view folder) {
        const size_t hash = std::hash<std::string_view>{}(folder);
        Folder* slot = &folders_[0];
        for (Folder& f : folders_) {
            if (f.live && f.hash == hash && f.key == folder) {
                f.used = ++clock_;
                return f;
            }
            if (slot->live && (!f.live || f.used < slot->used)) slot = &f;
        }
        Drop(*slot);
        slot->live = true;
        slot->key = folder;
        slot->hash = hash;
        slot->used = ++clock_;
        Open(*slot);
        return *slot;
    }

    void Open(Folder& f) {
        f.path = f.key.empty() ? root_ : root_ + "/" + f.key;
        bool resolve = false;
        if (f.key.empty()) {
            f.fd = ::openat(rootFd_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        } else if (beneath_) {
            open_how how {};
            how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
            f.fd = static_cast<int>(::syscall(SYS_openat2, rootFd_, f.key.c_str(), &how, sizeof how));
            // Older kernels lack the call, and a seccomp filter may refuse it.
            beneath_ = f.fd >= 0 || (errno != ENOSYS && errno != EPERM);
            // A link out of the game folder, an absolute one, or a rename on the way meanwhile.
            resolve = errno == EXDEV || errno == ELOOP || errno == EAGAIN;
        }
        if (f.fd < 0 && !f.key.empty() && !beneath_) {
            f.fd = Walk(f.key);
            resolve = errno == ELOOP || errno == ENOTDIR;  // a link, or a file where a folder was named
        }
        if (f.fd < 0 && resolve) {
            std::string resolved;
            if (!ResolveGamePath(f.key, resolved)) {
                f.reach = Reach::kRefused;
                return;
            }
            f.fd = ::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            f.path = std::move(resolved);
        }
        f.reach = f.fd >= 0                               ? Reach::kFound
                  : errno == ENOENT || errno == ENOTDIR ? Reach::kMissing
                                                          : Reach::kUnreadable;
    }

    // Name by name from the deepest folder on the way that is open already.
    int Walk(const std::string& folder) {
        int from = rootFd_;
        size_t start = 0;
        for (const Folder& f : folders_) {
            if (f.live && f.reach == Reach::kFound && !f.key.empty() && f.key.size() + 1 > start &&
                f.key.size() < folder.size() && folder[f.key.size()] == '/' && folder.starts_with(f.key)) {
                from = f.fd;
                start = f.key.size() + 1;
            }
        }
        int fd = -1;
        char name[NAME_MAX + 1];
        while (start < folder.size()) {
            const size_t end = std::min(folder.find('/', start), folder.size());
            const size_t size = std::min<size_t>(end - start, NAME_MAX);  // longer names are refused as read
            std::memcpy(name, folder.data() + start, size);
            name[size] = '\0';
            const int next = ::openat(fd >= 0 ? fd : from, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int error = errno;
            if (fd >= 0) ::close(fd);
            fd = next;
            if (fd < 0) {
                errno = error;
                return -1;
            }
            start = end + 1;
        }
        return fd;
    }

    void Drop(Folder& f) {
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
        f.live = false;
        f.key.clear();
        f.path.clear();
    }

    const int rootFd_;
    const std::string root_;
    bool beneath_ = true;  // the kernel walks a path, kept below the game folder
    uint64_t clock_ = 0;
    std::array<Folder, kFolders> folders_;
};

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

// The records a journal holds. Each is split, checked and its numbers decoded once, as it is read,
// and kept over the journal's own bytes: the file is read into one buffer of its size (as it is when
// the reading begins), and a record taken is written over the text it came from (its names as they
// were, its kind in one byte and its numbers seven bits a byte), which it never outgrows. So the
// records take the journal's size, plus four bytes for each run of kRun records (where the run
// begins, so the passes can take them the last first) and, while a pass goes, one run decoded on the
// stack; nothing else grows with the file. At the size bound, a journal of the smallest records a
// reader takes (five bytes) holds some 26,000 runs: 1.01 times the journal's size in all.
class JournalRecords {
public:
    // Reads the journal of an open work folder. False when it is larger than any change writes: it
    // is not read then.
    bool Read(int folderFd) {
        // Without waiting: a FIFO under the name would hold the start for ever. Only a regular file
        // is a journal this program wrote; anything else holds no record.
        const int fd = ::openat(folderFd, kJournal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return true;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return true;
        }
        if (st.st_size > kJournalMaxBytes) {
            ::close(fd);
            return false;
        }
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
        Take(read);
        return true;
    }

    // Calls `each` with every record, the last first, until it answers false.
    template <typename Each>
    void FromLast(Each&& each) const {
        for (size_t run = runs_.size(); run-- > 0;) {
            std::array<JournalRecord, kRun> records;
            const size_t count = std::min(kRun, count_ - run * kRun);
            const char* at = bytes_.get() + runs_[run];
            for (size_t i = 0; i < count; ++i) at = Decode(at, records[i]);
            for (size_t i = count; i-- > 0;) {
                if (!each(records[i])) return;
            }
        }
    }

private:
    static constexpr size_t kRun = 128;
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
            if (count_ % kRun == 0) runs_.push_back(static_cast<uint32_t>(kept - base));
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

    bool current_ = false;
    std::unique_ptr<char[]> bytes_;
    size_t count_ = 0;
    std::vector<uint32_t> runs_;  // where each run of kRun records begins in bytes_
};

// Whether the entry is the file the record placed, by what the record knows of it.
bool IsPlacedFile(const JournalRecord& r, const struct stat& st) {
    return r.printed ? IsFileOfPrint(st, r.print) : r.numbered && st.st_ino == r.inode;
}

// Whether the target holds the file the record placed (neither the old one nor one the game wrote
// since). While the work folder still holds it, it never moved.
bool HoldsPlaced(const JournalRecord& r, int workFd, const TargetPlace& place) {
    struct stat st {};
    if (::fstatat(place.dirFd, place.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return IsPlacedFile(r, st) && (!r.printed || !HoldsPrint(workFd, r.work, r.print));
}

// Whether the folder at the target is the one the record made: moved out of the work folder, which
// no longer holds it. (A folder record names its work folder as Begin does, or it was not taken.)
bool MadeFolderThere(const JournalRecord& r, int workFd, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return false;
    if (!r.printed) return r.numbered && st.st_ino == r.inode;
    struct stat work {};
    return ::fstatat(workFd, r.work, &work, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// Why a work folder is kept for the next start.
enum class Kept { kNo, kNotPutBack, kTargetUnseen, kBackupUnseen };

// Whether the record's backup must stay: it is still in the work folder and was not put back, as its
// target may hold the placed file or (an old file stepped aside) is missing; or it or its target
// cannot be looked at. A record of the earlier version tells files by inode, which a remount changes:
// its backup always stays.
Kept BackupNeeded(const JournalRecord& r, int workFd, TargetFinder& targets) {
    if (*r.backup == '\0') return Kept::kNo;
    struct stat st {};
    if (::fstatat(workFd, r.backup, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Kept::kNo : Kept::kBackupUnseen;
    }
    if (!r.printed) return Kept::kNotPutBack;
    // An exchange not made leaves the placed file itself under that name.
    if (r.kind == 'x' && IsPlacedFile(r, st)) return Kept::kNo;
    TargetPlace place;
    const Reach reach = targets.Find(r.target, place);
    if (reach != Reach::kFound) return reach == Reach::kUnreadable ? Kept::kTargetUnseen : Kept::kNo;
    struct stat target {};
    if (::fstatat(place.dirFd, place.name, &target, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno != ENOENT ? Kept::kTargetUnseen : r.kind == 'a' ? Kept::kNotPutBack : Kept::kNo;
    }
    return HoldsPlaced(r, workFd, place) ? Kept::kNotPutBack : Kept::kNo;
}

// The line that names a kept work folder, and why it is kept.
std::string KeptLine(const std::string& folder, Kept why, std::string_view target) {
    const std::string backup = "dunro: " + folder + " holds a backup of " + std::string(target);
    switch (why) {
    case Kept::kNotPutBack:
        return backup + " that could not be put back; the folder is kept.\n";
    case Kept::kTargetUnseen:
        return backup + ", and that target could not be looked at; the folder is kept.\n";
    default:
        return backup + " that could not be looked at; the folder is kept.\n";
    }
}

// Undoes the changes a killed run wrote down: files go back first, the last moved first; then the
// folders that are still empty, deepest first. False when a backup must stay (a put-back failed,
// or a target could not be looked at), or the journal was too large to read: the work folder is then
// kept for the next sweep, and a line on the error output names it.
bool RollBackJournal(int folderFd, TargetFinder& targets, const std::string& folder) {
    JournalRecords records;
    if (!records.Read(folderFd)) {
        WriteErrorOutput("dunro: " + folder +
                         " holds a journal larger than any change writes; it was not read, and the folder is kept.\n");
        return false;
    }
    for (const bool folders : {false, true}) {
        records.FromLast([&](const JournalRecord& r) {
            TargetPlace place;
            if (IsFolderRecord(r) != folders || targets.Find(r.target, place) != Reach::kFound) return true;
            const char* name = place.name;
            struct stat st {};
            const bool there = ::fstatat(place.dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (r.kind == 'a') {
                if (!there && errno == ENOENT && MoveNoReplace(folderFd, r.backup, place.dirFd, name) == 0) {
                    NoteFolderEntryAdded(*place.folder, name);
                    targets.Changed();
                }
            }
            if (folders) {
                if (there && MadeFolderThere(r, folderFd, st) && ::unlinkat(place.dirFd, name, AT_REMOVEDIR) == 0) {
                    NoteFolderEntryRemoved(*place.folder, name);
                    targets.Forget(r.target);
                }
            } else if (!there || !HoldsPlaced(r, folderFd, place)) {
                return true;
            } else if (*r.backup != '\0') {
                if (RestoreBackup(folderFd, r.backup, name, place.dirFd)) targets.Changed();
            } else if (::unlinkat(place.dirFd, name, 0) == 0) {
                NoteFolderEntryRemoved(*place.folder, name);
            }
            return true;
        });
    }
    Kept kept = Kept::kNo;
    std::string_view keptTarget;
    records.FromLast([&](const JournalRecord& r) {
        kept = BackupNeeded(r, folderFd, targets);
        keptTarget = r.target;
        return kept == Kept::kNo;
    });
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
    while (dirent* e = ::readdir(dir)) {
        if (IsWorkFolderName(e->d_name)) names.emplace_back(e->d_name);
    }
    const int rootFd = ::dirfd(dir);
    // A target reached through a link is resolved through the path cache, which then reads no folder
    // again for each of its missing targets.
    FolderListingBatch batch;
    TargetFinder targets(rootFd, root);
    for (const std::string& name : names) {
        const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A folder whose backups may still be needed stays for the next start.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && RollBackJournal(fd, targets, root + "/" + name)) {
            RemoveFolderAt(rootFd, name, fd);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

GamePlacement::~GamePlacement() {
    try {
        Undo();
    } catch (...) {
        EndJournal();
    }
}

bool GamePlacement::Begin(const std::vector<std::string>& folders, const std::vector<PlacementFile>& files,
                          const std::atomic<bool>* stop) {
    if (begun_ || !ResolveGamePath("", root_)) return false;
    begun_ = true;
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
        if (Stopped(stop) || ::mkdirat(work_.fd(), folderNames_.at(folder).c_str(), 0777) != 0) return false;
        BetweenSteps();
    }
    if (!WriteJournal(journal)) {
        EndJournal();
        return false;
    }
    BetweenSteps();
    return true;
}

// The folders along `path` that do not exist, each to be made in the work folder and spelled as the
// first path that named it (the file layer takes other spellings of it alike). False when stopped,
// or when their records alone make the journal larger than any the sweep reads: a few deep paths
// name thousands of folders.
bool GamePlacement::PlanFolders(const std::string& path, const std::atomic<bool>* stop) {
    std::string resolved;
    if (!ResolveGamePath(path, resolved)) return false;
    if (resolved.size() <= root_.size()) return true;
    std::string spelled = root_;
    bool missing = false;  // below a folder still to be made, where nothing exists yet
    for (const std::string_view name : SplitPathNames(std::string_view(resolved).substr(root_.size() + 1))) {
        if (Stopped(stop)) return false;
        std::string folder = spelled + "/" + std::string(name);
        if (const auto known = folderKeys_.find(SameNameKey(folder)); known != folderKeys_.end()) {
            spelled = known->second;
            missing = true;
            continue;
        }
        struct stat st {};
        if (!missing && ::lstat(folder.c_str(), &st) == 0) {
            spelled = std::move(folder);
            continue;
        }
        if (!missing && errno != ENOENT) return false;
        missing = true;
        std::string work = FolderWorkName(plannedFolders_.size());
        journalBytes_ += static_cast<int64_t>(RecordBytes(work, {}, std::string_view(folder).substr(root_.size() + 1), {}));
        if (journalBytes_ > kJournalMaxBytes) return false;
        folderKeys_.emplace(SameNameKey(folder), folder);
        folderNames_.emplace(folder, std::move(work));
        plannedFolders_.push_back(folder);
        spelled = std::move(folder);
    }
    return true;
}

bool GamePlacement::PlanFile(const PlacementFile& file, int64_t before) {
    if (planned_.contains(file.name) || !IsWorkEntryName(file.name) || file.name.starts_with(kJournal)) return false;
    GameFileTarget t;
    if (!ResolveGameFileTarget(file.target, t, true)) return false;
    // A target in folders still to be made: spelled as they will be.
    const auto folder = folderKeys_.find(SameNameKey(ParentOf(t.path)));
    struct stat st {};
    if (folder != folderKeys_.end()) {
        t = GameFileTarget{.path = folder->second + "/" + NameOf(t.path)};
    } else if (::stat(ParentOf(t.path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    if (folderKeys_.contains(SameNameKey(t.path))) return false;  // also one of the folders
    // File systems that keep no modes of their own (FAT) refuse some; the file then simply has the
    // modes that file system gives every file, as the one it replaces had.
    ChangeMode(work_.fd(), file.name.c_str(), static_cast<mode_t>(t.mode));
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
    planned_.emplace(file.name, Planned{file.target, std::move(t.path), t.exists, PrintOf(st)});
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

// Every record of the change in the journal's form. False when they make it larger than any journal
// the sweep reads.
bool GamePlacement::JournalText(const std::vector<PlacementFile>& files, std::string& journal) const {
    journal = kJournalFormat;
    journal += '\0';
    const auto add = [&](char kind, const std::string& work, const std::string& backup, const std::string& target,
                         const FilePrint* print) {
        AppendRecord(journal, kind, work, backup, std::string_view(target).substr(root_.size() + 1),
                     print != nullptr ? PrintText(*print) : std::string());
        return static_cast<int64_t>(journal.size()) <= kJournalMaxBytes;
    };
    for (const std::string& folder : plannedFolders_) {
        if (!add('d', folderNames_.at(folder), {}, folder, nullptr)) return false;
    }
    for (const PlacementFile& file : files) {
        const Planned& p = planned_.at(file.name);
        bool fits = true;
        if (!p.replaces) {
            fits = add('n', file.name, {}, p.path, &p.print);
        } else if (way_ == Way::kExchange) {
            fits = add('x', file.name, file.name, p.path, &p.print);
        } else {
            fits = add(way_ == Way::kLink ? 'l' : 'a', file.name, file.name + ".old", p.path, &p.print);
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
    const auto planned = folderNames_.find(path);
    if (planned == folderNames_.end()) return EIO;
    const char* name = planned->second.c_str();
    if (MoveNoReplace(work_.fd(), name, AT_FDCWD, path.c_str()) != 0) {
        if (errno != EXDEV) return errno;
        // A mount inside the game folder: made in place, and only then does the work folder's copy
        // go, which tells its record that it was made.
        if (::mkdir(path.c_str(), 0777) != 0) return errno;
        ::unlinkat(work_.fd(), name, AT_REMOVEDIR);
    }
    BetweenSteps();
    made_.push_back(path);
    folders_.insert(ParentOf(path));
    return 0;
}

bool GamePlacement::Place(const std::string& name, std::string_view target, bool copyAcross,
                          const std::atomic<bool>* stop) {
    const auto planned = planned_.find(name);
    if (journalFd_ < 0 || planned == planned_.end() || planned->second.target != target) return false;
    const Planned& p = planned->second;
    GameFileTarget t;
    if (!ResolveGameFileTarget(target, t) || t.path != p.path || t.exists != p.replaces) return false;
    Placed placed{t.path, {}, name, p.print};
    BetweenSteps();
    int rc = -1;
    if (p.replaces) {
        rc = Replace(name, t.path, placed);
    } else {
        rc = MoveNoReplace(work_.fd(), name.c_str(), AT_FDCWD, t.path.c_str());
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
    const std::string folder = ParentOf(t.path);
    if (!t.exists) NoteFolderEntryAdded(folder, NameOf(t.path));
    folders_.insert(folder);
    placed_.push_back(std::move(placed));
    return true;
}

// The existing file ends in the work folder as placed.backup; 0 or -1 with errno, and on -1 the
// target holds what it held before.
int GamePlacement::Replace(const std::string& name, const std::string& target, Placed& placed) {
    const int fd = work_.fd();
    if (way_ == Way::kExchange) {
        if (Exchange(fd, name.c_str(), AT_FDCWD, target.c_str()) != 0) return -1;
        if (IsFolderIn(fd, name)) {
            // The game made a folder under the file's name since the check: it goes back at once.
            ::renameat2(fd, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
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
    if ((linked ? Link(AT_FDCWD, target.c_str(), fd, backup.c_str())
                : MoveNoReplace(AT_FDCWD, target.c_str(), fd, backup.c_str())) != 0) {
        return -1;
    }
    BetweenSteps();
    int error = EISDIR;
    // What stepped aside may be a folder the game made under the file's name since the check.
    if (linked || !IsFolderIn(fd, backup)) {
        const int moved = linked ? ::renameat(fd, name.c_str(), AT_FDCWD, target.c_str())
                                 : MoveNoReplace(fd, name.c_str(), AT_FDCWD, target.c_str());
        if (moved == 0) {
            placed.backup = backup;
            return 0;
        }
        error = errno;
    }
    if (linked) {
        ::unlinkat(fd, backup.c_str(), 0);
    } else {
        MoveNoReplace(fd, backup.c_str(), AT_FDCWD, target.c_str());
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
    std::unordered_set<std::string> changed = {work_.path()};  // folders whose entries the undo changed
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
        // A file the game wrote over the placed one since is newer than both: it stays. (Between
        // this check and the move a write can still be lost; the window is one system call.)
        if (!HoldsPrint(AT_FDCWD, it->target.c_str(), it->print)) continue;
        if (it->backup.empty()) {
            // A new file goes back into the work folder, whose removal takes it side by side with
            // the rest: removed here, one after the other, each would wait for the disk.
            if (MoveNoReplace(AT_FDCWD, it->target.c_str(), work_.fd(), it->work.c_str()) == 0 ||
                ::unlink(it->target.c_str()) == 0) {
                NoteFolderEntryRemoved(ParentOf(it->target), NameOf(it->target));
            }
        } else if (way_ == Way::kExchange) {
            // Exchanged back, for the same reason: the placed file ends in the work folder.
            whole = ExchangeBack(it->backup, it->target) && whole;
        } else {
            whole = RestoreBackup(work_.fd(), it->backup, it->target) && whole;
        }
        changed.insert(ParentOf(it->target));
        NoteCleanUp();
        BetweenSteps();
    }
    RemoveMadeFolders(changed);
    placed_.clear();
    made_.clear();
    if (!whole) {
        // The journal stays with the backups for the next start's sweep.
        if (journalFd_ >= 0) ::close(journalFd_);
        journalFd_ = -1;
        return;
    }
    SyncFolders(changed, nullptr);
    EndJournal();
}

// Puts the replaced file back by a second exchange. A folder the game made under the name since the
// check goes back at once; the undo is then not whole.
bool GamePlacement::ExchangeBack(const std::string& backup, const std::string& target) {
    const int fd = work_.fd();
    if (::renameat2(fd, backup.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) return false;
    if (!IsFolderIn(fd, backup)) return true;
    ::renameat2(fd, backup.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    return false;
}

// Removes the folders this change made, the deepest first; those of one depth side by side, as each
// removal waits for the disk. A folder that still holds something is the game's now, and stays.
void GamePlacement::RemoveMadeFolders(std::unordered_set<std::string>& changed) {
    std::map<size_t, std::vector<std::string>, std::greater<>> byDepth;
    for (std::string& folder : made_) byDepth[std::count(folder.begin(), folder.end(), '/')].push_back(std::move(folder));
    for (const auto& level : byDepth) {
        const std::vector<std::string>& folders = level.second;  // a lambda may not capture a binding (clang 14)
        std::vector<char> removed(folders.size(), 0);
        SideBySide(folders.size(), kRemovers, [&](size_t i) {
            removed[i] = RemoveEmptyFolder(AT_FDCWD, folders[i].c_str()) == 0;
            NoteCleanUp();
            BetweenSteps();
        });
        for (size_t i = 0; i < folders.size(); ++i) {
            if (!removed[i]) continue;
            NoteFolderEntryRemoved(ParentOf(folders[i]), NameOf(folders[i]));
            changed.insert(ParentOf(folders[i]));
        }
    }
}

void GamePlacement::Complete(const std::atomic<bool>* stop) {
    if (!folders_.empty()) {
        folders_.insert(work_.path());
        SyncFolders(folders_, stop);
    }
    placed_.clear();
    made_.clear();
    EndJournal();
}

void GamePlacement::EndJournal() {
    if (journalFd_ < 0) return;
    ::close(journalFd_);
    journalFd_ = -1;
    ::unlinkat(work_.fd(), kJournal, 0);
}

CleanUpReport::CleanUpReport(std::atomic<uint64_t>& steps) : previous_(t_cleanUpSteps) { t_cleanUpSteps = &steps; }

CleanUpReport::~CleanUpReport() { t_cleanUpSteps = previous_; }

void SetPlacementSeamForTest(PlacementTestSeam seam) { g_seam = std::move(seam); }
