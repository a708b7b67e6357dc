// A game that reports errors without end inside one frame, run where nobody can answer the boxes:
// its error log stops at the cap with its last line, its error output too even where the log cannot
// be written, and SIGTERM still ends it as a window close does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_game.h"
#include "localisation/localize.h"
#include "os/error_output.h"
#include "services/file_services.h"
#include "support/demo_game.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kUnsecuredVariable = 2000000 + 99999;  // far past the demo's variable count
constexpr int32_t kAssignPlain = 0x4 | 0x8;
constexpr int32_t kCreateFolder = 1;  // file operation 1
// How long the output may stand still before a game is taken to have stopped writing: a start, or a
// start's boxes, beside a CPU stress of twice the cores.
constexpr std::chrono::seconds kStall{45};

uintmax_t SizeOf(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Each turn of the auto-start event makes two reports, one carrying a refused 40,000-character
// folder name, and the event starts again within the same frame: the log reaches its cap in a few
// dozen reports. Where the log cannot be written (here a folder holds its name), the error output
// stops at the same cap on its own.
TEST(ErrorStormE2eTest, AnEndlessSeriesOfReportsFillsTheLogToItsCapAndEndsOnSigterm) {
    const std::string refusedName = "x:" + std::string(40000, 'n');
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Storm", {Cmd(121, {kUnsecuredVariable, 1, 0, kAssignPlain}),
                                                Cmd(1000, {kCreateFolder}, {refusedName})})};
    // The program runs with LANG=C: its messages are English.
    const int language = g_UiLanguage;
    g_UiLanguage = 1;
    const std::string last = std::string(LocalizeText("エラーログが上限の大きさに達したため、これ以降のエラーは記録されていません")) + "\r\n";
    g_UiLanguage = language;
    const std::string stderrStop(kErrorOutputFullLine);

    for (const bool logWritable : {true, false}) {
        SCOPED_TRACE(logWritable ? "a log that can be written" : "a log that cannot be written");
        const fs::path dir = MakeScratchDir("error-storm-e2e");
        ASSERT_TRUE(WriteDemoGame(dir.string(), options));
        const fs::path log = dir / "Game_ErrorLog.txt";
        const fs::path err = dir / "err.txt";
        if (!logWritable) fs::create_directory(log);
        // What stops growing: the log at its last line, or else the error output at its own.
        const fs::path bounded = logWritable ? log : err;
        const std::string& stop = logWritable ? last : stderrStop;

        const pid_t pid = StartGame(dir);
        ASSERT_GT(pid, 0);
        // A loaded machine slows the reports down: the wait goes on while the file grows, and past the
        // cap's room it can no longer end at the cap.
        bool full = false;
        WaitOnProgress(
            [&] {
                const uintmax_t size = SizeOf(bounded);
                const std::string text = size + 4096 > static_cast<uintmax_t>(kErrorLogMaxBytes) ? ReadAll(bounded) : "";
                full = text.size() >= stop.size() && text.compare(text.size() - stop.size(), stop.size(), stop) == 0;
                return full || size > static_cast<uintmax_t>(kErrorLogMaxBytes) + 4096;
            },
            [&] { return SizeOf(bounded); }, kStall);
        // The reports go on (the event restarts at once), but neither grows any more.
        const uintmax_t fullSize = SizeOf(bounded);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const uintmax_t laterSize = SizeOf(bounded);

        const Clock::time_point signalled = Clock::now();
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        const int status = WaitFor(pid, std::chrono::seconds(10));
        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::printf("SIGTERM to the end: %lld ms\n", static_cast<long long>(elapsedMs));
        RecordProperty(logWritable ? "sigterm_to_end_ms" : "sigterm_to_end_ms_log_not_written", static_cast<int>(elapsedMs));

        EXPECT_TRUE(full) << "it never reached its cap: " << SizeOf(bounded) << " bytes";
        EXPECT_EQ(laterSize, fullSize) << "it grew after its last line";
        EXPECT_LE(SizeOf(log), static_cast<uintmax_t>(kErrorLogMaxBytes));
        EXPECT_EQ(fs::is_directory(log), !logWritable);
        // Besides the reports, the error output holds only a few lines of its own.
        EXPECT_LE(SizeOf(err), static_cast<uintmax_t>(kErrorLogMaxBytes) + 4096);
        // Ending at all is the behaviour; how fast is printed above (a loaded machine stretches it).
        ASSERT_NE(status, -1) << "SIGTERM did not end the program";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a window close ends the program with 0";
    }
}

// A game that reports, shows long message boxes and restarts itself, without end: the error output's
// count goes on across each restart, so the output stops once, at the bound, over all the starts
// together (each start alone writes less than half of it).
TEST(ErrorStormE2eTest, AGameThatRestartsItselfKeepsOneBoundOverAllItsStarts) {
    Commands storm = {Cmd(121, {kUnsecuredVariable, 1, 0, kAssignPlain})};
    for (int i = 0; i < 100; ++i) {
        storm.push_back(Cmd(106, {}, {"MessageBox:" + std::string(4000, 'b')}));
        storm.push_back(Cmd(180, {1}));  // one box a frame
    }
    storm.push_back(Cmd(1001));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Restarts", storm)};
    const fs::path dir = MakeScratchDir("restart-storm-e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    const fs::path err = dir / "err.txt";
    const std::string stop(kErrorOutputFullLine);

    const pid_t pid = StartGame(dir);
    ASSERT_GT(pid, 0);
    bool closed = false;
    WaitOnProgress(
        [&] {
            const uintmax_t size = SizeOf(err);
            const std::string text = size + 50000 > static_cast<uintmax_t>(kErrorOutputMaxBytes) ? ReadAll(err) : "";
            closed = text.size() >= stop.size() && text.compare(text.size() - stop.size(), stop.size(), stop) == 0;
            return closed || size > static_cast<uintmax_t>(kErrorOutputMaxBytes);
        },
        [&] { return SizeOf(err); }, kStall);
    // Later starts still restart and show their boxes, but write nothing.
    const uintmax_t closedSize = SizeOf(err);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uintmax_t laterSize = SizeOf(err);
    kill(pid, SIGTERM);
    if (WaitFor(pid, std::chrono::seconds(10)) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    const std::string text = ReadAll(err);
    EXPECT_TRUE(closed) << "it never closed: " << text.size() << " bytes";
    EXPECT_EQ(laterSize, closedSize) << "it grew after its last line";
    EXPECT_LE(text.size(), static_cast<size_t>(kErrorOutputMaxBytes) + 4096);
    EXPECT_EQ(text.find(stop), text.rfind(stop)) << "said once over all the starts";
}

}  // namespace
}  // namespace dunro_test
