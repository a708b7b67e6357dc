#include "os/path_resolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "os/atomic_file.h"
#include "os/case_fold.h"
#include "os/stop_signals.h"

namespace {

// Sorted by folded name, then by the name's bytes, so the first of a run of equal folded names is
// the first in byte order. A set, so the runtime's own writes update it in place.
using Listing = std::set<std::pair<std::string, std::string>>;

// The cache's bounds: past either one it is emptied and begins again. Listings are one per folder;
// paths are one per way a folder was walked to, and links that lead back (`A -> .`) give one folder
// endless paths, so they are bounded on their own. A real game walks to a few hundred folders; the
// paths' bound is a few MB of memory.
constexpr size_t kMaxCachedFolders = 2048;
constexpr size_t kMaxCachedPaths = 16384;
// A listing read looks at the stop signal once in this many names: a folder of a million names
// takes seconds to read.
constexpr size_t kNamesBetweenStopChecks = 4096;
// How long after the end of the stamp of a folder's last change a read must begin to be taken as the
// folder's state from then on (see TimesTell): the kernel stamps with a clock that ticks every few
// milliseconds and may lag the clock the read is timed by, so a change just after the read may get
// the stamp of one before it. A listing read sooner is checked again at the next miss, as git does
// for racily clean index entries.
constexpr int64_t kRacyWindowNs = 100'000'000;
// What a stamp with no nanoseconds in it stands for: any moment of its second.
constexpr int64_t kWholeSecondNs = 1'000'000'000;

// A folder as the disk knows it, whatever name reaches it: a link to it and its own path share one
// listing, and one's own writes change it under every name.
struct FolderIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderIdentity&) const = default;
};
struct FolderIdentityHash {
    size_t operator()(const FolderIdentity& f) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(f.ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(f.dev));
    }
};
FolderIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

struct FolderListing {
    std::optional<Listing> names;  // none while a read is under way, or once dropped
    // The names in the temporaries' pattern the read found (never in `names`): a writer cleans up its
    // leftovers from them rather than reading the folder again.
    std::vector<std::string> temporaries;
    timespec mtime{};              // the folder's times when the read began
    timespec ctime{};
    bool timesTell = false;  // unchanged times mean unchanged names (see TimesTell)
    uint64_t checkedIn = 0;  // the generation it was last read in, or its folder found unchanged in
    uint64_t changes = 0;    // counts changes to it: a read while it moved may have missed one
};

// The cached folders' paths form a tree: each is found from its parent by its name, so a look-up
// costs the names of its path, not the text of every prefix of it (a file 2,000 folders down cost the
// square of that). A path is known by a number that is never given again, so a look-up that lost its
// folder to another thread's change meanwhile finds nothing rather than another folder. What a path
// holds is the listing of the folder it led to.
struct CachedFolder {
    uint64_t parent = 0;
    std::string name;
    std::unordered_map<std::string, uint64_t> children;
    std::optional<FolderIdentity> leadsTo;  // the folder the path led to when last read or checked
    uint64_t boundIn = 0;                   // the generation the path was last found to lead there in
};

constexpr uint64_t kRootFolder = 1;

// The lock guards the tree and the listings only: folders are read with it released, so a long
// listing read by one thread never holds up another thread's look-ups. The tree and the listings are
// never destroyed: freeing a listing of a million names at exit held up the end by a second or more.
std::mutex g_cacheLock;
auto& g_folders = *new std::unordered_map<uint64_t, CachedFolder>{{kRootFolder, CachedFolder{}}};
auto& g_listings = *new std::unordered_map<FolderIdentity, FolderListing, FolderIdentityHash>;
uint64_t g_nextFolder = kRootFolder + 1;
uint64_t g_emptied = 0;  // counts the times the whole cache was emptied
// The folders a stop cut a read of short: another read would be cut too, so none is made in this
// process, also once the cache has been emptied (so they are kept apart from it). Bounded by the cut
// reads NoteReadCut keeps, one entry each: a cut comes only after a stop, and each holds thousands of
// names beside which the entry is nothing.
auto& g_cutFolders = *new std::unordered_set<FolderIdentity, FolderIdentityHash>;
// A miss trusts a listing read in this generation without a look at the disk: the frame loop begins
// one each frame, so a file another program makes is found by the next frame, and many misses in
// one frame cost nothing. In a later generation a look at the folder's times says whether it must be
// read again.
std::atomic<uint64_t> g_generation{1};
std::atomic<bool> g_generationPerLookUp{false};

