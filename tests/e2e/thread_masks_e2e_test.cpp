// Only the main thread takes a stop signal: every other thread of a running game holds SIGTERM,
// SIGINT and SIGHUP back, whoever made it (the program, SDL, Mesa, FFmpeg, curl). Each thread's mask
// is read from /proc again and again over the whole run of a game that does at once what makes
// threads: its start sweeps a large work folder a killed run left, the kit mixes sound on the
// program's own timer (no sound driver), a looping MP4 movie with sound plays, and downloads of an
// archive are unpacked one after the other.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/http_test_server.h"
#include "support/movie_files.h"
#include "support/scratch.h"
#include "support/sound_files.h"
#include "support/zip_writer.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kSysValue = 9000000;
constexpr int32_t kRightPlain = 0x8;
constexpr int32_t kWriteFile = 0x600;
constexpr int32_t kWait = 2;
constexpr int kRounds = 6;
// Enough that the sweep removes them on several threads for a good many samples.
constexpr int kLeftFiles = 8000;

// SigBlk's bits of SIGHUP, SIGINT and SIGTERM (signal n is bit n - 1).
constexpr uint64_t kStops =
    (uint64_t{1} << (SIGHUP - 1)) | (uint64_t{1} << (SIGINT - 1)) | (uint64_t{1} << (SIGTERM - 1));

// One look at a thread: its name and the stop signals it lets through.
struct TakesStops {
    std::string name;
    uint64_t blocked = 0;
    double seconds = 0;  // since the launch
};

// Looks at every thread of `pid` but the main one; records the first look at each that lets a stop
// through. Returns how many threads it looked at.
size_t LookAtThreads(pid_t pid, double seconds, std::map<pid_t, TakesStops>& takers) {
    size_t threads = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (tid == pid) continue;
        std::istringstream status(ReadAll(task.path() / "status"));
        std::string name;
        std::string blocked;
        std::string group;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(line.find_first_not_of(" \t", 7));
            if (line.rfind("Threads:", 0) == 0) group = line.substr(line.find_first_not_of(" \t", 8));
        }
        // Ended between the listing and the read; or ended and still listed, when the kernel has let
        // go of its signal state and shows every mask empty and no threads in its group: such a look
        // says nothing of what the thread held.
        if (blocked.empty() || group == "0") continue;
        ++threads;
        const uint64_t mask = std::stoull(blocked, nullptr, 16);
        if ((mask & kStops) != kStops && takers.count(tid) == 0) takers[tid] = {name, mask, seconds};
    }
    return threads;
}

TEST(ThreadMasksE2eTest, NoThreadButTheMainOneTakesAStop) {
    const fs::path served = MakeScratchDir("thread_masks_served");
    ASSERT_TRUE(WriteZipFile(served / "pack.zip", {{"inner/a.txt", std::string(200000, 'a')}, {"inner/b.txt", "b"}}));
    HttpTestServer server(served);
    ASSERT_TRUE(server.ok());

    MovieClip clip;
    for (int i = 0; i < 20; ++i) clip.frames.push_back(MakeMovieFrame(64, 64, i));
    clip.sound = MakeSine(48000, 1, 440, 96000);
    const std::vector<uint8_t> movie = EncodeMovie(clip, MovieFormat::kMp4);
    ASSERT_FALSE(movie.empty());

    // Picture 1 shows the movie, which plays and loops on its own; the event then downloads and
    // unpacks kRounds times, each round's status in a variable of its own, and ends the game.
    Commands list;
    std::vector<int32_t> show(26, 0);
    show[0] = 150;
    show[2] = show[15] = 1;  // the picture's number
    show[4] = show[5] = show[6] = 1;  // one cell
    show[7] = 255;  // opacity
    show[10] = 100;  // zoom
    show[13] = 0x646464;  // colours unchanged
    list.push_back(MakeEventCommand(show, {"Picture/clip_loop.mp4"}));
    std::string statuses;
    for (int round = 1; round <= kRounds; ++round) {
        list.push_back(Cmd(260, {kWait, -2}, {server.Url("/files/pack.zip"), "unz"}));
        list.push_back(Cmd(121, {kVar + round, kSysValue + 48, 0, kRightPlain}));  // the status + 0
        statuses += (round > 1 ? "|\\v[" : "\\v[") + std::to_string(round) + "]";
    }
    list.push_back(Cmd(122, {kStr + 0, 0, 0}, {statuses}));
    list.push_back(MakeEventCommand({122, kStr + 0, kWriteFile, 0}, {"result.txt"}));
    list.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Threads", std::move(list))};
    options.dataFiles = {{"Picture/clip_loop.mp4", std::string(movie.begin(), movie.end())}};
    const fs::path dir = MakeScratchDir("thread_masks");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    // "Proxy=NO" keeps a proxy of the environment away from 127.0.0.1.
    std::ofstream(dir / "Game.ini") << "Start=0\r\nWindowModeFlag=1\r\nProxy=NO\r\nProxyPort=\r\n";
    // A killed run's work folder, without a journal: the start removes its files side by side.
    const fs::path left = dir / ".dunro-work.tmp-Th1234";
    fs::create_directory(left);
    for (int i = 0; i < kLeftFiles; ++i) std::ofstream(left / ("f" + std::to_string(i)));

    // No sound driver: the program mixes on a timer thread of its own.
    const Clock::time_point launched = Clock::now();
    const pid_t pid =
        StartGame(dir, "", "LANG=C SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none DUNRO_NONINTERACTIVE=1 ");
    ASSERT_GT(pid, 0);
    std::map<pid_t, TakesStops> takers;
    size_t looks = 0;
    size_t mostThreads = 0;
    int status = -1;
    for (const Clock::time_point end = launched + std::chrono::seconds(90); status == -1 && Clock::now() < end;) {
        const double seconds = std::chrono::duration<double>(Clock::now() - launched).count();
        mostThreads = std::max(mostThreads, LookAtThreads(pid, seconds, takers));
        ++looks;
        status = WaitFor(pid, std::chrono::milliseconds(1));
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    ASSERT_NE(status, -1) << "the game did not end by itself\n" << ReadAll(dir / "err.txt");
    ExpectCleanEnd(dir, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    std::string allOne = "1";
    for (int round = 2; round <= kRounds; ++round) allOne += "|1";
    EXPECT_EQ(ReadAll(dir / "result.txt"), allOne) << "every download was unpacked";
    EXPECT_FALSE(fs::exists(left)) << "the start swept the work folder";
    // At least the mixing timer, the movie's worker and FFmpeg's two were there together.
    EXPECT_GE(mostThreads, 4u) << looks << " looks at the threads";
    for (const auto& [tid, taker] : takers) {
        ADD_FAILURE() << "thread " << tid << " (" << taker.name << ") lets a stop through at " << taker.seconds
                      << " s: SigBlk " << std::hex << taker.blocked << std::dec;
    }
}

}  // namespace
}  // namespace dunro_test
