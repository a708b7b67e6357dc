// The dispatcher: runs commands of the current list until one hands control back to the run loop.
#include <cstdio>
#include <set>

#include "core/error_report.h"
#include "core/game_state.h"
#include "core/startup.h"
#include "interpreter/execution_position.h"
#include "interpreter/game_interpreter.h"
#include "os/format.h"

namespace {

constexpr int kStepBudget = 5000000;

enum class Kind { None, Continuing, Returning };

// Codes whose handler is not built yet, with their kind.
Kind UnbuiltKind(int32_t code) {
    switch (code) {
        case 106: case 107: case 124: case 150: case 250: case 251: case 252: case 1000:
            return Kind::Continuing;
        case 130: case 151: case 160: case 161: case 162: case 201: case 202:
        case 230: case 231: case 240: case 241: case 242: case 260: case 270: case 280: case 281: case 290:
        case 10001:
            return Kind::Returning;
        default:
            return Kind::None;
    }
}

}  // namespace

// Not yet built: the handlers of the codes above. The first use of each is reported once.
void ReportUnbuiltCommand(int32_t code) {
    static std::set<int32_t> reported;
    if (!reported.insert(code).second) return;
    const std::string text = FormatString("command %d is not built yet", code);
    if (g_TestPlay) {
        ReportError(text, "", "");
    } else {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    }
}

namespace {

// Wrapping 32-bit arithmetic without signed overflow.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t WrapDivide(int32_t a, int32_t b) {
    if (b == 0) return a;
    if (b == -1) return Wrap(-static_cast<int64_t>(a));
    return a / b;
}
bool Compare(int op, int32_t a, int32_t b) {
    switch (op) {
        case 0: return a > b;
        case 1: return a >= b;
        case 2: return a == b;
        case 3: return a <= b;
        case 4: return a < b;
        case 5: return a != b;
        case 6: return (a & b) == b;
        default: return false;
    }
}

}  // namespace

bool Game_Interpreter::ExecuteCommands() {
    line -= 1;
    if (g_GameState.commandsPerFrame >= kStepBudget) return true;
    for (;;) {
        if (g_GameState.g_RestartPending) return true;
        line += 1;
        g_CurrentLine = line;
        // A list that does not end with -1 ends where it stops.
        if (commands == nullptr || line < 0 || static_cast<size_t>(line) >= commands->size()) {
            EndEvent();
            return true;
        }
        currentCommand = &(*commands)[static_cast<size_t>(line)];
        EventCommand& cmd = *currentCommand;
        const int32_t code = cmd.args.empty() ? 0 : cmd.args[0];
        const auto& jumps = cmd.jumpLines;
        auto op = [&cmd](size_t i) -> int32_t& { return *cmd.operandCells[i]; };
        switch (code) {
            case -1: EndEvent(); return true;
            case 170: CommandLoop(); break;
            case 171: CommandBreakLoop(); break;
            case 172: return CommandInterruptEvent();
            case 173: return CommandEraseEvent();
            case 174: return CommandReturnToTitle();
            case 175: return CommandEndGame();
            case 176: CommandContinueLoop(); break;
            case 177: return CommandFreezeMapDrawing();
            case 178: return CommandResumeMapDrawing();
            case 179: CommandLoopCount(); break;
            case 180: return CommandWait();
            case 401: case 420: CommandCaseLabel(); break;
            case 402: case 421: CommandStringCaseLabel(); break;
            case 498: CommandLoopEnd(); break;
            case 499: CommandBranchEnd(); break;
            case 1001: CommandRestartProgram(); break;
            case 1002: return CommandAbortMainEvent();
            case 101: return CommandShowMessage();
            case 102: return CommandShowChoices();
            case 104: return CommandForceCloseChoices();
            case 105: return CommandForceCloseMessage();
            case 111: CommandBranchNumber(); break;
            case 112: CommandBranchString(); break;
            case 121: CommandVariableOperation(); break;
            case 122: return CommandStringOperation();
            case 123: return CommandKeyInput();
            case 125: CommandSimulateKeyInput(); break;
            case 126: CommandKeyInputEnable(); break;
            case 140: CommandSound(); break;
            case 141: CommandSynthSpeech(); break;
            case 210: return CommandCallEvent();
            case 211: return CommandReserveEvent();
            case 213: CommandJumpToLabel(); break;
            case 220: return CommandSaveLoad();
            case 221: return CommandLoadSaveValue();
            case 222: return CommandSaveSaveValue();
            case 300: return CommandInsertCommonFile();
            // Internal codes of the accelerator, run inline on its jump lines and cells.
            case 103000: line = jumps[0]; break;
            case 111000: case 111001: case 111002: case 111003: case 111004: case 111005: case 111006:
                branchStates[BranchIndex(cmd.indent)] = -100;
                line = Compare(code - 111000, op(0), op(1)) ? jumps[6] : jumps[10];
                break;
            case 171000:
                line = jumps[0];
                if (!loopIndents.empty()) {
                    loopIndents.pop_back();
                    loopCounters.pop_back();
                }
                break;
            case 176000:
                if (!loopCounters.empty() && loopCounters.back() > 0) {
                    loopCounters.back() -= 1;
                    line = jumps[0];
                } else {
                    line = jumps[1];
                    if (!loopIndents.empty()) {
                        loopIndents.pop_back();
                        loopCounters.pop_back();
                    }
                }
                break;
            case 179000: line = jumps[0]; break;
            case 250000: op(0) = op(1); break;
            case 250001: op(0) = Wrap(int64_t{op(0)} + op(1)); break;
            case 250002: op(0) = Wrap(int64_t{op(0)} - op(1)); break;
            case 250003: op(0) = Wrap(int64_t{op(0)} * op(1)); break;
            case 420000:
                if (branchStates[BranchIndex(cmd.indent)] == cmd.args[1]) {
                    branchStates[BranchIndex(cmd.indent)] = -100;
                } else {
                    line = jumps[1] - 1;
                }
                break;
            case 498000: line = jumps[0]; break;
            case 498001:
                if (loopCounters.empty() || loopCounters.back() <= 0) {
                    if (!loopIndents.empty()) {
                        loopIndents.pop_back();
                        loopCounters.pop_back();
                    }
                } else {
                    loopCounters.back() -= 1;
                    line = jumps[0];
                }
                break;
            default:
                if (code >= 210000 && code <= 210049 && code % 10 <= 2) {
                    const int a = (code - 210000) / 10;
                    const int c = code % 10;
                    const int64_t x = op(1);
                    const int64_t y = op(2);
                    const int32_t r = Wrap(c == 0 ? x + y : c == 1 ? x - y : x * y);
                    int32_t& target = op(0);
                    switch (a) {
                        case 0: target = r; break;
                        case 1: target = Wrap(int64_t{target} + r); break;
                        case 2: target = Wrap(int64_t{target} - r); break;
                        case 3: target = Wrap(int64_t{target} * r); break;
                        case 4: target = WrapDivide(target, r); break;
                        default: break;
                    }
                    break;
                }
                // Not yet built: the fast database forms 250100 and 250101 (made only by the
                // accelerator, which does not exist yet); they count a step like any unknown code.
                if (const Kind kind = UnbuiltKind(code); kind != Kind::None) {
                    ReportUnbuiltCommand(code);
                    if (kind == Kind::Returning) return true;
                }
                break;
        }
        if (++g_GameState.commandsPerFrame >= kStepBudget) return true;
    }
}
