// The desktop opener: a bounded number run at once, and each gets the standard streams and nothing
// else the program holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/descriptor_limit.h"
#include "os/shell_open.h"
#include "support/scratch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Whether the process has ended: gone, or a zombie its parent has not reaped yet.
bool HasEnded(const std::string& pid) {
    const std::string stat = ReadText("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// Waits (a generous bound for a loaded machine) until `ready` says yes.
template <typename Ready>
bool WaitUntil(Ready ready) {
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        if (ready()) return true;
    }
    return ready();
}

// An opener of the test's own, first on PATH while the test runs. Openers that wait for their end
// file are let go and seen to end before the next test, so that it finds the room free.
class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = dunro_test::MakeScratchDir("opener");
        oldPath_ = std::getenv("PATH");
        setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [target, pid] : Started()) End(target);
        for (const auto& started : Started()) {
            EXPECT_TRUE(WaitUntil([&] { return HasEnded(started.second); })) << started.first;
        }
        setenv("PATH", oldPath_.c_str(), 1);
    }
    void WriteOpener(const std::string& body) {
        std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\n" << body;
        chmod((dir_ / "xdg-open").c_str(), 0755);
    }
    // An opener that records "target pid" and runs until its target's end file appears.
    void WriteWaitingOpener() {
        WriteOpener("echo \"$1 $$\" >> '" + (dir_ / "started").string() + "'\nwhile [ ! -e '" + dir_.string() +
                    "/end-'\"$1\" ]; do sleep 0.01; done\n");
    }
    // Target to pid of each opener that has started.
    std::map<std::string, std::string> Started() const {
        const std::vector<std::string> words = Words(ReadText(dir_ / "started"));
        std::map<std::string, std::string> started;
        for (size_t i = 0; i + 1 < words.size(); i += 2) started[words[i]] = words[i + 1];
        return started;
    }
    void End(const std::string& target) const { std::ofstream(dir_ / ("end-" + target)).flush(); }
    fs::path dir_;
    std::string oldPath_;
};

// A call while four run opens nothing; once one has ended, the next call opens again, once.
TEST_F(ShellOpenTest, AtMostFourRunAtOnceAndOneThatEndsMakesRoom) {
    WriteWaitingOpener();
    ASSERT_EQ(kShellOpenMaxRunning, 4u);
    for (const char* target : {"a", "b", "c", "d"}) EXPECT_TRUE(ShellOpen(target)) << target;
    ASSERT_TRUE(WaitUntil([&] { return Started().size() == 4; }));
    EXPECT_FALSE(ShellOpen("e")) << "a fifth while four run";

    End("a");
    ASSERT_TRUE(WaitUntil([&] { return HasEnded(Started()["a"]); }));
    EXPECT_TRUE(ShellOpen("f")) << "one ended, so there is room again";
    EXPECT_FALSE(ShellOpen("g")) << "and only for one";
    ASSERT_TRUE(WaitUntil([&] { return Started().size() == 5; }));
    std::vector<std::string> targets;
    for (const auto& [target, pid] : Started()) targets.push_back(target);
    EXPECT_EQ(targets, (std::vector<std::string>{"a", "b", "c", "d", "f"})) << "a refused call opens nothing";
}

// An opener whose exec fails (its interpreter is missing) opens nothing and takes no room: the
// call says so, and four good ones still start after it.
TEST_F(ShellOpenTest, AnOpenerThatCannotBeStartedFailsAndTakesNoRoom) {
    std::ofstream(dir_ / "xdg-open") << "#!/nonexistent/interpreter\n";
    chmod((dir_ / "xdg-open").c_str(), 0755);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ShellOpen("x")) << i;
    WriteWaitingOpener();
    for (const char* target : {"a", "b", "c", "d"}) EXPECT_TRUE(ShellOpen(target)) << target;
    ASSERT_TRUE(WaitUntil([&] { return Started().size() == 4; }));
}

// The opener lists its own descriptors while this process holds one without close-on-exec, as a
// download's socket or what the program's launcher left open: it sees the standard streams, and
// the listing's own descriptor, only.
TEST_F(ShellOpenTest, TheOpenerGetsNoDescriptorBeyondTheStandardStreams) {
    const int held = open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    const fs::path listing = dir_ / "fds";
    WriteOpener("echo \"$1 $$\" >> '" + (dir_ / "started").string() + "'\nls /proc/self/fd > '" + listing.string() +
                ".part' && mv '" + listing.string() + ".part' '" + listing.string() + "'\n");
    EXPECT_TRUE(ShellOpen("x"));
    const bool listed = WaitUntil([&] { return fs::exists(listing); });
    close(held);
    ASSERT_TRUE(listed);
    const std::vector<std::string> fds = Words(ReadText(listing));
    EXPECT_EQ(std::set<std::string>(fds.begin(), fds.end()), (std::set<std::string>{"0", "1", "2", "3"}))
        << "this process held " << held << "; the opener listed: " << ReadText(listing);
}