CachedFolder* FolderNumbered(uint64_t id) {
    const auto it = g_folders.find(id);
    return it == g_folders.end() ? nullptr : &it->second;
}

FolderListing* ListingOf(const std::optional<FolderIdentity>& folder) {
    if (!folder) return nullptr;
    const auto it = g_listings.find(*folder);
    return it == g_listings.end() ? nullptr : &it->second;
}

void DropListing(const FolderIdentity& folder) {
    if (FolderListing* listing = ListingOf(folder)) {
        listing->names.reset();
        listing->temporaries.clear();
        ++listing->changes;
    }
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameTimes(const struct stat& st, const FolderListing& listing) {
    return SameTime(st.st_mtim, listing.mtime) && SameTime(st.st_ctim, listing.ctime);
}

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// File systems whose own code sets a folder's modification and change times on every create,
// removal and rename in it, whoever makes the change; how finely they stamp is TimesTell's business.
// overlayfs gives a merged folder its upper folder's times, and every change through the overlay is
// made there (a folder only in the lower layer is copied up first), so its times move too. Others
// (FUSE, such as exFAT's driver, whose times are the daemon's to give; network file systems whose
// times lag the server's; FAT, whose times are two seconds coarse where they are kept at all) are
// not known to: a miss there reads the folder again once a generation. Unknown, or not told, is "no".
bool FolderTimesMove(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlayfs
            return true;
        default:
            return false;
    }
}

// Whether a listing read of the folder, begun at `readStart`, may be trusted while the folder's
// times stay as `st` has them: only where they move on every change, and only when the read began
// after every moment the last change's stamp stands for (with kRacyWindowNs to spare), since a change
// later within that stamp leaves the times as they were. Times with no nanoseconds in them (ext4 with
// 128-byte inodes, ext3) are whole seconds: a stamp of second S stands for all of S, so a read that
// began in S is checked again until a read begins past S + 1 s + the window.
bool TimesTell(int fd, const struct stat& st, const timespec& readStart) {
    const bool wholeSeconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    const int64_t stampEnds =
        std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) + (wholeSeconds ? kWholeSecondNs : 0);
    return Nanoseconds(readStart) - stampEnds >= kRacyWindowNs && FolderTimesMove(fd);
}

// Whether a listing kept of the folder `st` describes answers for it now: read or checked in this
// generation, or in an earlier one while the times say nothing changed since.
bool ListingHolds(const FolderListing& listing, const struct stat& st, uint64_t generation) {
    return listing.names && (listing.checkedIn == generation || (listing.timesTell && SameTimes(st, listing)));
}

// Empties the cache, listings and paths alike.
void EmptyCache() {
    g_folders.clear();
    g_folders.emplace(kRootFolder, CachedFolder{});
    g_listings.clear();
    ++g_emptied;
}

