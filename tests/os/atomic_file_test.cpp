#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "os/scoped_game_folder.h"
#include "support/fifo_deadline.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

size_t EntryCount(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(WriteFileAtomic, CreatesAndReplacesKeepingPermissions) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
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

    // A folder where the file should go cannot be replaced; it survives with its content, and
    // nothing beside it is made or cleaned up, not even a file in the temporaries' pattern.
    fs::create_directory(dir / "taken");
    WriteFixtureFile(dir / "taken" / "inner.txt", "keep");
    WriteFixtureFile(dir / ".taken.tmp-Abc123", "not a leftover");
    EXPECT_FALSE(WriteFileAtomic(dir / "taken", "data"));
    EXPECT_EQ(ReadFixtureFile(dir / "taken" / "inner.txt"), "keep");
    EXPECT_EQ(ReadFixtureFile(dir / ".taken.tmp-Abc123"), "not a leftover");
    EXPECT_EQ(EntryCount(dir), 2u);
    EXPECT_FALSE(WriteFileAtomic("", "data"));
}

// One pattern, its mark in any ASCII letter case, is hidden (names resolve in any case). The next
// write of a target removes only the leftovers spelled as its writers spell them: on a disk that
// tells case apart any other spelling is a file of its own.
TEST(WriteFileAtomic, TemporaryNamesHaveOnePattern) {
    if (!dunro_test::ScratchTellsCaseApart()) GTEST_SKIP() << "the scratch disk takes names in any letter case alike";
    struct Case {
        const char* name;
        bool hidden;
        bool removedByAWriteOfKitIni;
    };
    const Case cases[] = {
        {".Kit.ini.tmp-Ab12Cd", true, true},
        {".Kit.ini.tmp-000000", true, true},
        {".Kit.ini.TMP-Ab12Cd", true, false},
        {".Kit.ini.Tmp-aaaaaa", true, false},
        {".kit.INI.tmp-Ab12Cd", true, false},
        {".\xe2\x84\xaait.ini.tmp-Ab12Cd", true, false},  // a KELVIN SIGN, which folds to "k"
        {".Other.tmp-Ab12Cd", true, false},
        {".a.tmp-000000", true, false},
        {".Kit.ini.tmp-Ab12C", false, false},
        {"Kit.ini.tmp-Ab12Cd", false, false},
        {"..tmp-Ab12Cd", false, false},
        {".Kit.ini.tmp-Ab_2Cd", false, false},
        {".Kit.ini.tmp-Ab12Cd.txt", false, false},
        {".Kit.ini.TMP_000000", false, false},
        {"A.TMP-Ab12Cd", false, false},
    };
    const fs::path dir = dunro_test::MakeScratchDir("atomic_patterns");
    for (const Case& c : cases) WriteFixtureFile(dir / c.name, "left");
    ASSERT_TRUE(WriteFileAtomic(dir / "Kit.ini", "new"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAtomicTempName(c.name), c.hidden);
        EXPECT_EQ(fs::exists(dir / c.name), !c.removedByAWriteOfKitIni);
    }
}

// Leftovers of the target that nobody holds go; a temporary whose writer still has it locked, and
// those of other targets (another spelling of its name too), stay.
TEST(WriteFileAtomic, NextWriteRemovesTheTargetsLeftovers) {
    fs::path dir = dunro_test::MakeScratchDir("atomic_leftovers");
    WriteFixtureFile(dir / ".Game.ini.tmp-aaaaaa", "cut sh");
    WriteFixtureFile(dir / ".game.INI.tmp-bbbbbb", "another file's");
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
    std::vector<std::string> expected = {".Game.ini.tmp-notes.txt", ".Other.txt.tmp-cccccc", ".game.INI.tmp-bbbbbb",
                                         fs::path(held).filename().string(), "Game.ini"};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A leftover's name that holds no regular file is looked at, never opened: a writer waiting at a
// FIFO under it still waits after the clean-up, and the FIFO stays.
TEST(WriteFileAtomic, TheCleanUpOpensNoFifoUnderALeftoversName) {
    const fs::path dir = dunro_test::MakeScratchDir("atomic_leftover_fifo");
    const fs::path fifo = dir / ".Game.ini.tmp-BBBBBB";
    if (!dunro_test::MakeFifo(fifo)) GTEST_SKIP() << "the scratch disk makes no FIFOs";
    const dunro_test::FifoDeadline deadline;
    dunro_test::FifoPeer writer(fifo, dunro_test::FifoPeer::Waits::kForReader);
    ASSERT_TRUE(WriteFileAtomic(dir / "Game.ini", "new"));
    EXPECT_FALSE(writer.Met()) << "the clean-up opened the FIFO";
    EXPECT_TRUE(dunro_test::IsFifo(fifo));
    EXPECT_EQ(ReadFixtureFile(dir / "Game.ini"), "new");
}

}  // namespace
