#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "os/child_run.h"
#include "os/message_box.h"
#include "os/stop_signals.h"

namespace {

// The test main sets DUNRO_NONINTERACTIVE=1: every box goes to stderr and takes its default answer.
TEST(MessageBox, HeadlessWritesToStderrAndTakesDefault) {
    struct Case {
        int buttons;
        int answer;
    } cases[] = {{kMbOk, kIdOk}, {kMbOkCancel, kIdOk}, {kMbYesNo, kIdYes}, {kMbOk | kMbIconError, kIdOk}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        int answer = ShowMessageBox("Writing Error", "line one\r\nline two", c.buttons);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << c.buttons;
        EXPECT_NE(err.find("Writing Error"), std::string::npos);
        EXPECT_NE(err.find("line one\nline two"), std::string::npos) << err;
        EXPECT_EQ(err.find('\r'), std::string::npos);
    }
}

TEST(MessageBoxChild, TheChildsAnswerComesBackAndNoAnswerIsNotShown) {
    EXPECT_EQ(dunro_test::RunInChild(dunro_test::AsItIs, [] {
                  const BoxChildResult answered = RunBoxInChild([] { return kIdCancel; });
                  const BoxChildResult none = RunBoxInChild([] { return -1; });
                  const BoxChildResult died = RunBoxInChild([]() -> int { _exit(3); });
                  return answered.end == BoxChildEnd::kAnswered && answered.answer == kIdCancel &&
                         none.end == BoxChildEnd::kNotShown && died.end == BoxChildEnd::kNotShown;
              }).exit,
              0);
}

// A box that nobody answers, whose library waits in a child of its own, as an X11 box does: a stop
// ends both within a moment and stays pending for the pump that ends the program.
TEST(MessageBoxChild, AStopEndsAnUnansweredBoxAndWhatItForked) {
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [] {
        alarm(10);  // a wait that a stop does not end fails the row here
        InstallStopSignalHandlers();
        // What the box's child forks is handed to this process when the child ends, so its end
        // can be told here.
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
        int forked[2];
        if (pipe(forked) != 0) return false;
        const pid_t self = getpid();
        const auto start = std::chrono::steady_clock::now();
        const BoxChildResult result = RunBoxInChild([&]() -> int {
            // Neither may hold the row's error output open, nor outlive a failed row for long.
            close(STDERR_FILENO);
            alarm(15);
            const pid_t library = fork();
            if (library == 0) {
                alarm(15);
                for (;;) pause();
            }
            (void)!write(forked[1], &library, sizeof library);
            kill(self, SIGTERM);
            for (;;) pause();
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pid_t library = -1;
        if (read(forked[0], &library, sizeof library) != sizeof library || library <= 0) return false;
        int status = 0;
        pid_t ended = 0;
        for (int tries = 0; tries < 100 && ended == 0; ++tries) {
            ended = waitpid(library, &status, WNOHANG);
            if (ended == 0) usleep(10000);
        }
        const bool libraryKilled = ended == library && WIFSIGNALED(status);
        if (!libraryKilled) kill(library, SIGKILL);
        return result.end == BoxChildEnd::kStopped && seconds < 2.0 && libraryKilled && StopSignalArrived();
    });
    EXPECT_EQ(run.exit, 0) << run.said;
}

}  // namespace
