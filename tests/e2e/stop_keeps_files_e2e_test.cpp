// A stop signal never costs a file: a game that reads a file and writes it back every frame, beside a
// long read, still holds the whole file after SIGTERM, SIGINT or SIGHUP ends it at any point; and a
// stop during the read of a picture as large as pictures may be ends the program at once, with no
// command run after it and nothing reported.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/memory_limit.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kStr = 3000000;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;
// Run side by side, so that the whole costs a few runs' time.
constexpr int kRunsPerSignal = 12;

std::string Records() {
    std::string text(size_t{2} << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Each frame: a long read (most of the frame's time, so that most stops arrive in it), then
// records.txt read and written back.
fs::path MakeReadWriteGame(const std::string& records) {
    const fs::path dir = MakeScratchDir("stop_keeps_files");
    DemoGameOptions options;
    options.commonEvents = {AutoStart("ReadWrite", {
        Cmd(122, {kStr + 0, 0, 0}, {"running"}),
        Cmd(122, {kStr + 0, kWriteFile, 0}, {"running.txt"}),
        Cmd(170),
        Cmd(122, {kStr + 1, kReadFile, 0}, {"big.dat"}, 1),
        Cmd(122, {kStr + 2, kReadFile, 0}, {"records.txt"}, 1),
        Cmd(122, {kStr + 2, kWriteFile, 0}, {"records.txt"}, 1),
        Cmd(180, {1}, {}, 1),
        Cmd(498),
    })};
    if (!WriteDemoGame(dir.string(), options)) return {};
    std::ofstream(dir / "big.dat", std::ios::binary) << std::string(size_t{8} << 20, 'b');
    std::ofstream(dir / "records.txt", std::ios::binary) << records;
    return dir;
}

TEST(StopKeepsFilesE2eTest, ARecordsFileReadAndWrittenEachFrameSurvivesEveryStop) {
    const std::string records = Records();
    std::mt19937 random(std::random_device{}());
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::vector<StoppedRun> runs(kRunsPerSignal);
        for (StoppedRun& run : runs) {
            run.dir = MakeReadWriteGame(records);
            ASSERT_FALSE(run.dir.empty());
            run.signal = sig;
            run.delayMs = std::uniform_int_distribution<int>(0, 500)(random);
        }
        for (StoppedRun& run : runs) run.pid = StartGame(run.dir);
        // Each is signalled at its own point after its event began.
        SignalRuns(runs);
        for (StoppedRun& run : runs) {
            SCOPED_TRACE("signal " + std::to_string(sig) + ", " + std::to_string(run.delayMs) +
                         " ms after the event began, " + run.dir.string());
            if (run.pid <= 0) {
                ADD_FAILURE() << "not started";
                continue;
            }
            const int status = WaitOrKill(run.pid, std::chrono::seconds(30));
            const std::string err = ReadAll(run.dir / "err.txt");
            EXPECT_TRUE(fs::exists(run.dir / "running.txt")) << err;
            EXPECT_NE(status, -1) << "the stop did not end the program";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
            const std::string kept = ReadAll(run.dir / "records.txt");
            EXPECT_EQ(kept.size(), records.size()) << kept.substr(0, 16);
            EXPECT_TRUE(kept == records);
            fs::remove(run.dir / "big.dat");
        }
    }
}

TEST(StopKeepsFilesE2eTest, AStopDuringAPicturesLongReadEndsTheProgramAndNothingActsOnIt) {
    const fs::path dir = MakeScratchDir("stop_long_read");
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Show", {
        Cmd(122, {kStr + 0, 0, 0}, {"running"}),
        Cmd(122, {kStr + 0, kWriteFile, 0}, {"running.txt"}),
        Cmd(150, {0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0}, {"Picture/Huge.png"}),
        // The very next command writes: the frame must end after the picture's command itself.
        Cmd(122, {kStr + 0, kWriteFile, 0}, {"after.txt"}),
        Cmd(180, {100000}),
    })};
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    fs::create_directories(dir / "Data/Picture");
    // Just under the pictures' bound: read whole, it takes from seconds to half a minute.
    ASSERT_TRUE(MakeSparseFile((dir / "Data/Picture/Huge.png").c_str(), (int64_t{1} << 31) - 1, "\x89PNG\r\n\x1a\n"));
    const pid_t pid = StartGame(dir);
    ASSERT_GT(pid, 0);
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
         !fs::exists(dir / "running.txt") && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    const int status = WaitFor(pid, std::chrono::seconds(60));
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::string err = ReadAll(dir / "err.txt");
    ASSERT_TRUE(fs::exists(dir / "running.txt")) << err;
    ASSERT_NE(status, -1) << "the stop did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
    EXPECT_FALSE(fs::exists(dir / "after.txt")) << "a command ran after the stop";
    EXPECT_EQ(err.find("Huge.png"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(dir / "Game_ErrorLog.txt").find("Huge.png"), std::string::npos);
    fs::remove(dir / "Data/Picture/Huge.png");
}

