#include "services/error_report.h"

#include "os/message_box.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "input/hotkeys.h"
#include "input/input_manager.h"
#include "kit/fonts.h"
#include "kit/kit.h"
#include "localisation/locale_tables.h"
#include "localisation/localize.h"
#include "os/game_folder.h"
#include "os/process_exit.h"
#include "os/stop_signals.h"
#include "os/utf8.h"
#include "services/debug_log_window.h"
#include "services/file_services.h"
#include "services/log.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_convert.h"

namespace {

int KitProcessMessages() { return DxProcessMessages(); }
void KitUpdateInput() { g_InputManager.Update(); }
int KitWaitMs(int ms) { return DxWaitMs(ms); }

const ErrorBoxWaitHooks kKitHooks = {KitProcessMessages, KitUpdateInput, KitWaitMs};
const ErrorBoxWaitHooks* g_TestHooks = nullptr;
void (*g_StopWorkers)() = nullptr;
bool (*g_FinishWorkers)() = nullptr;

// A text as wide as the screen is shown as two lines, 10 pixels apart.
void DrawBoxText(const std::string& text, int y, int colour, bool mayCut) {
    if (mayCut && DxGetStringWidth(text.c_str(), static_cast<int>(text.size())) >= g_ScreenWidth) {
        std::size_t cut = ErrorBoxSplitPosition(text);
        DxDrawString(10, y, text.substr(0, cut).c_str(), colour, 0);
        DxDrawString(10, y + 10, text.substr(cut).c_str(), colour, 0);
        return;
    }
    DxDrawString(10, y, text.c_str(), colour, 0);
}

void DrawErrorBox(const std::string& title, const std::string& message, const std::string& hint) {
    SetDebugFont();
    DxSetBlendMode(1, 240);
    int width = (g_ScreenWidth / g_ScreenScale) * g_ScreenScale;
    DxDrawBox(0, 192, width, 288, DxGetColorValue(0, 50, 0), 1);
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);
    int white = DxGetColorValue(255, 255, 255);
    DrawBoxText(title, 200, white, true);
    DrawBoxText(message, 234, white, true);
    DrawBoxText(hint, 260, white, false);
    DxPresentScreen();
}

bool ReportsAreShown() { return g_GameState.g_RestartPending == 0 && g_GameState.mainLoopState > 0; }

void RemoveFolderPrefix(std::string& title, std::string& message, std::string& hint) {
    const std::string& folder = g_GameFolder;
    if (folder.empty()) {
        return;
    }
    std::size_t at = title.find(folder);
    if (at != std::string::npos) {
        title.erase(0, at + folder.size());
    }
    for (std::string* text : {&message, &hint}) {
        if (text->compare(0, folder.size(), folder) == 0) {
            text->erase(0, folder.size());
        }
    }
}

// Returns false when the window is closing.
bool WaitForAcknowledge() {
    const ErrorBoxWaitHooks& hooks = g_TestHooks != nullptr ? *g_TestHooks : kKitHooks;
    if (g_TestHooks == nullptr && IsNonInteractive()) {
        // Nobody can answer, so the box counts as acknowledged. The messages are still pumped once,
        // or a game that reports without end inside one frame would never see SIGTERM's quit.
        DxProcessMessages();
        return DxIsEnding() == 0;
    }
    int heldPolls = 0;
    for (;;) {
        if (hooks.processMessages() != 0 || hooks.processMessages() != 0) {
            return false;
        }
        hooks.updateInput();
        const InputManager& input = g_InputManager;
        if (input.keyF12 || input.keyF11) {
            HandleHotkeys(HotkeyCaller::ErrorBox);
            return true;
        }
        if (input.decisionPressed || input.mousePressed[0]) {
            return true;
        }
        // A button still held from before the box needs about 180 ms more, so that a press meant
        // for the game does not dismiss the box unseen.
        if (input.decision || input.mouseHeld[0]) {
            if (++heldPolls > 10) {
                return true;
            }
        } else {
            heldPolls = 0;
        }
        hooks.waitMs(16);
    }
}

