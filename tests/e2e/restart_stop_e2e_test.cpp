// A stop asked for while the restart command replaces the program ends it as one during a frame
// does, with exit 0, and never starts the game again: whether the signal comes while the old process
// still takes its end's steps, or while its exec is under way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_game.h"
#include "interpreter/game_interpreter.h"
#include "os/game_folder.h"
#include "os/process_exit.h"
#include "os/stop_signals.h"
#include "support/demo_game.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

enum class SentAt { kTheKitsShutDown, kTheExec };

struct Sending {
    int signal;
    SentAt at;
};
Sending g_sending;

// Each step of the restart is the real one but for the exec, which starts the built program (in a
// folder without a game, where a start says so and fails) in place of this test program.
const RestartProgramHooks kHooks{
    [] {},
    [] {
        if (g_sending.at == SentAt::kTheKitsShutDown) kill(getpid(), g_sending.signal);
    },
    [] { return true; },
    [](const char*, char* const[]) {
        close(open("exec-made", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        if (g_sending.at == SentAt::kTheExec) kill(getpid(), g_sending.signal);
        static char program[] = DUNRO_BIN_DIR "/dunro";
        char* const argv[] = {program, nullptr};
        execv(program, argv);
    },
    [](int) { _exit(5); },
    EndProcessNow,
};

// Runs the restart command in a child as the program would in a frame, its handlers in place; the
// child's wait status, or -1 when it did not end within the bound.
int RestartInAChild(const std::filesystem::path& folder, Sending sending) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open((folder / "err.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(9);
        // As a program started from a terminal has them, whoever runs the tests (nohup ignores SIGHUP).
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
        InstallStopSignalHandlers();
        SetGameFolderForTest(folder.string() + "/");
        g_sending = sending;
        SetRestartProgramHooksForTest(&kHooks);
        Game_Interpreter interpreter;
        interpreter.CommandRestartProgram();
        _exit(6);
    }
    if (pid < 0) return -1;
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST(RestartStopE2eTest, AStopAtAnyStepOfTheRestartEndsTheProgramWithoutAnotherStart) {
    struct Case {
        const char* name;
        int signal;
        SentAt at;
    };
    const Case cases[] = {
        {"SIGTERM at the kit's shut-down", SIGTERM, SentAt::kTheKitsShutDown},
        {"SIGINT at the kit's shut-down", SIGINT, SentAt::kTheKitsShutDown},
        {"SIGHUP at the kit's shut-down", SIGHUP, SentAt::kTheKitsShutDown},
        {"SIGTERM at the exec", SIGTERM, SentAt::kTheExec},
        {"SIGINT at the exec", SIGINT, SentAt::kTheExec},
        {"SIGHUP at the exec", SIGHUP, SentAt::kTheExec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = MakeScratchDir("restart_stop");
        const int status = RestartInAChild(folder, {c.signal, c.at});
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(folder / "err.txt");
        EXPECT_EQ(ReadAll(folder / "err.txt"), "") << "the game was started again";
        // The end's steps were taken before the program was replaced or ended.
        EXPECT_NE(ReadAll(folder / "Game.ini").find("Start=0"), std::string::npos);
        // A stop that came before the exec ends the old process; a later one the new process.
        EXPECT_EQ(std::filesystem::exists(folder / "exec-made"), c.at == SentAt::kTheExec);
    }
}

// The instance locks in `folder`.
std::set<std::string> LocksIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("dunro-") && name.ends_with(".lock")) names.insert(name);
    }
    return names;
}

// How many times the game in `folder` has started: each start says one line.
size_t StartsSaid(const std::filesystem::path& folder) {
    const std::string text = ReadAll(folder / "err.txt");
    size_t n = 0;
    for (size_t at = text.find("a start"); at != std::string::npos; at = text.find("a start", at + 1)) ++n;
    return n;
}

// Started as under nohup, with SIGHUP ignored, a game that restarts itself goes on through SIGHUPs
// sent across its restarts; a SIGTERM still ends it with exit 0, and it does not start again.
TEST(RestartStopE2eTest, AGameStartedWithHangUpsIgnoredKeepsRestartingThroughThem) {
    using Clock = std::chrono::steady_clock;
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Restarts", {Cmd(106, {}, {"MessageBox:a start"}), Cmd(180, {30}), Cmd(1001)})};
    const std::filesystem::path folder = MakeScratchDir("restart_nohup");
    ASSERT_TRUE(WriteDemoGame(folder.string(), options));

    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> environment = {"LANG=C", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                            "DUNRO_NONINTERACTIVE=1"};
    // The temporary folders are the test program's own, so the game's instance lock goes with them.
    for (const char* name : {"PATH", "HOME", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::set<std::string> locksBefore = LocksIn(runtime);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    static char program[] = DUNRO_BIN_DIR "/dunro";
    char* const argv[] = {program, nullptr};
    const std::string errPath = (folder / "err.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0) _exit(9);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_IGN);
        execve(program, argv, envp.data());
        _exit(8);
    }
    ASSERT_GT(pid, 0);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    int status = 0;
    bool ended = false;
    // Waits until the game has started `count` times; false when it ended or time ran out.
    const auto startsReach = [&](size_t count, const std::function<void()>& meanwhile) {
        while (StartsSaid(folder) < count) {
            if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
            if (ended || Clock::now() > deadline) return false;
            meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };

    EXPECT_TRUE(startsReach(1, [] {}));
    // SIGHUPs over two restarts, one every 100 ms, so that some come while one start ends and the
    // next begins.
    Clock::time_point nextHangUp = Clock::now();
    int hangUps = 0;
    EXPECT_TRUE(startsReach(3, [&] {
        if (Clock::now() < nextHangUp) return;
        kill(pid, SIGHUP);
        ++hangUps;
        nextHangUp = Clock::now() + std::chrono::milliseconds(100);
    }));
    EXPECT_GT(hangUps, 2);
    EXPECT_TRUE(startsReach(4, [] {})) << "it stopped restarting after the SIGHUPs";
    // Sent right after a start said its line, while that start waits out its frames.
    const size_t startsAtTheStop = StartsSaid(folder);
    if (!ended) kill(pid, SIGTERM);
    while (!ended && Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(folder / "err.txt");
    EXPECT_EQ(StartsSaid(folder), startsAtTheStop) << "the game was started again";
    EXPECT_NE(LocksIn(runtime), locksBefore) << "the game took its instance lock outside the test's folders";
}

}  // namespace
}  // namespace dunro_test
