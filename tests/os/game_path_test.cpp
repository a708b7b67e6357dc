#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "os/atomic_file.h"
#include "os/child_run.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "os/scoped_game_folder.h"
#include "os/stop_signals.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

TEST(GamePath, ResolvesAnyCaseAndEitherSeparator) {
    ScopedGameFolder game("resolve");
    WriteFixtureFile(game / "Data/BasicData/Game.dat", "dat");
    std::string bytes;
    ASSERT_EQ(ReadGameFile("data/basicdata/GAME.DAT", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "dat");
    ASSERT_EQ(ReadGameFile("DATA\\BasicData\\\\game.dat", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "dat");
    // Absolute paths inside the game folder work too.
    ASSERT_EQ(ReadGameFile((game.path() / "data/BASICDATA/game.dat").string(), bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_TRUE(GamePathIsFolder("DATA/basicdata/"));
    EXPECT_EQ(GameFileSize("data/basicdata/game.dat"), 3);
    EXPECT_NE(ReadGameFile("data/basicdata/missing.dat", bytes, 1 << 20), ReadOutcome::kRead);
}

// A folder removed by another program while its listing is cached is missing, not refused: the
// game can make it again and write into it.
TEST(GamePath, AFolderRemovedBehindTheCacheIsMissingNotRefused) {
    ScopedGameFolder game("removed_behind");
    WriteFixtureFile(game / "Save/Deep/a.sav", "A");
    ASSERT_TRUE(GamePathIsFile("save/deep/a.sav"));
    fs::remove_all(game / "Save");
    EXPECT_FALSE(GamePathExists("Save/Deep/a.sav"));
    ASSERT_TRUE(CreateGameFolders("Save/Deep"));
    ASSERT_TRUE(WriteGameFile("Save/Deep/a.sav", "B"));
    EXPECT_EQ(ReadFixtureFile(game / "Save/Deep/a.sav"), "B");
}

TEST(GamePath, ExactCaseWinsElseFirstInByteOrder) {
    if (!dunro_test::ScratchTellsCaseApart()) GTEST_SKIP() << "the scratch disk takes names in any letter case alike";
    ScopedGameFolder game("ties");
    WriteFixtureFile(game / "readme.txt", "lower");
    WriteFixtureFile(game / "README.txt", "upper");
    WriteFixtureFile(game / "\xEF\xBC\xA4\xEF\xBC\xA1\xEF\xBC\xB4\xEF\xBC\xA1", "fullwidth");  // ＤＡＴＡ
    std::string bytes;
    ASSERT_EQ(ReadGameFile("readme.txt", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "lower");
    ASSERT_EQ(ReadGameFile("README.txt", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "upper");
    ASSERT_EQ(ReadGameFile("ReadMe.TXT", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "upper");  // "README.txt" sorts first
    ASSERT_EQ(ReadGameFile("\xEF\xBD\x84\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x81", bytes, 1 << 20), ReadOutcome::kRead);  // ｄａｔａ
    EXPECT_EQ(bytes, "fullwidth");
}

TEST(GamePath, WritesReuseExistingFoldersAndKeepNewSpelling) {
    if (!dunro_test::ScratchTellsCaseApart()) GTEST_SKIP() << "the scratch disk takes names in any letter case alike";
    ScopedGameFolder game("writes");
    fs::create_directory(game / "Save");
    ASSERT_TRUE(WriteGameFile("save/a.sav", "A"));
    EXPECT_EQ(ReadFixtureFile(game / "Save/a.sav"), "A");
    EXPECT_FALSE(fs::exists(game / "save"));

    ASSERT_TRUE(CreateGameFolders("SAVE/NewDir/Deeper"));
    EXPECT_TRUE(fs::is_directory(game / "Save/NewDir/Deeper"));
    ASSERT_TRUE(WriteGameFile("save/newdir/deeper/X.bin", "x"));
    EXPECT_EQ(ReadFixtureFile(game / "Save/NewDir/Deeper/X.bin"), "x");
    // Replacing an existing file keeps its on-disk spelling.
    ASSERT_TRUE(WriteGameFile("SAVE/A.SAV", "B"));
    EXPECT_EQ(ReadFixtureFile(game / "Save/a.sav"), "B");
    EXPECT_FALSE(WriteGameFile("nofolder/sub/file.txt", "x"));  // parents are not made by a write

    ASSERT_TRUE(AppendGameFile("save/log.txt", "1", 1 << 20));
    ASSERT_TRUE(AppendGameFile("Save/LOG.txt", "2", 1 << 20));
    EXPECT_EQ(ReadFixtureFile(game / "Save/log.txt"), "12");
}

TEST(GamePath, CacheFollowsOwnChangesAndRelistsOnMiss) {
    ScopedGameFolder game("cache");
    WriteFixtureFile(game / "Folder/one.txt", "1");
    EXPECT_TRUE(GamePathExists("folder/ONE.txt"));  // the listing of Folder is now cached
    WriteFixtureFile(game / "Folder/Two.txt", "2");  // made behind the resolver's back
    EXPECT_TRUE(GamePathExists("folder/two.TXT"));
    ASSERT_TRUE(DeleteGameFile("folder/one.txt"));
    EXPECT_FALSE(GamePathExists("FOLDER/one.txt"));
    ASSERT_TRUE(RenameGamePath("folder/two.txt", "Folder/Three.txt", false));
    EXPECT_TRUE(GamePathExists("folder/three.txt"));
    EXPECT_FALSE(GamePathExists("folder/two.txt"));
}

// How often each folder is read from disk, with the rule the program runs by: a miss reads its
// folder again once a generation, not once a look-up.
class FolderReadCount {
public:
    FolderReadCount() {
        SetFolderListingGenerationPerLookUpForTest(false);
        InvalidateFolderListingsUnder("/");
        BeginFolderListingGeneration();
        counts_ = &reads;
        SetFolderReadObserverForTest(Count);
    }
    ~FolderReadCount() {
        SetFolderReadObserverForTest(nullptr);
        counts_ = nullptr;
        SetFolderListingGenerationPerLookUpForTest(true);
    }
    FolderReadCount(const FolderReadCount&) = delete;
    FolderReadCount& operator=(const FolderReadCount&) = delete;
    std::map<std::string, int> reads;

private:
    static void Count(const std::string& folder) { ++(*counts_)[folder]; }
    static inline std::map<std::string, int>* counts_ = nullptr;
};

// A start looks up many names a large game folder lacks; each read it again (82 reads of 100,000
// names took 20 s). Once a generation now; another program's new file shows in the next one.
TEST(GamePath, AMissReadsItsFolderOnceAGeneration) {
    ScopedGameFolder game("cache_generation");
    WriteFixtureFile(game / "Data/one.txt", "1");
    const std::string root = game.path().string();
    const FolderReadCount count;
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(GamePathExists("Missing" + std::to_string(i) + ".ini"));
        EXPECT_FALSE(GamePathIsFile("data/none" + std::to_string(i) + ".png"));
        EXPECT_TRUE(GamePathIsFile("DATA/ONE.TXT"));
    }
    EXPECT_EQ(count.reads.at(root), 1);
    EXPECT_EQ(count.reads.at(root + "/Data"), 1);

    WriteFixtureFile(game / "Later.txt", "made by another program");
    EXPECT_FALSE(GamePathExists("later.txt"));  // within this frame, the listing as read
    BeginFolderListingGeneration();
    EXPECT_TRUE(GamePathExists("later.txt"));
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(GamePathExists("Missing" + std::to_string(i) + ".ini"));
    EXPECT_EQ(count.reads.at(root), 2);
    EXPECT_EQ(count.reads.at(root + "/Data"), 1);
}

// File systems that move a folder's times on every change to its names, by the scratch disk's own
// statfs: ext2/3/4, xfs, btrfs, tmpfs, f2fs, overlayfs.
bool ScratchMovesFolderTimes(const fs::path& folder) {
    struct statfs disk {};
    if (statfs(folder.c_str(), &disk) != 0) return false;
    const std::set<uint64_t> moving = {0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0xF2F52010, 0x794C7630};
    return moving.count(static_cast<uint64_t>(disk.f_type)) != 0;
}

// Waits until a listing read of the folder now is taken as its state until its times move: well past
// every moment the stamp of its last change stands for (the whole second where stamps carry no
// nanoseconds).
void WaitPastLastChange(const fs::path& folder) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    const auto at = [](const timespec& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    auto last = std::max(at(st.st_mtim), at(st.st_ctim));
    if (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0) last += std::chrono::seconds(1);
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(last + std::chrono::milliseconds(250))));
}

// In a later frame a miss looks at the folder's times, not at every name in it: a folder of 100,000
// names missed in every frame took a read of them all each frame. Where the times cannot show a
// change (FUSE, network), the folder is read once a frame as before.
TEST(GamePath, AMissReadsItsFolderAgainOnlyWhenItMayHaveChanged) {
    ScopedGameFolder game("cache_times");
    WriteFixtureFile(game / "Data/one.txt", "1");
    const std::string data = (game.path() / "Data").string();
    WaitPastLastChange(data);
    const FolderReadCount count;
    for (int frame = 0; frame < 20; ++frame) {
        BeginFolderListingGeneration();
        EXPECT_FALSE(GamePathIsFile("data/none.png"));
    }
    EXPECT_EQ(count.reads.at(data), ScratchMovesFolderTimes(data) ? 1 : 20);

    WriteFixtureFile(game / "Data/Later.png", "made by another program");
    BeginFolderListingGeneration();
    EXPECT_TRUE(GamePathIsFile("data/later.png"));
    // That read began right after the change, so another one within the clock's tick might leave the
    // times as they are: the next frame's miss reads the folder again.
    const int before = count.reads.at(data);
    BeginFolderListingGeneration();
    EXPECT_FALSE(GamePathIsFile("data/none.png"));
    EXPECT_EQ(count.reads.at(data), before + 1);
}

// Where a folder's times are whole seconds (ext4 with 128-byte inodes), a change later in the second
// of its last change leaves them as they were: a listing read in that second is read again in the
// next frame, whatever came meanwhile. On finer times this holds anyway.
TEST(GamePath, ANameAddedInTheSecondOfTheFoldersLastChangeIsFoundTheNextFrame) {
    const bool remakes[] = {false, true};  // the folder itself removed and made again in that second
    for (const bool remake : remakes) {
        SCOPED_TRACE(remake ? "folder made again" : "file added");
        ScopedGameFolder game("same_second");
        const fs::path w = game / "W";
        fs::create_directory(w);
        const FolderReadCount count;
        bool sameSecond = false;
        for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
            // A fresh second, so that all below falls in it unless the machine stalls.
            const auto now = std::chrono::system_clock::now();
            const auto second = std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(1);
            std::this_thread::sleep_until(second + std::chrono::milliseconds(20));
            WriteFixtureFile(w / ("a" + std::to_string(attempt) + ".txt"), "a");
            struct stat changed {};
            ASSERT_EQ(stat(w.c_str(), &changed), 0);
            // Past the 0.1 s that finer stamps need: only the stamps' second tells it is too soon.
            std::this_thread::sleep_until(second + std::chrono::milliseconds(200));
            BeginFolderListingGeneration();
            EXPECT_FALSE(GamePathIsFile("w/t.txt"));
            if (remake) {
                fs::remove_all(w);
                fs::create_directory(w);
            }
            WriteFixtureFile(w / "t.txt", "t");
            struct stat after {};
            ASSERT_EQ(stat(w.c_str(), &after), 0);
            sameSecond = after.st_mtim.tv_sec == changed.st_mtim.tv_sec;
            if (!sameSecond) fs::remove(w / "t.txt");
        }
        ASSERT_TRUE(sameSecond) << "the machine never kept the steps within one second";
        BeginFolderListingGeneration();
        EXPECT_TRUE(GamePathIsFile("w/t.txt"));
    }
}

// A later frame's miss answers from the listing kept only when nothing could have changed it: the
// folder's change time counts too (a tool that sets a folder's modification time back, as cp -a,
// rsync -a and tar do, leaves only that one moved), the path must still lead to the same folder
// (another folder may have the very same times: folders made within one tick do), and a listing
// checked in this frame under another name says nothing of where this path leads now.
TEST(GamePath, ALaterFramesMissTrustsItsListingOnlyForTheSameFolderWithTheSameTimes) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;    // before the first frame
        std::function<void(const fs::path&)> change;  // by another program, between the frames
        const char* lookedUpFirst;                     // in the second frame, before the path
    };
    const auto relink = [](const fs::path& link, const char* to) {
        fs::remove(link);
        fs::create_directory_symlink(to, link);
    };
    const Case cases[] = {
        {"a name added and the folder's modification time set back",
         [](const fs::path& game) {
             fs::create_directory(game / "L");
             WaitPastLastChange(game / "L");
         },
         [](const fs::path& game) {
             struct stat before {};
             ASSERT_EQ(stat((game / "L").c_str(), &before), 0);
             WriteFixtureFile(game / "L/t.txt", "t");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, (game / "L").c_str(), times, 0), 0);
         },
         nullptr},
        {"the link led to another folder with the same times",
         [](const fs::path& game) {
             bool twins = false;
             for (int attempt = 0; attempt < 20 && !twins; ++attempt) {
                 fs::remove_all(game / "D1");
                 fs::remove_all(game / "D2");
                 fs::create_directory(game / "D2");
                 WriteFixtureFile(game / "D2/t.txt", "t");
                 fs::create_directory(game / "D1");
                 struct stat one {};
                 struct stat two {};
                 ASSERT_EQ(stat((game / "D1").c_str(), &one), 0);
                 ASSERT_EQ(stat((game / "D2").c_str(), &two), 0);
                 twins = one.st_mtim.tv_sec == two.st_mtim.tv_sec && one.st_mtim.tv_nsec == two.st_mtim.tv_nsec &&
                         one.st_ctim.tv_sec == two.st_ctim.tv_sec && one.st_ctim.tv_nsec == two.st_ctim.tv_nsec;
             }
             ASSERT_TRUE(twins) << "no two folders made with the same times";
             fs::create_directory_symlink("D1", game / "L");
             WaitPastLastChange(game / "D1");
         },
         [&relink](const fs::path& game) { relink(game / "L", "D2"); }, nullptr},
        {"the link led elsewhere and its old folder was checked this frame",
         [](const fs::path& game) {
             fs::create_directory(game / "D1");
             WriteFixtureFile(game / "D2/t.txt", "t");
             fs::create_directory_symlink("D1", game / "L");
         },
         [&relink](const fs::path& game) { relink(game / "L", "D2"); }, "d1/none.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("later_frame_trust");
        c.make(game.path());
        const FolderReadCount frames;
        EXPECT_FALSE(GamePathIsFile("l/t.txt"));
        c.change(game.path());
        BeginFolderListingGeneration();
        if (c.lookedUpFirst != nullptr) {
            EXPECT_FALSE(GamePathIsFile(c.lookedUpFirst));
        }
        EXPECT_TRUE(GamePathIsFile("l/t.txt"));
    }
}

