// Commands that steer the interpreter itself: loops, case labels, ending and waiting.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/descriptor_limit.h"
#include "os/error_output.h"
#include "os/game_folder.h"
#include "os/own_program.h"
#include "os/process_exit.h"
#include "os/shell_open.h"
#include "os/stop_signals.h"
#include "services/debug_log_window.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/game_ini.h"
#include "services/log.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

void ShutDownKit() {
    DxDeleteAllImages();
    DeleteAllKitSounds();
    DxDeleteAllFonts();
    DxShutdown();
}

void ReplaceProcess(const char* path, char* const argv[]) { execv(path, argv); }

// Only a failed start gets here, with the kit already shut down.
void ExitProcess(int) { ExitAfterFatalError(); }

constexpr RestartProgramHooks kRealRestartSteps{StopWorkersAtEnd, ShutDownKit,   AwaitWorkersAtEnd,
                                               ReplaceProcess,   ExitProcess, EndProcessNow};
const RestartProgramHooks* g_RestartSteps = &kRealRestartSteps;

}  // namespace

void SetRestartProgramHooksForTest(const RestartProgramHooks* hooks) {
    g_RestartSteps = hooks != nullptr ? hooks : &kRealRestartSteps;
}

void Game_Interpreter::SkipToNextSameIndent() {
    const int8_t indent = currentCommand->indent;
    while (static_cast<size_t>(line) + 1 < commands->size() &&
           (*commands)[static_cast<size_t>(line) + 1].indent != indent) {
        ++line;
    }
}

void Game_Interpreter::BreakLoop() {
    if (loops.empty()) return;
    const int32_t indent = loops.back().indent;
    // The list's last command is never a loop end of an open loop.
    for (size_t i = static_cast<size_t>(line) + 1; i + 1 < commands->size(); ++i) {
        const EventCommand& cmd = (*commands)[i];
        if (!cmd.args.empty() && IsLoopEndForBreak(cmd.args[0]) && cmd.indent == indent) {
            line = static_cast<int32_t>(i);
            PopLoop();
            return;
        }
    }
}

void Game_Interpreter::ContinueLoop() {
    if (loops.empty()) return;
    loops.back().counter -= 1;
    const int32_t indent = loops.back().indent;
    while (line > 0) {
        --line;
        if ((*commands)[static_cast<size_t>(line)].indent == indent) return;
    }
}

bool Game_Interpreter::CommandLoop() {
    PushLoop(currentCommand->indent, kEndlessPasses);
    return true;
}

bool Game_Interpreter::CommandLoopCount() {
    const int32_t n = GetValue(Arg(*currentCommand, 1));
    // n >= 1 here or the loop is left at once; a count of INT_MIN keeps the lowest counter.
    PushLoop(currentCommand->indent, static_cast<int32_t>(std::max<int64_t>(int64_t{n} - 1, INT32_MIN)));
    if (n < 1) BreakLoop();
    return true;
}

bool Game_Interpreter::CommandLoopEnd() {
    // With no open loop the end is passed and nothing is popped.
    if (loops.empty()) return true;
    if (loops.back().counter < 1) {
        PopLoop();
        return true;
    }
    loops.back().counter -= 1;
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
    if (!loops.empty() && loops.back().counter <= 0) {
        BreakLoop();
    } else {
        ContinueLoop();
    }
    return true;
}

