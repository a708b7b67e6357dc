#pragma once
// Windows-style paths on a case-sensitive disk. Each existing component is matched against its
// folder's (cached) listing by simple case folding: the exact spelling wins, else the first match in
// byte order. A component that does not exist keeps the spelling it was given. A folder has one
// cached listing, known by its device and inode, whatever name (a link) reaches it. A miss answers
// from a listing read or checked in this generation (BeginFolderListingGeneration: once a frame),
// for a path found to lead to that folder in this generation; in a later one it reads the folder
// again unless the path still leads to the same folder and its times are as when it was read, that
// read began past every moment the stamp of the folder's last change stands for (a few ticks; a
// whole second where the times carry no nanoseconds), and its file system is known to move a
// folder's times on every change (not FUSE, network or FAT: there once a generation). So a file
// another program makes is found by the next frame. When it cannot tell (a stat or statfs fails),
// it reads the folder.
// Bounds: at most 2,048 folders' listings and 16,384 paths walked to them (links that lead back
// give one folder endless paths); past either the whole cache is emptied and the look-up under way
// goes on reading what it needs, answering as before; at exit it is left as it is, not freed. A stop
// signal cuts a long listing read short; that look-up then answers nothing (the empty path), never
// "missing", and so does every later one that would read the folder, also after the cache was
// emptied (it is never read again in this process: that read would be cut too). The names the
// program keeps for itself (IsReservedName) are not listed, so they never resolve.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// "\" becomes "/", runs of "/" collapse to one.
std::string NormalizeSeparators(std::string_view path);

// The names of a path between its separators ("/" and "\" alike), in order, empty ones included;
// each a view into `path`. The one place a path is split into names.
std::vector<std::string_view> SplitPathNames(std::string_view path);

// A name as the desktop takes it for every file and folder below the game folder, whether it is
// written, read, found, listed or deleted: its trailing dots and spaces are dropped ("a.txt. ." is
// "a.txt", "..." is nothing). "." and ".." step rather than name, and stay as they are.
std::string_view TrimNameEnd(std::string_view name);
// The path with TrimNameEnd applied to each of its names; separators are kept as they stand.
std::string TrimNameEnds(std::string_view path);
// The key under which the file layer takes two spellings of a path alike: each name trimmed of
// trailing dots and spaces, the names the resolver skips (empty ones and ".") dropped, the rest
// joined with "/" and case-folded; so "d//x.txt", "./d/x.txt" and "D/X.TXT." are one.
std::string SameNameKey(std::string_view path);
// Where `name`, a view into `path` from SplitPathNames, ends in it.
inline size_t NameEnd(std::string_view path, std::string_view name) {
    return static_cast<size_t>(name.data() - path.data()) + name.size();
}

// The absolute "/"-separated form of a path, made by text alone: "\" and "/" both split; empty and
// "." components are skipped and ".." removes the previous one (never above the root). A path that
// does not start with a separator is taken relative to currentFolder (absolute). trimNames applies
// TrimNameEnd to the path's names (a name trimmed to nothing is skipped), never to currentFolder's;
// archive look-ups keep the names as given.
std::string MakeAbsolutePath(std::string_view currentFolder, std::string_view path, bool trimNames);

// Resolves an absolute path (either separator). Returns the resolved absolute path, without a
// trailing "/" unless it is "/" itself, and sets *missingComponents to how many trailing components
// do not exist on disk. "." components are dropped; a ".." component, a relative path or a NUL byte
// gives the empty text. When the path starts with knownPrefix (an absolute folder spelled as on
// disk, ending in "/"), resolution starts after it. With confineTo (a folder with its symlinks
// resolved), a folder whose real place is not confined to it (IsConfinedTo) is never read: the path
// gives the empty text. The folders one look-up reads open one from the other, so a look-up that
// reads every folder along a path walks it once, not once per folder.
std::string ResolvePathCaseInsensitive(std::string_view absolutePath, int* missingComponents = nullptr,
                                       std::string_view knownPrefix = {}, std::string_view confineTo = {});

