// The run loop: one frame of an interpreter.
#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/database/database.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "input/input_manager.h"
#include "interpreter/command_codes.h"
#include "interpreter/event_conditions.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "kit/text_input.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/format.h"
#include "presentation/choice_window.h"
#include "presentation/message_window.h"
#include "services/error_report.h"
#include "services/execution_position.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

// Constant-initialised (constinit), so set before any constructor runs: it stays beside its users
// rather than in the ordered list of app/globals.cpp.
constinit uint8_t g_LoadedThisFrame = 0;

namespace {

// Room for the longest text a box allows (5,000 characters of up to 4 UTF-8 bytes) and more.
constexpr size_t kTextInputBufferBytes = 65536 + 1;

int64_t (*g_frameClockForTest)() = nullptr;

// The runaway report's second text: how long the frame has run, once that is past a frame's time.
// The frame loop stores the turn's start stamp in the newest frame-time entry.
std::string SlowFrameText() {
    const int64_t now = g_frameClockForTest != nullptr ? g_frameClockForTest() : DxGetTimeMicros(0);
    const int64_t elapsedMs = (now - g_GameState.frameStamps[0]) / 1000;
    if (elapsedMs < 17 * int64_t{g_FrameStep}) return {};
    const char* format = "1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください";
    const int shown = static_cast<int>(std::min<int64_t>(elapsedMs, INT32_MAX));
    return FormatString(LocalizeText(format), shown, 16 * g_FrameStep);
}

void WritePosition(const Game_Interpreter& interp) {
    g_CurrentEventId = interp.mapEventId;
    g_CurrentCommonEventId = interp.commonEventId;
    g_CurrentLine = interp.line;
}

bool HasForcedRoute(const Game_Character& character) { return character.forcedRoute != 0; }
void ClearForcedRoute(Game_Character& character) { character.forcedRoute = 0; }

bool AnyForcedRoute() {
    if (HasForcedRoute(g_Player)) return true;
    for (const Game_Character& follower : g_Player.followers) {
        if (HasForcedRoute(follower)) return true;
    }
    for (const Game_Event& event : g_Map.events) {
        if (HasForcedRoute(event)) return true;
    }
    return false;
}

void ClearAllForcedRoutes() {
    ClearForcedRoute(g_Player);
    for (Game_Character& follower : g_Player.followers) ClearForcedRoute(follower);
    for (Game_Event& event : g_Map.events) ClearForcedRoute(event);
}

bool MapIsScrolling() { return g_Map.IsScrolling(); }

// The windows close at once, and their requests go with them: the event that made them has ended,
// so a request left behind would later release whatever that interpreter runs next.
void CloseMessageAndChoiceWindows() {
    if (g_MessageWindow != nullptr) g_MessageWindow->Close();
    if (g_ChoiceWindow != nullptr) g_ChoiceWindow->Close();
    g_GameState.messageRequester = nullptr;
    g_GameState.messageRequesterKind = -1;
    g_GameState.choiceRequester = nullptr;
    g_GameState.choiceRequesterKind = -1;
}

// A transition holds the interpreter while it runs with its wait flag set, or while a transfer's
// transition still has its second half to run.
bool TransitionHolds() {
    return g_GameState.transitionActive != 0 &&
           (g_GameState.windowBytes[3] != 0 || g_GameState.captureRequested != 0);
}

// Deletes the call chain below `interp`, deepest first.
void DeleteChildren(Game_Interpreter& interp) {
    while (!interp.children.empty()) {
        Game_Interpreter* deepest = &interp;
        while (!deepest->children.front().children.empty()) deepest = &deepest->children.front();
        deepest->children.clear();
    }
}

bool OldData() { return GameDataVersion() <= 202; }

// What RetireMainInterpreterRun kept aside.
struct RetiredRun {
    std::list<Game_Interpreter> calls;
    CommandList list;
    std::shared_ptr<const void> owner;
};

RetiredRun& Retired() {
    static RetiredRun retired;
    return retired;
}

void LetGoOfRetiredRun() {
    RetiredRun& retired = Retired();
    retired.calls.clear();
    CommandList().swap(retired.list);
    retired.owner.reset();
}

}  // namespace

void RetireMainInterpreterRun() {
    LetGoOfRetiredRun();
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    // A kept-aside box would stay open in the kit and write back at the next replacement.
    main.CancelTextInputBoxes();
    RetiredRun& retired = Retired();
    retired.calls.splice(retired.calls.end(), main.children);
    retired.list = std::move(main.localCommands);
    retired.owner = std::move(main.listOwner);
}

void SetFrameClockForTest(int64_t (*nowMicros)()) { g_frameClockForTest = nowMicros; }

void Game_Interpreter::StartNextEvent() {
    if (g_Map.needsRefresh) g_Map.RefreshEvents();
    const int32_t reserved = g_GameState.reservedCommonEvent;
    if (reserved >= 0) {
        g_GameState.reservedCommonEvent = -1;
        // A reservation outside the common events is dropped and the search goes on.
        if (reserved < g_CommonEvents.size()) {
            localCommands = g_CommonEvents[reserved].commands;
            Start(&localCommands, mapEventId, reserved);
            return;
        }
    }
    for (Game_Event& event : g_Map.events) {
        if (!event.starting || event.IsErasing()) continue;
        // An auto-start event stays flagged: it runs again as long as its page holds.
        if (event.trigger != 1) {
            event.ClearStarting();
            event.FacePlayerTemporarily();
        }
        Start(&event.Commands(), event.id, -1, event.data);
        return;
    }
    for (CommonEvent* event : autoStartEvents) {
        if (CheckRunCondition(*event)) {
            localCommands = event->commands;
            Start(&localCommands, -1, event->id);
            return;
        }
    }
}

