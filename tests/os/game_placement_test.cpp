#include "os/game_placement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/atomic_file.h"
#include "os/child_run.h"
#include "os/game_path.h"
#include "os/journal_fixture.h"
#include "os/path_resolver.h"
#include "os/placement_kill.h"
#include "os/scoped_game_folder.h"
#include "os/unpack_steps.h"
#include "support/allocation_peak.h"
#include "support/checked_build.h"

namespace {

// A journal record as an earlier version wrote it: the id, the backup's name and the target.
std::string JournalRecord(const std::string& id, const std::string& backup, const std::string& target) {
    return JournalFields({id, backup, target});
}

bool WriteWorkFile(GameWorkFolder& work, const std::string& name, const std::string& bytes) {
    const int fd = work.CreateFile(name);
    const bool ok = fd >= 0 && WriteAllToFd(fd, bytes);
    if (fd >= 0) close(fd);
    return ok;
}

// Gives every file and folder under `folder` another inode, as a remount of a FAT-family disk does:
// names, sizes and modification times stay. Every new one is taken while every old one is still in
// use, so no file ends with a number that any file had before.
void Renumber(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files, folders;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_symlink()) (e.is_directory() ? folders : files).push_back(e.path());
    }
    const std::string mark = ".renumbered";
    for (const auto& file : files) {
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        const std::string copy = file.string() + mark;
        std::filesystem::copy_file(file, copy);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    }
    for (const auto& f : folders) std::filesystem::create_directory(f.string() + mark);
    for (const auto& file : files) std::filesystem::rename(file.string() + mark, file);
    // Deepest first, so each folder's entries are already renumbered when they move.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.string() > b.string(); });
    for (const auto& f : folders) {
        for (const auto& e : std::filesystem::directory_iterator(f)) {
            std::filesystem::rename(e.path(), f.string() + mark + "/" + e.path().filename().string());
        }
        std::filesystem::remove(f);
        std::filesystem::rename(f.string() + mark, f);
    }
}

// A reboot between a killed run and the next start. Where the run gives a command that mounts the
// scratch disk again (the exFAT stage of CI does), that command; elsewhere every file gets another
// inode as such a remount gives it.
void MountAgain(const std::filesystem::path& game) {
    const char* command = std::getenv("DUNRO_TEST_REMOUNT");
    if (command == nullptr || *command == '\0') {
        Renumber(game);
        return;
    }
    ASSERT_EQ(chdir("/"), 0);  // a current folder on the disk would keep it mounted
    const int rc = std::system(command);
    ASSERT_EQ(chdir(dunro_test::ScratchRoot().c_str()), 0);
    ASSERT_EQ(rc, 0) << command;
}

struct Way {
    const char* what;
    PlacementMove move;
};
constexpr Way kWays[] = {
    {"exchange", PlacementMove::kExchange},
    {"hard link", PlacementMove::kLink},
    {"rename aside, no modes", PlacementMove::kRename},
    {"rename aside, moves checked first", PlacementMove::kCheckedRename},
};

// One change of the shape an unpack makes: two new folders, a file replaced, a new file, another
// file replaced. The staged files carry the whole second `staged` as their time, as a disk that
// keeps whole seconds (FAT, exFAT) gives them.
bool PlaceTheChange(GameWorkFolder& work, GamePlacement& placement, time_t staged = time(nullptr)) {
    bool ok = true;
    const timespec times[2] = {{staged, 0}, {staged, 0}};  // exfat-fuse ignores a change of one alone
    for (const char* name : {"e0", "e1", "e2"}) {
        ok = ok && WriteWorkFile(work, name, std::string("new ") + name) && utimensat(work.fd(), name, times, 0) == 0;
    }
    return ok &&
           placement.Begin({"new/deep"}, {{"e0", "a.txt"}, {"e1", "NEW/deep/c.txt"}, {"e2", "SUB/B.TXT"}}) &&
           placement.MakeFolders("new/deep") && placement.Place("e0", "a.txt") &&
           placement.Place("e1", "NEW/deep/c.txt") && placement.Place("e2", "SUB/B.TXT");
}

