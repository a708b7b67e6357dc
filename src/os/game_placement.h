#pragma once
// Files placed over game files as one change. A download or an unpack writes its files into a
// hidden work folder of the game root first (the game never sees it, and another writer of the same
// names never takes its files for leftovers); GamePlacement then moves them over their targets one
// by one, keeps each file it replaced in the work folder, and can put all of them back.
#include <atomic>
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
    // Removes the folder and everything in it.
    void Remove();

private:
    std::string path_;
    int fd_ = -1;
};

// Removes the work folders that a killed run left behind (those nobody holds). One killed while it
// moved files into place has its journal: what those moves replaced is put back first.
void SweepGameWorkFolders();

class GamePlacement {
public:
    explicit GamePlacement(const GameWorkFolder& work) : work_(work) {}
    ~GamePlacement() { EndJournal(); }
    GamePlacement(const GamePlacement&) = delete;
    GamePlacement& operator=(const GamePlacement&) = delete;
    // Moves the work folder's file `name` over `target` (a game path), which keeps its permissions
    // when it exists. False when the target is refused (as for a staged file) or the move fails;
    // nothing changed for this file then. With copyAcross, a target on another file system is
    // copied (`stop` ends the copy); such a copy cannot be undone.
    bool Place(const std::string& name, std::string_view target, bool copyAcross = false,
               const std::atomic<bool>* stop = nullptr);
    // Puts every replaced file back and removes every new one, the last placed first.
    void Undo();
    // The change is whole: each folder written into is synced once, and the journal goes. A stop
    // skips the syncs still to come (the change stays whole; the system writes the folders back in
    // its own time), so a quit never waits for thousands of them.
    void Complete(const std::atomic<bool>* stop = nullptr);

private:
    struct Placed {
        std::string target;  // resolved
        std::string backup;  // the replaced file's name in the work folder; empty for a new file
    };
    bool Journal(const std::string& name, const std::string& target, const std::string& backup);
    void EndJournal();

    const GameWorkFolder& work_;
    std::string root_;     // the game folder, for the journal's relative names
    int journalFd_ = -1;  // each move is written down before it is made, so a kill can be undone
    std::vector<Placed> placed_;
    std::unordered_set<std::string> folders_;
};
