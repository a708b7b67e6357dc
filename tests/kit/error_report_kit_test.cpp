// The error box where nobody can answer it (this process runs headless): each report counts as
// acknowledged, but the kit's messages are pumped once per report, so a quit request ends a game
// that reports without end inside one frame.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <csignal>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "os/message_box.h"
#include "os/scoped_game_folder.h"
#include "services/error_report.h"
#include "state/game_state.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

class ErrorReportKitTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(IsNonInteractive());
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
    }
    void TearDown() override {
        kit::St().closeRequested = false;  // the rest of this process keeps its window
        g_GameState = GameState{};
        KitTest::TearDown();
    }
};

TEST_F(ErrorReportKitTest, AHeadlessReportGoesOnUntilAQuitRequestArrives) {
    ScopedGameFolder folder("error_report_kit");
    ::testing::internal::CaptureStderr();
    ReportError("first", "nothing pending", "");
    EXPECT_EQ(g_GameState.mainLoopState, 1);

    struct Case {
        const char* name;
        void (*request)();
    };
    const Case cases[] = {
        {"window close",
         [] {
             SDL_Event e{};
             e.type = SDL_QUIT;
             SDL_PushEvent(&e);
         }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGINT", [] { std::raise(SIGINT); }},
        {"SIGHUP", [] { std::raise(SIGHUP); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GameState.mainLoopState = 1;
        g_GameState.commandsPerFrame = 12;
        kit::St().closeRequested = false;
        c.request();
        ReportError("storm", "again", "");
        EXPECT_EQ(g_GameState.mainLoopState, -1);
        EXPECT_EQ(g_GameState.commandsPerFrame, GameState::kStepBudget);
    }
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace dunro_test