constexpr int kSaveSlots = 20;
constexpr int32_t kVariable1 = 2000001;

// A game whose auto-start event runs `commands` and then waits for its end.
fs::path MakeWaitingGame(const std::string& stem, Commands commands) {
    const fs::path dir = MakeScratchDir(stem);
    commands.push_back(Cmd(170));
    commands.push_back(Cmd(180, {1}, {}, 1));
    commands.push_back(Cmd(498));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Run", std::move(commands))};
    return WriteDemoGame(dir.string(), options) ? dir : fs::path();
}

// Twenty saves, each a little over the read's first piece, that one frame writes a value into one
// after another (command 222): a stop at any point of that frame costs none of them.
TEST(StopKeepsFilesE2eTest, ValuesWrittenIntoSavesInTheFrameOfAStopLeaveEverySaveWhole) {
    // The saves, made once by the game itself: 40 texts of 31,000 bytes.
    Commands make;
    for (int i = 0; i < 40; ++i) make.push_back(Cmd(122, {kStr + i, 0, 0}, {std::string(31000, static_cast<char>('a' + i % 26))}));
    for (int slot = 1; slot <= kSaveSlots; ++slot) make.push_back(Cmd(220, {0, slot}));
    make.push_back(Cmd(175));
    DemoGameOptions makerOptions;
    makerOptions.commonEvents = {AutoStart("Make", make)};
    const fs::path maker = MakeScratchDir("stop_save_values_maker");
    ASSERT_TRUE(WriteDemoGame(maker.string(), makerOptions));
    ExpectCleanEnd(maker, RunGame(maker));
    std::vector<std::string> saves;
    for (int slot = 1; slot <= kSaveSlots; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "Save/SaveData%02d.sav", slot);
        saves.push_back(name);
        ASSERT_GT(fs::file_size(maker / name), uintmax_t{1} << 20) << name;
    }

    Commands write = {Cmd(122, {kStr + 0, 0, 0}, {"running"}), Cmd(122, {kStr + 0, kWriteFile, 0}, {"running.txt"})};
    for (int slot = 1; slot <= kSaveSlots; ++slot) write.push_back(Cmd(222, {7, slot, kVariable1}));
    std::mt19937 random(std::random_device{}());
    std::vector<StoppedRun> runs(kRunsPerSignal);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (size_t i = 0; i < runs.size(); ++i) {
        StoppedRun& run = runs[i];
        run.signal = signals[i % 3];
        run.dir = MakeWaitingGame("stop_save_values", write);
        ASSERT_FALSE(run.dir.empty());
        fs::copy(maker / "Save", run.dir / "Save", fs::copy_options::recursive);
        run.delayMs = std::uniform_int_distribution<int>(0, 1500)(random);
    }
    for (StoppedRun& run : runs) run.pid = StartGame(run.dir);
    SignalRuns(runs);
    for (StoppedRun& run : runs) {
        SCOPED_TRACE(std::to_string(run.delayMs) + " ms after the event began, " + run.dir.string());
        ASSERT_GT(run.pid, 0) << "not started";
        const int status = WaitOrKill(run.pid, std::chrono::seconds(30));
        const std::string err = ReadAll(run.dir / "err.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
        // Whole: as it was, or with the value in it, which leaves the size as it was. A blank game
        // in its place is a few KiB.
        for (const std::string& save : saves) {
            EXPECT_TRUE(fs::exists(run.dir / save) && fs::file_size(run.dir / save) == fs::file_size(maker / save))
                << save;
            EXPECT_FALSE(fs::exists(run.dir / (save + ".broken"))) << save;
        }
        EXPECT_FALSE(fs::exists(run.dir / "Game_ErrorLog.txt")) << ReadAll(run.dir / "Game_ErrorLog.txt");
        fs::remove_all(run.dir / "Save");
    }
}

}  // namespace
}  // namespace dunro_test