TEST(GamePlacement, EachWayPlacesAndUndoes) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        ScopedGameFolder game("placement_ways");
        WriteFixtureFile(game / "a.txt", "old a");
        WriteFixtureFile(game / "sub/b.txt", "old b");
        chmod((game / "a.txt").c_str(), 0600);
        const ScopedPlacementSeam seam({way.move, {}});
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        GamePlacement placement(work);
        // Staged in a second still to come, which the time Begin gives placed files never is, however
        // long Begin waits to run: only that time tells the game's write below from the placed file.
        const time_t staged = time(nullptr) + 10;
        ASSERT_TRUE(PlaceTheChange(work, placement, staged));
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "new e0");
        EXPECT_EQ(ReadFixtureFile(game / "new/deep/c.txt"), "new e1");
        EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "new e2");
        if (way.move < PlacementMove::kRename && dunro_test::ScratchKeepsModes()) {
            EXPECT_EQ(std::filesystem::status(game / "a.txt").permissions(), std::filesystem::perms(0600));
        }
        // The game writes one of the placed files before the change is undone, at the placed file's
        // size and in the second it was staged in (where the disk keeps whole seconds, both then
        // carry the same time): its write stays.
        ASSERT_TRUE(WriteGameFile("sub/b.txt", "gam e2"));
        const timespec sameSecond[2] = {{staged, 0}, {staged, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (game / "sub/b.txt").c_str(), sameSecond, 0), 0);
        placement.Undo();
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
        EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "gam e2");
        work.Remove();
        EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));

        // The same change completed stays, folders included.
        ASSERT_TRUE(work.Create());
        GamePlacement again(work);
        ASSERT_TRUE(PlaceTheChange(work, again));
        again.Complete();
        work.Remove();
        EXPECT_EQ(PathsUnder(game.path()),
                  (std::vector<std::string>{"a.txt", "new", "new/deep", "new/deep/c.txt", "sub", "sub/b.txt"}));
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "new e0");
    }
}

// A change names each target by its real path, whatever link inside the game folder the caller's
// path went through: the next start's sweep, which follows no link, still undoes a run killed with
// the whole change made, and has nothing to say.
TEST(GamePlacement, AChangeThroughALinkInsideTheGameFolderIsWrittenDownByItsRealPath) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("placement_real_path");
    WriteFixtureFile(game / "sub/b.txt", "old b");
    std::filesystem::create_directory_symlink("sub", game / "inner");
    const KilledRun run = RunKilledAtStep(PlacementMove::kExchange, 1 << 30, [] {
        // Left to the process's end, which runs no destructor: its change stays open.
        auto* work = new GameWorkFolder;
        auto* placement = new GamePlacement(*work);
        const std::vector<std::string> folders = {"inner/new"};
        const std::vector<PlacementFile> files = {{"e0", "inner/b.txt"}, {"e1", "inner/new/c.txt"}};
        if (!work->Create() || !WriteWorkFile(*work, "e0", "new b") || !WriteWorkFile(*work, "e1", "new c") ||
            !placement->Begin(folders, files) || !placement->MakeFolders("inner/new")) {
            return false;
        }
        return placement->Place("e0", "inner/b.txt") && placement->Place("e1", "inner/new/c.txt");
    });
    ASSERT_EQ(run, KilledRun::kFinished);
    ASSERT_EQ(ReadFixtureFile(game / "sub/new/c.txt"), "new c");
    testing::internal::CaptureStderr();
    SweepGameWorkFolders();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"inner", "sub", "sub/b.txt"}));
    EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "old b");
}

// A folder of the game that a link to a folder outside replaces after a move's checks (here right
// after them, and again before the undo, with files outside that carry the placed files' prints)
// leads no move out of the game folder: each move and each undo reaches its folder from the game
// folder without following a link (or keeps to the folder it reached so before), never through the
// link. Once the folder is back, the change ends undone, whether by the undo or the next start.
TEST(GamePlacement, AFolderSwappedForALinkAfterTheChecksLeadsNoMoveOut) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        ScopedGameFolder game("placement_swap");
        const std::filesystem::path outside = dunro_test::MakeScratchDir("placement_swap_outside");
        WriteFixtureFile(game / "sub/a.txt", "old a");
        WriteFixtureFile(outside / "a.txt", "out a");
        const auto swap = [&](bool out) {
            if (out) {
                std::filesystem::rename(game / "sub", game / "sub.real");
                std::filesystem::create_directory_symlink(outside, game / "sub");
            } else {
                std::filesystem::remove(game / "sub");
                std::filesystem::rename(game / "sub.real", game / "sub");
            }
        };
        bool armed = false;
        const ScopedPlacementSeam seam({way.move, [&] {
                                           if (!armed) return;
                                           armed = false;
                                           swap(true);
                                       }});
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        ASSERT_TRUE(WriteWorkFile(work, "e0", "new a"));
        ASSERT_TRUE(WriteWorkFile(work, "e1", "new n"));
        GamePlacement placement(work);
        ASSERT_TRUE(placement.Begin({}, {{"e0", "sub/a.txt"}, {"e1", "sub/n.txt"}}));
        armed = true;
        const bool placedAsTheLinkCame = placement.Place("e0", "sub/a.txt");
        EXPECT_EQ(PathsUnder(outside), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(ReadFixtureFile(outside / "a.txt"), "out a");
        swap(false);

        if (!placedAsTheLinkCame) {
            ASSERT_TRUE(placement.Place("e0", "sub/a.txt"));
        }
        ASSERT_EQ(ReadFixtureFile(game / "sub/a.txt"), "new a");
        ASSERT_TRUE(placement.Place("e1", "sub/n.txt"));
        for (const char* name : {"a.txt", "n.txt"}) {
            struct stat placed {};
            ASSERT_EQ(stat((game / "sub" / name).c_str(), &placed), 0);
            WriteFixtureFile(outside / name, ReadFixtureFile(game / "sub" / name));
            const timespec times[2] = {placed.st_mtim, placed.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, (outside / name).c_str(), times, 0), 0);
        }
        swap(true);
        placement.Undo();
        EXPECT_EQ(PathsUnder(outside), (std::vector<std::string>{"a.txt", "n.txt"}));
        EXPECT_EQ(ReadFixtureFile(outside / "a.txt"), "new a");
        EXPECT_EQ(ReadFixtureFile(outside / "n.txt"), "new n");
        swap(false);
        work.Remove();
        testing::internal::CaptureStderr();
        SweepGameWorkFolders();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"sub", "sub/a.txt"}));
        EXPECT_EQ(ReadFixtureFile(game / "sub/a.txt"), "old a");
    }
}

