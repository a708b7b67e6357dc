// The dispatcher: runs commands of the current list until one hands control back to the run loop.
#include <set>

#include "data/database/database.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/execution_position.h"
#include "services/log.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"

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
        LogWarning("%s", text.c_str());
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
int32_t WrapRemainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// The one way internal codes reach their precomputed cells.
inline int32_t& Cell(EventCommand& cmd, size_t i) { return *cmd.operandCells[i]; }

// Operators of the fast database forms on (target, value).
void ApplyDbOperator(int op, int32_t& target, int32_t v) {
    switch (op) {
        case 0: target = v; break;
        case 1: target = Wrap(int64_t{target} + v); break;
        case 2: target = Wrap(int64_t{target} - v); break;
        case 3: target = Wrap(int64_t{target} * v); break;
        case 4: if (v != 0) target = WrapDivide(target, v); break;
        case 5: target = v == 0 ? 1 : WrapRemainder(target, v); break;
        case 6: if (v > target) target = v; break;
        case 7: if (v < target) target = v; break;
        default: break;
    }
}

// The int cell of a row, or null when the type, row or slot is not there.
int32_t* RowSlot(Database& db, int32_t type, int32_t row, int32_t slot) {
    if (type < 0 || static_cast<size_t>(type) >= db.types.size()) return nullptr;
    std::vector<DbData>& rows = db.types[static_cast<size_t>(type)].rows;
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
    std::vector<int32_t>& values = rows[static_cast<size_t>(row)].intValues;
    if (slot < 0 || static_cast<size_t>(slot) >= values.size()) return nullptr;
    return &values[static_cast<size_t>(slot)];
}

// Internal codes 250100 (operator on a database cell) and 250101 (operator on the variable with the
// cell's value). Cells: the database, the row, the variable, the field default; jump lines: [1] int
// slot, [2] operator, [4] 1 when the row was known to exist.
void FastDbOperation(EventCommand& cmd, bool read) {
    Database& db = *reinterpret_cast<Database*>(cmd.operandCells[0]);
    const int32_t type = cmd.args.size() > 1 ? cmd.args[1] : 0;
    const int32_t slot = cmd.jumpLines[1];
    const int op = cmd.jumpLines[2];
    const bool rowKnown = cmd.jumpLines[4] == 1;
    const int32_t row = Cell(cmd, 1);
    if (row < 0) {
        ReportError(FormatString(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), row),
                    BuildProcessingPointText(), "");
        return;
    }
    int32_t& variable = Cell(cmd, 2);
    if (!read) {
        const int32_t v = variable;
        if (!rowKnown && db.GetDataCount(type) <= row) db.SetDataCount(type, row + 1);
        if (int32_t* cell = RowSlot(db, type, row, slot)) ApplyDbOperator(op, *cell, v);
        return;
    }
    // A row that went away since it was known reads the default like any missing row.
    const int32_t* cell = RowSlot(db, type, row, slot);
    ApplyDbOperator(op, variable, cell != nullptr ? *cell : Cell(cmd, 3));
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

// Fast forms use cells resolved when their common event was accelerated. Whenever cells may have
// moved since the list was last checked (a database grew, the store was resized, the list is a copy
// or moved), every command's cells are resolved again, or it goes back to its plain form, before
// anything runs. The check is per list and layout, not per step, so the hot loop stays free of it.
void CheckFastCells(Game_Interpreter& interp) {
    if (interp.commands == nullptr || interp.commonEventId < 0) return;
    CommandList& list = *interp.commands;
    const uint32_t epoch = CellLayoutEpoch();
    if (list.data() == interp.checkedList && epoch == interp.checkedEpoch) return;
    for (size_t i = 0; i < list.size(); ++i) {
        EnsureAcceleratedCells(list, static_cast<int32_t>(i), interp.commonEventId);
    }
    interp.checkedList = list.data();
    interp.checkedEpoch = CellLayoutEpoch();
}

}  // namespace

