// Debug text commands: 106's prefixes, watch lists and log lines, 107's clear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "services/debug_log_window.h"
#include "state/game_state.h"
#include "support/interpreter_fixture.h"

namespace dunro_test {
namespace {

// Each test starts and ends with the watch lists, the log text and both window flags reset,
// because they are globals shared by every test.
class DebugTextCommandsTest : public InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        Clear();
    }
    void TearDown() override {
        Clear();
        InterpreterFixture::TearDown();
    }
    static void Clear() {
        g_PictureWatchList.clear();
        g_ValWatchList.clear();
        g_DebugText.clear();
        g_DebugWindowOpen = 0;
        g_DebugLogChanged = 0;
    }
    // Runs the one command as an event of the given map event and common event.
    void Run(int code, const std::string& text, int mapEventId, int commonEventId) {
        // A fresh two-entry list per call, so a case with several texts runs each one as its own
        // start of the interpreter.
        list = {Cmd(code, {}, {text}), Cmd(-1)};
        interp.Start(&list, mapEventId, commonEventId);
        Frame(interp);
    }
    Game_Interpreter interp;
    CommandList list;
};

// One row per scenario: pictures and values are the whole watch lists expected after every text
// has run.
struct Case {
    const char* what;
    std::vector<std::string> texts;  // run one after another
    int mapEventId, commonEventId;
    bool windowOpen;
    std::map<int32_t, int32_t> pictures, values;
    const char* logHolds;  // nullptr: the log stays empty
};

TEST_F(DebugTextCommandsTest, PrefixesWatchListsAndLines) {
    // Worked codes from these rows: 1600003 in common event 7 becomes 15000703, or 14999903 with
    // no common event; 1100002 in map event 4 becomes 1000042; 9190005 in map event 4 becomes
    // 9100045.
    const Case cases[] = {
        {"the prefix only counts at the start", {"say MessageBox:hi"}, -1, 3, true, {}, {}, "say MessageBox:hi"},
        {"ON= starts watching a picture", {"PictureWatch:ON=12"}, -1, 3, true, {{12, 1}}, {}, "12"},
        {"no ON= stops watching", {"PictureWatch:ON=12", "PictureWatch:12"}, -1, 3, true, {}, {}, "12"},
        {"this common event's self variable", {"ValWatch:ON=1600003"}, -1, 7, false, {}, {{15000703, 1}}, nullptr},
        {"outside any common event", {"ValWatch:ON=1600003"}, 4, -1, false, {}, {{14999903, 1}}, nullptr},
        {"this map event's self variable", {"ValWatch:ON=1100002"}, 4, -1, false, {}, {{1000042, 1}}, nullptr},
        {"this event's information", {"ValWatch:ON=9190005"}, 4, -1, false, {}, {{9100045, 1}}, nullptr},
        {"a closed window still switches watches", {"PictureWatch:ON=3"}, -1, 3, false, {{3, 1}}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        // The closed-window row shows that watches still switch while the log takes nothing.
        g_DebugWindowOpen = c.windowOpen ? 1 : 0;
        for (const std::string& text : c.texts) Run(106, text, c.mapEventId, c.commonEventId);
        EXPECT_EQ(g_PictureWatchList, c.pictures);
        EXPECT_EQ(g_ValWatchList, c.values);
        if (c.logHolds == nullptr) {
            EXPECT_TRUE(g_DebugText.empty()) << g_DebugText;
        } else {
            EXPECT_NE(g_DebugText.find(c.logHolds), std::string::npos) << g_DebugText;
        }
        // Only the watch commands are held to raising the log-changed flag; the plain-text row is
        // not checked for it.
        if (c.texts[0].rfind("PictureWatch:", 0) == 0 || c.texts[0].rfind("ValWatch:", 0) == 0) {
            EXPECT_EQ(g_DebugLogChanged, 1);
        }
    }
}

TEST_F(DebugTextCommandsTest, MapSelfVariableWithoutAMapEventIsReportedAndChangesNothing) {
    // A watch already present must survive the refused request unchanged.
    g_ValWatchList = {{5, 1}};
    Run(106, "ValWatch:ON=1100002", -1, 2);
    EXPECT_EQ(g_ValWatchList, (std::map<int32_t, int32_t>{{5, 1}}));
    EXPECT_NE(g_GameState.lastErrorText.find("1100002"), std::string::npos) << g_GameState.lastErrorText;
}

TEST_F(DebugTextCommandsTest, LinesBecomeCrLfWithTheLocationAfterTheLast) {
    g_DebugWindowOpen = 1;
    Run(106, "one\ntwo\r\n", -1, 3);
    // The expansion drops the text's own CRs; every line feed is then widened to CR LF.
    ASSERT_EQ(g_DebugText.rfind("one\r\ntwo\r\n -->[", 0), 0u) << g_DebugText;
    // The location line also ends in CR LF.
    EXPECT_EQ(g_DebugText.substr(g_DebugText.size() - 2), "\r\n");
    EXPECT_EQ(g_DebugLogChanged, 1);

    g_DebugWindowOpen = 0;
    // Taken with the window closed, to show that neither 106 nor 107 touches the log until it
    // reopens.
    const std::string before = g_DebugText;
    Run(106, "not written", -1, 3);
    Run(107, "", -1, 3);
    EXPECT_EQ(g_DebugText, before) << "a closed window takes no lines and is not cleared";
    g_DebugWindowOpen = 1;
    Run(107, "", -1, 3);
    EXPECT_TRUE(g_DebugText.empty());
}

}  // namespace
}  // namespace dunro_test
