#pragma once
// Files placed over game files as one change. A download or an unpack writes its files into a
// hidden work folder of the game root first (the game never sees it, and another writer of the same
// names never takes its files for leftovers); GamePlacement then moves them over their targets one
// by one, keeps each file it replaced in the work folder, and can put all of them back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
// into `steps`: once as they begin and once for every file or folder they put back or remove; so
// does a sync of a whole file system that a change waits for before its journal goes. Not 0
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
// moved files into place has its journal: what those moves replaced is put back first, and the undo
// is made durable before the journal goes. The records are taken folder by folder, each folder
// reached from the game folder's own descriptor without following any link and opened about once; the
// placed files go back into the work folder, which is emptied side by side. So the time and memory
// follow the journal's size, whatever the records name. A folder stays as it is, and one line on the
// error output names it and why, when its journal is larger than any change writes (it is not read:
// its backups may matter), when a record's target lies through a link (the program writes none
// such), when the journal asks for more work than its size allows, when a backup could not be put
// back or its target looked at, when the undo could not be made durable, or when the journal could
// not be removed. The program sweeps once per start, before the game runs: a sweep later, on the
// frame thread, would stop the game for as long as the journals take. A stop signal ends the sweep at
// the next record, with nothing said: the journal stays whole, and the next start takes it again.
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

// One file of a change: the work folder's file `name` goes over `target` (a game path).
struct PlacementFile {
    std::string name;
    std::string target;
};

class FoldersBelow;

// A change is written down whole, and that record made durable, before any of it is made; so the
// next start's sweep can undo a run killed at any point, also by a power cut. Names in the work folder
// that begin with "journal" are the placement's own. Every target is written down by its real path
// below the game folder, with no link in it, and every move reaches its folder from the game folder's
// descriptor by that path, following no link (or keeps to the folder it reached so before): a link
// swapped in after the checks never leads a move elsewhere.
class GamePlacement {
public:
    explicit GamePlacement(const GameWorkFolder& work);
    // Whatever was neither completed nor undone (an exception left the caller) is undone.
    ~GamePlacement();
    GamePlacement(const GamePlacement&) = delete;
    GamePlacement& operator=(const GamePlacement&) = delete;
    // Writes down the whole change: every missing folder along each of `folders` (game paths), each
    // made in the work folder for now, and each file's move. Each staged file gets the permissions of
    // the target it replaces (where the file system keeps any) and a modification time from before
    // this call, in the whole even seconds FAT keeps, which no write of the game's can carry from now
    // on: that tells the placed file from one the game writes over it later. The records are made
    // durable, with those times, in one sync (the staged files' bytes are the caller's to sync).
    // Once per placement; a stop is checked between folders (those of one path too) and between
    // files. False when stopped, when a target is refused (as for a staged file; its folders may be
    // among `folders`), the change's record, folders included, would be larger than any the sweep
    // reads (found before any folder is made), or the record cannot be written: nothing in the game
    // folder changed then.
    bool Begin(const std::vector<std::string>& folders, const std::vector<PlacementFile>& files,
               const std::atomic<bool>* stop = nullptr);
    // Moves into place the folders Begin wrote down for `path`, outermost first, so Undo, or the sweep
    // after a kill, removes each again while it is empty and still the folder made here. A folder the
    // game made meanwhile is taken as it is. False when one of them cannot be made where Begin meant
    // it to go.
    bool MakeFolders(std::string_view path);
    // Moves the file `name` over `target`, as Begin wrote them down. False when they were not written
    // down, the target is refused or changed since (another file or a file where there was none, or
    // none where there was one), or the move fails; nothing changed for this file then. With
    // copyAcross, a target on another file system is copied (`stop` ends the copy); such a copy
    // cannot be undone.
    bool Place(const std::string& name, std::string_view target, bool copyAcross = false,
               const std::atomic<bool>* stop = nullptr);
    // Puts every replaced file back and removes every new folder, the last made first; new files
    // (and, where names were exchanged, the placed ones) go back into the work folder, whose removal
    // takes them. A target the game has written since it was placed keeps the game's file. The undo
    // is made durable before the journal goes. Where a replaced file cannot go back, the journal
    // stays, and the work folder with it, for the next start's sweep.
    void Undo();
    // The change is whole: what it moved is made durable, and only then does the journal go. Each
    // folder written into is synced; many, or those left when a stop comes, in one sync of the
    // file system, so a quit never waits for thousands of folder syncs. False when a sync fails: the
    // change is then undone, as Undo does, since a power cut could otherwise keep part of it with no
    // journal to undo it by.
    bool Complete(const std::atomic<bool>* stop = nullptr);

private:
    enum class Way { kExchange, kLink, kAside };
    // Paths below the game folder are kept twice: resolved, as the game-path functions give them
    // (the caller's identity for them, and the listings' cache), and real, relative to the game
    // folder with no link in it (what is written down and moved).
    struct Planned {
        std::string target;  // as the caller gave it
        std::string path;    // resolved when written down
        std::string real;
        bool replaces = false;
        FilePrint print;     // of the staged file, to tell it from one the game wrote since
    };
    struct PlannedFolder {
        std::string work;  // its name in the work folder
        std::string real;
    };
    struct Placed {
        std::string target;  // resolved
        std::string real;
        std::string backup;  // the replaced file's name in the work folder; empty for a new file
        std::string work;    // the placed file's name in the work folder before it moved
        FilePrint print;
    };
    bool PlanFolders(const std::string& path, const std::atomic<bool>* stop);
    bool PlanFile(const PlacementFile& file, int64_t before);
    bool RealFolder(const std::string& resolved, std::string& real);
    bool JournalText(const std::vector<PlacementFile>& files, std::string& journal) const;
    bool WriteJournal(const std::string& journal);
    Way ProbeWay();
    int MakeFolder(const std::string& path);
    int Replace(const std::string& name, int folderFd, const char* target, Placed& placed);
    bool ExchangeBack(const std::string& backup, int folderFd, const char* target);
    void RemoveMadeFolders(std::unordered_set<std::string>& changed);
    bool SyncFolders(const std::unordered_set<std::string>& folders, const std::atomic<bool>* stop);
    void EndJournal();

