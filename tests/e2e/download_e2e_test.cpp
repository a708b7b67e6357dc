// Whole-program runs whose events download from a local server, unpack, read, write and take a
// screenshot, and restart the program through the extended command.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "os/process_exit.h"
#include "os/scoped_game_folder.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/http_test_server.h"
#include "support/image_files.h"
#include "support/scratch.h"
#include "support/zip_writer.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kSysValue = 9000000;
constexpr int32_t kRightPlain = 0x8;
constexpr int32_t kAppend = 0x100;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;
constexpr int32_t kWait = 2;
constexpr int32_t kTextOnly = 1;

// The game with its events; "Proxy=NO" keeps a proxy of the environment away from 127.0.0.1.
fs::path MakeGame(const std::string& stem, Commands commands) {
    const fs::path dir = MakeScratchDir(stem);
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Run", std::move(commands))};
    EXPECT_TRUE(WriteDemoGame(dir.string(), options));
    std::ofstream(dir / "Game.ini") << "Start=0\r\nWindowModeFlag=1\r\nProxy=NO\r\nProxyPort=\r\n";
    return dir;
}

TEST(DownloadE2eTest, EventsDownloadUnpackReadWriteAndTakeAScreenshot) {
    const fs::path served = MakeScratchDir("download_e2e_served");
    ASSERT_TRUE(WriteZipFile(served / "pack.zip", {{"inner/note.txt", "zipped text"}}));
    HttpTestServer server(served);
    ASSERT_TRUE(server.ok());

    Commands list;
    list.push_back(Cmd(260, {kWait, 0}, {server.Url("/d/page.txt?x=1"), "dl/"}));
    list.push_back(Cmd(260, {kWait | kTextOnly, kStr + 1}, {server.Url("/d/reply.txt"), ""}));
    list.push_back(Cmd(260, {kWait, -2}, {server.Url("/files/pack.zip"), "unz"}));
    list.push_back(Cmd(122, {kStr + 2, kReadFile, 0}, {"unz/inner/note.txt"}));
    list.push_back(Cmd(121, {kVar + 1, kSysValue + 51, 0, kRightPlain}));  // HTTP code + 0
    list.push_back(Cmd(122, {kStr + 0, 0, 0}, {"\\v[1]|"}));
    list.push_back(Cmd(122, {kStr + 0, kAppend | 1, kStr + 1}, {""}));
    list.push_back(Cmd(122, {kStr + 0, kAppend, 0}, {"|"}));
    list.push_back(Cmd(122, {kStr + 0, kAppend | 1, kStr + 2}, {""}));
    list.push_back(MakeEventCommand({122, kStr + 0, kWriteFile, 0}, {"result.txt"}));
    list.push_back(Cmd(1000, {4}, {"shot.png"}));
    list.push_back(Cmd(175));
    const fs::path dir = MakeGame("download_e2e", list);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "dl/page.txt"), "body of /d/page.txt");
    EXPECT_EQ(ReadAll(dir / "result.txt"), "200|body of /d/reply.txt|zipped text");
    RgbaImage shot;
    ASSERT_TRUE(DecodePngFile((dir / "shot.png").string(), shot));
    EXPECT_EQ(shot.w, 640);
    EXPECT_EQ(shot.h, 480);
}