// The folder `name` in folder `parent`, made in the tree when `make` says so; 0 when there is none.
// A tree full to its bound is emptied, listings and all, and gives 0 too: the look-up under way goes
// on outside the tree, reading what it needs, and the next one begins the tree again.
uint64_t ChildFolder(uint64_t parent, const std::string& name, bool make) {
    CachedFolder* folder = FolderNumbered(parent);
    if (folder == nullptr) return 0;
    if (const auto it = folder->children.find(name); it != folder->children.end()) return it->second;
    if (!make) return 0;
    if (g_folders.size() >= kMaxCachedPaths) {
        EmptyCache();
        return 0;
    }
    const uint64_t id = g_nextFolder++;
    folder->children.emplace(name, id);
    g_folders.emplace(id, CachedFolder{.parent = parent, .name = name, .children = {}, .leadsTo = {}, .boundIn = 0});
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

// Forgets a path and every path below it, with the listings of the folders they led to: whatever
// name reaches those folders reads them again.
void DropFolder(uint64_t id) {
    if (id == kRootFolder) {
        EmptyCache();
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
        if (it->second.leadsTo) DropListing(*it->second.leadsTo);
        g_folders.erase(it);
    }
}

std::atomic<void (*)(const std::string&)> g_readObserver{nullptr};

struct FolderRead {
    Listing names;
    std::vector<std::string> temporaries;  // see FolderListing
};

// Reads an open folder's names; the folder stays open. False when a stop signal cut the read short.
bool ReadListing(DIR* dir, FolderRead& out) {
    out = {};
    size_t names = 0;
    while (dirent* e = readdir(dir)) {
        if (++names % kNamesBetweenStopChecks == 0 && StopSignalSeen()) return false;
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // The program's own names are never a game's files, even when a crash left one behind.
        if (IsReservedName(name)) {
            if (IsAtomicTempName(name)) out.temporaries.push_back(std::move(name));
            continue;
        }
        std::string folded = FoldNameUtf8(name);
        out.names.emplace(std::move(folded), std::move(name));
    }
    return true;
}

// A read of the folder that a stop cut short. What it had gathered is kept, never freed: the program
// is on its way out, and freeing the names of a folder of a million took a third of a second of its
// end. The folder is not read again (each further look-up in it read thousands of names to be cut),
// so at most one read a folder is kept, and one begun after the stop holds a few thousand names.
void NoteReadCut(const FolderIdentity& identity, FolderRead&& read) {
    static auto& left = *new std::vector<FolderRead>;
    std::lock_guard<std::mutex> lock(g_cacheLock);
    left.push_back(std::move(read));
    g_cutFolders.insert(identity);
}

// Whether a read of `identity` may be kept: nothing emptied the cache or changed the folder's listing
// (another thread's write, which the read may have missed) since it began.
bool StillAsWhenReadBegan(const FolderIdentity& identity, uint64_t seen, uint64_t emptied) {
    const auto it = g_listings.find(identity);
    return emptied == g_emptied && it != g_listings.end() && it->second.changes == seen;
}

void KeepRead(FolderListing& listing, FolderRead&& read, const struct stat& st, bool timesTell, uint64_t generation) {
    listing.names = std::move(read.names);
    listing.temporaries = std::move(read.temporaries);
    listing.mtime = st.st_mtim;
    listing.ctime = st.st_ctim;
    listing.timesTell = timesTell;
    listing.checkedIn = generation;
}

enum class ListedBy { kKeptListing, kRead, kStopped, kUnreadable };

// The one rule by which both a look-up and a writer's clean-up take the names of a folder open as
// `fd`: the listing kept of it while that holds (ListingHolds), else a read of it (`openForRead`
// gives the folder opened for reading, or null), kept as its listing unless something changed the
// listing or emptied the cache meanwhile (StillAsWhenReadBegan). The read's start is taken before
// the folder's times are looked at, so a change made while it runs leaves times the read is not
// trusted for. A folder a stop cut a read of is not read again (g_cutFolders). `answer(identity, names,
// temporaries, kept)` is called under the cache's lock with the names that answer and whether they
// are (now) the folder's listing; `emptied()` just before, when keeping them emptied the full cache.
// `folder` names the folder to the read observer.
template <typename OpenForRead, typename Answer, typename Emptied>
ListedBy ListOpenFolder(int fd, const std::string& folder, uint64_t generation, OpenForRead&& openForRead,
                        Answer&& answer, Emptied&& emptied) {
    timespec readStart{};
    ::clock_gettime(CLOCK_REALTIME, &readStart);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return ListedBy::kUnreadable;
    const FolderIdentity identity = IdentityOf(st);
    uint64_t seen = 0;
    uint64_t emptiedBefore = 0;
    {
        // Reached by another name, or unchanged since it was read: the listing it has serves.
        std::lock_guard<std::mutex> lock(g_cacheLock);
        FolderListing& listing = g_listings[identity];
        if (ListingHolds(listing, st, generation)) {
            listing.checkedIn = std::max(listing.checkedIn, generation);
            answer(identity, *listing.names, listing.temporaries, true);
            return ListedBy::kKeptListing;
        }
        if (g_cutFolders.count(identity) != 0) return ListedBy::kStopped;
        seen = listing.changes;
        emptiedBefore = g_emptied;
    }
    DIR* dir = openForRead();
    if (dir == nullptr) return ListedBy::kUnreadable;
    if (auto observer = g_readObserver.load(std::memory_order_relaxed)) observer(folder);
    FolderRead read;
    if (!ReadListing(dir, read)) {
        NoteReadCut(identity, std::move(read));
        return ListedBy::kStopped;
    }
    const bool timesTell = TimesTell(fd, st, readStart);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    // What was read is used once but not kept when it may lack a change made meanwhile.
    if (!StillAsWhenReadBegan(identity, seen, emptiedBefore)) {
        answer(identity, read.names, read.temporaries, false);
        return ListedBy::kRead;
    }
    if (g_listings.size() > kMaxCachedFolders) {
        EmptyCache();
        emptied();
    }
    FolderListing& listing = g_listings[identity];
    KeepRead(listing, std::move(read), st, timesTell, generation);
    answer(identity, *listing.names, listing.temporaries, true);
    return ListedBy::kRead;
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

// The on-disk spelling of `component` inside `folder` (cached as path number `id`, 0 when it is not
// in the tree), or the empty text when none matches; nothing when the folder really lies outside the
// walk's confinement (then it is not read), or when a stop signal cut its listing's read short: a
// look-up the stop cut answers nothing rather than "missing", so no write takes the name for free.
// On a match that the path goes on below, `id` becomes the matched folder's (a path's last name gets
// none: it is often a file).
std::optional<std::string> MatchComponent(const std::string& folder, uint64_t& id, const std::string& component,
                                          bool goesOn, FolderWalk& walk) {
    const std::string folded = FoldNameUtf8(component);
    // Taken before any look at the disk: what is read across a new generation's start counts as the
    // older one's.
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    const auto matched = [&](std::string found) {
        if (!found.empty() && id != 0) id = goesOn ? ChildFolder(id, found, true) : 0;
        return found;
    };
    const auto bind = [&](const FolderIdentity& to) {
        if (CachedFolder* cached = id != 0 ? FolderNumbered(id) : nullptr) {
            cached->leadsTo = to;
            cached->boundIn = generation;
        }
    };
    std::optional<FolderIdentity> check;  // a listing whose folder's times say whether it still holds
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        CachedFolder* cached = FolderNumbered(id);
        if (cached == nullptr) id = 0;
        const FolderListing* listing = cached != nullptr ? ListingOf(cached->leadsTo) : nullptr;
        if (listing != nullptr && listing->names) {
            std::string found = FindIn(*listing->names, folded, component);
            if (!found.empty()) return matched(std::move(found));
            if (cached->boundIn == generation && listing->checkedIn == generation) return std::string();
            if (t_batch != nullptr && !t_batch->reread.insert(id).second) return std::string();
            if (listing->timesTell) check = cached->leadsTo;
        }
    }
    if (check) {
        // The path still leads to that folder and nothing came or went in it since it was read:
        // one look at its times instead of a read of every name.
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IdentityOf(st) == *check) {
            std::lock_guard<std::mutex> lock(g_cacheLock);
            CachedFolder* cached = FolderNumbered(id);
            FolderListing* listing = ListingOf(check);
            if (cached != nullptr && cached->leadsTo == check && listing != nullptr && listing->names &&
                SameTimes(st, *listing)) {
                listing->checkedIn = std::max(listing->checkedIn, generation);
                cached->boundIn = generation;
                return matched(FindIn(*listing->names, folded, component));
            }
        }
    }
    // Not cached, or it may have changed: open the folder, so files made by other programs are found
    // too. A folder reached through a link to elsewhere is refused before it is read.
    const FolderWalk::Opened opened = walk.Open(folder);
    if (opened == FolderWalk::Opened::kOutside) return std::nullopt;
    std::string found;
    const ListedBy listed =
        opened == FolderWalk::Opened::kMissing
            ? ListedBy::kUnreadable
            : ListOpenFolder(
                  dirfd(walk.dir()), folder, generation, [&walk] { return walk.dir(); },
                  [&](const FolderIdentity& identity, const Listing& names, const std::vector<std::string>&, bool kept) {
                      if (FolderNumbered(id) == nullptr) id = 0;
                      if (kept) bind(identity);
                      found = matched(FindIn(names, folded, component));
                  },
                  // Full: the cache begins again with this folder's path alone, so a look-up deeper
                  // than the bound still goes on from here.
                  [&] { id = FolderAt(folder, true); });
    switch (listed) {
        case ListedBy::kUnreadable: {
            std::lock_guard<std::mutex> lock(g_cacheLock);
            if (CachedFolder* cached = FolderNumbered(id)) cached->leadsTo.reset();
            return std::string();
        }
        case ListedBy::kStopped:
            // Counts as the stop taken, as a file read it cuts: nothing acts on what was not read.
            NoteStopCutARead();
            return std::nullopt;
        case ListedBy::kKeptListing:
        case ListedBy::kRead:
            break;
    }
    return found;
}

