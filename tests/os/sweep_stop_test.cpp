// The start's sweep reads two listings besides its name filter's: the game folder's, for work
// folders a killed run left, and each work folder's, to remove it. A folder of a million names takes
// seconds to read; a stop must end either read at its next look, and leave the rest to the next
// start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "os/child_run.h"
#include "os/game_placement.h"
#include "os/placement_kill.h"
#include "os/scoped_game_folder.h"
#include "os/stop_signals.h"
#include "os/unpack_steps.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Enough names for three looks at the stop.
constexpr int kNames = 9000;

void MakeEmptyFiles(const fs::path& folder, const std::string& stem) {
    fs::create_directories(folder);
    for (int i = 0; i < kNames; ++i) {
        const int fd = ::open((folder / (stem + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// Runs the sweep in a child that installs the stop handlers and raises SIGTERM at the first look of
// `step`; true when no look of that step came after it.
bool SweepHearsAStopAt(UnpackStep step) {
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [step] {
        InstallStopSignalHandlers();
        int looks = 0;
        const ScopedStepHook hook([&](UnpackStep at, const std::atomic<bool>*) {
            if (at == step && ++looks == 1) raise(SIGTERM);
        });
        SweepGameWorkFolders();
        return looks == 1;
    });
    EXPECT_EQ(run.said, "");
    return run.exit == 0;
}

TEST(SweepStop, AStopEndsTheScanOfALargeGameFolder) {
    ScopedGameFolder game("sweep_stop_scan");
    MakeEmptyFiles(game.path(), "f");
    const fs::path work = game / ".dunro-work.tmp-Scan12";
    WriteFixtureFile(work / "journal", "");
    EXPECT_TRUE(SweepHearsAStopAt(UnpackStep::kSweepScanPiece)) << "the game folder was read on after the stop";

    SweepGameWorkFolders();
    EXPECT_FALSE(fs::exists(work));
}

TEST(SweepStop, AStopEndsTheListingOfALargeWorkFolderBeingRemoved) {
    ScopedGameFolder game("sweep_stop_remove");
    const fs::path work = game / ".dunro-work.tmp-Rmv123";
    WriteFixtureFile(work / "journal", "");
    MakeEmptyFiles(work, "e");
    EXPECT_TRUE(SweepHearsAStopAt(UnpackStep::kRemoveListingPiece)) << "the work folder was read on after the stop";
    EXPECT_TRUE(fs::exists(work));

    SweepGameWorkFolders();
    EXPECT_FALSE(fs::exists(work));
}

}  // namespace