// The opener runs under the soft descriptor limit the player had, not the one this process raised at
// start, also after the restart's exec, which keeps the raised one and hands the player's on.
TEST_F(ShellOpenTest, TheOpenerGetsThePlayersDescriptorLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr rlim_t kPlayers = 200;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= kPlayers) GTEST_SKIP() << "hard limit " << saved.rlim_max;
    rlimit lowered = saved;
    lowered.rlim_cur = kPlayers;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const fs::path limits = dir_ / "limits";
    WriteOpener("echo \"$1 $$\" >> '" + (dir_ / "started").string() + "'\necho \"$1 $(ulimit -Sn)\" >> '" +
                limits.string() + "'\n");
    RaiseDescriptorLimit();
    rlimit raised{};
    getrlimit(RLIMIT_NOFILE, &raised);
    const bool wasRaised = raised.rlim_cur > kPlayers;
    EXPECT_TRUE(ShellOpen("started"));
    // The restart: the new process starts with the raised limit and takes the player's from its
    // environment (the exec keeps the process id).
    PassDescriptorLimitToExec();
    RaiseDescriptorLimit();
    EXPECT_EQ(std::getenv("DUNRO_PLAYERS_NOFILE"), nullptr) << "left for the programs it starts";
    EXPECT_TRUE(ShellOpen("restarted"));
    const bool ran = WaitUntil([&] { return Words(ReadText(limits)).size() == 4; });
    setrlimit(RLIMIT_NOFILE, &saved);
    RaiseDescriptorLimit();  // the player's limit is the test binary's own again
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(ran) << ReadText(limits);
    if (!wasRaised) GTEST_SKIP() << "the limit could not be raised here";
    const std::vector<std::string> words = Words(ReadText(limits));
    std::map<std::string, std::string> limitOf;  // the two openers may write in either order
    for (size_t i = 0; i + 1 < words.size(); i += 2) limitOf[words[i]] = words[i + 1];
    EXPECT_EQ(limitOf, (std::map<std::string, std::string>{{"restarted", "200"}, {"started", "200"}}));
}

// PATH entries that are empty, "." or relative name the working folder, the game's, whose files a game
// makes: an xdg-open there or below it never runs; the first one in an absolute entry does, and with
// none there nothing opens.
TEST_F(ShellOpenTest, TheOpenerComesOnlyFromAnAbsolutePathEntry) {
    WriteOpener("echo \"$1 $$\" >> '" + (dir_ / "started").string() + "'\n");
    const fs::path game = dunro_test::MakeScratchDir("opener_game");
    const fs::path ran = game / "the game's opener ran";
    for (const fs::path& folder : {game, game / "bin"}) {
        fs::create_directories(folder);
        std::ofstream(folder / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << ran.string() << "'\n";
        chmod((folder / "xdg-open").c_str(), 0755);
    }
    const struct Case {
        const char* target;
        std::string path;
        bool opens;
    } cases[] = {
        {"dot", ".:" + dir_.string(), true},
        {"empty", ":" + dir_.string(), true},
        {"relative", "bin:" + dir_.string(), true},
        {"dot-slash", "./bin/:" + dir_.string(), true},
        {"only-relative", ".::bin", false},
    };
    ASSERT_EQ(chdir(game.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(ShellOpen(c.target), c.opens);
        if (c.opens) {
            EXPECT_TRUE(WaitUntil([&] { return Started().count(c.target) == 1; }));
        }
    }
    ASSERT_EQ(chdir(dunro_test::ScratchRoot().c_str()), 0);
    EXPECT_EQ(Started().size(), 4u);
    EXPECT_FALSE(fs::exists(ran)) << ReadText(ran);
}

// The openers a restart hands over are taken only from a value marked with this process's id: four
// running children handed so fill the room, while the same list marked with another id (left
// exported by the user, or inherited from another program) counts as none.
TEST_F(ShellOpenTest, HandedOpenersCountOnlyWhenMarkedWithThisProcess) {
    WriteOpener("echo \"$1 $$\" >> '" + (dir_ / "started").string() + "'\n");
    std::vector<pid_t> children;
    std::string list;
    for (int i = 0; i < 4; ++i) {
        char sleep[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {sleep, seconds, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
        list += (i == 0 ? "" : ",") + std::to_string(pid);
    }
    const struct Case {
        const char* target;
        std::string value;
        bool opens;
    } cases[] = {
        {"foreign", "1:" + list, true},
        {"own", std::to_string(getpid()) + ":" + list, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("DUNRO_OPENERS", c.value.c_str(), 1);
        TakeOpenersAtStart();
        EXPECT_EQ(std::getenv("DUNRO_OPENERS"), nullptr);
        EXPECT_EQ(ShellOpen(c.target), c.opens);
    }
    EXPECT_TRUE(WaitUntil([&] { return Started().count("foreign") == 1; }));
    for (pid_t pid : children) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    TakeOpenersAtStart();  // the next test starts with none handed
}

}  // namespace