std::string FolderKey(std::string_view folder) {
    std::string key = NormalizeSeparators(folder);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// The folder an absolute path leads to now, links followed.
std::optional<FolderIdentity> FolderIdentityAt(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return IdentityOf(st);
}

// A name the runtime itself added or removed: the folder's cached listing changes in place, under
// whatever name it was read.
void ChangeCachedListing(std::string_view absoluteFolder, std::string_view name, bool added) {
    const std::optional<FolderIdentity> folder = FolderIdentityAt(FolderKey(absoluteFolder));
    if (!folder) return;
    std::pair<std::string, std::string> entry{FoldNameUtf8(name), std::string(name)};
    std::lock_guard<std::mutex> lock(g_cacheLock);
    FolderListing* listing = ListingOf(folder);
    if (listing == nullptr) return;
    ++listing->changes;
    if (!listing->names) return;
    if (added) {
        listing->names->insert(std::move(entry));
    } else {
        listing->names->erase(entry);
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
    const std::optional<FolderIdentity> now = FolderIdentityAt(key);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    if (now) DropListing(*now);
    if (CachedFolder* folder = FolderNumbered(FolderAt(key, false))) {
        if (folder->leadsTo) DropListing(*folder->leadsTo);
        folder->leadsTo.reset();
    }
}

void ForgetFolderListingOf(uint64_t device, uint64_t inode) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    DropListing(FolderIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode)});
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