// A run killed at any point of its change (after the target check or after any single change on
// disk, folders included) is undone whole by the next sweep: every old file back, every new file
// and folder gone, no work folder left. Also when the disk was mounted again in between (a reboot)
// and every file has another inode number; and, where the run gives a command that takes the disk's
// driver away with all it had not yet written (the exFAT stage of CI does), after such a power cut.
TEST(GamePlacement, ASweepUndoesARunKilledAtAnyStep) {
    const char* cut = std::getenv("DUNRO_TEST_CUT");
    enum class After { kKill, kRemount, kPowerCut };
    for (const After after : {After::kKill, After::kRemount, After::kPowerCut}) {
        if (after == After::kPowerCut && (cut == nullptr || *cut == '\0')) continue;
        for (const Way& way : kWays) {
            for (int killAt = 1;; ++killAt) {
                SCOPED_TRACE(std::string(way.what) +
                             (after == After::kRemount    ? ", remounted"
                              : after == After::kPowerCut ? ", power cut"
                                                          : "") +
                             ", killed at step " + std::to_string(killAt));
                ScopedGameFolder game("placement_kill");
                WriteFixtureFile(game / "a.txt", "old a");
                WriteFixtureFile(game / "sub/b.txt", "old b");
                const KilledRun run = RunKilledAtStep(
                    way.move, killAt,
                    [] {
                        // Left to the process's end, which runs no destructor: a run that gets
                        // through every step still ends with its change open.
                        auto* work = new GameWorkFolder;
                        auto* placement = new GamePlacement(*work);
                        return work->Create() && PlaceTheChange(*work, *placement);
                    },
                    after == After::kPowerCut ? cut : nullptr);
                ASSERT_NE(run, KilledRun::kFailed);
                if (after != After::kKill) MountAgain(game.path());
                SweepGameWorkFolders();
                EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
                EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
                EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "old b");
                if (run == KilledRun::kFinished) {
                    // Two folders (2 steps each), the change written down and three files (2 or 3
                    // steps each) were passed.
                    EXPECT_GE(killAt, 12);
                    break;
                }
            }
        }
    }
}

// A finished change leaves nothing to undo, and a folder still held is never swept.
TEST(GamePlacement, ACompletedChangeStaysAndALiveFolderIsKept) {
    ScopedGameFolder game("placement_done");
    WriteFixtureFile(game / "a.txt", "old a");
    GameWorkFolder work;
    ASSERT_TRUE(work.Create());
    ASSERT_TRUE(WriteWorkFile(work, "e0", "new a"));
    GamePlacement placement(work);
    ASSERT_TRUE(placement.Begin({}, {{"e0", "A.TXT"}}));
    ASSERT_TRUE(placement.Place("e0", "A.TXT"));
    placement.Complete();
    SweepGameWorkFolders();
    EXPECT_TRUE(std::filesystem::exists(work.path()));
    EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "new a");
    work.Remove();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game.path()), {}), 1);
}

// A change that is neither completed nor undone (an exception left its caller) is undone when the
// placement goes, folders included; the backups would go with the work folder otherwise.
TEST(GamePlacement, AChangeLeftOpenIsUndone) {
    ScopedGameFolder game("placement_open");
    WriteFixtureFile(game / "a.txt", "old a");
    WriteFixtureFile(game / "sub/b.txt", "old b");
    GameWorkFolder work;
    ASSERT_TRUE(work.Create());
    {
        GamePlacement placement(work);
        ASSERT_TRUE(PlaceTheChange(work, placement));
    }
    work.Remove();
    EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
    EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "old b");
    EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
}