// The path with every symlink resolved (realpath); empty when some part of it is missing. One walk
// of the path: where it really is comes from the file it opens.
std::string RealPath(const std::string& path);
// Where an open file or folder really is (any descriptor, O_PATH ones too): as the kernel names it
// (/proc), else by realpath of the name it was opened by, while that still names the same file;
// empty when neither tells.
std::string RealPathOf(int fd, const std::string& openedAs);
// Whether an absolute "/"-separated path is the folder itself or lies below it, by text.
bool IsInsideFolder(std::string_view path, std::string_view folder);
// Whether a real path (RealPath) lies inside the folder and passes through no name the program keeps
// for itself below it: a link with a harmless name reaches none of them either.
bool IsConfinedTo(std::string_view realPath, std::string_view folder);

// Tests watch which folders the resolver reads from disk (not those it finds cached); null stops.
// Set it only while no other thread resolves paths.
void SetFolderReadObserverForTest(void (*observer)(const std::string& folder));
// How many paths the cache's tree holds now, and how many times the whole cache was emptied so far.
size_t CachedPathCountForTest();
uint64_t CacheEmptyingsForTest();

// Begins a new generation of listings: a look-up that misses in a folder whose listing was read in
// an earlier one checks it again (see above); one read or checked in this generation answers the
// miss as it stands (the program's own changes are in it). The frame loop calls this once a frame; until its first call,
// the whole start is one generation. Any thread.
void BeginFolderListingGeneration();
// The names in the temporaries' pattern (IsAtomicTempName) in the folder open as dirFd, for a
// writer's clean-up of its leftovers: from the folder's cached listing when a miss would take it as
// it stands (see above), so a write into a folder of a million names reads none of them; else from a
// read of the folder (`folder` names it to the read observer), kept as its listing. kStopped when a
// stop signal cut that read, or an earlier one of the folder, short and kUnreadable when the folder
// could not be read: then `names` is empty and nothing is known of its leftovers.
enum class FolderTemporaries { kListed, kStopped, kUnreadable };
[[nodiscard]] FolderTemporaries ListFolderTemporaries(int dirFd, const std::string& folder,
                                                     std::vector<std::string>& names);
// Tests that write their fixtures behind the program's back between look-ups (as another program
// would between frames) have each look-up, ListFolderTemporaries' too, begin a generation; the test
// main sets it.
void SetFolderListingGenerationPerLookUpForTest(bool each);

// The runtime's own create, rename and delete call these so the cached listings stay true, under
// every name that reaches the folder.
void InvalidateFolderListing(std::string_view absoluteFolder);
// Forgets the paths below the folder and the listings of the folders they led to.
void InvalidateFolderListingsUnder(std::string_view absoluteFolder);
// A folder the runtime removed or replaced (a rename over it), by its stat from before: its listing
// goes, whatever name reaches it.
void ForgetFolderListingOf(uint64_t device, uint64_t inode);
// A name the runtime itself made or removed in a folder: the cached listing (if any) is updated in
// place rather than read again, so writing many files into one folder stays linear.
void NoteFolderEntryAdded(std::string_view absoluteFolder, std::string_view name);
void NoteFolderEntryRemoved(std::string_view absoluteFolder, std::string_view name);

// While one lives on a thread, a look-up there that misses re-reads each cached folder at most once.
// For a writer that makes many new names (an unpack): the cache already knows the names it made
// itself, and reading a folder again for every new name would cost the square of their count.
class FolderListingBatch {
public:
    FolderListingBatch();
    ~FolderListingBatch();
    FolderListingBatch(const FolderListingBatch&) = delete;
    FolderListingBatch& operator=(const FolderListingBatch&) = delete;
    std::unordered_set<uint64_t> reread;  // folders this batch has read again after a miss, by cache number

private:
    FolderListingBatch* previous_;
};
