#pragma once
// A run of the placement killed at a chosen step, for tests of what the next start's sweep undoes,
// and the seams such tests set for their own length.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <utility>

#include "os/game_placement.h"
#include "os/unpack_steps.h"

// Sets the seam for one test and restores the real behaviour after it.
class ScopedPlacementSeam {
public:
    explicit ScopedPlacementSeam(PlacementTestSeam seam) { SetPlacementSeamForTest(std::move(seam)); }
    ~ScopedPlacementSeam() { SetPlacementSeamForTest({}); }
    ScopedPlacementSeam(const ScopedPlacementSeam&) = delete;
    ScopedPlacementSeam& operator=(const ScopedPlacementSeam&) = delete;
};

// The unpack's step hook for one test, whatever way it leaves.
class ScopedStepHook {
public:
    explicit ScopedStepHook(std::function<void(UnpackStep, const std::atomic<bool>*)> onStep) {
        SetUnpackStepHookForTest(std::move(onStep));
    }
    ~ScopedStepHook() { SetUnpackStepHookForTest({}); }
    ScopedStepHook(const ScopedStepHook&) = delete;
    ScopedStepHook& operator=(const ScopedStepHook&) = delete;
};

enum class KilledRun { kKilled, kFinished, kFailed };

// Runs `run` in a forked child, the way the placement is taken from the seam, and kills the child
// (SIGKILL, so nothing of it cleans up) when the placement reaches step `killAt`: the target check
// and each change it makes on disk count one. With `cut`, the child is first held there while this
// process runs that command, which takes the disk away as a power cut would (run from the child, its
// start would close the child's files, and a FUSE driver writes a file out when it is closed).
// kFinished when the child got past every step and `run` answered true.
inline KilledRun RunKilledAtStep(PlacementMove move, int killAt, const std::function<bool()>& run,
                                 const char* cut = nullptr) {
    int steps = 0;
    const ScopedPlacementSeam seam({move, [&] {
                                        if (++steps == killAt) raise(cut != nullptr ? SIGSTOP : SIGKILL);
                                    }});
    const pid_t child = fork();
    if (child < 0) return KilledRun::kFailed;
    if (child == 0) _exit(run() ? 0 : 1);
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child) return KilledRun::kFailed;
    bool cutFailed = false;
    if (WIFSTOPPED(status)) {
        cutFailed = std::system(cut) != 0;
        kill(child, SIGKILL);
        if (waitpid(child, &status, 0) != child) return KilledRun::kFailed;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return cutFailed ? KilledRun::kFailed : KilledRun::kKilled;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? KilledRun::kFinished : KilledRun::kFailed;
}
