#include "os/game_placement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "os/atomic_file.h"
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

// Removes every file (and every empty folder) of an open folder, then the folder. A folder with
// something in it is never emptied: it can only be one the game made, and it stays.
void RemoveFolderAt(int parentFd, const std::string& name, int folderFd) {
    // Close-on-exec from the start: a restart's exec must not carry the folder's lock along.
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd >= 0) {
        if (DIR* dir = ::fdopendir(listFd)) {
            std::vector<std::pair<std::string, bool>> names;  // with "is a folder"
            while (dirent* e = ::readdir(dir)) {
                const std::string entry = e->d_name;
                if (entry != "." && entry != "..") names.emplace_back(entry, e->d_type == DT_DIR);
            }
            for (const auto& [entry, folder] : names) {
                if (folder || (::unlinkat(folderFd, entry.c_str(), 0) != 0 && errno == EISDIR)) {
                    ::unlinkat(folderFd, entry.c_str(), AT_REMOVEDIR);
                }
                NoteCleanUp();
            }
            ::closedir(dir);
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

int Exchange(int fromDir, const char* from, const char* to) {
    if (g_seam.first > PlacementMove::kExchange) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(fromDir, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

int ChangeMode(int folderFd, const char* name, mode_t mode) {
    if (g_seam.first >= PlacementMove::kRename) {
        errno = EPERM;
        return -1;
    }
    return ::fchmodat(folderFd, name, mode, 0);
}

int LinkInto(const char* from, int toDir, const char* to) {
    if (g_seam.first > PlacementMove::kLink) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, toDir, to, 0);
}

bool IsFolderIn(int folderFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Puts a replaced file back over the file that replaced it (`target` in the folder targetDir). A
// folder (the game made one under the file's name just before it was moved aside) cannot be renamed
// over a file: that file goes first.
void RestoreBackup(int folderFd, const std::string& backup, const std::string& target, int targetDir = AT_FDCWD) {
    if (::renameat(folderFd, backup.c_str(), targetDir, target.c_str()) == 0 || errno != ENOTDIR) return;
    if (::unlinkat(targetDir, target.c_str(), 0) == 0) ::renameat(folderFd, backup.c_str(), targetDir, target.c_str());
}

constexpr const char* kJournal = "journal";

// A name the work folder itself holds: one component, and never the journal.
bool IsWorkEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name != kJournal && name.find('/') == std::string::npos;
}

// A journal's target: names below the game folder, none empty, "." or "..", and none a hidden
// temporary or work folder in any letter case.
bool IsJournalTarget(const std::string& relative) {
    for (size_t start = 0; start <= relative.size();) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view name = std::string_view(relative).substr(start, end - start);
        if (name.empty() || name == "." || name == ".." || IsAtomicTempName(name)) return false;
        start = end + 1;
    }
    return true;
}

// Where a journal's target lies: the folder it is in, open, and its name there.
struct TargetPlace {
    int dirFd = AT_FDCWD;
    std::string name;
    std::string folder;  // absolute, for the path cache
};

// Finds journal targets without reading a folder listing. A journal holds the names as the worker
// resolved them, so they are taken as they stand, each folder opened without following a link: a
// missing target costs a failed open, not a read of its folder (a sweep of thousands of missing
// targets would otherwise read their folder thousands of times). A link on the way is resolved as
// any game path is, and refused when it leads out of the game folder.
class TargetFinder {
public:
    TargetFinder(int rootFd, std::string root) : rootFd_(rootFd), root_(std::move(root)) {}
    ~TargetFinder() { CloseFolder(); }
    TargetFinder(const TargetFinder&) = delete;
    TargetFinder& operator=(const TargetFinder&) = delete;

    // False when the target's folder is missing or the target is refused.
    bool Find(const std::string& relative, TargetPlace& place) {
        const size_t slash = relative.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        if (!open_ || folder != folder_) OpenFolder(folder);
        if (fd_ >= 0) {
            place.dirFd = fd_;
            place.name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
            place.folder = folder.empty() ? root_ : root_ + "/" + folder;
            return true;
        }
        std::string target;
        if (error_ == ENOENT || !ResolveGamePath(relative, target)) return false;
        place.dirFd = AT_FDCWD;
        place.name = target;
        place.folder = ParentOf(target);
        return true;
    }

private:
    // Records come in runs of one folder, so the last folder opened stays open.
    void OpenFolder(const std::string& folder) {
        CloseFolder();
        open_ = true;
        folder_ = folder;
        int fd = ::openat(rootFd_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (size_t start = 0; fd >= 0 && start < folder.size();) {
            const size_t end = std::min(folder.find('/', start), folder.size());
            const int next = ::openat(fd, folder.substr(start, end - start).c_str(),
                                      O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            error_ = errno;
            ::close(fd);
            fd = next;
            start = end + 1;
        }
        fd_ = fd;
    }

    void CloseFolder() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        error_ = 0;
        open_ = false;
    }

    const int rootFd_;
    const std::string root_;
    std::string folder_;
    bool open_ = false;
    int fd_ = -1;
    int error_ = 0;  // why the folder did not open
};

// Undoes the changes a killed run wrote down. A record holds an id, the name of the replaced file in
// the work folder ("" for a new file or folder) and the target relative to the game folder, each
// ended by NUL. The id is the moved file's inode (so a move that was written down but never made is
// told apart), "a" for an old file moved aside (it goes back where nothing took its place) or "d" and
// the inode of a folder that was made. Files go back first, the last moved first; then the folders
// that are still empty, deepest first.
void RollBackJournal(int folderFd, TargetFinder& targets) {
    const int fd = ::openat(folderFd, kJournal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(bytes.substr(start, end - start));
    }
    const size_t records = fields.size() / 3;
    for (const bool folders : {false, true}) {
        for (size_t i = records; i-- > 0;) {
            const std::string& id = fields[i * 3];
            const std::string& backup = fields[i * 3 + 1];
            TargetPlace place;
            if ((id.starts_with('d')) != folders || (!backup.empty() && !IsWorkEntryName(backup)) ||
                !IsJournalTarget(fields[i * 3 + 2]) || !targets.Find(fields[i * 3 + 2], place)) {
                continue;
            }
            const char* name = place.name.c_str();
            struct stat st {};
            const bool there = ::fstatat(place.dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (id == "a") {
                if (!there && errno == ENOENT && !backup.empty() &&
                    MoveNoReplace(folderFd, backup.c_str(), place.dirFd, name) == 0) {
                    NoteFolderEntryAdded(place.folder, NameOf(place.name));
                }
                continue;
            }
            if (!there || std::to_string(st.st_ino) != (folders ? id.substr(1) : id)) continue;
            if (folders) {
                if (S_ISDIR(st.st_mode) && ::unlinkat(place.dirFd, name, AT_REMOVEDIR) == 0) {
                    NoteFolderEntryRemoved(place.folder, NameOf(place.name));
                }
            } else if (!backup.empty()) {
                RestoreBackup(folderFd, backup, place.name, place.dirFd);
            } else if (::unlinkat(place.dirFd, name, 0) == 0) {
                NoteFolderEntryRemoved(place.folder, NameOf(place.name));
            }
        }
    }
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
    RemoveFolderAt(AT_FDCWD, path_, fd_);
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
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RollBackJournal(fd, targets);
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

bool GamePlacement::MakeFolders(std::string_view path) {
    return CreateGameFolders(path, [this](const std::string& folder) { return MakeFolder(folder); });
}

// Answers 0 or an errno, as CreateGameFolders asks.
int GamePlacement::MakeFolder(const std::string& path) {
    const std::string name = "d" + std::to_string(foldersTried_++);
    if (::mkdirat(work_.fd(), name.c_str(), 0777) != 0) return errno;
    BetweenSteps();
    struct stat st {};
    if (::fstatat(work_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !Journal("d" + std::to_string(st.st_ino), {}, path)) {
        ::unlinkat(work_.fd(), name.c_str(), AT_REMOVEDIR);
        return EIO;
    }
    if (MoveNoReplace(work_.fd(), name.c_str(), AT_FDCWD, path.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(work_.fd(), name.c_str(), AT_REMOVEDIR);
        if (error != EXDEV) return error;
        // A mount inside the game folder: made in place and written down at once, so only a kill
        // in between leaves it.
        if (::mkdir(path.c_str(), 0777) != 0) return errno;
        if (::stat(path.c_str(), &st) != 0) return errno;
        Journal("d" + std::to_string(st.st_ino), {}, path);
    }
    BetweenSteps();
    made_.push_back({path, static_cast<uint64_t>(st.st_ino)});
    folders_.insert(ParentOf(path));
    return 0;
}

bool GamePlacement::Place(const std::string& name, std::string_view target, bool copyAcross,
                          const std::atomic<bool>* stop) {
    GameFileTarget t;
    if (!ResolveGameFileTarget(target, t)) return false;
    // File systems that keep no modes of their own (FAT) refuse some; the file then simply has the
    // modes that file system gives every file, as the one it replaces had.
    ChangeMode(work_.fd(), name.c_str(), static_cast<mode_t>(t.mode));
    struct stat st {};
    if (::fstatat(work_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    Placed placed{t.path, {}, static_cast<uint64_t>(st.st_ino)};
    BetweenSteps();
    int rc = -1;
    if (t.exists) {
        rc = Replace(name, t.path, placed);
    } else if (Journal(std::to_string(placed.inode), {}, t.path)) {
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
    const std::string id = std::to_string(placed.inode);
    if (!Journal(id, name, target)) return -1;
    if (Exchange(work_.fd(), name.c_str(), target.c_str()) == 0) {
        if (IsFolderIn(work_.fd(), name)) {
            // The game made a folder under the file's name since the check: it goes back at once.
            ::renameat2(work_.fd(), name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
            errno = EISDIR;
            return -1;
        }
        placed.backup = name;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return -1;
    const std::string backup = name + ".old";
    if (ReplaceKeepingAside(name, target, id, backup) != 0) return -1;
    placed.backup = backup;
    return 0;
}

// Where the file system cannot exchange two names: the old file keeps a second name in the work
// folder (a hard link) while the new one takes its place, or where it has no hard links either
// (FAT, exFAT), steps aside into the work folder itself, and for the moment until the new one is in,
// the target is missing. 0, or -1 with errno and the old file at the target again.
int GamePlacement::ReplaceKeepingAside(const std::string& name, const std::string& target, const std::string& id,
                                       const std::string& backup) {
    if (!Journal(id, backup, target)) return -1;
    const bool linked = LinkInto(target.c_str(), work_.fd(), backup.c_str()) == 0;
    if (!linked) {
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;
        if (!Journal("a", backup, target) ||
            MoveNoReplace(AT_FDCWD, target.c_str(), work_.fd(), backup.c_str()) != 0) {
            return -1;
        }
    }
    BetweenSteps();
    int error = EISDIR;
    // What stepped aside may be a folder the game made under the file's name since the check.
    if (linked || !IsFolderIn(work_.fd(), backup)) {
        const int moved = linked ? ::renameat(work_.fd(), name.c_str(), AT_FDCWD, target.c_str())
                                 : MoveNoReplace(work_.fd(), name.c_str(), AT_FDCWD, target.c_str());
        if (moved == 0) return 0;
        error = errno;
    }
    if (linked) {
        ::unlinkat(work_.fd(), backup.c_str(), 0);
    } else {
        MoveNoReplace(work_.fd(), backup.c_str(), AT_FDCWD, target.c_str());
    }
    errno = error;
    return -1;
}

void GamePlacement::Undo() {
    if (!placed_.empty() || !made_.empty()) NoteCleanUp();
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
        // A file the game wrote over the placed one since is newer than both: it stays. (Between
        // this check and the rename a write can still be lost; the window is one system call.)
        struct stat st {};
        if (::lstat(it->target.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_ino) != it->inode) continue;
        if (!it->backup.empty()) {
            RestoreBackup(work_.fd(), it->backup, it->target);
        } else if (::unlink(it->target.c_str()) == 0) {
            NoteFolderEntryRemoved(ParentOf(it->target), NameOf(it->target));
        }
        NoteCleanUp();
        BetweenSteps();
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        struct stat st {};
        if (::lstat(it->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            static_cast<uint64_t>(st.st_ino) == it->inode && ::rmdir(it->path.c_str()) == 0) {
            NoteFolderEntryRemoved(ParentOf(it->path), NameOf(it->path));
        }
        NoteCleanUp();
        BetweenSteps();
    }
    placed_.clear();
    made_.clear();
    EndJournal();
}

void GamePlacement::Complete(const std::atomic<bool>* stop) {
    for (const std::string& folder : folders_) {
        NoteUnpackStep(UnpackStep::kSyncFolder, stop);
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
        SyncFolder(folder);
    }
    placed_.clear();
    made_.clear();
    EndJournal();
}

bool GamePlacement::Journal(const std::string& id, const std::string& backup, const std::string& target) {
    if (journalFd_ < 0) {
        if (!ResolveGamePath("", root_)) return false;
        journalFd_ = ::openat(work_.fd(), kJournal, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (journalFd_ < 0) return false;
    }
    const std::string relative = target.compare(0, root_.size() + 1, root_ + "/") == 0 ? target.substr(root_.size() + 1) : target;
    std::string record = id;
    record += '\0';
    record += backup;
    record += '\0';
    record += relative;
    record += '\0';
    return WriteAllToFd(journalFd_, record);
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
