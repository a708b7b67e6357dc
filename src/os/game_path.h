#pragma once
// Files and folders inside the game folder. Every function takes a path relative to the game folder
// (or absolute, beginning with the game folder spelled exactly, or as its symlinks resolve), with
// either separator and any letter case below the game folder; resolves it case-insensitively; and
// refuses it unless it stays inside the game folder after following symlinks. A refused path has
// read no folder outside the game folder. The check is made at every use, not once, so a symlink
// planted later cannot lead a write outside.
// Names below the game folder lose their trailing dots and spaces (TrimNameEnd) on every path alike:
// a file written as "a.txt." is "a.txt", and is read, found, listed and deleted under either name. The
// game folder's own names are kept as spelled.
// No name below the game folder may be one the program keeps for itself (IsReservedName, its
// temporaries and work folders, in any spelling the file layer takes alike): every call refuses a
// path through one, so the game never reads, writes, makes, renames, copies or deletes one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/read_outcome.h"

// The absolute resolved path, or false when the path holds a NUL or a ".." component or leads
// outside the game folder. The empty path names the game folder itself, which counts as inside.
bool ResolveGamePath(std::string_view path, std::string& resolved);
// The path as the desktop's plain opens take a name: relative to currentFolder, ".." stepping back by
// text and names trimmed (MakeAbsolutePath), but only the names below the game folder: an absolute
// path that begins with the game folder keeps that part as spelled (in the game folder
// "/g/Inc./Game.", "/g/Inc./Game./Data./x" gives "/g/Inc./Game./Data/x"). Absolute; nothing is read.
std::string GameFullPath(std::string_view currentFolder, std::string_view path);
// The path as the readers take a name: GameFullPath from the game folder.
std::string GameReadPath(std::string_view path);
// An absolute path that reaches the game folder under another spelling (a symlink to it or to a
// folder above it) respelled from the game folder as GameRoot spells it; any other path as it is.
// Only the part up to the game folder is followed: the names below it stay the game's to resolve.
std::string RespelledFromGameFolder(std::string_view path);
// Whether a file read of the path stays inside the game folder: GameReadPath, then resolved as
// above. For names that game data gives for reading.
bool StaysInsideGameFolder(std::string_view path);

// Whether the path's last name spells a folder, not a file ("", "new/", "new/ ", "new/. ."): the
// desktop takes no file by such a name. By text alone.
bool SpellsAFolder(std::string_view path);

// A file or folder without any write bit is read-only, as the desktop's read-only attribute: it is
// neither written, replaced, written into nor deleted, even by a process that could override it.
// Takes a resolved path.
bool IsReadOnly(const std::string& path);

bool GamePathExists(std::string_view path);
bool GamePathIsFolder(std::string_view path);
bool GamePathIsFile(std::string_view path);
// Size in bytes of a regular file, -1 when missing or refused.
int64_t GameFileSize(std::string_view path);

// Reading a game file's bytes. Every reader names its bound: a size above any real file of its kind.
// A larger file is refused (kTooLarge) before any of it is read or held; no more than the file held
// when it was opened is read, so one that grows meanwhile costs nothing more. Once a stop signal has
// arrived (StopSignalSeen) a long read ends at its next piece, so no read of a game file holds the
// program's end up (the largest, 2 GiB, takes half a minute on a busy machine): the read gives
// kStopped, never kMissing, and the stop counts as taken from then on (StopCutARead), so no event
// command runs after it and no report is made of it. Anything but kRead leaves the bytes empty.
//
// The rule for any source: `size` bytes are read from it, piece by piece, with `read` (the bytes
// read, 0 at the end, -1 on an error). kTooLarge when size is above maxBytes, kFailed when the
// source gives fewer bytes (or memory runs out), kStopped when a stop cuts the read. The file layer
// reads its archives by this rule.
using ReadSomeBytes = std::function<int64_t(void* buffer, size_t count)>;
[[nodiscard]] ReadOutcome ReadWithinBound(int64_t size, uint64_t maxBytes, const ReadSomeBytes& read,
                                          std::vector<uint8_t>& out);
// A whole game file, opened as OpenGameFile opens it: kMissing when nothing is under the name or the
// name is refused, kFailed when something is there that cannot be read (a folder, a FIFO, no
// permission).
[[nodiscard]] ReadOutcome ReadGameFile(std::string_view path, std::string& bytes, uint64_t maxBytes);
[[nodiscard]] ReadOutcome ReadGameFile(std::string_view path, std::vector<uint8_t>& bytes, uint64_t maxBytes);
// Only the first maxBytes of a game file, however long it is, for a reader that keeps no more.
[[nodiscard]] ReadOutcome ReadGameFilePrefix(std::string_view path, std::string& bytes, uint64_t maxBytes);
// Why a read could not open the path: kMissing when nothing is under the name (or the name is
// refused, the game folder's own names among them), kFailed when something is.
[[nodiscard]] ReadOutcome UnopenedReadOutcome(std::string_view path);

