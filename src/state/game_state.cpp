/*
 * Holds the application record that is rebuilt at each start: message and choice requests, the
 * screen transition, two screen buffers, cursor clipping and the file-sound slot bases. A message
 * or choice request records the interpreter that waits. FinishChoice or ReleaseMessageRequester
 * later clears that interpreter's messageWait, and ForgetRequester drops it before it goes away. A
 * transition is prepared by SetTransitionGraphic, started by StartTransition, counted down by
 * StepTransition and drawn by DrawTransition, which also takes a requested capture and ends the
 * transition. The prepared and running graphics may share one kit handle, so releasing either
 * first checks the other.
 */
#include "state/game_state.h"

#include <algorithm>
#include <cstdint>

#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "os/game_path.h"
#include "os/saturate.h"
#include "services/game_ini.h"
#include "services/startup_state.h"

namespace {

// A System DB text can name any path; only paths that stay inside the game folder are opened.
int LoadCheckedBlendImage(const std::string& path) {
    if (!StaysInsideGameFolder(path)) return -1;
    return DxLoadBlendImage(path.c_str());
}

}  // namespace

GameState::GameState() {
    Reset();
    // The column of fresh values wins over what the reset derived from the data.
    messageRequesterKind = -1;
    // Reset gives old data versions the old text layout, but a newly built record starts with it
    // off whatever the version; only a later Reset call applies the version rule.
    oldTextLayout = 0;
    oldTextLayoutValue = 0;
}

void GameState::Reset() {
    messageText.clear();
    messageRequesterKind = -1;
    messageSettings = {99, 0, 0, 0};
    choiceRequesterKind = -1;
    bgmRowVolume = 0;
    bgsRowVolume = 0;
    windowOpen = 0;
    reservedCommonEvent = -1;
    messageRequester = nullptr;
    choiceRequester = nullptr;
    choiceWindowValue = -1;
    messageWindowBytes[1] = 0;
    oldTextLayout = 0;
    oldTextLayoutValue = 0;
    if (GameDataVersion() <= 202) {
        oldTextLayout = 1;
        oldTextLayoutValue = -1;
    }
    systemValuePair = {0, 0};
    renderCache.fill(-99999);
}

void GameState::RequestMessage(int kind, Game_Interpreter* requester) {
    messageRequesterKind = kind;
    messageRequester = requester;
}

void GameState::ReleaseMessageRequester() {
    // Only a kind-1 request is released, by clearing its messageWait. The requester stays
    // recorded, so a second call clears it again.
    if (messageRequesterKind == 1 && messageRequester != nullptr) messageRequester->messageWait = 0;
}

void GameState::RequestChoice(int slot, Game_Interpreter* requester) {
    choiceRequesterKind = slot;
    choiceRequester = requester;
}

void GameState::FinishChoice(int value) {
    // With no requester the value is dropped. The requester stays recorded after the release.
    if (choiceRequester == nullptr) return;
    // The slot comes from the request; one outside the branch states stores nothing.
    if (choiceRequesterKind >= 0 && static_cast<size_t>(choiceRequesterKind) < choiceRequester->branchStates.size()) {
        choiceRequester->branchStates[static_cast<size_t>(choiceRequesterKind)] = value;
    }
    // The wait is cleared even when no value was stored.
    choiceRequester->messageWait = 0;
}

void GameState::ForgetRequester(const Game_Interpreter* interpreter) {
    if (interpreter == nullptr) return;
    if (messageRequester == interpreter) {
        messageRequester = nullptr;
        messageRequesterKind = -1;
    }
    if (choiceRequester == interpreter) {
        choiceRequester = nullptr;
        choiceRequesterKind = -1;
    }
    if (currentInterpreter == interpreter) currentInterpreter = nullptr;
}

void GameState::CreateScreenBuffers() {
    screenCapture.Release();
    frozenMapImage.Release();
    reservedCommonEvent = -1;
    // The buffers are a whole multiple of the scale: width 643 at scale 2 gives 2 × 321 = 642. A
    // scale below 1 counts as 1.
    int scale = std::max(1, g_ScreenScale);
    int w = scale * (g_ScreenWidth / scale);
    int h = scale * (g_ScreenHeight / scale);
    screenCapture.Reset(DxCreateBlankImage(w, h, 0));
    frozenMapImage.Reset(DxCreateBlankImage(w, h, 0));
}