// Whether stderr stopped repeating the reports since the log's last fresh start.
struct StderrRepeat {
    unsigned logStart = 0;
    bool stopped = false;
};
StderrRepeat g_StderrRepeat;

constexpr std::string_view kLogFullLine = "[error box] The error log is full; later reports are not repeated here.";

// Headless, stderr repeats the reports, so that a launcher keeping it in a file sees them. Once the
// log is full they stop with one line, as the log does. Where the log cannot be written it never
// fills: stderr's own budget, shared with everything else written there, bounds them then.
void RepeatOnStderr(const std::string& title, const std::string& message, const std::string& hint) {
    StderrRepeat& repeat = g_StderrRepeat;
    if (repeat.logStart != ErrorLogStarts()) repeat = StderrRepeat{ErrorLogStarts()};
    if (repeat.stopped) return;
    if (ErrorLogIsFull()) {
        repeat.stopped = true;
        LogError("%.*s", static_cast<int>(kLogFullLine.size()), kLogFullLine.data());
        return;
    }
    LogError("[error box] %s\n%s\n%s", title.c_str(), message.c_str(), hint.c_str());
}

void QuitFromErrorBox() {
    g_GameState.commandsPerFrame = GameState::kStepBudget;
    g_GameState.mainLoopState = -1;
}

}  // namespace

std::size_t ErrorBoxSplitPosition(std::string_view text) {
    return Utf8CutPoint(text, text.size() / 2);
}

void SetErrorBoxWaitHooksForTest(const ErrorBoxWaitHooks* hooks) { g_TestHooks = hooks; }

void SetDebugFont() {
    DxSetDefaultFontName(LocalizeText("Meiryo"), -1);
    DxSetDefaultFontSize(11);
    DxSetDefaultFontType(2);
    DxSetDefaultFontThickness(5);
}

void ReportError(std::string title, std::string message, std::string hint) {
    // A read that a stop cut short is no fault of the game's: what fails for it is not reported.
    if (!ReportsAreShown() || StopCutARead()) {
        return;
    }
    RemoveFolderPrefix(title, message, hint);
    AppendErrorLogReport(title, message, hint);

    if (DxIsEnding() != 0 || g_GameState.mainLoopState == -1) {
        QuitFromErrorBox();
        return;
    }
    DrawErrorBox(title, message, hint);
    if (IsNonInteractive()) RepeatOnStderr(title, message, hint);

    AppendDebugLog(title + "\r\n" + message + "\r\n" + hint + BuildDebugLocationText());
    g_GameState.lastErrorText = title + "\n" + message + "\n" + hint;
    RefreshDebugLogWindow();

    if (!WaitForAcknowledge()) {
        QuitFromErrorBox();
        return;
    }
    DxSetDefaultFontSize(g_SystemState.baseFontSize);
}

void ReportDamagedGameFile(std::string text) {
    if (ReportsAreShown()) {
        ReportError(std::move(text), "", "");
        return;
    }
    std::string message, hint;
    RemoveFolderPrefix(text, message, hint);
    AppendErrorLogReport(text, message, hint);
    ShowMessageBox(LocalizeText("エラー"), text, kMbOk | kMbIconError);
}

void SetEndWorkersHook(void (*stopWorkers)(), bool (*finishWorkers)()) {
    g_StopWorkers = stopWorkers;
    g_FinishWorkers = finishWorkers;
}

void StopWorkersAtEnd() {
    if (g_StopWorkers != nullptr) g_StopWorkers();
}

bool AwaitWorkersAtEnd() { return g_FinishWorkers == nullptr || g_FinishWorkers(); }

void ExitAfterFatalError() {
    // As at the program's end: the short wait with the window open, then the window closes before
    // the wait for a clean-up, which may be long.
    StopWorkersAtEnd();
    DxShutdown();
    if (!AwaitWorkersAtEnd()) EndProcessNow(1);
    std::exit(1);
}