bool Game_Interpreter::ExecuteCommands() {
    line -= 1;
    if (g_GameState.commandsPerFrame >= kStepBudget) return true;
    if (g_GameState.g_RestartPending) return true;
    CheckFastCells(*this);
    // The hot state lives in locals: a store through an operand cell (an int32) could otherwise
    // alias every int member and force reloads. Handlers see it written back before each call.
    int32_t ln = line;
    int steps = g_GameState.commandsPerFrame;
    EventCommand* list = commands != nullptr ? commands->data() : nullptr;
    size_t count = commands != nullptr ? commands->size() : 0;
    EventCommand* cmdPtr = nullptr;
    auto writeBack = [&] {
        line = ln;
        g_CurrentLine = ln;
        currentCommand = cmdPtr;
        g_GameState.commandsPerFrame = steps;
    };
    // A handler may change the list (command 300), the line, the step count and the cell layout.
    auto reload = [&] {
        CheckFastCells(*this);
        ln = line;
        steps = g_GameState.commandsPerFrame;
        list = commands != nullptr ? commands->data() : nullptr;
        count = commands != nullptr ? commands->size() : 0;
    };
    for (;;) {
        ++ln;
        // Stepping past the last command (a list without -1) ends the event like -1 does.
        if (static_cast<size_t>(ln) >= count) {
            writeBack();
            EndEvent();
            return true;
        }
        EventCommand& cmd = list[ln];
        cmdPtr = &cmd;
        const int32_t code = cmd.args.empty() ? 0 : cmd.args[0];

        // Internal codes of the accelerator, run inline on its jump lines and cells. The arithmetic
        // forms are the most frequent and come first.
        if (static_cast<uint32_t>(code - 210000) < 50u) {
            const int a = (code - 210000) / 10;
            const int c = code % 10;
            if (c <= 2) {
                const int64_t x = Cell(cmd, 1);
                const int64_t y = Cell(cmd, 2);
                const int32_t r = Wrap(c == 0 ? x + y : c == 1 ? x - y : x * y);
                int32_t& target = Cell(cmd, 0);
                switch (a) {
                    case 0: target = r; break;
                    case 1: target = Wrap(int64_t{target} + r); break;
                    case 2: target = Wrap(int64_t{target} - r); break;
                    case 3: target = Wrap(int64_t{target} * r); break;
                    case 4: target = WrapDivide(target, r); break;
                    default: break;
                }
            }
            if (++steps >= kStepBudget) {
                writeBack();
                return true;
            }
            continue;
        }
        if (code >= 103000) {
            const auto& jumps = cmd.jumpLines;
            auto op = [&cmd](size_t i) -> int32_t& { return Cell(cmd, i); };
            switch (code) {
                case 103000: ln = jumps[0]; break;
                case 111000: case 111001: case 111002: case 111003: case 111004: case 111005: case 111006:
                    branchStates[BranchIndex(cmd.indent)] = -100;
                    ln = Compare(code - 111000, op(0), op(1)) ? jumps[6] : jumps[10];
                    break;
                case 171000:
                    ln = jumps[0];
                    if (!loopIndents.empty()) {
                        loopIndents.pop_back();
                        loopCounters.pop_back();
                    }
                    break;
                case 176000:
                    if (!loopCounters.empty() && loopCounters.back() > 0) {
                        loopCounters.back() -= 1;
                        ln = jumps[0];
                    } else {
                        ln = jumps[1];
                        if (!loopIndents.empty()) {
                            loopIndents.pop_back();
                            loopCounters.pop_back();
                        }
                    }
                    break;
                case 179000: ln = jumps[0]; break;
                case 250000: op(0) = op(1); break;
                case 250001: op(0) = Wrap(int64_t{op(0)} + op(1)); break;
                case 250002: op(0) = Wrap(int64_t{op(0)} - op(1)); break;
                case 250003: op(0) = Wrap(int64_t{op(0)} * op(1)); break;
                case 250100: case 250101:
                    // May report an error: the position is written back first.
                    writeBack();
                    FastDbOperation(cmd, code == 250101);
                    reload();
                    if (g_GameState.g_RestartPending) {
                        writeBack();
                        return true;
                    }
                    break;
                case 420000:
                    if (branchStates[BranchIndex(cmd.indent)] == cmd.args[1]) {
                        branchStates[BranchIndex(cmd.indent)] = -100;
                    } else {
                        ln = jumps[1] - 1;
                    }
                    break;
                case 498000: ln = jumps[0]; break;
                case 498001:
                    if (loopCounters.empty() || loopCounters.back() <= 0) {
                        if (!loopIndents.empty()) {
                            loopIndents.pop_back();
                            loopCounters.pop_back();
                        }
                    } else {
                        loopCounters.back() -= 1;
                        ln = jumps[0];
                    }
                    break;
                default: break;
            }
            if (++steps >= kStepBudget) {
                writeBack();
                return true;
            }
            continue;
        }

        writeBack();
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
            default:
                if (const Kind kind = UnbuiltKind(code); kind != Kind::None) {
                    ReportUnbuiltCommand(code);
                    if (kind == Kind::Returning) return true;
                }
                break;
        }
        reload();
        if (++steps >= kStepBudget) {
            writeBack();
            return true;
        }
        if (g_GameState.g_RestartPending) {
            writeBack();
            return true;
        }
    }
}