// A stop while a large change is written down ends it after the folder in hand, whichever paths
// the folders come from: the program's end waits for a worker only once it is cleaning up, so
// thousands of folders must not pass first.
TEST(GamePlacement, AStopWhileAChangeIsWrittenDownEndsItAtTheNextFolder) {
    std::vector<std::string> manyPaths;
    for (int i = 0; i < 100; ++i) manyPaths.push_back("unz/f" + std::to_string(i));
    {
        ScopedGameFolder game("placement_stop_begin");
        std::atomic<bool> stop{false};
        int stepsAfterStop = 0;
        const ScopedPlacementSeam seam({PlacementMove::kExchange, [&] {
                                           if (stop.load()) ++stepsAfterStop;
                                           stop.store(true);
                                       }});
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        GamePlacement placement(work);
        EXPECT_FALSE(placement.Begin(manyPaths, {}, &stop));
        EXPECT_LE(stepsAfterStop, 1);
        placement.Undo();
        work.Remove();
        EXPECT_TRUE(PathsUnder(game.path()).empty());
    }
}

// A path `depth` folders deep of one-letter names below `top`.
std::string DeepPath(const std::string& top, int depth) {
    std::string path = top;
    for (int i = 1; i < depth; ++i) path += "/a";
    return path;
}

// The names a work folder holds.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A change whose record would pass the largest journal the sweep reads is refused whole, folders
// included, and found before anything is made: no folder waits in the work folder and no journal is
// written. Five paths 1,900 folders deep write 18 MB of folder records alone (each names its folder's
// whole path); four write 14.5 MB, which 700 files in the deepest folder take past the bound. With the
// sanitizers' checks, paths a fifth as deep against a twenty-fifth of the bound tell the same.
TEST(GamePlacement, AChangeTooLargeToWriteDownIsRefusedBeforeAnythingIsMade) {
    constexpr int kDepth = dunro_test::kCheckedBuild ? 380 : 1900;
    const ScopedPlacementSeam seam({PlacementMove::kExchange, {}, 0, {}, dunro_test::kCheckedBuild ? (16 << 20) / 25 : 0});
    const struct Case {
        const char* what;
        int paths;
        int files;
    } cases[] = {{"folders only", 5, 0}, {"folders that fit, with files", 4, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("placement_too_large");
        WriteFixtureFile(game / "kept.txt", "kept");
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        std::vector<std::string> folders;
        for (int i = 0; i < c.paths; ++i) folders.push_back(DeepPath("p" + std::to_string(i), kDepth));
        std::vector<PlacementFile> files;
        std::vector<std::string> staged;
        for (int i = 0; i < c.files; ++i) {
            files.push_back({"e" + std::to_string(i), folders[0] + "/f" + std::to_string(i) + ".txt"});
            staged.push_back(files.back().name);
            ASSERT_TRUE(WriteWorkFile(work, files.back().name, "new"));
        }
        std::sort(staged.begin(), staged.end());
        GamePlacement placement(work);
        EXPECT_FALSE(placement.Begin(folders, files));
        EXPECT_EQ(NamesIn(work.path()), staged);
        placement.Undo();
        work.Remove();
        EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"kept.txt"});
    }
}

// How a change of the sync tests ends, and over how many folders.
enum class End { kComplete, kStopThenComplete, kUndo };
struct ChangeEndCase {
    const char* what;
    End end;
    int folders;  // each gets a new file
};

// A change over "old.txt" (new bytes "new") and a new "m/f<i>/x.txt" in each of `folders` folders,
// begun and with every move made.
bool MakeWholeChange(GameWorkFolder& work, GamePlacement& placement, int folders) {
    std::vector<std::string> made;
    std::vector<PlacementFile> files = {{"e", "old.txt"}};
    bool ok = WriteWorkFile(work, "e", "new");
    for (int i = 0; i < folders; ++i) {
        made.push_back("m/f" + std::to_string(i));
        files.push_back({"e" + std::to_string(i), made.back() + "/x.txt"});
        ok = ok && WriteWorkFile(work, files.back().name, "new");
    }
    ok = ok && placement.Begin(made, files);
    for (const std::string& folder : made) ok = ok && placement.MakeFolders(folder);
    for (const PlacementFile& file : files) ok = ok && placement.Place(file.name, file.target);
    return ok;
}

// What a change's syncs covered while its journal was still there: folders synced by themselves, and
// file systems synced whole.
struct SyncsSeen {
    std::set<std::pair<dev_t, ino_t>> folders;
    std::set<dev_t> fileSystems;

