// The kit's own log in the game folder: opened only where a game's own file could be, and bounded as
// the error output is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "kit/kit_log.h"
#include "os/error_output.h"
#include "os/scoped_game_folder.h"
#include "support/fifo_deadline.h"
#include "support/text_count.h"

namespace {

namespace fs = std::filesystem;

// A link of that name out of the game folder (to a file or to nothing), a folder of that name, a
// FIFO and a read-only file are refused before anything is written, and one line on the error output
// says so; a plain old log starts afresh. A hard link or a symlink inside the game folder is written
// as a write takes a name: the log becomes a file of its own and the other file keeps its bytes.
TEST(KitLogTest, OpensOnlyAFileOfTheGameFolder) {
    enum class Kind { kOld, kLinkOut, kDanglingLinkOut, kFolder, kReadOnly, kFifo, kHardLinkOut, kLinkToASave };
    const struct Case {
        const char* name;
        Kind kind;
        bool opens;
    } cases[] = {
        {"an old log", Kind::kOld, true},
        {"a link to a file outside", Kind::kLinkOut, false},
        {"a link to nothing outside", Kind::kDanglingLinkOut, false},
        {"a folder", Kind::kFolder, false},
        {"a read-only file", Kind::kReadOnly, false},
        {"a FIFO", Kind::kFifo, false},
        {"a hard link to a file outside", Kind::kHardLinkOut, true},
        {"a link to a save", Kind::kLinkToASave, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakeStderrBudgetAtStart();  // each case a start by the user, which is told of a refusal
        const ScopedGameFolder game("kit_log_game");
        const fs::path outside = dunro_test::MakeScratchDir("kit_log_outside") / "victim.txt";
        const fs::path log = game / "Log.txt";
        const fs::path save = game / "Save/SaveData01.sav";
        if (c.kind == Kind::kLinkOut || c.kind == Kind::kHardLinkOut) WriteFixtureFile(outside, "outside bytes");
        if (c.kind == Kind::kLinkOut || c.kind == Kind::kDanglingLinkOut) fs::create_symlink(outside, log);
        if (c.kind == Kind::kFolder) fs::create_directory(log);
        if (c.kind == Kind::kOld || c.kind == Kind::kReadOnly) WriteFixtureFile(log, "old bytes");
        if (c.kind == Kind::kReadOnly) chmod(log.c_str(), 0444);
        if (c.kind == Kind::kFifo && !dunro_test::MakeFifo(log)) continue;  // a disk without FIFOs
        if (c.kind == Kind::kHardLinkOut) fs::create_hard_link(outside, log);
        if (c.kind == Kind::kLinkToASave) {
            WriteFixtureFile(save, "save bytes");
            fs::create_symlink("Save/SaveData01.sav", log);
        }

        const int64_t charged = ErrorOutputBytes();
        if (c.kind == Kind::kFifo) {
            // A reader waits at its other end: an open of it for writing would meet it.
            const dunro_test::FifoDeadline deadline;
            const dunro_test::FifoPeer reader(log, dunro_test::FifoPeer::Waits::kForWriter);
            EXPECT_EQ(kit::OpenKitLog("Log.txt"), c.opens);
            EXPECT_FALSE(reader.Met()) << "the FIFO was opened";
        } else {
            EXPECT_EQ(kit::OpenKitLog("Log.txt"), c.opens);
        }
        kit::WriteKitLogLine("a line");
        kit::CloseKitLog();
        // One line on the error output for a refusal, none for a log that opened.
        EXPECT_EQ(ErrorOutputBytes() > charged, !c.opens);
        if (c.kind == Kind::kLinkOut || c.kind == Kind::kHardLinkOut) {
            EXPECT_EQ(ReadFixtureFile(outside), "outside bytes");
        }
        if (c.kind == Kind::kDanglingLinkOut) {
            EXPECT_FALSE(fs::exists(outside));
        }
        if (c.kind == Kind::kFolder) {
            EXPECT_TRUE(fs::is_empty(log));
        }
        if (c.kind == Kind::kReadOnly) {
            EXPECT_EQ(ReadFixtureFile(log), "old bytes");
        }
        if (c.kind == Kind::kFifo) {
            EXPECT_TRUE(dunro_test::IsFifo(log));
        }
        if (c.kind == Kind::kLinkToASave) {
            EXPECT_EQ(ReadFixtureFile(save), "save bytes");
        }
        if (c.opens) {
            EXPECT_EQ(ReadFixtureFile(log), "a line\n");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
            EXPECT_EQ(fs::hard_link_count(log), 1u);
        }
    }
}

// Lines are written until the next would leave no room for the closing line; then that line comes
// once and nothing after it.
TEST(KitLogTest, StopsAtTheErrorLogsBoundWithOneClosingLine) {
    const ScopedGameFolder game("kit_log_bound");
    ASSERT_TRUE(kit::OpenKitLog("Log.txt"));
    const std::string line(999, 'l');
    for (int i = 0; i < 2 * kErrorOutputMaxBytes / 1000; ++i) kit::WriteKitLogLine(line);
    kit::WriteKitLogLine("after");
    kit::CloseKitLog();
    const std::string bytes = ReadFixtureFile(game / "Log.txt");
    const std::string closing(kit::kKitLogFullLine);
    EXPECT_LE(static_cast<int64_t>(bytes.size()), kErrorOutputMaxBytes);
    EXPECT_GT(static_cast<int64_t>(bytes.size() + 1000), kErrorOutputMaxBytes) << "it closed only when full";
    ASSERT_GE(bytes.size(), closing.size());
    EXPECT_EQ(bytes.substr(bytes.size() - closing.size()), closing);
    EXPECT_EQ(CountOf(bytes, closing), 1u);
    EXPECT_EQ((bytes.size() - closing.size()) % 1000, 0u) << "only whole lines before it";
}

}  // namespace
