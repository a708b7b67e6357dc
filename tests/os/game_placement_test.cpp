#include "os/game_placement.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/atomic_file.h"
#include "os/scoped_game_folder.h"

namespace {

bool WriteWorkFile(GameWorkFolder& work, const std::string& name, const std::string& bytes) {
    const int fd = work.CreateFile(name);
    const bool ok = fd >= 0 && WriteAllToFd(fd, bytes);
    if (fd >= 0) close(fd);
    return ok;
}

// A run killed half way through its moves leaves a mix of old and new files; the next sweep puts
// the old ones back and takes the new ones away.
TEST(GamePlacement, ASweepUndoesTheMovesOfAKilledRun) {
    ScopedGameFolder game("placement_kill");
    WriteFixtureFile(game / "a.txt", "old a");
    WriteFixtureFile(game / "sub/b.txt", "old b");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child stands for the killed run: it moves three of four files and dies at once.
        GameWorkFolder work;
        bool ok = work.Create();
        for (const char* name : {"e0", "e1", "e2", "e3"}) ok = ok && WriteWorkFile(work, name, std::string("new ") + name);
        GamePlacement placement(work);
        ok = ok && placement.Place("e0", "a.txt") && placement.Place("e1", "fresh.txt") && placement.Place("e2", "SUB/B.TXT");
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ReadFixtureFile(game / "a.txt"), "new e0");
    ASSERT_EQ(ReadFixtureFile(game / "sub/b.txt"), "new e2");

    SweepGameWorkFolders();
    EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
    EXPECT_EQ(ReadFixtureFile(game / "sub/b.txt"), "old b");
    EXPECT_FALSE(std::filesystem::exists(game / "fresh.txt"));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(game.path())) entries += e.path().filename() != "sub";
    EXPECT_EQ(entries, 1);  // a.txt, and no work folder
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

}  // namespace
