#include "os/game_placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "os/game_path.h"
#include "os/placement_kill.h"
#include "os/scoped_game_folder.h"

namespace {

bool WriteWorkFile(GameWorkFolder& work, const std::string& name, const std::string& bytes) {
    const int fd = work.CreateFile(name);
    const bool ok = fd >= 0 && WriteAllToFd(fd, bytes);
    if (fd >= 0) close(fd);
    return ok;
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
// file replaced.
bool PlaceTheChange(GameWorkFolder& work, GamePlacement& placement) {
    bool ok = true;
    for (const char* name : {"e0", "e1", "e2"}) ok = ok && WriteWorkFile(work, name, std::string("new ") + name);
    return ok && placement.MakeFolders("new/deep") && placement.Place("e0", "a.txt") &&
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
        ASSERT_TRUE(PlaceTheChange(work, placement));
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "new e0");
        EXPECT_EQ(ReadFixtureFile(game / "new/deep/c.txt"), "new e1");
        EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "new e2");
        if (way.move < PlacementMove::kRename) {
            EXPECT_EQ(std::filesystem::status(game / "a.txt").permissions(), std::filesystem::perms(0600));
        }
        // The game writes one of the placed files before the change is undone: its write stays.
        ASSERT_TRUE(WriteGameFile("sub/b.txt", "the game's b"));
        placement.Undo();
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
        EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "the game's b");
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

// A run killed at any point of its change (after the target check or after any single change on
// disk, folders included) is undone whole by the next sweep: every old file back, every new file
// and folder gone, no work folder left.
TEST(GamePlacement, ASweepUndoesARunKilledAtAnyStep) {
    for (const Way& way : kWays) {
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(way.what) + ", killed at step " + std::to_string(killAt));
            ScopedGameFolder game("placement_kill");
            WriteFixtureFile(game / "a.txt", "old a");
            WriteFixtureFile(game / "sub/b.txt", "old b");
            const KilledRun run = RunKilledAtStep(way.move, killAt, [] {
                // Left to the process's end, which runs no destructor: a run that gets through
                // every step still ends with its change open.
                auto* work = new GameWorkFolder;
                auto* placement = new GamePlacement(*work);
                return work->Create() && PlaceTheChange(*work, *placement);
            });
            ASSERT_NE(run, KilledRun::kFailed);
            SweepGameWorkFolders();
            EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
            EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
            EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "old b");
            if (run == KilledRun::kFinished) {
                // Two folders (2 steps each) and three files (2 or 3 steps each) were passed.
                EXPECT_GE(killAt, 11);
                break;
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

// A journal is only ever trusted with names inside its own work folder: a hand-made one that names
// a backup elsewhere, or a target through a hidden folder, moves and removes nothing.
TEST(GamePlacement, TheSweepTakesOnlyNamesItsWorkFolderHolds) {
    ScopedGameFolder game("placement_journal");
    const auto outside = dunro_test::MakeScratchDir("placement_outside");
    WriteFixtureFile(outside / "secret.txt", "outside secret");
    WriteFixtureFile(game / "a.txt", "mine");
    WriteFixtureFile(game / "inside.txt", "inside");
    GameWorkFolder held;  // another run's, still working
    ASSERT_TRUE(held.Create());
    ASSERT_TRUE(WriteWorkFile(held, "e0", "held"));
    const std::string heldName = std::filesystem::path(held.path()).filename().string();
    struct stat a {};
    struct stat e0 {};
    ASSERT_EQ(stat((game / "a.txt").c_str(), &a), 0);
    ASSERT_EQ(stat((held.path() + "/e0").c_str(), &e0), 0);
    struct Case {
        std::string what, inode, backup, target;
    } cases[] = {
        {"a backup above the work folder", std::to_string(a.st_ino), "../inside.txt", "a.txt"},
        {"an absolute backup", std::to_string(a.st_ino), (outside / "secret.txt").string(), "a.txt"},
        {"a backup in a subfolder", std::to_string(a.st_ino), "sub/x", "a.txt"},
        {"the journal as a backup", std::to_string(a.st_ino), "journal", "a.txt"},
        {"an old file moved aside from outside", "a", "../inside.txt", "gone.txt"},
        {"a target in another work folder", std::to_string(e0.st_ino), "", heldName + "/e0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path forged = game / ".dunro-work.tmp-Jrn123";
        std::filesystem::create_directory(forged);
        WriteFixtureFile(forged / "sub/x", "forged");
        std::string record = c.inode + '\0' + c.backup + '\0' + c.target + '\0';
        WriteFixtureFile(forged / "journal", record);
        SweepGameWorkFolders();
        EXPECT_FALSE(std::filesystem::exists(forged / "journal"));
        std::filesystem::remove_all(forged);
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "mine");
        EXPECT_EQ(ReadFixtureFile(game / "inside.txt"), "inside");
        EXPECT_FALSE(std::filesystem::exists(game / "gone.txt"));
        EXPECT_EQ(ReadFixtureFile(outside / "secret.txt"), "outside secret");
        EXPECT_EQ(ReadFixtureFile(held.path() + "/e0"), "held");
    }
}

// The game makes a folder under a file's name between the check and the move: the folder stays
// where the game made it, with what it holds, and the file is refused.
TEST(GamePlacement, AFolderTheGameMakesUnderTheNameIsNeverTakenAside) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        ScopedGameFolder game("placement_folder_race");
        WriteFixtureFile(game / "a.txt", "old a");
        bool raced = false;
        const ScopedPlacementSeam seam({way.move, [&] {
                                   if (raced) return;
                                   raced = true;
                                   std::filesystem::remove(game / "a.txt");
                                   WriteFixtureFile(game / "a.txt/kept.txt", "the game's");
                               }});
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        ASSERT_TRUE(WriteWorkFile(work, "e0", "new a"));
        GamePlacement placement(work);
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
        const ScopedPlacementSeam seam({way.move, [&] {
                                           if (!std::filesystem::exists(game / "n.txt")) {
                                               WriteFixtureFile(game / "n.txt", "the game's");
                                           }
                                       }});
        GameWorkFolder work;
        ASSERT_TRUE(work.Create());
        ASSERT_TRUE(WriteWorkFile(work, "e0", "new n"));
        GamePlacement placement(work);
        EXPECT_FALSE(placement.Place("e0", "n.txt"));
        placement.Undo();
        work.Remove();
        EXPECT_EQ(ReadFixtureFile(game / "n.txt"), "the game's");
        EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"n.txt"}));
    }
}

}  // namespace
