// The program's end: the download workers are told to stop while the window is still open, and a
// clean-up is waited for only once the kit is down, so the window is never left open and unanswered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "kit/kit.h"

namespace {

void StopWorkers() { std::fputs(DxIsEnding() != 0 ? "stopped with the kit down\n" : "stopped with the kit up\n", stderr); }
bool WorkersEnd() {
    std::fputs(DxIsEnding() != 0 ? "clean-up awaited with the kit down\n" : "clean-up awaited with the kit up\n", stderr);
    return true;
}
bool AWorkerRemains() {
    std::fputs(DxIsEnding() != 0 ? "a worker remains with the kit down\n" : "a worker remains with the kit up\n", stderr);
    return false;
}
void DestructorsRan() { std::fputs("destructors ran\n", stderr); }

// A worker left after the wait may use any static: the process then ends with the end's own code
// and without running the destructors (here an exit handler).
TEST(ShutdownGameTest, EndsTheWorkersAroundTheKitsShutDown) {
    using ::testing::AllOf;
    using ::testing::ContainsRegex;
    using ::testing::HasSubstr;
    using ::testing::Not;
    GTEST_FLAG_SET(death_test_style, "fast");
    static constexpr ShutdownWorkerSteps kEnding{StopWorkers, WorkersEnd};
    static constexpr ShutdownWorkerSteps kRemaining{StopWorkers, AWorkerRemains};
    EXPECT_EXIT(
        {
            std::atexit(DestructorsRan);
            SetShutdownWorkerStepsForTest(&kEnding);
            std::exit(ShutdownGame(0) == 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3),
        AllOf(ContainsRegex("stopped with the kit up\n(.|\n)*clean-up awaited with the kit down"),
              HasSubstr("destructors ran")));
    EXPECT_EXIT(
        {
            std::atexit(DestructorsRan);
            SetShutdownWorkerStepsForTest(&kRemaining);
            std::exit(ShutdownGame(-1) == 1 ? 3 : 4);
        },
        ::testing::ExitedWithCode(1),
        AllOf(ContainsRegex("stopped with the kit up\n(.|\n)*a worker remains with the kit down"),
              Not(HasSubstr("destructors ran"))));
}

}  // namespace
