#include "os/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "os/case_fold.h"
#include "os/path_resolver.h"

namespace {

constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kRandomChars = 6;  // what mkostemp puts in place of "XXXXXX"
constexpr int kCreateAttempts = 4;

bool IsRandomChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The target name a temporary's name stands for; empty when the name is not a temporary's. With
// anyCase the mark may be spelled in any ASCII letter case: names resolve in any case, so such a
// name would reach the same entry as the writer's own spelling.
std::string_view TempTarget(std::string_view name, bool anyCase) {
    if (name.size() < 2 + kTempMark.size() + kRandomChars || name[0] != '.') return {};
    const std::string_view random = name.substr(name.size() - kRandomChars);
    if (!std::all_of(random.begin(), random.end(), IsRandomChar)) return {};
    const std::string_view mark = name.substr(name.size() - kRandomChars - kTempMark.size(), kTempMark.size());
    const auto same = [anyCase](char a, char b) { return (anyCase ? AsciiLower(a) : a) == b; };
    if (!std::equal(mark.begin(), mark.end(), kTempMark.begin(), same)) return {};
    return name.substr(1, name.size() - 1 - kTempMark.size() - kRandomChars);
}

// The part of a target's name that its temporaries carry: the whole name, or as much of it as
// leaves room for the rest of a temporary's name in a file name (cut before a UTF-8 character).
std::string TempStem(const std::string& name) {
    constexpr size_t kRoom = NAME_MAX - 1 - kTempMark.size() - kRandomChars;
    if (name.size() <= kRoom) return name;
    size_t cut = kRoom;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A leftover opened for its lock only once it has been looked at: taken with O_PATH (which opens
// nothing, so no device is woken and no FIFO's waiting writer let through), and opened through that
// descriptor only when it is a regular file. -1 for anything else.
int OpenLeftover(int dirFd, const std::string& name) {
    const int held = ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0) return -1;
    struct stat looked {};
    int fd = -1;
    if (::fstat(held, &looked) == 0 && S_ISREG(looked.st_mode)) {
        fd = ::open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // No /proc: by the name again, and only the file that was looked at.
            fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat now {};
            if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_dev != looked.st_dev || now.st_ino != looked.st_ino)) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ::close(held);
    return fd;
}

// Temporaries of `stem` left in `folder` by writers that died: only names this writer makes, to the
// letter, as a name spelled otherwise is another file on a disk that tells case apart. One whose
// writer is still at work is locked and stays. The names come from the resolver's listing of the
// folder where it holds (one Game.ini written into a folder of a million names read them all); when
// nothing is known of them (a stop cut the read short) none go now, and the next write takes them.
void RemoveLeftovers(const std::string& folder, const std::string& stem) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    std::vector<std::string> temporaries;
    if (ListFolderTemporaries(dirFd, folder, temporaries) != FolderTemporaries::kListed) temporaries.clear();
    for (const std::string& leftover : temporaries) {
        if (TempTarget(leftover, false) != stem) continue;
        const int fd = OpenLeftover(dirFd, leftover);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // The name must still be the file that was locked, not one made after the open.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, leftover.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            ::unlinkat(dirFd, leftover.c_str(), 0);
        }
        ::close(fd);
    }
    ::close(dirFd);
}

}  // namespace

bool IsAtomicTempName(std::string_view name) { return !TempTarget(name, true).empty(); }

bool IsReservedName(std::string_view name) {
    name = TrimNameEnd(name);
    if (IsAtomicTempName(name)) return true;
    // Only a name with bytes past ASCII folds into another spelling of an ASCII name.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && IsAtomicTempName(FoldNameUtf8(name));
}

int CreateAtomicTemp(const std::string& target, std::string& tempPath) {
    std::string folder;
    std::string name;
    SplitPath(target, folder, name);
    if (name.empty() || name == "." || name == "..") return -1;
    // A folder is never replaced by a file: refused before anything is made or removed beside it.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -1;
    const std::string stem = TempStem(name);
    RemoveLeftovers(folder, stem);
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string pattern = prefix + "." + stem + std::string(kTempMark) + "XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Another writer's clean-up may have taken the fresh file for a leftover before the lock
        // held; it is unlinked by the time the lock is ours, and a new one is made.
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        struct stat st {};
        if (!locked || (::fstat(fd, &st) == 0 && st.st_nlink > 0)) {
            tempPath = std::move(pattern);
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    if (path.empty() || !path.has_filename()) return false;
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string temp;
    const int fd = CreateAtomicTemp((folder / path.filename()).string(), temp);
    if (fd < 0) return false;

    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat old {};
    mode_t mode = (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ? (old.st_mode & 07777) : 0644;
    // Renamed while still open and locked, so no clean-up can take it for a leftover first; fsync has
    // already reported any write error that close could.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllToFd(fd, bytes) && ::fsync(fd) == 0 &&
              ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    ::close(fd);
    if (!ok) return false;
    // Make the rename itself durable; a failure here no longer endangers the old or new content.
    SyncFolder(folder.string());
    // A screenshot looked up in the frame that saved it is found without its folder read again.
    if (path.is_absolute()) NoteFolderEntryAdded(folder.string(), path.filename().string());
    return true;
}

void FlushBehind(int fd, int64_t& flushed, int64_t written) {
    constexpr int64_t kWindow = 8 * 1024 * 1024;
    if (written - flushed < kWindow) return;
    ::sync_file_range(fd, flushed, written - flushed,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    flushed = written;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int64_t ReadAllAt(int fd, void* buffer, size_t count, uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool WriteAllToFd(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}
