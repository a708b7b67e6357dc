// The run loop: one frame of an interpreter.
#include "core/error_report.h"
#include "core/game_state.h"
#include "core/processing_point.h"
#include "core/startup_state.h"
#include "data/database/database.h"
#include "data/files/common_event.h"
#include "interpreter/execution_position.h"
#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"

uint8_t g_LoadedThisFrame = 0;

namespace {

constexpr int kStepBudget = 5000000;

void WritePosition(const Game_Interpreter& interp) {
    g_CurrentEventId = interp.mapEventId;
    g_CurrentCommonEventId = interp.commonEventId;
    g_CurrentLine = interp.line;
}

}  // namespace

void Game_Interpreter::StartNextEvent() {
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
    // Not yet built: the refresh of event pages and parallel common events when g_Map.needsRefresh
    // is set, and starting map events (the starting flag, facing the player). The stand-in map
    // holds no events.
    for (CommonEvent* event : autoStartEvents) {
        if (event->CheckRunCondition()) {
            localCommands = event->commands;
            Start(&localCommands, -1, event->id);
            return;
        }
    }
}

void Game_Interpreter::Update() {
    if (g_LoadedThisFrame) return;
    WritePosition(*this);
    for (;;) {
        if (++g_GameState.commandsPerFrame > kStepBudget) {
            // Not yet built: the frame's start time, which gives the second text its duration.
            ReportError(LocalizeText("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"), "",
                        BuildProcessingPointText());
            waitCounter = 3;
            g_GameState.commandsPerFrame = 0;
        }
        // Not yet built: the abort of the main event (command 1002).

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
        // Not yet built: the text-input box; the waits for transitions, a moved character, forced
        // routes, the map scroll and key input.
        if (downloadWait != 0 || messageWait) return;
        if (waitCounter > 0) {
            waitCounter -= g_FrameStep;
            return;
        }
        if (g_GameState.mainLoopState == 0) return;
        if (commands == nullptr) {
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
