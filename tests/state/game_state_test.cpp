/*
 * Checks GameState: the values of a fresh record and of Reset, the frame-step countdown and
 * drawing of screen transitions, transition graphics reloaded from a path, the cursor lock, and
 * the pointers to interpreters waiting on a message or a choice. Requesters are registered with
 * RequestMessage or RequestChoice and released by ReleaseMessageRequester or FinishChoice, and
 * ForgetRequester drops them before the interpreter goes away. Tests that change g_BasicData or
 * g_FrameStep put the old value back at the end.
 */
#include "state/game_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/files/basic_data.h"
#include "interpreter/game_interpreter.h"
#include "services/startup_state.h"

namespace {

TEST(GameStateTest, FreshRecordHoldsTheNewValues) {
    GameState s;
    EXPECT_EQ(s.mainLoopState, 0);
    EXPECT_EQ(s.messageRequesterKind, -1);
    EXPECT_EQ(s.messageSettings, (std::array<int, 4>{99, 0, 0, 0}));
    EXPECT_EQ(s.choiceRequesterKind, -1);
    EXPECT_EQ(s.reservedCommonEvent, -1);
    EXPECT_EQ(s.transitionNoGraphic, 1);
    EXPECT_EQ(s.transitionTimer, 20);
    EXPECT_EQ(s.transitionDuration, 20);
    EXPECT_EQ(s.transitionGraphic, 0);
    EXPECT_EQ(s.choiceWindowValue, -1);
    EXPECT_EQ(s.midiPausedVolume, -1);
    EXPECT_EQ(s.cursorLockMode, 1);
    EXPECT_EQ(s.tilesetChanged, 1);
    EXPECT_EQ(s.runningTransitionMode, -1);
    EXPECT_EQ(s.runningTransitionGraphic, -1);
    EXPECT_EQ(s.runningTransitionTimer, -1);
    EXPECT_EQ(s.runningTransitionDuration, -1);
    EXPECT_EQ(s.osVersion.platformId, 2u);
    for (int v : s.renderCache) EXPECT_EQ(v, -99999);
}

TEST(GameStateTest, ResetMarksOldTextLayoutForOldData) {
    auto saved = g_BasicData.settingShorts;
    // The shorts are grown so that the version index exists whatever the loaded data held; the old
    // shorts are put back at the end.
    g_BasicData.settingShorts.resize(kBasicDataVersion + 1);
    // The version is a signed short: a stored 40000 is an old version.
    for (auto [version, expected] : {std::pair{202, 1}, std::pair{203, 0}, std::pair{40000, 1}}) {
        // Stored as int16, 40000 becomes -25536, which falls below 203 just as 202 does, so of the
        // three cases only 203 gives 0; oldTextLayoutValue holds the flag negated.
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(version);
        GameState s;
        EXPECT_EQ(s.oldTextLayout, 0);  // the fresh record keeps 0
        s.Reset();
        EXPECT_EQ(s.oldTextLayout, expected) << version;
        EXPECT_EQ(s.oldTextLayoutValue, -expected) << version;
    }
    g_BasicData.settingShorts = saved;
}

TEST(GameStateTest, StepTransitionClampsAtMinusTen) {
    int step = g_FrameStep;
    g_FrameStep = 2;
    GameState s;
    s.transitionTimer = 3;
    // With a frame step of 2, the timer goes from 3 to 1 while the running timer keeps -1; after
    // twenty more steps both timers rest at -10 rather than going lower.
    s.StepTransition();
    EXPECT_EQ(s.transitionTimer, 1);
    EXPECT_EQ(s.runningTransitionTimer, -1);
    for (int i = 0; i < 20; ++i) s.StepTransition();
    EXPECT_EQ(s.transitionTimer, -10);
    EXPECT_EQ(s.runningTransitionTimer, -10);
    g_FrameStep = step;
}

// A running duration from an event above 8,421,504 frames: the fade is still taken in 64 bits
// (the sanitizer build checks), and the transition goes on.
TEST(GameStateTest, TransitionOfAnEventSizedDurationDraws) {
    GameState s;
    s.transitionActive = 1;
    s.runningTransitionMode = 1;
    s.runningTransitionDuration = 100000000;
    s.runningTransitionTimer = 100000000;
    // A duration and timer of 100,000,000 leave the transition running, and this draw leaves the
    // running timer unchanged.
    s.DrawTransition();
    EXPECT_EQ(s.transitionActive, 1);
    EXPECT_EQ(s.runningTransitionTimer, 100000000);
}

TEST(GameStateTest, TransitionWithZeroDurationCapturesThenEnds) {
    GameState s;
    s.transitionActive = 1;
    s.captureRequested = 1;
    s.windowBytes[2] = 1;
    s.runningTransitionDuration = 0;
    s.runningTransitionTimer = 0;
    // With a zero duration, the first draw takes the requested capture and clears windowBytes[2]
    // but keeps the transition active with a timer of 0; only the second draw ends it and sets the
    // running mode back to -1.
    s.DrawTransition();
    EXPECT_EQ(s.captureRequested, 0);
    EXPECT_EQ(s.windowBytes[2], 0);
    EXPECT_EQ(s.transitionActive, 1);
    EXPECT_EQ(s.transitionTimer, 0);
    s.DrawTransition();
    EXPECT_EQ(s.transitionActive, 0);
    EXPECT_EQ(s.runningTransitionMode, -1);
}

TEST(GameStateTest, ReloadWithEmptyPathKeepsDurationAndFlag) {
    GameState s;
    // -1 sets the no-graphic flag, the duration and windowBytes[3]; -2 reloads from
    // transitionGraphicPath, and with that path empty the graphic stays 0 while 99 and 9 are
    // ignored.
    s.SetTransitionGraphic(-1, 30, 4);
    EXPECT_EQ(s.transitionNoGraphic, 1);
    EXPECT_EQ(s.transitionDuration, 30);
    EXPECT_EQ(s.windowBytes[3], 4);
    s.SetTransitionGraphic(-2, 99, 9);
    EXPECT_EQ(s.transitionGraphic, 0);
    EXPECT_EQ(s.transitionDuration, 30);
    EXPECT_EQ(s.windowBytes[3], 4);
}

TEST(GameStateTest, ReloadRefusesPathsOutsideTheGameFolder) {
    GameState s;
    // An absolute path, and paths that climb out with .. under either kind of slash, all leave the
    // graphic at -1.
    for (const char* path : {"/etc/passwd", "Data/../../secret.png", "..\\x.png"}) {
        s.transitionGraphicPath = path;
        s.SetTransitionGraphic(-2, 0, 0);
        EXPECT_EQ(s.transitionGraphic, -1) << path;
    }
}

TEST(GameStateTest, CursorLockModeIsClamped) {
    GameState s;
    s.SetCursorLock(5);
    EXPECT_EQ(s.cursorLockMode, 1);
    s.SetCursorLock(-3);
    EXPECT_EQ(s.cursorLockMode, 0);
    s.SetCursorLock(-1);
    EXPECT_EQ(s.cursorLockMode, 0);
}

TEST(GameStateTest, FinishChoiceWritesTheRequestersSlotAndReleasesIt) {
    struct Case {
        int slot;
        bool stored;
    };
    // Slots 2 and 0 are in range and take the finished value 4; -1 and 500 write nothing, yet
    // messageWait is cleared in every case.
    for (const Case c : {Case{2, true}, Case{0, true}, Case{-1, false}, Case{500, false}}) {
        SCOPED_TRACE(c.slot);
        GameState s;
        Game_Interpreter requester;
        requester.branchStates.fill(7);
        requester.messageWait = 1;
        s.RequestChoice(c.slot, &requester);
        s.FinishChoice(4);
        EXPECT_EQ(requester.messageWait, 0);
        if (c.stored) {
            EXPECT_EQ(requester.branchStates[static_cast<size_t>(c.slot)], 4);
        }
        // Every slot is preset to 7, so a count of exactly one 4 shows that no other slot was
        // written.
        EXPECT_EQ(std::count(requester.branchStates.begin(), requester.branchStates.end(), 4), c.stored ? 1 : 0);
    }
    GameState none;
    none.FinishChoice(1);  // no requester: nothing to release
}

TEST(GameStateTest, MessageReleaseOnlyForAnInterpreterRequester) {
    for (int kind : {1, -1}) {
        SCOPED_TRACE(kind);
        GameState s;
        Game_Interpreter requester;
        requester.messageWait = 1;
        // Only kind 1 counts as an interpreter requester; kind -1 leaves messageWait at 1.
        s.RequestMessage(kind, &requester);
        s.ReleaseMessageRequester();
        EXPECT_EQ(requester.messageWait, kind == 1 ? 0 : 1);
    }
}

TEST(GameStateTest, ForgottenRequesterIsNeverReleased) {
    GameState s;
    Game_Interpreter kept;
    {
        Game_Interpreter gone;
        s.RequestMessage(1, &gone);
        s.RequestChoice(3, &gone);
        s.currentInterpreter = &gone;
        // ForgetRequester is called while the interpreter is still alive, so the pointers are
        // cleared before it is destroyed at the brace; the later release and finish then touch
        // nothing.
        s.ForgetRequester(&gone);
    }
    EXPECT_EQ(s.messageRequester, nullptr);
    EXPECT_EQ(s.messageRequesterKind, -1);
    EXPECT_EQ(s.choiceRequester, nullptr);
    EXPECT_EQ(s.choiceRequesterKind, -1);
    EXPECT_EQ(s.currentInterpreter, nullptr);
    s.ReleaseMessageRequester();
    s.FinishChoice(1);

    s.RequestMessage(1, &kept);
    s.ForgetRequester(nullptr);
    EXPECT_EQ(s.messageRequester, &kept) << "another interpreter stays the requester";
}

}  // namespace