    // The seam's hook that fills this in.
    std::function<void(int, bool)> Hook(const std::filesystem::path& journal) {
        return [this, journal](int fd, bool fileSystem) {
            struct stat st {};
            if (!std::filesystem::exists(journal) || fstat(fd, &st) != 0) return;
            if (fileSystem) {
                fileSystems.insert(st.st_dev);
            } else {
                folders.insert({st.st_dev, st.st_ino});
            }
        };
    }

    bool Covers(const std::filesystem::path& folder) const {
        struct stat st {};
        return stat(folder.c_str(), &st) == 0 && (folders.contains({st.st_dev, st.st_ino}) || fileSystems.contains(st.st_dev));
    }

    // The folders a change of MakeWholeChange wrote into that are still there once it ended (those
    // an undo made are gone); empty when each was synced, or its file system.
    std::vector<std::string> Missed(const ScopedGameFolder& game, const GameWorkFolder& work, bool undone, int count) const {
        std::vector<std::filesystem::path> written = {game.path(), work.path()};
        if (!undone) {
            written.push_back(game / "m");
            for (int i = 0; i < count; ++i) written.push_back(game / ("m/f" + std::to_string(i)));
        }
        std::vector<std::string> missed;
        for (const auto& folder : written) {
            if (!Covers(folder)) missed.push_back(folder.string());
        }
        return missed;
    }
};

// Whichever way a change ends, what it moved is synced while its journal is still there, after its
// last move: a disk that orders writes only at a sync could otherwise keep the journal's removal and
// lose the moves, leaving half a change that nothing undoes. After a stop that is one sync, which
// the stop does not skip and which counts as a clean-up step (the program's end waits for it), never
// one per folder; so it is for a change of many folders.
TEST(GamePlacement, AChangeIsSyncedBeforeItsJournalGoes) {
    const ChangeEndCase cases[] = {
        {"completed", End::kComplete, 1},
        {"completed after a stop", End::kStopThenComplete, 1},
        {"undone", End::kUndo, 1},
        {"many folders, completed after a stop", End::kStopThenComplete, 40},
        {"many folders, undone", End::kUndo, 40},
    };
    for (const ChangeEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("placement_durable");
        WriteFixtureFile(game / "old.txt", "old");
        std::atomic<int> steps{0};
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        const std::filesystem::path journal = std::filesystem::path(work.path()) / "journal";
        SyncsSeen seen;
        const ScopedPlacementSeam seam({PlacementMove::kExchange, [&] { ++steps; }, 0, seen.Hook(journal)});
        GamePlacement placement(work);
        ASSERT_TRUE(MakeWholeChange(work, placement, c.folders));
        ASSERT_TRUE(std::filesystem::exists(journal));

        struct Sync {
            bool journalThere;
            int stepsBefore;
            bool whateverTheStop;  // the step reads no stop
        };
        std::vector<Sync> syncs;
        std::atomic<uint64_t> cleanUpSteps{0};
        {
            const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>* stop) {
                if (step != UnpackStep::kSyncFolder) return;
                syncs.push_back({std::filesystem::exists(journal), steps.load(), stop == nullptr});
            });
            const CleanUpReport report(cleanUpSteps);
            const std::atomic<bool> stop{c.end == End::kStopThenComplete};
            if (c.end == End::kUndo) {
                placement.Undo();
            } else {
                placement.Complete(&stop);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(journal));
        ASSERT_FALSE(syncs.empty());
        for (const Sync& sync : syncs) EXPECT_TRUE(sync.journalThere);
        EXPECT_EQ(syncs.back().stepsBefore, steps.load()) << "a change was made after the last sync";
        if (c.end == End::kStopThenComplete || c.folders > 1) {
            EXPECT_EQ(syncs.size(), 1u);
            EXPECT_TRUE(syncs.back().whateverTheStop);
            EXPECT_GT(cleanUpSteps.load(), 0u);
        }
        EXPECT_EQ(seen.Missed(game, work, c.end == End::kUndo, c.folders), std::vector<std::string>{});
        work.Remove();
        EXPECT_EQ(ReadFixtureFile(game / "old.txt"), c.end == End::kUndo ? "old" : "new");
        EXPECT_EQ(std::filesystem::exists(game / "m"), c.end != End::kUndo);
    }
}