// A link in the game folder to a folder in it: one listing, read once, whichever name reaches it,
// and what the program writes or deletes under one name is so under the other in the same frame.
TEST(GamePath, AFolderReachedThroughALinkHasOneListing) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("cache_link");
    WriteFixtureFile(game / "Sub/a.txt", "a");
    fs::create_directory_symlink("Sub", game / "L");
    const std::string root = game.path().string();
    const FolderReadCount count;
    EXPECT_FALSE(GamePathIsFile("L/missing.txt"));
    EXPECT_FALSE(GamePathIsFile("sub/missing.txt"));
    ASSERT_TRUE(WriteGameFile("Sub/w.txt", "w"));
    EXPECT_TRUE(GamePathIsFile("l/W.TXT"));
    ASSERT_TRUE(DeleteGameFile("L/w.txt"));
    EXPECT_FALSE(fs::exists(game / "Sub/w.txt"));
    EXPECT_FALSE(GamePathIsFile("Sub/w.txt"));
    ASSERT_TRUE(WriteGameFile("l/b.txt", "b"));
    EXPECT_TRUE(GamePathIsFile("SUB/b.txt"));
    const auto reads = [&count](const std::string& folder) {
        const auto it = count.reads.find(folder);
        return it == count.reads.end() ? 0 : it->second;
    };
    EXPECT_EQ(reads(root + "/L") + reads(root + "/Sub"), 1);
}

