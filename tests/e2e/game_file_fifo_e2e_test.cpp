// A game file that is a FIFO holds nothing up and is never opened, though another process waits at
// its other end: a start whose "Game.ini" is one, and test play whose "Log.txt" is one, run, say once
// that they cannot write it, and SIGTERM ends them with exit 0. A run that waits for the FIFO fails at
// its deadline instead of hanging the suite.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/fifo_deadline.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kStr = 3000000;

TEST(GameFileFifoE2eTest, AStartPastAFifoRunsAndEndsOnSigterm) {
    const struct Case {
        const char* fifo;
        const char* arguments;
        const char* said;  // on the error output: the file was refused, not waited for
        bool readFirst;    // read before it is written
    } cases[] = {{"Game.ini", "", "Cannot write to Game.ini", true},
                 {"Log.txt", "Test_Of_Main", "dunro: the log \"Log.txt\" cannot be written", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        const fs::path dir = MakeScratchDir("game_file_fifo");
        DemoGameOptions options;
        // Written once the main loop runs its first events: the start is over. The event then waits,
        // so that frames go on and their message pumps hear the stop.
        options.commonEvents = {AutoStart("Running", {Cmd(122, {kStr + 0, 0, 0}, {"running"}),
                                                      Cmd(122, {kStr + 0, 0x600, 0}, {"running.txt"}),
                                                      Cmd(180, {100000})})};
        ASSERT_TRUE(WriteDemoGame(dir.string(), options));
        if (!MakeFifo(dir / c.fifo)) GTEST_SKIP() << "the scratch disk makes no FIFOs";
        // Waiting at its other end: the program must never open it.
        const FifoPeer peer(dir / c.fifo, c.readFirst ? FifoPeer::Waits::kForReader : FifoPeer::Waits::kForWriter);

        const pid_t pid = StartGame(dir, c.arguments);
        ASSERT_GT(pid, 0);
        bool running = false;
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(30); !running && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            running = fs::exists(dir / "running.txt");
        }
        kill(pid, SIGTERM);
        const int status = WaitFor(pid, std::chrono::seconds(20));
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_TRUE(running) << "the start never got past the FIFO: " << ReadAll(dir / "err.txt");
        ASSERT_NE(status, -1) << "SIGTERM did not end the program";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        const std::string err = ReadAll(dir / "err.txt");
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_EQ(CountOf(err, c.said), 1u) << err;
        EXPECT_TRUE(IsFifo(dir / c.fifo));
        EXPECT_FALSE(peer.Met()) << "the FIFO was opened";
    }
}

}  // namespace
}  // namespace dunro_test
