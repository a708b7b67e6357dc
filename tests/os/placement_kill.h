#pragma once
// A run of the placement killed at a chosen step, for tests of what the next start's sweep undoes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "os/game_placement.h"

// Sets the seam for one test and restores the real behaviour after it.
class ScopedPlacementSeam {
public:
    explicit ScopedPlacementSeam(PlacementTestSeam seam) { SetPlacementSeamForTest(std::move(seam)); }
    ~ScopedPlacementSeam() { SetPlacementSeamForTest({}); }
    ScopedPlacementSeam(const ScopedPlacementSeam&) = delete;
    ScopedPlacementSeam& operator=(const ScopedPlacementSeam&) = delete;
};

enum class KilledRun { kKilled, kFinished, kFailed };

// Runs `run` in a forked child, the way the placement is taken from the seam, and kills the child
// (SIGKILL, so nothing of it cleans up) when the placement reaches step `killAt`: the target check
// and each change it makes on disk count one. kFinished when the child got past every step and
// `run` answered true.
inline KilledRun RunKilledAtStep(PlacementMove move, int killAt, const std::function<bool()>& run) {
    int steps = 0;
    const ScopedPlacementSeam seam({move, [&] {
                                        if (++steps == killAt) raise(SIGKILL);
                                    }});
    const pid_t child = fork();
    if (child < 0) return KilledRun::kFailed;
    if (child == 0) _exit(run() ? 0 : 1);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return KilledRun::kFailed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return KilledRun::kKilled;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? KilledRun::kFinished : KilledRun::kFailed;
}
