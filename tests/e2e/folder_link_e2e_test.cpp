// Whole-program run: a folder in the game folder that a link there reaches too is one folder. What
// the game writes, deletes or saves under one name is there under the other within the same frame,
// as on the disk; a name looked up (and missed) under one name earlier in the frame changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kSetPlain = 0x4 | 0x8;
constexpr int32_t kFromVariable = 0x1;
constexpr int32_t kAppend = 0x100;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;

EventCommand SetText(int32_t target, const std::string& text) { return Cmd(122, {target, 0, 0}, {text}); }
EventCommand Load(int32_t target, const std::string& file) { return Cmd(122, {target, kReadFile, 0}, {file}); }
EventCommand Write(int32_t source, const std::string& file) { return Cmd(122, {source, kWriteFile, 0}, {file}); }
// Appends string variable `source` and a "|" to the result in string variable 9.
Commands Note(int32_t source) {
    return {Cmd(122, {kStr + 9, kAppend | kFromVariable, source}, {""}), SetText(kStr + 8, "|"),
            Cmd(122, {kStr + 9, kAppend | kFromVariable, kStr + 8}, {""})};
}

// Everything in one event and so in one frame: no command waits.
TEST(FolderLinkE2eTest, WritesDeletesAndSavesUnderOneNameAreSeenUnderTheOtherInTheSameFrame) {
    if (!ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    Commands event;
    const auto add = [&event](const Commands& more) { event.insert(event.end(), more.begin(), more.end()); };
    // Missed under the real name, written through the link, loaded under the real name.
    add({Load(kStr + 1, "Sub/la.txt"), SetText(kStr + 2, "via link"), Write(kStr + 2, "L/la.txt"),
         Load(kStr + 1, "Sub/la.txt")});
    add(Note(kStr + 1));
    // The other way round.
    add({Load(kStr + 1, "L/lb.txt"), SetText(kStr + 2, "via real"), Write(kStr + 2, "Sub/lb.txt"),
         Load(kStr + 1, "L/lb.txt")});
    add(Note(kStr + 1));
    // Written under the real name after the link's folder was read: a delete through the link
    // deletes it.
    add({SetText(kStr + 2, "ld"), Load(kStr + 1, "L/none.txt"), Write(kStr + 2, "Sub/ld.txt"),
         Cmd(1000, {3}, {"L/ld.txt"}), Load(kStr + 1, "Sub/ld.txt")});
    add(Note(kStr + 1));
    // A save made under the real name and a value written into it through the link: the save keeps
    // its game (a blank game in its place would lose variable 10). ref.sav is the same game saved.
    add({Load(kStr + 1, "L/zz.txt"), Cmd(121, {kVar + 10, 4242, 0, kSetPlain}), SetText(kStr + 3, "Sub/s.sav"),
         SetText(kStr + 4, "L/s.sav"), SetText(kStr + 5, "ref.sav"), Cmd(220, {0, kStr + 3}), Cmd(220, {0, kStr + 5}),
         Cmd(121, {kVar + 11, 7, 0, kSetPlain}), Cmd(222, {kVar + 11, kStr + 4, kVar + 12})});
    add({Write(kStr + 9, "result.txt"), Cmd(175)});

    DemoGameOptions options;
    options.commonEvents = {AutoStart("Link", event)};
    const fs::path dir = MakeScratchDir("folder_link");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    fs::create_directory(dir / "Sub");
    fs::create_directory_symlink("Sub", dir / "L");

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "result.txt"), "via link|via real|<NoFile>|");
    EXPECT_FALSE(fs::exists(dir / "Sub/ld.txt"));
    ASSERT_TRUE(fs::is_regular_file(dir / "Sub/s.sav"));
    // A value written into a save leaves its size as it was; a blank game is smaller.
    EXPECT_EQ(fs::file_size(dir / "Sub/s.sav"), fs::file_size(dir / "ref.sav"));
}

}  // namespace
}  // namespace dunro_test