bool Game_Interpreter::CommandCaseLabel() {
    const EventCommand& cmd = *currentCommand;
    const auto jumps = cmd.jumpLines();
    int32_t& state = branchStates[BranchIndex(cmd.indent)];
    if (jumps.size() > 1 && jumps[0] == 2) {
        line = jumps[1] - 1;
    } else if (state == Arg(cmd, 1)) {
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
    if (state == Arg(cmd, 1)) {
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
    const int32_t n = GetValue(Arg(*currentCommand, 1));
    waitCounter = n < 0 ? 0 : n;
    return true;
}

bool Game_Interpreter::CommandAbortMainEvent() {
    Game_Interpreter* main = MainInterpreter();
    if (main->IsRunning()) main->abortRequest = 1;
    return true;
}

bool Game_Interpreter::CommandEraseEvent() {
    const EventCommand& cmd = *currentCommand;
    const int32_t target = Arg(cmd, 1);
    if (target >= 0) {
        if (Game_Event* event = FindMapEvent(GetValue(target))) {
            const int32_t fade = GetValue(Arg(cmd, 2));
            event->StartErase(fade < 0 ? 0 : fade);
        }
        line += 1;
        return false;
    }
    if (mapEventId == -1) {
        // A common event is reported once, then stepped past: staying on the command would report
        // every frame. A list of neither kind stays on it.
        if (commonEventId >= 0) {
            ReportError(LocalizeText("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                        BuildProcessingPointText(), "");
            line += 1;
        }
        return false;
    }
    if (startMapId != g_Map.mapId) {
        EndEvent();
        return false;
    }
    if (Game_Event* event = FindMapEvent(mapEventId)) {
        const int32_t fade = GetValue(Arg(cmd, 2));
        event->StartErase(fade < 0 ? 0 : fade);
    }
    EndEvent();
    if (isMain && depth == 0) StartNextEvent();
    return false;
}

bool Game_Interpreter::CommandFreezeMapDrawing() {
    g_SystemState.liveMapDrawing = 0;
    DxCopyScreenToImage(0, 0, g_ScreenWidth, g_ScreenHeight, g_GameState.frozenMapImage, 1);
    return true;
}

// Starts the program anew in the same game folder with the same command line; nothing after it
// runs. A failed start is logged and ends the program with 1.
bool Game_Interpreter::CommandRestartProgram() {
    // Ended first, as at the program's end: the new program must not start while the old one still
    // writes files. A clean-up is waited for once the window is closed; a worker still there after
    // that (a line on the error output says which kind) is ended by the exec like a killed run,
    // which the new start's sweep puts right.
    g_RestartSteps->stopWorkers();
    if (g_DebugWindowOpen != 0) CloseDebugLogWindow();
    g_RestartSteps->shutDownKit();
    const bool workersEnded = g_RestartSteps->finishWorkers();
    SaveGameIni(0, g_SystemState.speedMode);
    if (!g_GameFolder.empty() && chdir(g_GameFolder.c_str()) != 0) {
        LogWarning("restart: cannot enter %s: %s", g_GameFolder.c_str(), std::strerror(errno));
    }
    DxRemoveAllFontFiles();

    // Started through the dynamic loader, the program's own file goes first, for the loader to run.
    // Where it cannot be told, the loader is not run with the game's words: it would take the first
    // for a program.
    const std::optional<ProgramCommand> self = OwnProgramCommand();
    if (!self) {
        const char failure[] = "Restart failed: this program's own file can no longer be found";
        AppendErrorLog(failure);
        LogError("%s", failure);
        if (!workersEnded) {
            g_RestartSteps->endProcessNow(1);
            return true;
        }
        g_RestartSteps->exitProcess(1);
        return true;
    }
    std::vector<std::string> words;
    words.push_back(self->program);
    if (self->programFile >= 0) words.push_back(LoaderProgramWord(self->programFile));
    words.insert(words.end(), g_CommandLine.begin(), g_CommandLine.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // A stop asked for by now (a signal, or the close request the kit made of one) ends the program
    // here, the end's steps above taken. One that comes later is held over the exec and ends the new
    // process before it starts anything.
    HoldStopSignals();
    if (StopSignalArrived() || DxWasCloseRequested() != 0) {
        g_RestartSteps->endProcessNow(0);
        return true;
    }
    PassStderrBudgetToExec();
    PassOpenersToExec();
    PassDescriptorLimitToExec();
    // The loader opens the program's file by its descriptor, which the exec must leave open.
    if (self->programFile >= 0) fcntl(self->programFile, F_SETFD, 0);
    g_RestartSteps->replaceProcess(self->program.c_str(), argv.data());
    const int execError = errno;
    if (self->programFile >= 0) fcntl(self->programFile, F_SETFD, FD_CLOEXEC);
    ReleaseStopSignals();

    const std::string failure = std::string("Restart failed: ") + std::strerror(execError);
    AppendErrorLog(failure.c_str());
    LogError("%s", failure.c_str());
    // The fatal exit would wait again for a worker whose clean-up was already cut short, and say so
    // a second time.
    if (!workersEnded) {
        g_RestartSteps->endProcessNow(1);
        return true;
    }
    g_RestartSteps->exitProcess(1);
    return true;
}
