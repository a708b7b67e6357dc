// Whole-program run: files and saves that events name with trailing dots or spaces are the files
// without them, so the game finds again what it wrote under the same names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/database_files.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;  // normal variable n
constexpr int32_t kStr = 3000000;  // string variable n
constexpr int32_t kSetPlain = 0x4 | 0x8;  // "=" of two plain numbers
constexpr int32_t kFromVariable = 0x1;
constexpr int32_t kAppend = 0x100;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;

EventCommand SetText(int32_t target, const std::string& text) { return Cmd(122, {target, 0, 0}, {text}); }
EventCommand Append(int32_t target, int32_t source) { return Cmd(122, {target, kAppend | kFromVariable, source}, {""}); }
EventCommand SetVariable0(int32_t value) { return Cmd(121, {kVar + 0, value, 0, kSetPlain}); }

// A condition on variable 0 chooses the event that runs: 0 writes and saves, then loads the save;
// 1 is the loaded game, which reads everything back; 2 is a game whose load failed.
TEST(FileNamesE2eTest, WhatAGameWritesUnderANameItReadsAndLoadsUnderThatName) {
    const Commands first = {
        SetText(kStr + 0, "kept"),
        Cmd(122, {kStr + 0, kWriteFile, 0}, {"out.txt."}),
        SetText(kStr + 3, "Save/t1.sav."),
        SetVariable0(1),
        Cmd(220, {0, kStr + 3}),
        SetVariable0(2),
        Cmd(220, {1, kStr + 3}),
    };
    const Commands loaded = {
        Cmd(122, {kStr + 1, kReadFile, 0}, {"out.txt. ."}),
        Cmd(122, {kStr + 2, kReadFile, 0}, {"<<GET_FILE_EXIST>>out.txt "}),
        Append(kStr + 1, kStr + 2),
        SetText(kStr + 5, "Save/t1.sav "),
        Cmd(221, {kStr + 4, kStr + 5, kStr + 0}),  // string variable 0 of that save
        Append(kStr + 1, kStr + 4),
        Cmd(122, {kStr + 1, kWriteFile, 0}, {"result.txt"}),
        Cmd(175),
    };
    const Commands failed = {SetText(kStr + 1, "load failed"), Cmd(122, {kStr + 1, kWriteFile, 0}, {"result.txt"}),
                             Cmd(175)};
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Write", first), AutoStart("Loaded", loaded), AutoStart("Failed", failed)};
    options.commonEvents[1].conditionValue = 1;
    options.commonEvents[2].conditionValue = 2;
    const fs::path dir = MakeScratchDir("file_names");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "result.txt"), "kept1kept");
    EXPECT_TRUE(fs::is_regular_file(dir / "out.txt"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Save/t1.sav"));
    EXPECT_FALSE(fs::exists(dir / "out.txt."));
    EXPECT_FALSE(fs::exists(dir / "Save/t1.sav."));
}

// Screenshots under names that mean the game folder itself fail as failed saves, and leave the
// folder beside the game folder as it was, a file there in the writer's pattern included.
TEST(FileNamesE2eTest, AScreenshotNamedAsTheGameFolderWritesNothingBesideIt) {
    Commands shots;
    for (const char* name : {"", ".", " ", ". ."}) {
        shots.push_back(Cmd(1000, {0}, {name}));
        shots.push_back(Cmd(1000, {4}, {name}));
        shots.push_back(Cmd(10001, {17}, {name}));
    }
    shots.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Shots", shots)};
    const fs::path arena = MakeScratchDir("shots_arena");
    const fs::path dir = arena / "game";
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    WriteBytesFile((arena / ".game.tmp-Abc123").string(), "not the game's");

    EXPECT_EQ(RunGame(dir), 0) << ReadAll(dir / "err.txt");
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(arena)) beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{".game.tmp-Abc123", "game"}));
    EXPECT_EQ(ReadAll(arena / ".game.tmp-Abc123"), "not the game's");
    // The two commands that report a failed save did, once for each name.
    const std::string log = ReadAll(dir / "Game_ErrorLog.txt");
    size_t reports = 0;
    for (size_t at = 0; (at = log.find("Failed to save screenshot.", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, 8u) << log;
}

}  // namespace
}  // namespace dunro_test
