#pragma once
// Files placed over game files as one change. A download or an unpack writes its files into a
// hidden work folder of the game root first (the game never sees it, and another writer of the same
// names never takes its files for leftovers); GamePlacement then moves them over their targets one
// by one, keeps each file it replaced in the work folder, and can put all of them back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class GameWorkFolder {
public:
    GameWorkFolder() = default;
    ~GameWorkFolder() { Remove(); }
    GameWorkFolder(const GameWorkFolder&) = delete;
    GameWorkFolder& operator=(const GameWorkFolder&) = delete;

    // Makes the folder and holds it (a lock), so no clean-up takes it while it is in use.
    bool Create();
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // A new file of the folder, open for writing; -1 when it cannot be made.
    int CreateFile(const std::string& name);
    // Removes the folder and everything in it, unless it holds the journal of a change that could
    // not be put back whole (the next start's sweep takes it then); the lock goes either way.
    void Remove();

private:
    std::string path_;
    int fd_ = -1;
};

// While one lives, the undo of a placement and the removal of a work folder on its thread count
// into `steps`: once as they begin and once for every file or folder they put back or remove. Not 0
// says that what is left of a worker is its clean-up, which the program's end waits for longer than
// for a transfer; a count that still grows tells a clean-up that a slow disk makes long from one
// that no longer moves.
class CleanUpReport {
public:
    explicit CleanUpReport(std::atomic<uint64_t>& steps);
    ~CleanUpReport();
    CleanUpReport(const CleanUpReport&) = delete;
    CleanUpReport& operator=(const CleanUpReport&) = delete;

private:
    std::atomic<uint64_t>* previous_;
};

// Removes the work folders that a killed run left behind (those nobody holds). One killed while it
// moved files into place has its journal: what those moves replaced is put back first.
void SweepGameWorkFolders();

// A file told apart by what a rename and a remount keep: its size and modification time. Inode
// numbers are not kept: FAT-family file systems number files as they read them in, so after a
// reboot or a cache eviction a placed file has another number, and an old file may have its former.
struct FilePrint {
    int64_t size = -1;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const FilePrint&) const = default;
};

class GamePlacement {
public:
    explicit GamePlacement(const GameWorkFolder& work) : work_(work) {}
    // Whatever was neither completed nor undone (an exception left the caller) is undone.
    ~GamePlacement();
    GamePlacement(const GamePlacement&) = delete;
    GamePlacement& operator=(const GamePlacement&) = delete;
    // Every missing folder along `path` (a game path), outermost first. Each is made in the work
    // folder, written down and then moved into place, so Undo, or the sweep after a kill, removes it
    // again while it is empty and still the folder made here.
    bool MakeFolders(std::string_view path);
    // Moves the work folder's file `name` over `target` (a game path), which keeps its permissions
    // when it exists (where the file system keeps any). False when the target is refused (as for a
    // staged file) or the move fails; nothing changed for this file then. With copyAcross, a target
    // on another file system is copied (`stop` ends the copy); such a copy cannot be undone.
    bool Place(const std::string& name, std::string_view target, bool copyAcross = false,
               const std::atomic<bool>* stop = nullptr);
    // Puts every replaced file back and removes every new file and folder, the last made first. A
    // target the game has written since it was placed keeps the game's file. Where a replaced file
    // cannot go back, the journal stays, and the work folder with it, for the next start's sweep.
    void Undo();
    // The change is whole: each folder written into is synced once, and the journal goes. A stop
    // skips the syncs still to come (the change stays whole; the system writes the folders back in
    // its own time), so a quit never waits for thousands of them.
    void Complete(const std::atomic<bool>* stop = nullptr);

private:
    struct Placed {
        std::string target;  // resolved
        std::string backup;  // the replaced file's name in the work folder; empty for a new file
        FilePrint print;     // of the placed file, to tell it from one the game wrote since
    };
    int MakeFolder(const std::string& path);
    int Replace(const std::string& name, const std::string& target, Placed& placed);
    int ReplaceKeepingAside(const std::string& name, const std::string& target, const FilePrint& print,
                            const std::string& backup);
    bool Journal(char kind, const std::string& work, const std::string& backup, const std::string& target,
                 const FilePrint* print);
    void EndJournal();

    const GameWorkFolder& work_;
    std::string root_;     // the game folder, for the journal's relative names
    int journalFd_ = -1;  // each change is written down before it is made, so a kill can be undone
    int foldersTried_ = 0;
    std::vector<Placed> placed_;
    std::vector<std::string> made_;  // resolved, in the order made
    std::unordered_set<std::string> folders_;
};

// How a file that exists is replaced: exchanged with the new one; where the file system cannot
// exchange, kept under a second name (a hard link) while the new one takes its place; where it has
// no hard links either (FAT, exFAT), moved into the work folder before the new one moves in.
// kCheckedRename is kRename on a file system that also refuses a rename that never replaces: each
// move then checks that its target is free just before it renames.
enum class PlacementMove { kExchange, kLink, kRename, kCheckedRename };
struct PlacementTestSeam {
    // The ways before it fail as on a file system without them; kRename and after also refuse
    // permission changes, as FAT does for modes it cannot hold.
    PlacementMove first = PlacementMove::kExchange;
    // Runs after a placement's target check and after each change it makes or undoes on disk.
    std::function<void()> betweenSteps;
};
// Tests take each way on any file system; the default seam restores the real behaviour. Set it only
// while nothing is placed.
void SetPlacementSeamForTest(PlacementTestSeam seam);
