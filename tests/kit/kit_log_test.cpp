// The kit's own log in the game folder: opened only where a game's own file could be, and bounded as
// the error output is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "kit/kit_log.h"
#include "os/error_output.h"
#include "os/scoped_game_folder.h"

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A link of that name out of the game folder (to a file or to nothing), a folder of that name and a
// read-only file are refused before anything is written; a plain old log starts afresh.
TEST(KitLogTest, OpensOnlyAFileOfTheGameFolder) {
    enum class Kind { kOld, kLinkOut, kDanglingLinkOut, kFolder, kReadOnly };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedGameFolder game("kit_log_game");
        const fs::path outside = dunro_test::MakeScratchDir("kit_log_outside") / "victim.txt";
        const fs::path log = game / "Log.txt";
        if (c.kind == Kind::kLinkOut) WriteFixtureFile(outside, "outside bytes");
        if (c.kind == Kind::kLinkOut || c.kind == Kind::kDanglingLinkOut) fs::create_symlink(outside, log);
        if (c.kind == Kind::kFolder) fs::create_directory(log);
        if (c.kind == Kind::kOld || c.kind == Kind::kReadOnly) WriteFixtureFile(log, "old bytes");
        if (c.kind == Kind::kReadOnly) chmod(log.c_str(), 0444);

        EXPECT_EQ(kit::OpenKitLog("Log.txt"), c.opens);
        kit::WriteKitLogLine("a line");
        kit::CloseKitLog();
        if (c.kind == Kind::kLinkOut) {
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
        if (c.kind == Kind::kOld) {
            EXPECT_EQ(ReadFixtureFile(log), "a line\n");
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
    EXPECT_EQ(Count(bytes, closing), 1u);
    EXPECT_EQ((bytes.size() - closing.size()) % 1000, 0u) << "only whole lines before it";
}

}  // namespace
