// Commands that steer the interpreter itself: loops, case labels, ending and waiting.
#include "core/error_report.h"
#include "core/game_state.h"
#include "core/processing_point.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "core/system_state.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"

namespace {

constexpr int32_t kEndlessPasses = 2000000000;

bool IsLoopEnd(int32_t code) { return code == 498 || (code >= 498000 && code <= 498999); }

}  // namespace

void Game_Interpreter::SkipToNextSameIndent() {
    const int8_t indent = currentCommand->indent;
    while (static_cast<size_t>(line) + 1 < commands->size() &&
           (*commands)[static_cast<size_t>(line) + 1].indent != indent) {
        ++line;
    }
}

void Game_Interpreter::BreakLoop() {
    if (loopIndents.empty()) return;
    const int32_t indent = loopIndents.back();
    // The list's last command is never a loop end of an open loop.
    for (size_t i = static_cast<size_t>(line) + 1; i + 1 < commands->size(); ++i) {
        const EventCommand& cmd = (*commands)[i];
        if (!cmd.args.empty() && IsLoopEnd(cmd.args[0]) && cmd.indent == indent) {
            line = static_cast<int32_t>(i);
            loopIndents.pop_back();
            loopCounters.pop_back();
            return;
        }
    }
}

void Game_Interpreter::ContinueLoop() {
    if (loopIndents.empty()) return;
    loopCounters.back() -= 1;
    const int32_t indent = loopIndents.back();
    while (line > 0) {
        --line;
        if ((*commands)[static_cast<size_t>(line)].indent == indent) return;
    }
}

bool Game_Interpreter::CommandLoop() {
    loopIndents.push_back(currentCommand->indent);
    loopCounters.push_back(kEndlessPasses);
    return true;
}

bool Game_Interpreter::CommandLoopCount() {
    const int32_t n = GetValue(currentCommand->args.size() > 1 ? currentCommand->args[1] : 0);
    loopIndents.push_back(currentCommand->indent);
    loopCounters.push_back(n - 1);  // n >= 1 here or the loop is left at once
    if (n < 1) BreakLoop();
    return true;
}

bool Game_Interpreter::CommandLoopEnd() {
    // With no open loop the end is passed and nothing is popped.
    if (loopCounters.empty()) return true;
    if (loopCounters.back() < 1) {
        loopIndents.pop_back();
        loopCounters.pop_back();
        return true;
    }
    loopCounters.back() -= 1;
    const int8_t indent = currentCommand->indent;
    while (line > 0) {
        --line;
        if ((*commands)[static_cast<size_t>(line)].indent == indent) break;
    }
    return true;
}

bool Game_Interpreter::CommandBreakLoop() {
    BreakLoop();
    return true;
}

bool Game_Interpreter::CommandContinueLoop() {
    if (!loopCounters.empty() && loopCounters.back() <= 0) {
        BreakLoop();
    } else {
        ContinueLoop();
    }
    return true;
}

bool Game_Interpreter::CommandCaseLabel() {
    const EventCommand& cmd = *currentCommand;
    const std::vector<int32_t>& jumps = cmd.jumpLines;
    int32_t& state = branchStates[BranchIndex(cmd.indent)];
    if (jumps.size() > 1 && jumps[0] == 2) {
        line = jumps[1] - 1;
    } else if (state == (cmd.args.size() > 1 ? cmd.args[1] : 0)) {
        state = -100;
    } else if (jumps.size() > 1) {
        line = jumps[1] - 1;
    } else {
        SkipToNextSameIndent();
    }
    return true;
}

bool Game_Interpreter::CommandStringCaseLabel() {
    const EventCommand& cmd = *currentCommand;
    int32_t& state = branchStates[BranchIndex(cmd.indent)];
    if (state == (cmd.args.size() > 1 ? cmd.args[1] : 0)) {
        state = -100;
    } else {
        SkipToNextSameIndent();
    }
    return true;
}

bool Game_Interpreter::CommandBranchEnd() {
    branchStates[BranchIndex(currentCommand->indent)] = -100;
    return true;
}

bool Game_Interpreter::CommandInterruptEvent() {
    EndEvent();
    return true;
}

bool Game_Interpreter::CommandReturnToTitle() {
    g_GameState.mainLoopState = 0;
    g_RestartKind = 2;
    EndEvent();
    return true;
}

bool Game_Interpreter::CommandEndGame() {
    g_GameState.mainLoopState = -1;
    EndEvent();
    return true;
}

bool Game_Interpreter::CommandResumeMapDrawing() {
    g_SystemState.liveMapDrawing = 1;
    return true;
}

bool Game_Interpreter::CommandWait() {
    const int32_t n = GetValue(currentCommand->args.size() > 1 ? currentCommand->args[1] : 0);
    waitCounter = n < 0 ? 0 : n;
    return true;
}

bool Game_Interpreter::CommandAbortMainEvent() {
    // Not yet built: the main interpreter held by the system state, which takes the request. Until
    // then the request reaches no interpreter.
    return true;
}

bool Game_Interpreter::CommandEraseEvent() {
    const int32_t target = currentCommand->args.size() > 1 ? currentCommand->args[1] : 0;
    if (target >= 0) {
        // Not yet built: erasing another map event. The stand-in map holds no events, so the
        // command only steps past itself, continuing next frame.
        GetValue(target);
        line += 1;
        return false;
    }
    if (mapEventId == -1) {
        // Reported once, then stepped past: staying on the command would report every frame.
        if (commonEventId >= 0) {
            ReportError(LocalizeText("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                        BuildProcessingPointText(), "");
        }
        line += 1;
        return false;
    }
    if (startMapId != g_Map.mapId) {
        EndEvent();
        return false;
    }
    // Not yet built: the erase fade of the running map event (the stand-in map holds no events).
    EndEvent();
    if (isMain && depth == 0) StartNextEvent();
    return false;
}

// Not yet built: freezing the map drawing (needs the map scene).
bool Game_Interpreter::CommandFreezeMapDrawing() {
    ReportUnbuiltCommand(177);
    return true;
}

// Not yet built: restarting the program (needs the start-up's restart path).
bool Game_Interpreter::CommandRestartProgram() {
    ReportUnbuiltCommand(1001);
    return true;
}