// The syncs themselves are looked at before a journal goes. Where they fail (a failing disk; here
// every sync of a child process answers EIO), no change counts as whole: a completed one is undone
// and says so, and the journal of an undo stays for the next start, which finds nothing left to do.
TEST(GamePlacement, AChangeWhoseSyncsFailIsNotTakenForWhole) {
    const ChangeEndCase cases[] = {
        {"completed", End::kComplete, 1},
        {"completed after a stop", End::kStopThenComplete, 1},
        {"many folders, completed", End::kComplete, 40},
        {"undone", End::kUndo, 1},
        {"many folders, undone", End::kUndo, 40},
    };
    for (const ChangeEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("placement_sync_fails");
        WriteFixtureFile(game / "old.txt", "old");
        const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [&c, &game] {
            GameWorkFolder work;
            const bool created = work.Create();
            // Each folder written into is still tried (each failure counts), not only some sync.
            SyncsSeen tried;
            const ScopedPlacementSeam seam(
                {PlacementMove::kExchange, {}, 0, tried.Hook(std::filesystem::path(work.path()) / "journal")});
            GamePlacement placement(work);
            const bool made = created && MakeWholeChange(work, placement, c.folders);
            if (!made || !dunro_test::Refusing({SYS_fsync, SYS_fdatasync, SYS_syncfs}, EIO)()) _exit(2);
            const std::atomic<bool> stop{c.end == End::kStopThenComplete};
            if (c.end == End::kUndo) {
                placement.Undo();
            } else if (placement.Complete(&stop)) {
                return false;
            }
            if (!tried.Missed(game, work, true, c.folders).empty()) _exit(3);
            return true;
        });
        ASSERT_NE(run.exit, 3) << "a folder written into was never synced";
        ASSERT_EQ(run.exit, 0) << "a change whose syncs failed counted as whole";
        EXPECT_EQ(ReadFixtureFile(game / "old.txt"), "old");
        EXPECT_FALSE(std::filesystem::exists(game / "m"));
        std::vector<std::string> journals;
        for (const auto& e : std::filesystem::directory_iterator(game.path())) {
            if (std::filesystem::exists(e.path() / "journal")) journals.push_back(e.path().filename().string());
        }
        EXPECT_EQ(journals.size(), 1u);
        testing::internal::CaptureStderr();
        SweepGameWorkFolders();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"old.txt"});
    }
}

// A journal is only ever trusted with names inside its own work folder and targets below the game
// folder: a hand-made one that names a backup elsewhere, a target outside (by "..", an absolute
// name or a link), or a target through a hidden folder or temporary in any letter case (a file
// system that ignores case takes those for the live ones), moves and removes nothing.
TEST(GamePlacement, TheSweepTakesOnlyNamesItsWorkFolderHolds) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("placement_journal");
    const auto outside = dunro_test::MakeScratchDir("placement_outside");
    WriteFixtureFile(outside / "secret.txt", "outside secret");
    WriteFixtureFile(game / "a.txt", "mine");
    WriteFixtureFile(game / "inside.txt", "inside");
    std::filesystem::create_directory_symlink(outside, game / "away");
    GameWorkFolder held;  // another run's, still working
    ASSERT_TRUE(held.Create());
    ASSERT_TRUE(WriteWorkFile(held, "e0", "held"));
    const std::string heldName = std::filesystem::path(held.path()).filename().string();
    // Another writer's folder and temporary, spelled in capitals; the folder is held as a run holds it.
    const std::string capitalFolder = ".DUNRO-WORK.TMP-Up12Cd";
    WriteFixtureFile(game / capitalFolder / "e0", "held too");
    const int capitalFd = open((game / capitalFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(capitalFd, 0);
    ASSERT_EQ(flock(capitalFd, LOCK_EX), 0);
    WriteFixtureFile(game / ".a.txt.TMP-Ab12Cd", "being written");
    const std::string secretFromGame = std::filesystem::relative(outside / "secret.txt", game.path()).string();
    const std::string a = InodeOf(game / "a.txt");
    const std::string secret = InodeOf(outside / "secret.txt");
    std::filesystem::create_directory(game / "empty");
    struct Case {
        std::string what, journal;
        bool kept = false;
    } cases[] = {
        {"a backup above the work folder", JournalRecord(a, "../inside.txt", "a.txt")},
        {"an absolute backup", JournalRecord(a, (outside / "secret.txt").string(), "a.txt")},
        {"a backup in a subfolder", JournalRecord(a, "sub/x", "a.txt")},
        {"the journal as a backup", JournalRecord(a, "journal", "a.txt")},
        {"an old file moved aside from outside", JournalRecord("a", "../inside.txt", "gone.txt")},
        {"a target in another work folder", JournalRecord(InodeOf(held.path() + "/e0"), "", heldName + "/e0")},
        {"a target in another work folder in capitals",
         JournalRecord(InodeOf(game / capitalFolder / "e0"), "", capitalFolder + "/e0")},
        {"another writer's temporary in capitals",
         JournalRecord(InodeOf(game / ".a.txt.TMP-Ab12Cd"), "", ".a.txt.TMP-Ab12Cd")},
        {"a target above the game folder", JournalRecord(secret, "", secretFromGame)},
        {"an absolute target", JournalRecord(secret, "", (outside / "secret.txt").string())},
        // Kept, and named: the program writes down no target through a link.
        {"a target through a link out of the game folder", JournalRecord(secret, "", "away/secret.txt"), true},
        // The work folder names no folder it made: the game's empty folder is not taken for one.
        {"a folder made in place, over the game's empty folder", Journal(JournalFields({"D", "", "", "empty", ""}))},
        // A folder record names its folder in the work folder as a change does ("d0", "d1", ... in
        // order): one that names another, never there, is not taken for a folder the change made.
        {"a folder record whose work name never existed", Journal(JournalFields({"d", "zz", "", "empty", ""}))},
        {"a folder record out of its place", Journal(JournalFields({"d", "d1", "", "empty", ""}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path forged = game / ".dunro-work.tmp-Jrn123";
        std::filesystem::create_directory(forged);
        WriteFixtureFile(forged / "sub/x", "forged");
        WriteFixtureFile(forged / "journal", c.journal);
        testing::internal::CaptureStderr();
        SweepGameWorkFolders();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::filesystem::exists(forged / "journal"), c.kept);
        EXPECT_EQ(said.find(forged.filename().string()) != std::string::npos, c.kept) << said;
        std::filesystem::remove_all(forged);
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "mine");
        EXPECT_EQ(ReadFixtureFile(game / "inside.txt"), "inside");
        EXPECT_FALSE(std::filesystem::exists(game / "gone.txt"));
        EXPECT_TRUE(std::filesystem::is_directory(game / "empty"));
        EXPECT_EQ(ReadFixtureFile(outside / "secret.txt"), "outside secret");
        EXPECT_EQ(ReadFixtureFile(held.path() + "/e0"), "held");
        EXPECT_EQ(ReadFixtureFile(game / capitalFolder / "e0"), "held too");
        EXPECT_EQ(ReadFixtureFile(game / ".a.txt.TMP-Ab12Cd"), "being written");
    }
    close(capitalFd);

    // Folders of the game whose names only look like a work folder's, in another letter case or
    // with a letter that folds to one, are never emptied; the program's own spelling is.
    struct Folder {
        const char* name;
        bool swept;
    } folders[] = {
        {".dunro-work.tmp-Saves1", true},
        {".DUNRO-WORK.TMP-Saves1", false},
        {".Dunro-Work.Tmp-Backup", false},
        {".dunro-wor\xe2\x84\xaa.tmp-abcdef", false},  // a KELVIN SIGN, which folds to "k"
        {".dunro-work.TMP-Saves1", false},
        {".dunro-work.tmp_Saves1", false},
    };
    for (const Folder& f : folders) {
        WriteFixtureFile(game / f.name / "mine.txt", "mine");
        WriteFixtureFile(game / f.name / "sub/deep.txt", "deep");
    }
    SweepGameWorkFolders();
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::filesystem::exists(game / f.name / "mine.txt"), !f.swept);
        EXPECT_EQ(ReadFixtureFile(game / f.name / "sub/deep.txt"), "deep");
    }
}