// A folder renamed over an empty one: nothing cached of the folder it replaced, under its path or
// under a link to it, answers for the new one in the same frame.
TEST(GamePath, ARenameOverAFolderDropsWhatWasCachedOfTheOldOne) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("cache_rename_over");
    fs::create_directories(game / "B/C");
    fs::create_directory(game / "D");
    fs::create_directory_symlink("D", game / "L");  // D is only ever reached through L
    const FolderReadCount count;
    EXPECT_FALSE(GamePathIsFile("B/C/x.txt"));  // B and B/C read
    EXPECT_FALSE(GamePathIsFile("L/y.txt"));
    fs::remove(game / "B/C");  // by another program, in the same frame
    ASSERT_TRUE(CreateGameFolders("A/C"));
    ASSERT_TRUE(WriteGameFile("A/C/x.txt", "x"));
    ASSERT_TRUE(CreateGameFolder("E"));
    ASSERT_TRUE(WriteGameFile("E/y.txt", "y"));
    ASSERT_TRUE(RenameGamePath("A", "B", true));
    ASSERT_TRUE(RenameGamePath("E", "D", true));
    EXPECT_TRUE(GamePathIsFile("b/c/x.txt"));
    EXPECT_TRUE(GamePathIsFile("l/y.txt"));
}

// A game folder removed and written again at the same path within one frame, behind the resolver's
// back (as a benchmark writes a fresh game for each run, and the new folder may even get the old
// one's inode): setting it as the game folder begins a new generation, so nothing kept of the old
// folder answers for it. Within the old generation the path's binding to the old folder's listing
// answers a miss without a look at the disk, so without that start Game.dat is missing.
TEST(GamePath, AGameFolderWrittenAgainAtItsPathIsNotAnsweredForByTheOldOne) {
    ScopedGameFolder game("remade_game");
    WriteFixtureFile(game / "Old.txt", "old");
    const FolderReadCount frames;
    EXPECT_FALSE(GamePathIsFile("game.dat"));  // the old folder's listing, bound to its path
    fs::remove_all(game.path());
    WriteFixtureFile(game / "Game.dat", "new");
    SetGameFolderForTest(game.path().string() + "/");
    std::string bytes;
    ASSERT_EQ(ReadGameFile("GAME.DAT", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "new");
    EXPECT_FALSE(GamePathIsFile("old.txt"));
}

// Counts the reads of folders named Big, in a child process.
int g_bigReads = 0;
void CountBigReads(const std::string& folder) { g_bigReads += fs::path(folder).filename() == "Big" ? 1 : 0; }

// A stop that comes while a look-up reads a large folder ends the read (a million names took
// seconds); the look-up then found nothing out, which no reader or writer takes for "missing": the
// read says stopped, and no write goes over a file under the name. The folder is not read again.
TEST(GamePath, AStopCutsALongListingReadAndTheLookUpSaysSo) {
    ScopedGameFolder game("cache_stop");
    fs::create_directory(game / "Big");
    for (int i = 0; i < 9000; ++i) WriteFixtureFile(game / "Big" / ("f" + std::to_string(i)), "");
    WriteFixtureFile(game / "Small/s.txt", "s");
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [] {
        SetFolderReadObserverForTest(CountBigReads);
        InstallStopSignalHandlers();
        raise(SIGTERM);
        std::string bytes;
        const bool stopped = ReadGameFile("big/missing.txt", bytes, 1 << 20) == ReadOutcome::kStopped;
        const bool wrote = WriteGameFile("big/F1", "over") || WriteGameFile("big/new.txt", "new");
        const bool small = ReadGameFile("small/S.TXT", bytes, 1 << 20) == ReadOutcome::kRead;
        // A cut read is not begun again: every further look-up in the folder would be cut too.
        const bool again = ReadGameFile("big/f2", bytes, 1 << 20) == ReadOutcome::kStopped;
        // A listing for the game (fonts at the start, a folder listed by an event) is cut as well.
        std::vector<GameFolderEntry> entries;
        const bool listed = ListGameFolder("big", entries, "*.ttf");
        return stopped && !wrote && small && again && !listed && StopCutARead() && g_bigReads == 1;
    });
    EXPECT_EQ(run.exit, 0) << run.said;
    EXPECT_EQ(ReadFixtureFile(game / "Big/f1"), "");
    EXPECT_FALSE(fs::exists(game / "Big/new.txt"));
}

