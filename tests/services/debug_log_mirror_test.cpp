// Without a window the debug log is mirrored to the terminal: each refresh prints only the lines
// added since the last one, also once the log has outgrown the 2000 bytes the view shows.
#include <gtest/gtest.h>

#include <string>

#include "kit/debug_window.h"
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
    // repeat earlier ones must still be printed once each.
    for (int i = 0; i < 300; ++i) {
        const std::string line = "line " + std::to_string(i % 7 == 0 ? 0 : i) + " ok\r\n";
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

}  // namespace
