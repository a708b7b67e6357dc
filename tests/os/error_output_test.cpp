// The one writer of the error output: one budget, one closing line, and a count that a restart hands
// to the program it starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/error_output.h"
#include "support/text_count.h"

namespace {

constexpr int64_t kFull = kErrorOutputMaxBytes;
const int64_t kClosing = static_cast<int64_t>(kErrorOutputFullLine.size());

void StartAsTheUser() {
    unsetenv("DUNRO_STDERR_BYTES");
    TakeStderrBudgetAtStart();
}

// Texts are written until the next would leave no room for the closing line; then that line comes
// once and nothing else does, except a last line on the way out.
TEST(ErrorOutputTest, WritesUntilTheBoundThenOneClosingLineAndOnlyLastLinesAfterIt) {
    for (const int64_t size : {int64_t{4000}, int64_t{40000}, kFull - kClosing}) {
        SCOPED_TRACE(size);
        StartAsTheUser();
        const std::string piece(static_cast<size_t>(size - 1), 'p');
        ::testing::internal::CaptureStderr();
        int64_t written = 0;
        for (int i = 0; i < 2 * kFull / size + 2; ++i) written += WriteErrorOutput(piece + "\n") ? 1 : 0;
        WriteErrorOutputLastLine("the last line");
        const std::string err = ::testing::internal::GetCapturedStderr();

        const std::string tail = std::string(kErrorOutputFullLine) + "the last line\n";
        ASSERT_GE(err.size(), tail.size());
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
        EXPECT_EQ(CountOf(err, kErrorOutputFullLine), 1u);
        EXPECT_EQ(static_cast<int64_t>(err.size() - tail.size()), written * size) << "only whole texts before it";
        EXPECT_LE(written * size + kClosing, kFull);
        EXPECT_GT((written + 1) * size + kClosing, kFull) << "it closed only when the next text did not fit";
        EXPECT_EQ(ErrorOutputBytes(), static_cast<int64_t>(err.size()));
    }
}

// Only this process's own restart carries a count: the value is marked with the process id the exec
// keeps, so one the user left exported, or another program's, is no count; so is anything not in the
// exact form. A count past the bound is the bound, and the variable is gone once read.
TEST(ErrorOutputTest, StartUpTakesOnlyItsOwnRestartsCountAndAnythingElseAsZero) {
    const std::string self = std::to_string(getpid()) + ":";
    const std::string other = std::to_string(getpid() + 1) + ":";
    struct Case {
        std::string value;  // "-": not set
        int64_t bytes;
    };
    const Case cases[] = {
        {"-", 0},
        {"", 0},
        {self + "500000:0", 500000},
        {self + "0000012:0", 12},
        {self + "1048576:0", kFull},
        {self + "9999999999:0", kFull},
        {"1048576", 0},  // left set by the user
        {"500000", 0},
        {other + "1048576:0", 0},
        {other + "500000:0", 0},
        {":500000:0", 0},
        {self + "99999999999999999999:0", 0},
        {self + "-5:0", 0},
        {self + "12abc:0", 0},
        {self + " 12:0", 0},
        {self + "0x10:0", 0},
        {self + "1e6:0", 0},
        {self + "500000", 0},
        {self + "500000:", 0},
        {self + "500000:256", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        StartAsTheUser();
        if (c.value != "-") setenv("DUNRO_STDERR_BYTES", c.value.c_str(), 1);
        TakeStderrBudgetAtStart();
        EXPECT_EQ(ErrorOutputBytes(), c.bytes);
        EXPECT_EQ(std::getenv("DUNRO_STDERR_BYTES"), nullptr) << "a program this one starts would inherit it";
        ::testing::internal::CaptureStderr();
        const bool written = WriteErrorOutput("x\n");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(written, c.bytes + 2 + kClosing <= kFull);
        EXPECT_EQ(err, written ? "x\n" : c.bytes >= kFull ? "" : std::string(kErrorOutputFullLine))
            << "a full count was closed with its line by the program before";
    }
}

// A line every restart's end would repeat (a worker stuck for good) is said once from the user's
// start on: that it was said crosses the exec with the count. Another kind is still said once, and
// a start by the user says it again.
TEST(ErrorOutputTest, AOnceOnlyLastLineIsSaidOnceOverTheRestarts) {
    constexpr OnceLastLine kStuck = OnceLastLine::kDownloadWorkerNotEnded;
    constexpr OnceLastLine kCutShort = OnceLastLine::kDownloadCleanUpCutShort;
    StartAsTheUser();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(WriteErrorOutputLastLineOnce(kStuck, "stuck"));
    for (int restart = 0; restart < 3; ++restart) {
        PassStderrBudgetToExec();
        TakeStderrBudgetAtStart();
        EXPECT_FALSE(WriteErrorOutputLastLineOnce(kStuck, "stuck"));
    }
    EXPECT_TRUE(WriteErrorOutputLastLineOnce(kCutShort, "cut short"));
    PassStderrBudgetToExec();
    TakeStderrBudgetAtStart();
    EXPECT_FALSE(WriteErrorOutputLastLineOnce(kCutShort, "cut short"));
    EXPECT_EQ(ErrorOutputBytes(), 16) << "both counted";
    StartAsTheUser();
    EXPECT_TRUE(WriteErrorOutputLastLineOnce(kStuck, "stuck"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "stuck\ncut short\nstuck\n");
    StartAsTheUser();
}

// What the restart hands over is what the new start takes: the count goes on, a closed budget stays
// closed without a second closing line, and one that last lines took past the bound still says it.
TEST(ErrorOutputTest, TheCountCrossesTheRestart) {
    StartAsTheUser();
    ::testing::internal::CaptureStderr();
    WriteErrorOutput(std::string(1233, 'a') + "\n");
    PassStderrBudgetToExec();
    ASSERT_NE(std::getenv("DUNRO_STDERR_BYTES"), nullptr);
    EXPECT_EQ(std::string(std::getenv("DUNRO_STDERR_BYTES")), std::to_string(getpid()) + ":1234:0");
    TakeStderrBudgetAtStart();
    EXPECT_EQ(ErrorOutputBytes(), 1234);

    while (WriteErrorOutput(std::string(40000, 'b'))) {
    }
    PassStderrBudgetToExec();
    TakeStderrBudgetAtStart();
    EXPECT_FALSE(WriteErrorOutput("after\n"));

    StartAsTheUser();
    WriteErrorOutput(std::string(kFull - kClosing - 10, 'c'));
    WriteErrorOutputLastLine(std::string(100, 'd'));
    PassStderrBudgetToExec();
    TakeStderrBudgetAtStart();
    EXPECT_FALSE(WriteErrorOutput("after\n"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(err, kErrorOutputFullLine), 2u) << "once for the closed one, once for the one the last line took past";
    EXPECT_EQ(err.substr(err.size() - kErrorOutputFullLine.size()), kErrorOutputFullLine);
    StartAsTheUser();
}

}  // namespace