// The program's own writes change the cached listing in place: no folder is read again for them, and
// every answer is the disk's, as a fresh read after them shows.
TEST(GamePath, OwnWritesKeepTheListingAndTheAnswers) {
    ScopedGameFolder game("cache_own_writes");
    WriteFixtureFile(game / "Game.ini", "old");
    WriteFixtureFile(game / "Keep/a.txt", "a");
    const std::string root = game.path().string();
    struct Step {
        const char* what;
        std::function<bool()> write;
    };
    const Step steps[] = {
        {"write a new file", [] { return WriteGameFile("new.txt", "n"); }},
        {"replace a file under another case", [] { return WriteGameFile("GAME.INI", "new"); }},
        {"append, making the file", [] { return AppendGameFile("log.txt", "line", 1 << 20); }},
        {"make a folder", [] { return CreateGameFolder("Made"); }},
        {"make folders", [] { return CreateGameFolders("Deep/er/est"); }},
        {"open for writing", [] {
             const int fd = OpenGameFile("opened.bin", O_WRONLY | O_CREAT | O_TRUNC);
             if (fd >= 0) close(fd);
             return fd >= 0;
         }},
        {"rename a file", [] { return RenameGamePath("new.txt", "Renamed.TXT", false); }},
        {"rename a folder", [] { return RenameGamePath("Keep", "Kept", false); }},
        {"respell a file", [] { return RenameGamePath("renamed.txt", "renamed.txt", false); }},
        {"delete a file", [] { return DeleteGameFile("log.txt"); }},
        {"delete a folder", [] { return DeleteGameFolder("made"); }},
        {"write through the atomic writer, as screenshots are",
         [&] { return WriteFileAtomic(game.path() / "Shot.png", "png"); }},
    };
    const std::vector<std::string> asked = {"game.ini", "new.txt",  "renamed.txt", "log.txt",   "made",
                                            "deep/er/est", "opened.bin", "keep", "kept/a.txt", "keep/a.txt", "shot.png"};
    const auto answers = [&] {
        std::string all;
        for (const std::string& path : asked) {
            std::string resolved;
            all += path + (GamePathIsFolder(path) ? " folder " : GamePathIsFile(path) ? " file " : " none ");
            all += ResolveGamePath(path, resolved) ? resolved.substr(root.size()) : "refused";
            all += "\n";
        }
        return all;
    };
    const FolderReadCount count;
    answers();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::map<std::string, int> before = count.reads;
        ASSERT_TRUE(step.write());
        const std::string cached = answers();
        // A folder new to the cache is read once; none read before is read again.
        for (const auto& [folder, reads] : before) EXPECT_EQ(count.reads.at(folder), reads) << folder;
        InvalidateFolderListingsUnder("/");
        EXPECT_EQ(answers(), cached);
    }
    EXPECT_EQ(ReadFixtureFile(game / "Game.ini"), "new");
    EXPECT_TRUE(fs::exists(game / "renamed.txt"));
}

// Links in the game folder that lead back (`A -> .`) give one folder endless paths: however many of
// them a game looks up, the cache keeps at most its bound of paths (a few MB), and every look-up,
// those under way when it is emptied too, finds what is there.
TEST(GamePath, PathsThroughLinksThatLeadBackKeepTheCacheWithinItsBound) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("links_back");
    WriteFixtureFile(game / "x.txt", "x");
    fs::create_directory_symlink(".", game / "A");
    fs::create_directory_symlink(".", game / "B");
    constexpr size_t kMostPaths = 16384;
    const FolderReadCount frames;
    int missed = 0;
    int crossings = 0;
    // Emptied by a look-up that had made paths of its own first: partway down its path, with names
    // still to walk (the last name makes no path).
    int midPath = 0;
    for (uint32_t i = 0; i < 30'000; ++i) {
        std::string path;  // 17 names: every i its own path
        for (int bit = 16; bit >= 0; --bit) path += ((i >> bit) & 1) != 0 ? "b/" : "A/";
        const uint64_t emptyings = CacheEmptyingsForTest();
        const size_t pathsBefore = CachedPathCountForTest();
        if (!GamePathIsFile(path + "X.TXT")) ++missed;
        if (CacheEmptyingsForTest() != emptyings) {
            ++crossings;
            if (pathsBefore < kMostPaths) ++midPath;
        }
        if (i % 100 == 99) {  // a frame
            BeginFolderListingGeneration();
            ASSERT_LE(CachedPathCountForTest(), kMostPaths) << "after " << i + 1 << " look-ups";
        }
    }
    EXPECT_EQ(missed, 0);
    EXPECT_GE(crossings, 3);
    EXPECT_GE(midPath, 1);
}

// Whether a folder was listed since the last look, by anyone: the kernel tells a watch of the folder.
class FolderListings {
public:
    explicit FolderListings(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch_ = inotify_add_watch(fd_, folder.c_str(), IN_ACCESS | IN_ONLYDIR);
    }
    ~FolderListings() { close(fd_); }
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;
    bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
    bool Listed() {
        bool listed = false;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The folder itself, not a file in it.
                if (event->wd == watch_ && event->len == 0 && (event->mask & IN_ACCESS) != 0) listed = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return listed;
    }

private:
    int fd_;
    int watch_ = -1;
};

// A write cleans up its leftovers from the folder's cached listing while that holds: one Game.ini
// written at the end into a game folder of a million folders read them all. A leftover there when the
// folder was read goes at once; one a killed writer left since, once the folder has changed.
TEST(GamePath, AWriteTakesItsLeftoversFromTheFoldersListing) {
    ScopedGameFolder game("leftovers_listed");
    WriteFixtureFile(game / "Game.ini", "old");
    WriteFixtureFile(game / ".Game.ini.tmp-aaaaaa", "killed");
    WriteFixtureFile(game / ".Other.ini.tmp-bbbbbb", "another target's");
    const FolderReadCount frames;
    FolderListings listings(game.path());
    ASSERT_TRUE(listings.Watching());
    EXPECT_FALSE(GamePathExists("missing.txt"));
    ASSERT_TRUE(listings.Listed()) << "the watch saw no listing";
    ASSERT_TRUE(WriteGameFile("Game.ini", "new"));
    EXPECT_FALSE(listings.Listed()) << "the write listed the folder again";
    EXPECT_FALSE(fs::exists(game / ".Game.ini.tmp-aaaaaa"));
    EXPECT_TRUE(fs::exists(game / ".Other.ini.tmp-bbbbbb"));

    WriteFixtureFile(game / ".Game.ini.tmp-cccccc", "killed later");
    BeginFolderListingGeneration();
    ASSERT_TRUE(WriteGameFile("Game.ini", "newer"));
    EXPECT_FALSE(fs::exists(game / ".Game.ini.tmp-cccccc"));
    EXPECT_TRUE(fs::exists(game / ".Other.ini.tmp-bbbbbb"));
    EXPECT_EQ(ReadFixtureFile(game / "Game.ini"), "newer");
}

// A stop cuts the clean-up's read of a large folder short, as it cuts a look-up's (the end's write of
// Game.ini must not wait for it): the write goes on, and its leftovers wait for the next write.
TEST(GamePath, AStopCutsTheReadForLeftoversAndTheWriteGoesOn) {
    ScopedGameFolder game("leftovers_stop");
    fs::create_directory(game / "Big");
    for (int i = 0; i < 5000; ++i) WriteFixtureFile(game / "Big" / ("f" + std::to_string(i)), "");
    WriteFixtureFile(game / "Big/.f1.tmp-aaaaaa", "killed");
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [&game] {
        // Big's listing kept, then out of date: changed, and a new frame.
        SetFolderListingGenerationPerLookUpForTest(false);
        SetFolderReadObserverForTest(CountBigReads);
        const bool found = GamePathIsFile("big/F1");
        WriteFixtureFile(game / "Big/made.txt", "");
        BeginFolderListingGeneration();
        InstallStopSignalHandlers();
        raise(SIGTERM);
        const bool wrote = WriteGameFile("big/f1", "over");
        // The next write's clean-up reads nothing: that read would be cut too.
        const bool again = WriteGameFile("big/f1", "over");
        return found && wrote && again && g_bigReads == 2;
    });
    EXPECT_EQ(run.exit, 0) << run.said;
    EXPECT_EQ(ReadFixtureFile(game / "Big/f1"), "over");
    EXPECT_TRUE(fs::exists(game / "Big/.f1.tmp-aaaaaa"));
    ASSERT_TRUE(WriteGameFile("big/f1", "again"));
    EXPECT_FALSE(fs::exists(game / "Big/.f1.tmp-aaaaaa"));
}

