// The debug log window's text handling: opening empties the log, the view shows the last 2000
// bytes, and the saved file holds everything with CR LF and is handed to the desktop.
#include "services/debug_log_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kit/debug_window.h"
#include "localisation/localize.h"
#include "os/scoped_game_folder.h"
#include "state/game_state.h"
#include "text/text_convert.h"

namespace {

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

// Every line reaches the log in the game's code page with CR LF and asks for a refresh; traces are
// kept only while the window is open, which is the one test every trace makes.
TEST(DebugLogWindowTest, AppendedLinesAndTheOpenWindowRule) {
    const int codePage = g_TextCodePage;
    g_TextCodePage = 0;  // 932
    g_DebugText.clear();
    g_DebugLogChanged = 0;
    EXPECT_FALSE(DebugLogWindowShown());
    AppendDebugLog("エラー -->[MapEv3/12line]");
    EXPECT_EQ(g_DebugText, "\x83\x47\x83\x89\x81\x5B -->[MapEv3/12line]\r\n");
    EXPECT_EQ(g_DebugLogChanged, 1);
    g_DebugLogChanged = 0;
    ClearDebugLog();
    EXPECT_EQ(g_DebugText, "");
    EXPECT_EQ(g_DebugLogChanged, 1);

    OpenDebugLogWindow();
    EXPECT_TRUE(DebugLogWindowShown());
    CloseDebugLogWindow();
    EXPECT_FALSE(DebugLogWindowShown());
    g_TextCodePage = codePage;
    g_DebugLogChanged = 0;
}

// Past its limit the log keeps its newest half from a line's start; a newest line longer than that
// is cut at a character's start, in the double-byte code pages as in UTF-8.
TEST(DebugLogWindowTest, ALongLogKeepsItsNewestLinesAndCharactersWhole) {
    const int codePage = g_TextCodePage;
    struct Case {
        int slot;         // of g_TextCodePage
        size_t charBytes;  // of "あ" there
    };
    for (const Case c : {Case{0, 2}, Case{7, 3}}) {
        SCOPED_TRACE(c.slot);
        g_TextCodePage = c.slot;
        g_DebugText.clear();
        std::string all;
        for (int k = 0; all.size() <= kDebugTextMaxBytes; ++k) {
            const std::string line = "line " + std::to_string(k) + std::string(1000, '.');
            AppendDebugLog(line);
            all += line + "\r\n";
        }
        EXPECT_LE(g_DebugText.size(), kDebugTextMaxBytes / 2);
        EXPECT_EQ(all.compare(all.size() - g_DebugText.size(), std::string::npos, g_DebugText), 0);
        EXPECT_EQ(g_DebugText.rfind("line ", 0), 0u) << g_DebugText.substr(0, 20);

        // "a" and then characters of several bytes, longer than what is kept.
        std::string wide = "a";
        while (wide.size() < kDebugTextMaxBytes) wide += "あ";
        AppendDebugLog(wide);
        const size_t lineBytes = 1 + (wide.size() - 1) / 3 * c.charBytes + 2;
        ASSERT_LE(g_DebugText.size(), kDebugTextMaxBytes / 2);
        EXPECT_EQ((lineBytes - g_DebugText.size() - 1) % c.charBytes, 0u) << "cut inside a character";
        EXPECT_EQ(g_DebugText.substr(g_DebugText.size() - 2), "\r\n");
    }
    g_TextCodePage = codePage;
    g_DebugText.clear();
    g_DebugLogChanged = 0;
}

// A watch switched on or off asks for a refresh whether or not the window is open; its line is
// kept only while the window shows it.
TEST(DebugLogWindowTest, WatchLinesAreKeptOnlyWhileShownButAlwaysAskForARefresh) {
    g_DebugText.clear();
    for (bool open : {false, true}) {
        SCOPED_TRACE(open);
        g_DebugWindowOpen = open ? 1 : 0;
        g_DebugLogChanged = 0;
        AppendDebugWatchLine("# Start monitoring Pic 3");
        EXPECT_EQ(g_DebugText, open ? "# Start monitoring Pic 3\r\n" : "");
        EXPECT_EQ(g_DebugLogChanged, 1);
    }
    g_DebugWindowOpen = 0;
    g_DebugLogChanged = 0;
    g_DebugText.clear();
}

// The file holds everything with CR LF; the desktop's handler gets its bare name, and the error
// box confirms it.
TEST(DebugLogWindowTest, SavedFileHoldsTheWholeTextWithCrLfAndOpens) {
    ScopedGameFolder folder("debug_log");
    const auto bin = dunro_test::MakeScratchDir("debug_log_opener");
    const auto record = bin / "opened.txt";
    // The record appears whole (written aside, then renamed), so seeing it is seeing what was opened.
    WriteFixtureFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record.string() + ".part\" && mv \"" +
                                           record.string() + ".part\" \"" + record.string() + "\"\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;

    std::string text;
    for (int i = 0; i < 1250; ++i) text += "ab\r\n";  // 5000 bytes
    g_DebugText = text;
    SaveDebugLogFile();
    std::ifstream in(folder / "DebugLog.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), text);
    // The opener runs in a process of its own: a generous ceiling for a busy machine.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !std::filesystem::exists(record) && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(ReadFixtureFile(record), "1|DebugLog.txt");
    EXPECT_EQ(g_GameState.lastErrorText.rfind(LocalizeText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), 0), 0u)
        << g_GameState.lastErrorText;
    g_DebugText.clear();
    g_GameState = GameState();
}

}  // namespace
