#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "kit/kit.h"
#include "support/scratch.h"

namespace {

// 0 when a second program would be refused in the current folder: its lock file is held elsewhere;
// 1 when it would get the lock.
int SecondStartIsRefused(const std::filesystem::path& runtime) {
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
        const int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return 2;
        const bool refused = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return refused ? 0 : 1;
    }
    return 3;  // no lock file was made
}

}  // namespace

// A download's clean-up may still run after the kit has shut down; the game folder stays locked
// until the process ends, so a second start cannot sweep or play beside it.
TEST(InstanceLockDeathTest, TheLockOutlivesTheKitsShutDownUntilTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no lock taken before
    const auto game = dunro_test::MakeScratchDir("lock_game");
    const auto runtime = dunro_test::MakeScratchDir("lock_runtime");
    EXPECT_EXIT(
        {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            if (chdir(game.c_str()) != 0 || DxLockInstance() != 0) std::_Exit(4);
            DxShutdown();
            std::_Exit(SecondStartIsRefused(runtime));
        },
        testing::ExitedWithCode(0), "");
}