// An archive goes into the folder its save path names in every spelling of it, the game folder's
// own included; "./" is refused by the command's rule for paths, as every path holding "./" is.
TEST(DownloadE2eTest, ArchivesUnpackIntoEverySpellingOfAFolder) {
    const fs::path served = MakeScratchDir("download_e2e_spellings_served");
    for (const char* zip : {"a", "b", "c", "d"}) {
        ASSERT_TRUE(WriteZipFile(served / (std::string(zip) + ".zip"), {{std::string(zip) + "/n.txt", zip}}));
    }
    HttpTestServer server(served);
    ASSERT_TRUE(server.ok());

    Commands list;
    const std::pair<const char*, const char*> rows[] = {{"a", "."}, {"b", ""}, {"c", "dl/."}, {"d", "./"}};
    int32_t var = 1;
    for (const auto& [zip, savePath] : rows) {
        list.push_back(Cmd(260, {kWait, -2}, {server.Url("/files/" + std::string(zip) + ".zip"), savePath}));
        list.push_back(Cmd(121, {kVar + var++, kSysValue + 48, 0, kRightPlain}));  // the status + 0
    }
    list.push_back(Cmd(122, {kStr + 0, 0, 0}, {"\\v[1]|\\v[2]|\\v[3]"}));
    list.push_back(MakeEventCommand({122, kStr + 0, kWriteFile, 0}, {"result.txt"}));
    list.push_back(Cmd(175));
    const fs::path dir = MakeGame("download_e2e_spellings", list);

    EXPECT_EQ(RunGame(dir), 0) << ReadAll(dir / "err.txt");
    // One report, of the refused "./", naming it.
    const std::string log = ReadAll(dir / "Game_ErrorLog.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_NE(log.find("\n./\r\n"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(dir / "result.txt"), "1|1|1");
    EXPECT_EQ(ReadAll(dir / "a/n.txt"), "a");
    EXPECT_EQ(ReadAll(dir / "b/n.txt"), "b");
    EXPECT_EQ(ReadAll(dir / "dl/c/n.txt"), "c");
    EXPECT_FALSE(fs::exists(dir / "d"));
}

// The first run writes the marker and restarts; the second finds it and writes its result.
TEST(DownloadE2eTest, TheExtendedCommandRestartsTheProgramOnce) {
    Commands list;
    list.push_back(Cmd(122, {kVar + 1, kReadFile, 0}, {"<<GET_FILE_EXIST>>marker.txt"}));
    list.push_back(Cmd(111, {1, kVar + 1, 0, 0x10 | 2}));  // case 1: no marker
    list.push_back(Cmd(401, {1}));
    list.push_back(Cmd(122, {kStr + 0, 0, 0}, {"first run"}, 1));
    list.push_back(MakeEventCommand({122, kStr + 0, kWriteFile, 0}, {"marker.txt"}, 1));
    list.push_back(Cmd(10001, {14}, {""}, 1));
    list.push_back(Cmd(175, {}, {}, 1));
    list.push_back(Cmd(499));
    list.push_back(Cmd(122, {kStr + 1, 0, 0}, {"second run"}));
    list.push_back(MakeEventCommand({122, kStr + 1, kWriteFile, 0}, {"result.txt"}));
    list.push_back(Cmd(175));
    const fs::path dir = MakeGame("extended_restart", list);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "marker.txt"), "first run");
    EXPECT_EQ(ReadAll(dir / "result.txt"), "second run");
    EXPECT_NE(ReadAll(dir / "Game.ini").find("Start=0"), std::string::npos);
}

// Quitting while a large archive unpacks: the worker is stopped, puts back what it did and is
// ended before the program is, which ends normally (not through the way out for a worker that
// cannot end). Nothing hidden is left, and the archive is in the game whole or not at all.
TEST(DownloadE2eTest, AQuitDuringALargeUnpackEndsCleanly) {
    // Enough for the unpack to span frames; few enough that a loaded machine's disk undoes it well
    // within the wait for a clean-up.
    constexpr int kEntries = 1000;
    const fs::path served = MakeScratchDir("download_e2e_quit_served");
    const auto name = [](int i) { return "f" + std::to_string(i) + "/x.txt"; };
    ASSERT_TRUE(WriteZipFile(served / "big.zip", NumberedZipEntries(kEntries, name, name), 1));
    HttpTestServer server(served);
    ASSERT_TRUE(server.ok());

    // The download runs on; the event quits in the first frame that sees the archive's first folder.
    Commands list;
    list.push_back(Cmd(260, {0, -2}, {server.Url("/files/big.zip"), "unz"}));
    list.push_back(Cmd(170));
    list.push_back(Cmd(122, {kVar + 1, kReadFile, 0}, {"<<GET_FILE_EXIST>>unz/f0"}, 1));
    list.push_back(Cmd(111, {1, kVar + 1, 1, 0x10 | 2}, {}, 1));  // case 1: the folder is there
    list.push_back(Cmd(401, {1}, {}, 1));
    list.push_back(Cmd(175, {}, {}, 2));
    list.push_back(Cmd(499, {}, {}, 1));
    list.push_back(Cmd(180, {1}, {}, 1));
    list.push_back(Cmd(498));
    const fs::path dir = MakeGame("download_e2e_quit", list);

    ExpectCleanEnd(dir, RunGame(dir));
    for (const char* line : {kEndedWithoutCleanUpLine, kCleanUpCutShortLine}) {
        EXPECT_EQ(ReadAll(dir / "err.txt").find(line), std::string::npos) << ReadAll(dir / "err.txt");
    }
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    if (fs::exists(dir / "unz")) {
        std::vector<std::string> whole;
        for (int i = 0; i < kEntries; ++i) {
            whole.push_back("f" + std::to_string(i));
            whole.push_back(name(i));
        }
        std::sort(whole.begin(), whole.end());
        EXPECT_EQ(PathsUnder(dir / "unz"), whole);
        EXPECT_EQ(ReadAll(dir / "unz" / name(kEntries - 1)), name(kEntries - 1));
    }
}

}  // namespace
}  // namespace dunro_test
