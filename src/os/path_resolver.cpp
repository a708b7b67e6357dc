#include "os/path_resolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/atomic_file.h"
#include "os/case_fold.h"

namespace {

// Sorted by folded name, then by the name's bytes, so the first of a run of equal folded names is
// the first in byte order. A set, so the runtime's own writes update it in place.
using Listing = std::set<std::pair<std::string, std::string>>;

constexpr size_t kMaxCachedFolders = 2048;

// The cached folders form a tree: each is found from its parent by its name, so a look-up costs the
// names of its path, not the text of every prefix of it (a file 2,000 folders down cost the square of
// that). A folder is known by a number that is never given again, so a look-up that lost its folder
// to another thread's change meanwhile finds nothing rather than another folder.
struct CachedFolder {
    uint64_t parent = 0;
    std::string name;
    std::unordered_map<std::string, uint64_t> children;
    std::optional<Listing> listing;
    uint64_t readIn = 0;   // the generation its listing was read from disk in
    uint64_t changes = 0;  // counts changes to its listing: one read while it moved may have missed one
};

constexpr uint64_t kRootFolder = 1;

// The lock guards the tree only: folders are read with it released, so a long listing read by one
// thread never holds up another thread's look-ups.
std::mutex g_cacheLock;
std::unordered_map<uint64_t, CachedFolder> g_folders = {{kRootFolder, CachedFolder{}}};
uint64_t g_nextFolder = kRootFolder + 1;
size_t g_listed = 0;  // folders in the tree with a listing
// A miss reads its folder afresh only once a generation: the frame loop begins one each frame, so a
// start that looks up many missing names in a folder of a hundred thousand reads it once, not each
// time, and a file another program makes is still found by the next frame.
std::atomic<uint64_t> g_generation{1};
std::atomic<bool> g_generationPerLookUp{false};

CachedFolder* FolderNumbered(uint64_t id) {
    const auto it = g_folders.find(id);
    return it == g_folders.end() ? nullptr : &it->second;
}

void ForgetListingOf(CachedFolder& folder) {
    if (folder.listing) --g_listed;
    folder.listing.reset();
}

// The folder `name` in folder `parent`, made in the tree when `make` says so; 0 when there is none.
uint64_t ChildFolder(uint64_t parent, const std::string& name, bool make) {
    CachedFolder* folder = FolderNumbered(parent);
    if (folder == nullptr) return 0;
    if (const auto it = folder->children.find(name); it != folder->children.end()) return it->second;
    if (!make) return 0;
    const uint64_t id = g_nextFolder++;
    folder->children.emplace(name, id);
    g_folders.emplace(id, CachedFolder{.parent = parent, .name = name, .children = {}, .listing = {}});
    return id;
}

// The folder of an absolute "/"-separated path without a trailing "/"; 0 when it is not in the tree.
uint64_t FolderAt(std::string_view path, bool make) {
    uint64_t id = kRootFolder;
    for (size_t pos = 1; id != 0 && pos < path.size();) {
        const size_t end = std::min(path.find('/', pos), path.size());
        id = ChildFolder(id, std::string(path.substr(pos, end - pos)), make);
        pos = end + 1;
    }
    return id;
}

// Forgets a folder and every folder below it.
void DropFolder(uint64_t id) {
    if (id == kRootFolder) {
        g_folders.clear();
        g_folders.emplace(kRootFolder, CachedFolder{});
        g_listed = 0;
        return;
    }
    CachedFolder* folder = FolderNumbered(id);
    if (folder == nullptr) return;
    if (CachedFolder* parent = FolderNumbered(folder->parent)) parent->children.erase(folder->name);
    std::vector<uint64_t> below = {id};
    while (!below.empty()) {
        const auto it = g_folders.find(below.back());
        below.pop_back();
        if (it == g_folders.end()) continue;
        for (const auto& child : it->second.children) below.push_back(child.second);
        ForgetListingOf(it->second);
        g_folders.erase(it);
    }
}

std::atomic<void (*)(const std::string&)> g_readObserver{nullptr};

// Reads an open folder's names; the folder stays open.
void ReadListing(DIR* dir, Listing& out) {
    out.clear();
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The program's own names are never a game's files, even when a crash left one behind.
        if (name == "." || name == ".." || IsReservedName(name)) continue;
        std::string folded = FoldNameUtf8(name);
        out.emplace(std::move(folded), std::move(name));
    }
}

