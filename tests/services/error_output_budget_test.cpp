// Whatever a game makes the program say on stderr, over and over, draws from one budget: the debug
// text's message boxes, the map boxes, test-play trace lines, debug lines mirrored to the terminal and
// the error reports, alone or mixed, stop together at the error log's bound with one line.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/files/map_data.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "os/error_output.h"
#include "os/message_box.h"
#include "services/debug_log_window.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/log.h"
#include "state/game_state.h"
#include "support/interpreter_fixture.h"
#include "text/text_convert.h"
#include "support/text_count.h"

namespace dunro_test {
namespace {

class ErrorOutputBudgetTest : public InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        SetErrorBoxWaitHooksForTest(nullptr);  // headless: a report's box counts as acknowledged
        DeleteErrorLog();
        TakeStderrBudgetAtStart();
    }
    void TearDown() override {
        if (g_DebugWindowOpen != 0) CloseDebugLogWindow();
        DxSetLogEnabled(0);
        g_DebugText.clear();
        DeleteErrorLog();
        InterpreterFixture::TearDown();
    }
    void DebugText(const std::string& text) {
        list = {Cmd(106, {}, {text}), Cmd(-1)};
        interp.Start(&list, -1, 3);
        Frame(interp);
    }
    Game_Interpreter interp;
    CommandList list;
};

TEST_F(ErrorOutputBudgetTest, EveryStormStopsAtTheOneBoundWithOneLine) {
    const std::string text(4000, 't');
    const std::string longText(40000, 'l');
    struct Case {
        const char* what;
        int steps;  // each step writes at least 4,000 bytes: 400 of them are past the bound
        std::function<void(int)> step;
    };
    const std::vector<Case> cases = {
        {"MessageBox: of the debug text", 400, [&](int) { DebugText("MessageBox:" + text); }},
        {"the missing-map box", 400, [&](int) { (void)MapData().Load(text + ".mps"); }},
        {"the damaged-map box", 400, [&](int) { MapData().LoadFromMemory(text + ".mps", {1, 2, 3}); }},
        {"test-play trace lines", 400,
         [&](int) {
             DxSetLogEnabled(1);
             LogInfo("%s", text.c_str());
         }},
        {"debug lines mirrored to the terminal", 400,
         [&](int k) {
             if (k == 0) OpenDebugLogWindow();
             DebugText(text);
             RefreshDebugLogWindow();
         }},
        // Each kind alone stays well under the bound: only one budget for both stops them.
        {"reports and message boxes together", 20,
         [&](int k) {
             ReportError("report " + std::to_string(k), longText, "hint");
             ShowMessageBox("Message", longText, kMbOk);
         }},
    };
    g_TextCodePage = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeStderrBudgetAtStart();
        ::testing::internal::CaptureStderr();
        for (int k = 0; k < c.steps; ++k) c.step(k);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (g_DebugWindowOpen != 0) CloseDebugLogWindow();

        ASSERT_GE(err.size(), kErrorOutputFullLine.size());
        EXPECT_EQ(err.substr(err.size() - kErrorOutputFullLine.size()), kErrorOutputFullLine) << "its last line";
        EXPECT_EQ(CountOf(err, kErrorOutputFullLine), 1u);
        EXPECT_LE(err.size(), static_cast<size_t>(kErrorOutputMaxBytes));
        EXPECT_GT(err.size() + 2 * longText.size(), static_cast<size_t>(kErrorOutputMaxBytes)) << "it stopped near the bound";
    }
}

}  // namespace
}  // namespace dunro_test
