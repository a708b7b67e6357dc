#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "os/scoped_game_folder.h"

namespace fs = std::filesystem;

namespace {

size_t EntryCount(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(WriteFileAtomic, CreatesAndReplacesKeepingPermissions) {
    fs::path dir = dunro_test::MakeScratchDir("atomic");
    fs::path file = dir / "Game.ini";
    ASSERT_TRUE(WriteFileAtomic(file, "first"));
    EXPECT_EQ(ReadFixtureFile(file), "first");
    chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomic(file, std::string("sec\0nd", 6)));
    EXPECT_EQ(ReadFixtureFile(file), std::string("sec\0nd", 6));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(EntryCount(dir), 1u);  // no temporary file left behind
}

TEST(WriteFileAtomic, FailureLeavesOldStateAndNoLitter) {
    fs::path dir = dunro_test::MakeScratchDir("atomic_fail");
    EXPECT_FALSE(WriteFileAtomic(dir / "missing" / "x.txt", "data"));

    // A folder where the file should go cannot be replaced; it survives with its content.
    fs::create_directory(dir / "taken");
    WriteFixtureFile(dir / "taken" / "inner.txt", "keep");
    EXPECT_FALSE(WriteFileAtomic(dir / "taken", "data"));
    EXPECT_EQ(ReadFixtureFile(dir / "taken" / "inner.txt"), "keep");
    EXPECT_EQ(EntryCount(dir), 1u);
    EXPECT_FALSE(WriteFileAtomic("", "data"));
}

// One pattern in any letter case: a file system that ignores case (FAT, exFAT) takes ".TMP-" for
// ".tmp-".
TEST(WriteFileAtomic, TemporaryNamesHaveOnePattern) {
    struct Case { const char* name; bool temporary; };
    for (Case c : {Case{".Game.ini.tmp-Ab12Cd", true}, Case{".a.tmp-000000", true}, Case{".Game.ini.tmp-Ab12C", false},
                   Case{"Game.ini.tmp-Ab12Cd", false}, Case{"..tmp-Ab12Cd", false}, Case{".Game.ini.tmp-Ab_2Cd", false},
                   Case{".Game.ini.tmp-Ab12Cd.txt", false}, Case{".Game.ini.TMP-Ab12Cd", true},
                   Case{".a.Tmp-000000", true}, Case{".a.tMp-000000", true}, Case{".a.TMP_000000", false},
                   Case{"A.TMP-Ab12Cd", false}}) {
        EXPECT_EQ(IsAtomicTempName(c.name), c.temporary) << c.name;
    }
}

// Leftovers of the target that nobody holds go; a temporary whose writer still has it locked, and
// those of other targets, stay.
TEST(WriteFileAtomic, NextWriteRemovesTheTargetsLeftovers) {
    fs::path dir = dunro_test::MakeScratchDir("atomic_leftovers");
    WriteFixtureFile(dir / ".Game.ini.tmp-aaaaaa", "cut sh");
    WriteFixtureFile(dir / ".game.INI.tmp-bbbbbb", "");
    WriteFixtureFile(dir / ".Other.txt.tmp-cccccc", "other");
    WriteFixtureFile(dir / ".Game.ini.tmp-notes.txt", "the game's own");
    std::string held;
    const int fd = CreateAtomicTemp((dir / "Game.ini").string(), held);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsAtomicTempName(fs::path(held).filename().string())) << held;
    EXPECT_FALSE(fs::exists(dir / ".Game.ini.tmp-aaaaaa"));

    WriteFixtureFile(dir / ".Game.ini.tmp-dddddd", "killed again");
    ASSERT_TRUE(WriteFileAtomic(dir / "Game.ini", "new"));
    EXPECT_TRUE(fs::exists(held)) << "a writer still at work keeps its file";
    close(fd);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::vector<std::string> expected = {".Game.ini.tmp-notes.txt", ".Other.txt.tmp-cccccc",
                                         fs::path(held).filename().string(), "Game.ini"};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