// A journal larger than any change writes (here 32 MiB of NUL bytes) is not read: the sweep costs
// no memory for it, keeps its folder with whatever backups it holds, and names it on the error
// output.
TEST(GamePlacement, AJournalLargerThanAnyChangeIsLeftUnread) {
    ScopedGameFolder game("placement_huge_journal");
    const std::filesystem::path forged = game / ".dunro-work.tmp-Big123";
    constexpr int64_t kSize = 32 << 20;
    WriteFixtureFile(forged / "journal", std::string(kSize, '\0'));
    WriteFixtureFile(forged / "e0.old", "a backup");
    testing::internal::CaptureStderr();
    const int64_t peak = dunro_test::AllocationPeakOf([] { SweepGameWorkFolders(); });
    const std::string said = testing::internal::GetCapturedStderr();
    if (dunro_test::AllocationPeakAvailable()) {
        EXPECT_LT(peak, 2 * kSize);
    }
    EXPECT_EQ(std::filesystem::file_size(forged / "journal"), static_cast<uintmax_t>(kSize));
    EXPECT_EQ(ReadFixtureFile(forged / "e0.old"), "a backup");
    EXPECT_NE(said.find(forged.filename().string()), std::string::npos) << said;
}

// A journal of the earlier version tells the placed file by its inode, which a remount changes: it
// is undone while the numbers hold, and after a remount its backups stay, with its folder, rather
// than go with the old files in them.
TEST(GamePlacement, AnEarlierJournalKeepsItsBackupsOnceInodesChanged) {
    for (const bool remounted : {false, true}) {
        SCOPED_TRACE(remounted ? "remounted" : "not remounted");
        ScopedGameFolder game("placement_old_journal");
        // A file replaced by stepping aside, as that version wrote it down.
        WriteFixtureFile(game / "a.txt", "new a");
        const std::filesystem::path work = game / ".dunro-work.tmp-Old123";
        WriteFixtureFile(work / "e0.old", "old a");
        WriteFixtureFile(work / "journal", JournalRecord(InodeOf(game / "a.txt"), "e0.old", "a.txt") +
                                               JournalRecord("a", "e0.old", "a.txt"));
        if (remounted) MountAgain(game.path());
        SweepGameWorkFolders();
        SweepGameWorkFolders();
        if (remounted) {
            EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "new a");
            EXPECT_EQ(ReadFixtureFile(work / "e0.old"), "old a");
        } else {
            EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
            EXPECT_FALSE(std::filesystem::exists(work));
        }
    }
}

