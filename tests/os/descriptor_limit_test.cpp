// The soft descriptor limit a restarted program takes from the process before it: a value that is
// not this process's, does not fit, or leaves too few descriptors is ignored, and the limit the
// process had at start is the player's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/child_run.h"
#include "os/descriptor_limit.h"
#include "os/shell_open.h"
#include "support/scratch.h"

namespace {

TEST(DescriptorLimitTest, AHandedLimitIsTakenOnlyWhenItIsAUsableNumber) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr rlim_t kAtStart = 200;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= kAtStart) GTEST_SKIP() << "hard limit " << saved.rlim_max;
    const std::string pid = std::to_string(getpid());
    const struct Case {
        std::string handed;
        rlim_t players;
    } cases[] = {
        {pid + ":64", 64},  // the fewest an opener is given
        {pid + ":1024", 1024},
        {pid + ":63", kAtStart},
        {pid + ":12", kAtStart},  // a shell script opener cannot run under it
        {pid + ":8", kAtStart},
        {pid + ":18446744073709551615", saved.rlim_max},  // the largest that fits: clamped to the hard limit
        {pid + ":99999999999999999999999", kAtStart},     // too large for any number: not a limit of 0
        {pid + ":0", kAtStart},
        {pid + ":3", kAtStart},
        {pid + ":-1", kAtStart},
        {"1:64", kAtStart},  // another process's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handed);
        rlimit start = saved;
        start.rlim_cur = kAtStart;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &start), 0);
        ASSERT_EQ(setenv("DUNRO_PLAYERS_NOFILE", c.handed.c_str(), 1), 0);
        RaiseDescriptorLimit();
        EXPECT_EQ(PlayersDescriptorLimit().rlim_cur, c.players);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    RaiseDescriptorLimit();  // the player's limit is the test binary's own again
    setrlimit(RLIMIT_NOFILE, &saved);
}

// The fewest descriptors a handed limit may leave are enough for the opener, a shell script that
// redirects as xdg-open does. dash moves the descriptors it saves to 10 and up, so under a limit of
// 10 or less it cannot redirect at all, whatever the process was handed open (the old floor was 8).
// The program's own opener is started under each handed limit: one a script can run under is taken,
// one it cannot is refused and the opener gets the limit the process started with.
TEST(DescriptorLimitTest, AShellScriptOpenerRunsUnderTheFewestTaken) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr rlim_t kAtStart = 200;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= kAtStart) GTEST_SKIP() << "hard limit " << saved.rlim_max;
    const std::filesystem::path dir = dunro_test::MakeScratchDir("fewest_opener");
    const std::filesystem::path record = dir / "ran";
    // Records its target and the limit it ran under once its redirections are behind it.
    std::ofstream(dir / "xdg-open") << "#!/bin/sh\n"
                                    << "command -v sh >/dev/null 2>&1\n"
                                    << "{ echo probe; } 2>/dev/null >/dev/null\n"
                                    << "cat </dev/null\n"
                                    << "echo \"$1 $(ulimit -Sn)\" >> '" << record.string() << "'\n";
    ASSERT_EQ(chmod((dir / "xdg-open").c_str(), 0755), 0);
    const auto runs = [&](const std::string& target) {
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(target + " ")) return line.substr(target.size() + 1);
        }
        return std::string();
    };
    const struct Case {
        rlim_t limit;
        bool scriptRuns;  // under the limit itself
    } cases[] = {{64, true}, {10, false}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string direct = "direct" + std::to_string(c.limit);
        const std::string command = "ulimit -Sn " + std::to_string(c.limit) + " && '" + (dir / "xdg-open").string() +
                                    "' " + direct + " 2>/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_EQ(runs(direct) != "", c.scriptRuns) << "run under the limit itself: status " << status;

        // The program as a restart starts it, the limit handed in its environment, then an open
        // with the opener first on PATH.
        const std::string opened = "opened" + std::to_string(c.limit);
        const dunro_test::ChildRun child = dunro_test::RunInChild(
            [&] {
                rlimit start = saved;
                start.rlim_cur = kAtStart;
                const std::string handed = std::to_string(getpid()) + ":" + std::to_string(c.limit);
                const std::string path = dir.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/bin:/usr/bin");
                return setrlimit(RLIMIT_NOFILE, &start) == 0 && setenv("DUNRO_PLAYERS_NOFILE", handed.c_str(), 1) == 0 &&
                       setenv("PATH", path.c_str(), 1) == 0;
            },
            [&] {
                RaiseDescriptorLimit();
                if (!ShellOpen(opened)) return false;
                // The opener is this child's child: it has run once none is left.
                while (wait(nullptr) > 0 || errno == EINTR) {
                }
                return true;
            });
        ASSERT_EQ(child.exit, 0) << child.said;
        EXPECT_EQ(runs(opened), std::to_string(c.scriptRuns ? c.limit : kAtStart))
            << "the opener did not run, or not under the limit it should get";
    }
}

}  // namespace