FolderTemporaries ListFolderTemporaries(int dirFd, const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    if (g_generationPerLookUp.load(std::memory_order_relaxed)) BeginFolderListingGeneration();
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    std::unique_ptr<DIR, int (*)(DIR*)> own(nullptr, ::closedir);
    const auto openForRead = [&own, dirFd] {
        // A descriptor of its own, so the read leaves the caller's where it was.
        const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        own.reset(fd >= 0 ? ::fdopendir(fd) : nullptr);
        if (own == nullptr && fd >= 0) ::close(fd);
        return own.get();
    };
    const auto answer = [&names](const FolderIdentity&, const Listing&, const std::vector<std::string>& temporaries,
                                 bool) { names = temporaries; };
    switch (ListOpenFolder(dirFd, folder, generation, openForRead, answer, [] {})) {
        case ListedBy::kKeptListing:
        case ListedBy::kRead:
            return FolderTemporaries::kListed;
        case ListedBy::kStopped:
            return FolderTemporaries::kStopped;
        case ListedBy::kUnreadable:
            break;
    }
    return FolderTemporaries::kUnreadable;
}

size_t CachedPathCountForTest() {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    return g_folders.size();
}

uint64_t CacheEmptyingsForTest() {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    return g_emptied;
}

void SetFolderListingGenerationPerLookUpForTest(bool each) { g_generationPerLookUp.store(each, std::memory_order_relaxed); }