// The folders one look-up reads, opened for it. The first is opened by its path and its real place
// checked once; each folder below one opened here opens from it by its name alone, never through a
// link, so a chain of folders costs one step each and needs no check. A link is opened by its path
// and checked like the first.
class FolderWalk {
public:
    explicit FolderWalk(std::string_view confineTo) : confineTo_(confineTo) {}
    ~FolderWalk() { Close(); }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    enum class Opened { kOpen, kMissing, kOutside };
    // Opens `folder` for reading: kOutside when its real place is not confined, or cannot be told
    // (then nothing in it was read).
    Opened Open(const std::string& folder) {
        int fd = -1;
        // The folders of one look-up each extend the one before, so the last one opened is the
        // parent when it is as long as the text before the last "/".
        const size_t slash = folder.rfind('/');
        if (dir_ != nullptr && slash != std::string::npos && at_ == std::max<size_t>(slash, 1)) {
            fd = ::openat(dirfd(dir_), folder.c_str() + slash + 1, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno != ELOOP && errno != ENOTDIR) return Missing();
        }
        Close();
        if (fd < 0) {
            fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return Missing();
            if (!confineTo_.empty() && !IsConfinedTo(RealPathOf(fd, folder), confineTo_)) {
                ::close(fd);
                return Opened::kOutside;
            }
        }
        dir_ = ::fdopendir(fd);
        if (dir_ == nullptr) {
            ::close(fd);
            return Opened::kMissing;
        }
        at_ = folder.size();
        return Opened::kOpen;
    }
    DIR* dir() const { return dir_; }

private:
    Opened Missing() {
        Close();
        return Opened::kMissing;
    }
    void Close() {
        if (dir_ != nullptr) ::closedir(dir_);
        dir_ = nullptr;
        at_ = 0;
    }

    std::string_view confineTo_;
    DIR* dir_ = nullptr;  // the folder opened last
    size_t at_ = 0;       // the length of its path as walked
};

// The on-disk spelling of `component` in the listing; empty when none matches.
std::string FindIn(const Listing& listing, const std::string& folded, const std::string& component) {
    auto first = listing.lower_bound({folded, std::string()});
    if (first == listing.end() || first->first != folded) return {};
    for (auto e = first; e != listing.end() && e->first == folded; ++e) {
        if (e->second == component) return component;
    }
    return first->second;
}

thread_local FolderListingBatch* t_batch = nullptr;

// The on-disk spelling of `component` inside `folder` (cached as folder number `id`, 0 when it is
// not in the tree), or the empty text when none matches; nothing when the folder really lies outside
// the walk's confinement, which is then not read. On a match that the path goes on below, `id`
// becomes the matched folder's (a path's last name gets none: it is often a file).
std::optional<std::string> MatchComponent(const std::string& folder, uint64_t& id, const std::string& component,
                                          bool goesOn, FolderWalk& walk) {
    const std::string folded = FoldNameUtf8(component);
    // Taken before the read: a listing read across a new generation's start counts as the older one's.
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    uint64_t seen = 0;
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        CachedFolder* cached = FolderNumbered(id);
        if (cached == nullptr) id = 0;
        if (cached != nullptr && cached->listing) {
            std::string found = FindIn(*cached->listing, folded, component);
            if (!found.empty()) {
                id = goesOn ? ChildFolder(id, found, true) : 0;
                return found;
            }
            if (cached->readIn == generation) return std::string();
            if (t_batch != nullptr && !t_batch->reread.insert(id).second) return std::string();
        }
        if (cached != nullptr) seen = cached->changes;
    }
    // Not cached, or a miss: read the folder afresh, so files made by other programs are found too.
    // A folder reached through a link to elsewhere is refused before it is read.
    const FolderWalk::Opened opened = walk.Open(folder);
    if (opened == FolderWalk::Opened::kOutside) return std::nullopt;
    if (opened == FolderWalk::Opened::kMissing) {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        if (CachedFolder* cached = FolderNumbered(id)) {
            ForgetListingOf(*cached);
            ++cached->changes;
        }
        return std::string();
    }
    if (auto observer = g_readObserver.load(std::memory_order_relaxed)) observer(folder);
    Listing listing;
    ReadListing(walk.dir(), listing);
    std::string found = FindIn(listing, folded, component);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    // A change to this folder meanwhile (another thread's write) may be missing from what was read:
    // it is used once but not kept. Folders dropped meanwhile are gone from the tree.
    const CachedFolder* still = id != 0 ? FolderNumbered(id) : nullptr;
    if (still == nullptr) id = 0;
    if (still != nullptr && still->changes == seen) {
        if (g_listed >= kMaxCachedFolders) {
            // Full: the tree begins again with this folder's path alone, so a look-up deeper than
            // the bound still goes on from here.
            DropFolder(kRootFolder);
            id = FolderAt(folder, true);
        }
        CachedFolder& cached = g_folders.at(id);
        if (!cached.listing) ++g_listed;
        cached.listing = std::move(listing);
        cached.readIn = generation;
    }
    if (!found.empty() && id != 0) id = goesOn ? ChildFolder(id, found, true) : 0;
    return found;
}

