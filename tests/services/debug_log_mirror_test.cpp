// Without a window the debug log is mirrored to the terminal: each refresh prints only the lines
// added since the last one, also once the log has outgrown the 2000 bytes the view shows.
#include <gtest/gtest.h>

#include <string>

#include "kit/debug_window.h"
#include "os/error_output.h"
#include "services/debug_log_window.h"
#include "text/text_convert.h"

namespace {

TEST(DebugLogMirrorTest, EachRefreshPrintsOnlyWhatIsNew) {
    g_TextCodePage = 1;
    OpenDebugLogWindow();
    ASSERT_EQ(g_DebugWindowOpen, 1);
    ASSERT_EQ(DxGetDebugWindow(), nullptr) << "the kit made a window; nothing is mirrored";
    std::string expected;
    ::testing::internal::CaptureStderr();
    // 300 lines of about 14 bytes: the view's tail starts sliding after the 140th. Lines that
    // repeat earlier ones must still be printed once each, also a run of identical lines once the
    // view holds nothing else (a parallel event logging the same value every frame).
    for (int i = 0; i < 700; ++i) {
        const std::string line = i < 300 ? "line " + std::to_string(i % 7 == 0 ? 0 : i) + " ok\r\n" : "hp=5 -->[MapEv1/3line]\r\n";
        g_DebugText += line;
        expected += line;
        RefreshDebugLogWindow();
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    CloseDebugLogWindow();
    g_DebugText.clear();
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_TRUE(printed == expected);
}

// Dropping the oldest part of a long log neither prints again nor skips what was mirrored.
TEST(DebugLogMirrorTest, TheCutOfALongLogPrintsEachLineOnce) {
    g_TextCodePage = 1;
    OpenDebugLogWindow();
    ASSERT_EQ(DxGetDebugWindow(), nullptr);
    std::string expected;
    ::testing::internal::CaptureStderr();
    for (int k = 0; expected.size() < 2 * kDebugTextMaxBytes; ++k) {
        const std::string line = "line " + std::to_string(k) + std::string(500, '.');
        AppendDebugLog(line);
        expected += line + "\r\n";
        // Twice the log is past the error output's own bound, which is not what this test is about.
        TakeStderrBudgetAtStart();
        RefreshDebugLogWindow();
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    CloseDebugLogWindow();
    EXPECT_LT(g_DebugText.size(), expected.size());
    g_DebugText.clear();
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_TRUE(printed == expected);
}

// A log emptied by an event starts the mirror over; nothing printed before is printed again.
TEST(DebugLogMirrorTest, AnEmptiedLogPrintsWhatFollowsOnly) {
    g_TextCodePage = 1;
    OpenDebugLogWindow();
    ASSERT_EQ(DxGetDebugWindow(), nullptr);
    ::testing::internal::CaptureStderr();
    g_DebugText += "first line of a long log\r\n";
    RefreshDebugLogWindow();
    g_DebugText.clear();
    g_DebugText += "b\r\n";
    RefreshDebugLogWindow();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    CloseDebugLogWindow();
    g_DebugText.clear();
    EXPECT_EQ(printed, "first line of a long log\r\nb\r\n");
}

}  // namespace