std::map<std::string, int> g_folderReads;
void CountFolderRead(const std::string& folder) { ++g_folderReads[folder]; }

// The sweep after a cut-short undo meets thousands of targets that are gone already, next to their
// folder's other entries; it reads no folder listing (a missing target costs a failed look-up, not a
// read of its folder), and a record whose target lies through a link (one inside the game folder
// too) is not followed: its folder is kept and named.
TEST(GamePlacement, ASweepReadsNoFolderListing) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("placement_sweep_reads");
    constexpr int kEntries = 300;
    std::string journal;
    for (int i = 0; i < kEntries; ++i) {
        const std::string made = "qz/d" + std::to_string(i);
        std::filesystem::create_directories(game / made);
        journal += JournalRecord("d" + InodeOf(game / made), "", made);
        journal += JournalRecord("d1", "", "qz/gone" + std::to_string(i));
        journal += JournalRecord("1", "", "qz/gone" + std::to_string(i) + ".txt");
    }
    std::filesystem::create_directory_symlink("qz", game / "link");
    WriteFixtureFile(game / "qz/new.txt", "placed");
    journal += JournalRecord(InodeOf(game / "qz/new.txt"), "", "link/new.txt");
    const std::filesystem::path forged = game / ".dunro-work.tmp-Rd1234";
    WriteFixtureFile(forged / "journal", journal);

    g_folderReads.clear();
    SetFolderReadObserverForTest(CountFolderRead);
    testing::internal::CaptureStderr();
    SweepGameWorkFolders();
    const std::string said = testing::internal::GetCapturedStderr();
    SetFolderReadObserverForTest(nullptr);
    EXPECT_TRUE(g_folderReads.empty()) << g_folderReads.begin()->first;
    EXPECT_NE(said.find("link/new.txt, which lies through a link"), std::string::npos) << said;
    EXPECT_EQ(PathsUnder(game.path()),
              (std::vector<std::string>{".dunro-work.tmp-Rd1234", ".dunro-work.tmp-Rd1234/journal", "link", "qz",
                                        "qz/new.txt"}));
}

// The game makes a folder under a file's name between the check and the move: the folder stays
// where the game made it, with what it holds, and the file is refused.
TEST(GamePlacement, AFolderTheGameMakesUnderTheNameIsNeverTakenAside) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        ScopedGameFolder game("placement_folder_race");
        WriteFixtureFile(game / "a.txt", "old a");
        bool armed = false;
        bool raced = false;
        const ScopedPlacementSeam seam({way.move, [&] {
                                   if (!armed || raced) return;
                                   raced = true;
                                   std::filesystem::remove(game / "a.txt");
                                   WriteFixtureFile(game / "a.txt/kept.txt", "the game's");
                               }});
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        ASSERT_TRUE(WriteWorkFile(work, "e0", "new a"));
        GamePlacement placement(work);
        ASSERT_TRUE(placement.Begin({}, {{"e0", "a.txt"}}));
        armed = true;
        EXPECT_FALSE(placement.Place("e0", "a.txt"));
        ASSERT_TRUE(raced);
        placement.Undo();
        work.Remove();
        EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"a.txt", "a.txt/kept.txt"}));
    }
}

// The game writes a file under a new file's name between the check and the move: its file is not
// replaced, and the placement is refused.
TEST(GamePlacement, ANameTheGameTakesFirstIsNeverReplaced) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        ScopedGameFolder game("placement_name_race");
        bool armed = false;
        const ScopedPlacementSeam seam({way.move, [&] {
                                           if (armed && !std::filesystem::exists(game / "n.txt")) {
                                               WriteFixtureFile(game / "n.txt", "the game's");
                                           }
                                       }});
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        ASSERT_TRUE(WriteWorkFile(work, "e0", "new n"));
        GamePlacement placement(work);
        ASSERT_TRUE(placement.Begin({}, {{"e0", "n.txt"}}));
        armed = true;
        EXPECT_FALSE(placement.Place("e0", "n.txt"));
        placement.Undo();
        work.Remove();
        EXPECT_EQ(ReadFixtureFile(game / "n.txt"), "the game's");
        EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"n.txt"}));
    }
}

}  // namespace