// Replaces the file through a staged file; on failure the old file is untouched. False, as for a
// staged file, when the target is refused, read-only, not a regular file or its folder is missing.
bool WriteGameFile(std::string_view path, std::string_view bytes);
// Appends to the file, creating it when missing; false when it would then hold more than maxBytes.
// Bytes go only into a file this door made itself and still holds: the first append of a run puts
// a file of its own in place of the name (holding the bytes of the file found there when that had
// no other name, a link's target and a file with other names keeping theirs), and later appends
// go into that file for as long as the name names it. So no file that another name can reach is
// ever written, however the names are swapped meanwhile.
bool AppendGameFile(std::string_view path, std::string_view bytes, uint64_t maxBytes);
// Closes the files appends hold, as the end of the program does; the next append starts a file of
// its own again. For a game folder given up while the process lives on (tests).
void LetGoOfAppendedFiles();
// Raw descriptor for callers that stream (open(2) flags, O_CLOEXEC added); -1 on failure or refusal.
// The one open of a name in the game folder. For reading, the name is looked at before anything is
// opened (O_PATH): only a regular file, or a folder where O_DIRECTORY asks for one, is then opened,
// through that look, so no device or FIFO is ever opened and none can be swapped in between;
// anything else is refused as an unreadable file is. For writing (O_TRUNC is required: no file
// found under the name is written in place), the name gets a new empty file of the door's own, put
// in place as WriteGameFile puts one, and the descriptor is that file's: a link's target, or a file
// with other names, keeps its bytes. Appends go through AppendGameFile.
int OpenGameFile(std::string_view path, int flags);

// One level: the parent must exist. An existing folder gives false, as on Windows.
bool CreateGameFolder(std::string_view path);
// A file replaced in two steps, for writers that stream: Open makes a hidden temporary beside the
// target (the atomic writer's names, so a kill leaves nothing the game sees), held locked until
// Commit renames it over the target. Until Commit the target keeps its old bytes; a staged file that
// is never committed is removed. (Several files changed together go through GamePlacement.)
class StagedGameFile {
public:
    StagedGameFile() = default;
    ~StagedGameFile() { Discard(); }
    StagedGameFile(StagedGameFile&& other) noexcept;
    StagedGameFile& operator=(StagedGameFile&& other) noexcept;
    StagedGameFile(const StagedGameFile&) = delete;
    StagedGameFile& operator=(const StagedGameFile&) = delete;

    // False when the target is refused, read-only, a folder, or its folder is missing.
    bool Open(std::string_view path);
    int fd() const { return fd_; }
    // Moves the temporary into place (fsynced, and renamed before it is closed, so it stays locked
    // until then); false leaves the old file.
    bool Commit();
    // The same, but the descriptor stays open and is handed over (now the target's); -1 on failure.
    int CommitAndKeep();
    // Removes the temporary; the target is untouched.
    void Discard();
    const std::string& target() const { return target_; }

private:
    std::string target_;  // resolved
    std::string temp_;
    int fd_ = -1;
};

// Every missing folder along the path, outermost first. `make` makes one (its resolved path; the
// parent exists) and answers 0 or an errno (EEXIST: someone else made it meanwhile, which is fine);
// without it the folders are made directly. An unpack passes its placement's, which can undo them.
bool CreateGameFolders(std::string_view path, const std::function<int(const std::string&)>& make = {});

// A file about to be replaced or made: resolved, inside the game folder, not read-only, not a
// folder, and its own folder exists. `mode` is the permissions it has or will get.
struct GameFileTarget {
    std::string path;
    bool exists = false;
    unsigned mode = 0644;
};
// The one door for every file a game names for writing (texts, copies, saves, exports, downloads,
// screenshots): a name that means the game folder itself ("", ".", " ", ". ."), a folder, a name
// ending in a separator ("new/", "new/ "), anything outside or read-only is refused before anything
// is made, so no writer ever works beside the game folder. With foldersMayBeMissing the target's
// folders may not exist yet (for a writer that makes them once the name has passed); the file is
// then new.
bool ResolveGameFileTarget(std::string_view path, GameFileTarget& out, bool foldersMayBeMissing = false);
// Fails when the destination exists unless replace is true (files only).
bool RenameGamePath(std::string_view from, std::string_view to, bool replace);
enum class GameCopyResult { kCopied, kSameFile, kFailed };
// Copies a file over the destination through a staged file. Both names being one file (any letter
// case, links followed) is refused as kSameFile, whatever else is wrong, and changes nothing.
// `stop` ends a copy under way; the destination then keeps its old bytes.
GameCopyResult CopyGameFile(std::string_view from, std::string_view to, const std::atomic<bool>* stop = nullptr);
// Copies what is left to read of a descriptor over a game file, as CopyGameFile does.
bool CopyIntoGameFile(int fromFd, std::string_view to, const std::atomic<bool>* stop = nullptr);
bool DeleteGameFile(std::string_view path);
// Removes an empty folder; never the game folder itself.
bool DeleteGameFolder(std::string_view path);

struct GameFolderEntry {
    std::string name;   // as spelled on disk
    bool isFolder = false;
    bool isSymlink = false;
    int64_t size = 0;
};
// Entries of a folder ("." and ".." and the names the program keeps for itself left out) whose names
// match the Windows wildcard pattern ("*" any run, "?" one character or none before a dot or the
// end, letter case ignored), sorted by their folded names. An empty pattern lists everything. False
// when the folder is missing or refused, or when a stop signal cut a long listing short (the stop
// then counts as taken, as after a cut read).
bool ListGameFolder(std::string_view folder, std::vector<GameFolderEntry>& entries,
                    std::string_view pattern = {});
bool MatchWildcard(std::string_view pattern, std::string_view name);