    const GameWorkFolder& work_;
    std::string root_;      // the game folder, resolved
    std::string realRoot_;  // the game folder with its links resolved
    int rootFd_ = -1;
    std::unique_ptr<FoldersBelow> below_;  // the folders moves reach, from rootFd_
    int journalFd_ = -1;   // the change written down, so a kill can be undone
    int64_t journalBytes_ = 0;  // of the records planned so far
    bool begun_ = false;
    Way way_ = Way::kExchange;  // how this change replaces existing files
    std::unordered_map<std::string, Planned> planned_;       // by name in the work folder
    std::vector<std::string> plannedFolders_;                // resolved, outermost first
    std::unordered_map<std::string, PlannedFolder> folderPlans_;  // by resolved path
    std::unordered_map<std::string, std::string> folderKeys_;     // SameNameKey -> resolved
    std::unordered_map<std::string, std::string> realFolders_;    // resolved -> real, of folders that exist
    std::vector<Placed> placed_;
    std::vector<std::string> made_;  // resolved, in the order made
    std::unordered_set<std::string> folders_;  // real, of the folders written into
};

// How a file that exists is replaced, chosen once per change by a try in the work folder: exchanged
// with the new one; where the file system cannot exchange, kept under a second name (a hard link)
// while the new one takes its place; where it has no hard links either (FAT, exFAT), moved into the
// work folder before the new one moves in. kCheckedRename is kRename on a file system that also
// refuses a rename that never replaces: each move then checks that its target is free just before
// it renames.
enum class PlacementMove { kExchange, kLink, kRename, kCheckedRename };
struct PlacementTestSeam {
    // The ways before it fail as on a file system without them; kRename and after also refuse
    // permission changes, as FAT does for modes it cannot hold.
    PlacementMove first = PlacementMove::kExchange;
    // Runs once a change is written down, after a placement's target check and after each change it
    // makes or undoes on disk.
    std::function<void()> betweenSteps;
    // When not 0, the steps a sweep may take for each journal, whatever its size.
    uint64_t sweepSteps = 0;
    // Told after each sync, whatever it answered: the descriptor synced (O_RDONLY), and whether its
    // whole file system was synced or only the folder's entries.
    std::function<void(int fd, bool fileSystem)> synced = {};
    // When not 0, the largest journal a change may write and a sweep reads (no larger than the real one).
    int64_t journalMaxBytes = 0;
    // Told of each look-up a sweep makes that a name filter could spare: a record's folder opened, or
    // a name looked at in it or in the work folder.
    std::function<void()> lookedUp = {};
};
// Tests take each way on any file system; the default seam restores the real behaviour. Set it only
// while nothing is placed.
void SetPlacementSeamForTest(PlacementTestSeam seam);