std::string FolderKey(std::string_view folder) {
    std::string key = NormalizeSeparators(folder);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// A name the runtime itself added or removed: a cached listing changes in place.
void ChangeCachedListing(std::string_view absoluteFolder, std::string_view name, bool added) {
    std::string key = FolderKey(absoluteFolder);
    std::pair<std::string, std::string> entry{FoldNameUtf8(name), std::string(name)};
    std::lock_guard<std::mutex> lock(g_cacheLock);
    CachedFolder* folder = FolderNumbered(FolderAt(key, false));
    if (folder == nullptr) return;
    ++folder->changes;
    if (!folder->listing) return;
    if (added) {
        folder->listing->insert(std::move(entry));
    } else {
        folder->listing->erase(entry);
    }
}

}  // namespace

FolderListingBatch::FolderListingBatch() : previous_(t_batch) { t_batch = this; }

FolderListingBatch::~FolderListingBatch() { t_batch = previous_; }

std::string NormalizeSeparators(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

std::string_view TrimNameEnd(std::string_view name) {
    if (name == "." || name == "..") return name;
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

std::vector<std::string_view> SplitPathNames(std::string_view path) {
    std::vector<std::string_view> names;
    // Deep paths are split at every look-up: one allocation, not one per doubling.
    names.reserve(static_cast<size_t>(std::count_if(path.begin(), path.end(), [](char c) { return c == '/' || c == '\\'; })) + 1);
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            names.push_back(path.substr(start));
            return names;
        }
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

std::string TrimNameEnds(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::string_view name : SplitPathNames(path)) {
        out += TrimNameEnd(name);
        const size_t after = NameEnd(path, name);
        if (after < path.size()) out += path[after];  // the separator as it stands
    }
    return out;
}

std::string SameNameKey(std::string_view path) {
    std::string key;
    for (std::string_view name : SplitPathNames(path)) {
        name = TrimNameEnd(name);
        if (name.empty() || name == ".") continue;
        if (!key.empty()) key += '/';
        key += name;
    }
    return FoldNameUtf8(key);
}

std::string MakeAbsolutePath(std::string_view currentFolder, std::string_view path, bool trimNames) {
    std::vector<std::string_view> parts;
    const auto add = [&parts](std::string_view text, bool trim) {
        for (std::string_view name : SplitPathNames(text)) {
            if (trim) name = TrimNameEnd(name);
            if (name == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!name.empty() && name != ".") {
                parts.push_back(name);
            }
        }
    };
    if (path.empty() || (path[0] != '/' && path[0] != '\\')) add(currentFolder, false);
    add(path, trimNames);
    std::string full;
    for (std::string_view p : parts) {
        full += '/';
        full += p;
    }
    return full.empty() ? "/" : full;
}

std::string RealPathOf(int fd, const std::string& openedAs) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char kernels[PATH_MAX];
    const ssize_t n = ::readlink(link, kernels, sizeof kernels);
    if (n > 0 && static_cast<size_t>(n) < sizeof kernels && kernels[0] == '/') {
        return std::string(kernels, static_cast<size_t>(n));
    }
    char* named = realpath(openedAs.c_str(), nullptr);
    if (named == nullptr) return {};
    std::string real = named;
    free(named);
    struct stat opened {};
    struct stat now {};
    if (::fstat(fd, &opened) != 0 || ::stat(real.c_str(), &now) != 0 || opened.st_dev != now.st_dev ||
        opened.st_ino != now.st_ino) {
        return {};
    }
    return real;
}

