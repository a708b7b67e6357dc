#include "os/game_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "os/atomic_file.h"
#include "os/case_fold.h"
#include "os/code_page.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "os/stop_signals.h"

namespace {

std::string GameRoot() {
    if (g_GameFolder.empty()) GetExeFolder();
    std::string root = NormalizeSeparators(g_GameFolder);
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

// The game folder with its symlinks resolved; recomputed only when the game folder changes.
std::string CanonicalRoot(const std::string& root) {
    static std::mutex lock;
    static std::string cachedFor;
    static std::string cached;
    std::lock_guard<std::mutex> guard(lock);
    if (cachedFor != root || cached.empty()) {
        cachedFor = root;
        cached = RealPath(root);
    }
    return cached;
}

// Names of a path between separators (either kind), without empty and "." ones.
std::vector<std::string_view> PathComponents(std::string_view path) {
    std::vector<std::string_view> parts = SplitPathNames(path);
    std::erase_if(parts, [](std::string_view name) { return name.empty() || name == "."; });
    return parts;
}

// The part of `input` below the game folder, "/"-joined, each name trimmed as the desktop trims it
// (the game folder's own names are kept as spelled). Decided by text alone, so refusing a path reads
// no folder outside the game folder: a ".." component is refused, and an absolute path must begin
// with the game folder as spelled or as its symlinks resolve. A name the program keeps for itself is
// refused at any depth, so no call of the game's reaches one.
bool BelowGameRoot(std::string_view input, const std::string& root, const std::string& canonicalRoot,
                   std::string& below) {
    const std::vector<std::string_view> parts = PathComponents(input);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;
    size_t skip = 0;
    if (!input.empty() && (input[0] == '/' || input[0] == '\\')) {
        bool matched = false;
        for (const std::string* prefix : {&root, &canonicalRoot}) {
            const std::vector<std::string_view> rootParts = PathComponents(*prefix);
            if (rootParts.size() <= parts.size() && std::equal(rootParts.begin(), rootParts.end(), parts.begin())) {
                skip = rootParts.size();
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    below.clear();
    for (size_t i = skip; i < parts.size(); ++i) {
        const std::string_view name = TrimNameEnd(parts[i]);
        if (name.empty()) continue;
        if (IsReservedName(name)) return false;
        if (!below.empty()) below += '/';
        below += name;
    }
    return true;
}

std::string Parent(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string LastComponent(std::string_view path) {
    std::string norm = NormalizeSeparators(path);
    while (norm.size() > 1 && norm.back() == '/') norm.pop_back();
    size_t slash = norm.rfind('/');
    return slash == std::string::npos ? norm : norm.substr(slash + 1);
}

// The program's own make or removal of `path`: its folder's cached listing changes in place, so a
// large folder is not read again after every write. One that failed leaves the disk unknown.
void NoteOwnChange(const std::string& path, bool done, bool added) {
    if (!done) {
        InvalidateFolderListing(Parent(path));
    } else if (added) {
        NoteFolderEntryAdded(Parent(path), LastComponent(path));
    } else {
        NoteFolderEntryRemoved(Parent(path), LastComponent(path));
    }
}

struct Resolved {
    std::string path;     // absolute, components matched case-insensitively
    std::string name;     // the last name below the game folder as given (trimmed), in its letter case
    int missing = 0;      // trailing components that do not exist
    bool isRoot = false;  // the game folder itself
};

bool Resolve(std::string_view input, Resolved& out, bool mayReread = true) {
    if (input.find('\0') != std::string_view::npos) return false;
    const std::string root = GameRoot();
    const std::string canonicalRoot = CanonicalRoot(root);
    std::string below;
    if (canonicalRoot.empty() || !BelowGameRoot(input, root, canonicalRoot, below)) return false;
    out.path = ResolvePathCaseInsensitive(root + below, &out.missing, root, canonicalRoot);
    if (out.path.empty()) return false;
    out.name = below.substr(below.rfind('/') + 1);

    // Follow symlinks through the part that exists, once, and insist it stays inside the game folder
    // and reaches none of the program's own names (a link named "w" to a work folder); the part that
    // does not exist yet has no links, no ".." and no such name, so it cannot lead anywhere else.
    std::string existing = out.path;
    for (int i = 0; i < out.missing; ++i) existing = Parent(existing);
    std::string canonical = RealPath(existing);
    if (canonical.empty() && (errno == ENOENT || errno == ENOTDIR) && mayReread) {
        // Another program removed a folder that a cached listing still shows (the player emptied
        // "Save/", say): the listings along the path are read afresh, once, so the path is missing
        // rather than refused and can be made again.
        for (std::string folder = existing;; folder = Parent(folder)) {
            InvalidateFolderListing(folder);
            if (folder.size() + 1 <= root.size()) break;  // the game folder's own listing, the last
        }
        return Resolve(input, out, false);
    }
    if (canonical.empty() || !IsConfinedTo(canonical, canonicalRoot)) return false;
    out.isRoot = out.missing == 0 && canonical == canonicalRoot;
    return true;
}

bool ResolveExisting(std::string_view input, Resolved& out) { return Resolve(input, out) && out.missing == 0; }


// Opens a file for reading only once it has been looked at: the name is taken with O_PATH (which
// opens nothing, so no device is woken and no FIFO waited for), its type is checked on that
// descriptor, and only a regular file (or a folder where O_DIRECTORY asks for one) is opened, through
// that descriptor, so another file swapped in under the name meanwhile is never reached. Anything
// else is refused as an unreadable file is; a symlink where O_NOFOLLOW asks for none gives ELOOP.
// The open itself never waits (a lease could hold it); the descriptor blocks again unless the
// caller asked otherwise.
int OpenFileOnly(const std::string& path, int flags) {
    const int held = open(path.c_str(), O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY)));
    if (held < 0) return -1;
    struct stat st {};
    const bool wanted =
        fstat(held, &st) == 0 && ((flags & O_DIRECTORY) != 0 ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    if (!wanted) {
        const int why = S_ISLNK(st.st_mode) ? ELOOP : EACCES;
        close(held);
        errno = why;
        return -1;
    }
    const int openFlags = (flags & ~(O_NOFOLLOW | O_CREAT | O_EXCL | O_TRUNC)) | O_NONBLOCK | O_CLOEXEC;
    int fd = open(("/proc/self/fd/" + std::to_string(held)).c_str(), openFlags);
    if (fd < 0 && errno == ENOENT) {
        // No /proc: by the name again, and only the file that was looked at.
        fd = open(path.c_str(), openFlags | (flags & O_NOFOLLOW));
        struct stat now {};
        if (fd >= 0 && (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
            close(fd);
            fd = -1;
            errno = EACCES;
        }
    }
    close(held);
    if (fd >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// May the entry at `path` (existing or not) be created, replaced or removed?
bool CanChange(const std::string& path) { return !IsReadOnly(path) && !IsReadOnly(Parent(path)); }

// Between two pieces a long read looks at the stop signal; one piece is read without a look.
constexpr size_t kReadPiece = size_t{1} << 20;

template <class Bytes>
ReadOutcome ReadPieces(int64_t size, uint64_t maxBytes, const ReadSomeBytes& read, Bytes& out) {
    out.clear();
    if (size < 0) return ReadOutcome::kFailed;
    if (static_cast<uint64_t>(size) > maxBytes) return ReadOutcome::kTooLarge;
    const auto whole = static_cast<size_t>(size);
    try {
        // Reserved, not filled: the memory is touched only as the bytes arrive.
        out.reserve(whole);
        while (out.size() < whole) {
            if (!out.empty() && StopSignalSeen()) {
                // Cut short, which no caller may take for a missing file: the stop counts as taken
                // from here on, so nothing acts on what was not read.
                NoteStopCutARead();
                Bytes().swap(out);
                return ReadOutcome::kStopped;
            }
            const size_t at = out.size();
            const size_t want = std::min(kReadPiece, whole - at);
            out.resize(at + want);
            const int64_t got = read(out.data() + at, want);
            out.resize(at + static_cast<size_t>(std::clamp<int64_t>(got, 0, static_cast<int64_t>(want))));
            if (got <= 0) break;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    if (out.size() == whole) return ReadOutcome::kRead;
    Bytes().swap(out);
    return ReadOutcome::kFailed;
}

int64_t ReadFromFd(int fd, void* buffer, size_t count) {
    for (;;) {
        const ssize_t n = read(fd, buffer, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// The file's first `size` bytes, or all of it when size is -1, within the bound.
template <class Bytes>
ReadOutcome ReadOpenGameFile(std::string_view path, int64_t size, uint64_t maxBytes, Bytes& out) {
    out.clear();
    const int fd = OpenGameFile(path, O_RDONLY);
    if (fd < 0) return UnopenedReadOutcome(path);
    struct stat st {};
    const auto read = [fd](void* buffer, size_t count) { return ReadFromFd(fd, buffer, count); };
    ReadOutcome outcome = ReadOutcome::kFailed;
    if (fstat(fd, &st) == 0) {
        const int64_t wanted = size < 0 ? int64_t{st.st_size} : std::min<int64_t>(size, st.st_size);
        outcome = ReadPieces(wanted, maxBytes, read, out);
    }
    close(fd);
    return outcome;
}

// A file the write door made for appending, held by the descriptor that made it.
struct AppendTarget {
    std::string path;  // resolved
    int fd = -1;
};

// Few: one per file appended (the error log), the oldest let go beyond that. Never destroyed, so
// an append made as the program ends finds them still there.
constexpr size_t kMaxAppendTargets = 8;
struct AppendTargets {
    std::mutex lock;
    std::vector<AppendTarget> held;
};
AppendTargets& Appends() {
    static auto* appends = new AppendTargets;
    return *appends;
}

void ForgetAppendTarget(const std::string& path) {
    std::lock_guard<std::mutex> guard(Appends().lock);
    std::erase_if(Appends().held, [&](const AppendTarget& t) {
        if (t.path != path) return false;
        close(t.fd);
        return true;
    });
}

}  // namespace

void LetGoOfAppendedFiles() {
    std::lock_guard<std::mutex> guard(Appends().lock);
    for (const AppendTarget& t : Appends().held) close(t.fd);
    Appends().held.clear();
}

namespace {

int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // File systems without the flag: a hard link fails on an existing name, as the rename must.
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    // Nor hard links (exFAT, FAT): look first. Every caller here is on the frame thread (damaged
    // saves and data files set aside at load), so none of ours can slip in between; a download the
    // worker places under this very name in that moment would still be replaced, a window its own
    // look-then-rename has too.
    struct stat st {};
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return rename(from, to);
}

}  // namespace

bool SpellsAFolder(std::string_view path) {
    const std::vector<std::string_view> names = SplitPathNames(path);
    if (names.empty()) return true;
    const std::string_view last = TrimNameEnd(names.back());
    return last.empty() || last == "." || last == "..";
}

bool IsReadOnly(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

std::string GameFullPath(std::string_view currentFolder, std::string_view path) {
    if (path.empty() || (path[0] != '/' && path[0] != '\\')) return MakeAbsolutePath(currentFolder, path, true);
    // An absolute path that begins with the game folder keeps the game folder's own names: only the
    // names below it are the game's, and the desktop's trimming is theirs.
    const std::string root = GameRoot();
    for (const std::string& prefix : {root, CanonicalRoot(root)}) {
        const std::vector<std::string_view> rootParts = PathComponents(prefix);
        size_t cut = 0;
        size_t matched = 0;
        for (const std::string_view name : SplitPathNames(path)) {
            if (matched == rootParts.size()) break;
            if (name.empty() || name == ".") continue;
            if (name != rootParts[matched]) break;
            ++matched;
            cut = NameEnd(path, name);
        }
        if (matched == rootParts.size() && !rootParts.empty()) {
            while (cut < path.size() && (path[cut] == '/' || path[cut] == '\\')) ++cut;
            return MakeAbsolutePath(MakeAbsolutePath("/", path.substr(0, cut), false), path.substr(cut), true);
        }
    }
    return MakeAbsolutePath(currentFolder, path, true);
}

std::string GameReadPath(std::string_view path) { return GameFullPath(GameRoot(), path); }

std::string RespelledFromGameFolder(std::string_view path) {
    if (path.empty() || (path[0] != '/' && path[0] != '\\')) return std::string(path);
    const std::string root = GameRoot();
    const std::string canonicalRoot = CanonicalRoot(root);
    if (canonicalRoot.empty()) return std::string(path);
    std::string prefix;
    for (const std::string_view name : SplitPathNames(path)) {
        if (name.empty()) continue;
        prefix += '/';
        prefix += name;
        const std::string real = RealPath(prefix);
        if (real.empty()) break;  // the game folder lies in what exists
        if (real != canonicalRoot) continue;
        size_t rest = NameEnd(path, name);
        while (rest < path.size() && (path[rest] == '/' || path[rest] == '\\')) ++rest;
        return root + std::string(path.substr(rest));
    }
    return std::string(path);
}

bool StaysInsideGameFolder(std::string_view path) {
    std::string resolved;
    return ResolveGamePath(GameReadPath(path), resolved);
}

bool ResolveGamePath(std::string_view path, std::string& resolved) {
    Resolved r;
    if (!Resolve(path, r)) return false;
    resolved = r.path;
    return true;
}

bool GamePathExists(std::string_view path) {
    Resolved r;
    struct stat st {};
    return ResolveExisting(path, r) && stat(r.path.c_str(), &st) == 0;
}

bool GamePathIsFolder(std::string_view path) {
    Resolved r;
    struct stat st {};
    return ResolveExisting(path, r) && stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GamePathIsFile(std::string_view path) {
    Resolved r;
    struct stat st {};
    return ResolveExisting(path, r) && stat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t GameFileSize(std::string_view path) {
    Resolved r;
    struct stat st {};
    if (!ResolveExisting(path, r) || stat(r.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

ReadOutcome ReadWithinBound(int64_t size, uint64_t maxBytes, const ReadSomeBytes& read, std::vector<uint8_t>& out) {
    return ReadPieces(size, maxBytes, read, out);
}

ReadOutcome ReadGameFile(std::string_view path, std::string& bytes, uint64_t maxBytes) {
    return ReadOpenGameFile(path, -1, maxBytes, bytes);
}

ReadOutcome ReadGameFile(std::string_view path, std::vector<uint8_t>& bytes, uint64_t maxBytes) {
    return ReadOpenGameFile(path, -1, maxBytes, bytes);
}

ReadOutcome ReadGameFilePrefix(std::string_view path, std::string& bytes, uint64_t maxBytes) {
    return ReadOpenGameFile(path, static_cast<int64_t>(std::min<uint64_t>(maxBytes, INT64_MAX)), maxBytes, bytes);
}

ReadOutcome UnopenedReadOutcome(std::string_view path) {
    // A name for the game folder itself is refused by every door, as one with nothing behind it.
    Resolved r;
    // A look-up that a stop cut short found nothing out: never "missing", which a writer would take
    // as leave to put a new file under the name. A name missing from a folder read whole is missing,
    // also once an earlier read was cut.
    const int cutBefore = ReadsCutByAStop();
    if (!ResolveExisting(path, r) || r.isRoot) {
        return ReadsCutByAStop() != cutBefore ? ReadOutcome::kStopped : ReadOutcome::kMissing;
    }
    struct stat st {};
    return lstat(r.path.c_str(), &st) == 0 ? ReadOutcome::kFailed : ReadOutcome::kMissing;
}

bool WriteGameFile(std::string_view path, std::string_view bytes) {
    StagedGameFile staged;
    if (!staged.Open(path) || !WriteAllToFd(staged.fd(), bytes) || !staged.Commit()) return false;
    // Make the rename itself durable; a failure here no longer endangers the old or new content.
    SyncFolder(Parent(staged.target()));
    return true;
}

bool AppendGameFile(std::string_view path, std::string_view bytes, uint64_t maxBytes) {
    Resolved r;
    if (!Resolve(path, r) || r.isRoot || r.missing > 1 || bytes.size() > maxBytes) return false;
    std::lock_guard<std::mutex> guard(Appends().lock);
    std::vector<AppendTarget>& targets = Appends().held;
    auto held = std::find_if(targets.begin(), targets.end(), [&](const AppendTarget& t) { return t.path == r.path; });
    if (held != targets.end()) {
        // Ours for as long as the name names it; the bytes go through our own descriptor, so a
        // file swapped in after this look is never the one written.
        struct stat own {};
        struct stat named {};
        if (fstat(held->fd, &own) == 0 && lstat(r.path.c_str(), &named) == 0 && named.st_dev == own.st_dev &&
            named.st_ino == own.st_ino) {
            // Read-only now: the line is lost, as for any read-only file.
            if ((named.st_mode & 0222) == 0) return false;
            if (static_cast<uint64_t>(own.st_size) + bytes.size() > maxBytes) return false;
            return WriteAllToFd(held->fd, bytes);
        }
        close(held->fd);
        targets.erase(held);
    }
    // A file of our own in place of the name, holding what the file found there held when nothing
    // else can reach it: a link is not followed, a file with other names not copied.
    StagedGameFile staged;
    if (!staged.Open(r.path)) return false;
    std::vector<uint8_t> found;
    const int old = OpenFileOnly(r.path, O_RDONLY | O_NOFOLLOW);
    // Missing, or a link: nothing to keep. A file that cannot be read is not dropped unread.
    if (old < 0 && errno != ENOENT && errno != ELOOP) return false;
    if (old >= 0) {
        struct stat st {};
        const auto read = [old](void* buffer, size_t count) { return ReadFromFd(old, buffer, count); };
        const bool copied =
            fstat(old, &st) == 0 && (st.st_nlink > 1 || ReadPieces(st.st_size, maxBytes - bytes.size(), read, found) == ReadOutcome::kRead);
        close(old);
        if (!copied) return false;
    }
    if (!WriteAllToFd(staged.fd(), std::string_view(reinterpret_cast<const char*>(found.data()), found.size())) ||
        !WriteAllToFd(staged.fd(), bytes)) {
        return false;
    }
    const int fd = staged.CommitAndKeep();
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    if (targets.size() >= kMaxAppendTargets) {
        close(targets.front().fd);
        targets.erase(targets.begin());
    }
    targets.push_back({r.path, fd});
    return true;
}

int OpenGameFile(std::string_view path, int flags) {
    Resolved r;
    if (!Resolve(path, r) || r.isRoot) return -1;
    if (r.missing > 0 && ((flags & O_CREAT) == 0 || r.missing > 1)) return -1;
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    if (!writes) return OpenFileOnly(r.path, flags);
    // Never into a file found under the name, which another name may reach (a hard link swapped
    // in and out meanwhile): a new file of our own takes the name's place.
    if ((flags & O_TRUNC) == 0) return -1;
    StagedGameFile staged;
    if (!staged.Open(r.path)) return -1;
    const int fd = staged.CommitAndKeep();
    if (fd >= 0 && (flags & O_APPEND) != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    return fd;
}

bool CreateGameFolder(std::string_view path) {
    Resolved r;
    if (!Resolve(path, r) || r.missing != 1 || !CanChange(r.path)) return false;
    const bool ok = mkdir(r.path.c_str(), 0777) == 0;
    NoteOwnChange(r.path, ok, true);
    return ok;
}

bool CreateGameFolders(std::string_view path, const std::function<int(const std::string&)>& make) {
    Resolved r;
    if (!Resolve(path, r)) return false;
    // Create the missing tail one level at a time, outermost first.
    std::vector<std::string> toMake;
    std::string p = r.path;
    for (int i = 0; i < r.missing; ++i) {
        toMake.push_back(p);
        p = Parent(p);
    }
    for (auto it = toMake.rbegin(); it != toMake.rend(); ++it) {
        if (IsReadOnly(Parent(*it))) return false;
        const int rc = make ? make(*it) : (mkdir(it->c_str(), 0777) == 0 ? 0 : errno);
        if (rc != 0) {
            InvalidateFolderListing(Parent(*it));
            if (rc != EEXIST) return false;
            continue;
        }
        NoteFolderEntryAdded(Parent(*it), LastComponent(*it));
    }
    struct stat st {};
    return stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenameGamePath(std::string_view from, std::string_view to, bool replace) {
    Resolved source;
    Resolved target;
    if (!ResolveExisting(from, source) || source.isRoot) return false;
    if (!Resolve(to, target) || target.isRoot || target.missing > 1) return false;
    if (!CanChange(source.path) || !CanChange(target.path)) return false;
    std::string destination = target.path;
    // A folder the rename replaces may be cached under another name too (a link to it).
    struct stat replaced {};
    const bool replacesFolder =
        destination != source.path && lstat(destination.c_str(), &replaced) == 0 && S_ISDIR(replaced.st_mode);
    if (destination == source.path) {
        // The same entry under another letter case: give it the new spelling.
        destination = Parent(source.path) + "/" + target.name;
        if (destination == source.path) return true;
        if (rename(source.path.c_str(), destination.c_str()) != 0) return false;
    } else if (replace) {
        if (rename(source.path.c_str(), destination.c_str()) != 0) return false;
    } else if (RenameNoReplace(source.path.c_str(), destination.c_str()) != 0) {
        return false;
    }
    NoteFolderEntryRemoved(Parent(source.path), LastComponent(source.path));
    NoteFolderEntryAdded(Parent(destination), LastComponent(destination));
    // A folder's cached contents went with its old name; a folder replaced has none left.
    InvalidateFolderListingsUnder(source.path);
    InvalidateFolderListingsUnder(destination);
    if (replacesFolder) ForgetFolderListingOf(replaced.st_dev, replaced.st_ino);
    return true;
}

GameCopyResult CopyGameFile(std::string_view from, std::string_view to, const std::atomic<bool>* stop) {
    Resolved source;
    Resolved target;
    if (!ResolveExisting(from, source) || !Resolve(to, target)) return GameCopyResult::kFailed;
    // Asked before anything else, so a copy onto itself is told apart from every other failure.
    struct stat srcStat {};
    struct stat dstStat {};
    if (stat(source.path.c_str(), &srcStat) == 0 && stat(target.path.c_str(), &dstStat) == 0 &&
        srcStat.st_dev == dstStat.st_dev && srcStat.st_ino == dstStat.st_ino) {
        return GameCopyResult::kSameFile;
    }
    const int in = OpenFileOnly(source.path, O_RDONLY);
    if (in < 0) return GameCopyResult::kFailed;
    const bool ok = CopyIntoGameFile(in, to, stop);
    close(in);
    return ok ? GameCopyResult::kCopied : GameCopyResult::kFailed;
}

bool CopyIntoGameFile(int fromFd, std::string_view to, const std::atomic<bool>* stop) {
    struct stat srcStat {};
    StagedGameFile staged;
    if (fstat(fromFd, &srcStat) != 0 || !S_ISREG(srcStat.st_mode) || !staged.Open(to)) return false;
    bool ok = fchmod(staged.fd(), srcStat.st_mode & 0777) == 0;
    char buffer[65536];
    while (ok) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
        ssize_t n = read(fromFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = WriteAllToFd(staged.fd(), std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (!ok || !staged.Commit()) return false;
    SyncFolder(Parent(staged.target()));
    return true;
}

StagedGameFile::StagedGameFile(StagedGameFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_) {
    other.temp_.clear();
    other.fd_ = -1;
}

StagedGameFile& StagedGameFile::operator=(StagedGameFile&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        fd_ = other.fd_;
        other.temp_.clear();
        other.fd_ = -1;
    }
    return *this;
}

bool ResolveGameFileTarget(std::string_view path, GameFileTarget& out, bool foldersMayBeMissing) {
    Resolved r;
    struct stat st {};
    if (SpellsAFolder(path) || !Resolve(path, r) || r.isRoot || r.name.empty()) return false;
    if (r.missing > 1) {
        if (!foldersMayBeMissing) return false;
        out = GameFileTarget{.path = std::move(r.path)};
        return true;
    }
    if (!CanChange(r.path)) return false;
    out.exists = r.missing == 0 && stat(r.path.c_str(), &st) == 0;
    if (out.exists && !S_ISREG(st.st_mode)) return false;
    out.mode = out.exists ? (st.st_mode & 07777) : 0644;
    out.path = std::move(r.path);
    return true;
}

bool StagedGameFile::Open(std::string_view path) {
    Discard();
    GameFileTarget t;
    if (!ResolveGameFileTarget(path, t)) return false;
    fd_ = CreateAtomicTemp(t.path, temp_);
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    target_ = std::move(t.path);
    if (fchmod(fd_, static_cast<mode_t>(t.mode)) != 0) {
        Discard();
        return false;
    }
    return true;
}

bool StagedGameFile::Commit() {
    const int fd = CommitAndKeep();
    if (fd < 0) return false;
    close(fd);
    return true;
}

int StagedGameFile::CommitAndKeep() {
    if (temp_.empty()) return -1;
    // Renamed before its descriptor (and its lock) goes, so no other writer's clean-up can take it for
    // a leftover first; fsync has already reported any error close could.
    if (fd_ < 0 || fsync(fd_) != 0) return -1;
    // The target is checked again: a symlink planted since Open must not lead the rename elsewhere.
    Resolved r;
    if (!Resolve(target_, r) || r.path != target_ || !CanChange(r.path)) return -1;
    if (rename(temp_.c_str(), target_.c_str()) != 0) return -1;
    temp_.clear();
    const int fd = fd_;
    fd_ = -1;
    // No temporary any more: nothing to keep from the clean-up of leftovers.
    flock(fd, LOCK_UN);
    NoteFolderEntryAdded(Parent(target_), LastComponent(target_));
    return fd;
}

void StagedGameFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool DeleteGameFile(std::string_view path) {
    Resolved r;
    struct stat st {};
    if (!ResolveExisting(path, r) || r.isRoot || lstat(r.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
        !CanChange(r.path)) {
        return false;
    }
    const bool ok = unlink(r.path.c_str()) == 0;
    NoteOwnChange(r.path, ok, false);
    ForgetAppendTarget(r.path);
    return ok;
}

bool DeleteGameFolder(std::string_view path) {
    Resolved r;
    if (!ResolveExisting(path, r) || r.isRoot || !CanChange(r.path)) return false;
    const bool ok = rmdir(r.path.c_str()) == 0;
    NoteOwnChange(r.path, ok, false);
    if (ok) InvalidateFolderListingsUnder(r.path);
    return ok;
}

bool ListGameFolder(std::string_view folder, std::vector<GameFolderEntry>& entries, std::string_view pattern) {
    entries.clear();
    Resolved r;
    if (!ResolveExisting(folder, r)) return false;
    DIR* dir = opendir(r.path.c_str());
    if (dir == nullptr) return false;
    std::vector<std::pair<std::string, GameFolderEntry>> found;
    // A folder of a million names takes seconds to list (the start lists the game folder for fonts):
    // a stop cuts it short, as it cuts the resolver's listing read.
    constexpr size_t kNamesBetweenStopChecks = 4096;
    size_t seen = 0;
    while (dirent* e = readdir(dir)) {
        if (++seen % kNamesBetweenStopChecks == 0 && StopSignalSeen()) {
            closedir(dir);
            NoteStopCutARead();
            return false;
        }
        std::string name = e->d_name;
        if (name == "." || name == ".." || IsReservedName(name)) continue;
        if (!pattern.empty() && !MatchWildcard(pattern, name)) continue;
        GameFolderEntry entry;
        struct stat st {};
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isSymlink = S_ISLNK(st.st_mode);
            if (entry.isSymlink) fstatat(dirfd(dir), name.c_str(), &st, 0);
            entry.isFolder = S_ISDIR(st.st_mode);
            entry.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
        }
        entry.name = name;
        found.emplace_back(FoldNameUtf8(name), std::move(entry));
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    for (auto& f : found) entries.push_back(std::move(f.second));
    return true;
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
    if (pattern == "*" || pattern == "*.*") return true;
    const std::wstring p = Utf8BytesToWide(FoldNameUtf8(pattern));
    const std::wstring n = Utf8BytesToWide(FoldNameUtf8(name));
    // match[i][j]: pattern from i matches name from j.
    std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(n.size() + 1, 0));
    match[p.size()][n.size()] = 1;
    for (size_t i = p.size(); i-- > 0;) {
        for (size_t j = n.size() + 1; j-- > 0;) {
            bool m = false;
            if (p[i] == L'*') {
                m = match[i + 1][j] || (j < n.size() && match[i][j + 1]);
            } else if (p[i] == L'?') {
                // One character, or none in front of a dot or at the end of the name.
                m = (j < n.size() && match[i + 1][j + 1]) || ((j == n.size() || n[j] == L'.') && match[i + 1][j]);
            } else {
                m = j < n.size() && p[i] == n[j] && match[i + 1][j + 1];
            }
            match[i][j] = m ? 1 : 0;
        }
    }
    return match[0][0] != 0;
}
