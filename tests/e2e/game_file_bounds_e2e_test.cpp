// A game file of a few GiB holds nothing up: a start whose "Game.ini" is one reads its head, and a
// window picture that is one is refused as an unreadable picture is; the game runs with the memory
// of a small game, and SIGTERM ends it with exit 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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
constexpr int64_t kHugeFile = int64_t{3} << 30;
// Far above what the program holds with a small game (about 150 MB headless), far below the file.
constexpr int64_t kMostMemory = int64_t{768} << 20;

// The most memory the process has held (VmHWM), in bytes; -1 when it cannot be told.
int64_t PeakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

TEST(GameFileBoundsE2eTest, AHugeGameFileHoldsNothingUp) {
    const struct Case {
        const char* file;
        const char* head;
    } cases[] = {{"Game.ini", "FrameSkip=0\r\n"}, {"Data/SystemFile/Window.png", "\x89PNG\r\n\x1a\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path dir = MakeScratchDir("game_file_bounds");
        DemoGameOptions options;
        // Written once the main loop runs its first events: the start (and its reset) is over. The
        // event then waits, so that frames go on and their message pumps hear the stop.
        options.commonEvents = {AutoStart("Running", {Cmd(122, {kStr + 0, 0, 0}, {"running"}),
                                                      Cmd(122, {kStr + 0, 0x600, 0}, {"running.txt"}),
                                                      Cmd(180, {100000})})};
        ASSERT_TRUE(WriteDemoGame(dir.string(), options));
        ASSERT_TRUE(MakeSparseFile((dir / c.file).c_str(), kHugeFile, c.head));

        const pid_t pid = StartGame(dir);
        ASSERT_GT(pid, 0);
        bool running = false;
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(30); !running && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            running = fs::exists(dir / "running.txt");
        }
        const int64_t peak = PeakMemory(pid);
        kill(pid, SIGTERM);
        const int status = WaitFor(pid, std::chrono::seconds(20));
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        const std::string err = ReadAll(dir / "err.txt");
        EXPECT_TRUE(running) << "the start never got past the file: " << err;
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kMostMemory) << "the file was taken into memory";
        ASSERT_NE(status, -1) << "SIGTERM did not end the program";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    }
}

// A picture or movie refused for its size, one byte over its bound, says so, where a picture that
// was read but is no image still gets the message of a file that could not be converted; in test
// play, which reads pictures itself, too.
TEST(GameFileBoundsE2eTest, AFileRefusedForItsSizeIsReportedAsTooLarge) {
    constexpr int64_t kJustOverTheBound = int64_t{1} << 31;
    for (const char* arguments : {"", "Test_Of_Main"}) {
        SCOPED_TRACE(arguments);
        const fs::path dir = MakeScratchDir("too_large");
        DemoGameOptions options;
        options.commonEvents = {AutoStart("Show", {
            Cmd(150, {0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0}, {"Picture/Big.png"}),
            Cmd(150, {0, 2, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0}, {"Picture/Big.ogv"}),
            Cmd(150, {0, 3, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0}, {"Picture/Bad.png"}),
            Cmd(175),
        })};
        ASSERT_TRUE(WriteDemoGame(dir.string(), options));
        fs::create_directories(dir / "Data/Picture");
        ASSERT_TRUE(MakeSparseFile((dir / "Data/Picture/Big.png").c_str(), kJustOverTheBound, "\x89PNG\r\n\x1a\n"));
        ASSERT_TRUE(MakeSparseFile((dir / "Data/Picture/Big.ogv").c_str(), kJustOverTheBound, "OggS"));
        std::ofstream(dir / "Data/Picture/Bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\nnot an image";

        EXPECT_EQ(RunGame(dir, "", arguments), 0);
        const std::string err = ReadAll(dir / "err.txt");
        for (const char* name : {"Big.png", "Big.ogv"}) {
            EXPECT_EQ(CountOf(err, std::string(name) + ": the file is too large."), 1u) << name << err;
        }
        EXPECT_EQ(CountOf(err, "Bad.png but could not convert to image data"), 1u) << err;
        EXPECT_EQ(CountOf(err, "insufficient memory"), 1u) << err;
    }
}

}  // namespace
}  // namespace dunro_test