std::string RealPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return {};
    std::string real = RealPathOf(fd, path);
    ::close(fd);
    return real;
}

bool IsInsideFolder(std::string_view path, std::string_view folder) {
    if (path == folder || folder == "/") return !path.empty() && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool IsConfinedTo(std::string_view realPath, std::string_view folder) {
    if (!IsInsideFolder(realPath, folder)) return false;
    const std::string_view below = realPath.substr(std::min(realPath.size(), folder.size()));
    for (const std::string_view name : SplitPathNames(below)) {
        if (IsReservedName(name)) return false;
    }
    return true;
}

void SetFolderReadObserverForTest(void (*observer)(const std::string& folder)) {
    g_readObserver.store(observer, std::memory_order_relaxed);
}

std::string ResolvePathCaseInsensitive(std::string_view absolutePath, int* missingComponents,
                                       std::string_view knownPrefix, std::string_view confineTo) {
    if (missingComponents != nullptr) *missingComponents = 0;
    if (absolutePath.find('\0') != std::string_view::npos) return {};
    std::string path = NormalizeSeparators(absolutePath);
    if (path.empty() || path[0] != '/') return {};

    std::string current = "/";
    size_t pos = 1;
    if (!knownPrefix.empty() && knownPrefix.back() == '/' && path.compare(0, knownPrefix.size(), knownPrefix) == 0) {
        current.assign(knownPrefix.data(), knownPrefix.size() - 1);
        if (current.empty()) current = "/";
        pos = knownPrefix.size();
    }

    if (g_generationPerLookUp.load(std::memory_order_relaxed)) BeginFolderListingGeneration();
    int missing = 0;
    FolderWalk walk(confineTo);
    uint64_t id = 0;  // `current`'s folder in the cache
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        id = FolderAt(current, true);
    }
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        size_t end = slash == std::string::npos ? path.size() : slash;
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return {};
        std::string onDisk;
        if (missing == 0) {
            std::optional<std::string> match = MatchComponent(current, id, component, pos < path.size(), walk);
            if (!match) return {};
            onDisk = std::move(*match);
        }
        if (onDisk.empty()) {
            ++missing;
            onDisk = component;
        }
        if (current.back() != '/') current += '/';
        current += onDisk;
    }
    if (missingComponents != nullptr) *missingComponents = missing;
    return current;
}

void InvalidateFolderListing(std::string_view absoluteFolder) {
    const std::string key = FolderKey(absoluteFolder);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    if (CachedFolder* folder = FolderNumbered(FolderAt(key, false))) {
        ForgetListingOf(*folder);
        ++folder->changes;
    }
}

void NoteFolderEntryAdded(std::string_view absoluteFolder, std::string_view name) {
    ChangeCachedListing(absoluteFolder, name, true);
}

void NoteFolderEntryRemoved(std::string_view absoluteFolder, std::string_view name) {
    ChangeCachedListing(absoluteFolder, name, false);
}

void InvalidateFolderListingsUnder(std::string_view absoluteFolder) {
    const std::string key = FolderKey(absoluteFolder);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    if (const uint64_t id = FolderAt(key, false); id != 0) DropFolder(id);
}

void BeginFolderListingGeneration() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

void SetFolderListingGenerationPerLookUpForTest(bool each) { g_generationPerLookUp.store(each, std::memory_order_relaxed); }