void Game_Interpreter::Update() {
    if (g_LoadedThisFrame) return;
    // The main interpreter's turn comes from the frame, never from a command: a run a load set
    // aside has returned by now.
    if (this == MainInterpreter()) LetGoOfRetiredRun();
    WritePosition(*this);
    for (;;) {
        if (++g_GameState.commandsPerFrame > GameState::kStepBudget) {
            // After a quit request the budget stays spent: no interpreter runs on in this frame.
            if (g_GameState.mainLoopState == -1) return;
            ReportError(LocalizeText("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                        SlowFrameText(), BuildProcessingPointText());
            waitCounter = 3;
            g_GameState.commandsPerFrame = 0;
        }

        Game_Interpreter* main = MainInterpreter();
        if (isMain && main->abortRequest == 1) {
            main->abortRequest = 0;
            DeleteChildren(*this);
            if (textInputHandle != 0) {
                CancelTextInputBox();
                textInputNoCancel = 0;
            }
            downloadWait = 0;
            if (messageWait) {
                CloseMessageAndChoiceWindows();
                // The event ends here, so nothing is left to wait for.
                messageWait = 0;
                int8_t indent = 0;
                if (commands != nullptr && line >= 0 && static_cast<size_t>(line) < commands->size()) {
                    indent = (*commands)[static_cast<size_t>(line)].indent;
                }
                for (size_t i = 0; i < BranchIndex(indent); ++i) branchStates[i] = -100;
            }
            if (TransitionHolds()) g_GameState.CancelTransition();
            awaitedCharacter = -1000;
            if (moveWait) {
                ClearAllForcedRoutes();
                moveWait = 0;
            }
            scrollWait = 0;
            keyWait = 0;
            if (keyCounter > 0) keyCounter = 0;
            waitCounter = 0;
            EndEvent();
        }

        if (!children.empty()) {
            Game_Interpreter& child = children.front();
            child.Update();
            if (g_LoadedThisFrame || g_GameState.mainLoopState <= 0) return;
            if (!child.IsRunning()) {
                if (returnDestination != 0) {
                    const int32_t slot = returnSource % 100;
                    if (slot >= 5 && slot <= 9) {
                        SetStringVariable(returnDestination, GetStringValue(returnSource));
                    } else {
                        SetVariable(returnDestination, GetValue(returnSource));
                    }
                    returnDestination = 0;
                    returnSource = 0;
                }
                children.clear();
            }
            if (!children.empty()) return;
        }

        if (textInputHandle != 0) {
            const bool escape = g_InputManager.escHeld != 0;
            const int state = DxGetTextInputState(textInputHandle);
            const bool ended = (escape && (OldData() || textInputNoCancel == 0)) ||
                               g_InputManager.simulatedEnter != 0 || state != 0;
            if (!ended) return;
            g_GameState.textInputActive = 0;
            // A box the kit no longer knows (-1) gives no text: it counts as cancelled.
            if (escape || state == 2 || state < 0) {
                CancelTextInputBox();
                textInputNoCancel = 0;
            } else {
                g_SystemState.textInputState = 0;
                std::vector<char> buffer(kTextInputBufferBytes, '\0');
                if (DxGetTextInputString(buffer.data(), textInputHandle) != 0) buffer[0] = '\0';
                DxDeleteTextInput(textInputHandle);
                std::string text;
                for (const char* p = buffer.data(); *p != '\0'; ++p) {
                    if (*p == '\x01') continue;
                    if (*p == '\\') {
                        text += kStoredBackslash;
                    } else {
                        text += *p;
                    }
                }
                textInputText = text;
                textInputHandle = 0;
                SetStringVariable(textInputTarget, std::move(text));
            }
        }

        if (downloadWait != 0 || messageWait) return;
        if (TransitionHolds()) return;
        if (awaitedCharacter != -1000) {
            Game_Character* character = currentCommand != nullptr ? GetCharacter(Arg(*currentCommand, 1)) : nullptr;
            if (character != nullptr && HasForcedRoute(*character)) return;
            awaitedCharacter = -1000;
        }
        if (moveWait) {
            if (AnyForcedRoute()) return;
            moveWait = 0;
        }
        if (scrollWait) {
            if (MapIsScrolling()) return;
            scrollWait = 0;
        }
        if (keyWait || keyCounter > 0) {
            UpdateKeyInput();
            return;
        }
        if (waitCounter > 0) {
            waitCounter -= g_FrameStep;
            return;
        }
        if (g_GameState.mainLoopState == 0) return;
        if (commands == nullptr) {
            // The list that ran has ended and returned: what kept it alive (a map event's records,
            // perhaps of a map left since) goes now, not when the next event starts.
            listOwner.reset();
            if (isMain && depth == 0) StartNextEvent();
            if (commands == nullptr) return;
        }
        WritePosition(*this);
        g_Map.needsRefresh = 1;
        g_GameState.currentInterpreter = this;
        if (!ExecuteCommands()) return;
        if (g_GameState.mainLoopState <= 0) return;
        if (g_DbReadError >= 1) {
            ReportError(FormatString(LocalizeText("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                     mapEventId, commonEventId, line),
                        "", "");
            g_DbReadError = 0;
        }
        if (g_LoadedThisFrame) return;
        line += 1;
    }
}