void GameState::SetTransitionGraphic(int index, int duration, int flag) {
    // A running transition keeps drawing the graphic it shares.
    if (transitionGraphic != runningTransitionGraphic) {
        transitionGraphic.Release();
    } else {
        // The handle is dropped here without being released; the running field still holds it.
        transitionGraphic.Forget();
    }
    if (index >= 0) {
        // The path is the data folder plus column 0 of System DB type 11, row index. A path
        // outside the game folder leaves the handle at -1 while transitionNoGraphic is still 0.
        transitionGraphicPath = DataFolderBelowGame() + g_SystemDb.GetString(11, index, 0);
        transitionGraphic.Reset(LoadCheckedBlendImage(transitionGraphicPath));
        transitionNoGraphic = 0;
    } else if (index == -2) {
        // Reload after the graphics were lost: nothing else changes.
        if (!transitionGraphicPath.empty()) transitionGraphic.Reset(LoadCheckedBlendImage(transitionGraphicPath));
        return;
    } else {
        // Any other negative index means no graphic, so the transition will fade.
        transitionGraphicPath.clear();
        transitionNoGraphic = 1;
    }
    transitionDuration = duration;
    // Only the low 8 bits of the flag are kept: 257 is stored as 1.
    windowBytes[3] = static_cast<uint8_t>(flag);
}

void GameState::StartTransition() {
    windowBytes[2] = 0;
    transitionActive = 1;
    // No graphic gives mode 1 (fade); a graphic gives mode 0 (wipe).
    runningTransitionMode = transitionNoGraphic;
    // This must come before Forget. After Forget, an earlier running graphic that was not shared
    // could no longer be released through this field.
    ReleaseRunningGraphic();
    // Shared, not owned: the settings keep the graphic and release it when they change.
    runningTransitionGraphic.Forget();
    runningTransitionGraphic.Reset(transitionGraphic);
    transitionTimer = transitionDuration;
    runningTransitionTimer = transitionDuration;
    runningTransitionDuration = transitionDuration;
}

void GameState::StepTransition() {
    // The first step may start from any duration an event or a save gave.
    transitionTimer = std::max(-10, SaturateToInt32(int64_t{transitionTimer} - g_FrameStep));
    // The running timer stays one step ahead: duration 20 and step 1 give 19 and 18 after the
    // first step. Both stop at -10.
    runningTransitionTimer = std::max(-10, transitionTimer - g_FrameStep);
    // -1 keeps the lock mode and only applies it again.
    if (DxIsWindowActive() != 0) SetCursorLock(-1);
}

void GameState::ReleaseRunningGraphic() {
    if (runningTransitionGraphic != transitionGraphic) runningTransitionGraphic.Release();
}

void GameState::DrawTransition() {
    if (transitionActive == 0) return;
    DxSetDrawBrightness(255, 255, 255);
    if (runningTransitionTimer >= 0 && runningTransitionDuration > 0) {
        // The duration comes from an event: the product is taken in 64 bits.
        const int part = static_cast<int>(int64_t{runningTransitionTimer} * 255 / runningTransitionDuration);
        if (runningTransitionMode != 0) {
            DxSetBlendMode(1, part);
            DxDrawImage(0, 0, screenCapture, 0);
        } else {
            DxSetBlendMode(1, 255);
            DxDrawBlendImage(0, 0, screenCapture, 0, runningTransitionGraphic, 255 - part, 64);
        }
    } else if (captureRequested != 0) {
        captureRequested = 0;
        DxCopyScreenToImage(0, 0, g_ScreenWidth, g_ScreenHeight, screenCapture);
        windowBytes[2] = 0;
        transitionActive = 1;
        transitionTimer = runningTransitionDuration;
        runningTransitionTimer = runningTransitionDuration;
    } else {
        transitionActive = 0;
        runningTransitionMode = -1;
        ReleaseRunningGraphic();
    }
}

void GameState::CancelTransition() {
    captureRequested = 0;
    transitionActive = 0;
    runningTransitionMode = -1;
    ReleaseRunningGraphic();
}

void GameState::DrawCapturedScreen() {
    DxSetBlendMode(0, 255);
    DxDrawImage(0, 0, frozenMapImage, 0);
}

void GameState::SetCursorLock(int mode) {
    // -1 keeps the current mode. Any other value is clamped, so 5 locks like 1.
    if (mode != -1) cursorLockMode = std::clamp(mode, 0, 1);
    // Only 1 is a window: every other mode starts in full screen, where the cursor stays free.
    if (g_WindowMode == 1 && cursorLockMode != 0 && cursorLockAllowed != 0) {
        const double scale = DxGetWindowScale();
        DxClipCursor(static_cast<int>(scale * g_ScreenWidth), static_cast<int>(scale * g_ScreenHeight));
    } else {
        DxClipCursor(0, 0);
    }
}

void GameState::ResetFileSoundSlots() {
    for (int k = 1; k <= 3; ++k) {
        // The base is the type's row count minus 10, so a type with 50 rows gives 40. Types 1 to 3
        // fill the BGM, BGS and SE entries in that order.
        fileSoundSlotBase[k - 1] = g_SystemDb.GetDataCount(k) - 10;
        fileSoundSlotCounter[k - 1] = 0;
    }
}
