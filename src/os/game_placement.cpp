#include "os/game_placement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/atomic_file.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "os/unpack_steps.h"

namespace {

// A temporary's name, so the resolver and folder listings never show it.
constexpr std::string_view kWorkPrefix = ".dunro-work.tmp-";

bool IsWorkFolderName(std::string_view name) {
    return name.size() == kWorkPrefix.size() + 6 && name.substr(0, kWorkPrefix.size()) == kWorkPrefix &&
           IsAtomicTempName(name);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes every file of an open folder, then the folder.
void RemoveFolderAt(int parentFd, const std::string& name, int folderFd) {
    const int listFd = ::dup(folderFd);
    if (listFd >= 0) {
        if (DIR* dir = ::fdopendir(listFd)) {
            std::vector<std::string> names;
            while (dirent* e = ::readdir(dir)) {
                const std::string entry = e->d_name;
                if (entry != "." && entry != "..") names.push_back(entry);
            }
            for (const std::string& entry : names) ::unlinkat(folderFd, entry.c_str(), 0);
            ::closedir(dir);
        } else {
            ::close(listFd);
        }
    }
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

int RenameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    return ::renameat2(fromDir, from, toDir, to, flags);
}

constexpr const char* kJournal = "journal";

// Undoes the moves a killed run wrote down, the last first. A record holds the moved file's inode
// (so a move that was written down but never made is told apart), the name the replaced file has in
// the work folder ("" for a new file) and the target relative to the game folder, each ended by NUL.
void RollBackJournal(int folderFd) {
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
    for (size_t i = fields.size() / 3; i-- > 0;) {
        const std::string& backup = fields[i * 3 + 1];
        std::string target;
        struct stat st {};
        if (!ResolveGamePath(fields[i * 3 + 2], target) || ::lstat(target.c_str(), &st) != 0 ||
            std::to_string(st.st_ino) != fields[i * 3]) {
            continue;
        }
        if (!backup.empty()) {
            RenameAt(folderFd, backup.c_str(), AT_FDCWD, target.c_str(), 0);
        } else if (::unlink(target.c_str()) == 0) {
            NoteFolderEntryRemoved(ParentOf(target), NameOf(target));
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
    for (const std::string& name : names) {
        const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RollBackJournal(fd);
            RemoveFolderAt(rootFd, name, fd);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

bool GamePlacement::Place(const std::string& name, std::string_view target, bool copyAcross,
                          const std::atomic<bool>* stop) {
    GameFileTarget t;
    if (!ResolveGameFileTarget(target, t)) return false;
    if (::fchmodat(work_.fd(), name.c_str(), static_cast<mode_t>(t.mode), 0) != 0) return false;
    Placed placed{t.path, {}};
    if (!Journal(name, t.path, t.exists ? name : std::string())) return false;
    // An existing file is exchanged, so it waits in the work folder under the new file's name until
    // the whole change is done or undone.
    int rc = RenameAt(work_.fd(), name.c_str(), AT_FDCWD, t.path.c_str(), t.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE);
    if (rc == 0 && t.exists) placed.backup = name;
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without exchange: a second name keeps the replaced file.
        if (t.exists) {
            placed.backup = name + ".old";
            if (!Journal(name, t.path, placed.backup)) return false;
            if (::linkat(AT_FDCWD, t.path.c_str(), work_.fd(), placed.backup.c_str(), 0) != 0) return false;
        }
        rc = RenameAt(work_.fd(), name.c_str(), AT_FDCWD, t.path.c_str(), 0);
        if (rc != 0 && t.exists) ::unlinkat(work_.fd(), placed.backup.c_str(), 0);
    }
    if (rc != 0 && errno == EXDEV && copyAcross) {
        const int in = ::openat(work_.fd(), name.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        const bool copied = CopyIntoGameFile(in, target, stop);
        ::close(in);
        return copied;
    }
    if (rc != 0) return false;
    const std::string folder = ParentOf(t.path);
    if (!t.exists) NoteFolderEntryAdded(folder, NameOf(t.path));
    folders_.insert(folder);
    placed_.push_back(std::move(placed));
    return true;
}

void GamePlacement::Undo() {
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
        if (!it->backup.empty()) {
            RenameAt(work_.fd(), it->backup.c_str(), AT_FDCWD, it->target.c_str(), 0);
        } else if (::unlink(it->target.c_str()) == 0) {
            NoteFolderEntryRemoved(ParentOf(it->target), NameOf(it->target));
        }
    }
    placed_.clear();
    EndJournal();
}

void GamePlacement::Complete(const std::atomic<bool>* stop) {
    for (const std::string& folder : folders_) {
        NoteUnpackStep(UnpackStep::kSyncFolder, stop);
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
        SyncFolder(folder);
    }
    EndJournal();
}

bool GamePlacement::Journal(const std::string& name, const std::string& target, const std::string& backup) {
    if (journalFd_ < 0) {
        if (!ResolveGamePath("", root_)) return false;
        journalFd_ = ::openat(work_.fd(), kJournal, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (journalFd_ < 0) return false;
    }
    struct stat st {};
    if (::fstatat(work_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const std::string relative = target.compare(0, root_.size() + 1, root_ + "/") == 0 ? target.substr(root_.size() + 1) : target;
    std::string record = std::to_string(st.st_ino);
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