// A folder a stop cut a read of stays unread once the cache has been emptied (past its bound of
// listings), as before: each further read would be cut too, and each cut read is kept.
TEST(GamePath, AFolderAStopCutIsNotReadAgainOnceTheCacheIsEmptied) {
    ScopedGameFolder game("cut_then_emptied");
    fs::create_directory(game / "Big");
    for (int i = 0; i < 5000; ++i) WriteFixtureFile(game / "Big" / ("f" + std::to_string(i)), "");
    constexpr int kFolders = 2100;  // past the cache's 2,048 listings
    for (int i = 0; i < kFolders; ++i) fs::create_directories(game / "Many" / ("d" + std::to_string(i)));
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [] {
        SetFolderListingGenerationPerLookUpForTest(false);
        SetFolderReadObserverForTest(CountBigReads);
        InstallStopSignalHandlers();
        raise(SIGTERM);
        std::string bytes;
        const bool cut = ReadGameFile("big/f1", bytes, 1 << 20) == ReadOutcome::kStopped;
        const uint64_t emptyings = CacheEmptyingsForTest();
        int found = 0;
        for (int i = 0; i < kFolders; ++i) found += GamePathExists("many/D" + std::to_string(i) + "/none") ? 1 : 0;
        const bool emptied = CacheEmptyingsForTest() > emptyings;
        const bool again = ReadGameFile("big/f2", bytes, 1 << 20) == ReadOutcome::kStopped;
        std::fprintf(stderr, "cut %d, found %d, emptied %d, cut again %d, reads of Big %d\n", cut, found, emptied,
                     again, g_bigReads);
        return cut && found == 0 && emptied && again && g_bigReads == 1;
    });
    EXPECT_EQ(run.exit, 0) << run.said;
}

