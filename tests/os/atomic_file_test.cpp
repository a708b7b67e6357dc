#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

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

}  // namespace
