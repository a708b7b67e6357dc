// The soft descriptor limit a restarted program takes from the process before it: a value that is
// not this process's, does not fit, or leaves too few descriptors is ignored, and the limit the
// process had at start is the player's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/descriptor_limit.h"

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

// The fewest descriptors a handed limit may leave are enough for a shell script that redirects as an
// opener does. dash moves the descriptors it saves to 10 and up, so under a limit of 10 or less it
// cannot redirect at all, whatever the process was handed open (the old floor was 8).
TEST(DescriptorLimitTest, AShellScriptOpenerRunsUnderTheFewestTaken) {
    const std::string script = "echo x > /dev/null; { echo y; } 2>/dev/null >/dev/null; cat < /dev/null; echo ran";
    const struct Case {
        int limit;
        bool runs;
    } cases[] = {{64, true}, {10, false}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string command =
            "ulimit -Sn " + std::to_string(c.limit) + " && /bin/sh -c '" + script + "' 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char buffer[64] = {};
        const size_t n = fread(buffer, 1, sizeof buffer - 1, out);
        pclose(out);
        EXPECT_EQ(std::string(buffer, n) == "ran\n", c.runs) << std::string(buffer, n);
    }
}

}  // namespace
