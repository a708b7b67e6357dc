// The debug log window's text handling: opening empties the log, the view shows the last 2000
// bytes, the saved file holds everything with CR LF, and the placement stays on the display.
#include "services/debug_log_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kit/debug_window.h"
#include "os/scoped_game_folder.h"

namespace {

TEST(DebugLogWindowTest, PlacementKeepsTwoHundredPixelsOnTheDisplay) {
    EXPECT_EQ(PlaceDebugLogWindow(40, 700, 1920).x, 702);
    EXPECT_EQ(PlaceDebugLogWindow(40, 1900, 1920).x, 1720);
    EXPECT_EQ(PlaceDebugLogWindow(40, 1900, 1920).y, 40);
}

TEST(DebugLogWindowTest, OpeningEmptiesAndTheViewShowsTheTail) {
    g_DebugText = "old";
    OpenDebugLogWindow();
    EXPECT_TRUE(g_DebugText.empty());
    EXPECT_EQ(g_DebugWindowOpen, 1);
    for (int i = 0; i < 500; ++i) g_DebugText += "ab\r\n";  // 2000 bytes
    g_DebugText = "12345" + g_DebugText;
    RefreshDebugLogWindow();
    EXPECT_EQ(g_DebugLogChanged, 0);
    const std::string shown = DxGetDebugWindowText();
    EXPECT_EQ(shown.size(), 2000u);
    EXPECT_EQ(shown.rfind("ab\r\n", 0), 0u);
    DebugLogWindowProc(kDxDebugWindowClose);
    EXPECT_EQ(g_DebugWindowOpen, 0);
    g_DebugText.clear();
}

TEST(DebugLogWindowTest, SavedFileHoldsTheWholeTextWithCrLf) {
    ScopedGameFolder folder("debug_log");
    std::string text;
    for (int i = 0; i < 1250; ++i) text += "ab\r\n";  // 5000 bytes
    g_DebugText = text;
    SaveDebugLogFile();
    std::ifstream in(folder / "DebugLog.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), text);
    g_DebugText.clear();
}

}  // namespace
