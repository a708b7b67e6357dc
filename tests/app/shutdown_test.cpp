// The program's end: the download workers are told to stop while the window is still open, and a
// clean-up is waited for only once the kit is down, so the window is never left open and unanswered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup.h"
#include "services/error_report.h"
#include "support/end_steps.h"

namespace {

using dunro_test::AWorkerRemains;
using dunro_test::DestructorsRan;
using dunro_test::StopWorkers;
using dunro_test::WorkersEnd;

// A worker left after the wait may use any static: the process then ends with the end's own code
// and without running the destructors (here an exit handler).
TEST(ShutdownGameTest, EndsTheWorkersAroundTheKitsShutDown) {
    using ::testing::AllOf;
    using ::testing::ContainsRegex;
    using ::testing::HasSubstr;
    using ::testing::Not;
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::atexit(DestructorsRan);
            SetEndWorkersHook(StopWorkers, WorkersEnd);
            std::exit(ShutdownGame(0) == 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3),
        AllOf(ContainsRegex("stopped with the kit up\n(.|\n)*clean-up awaited with the kit down"),
              HasSubstr("destructors ran")));
    EXPECT_EXIT(
        {
            std::atexit(DestructorsRan);
            SetEndWorkersHook(StopWorkers, AWorkerRemains);
            std::exit(ShutdownGame(-1) == 1 ? 3 : 4);
        },
        ::testing::ExitedWithCode(1),
        AllOf(ContainsRegex("stopped with the kit up\n(.|\n)*a worker remains with the kit down"),
              Not(HasSubstr("destructors ran"))));
}

}  // namespace