TEST(GamePath, RefusesEverythingOutsideTheGameFolder) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("contain");
    fs::path outside = dunro_test::MakeScratchDir("outside");
    WriteFixtureFile(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, game / "LinkOut");
    fs::create_symlink(outside / "secret.txt", game / "file_link");
    fs::create_symlink(outside / "nothing_yet.txt", game / "dangling");
    WriteFixtureFile(game / "Inside/a.txt", "a");
    fs::create_directory_symlink(game / "Inside", game / "LinkIn");

    std::string bytes;
    EXPECT_NE(ReadGameFile("linkout/secret.txt", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_NE(ReadGameFile("file_link", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_FALSE(WriteGameFile("LinkOut/new.txt", "x"));
    EXPECT_FALSE(WriteGameFile("dangling", "x"));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "nothing_yet.txt"));
    EXPECT_FALSE(CreateGameFolder("linkout/sub"));
    EXPECT_FALSE(CreateGameFolders("LinkOut/a/b"));
    EXPECT_FALSE(DeleteGameFile("LinkOut/secret.txt"));
    EXPECT_EQ(CopyGameFile("Inside/a.txt", "LinkOut/copy.txt"), GameCopyResult::kFailed);
    EXPECT_FALSE(RenameGamePath("Inside/a.txt", "LinkOut/moved.txt", true));
    EXPECT_EQ(OpenGameFile("linkout/secret.txt", O_RDONLY), -1);
    EXPECT_NE(ReadGameFile("../" + outside.filename().string() + "/secret.txt", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_NE(ReadGameFile((outside / "secret.txt").string(), bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_NE(ReadGameFile("Inside/../Inside/a.txt", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_NE(ReadGameFile(std::string("Inside/a.txt\0x", 14), bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_FALSE(DeleteGameFolder(""));
    std::vector<GameFolderEntry> entries;
    EXPECT_FALSE(ListGameFolder("LinkOut", entries));
    EXPECT_EQ(ReadFixtureFile(outside / "secret.txt"), "secret");

    // A link that stays inside is fine.
    ASSERT_EQ(ReadGameFile("linkin/A.TXT", bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "a");
}

std::vector<std::string>* g_foldersRead = nullptr;
void NoteFolderRead(const std::string& folder) {
    if (g_foldersRead != nullptr) g_foldersRead->push_back(folder);
}

// A name that leads outside is refused before any folder outside the game folder is read (the
// player's folders are nobody's business, and a slow mount would stall the game); names that stay
// inside resolve as before.
TEST(GamePath, RefusalsReadNoFolderOutsideTheGameFolder) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("no_reads");
    fs::path outside = dunro_test::MakeScratchDir("no_reads_outside");
    WriteFixtureFile(outside / "Deep/Er/secret.png", "s");
    WriteFixtureFile(game / "Data/Picture/in.png", "i");
    fs::create_directory_symlink(outside, game / "LinkOut");
    const std::string root = game.path().string();
    const std::string canonicalRoot = fs::canonical(game.path()).string();
    const std::string up = "../" + outside.filename().string();
    struct Case {
        std::string path;
        bool resolves;
    } cases[] = {
        {(outside / "deep/er/secret.png").string(), false},  // absolute, outside
        {"/deep/er/secret.png", false},
        {root + "/../" + outside.filename().string() + "/deep/er/secret.png", false},
        {up + "/deep/er/secret.png", false},                  // relative, leaving by ".."
        {"Data/../" + up + "/deep/er/secret.png", false},
        {"linkout/deep/er/secret.png", false},                // through a link that leads outside
        {"LinkOut/Deep/new/name.png", false},
        {root + "/data/PICTURE/in.png", true},                // absolute, inside
        {root + "/./Data//Picture\\in.png", true},
        {"data/picture/IN.PNG", true},
    };
    for (const Case& c : cases) {
        InvalidateFolderListingsUnder("/");
        std::vector<std::string> read;
        g_foldersRead = &read;
        SetFolderReadObserverForTest(NoteFolderRead);
        std::string resolved;
        EXPECT_EQ(ResolveGamePath(c.path, resolved), c.resolves) << c.path;
        SetFolderReadObserverForTest(nullptr);
        g_foldersRead = nullptr;
        if (c.resolves) {
            EXPECT_EQ(resolved, root + "/Data/Picture/in.png") << c.path;
        }
        for (const std::string& folder : read) {
            EXPECT_TRUE(IsInsideFolder(fs::weakly_canonical(folder).string(), canonicalRoot))
                << c.path << " read " << folder;
        }
    }
}

// A game folder reached through a link may be named absolutely either way; an absolute name must
// spell the folders above the game folder as they are, since matching them would mean reading them.
TEST(GamePath, AnAbsoluteNameBeginsWithTheGameFolderAsLinkedOrAsItIs) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder real("linked_root");
    WriteFixtureFile(real / "Data/a.txt", "a");
    fs::path links = dunro_test::MakeScratchDir("linked_root_links");
    fs::create_directory_symlink(real.path(), links / "Game");
    SetGameFolderForTest((links / "Game").string() + "/");
    std::string bytes;
    ASSERT_EQ(ReadGameFile((links / "Game/data/A.TXT").string(), bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "a");
    ASSERT_EQ(ReadGameFile((real.path() / "Data/a.txt").string(), bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(bytes, "a");
    EXPECT_NE(ReadGameFile((links / "GAME/Data/a.txt").string(), bytes, 1 << 20), ReadOutcome::kRead);
    EXPECT_NE(ReadGameFile((links / "Game/../Game/Data/a.txt").string(), bytes, 1 << 20), ReadOutcome::kRead);
}

// Names that game data gives for reading are taken as the readers take them: text that only looks
// odd stays inside, and only where the read really leads decides.
TEST(GamePath, StaysInsideGameFolderAsTheReadersTakeThePath) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("stays");
    fs::path outside = dunro_test::MakeScratchDir("stays_outside");
    fs::create_directory_symlink(outside, game / "LinkOut");
    const std::string root = game.path().string();
    const std::string up = "../" + game.path().filename().string();
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {"Data/Picture/a.png", true},  {"%TEMP%/a.png", true},   {"C:/a.png", true},
        {"a:b.png", true},             {"a/../b.png", true},     {"./Data/a.png", true},
        {root + "/Data/a.png", true},  {up + "/Data/a.png", true}, {"Data./a.png ", true},
        {"../a.png", false},           {"Data/../../a.png", false}, {"/etc/passwd", false},
        {"\\etc\\passwd", false},  {root + "/../a.png", false}, {"linkout/a.png", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(StaysInsideGameFolder(c.path), c.inside) << c.path;
}

// Trailing dots and spaces are dropped from the game's names, never from the game folder's own path,
// whether a name is relative or spelled from the game folder on.
TEST(GamePath, NamesAreTrimmedOnlyBelowTheGameFolder) {
    ScopedGameFolder scratch("trim_root");
    for (const std::string folder : {"Inc./Game.", "Game ", "Game. ./x"}) {
        SCOPED_TRACE(folder);
        const std::string root = (scratch / folder).string();
        WriteFixtureFile(scratch / folder / "Data/a.txt", "a");
        SetGameFolderForTest(root + "/");
        for (const std::string& name : {std::string("Data./a.txt. "), root + "/Data./a.txt.", root + "//./Data /a.txt"}) {
            EXPECT_EQ(GameReadPath(name), root + "/Data/a.txt") << name;
            EXPECT_TRUE(StaysInsideGameFolder(name)) << name;
            std::string bytes;
            EXPECT_TRUE(ReadGameFile(GameReadPath(name), bytes, 1 << 20) == ReadOutcome::kRead && bytes == "a") << name;
        }
        EXPECT_EQ(GameReadPath(root), root);
        // Writes take the names as reads do, the game folder's own names included.
        ASSERT_TRUE(WriteGameFile(root + "/Data./b.txt. ", "b"));
        ASSERT_TRUE(WriteGameFile("Data /c.txt.", "c"));
        EXPECT_EQ(PathsUnder(scratch / folder), (std::vector<std::string>{"Data", "Data/a.txt", "Data/b.txt", "Data/c.txt"}));
    }
}

// Every operation takes a name as the reads do: one file, whatever trailing dots and spaces its name
// is given with; a name of dots and spaces alone is no name.
TEST(GamePath, EveryOperationTrimsTheNamesBelowTheGameFolder) {
    ScopedGameFolder game("trim_ops");
    ASSERT_TRUE(CreateGameFolder("Dir. "));
    ASSERT_TRUE(WriteGameFile("Dir/a.txt.", "A"));
    ASSERT_TRUE(AppendGameFile("dir /A.TXT ", "+", 1 << 20));
    EXPECT_TRUE(GamePathIsFile("Dir./. ./a.txt"));
    EXPECT_EQ(GameFileSize("Dir/a.txt. ."), 2);
    ASSERT_EQ(CopyGameFile("Dir/a.txt. .", "Dir/b.txt."), GameCopyResult::kCopied);
    ASSERT_TRUE(RenameGamePath("Dir/b.txt", "Dir/B.TXT..", false));  // a change of letter case only
    StagedGameFile staged;
    ASSERT_TRUE(staged.Open("Dir/c.txt "));
    ASSERT_TRUE(staged.Commit());
    std::vector<GameFolderEntry> entries;
    ASSERT_TRUE(ListGameFolder("Dir.", entries));
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_TRUE(DeleteGameFile("DIR/C.txt."));
    EXPECT_FALSE(WriteGameFile(". .", "the game folder itself"));
    EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"Dir", "Dir/B.TXT", "Dir/a.txt"}));
    EXPECT_EQ(ReadFixtureFile(game / "Dir/a.txt"), "A+");
}

TEST(GamePath, RenameCopyDeleteRules) {
    ScopedGameFolder game("ops");
    WriteFixtureFile(game / "a.txt", "A");
    WriteFixtureFile(game / "b.txt", "B");
    EXPECT_FALSE(RenameGamePath("a.txt", "B.TXT", false));  // the name is taken
    EXPECT_EQ(ReadFixtureFile(game / "b.txt"), "B");
    ASSERT_TRUE(RenameGamePath("a.txt", "b.txt", true));
    EXPECT_EQ(ReadFixtureFile(game / "b.txt"), "A");
    ASSERT_TRUE(RenameGamePath("b.txt", "B.txt", false));  // a change of letter case only
    EXPECT_TRUE(fs::exists(game / "B.txt"));
    // On a disk that takes any letter case alike the old spelling still names the file.
    if (dunro_test::ScratchTellsCaseApart()) EXPECT_FALSE(fs::exists(game / "b.txt"));

    WriteFixtureFile(game / "c.txt", "old");
    ASSERT_EQ(CopyGameFile("b.txt", "C.TXT"), GameCopyResult::kCopied);
    EXPECT_EQ(ReadFixtureFile(game / "c.txt"), "A");
    EXPECT_EQ(ReadFixtureFile(game / "B.txt"), "A");
    EXPECT_EQ(CopyGameFile("missing.txt", "d.txt"), GameCopyResult::kFailed);
    EXPECT_FALSE(fs::exists(game / "d.txt"));

    ASSERT_TRUE(CreateGameFolder("Dir"));
    EXPECT_FALSE(CreateGameFolder("dir"));   // exists
    EXPECT_FALSE(CreateGameFolder("x/y"));   // parent missing
    EXPECT_FALSE(DeleteGameFile("dir"));     // a folder is not a file
    ASSERT_TRUE(DeleteGameFolder("DIR"));
    EXPECT_FALSE(fs::exists(game / "Dir"));
}

TEST(GamePath, ReadOnlyFilesAndFoldersAreNotChanged) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    ScopedGameFolder game("readonly");
    WriteFixtureFile(game / "Locked/old.txt", "old");
    WriteFixtureFile(game / "ro.txt", "ro");
    chmod((game / "ro.txt").c_str(), 0444);
    chmod((game / "Locked").c_str(), 0555);
    EXPECT_FALSE(WriteGameFile("ro.txt", "new"));
    EXPECT_FALSE(AppendGameFile("ro.txt", "new", 1 << 20));
    EXPECT_FALSE(DeleteGameFile("ro.txt"));
    EXPECT_EQ(ReadFixtureFile(game / "ro.txt"), "ro");
    EXPECT_FALSE(WriteGameFile("locked/old.txt", "new"));
    EXPECT_FALSE(WriteGameFile("locked/new.txt", "new"));
    EXPECT_EQ(ReadFixtureFile(game / "Locked/old.txt"), "old");
    EXPECT_FALSE(fs::exists(game / "Locked/new.txt"));
    chmod((game / "Locked").c_str(), 0755);
}

TEST(GamePath, ListingAndWildcards) {
    ScopedGameFolder game("list");
    for (const char* name : {"icon1.png", "ICON12.png", "icon123.png", "icon1234.png", "b.TTF", "a.ttf", ".hidden"}) {
        WriteFixtureFile(game / "Fonts" / name, "x");
    }
    fs::create_directory(game / "Fonts/Sub");
    std::vector<GameFolderEntry> entries;
    ASSERT_TRUE(ListGameFolder("fonts", entries, "icon???.png"));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"icon1.png", "ICON12.png", "icon123.png"}));

    ASSERT_TRUE(ListGameFolder("FONTS", entries, "*.ttf"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.ttf");
    EXPECT_EQ(entries[1].name, "b.TTF");

    ASSERT_TRUE(ListGameFolder("Fonts", entries));
    EXPECT_EQ(entries.size(), 8u);
    bool sawSub = false;
    for (const auto& e : entries) sawSub |= e.name == "Sub" && e.isFolder;
    EXPECT_TRUE(sawSub);
    EXPECT_FALSE(ListGameFolder("NoSuchFolder", entries));

    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},   {"*.*", "noext", true},     {"*.yorb", "Data.YORB", true},
        {"*.yorb", "Data.yorb.bak", false}, {"a?c", "abc", true}, {"a?c", "ac", false},
        {"a?", "a", true},         {"ab*cd", "abXXcd", true},  {"ab*cd", "abXXce", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Writes and copies go through a staged file: a write keeps the replaced file's mode, a copy takes
// the source's, and neither leaves a temporary behind; a staged file never committed changes nothing.
TEST(GamePath, StagedWritesKeepModesAndLeaveNoTemporary) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    ScopedGameFolder game("staged");
    WriteFixtureFile(game / "kept.txt", "old");
    WriteFixtureFile(game / "src.txt", "source");
    chmod((game / "kept.txt").c_str(), 0640);
    chmod((game / "src.txt").c_str(), 0600);
    const size_t entries = EntriesIn(game.path()) + 1;  // with fresh.txt

    ASSERT_TRUE(WriteGameFile("KEPT.TXT", "new"));
    EXPECT_EQ(ReadFixtureFile(game / "kept.txt"), "new");
    EXPECT_EQ(ModeOf(game / "kept.txt"), 0640u);
    ASSERT_TRUE(WriteGameFile("fresh.txt", "f"));
    EXPECT_EQ(ModeOf(game / "fresh.txt"), 0644u);
    ASSERT_EQ(CopyGameFile("src.txt", "fresh.txt"), GameCopyResult::kCopied);
    EXPECT_EQ(ReadFixtureFile(game / "fresh.txt"), "source");
    EXPECT_EQ(ModeOf(game / "fresh.txt"), 0600u);
    EXPECT_FALSE(WriteGameFile("", "x"));  // the game folder itself
    EXPECT_EQ(EntriesIn(game.path()), entries);

    {
        StagedGameFile staged;
        ASSERT_TRUE(staged.Open("kept.txt"));
        ASSERT_TRUE(WriteAllToFd(staged.fd(), "dropped"));
    }
    EXPECT_EQ(ReadFixtureFile(game / "kept.txt"), "new");
    StagedGameFile staged;
    ASSERT_TRUE(staged.Open("kept.txt"));
    ASSERT_TRUE(WriteAllToFd(staged.fd(), "committed"));
    ASSERT_TRUE(staged.Commit());  // straight from open: flushed, then renamed
    EXPECT_EQ(staged.fd(), -1);
    EXPECT_FALSE(staged.Commit());
    EXPECT_EQ(ReadFixtureFile(game / "kept.txt"), "committed");
    EXPECT_EQ(ModeOf(game / "kept.txt"), 0640u);
    EXPECT_EQ(EntriesIn(game.path()), entries);
}

// One file under two names is told apart from every other failure, before any other rule, and
// is left as it was; a copy that fails for another reason is not mistaken for it.
TEST(GamePath, CopyOntoItselfIsToldApart) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("copy_self");
    WriteFixtureFile(game / "Inside/a.txt", "a");
    WriteFixtureFile(game / "ro/r.txt", "r");
    fs::create_directory_symlink(game / "Inside", game / "LinkIn");
    fs::create_symlink(game / "Inside/a.txt", game / "alias.txt");
    fs::permissions(game / "ro", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    struct Case {
        const char* from;
        const char* to;
        GameCopyResult result;
    } cases[] = {
        {"Inside/a.txt", "INSIDE/A.TXT", GameCopyResult::kSameFile},
        {"Inside/a.txt", "LinkIn/a.txt", GameCopyResult::kSameFile},
        {"alias.txt", "Inside/a.txt", GameCopyResult::kSameFile},
        {"Inside", "inside", GameCopyResult::kSameFile},     // a folder, still one entry
        {"ro/r.txt", "RO/R.TXT", GameCopyResult::kSameFile},  // even where nothing may change
        {"ro/r.txt", "ro/new.txt", GameCopyResult::kFailed},
        {"Inside", "copy", GameCopyResult::kFailed},
        {"Inside/a.txt", "Inside", GameCopyResult::kFailed},
        {"missing.txt", "missing.txt", GameCopyResult::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(CopyGameFile(c.from, c.to), c.result);
    }
    fs::permissions(game / "ro", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ReadFixtureFile(game / "Inside/a.txt"), "a");
    EXPECT_EQ(ReadFixtureFile(game / "ro/r.txt"), "r");
    EXPECT_FALSE(fs::exists(game / "ro/new.txt"));
    EXPECT_FALSE(fs::exists(game / "copy"));
}

// A temporary file left by a killed writer is no game file: not found, not listed; a copy onto its
// target clears it as a write does.
TEST(GamePath, WriterTemporariesAreNeitherFoundNorListed) {
    ScopedGameFolder game("temps");
    WriteFixtureFile(game / "Save/.SaveData01.sav.tmp-Ab12Cd", "cut sh");
    WriteFixtureFile(game / "a.txt", "a");
    EXPECT_FALSE(GamePathExists("Save/.SaveData01.sav.tmp-Ab12Cd"));
    EXPECT_EQ(GameFileSize("Save/.SaveData01.sav.tmp-Ab12Cd"), -1);
    std::vector<GameFolderEntry> entries;
    ASSERT_TRUE(ListGameFolder("Save", entries));
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(CopyGameFile("a.txt", "save/SaveData01.sav"), GameCopyResult::kCopied);
    EXPECT_FALSE(fs::exists(game / "Save/.SaveData01.sav.tmp-Ab12Cd"));
    EXPECT_EQ(ReadFixtureFile(game / "Save/SaveData01.sav"), "a");
}

// The names the program keeps for itself (its temporaries and work folders), in every spelling the
// file layer or a FAT-family disk takes for one: nothing is made, replaced, renamed or copied under
// one, at any depth; names merely like them stay the game's.
TEST(GamePath, NamesTheProgramKeepsAreNeverMadeOrChanged) {
    const std::string kelvin = "\u212A";  // folds into "k"
    const std::string longS = "\u017F";   // folds into "s"
    const std::string reserved[] = {
        ".x.tmp-abc123", ".X.TMP-ABC123", ".dunro-work.tmp-abcdef/x", "sub/.DUNRO-WORK.TMP-abcdef/x",
        ".x.tmp-abc123.", ".dunro-work.tmp-abcdef /x", ".x.tmp-abc12" + kelvin, ".dunro-work.tmp-abcde" + longS + "/x",
    };
    for (const std::string& name : reserved) {
        SCOPED_TRACE(name);
        ScopedGameFolder game("reserved");
        WriteFixtureFile(game / "a.txt", "a");
        fs::create_directory(game / "sub");
        const std::vector<std::string> before = PathsUnder(game.path());
        EXPECT_FALSE(WriteGameFile(name, "w"));
        EXPECT_FALSE(AppendGameFile(name, "w", 1 << 20));
        StagedGameFile staged;
        EXPECT_FALSE(staged.Open(name));
        EXPECT_EQ(OpenGameFile(name, O_WRONLY | O_CREAT), -1);
        EXPECT_FALSE(CreateGameFolder(name));
        EXPECT_FALSE(CreateGameFolders(name));
        EXPECT_FALSE(RenameGamePath("a.txt", name, true));
        EXPECT_EQ(CopyGameFile("a.txt", name), GameCopyResult::kFailed);
        EXPECT_EQ(PathsUnder(game.path()), before);
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "a");
    }
    ScopedGameFolder game("reserved_lookalikes");
    for (const char* name : {"x.tmp-abc123", ".x.tmp-abc12", ".x.tmp-abc1234", ".x.tmp_abc123", "dunro-work.tmp-abcdef"}) {
        EXPECT_TRUE(WriteGameFile(name, "the game's")) << name;
        EXPECT_EQ(ReadFixtureFile(game / name), "the game's") << name;
    }
}

// Such a name already on disk (left by another program, or spelled so by an older one) is neither
// found, listed, renamed nor removed.
TEST(GamePath, NamesTheProgramKeepsOnDiskAreNotTheGames) {
    ScopedGameFolder game("reserved_on_disk");
    const std::string file = ".x.tmp-abc12\u212A";
    const std::string dotted = ".x.tmp-abc123.";
    const std::string folder = ".dunro-work.tmp-abcde\u017F";
    WriteFixtureFile(game / file, "kept");
    WriteFixtureFile(game / dotted, "kept");
    fs::create_directory(game / folder);
    EXPECT_FALSE(GamePathExists(file));
    EXPECT_FALSE(GamePathIsFolder(folder));
    std::vector<GameFolderEntry> entries;
    ASSERT_TRUE(ListGameFolder("", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(RenameGamePath(file, "a.txt", false));
    EXPECT_FALSE(DeleteGameFile(file));
    EXPECT_FALSE(DeleteGameFolder(folder));
    EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{folder, dotted, file}));
}

// A harmless name that is a link to one of the program's own names (a work folder, a temporary), by
// a relative or an absolute target, at any depth, reaches nothing of it: not read, listed, written,
// made or removed, and its folder is not even read to look for a name.
TEST(GamePath, ALinkToANameTheProgramKeepsReachesNothing) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("reserved_links");
    const std::string work = ".dunro-work.tmp-Crft01";
    WriteFixtureFile(game / (work + "/journal"), "the program's");
    WriteFixtureFile(game / ".Save.tmp-Ab12Cd", "cut sh");
    fs::create_directory(game / "sub");
    fs::create_directory_symlink(work, game / "w");
    fs::create_directory_symlink(game / work, game / "abs");
    fs::create_directory_symlink("../" + work, game / "sub/up");
    fs::create_symlink(work + "/journal", game / "j");
    fs::create_symlink(".Save.tmp-Ab12Cd", game / "t");
    const std::vector<std::string> before = PathsUnder(game.path());
    for (const std::string link : {"w", "ABS", "sub/up", "sub/UP/"}) {
        SCOPED_TRACE(link);
        InvalidateFolderListingsUnder("/");
        std::vector<std::string> read;
        g_foldersRead = &read;
        SetFolderReadObserverForTest(NoteFolderRead);
        std::string bytes;
        EXPECT_NE(ReadGameFile(link + "/journal", bytes, 1 << 20), ReadOutcome::kRead);
        EXPECT_FALSE(GamePathExists(link));
        EXPECT_FALSE(GamePathIsFolder(link + "/"));
        std::vector<GameFolderEntry> entries;
        EXPECT_FALSE(ListGameFolder(link, entries));
        EXPECT_FALSE(WriteGameFile(link + "/journal", "the game's"));
        EXPECT_FALSE(WriteGameFile(link + "/new.txt", "the game's"));
        EXPECT_FALSE(CreateGameFolder(link + "/made"));
        EXPECT_FALSE(DeleteGameFile(link + "/journal"));
        EXPECT_FALSE(RenameGamePath(link + "/journal", "taken.txt", false));
        SetFolderReadObserverForTest(nullptr);
        g_foldersRead = nullptr;
        for (const std::string& folder : read) {
            EXPECT_EQ(fs::weakly_canonical(folder).string().find(work), std::string::npos) << "read " << folder;
        }
    }
    for (const std::string file : {"j", "T"}) {
        SCOPED_TRACE(file);
        std::string bytes;
        EXPECT_NE(ReadGameFile(file, bytes, 1 << 20), ReadOutcome::kRead);
        EXPECT_FALSE(WriteGameFile(file, "the game's"));
        EXPECT_EQ(OpenGameFile(file, O_RDONLY), -1);
        EXPECT_FALSE(DeleteGameFile(file));
    }
    EXPECT_EQ(PathsUnder(game.path()), before);
    EXPECT_EQ(ReadFixtureFile(game / (work + "/journal")), "the program's");
    EXPECT_EQ(ReadFixtureFile(game / ".Save.tmp-Ab12Cd"), "cut sh");
    // A link to a folder of the game's own still leads there.
    fs::create_directory_symlink("sub", game / "s2");
    EXPECT_TRUE(WriteGameFile("s2/ok.txt", "ok"));
    EXPECT_EQ(ReadFixtureFile(game / "sub/ok.txt"), "ok");
}

TEST(PathResolver, NormalisesAndReportsMissingTail) {
    EXPECT_EQ(NormalizeSeparators("a\\\\b//c\\"), "a/b/c/");
    ScopedGameFolder game("tail");
    fs::create_directories(game / "Have/This");
    int missing = -1;
    std::string resolved = ResolvePathCaseInsensitive(game.path().string() + "/have/THIS/./Not/Yet", &missing);
    EXPECT_EQ(resolved, game.path().string() + "/Have/This/Not/Yet");
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(ResolvePathCaseInsensitive(game.path().string() + "/have/../x"), "");
    EXPECT_EQ(ResolvePathCaseInsensitive("relative/path"), "");
}

// Plain opens drop trailing dots and spaces of names; archive look-ups match names as given, so
// "Picture." is its own folder inside an archive.
TEST(PathResolver, MakeAbsolutePath) {
    struct Case {
        const char* path;
        const char* kept;
        const char* trimmed;
    } cases[] = {
        {"a\\b/c", "/g/d/a/b/c", "/g/d/a/b/c"},
        {"./a//b/../c", "/g/d/a/c", "/g/d/a/c"},
        {"../../../x", "/x", "/x"},
        {"/x/./y", "/x/y", "/x/y"},
        {"\\x\\..\\..\\y", "/y", "/y"},
        {"", "/g/d", "/g/d"},
        {"/", "/", "/"},
        {"Data/Picture./a.png", "/g/d/Data/Picture./a.png", "/g/d/Data/Picture/a.png"},
        {"a.txt. . ", "/g/d/a.txt. . ", "/g/d/a.txt"},
        {"a/.../b", "/g/d/a/.../b", "/g/d/a/b"},
        {"a/b /..", "/g/d/a", "/g/d/a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeAbsolutePath("/g/d", c.path, false), c.kept) << c.path;
        EXPECT_EQ(MakeAbsolutePath("/g/d", c.path, true), c.trimmed) << c.path;
    }
    // The current folder's own names are never trimmed.
    EXPECT_EQ(MakeAbsolutePath("/g./d ", "x.", true), "/g./d /x");
    // Trimming names alone keeps the path's separators and its steps.
    EXPECT_EQ(TrimNameEnds("a. \\b./../. ./c"), "a\\b/..//c");
}

}  // namespace
