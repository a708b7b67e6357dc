// The dispatcher: runs commands of the current list until one hands control back to the run loop.
#include "data/database/database.h"
#include "data/database/variant_db_edits.h"
#include "data/files/variable_compare.h"
#include "interpreter/command_codes.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/database_calculation.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/execution_position.h"
#include "services/processing_point.h"
#include "state/game_state.h"

namespace {

// The one way internal codes reach their precomputed cells.
inline int32_t& Cell(const EventCommand& cmd, size_t i) { return *cmd.operandCells()[i]; }

// Internal codes can also come from a data file, where they carry no lists (reading leaves them
// empty); only the accelerator fills them. A form without the lists it needs is an unknown code.
inline bool Built(const EventCommand& cmd, size_t jumps, size_t cells) {
    return cmd.jumpLines().size() >= jumps && cmd.operandCells().size() >= cells;
}

// The int cell of a row, or null when the type, row or slot is not there.
int32_t* RowSlot(Database& db, int32_t type, int32_t row, int32_t slot) {
    if (type < 0 || static_cast<size_t>(type) >= db.types.size()) return nullptr;
    std::vector<DbData>& rows = db.types[static_cast<size_t>(type)].rows;
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
    const std::span<int32_t> values = rows[static_cast<size_t>(row)].intValues();
    if (slot < 0 || static_cast<size_t>(slot) >= values.size()) return nullptr;
    return &values[static_cast<size_t>(slot)];
}

// The fast database forms: an operator on a database cell (write) or on the variable with the cell's
// value (read). Cells: the database, the row, the variable, the field default; jump lines: [1] int
// slot, [2] operator, [4] 1 when the row was known to exist. False for a row without a code of its
// own (10,000 and up): where that leads, and whether a type may grow that far, is the plain
// command's to say, so that both forms give the same result.
bool FastDbOperation(const EventCommand& cmd, bool read) {
    Database& db = *reinterpret_cast<Database*>(cmd.operandCells()[0]);
    const int32_t type = Arg(cmd, 1);
    const auto jumps = cmd.jumpLines();
    const int32_t slot = jumps[1];
    const int op = jumps[2];
    const bool rowKnown = jumps[4] == 1;
    const int32_t row = Cell(cmd, 1);
    if (row < 0) {
        ReportError(FormatString(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), row),
                    BuildProcessingPointText(), "");
        return true;
    }
    if (row >= kMaxCommandDbRows) return false;
    int32_t& variable = Cell(cmd, 2);
    if (!read) {
        const int32_t v = variable;
        if (!rowKnown && db.GetDataCount(type) <= row) db.SetDataCount(type, row + 1);
        if (int32_t* cell = RowSlot(db, type, row, slot)) ApplyDbCalculation(op, *cell, v, 1);
        return true;
    }
    // A row that went away since it was known reads the default like any missing row.
    const int32_t* cell = RowSlot(db, type, row, slot);
    ApplyDbCalculation(op, variable, cell != nullptr ? *cell : Cell(cmd, 3), 1);
    return true;
}

// Fast forms use cells resolved when their common event was accelerated. Whenever cells may have
// moved since the list was last checked (a database grew, the store was resized, the list is a copy
// or moved), every command's cells are resolved again, or it goes back to its plain form, before
// anything runs. The check is per list and layout, not per step, so the hot loop stays free of it.
void CheckFastCells(Game_Interpreter& interp) {
    if (interp.commands == nullptr || interp.commonEventId < 0) return;
    // A common event's list is the interpreter's own copy or the common-event table's, both
    // writable; only map events' lists are shared and never written, and they are not linked.
    CommandList& list = const_cast<CommandList&>(*interp.commands);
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
    // Once the kit has taken a stop as its close request, no command acts on a state the program is
    // leaving: the frame's commands end here (a handler that pumps the messages may have taken it).
    if (DxWasCloseRequested() != 0) return false;
    line -= 1;
    if (g_GameState.commandsPerFrame >= GameState::kStepBudget) return true;
    if (g_GameState.g_RestartPending) return true;
    CheckFastCells(*this);
    // The hot state lives in locals: a store through an operand cell (an int32) could otherwise
    // alias every int member and force reloads. Handlers see it written back before each call.
    int32_t ln = line;
    int steps = g_GameState.commandsPerFrame;
    const EventCommand* list = commands != nullptr ? commands->data() : nullptr;
    size_t count = commands != nullptr ? commands->size() : 0;
    const EventCommand* cmdPtr = nullptr;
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
        const EventCommand& cmd = list[ln];
        cmdPtr = &cmd;
        const int32_t code = cmd.args.empty() ? 0 : cmd.args[0];

        // Internal codes of the accelerator, run inline on its jump lines and cells. The arithmetic
        // forms are the most frequent and come first.
        if (static_cast<uint32_t>(code) - static_cast<uint32_t>(kFastArithmetic) <
            static_cast<uint32_t>(kFastArithmeticForms)) {
            const int a = (code - kFastArithmetic) / 10;
            const int c = code % 10;
            if (c <= 2 && Built(cmd, 0, 3)) {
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
            if (++steps >= GameState::kStepBudget) {
                writeBack();
                return true;
            }
            continue;
        }
        if (code >= kFastCommentRun) {
            const auto jumps = cmd.jumpLines();
            auto op = [&cmd](size_t i) -> int32_t& { return Cell(cmd, i); };
            switch (code) {
                case kFastCommentRun:
                    if (Built(cmd, 1, 0)) ln = jumps[0];
                    break;
                case kFastBranch + 0: case kFastBranch + 1: case kFastBranch + 2: case kFastBranch + 3:
                case kFastBranch + 4: case kFastBranch + 5: case kFastBranch + 6:
                    if (!Built(cmd, 11, 2)) break;
                    branchStates[BranchIndex(cmd.indent)] = -100;
                    ln = CompareVariableValues(code - kFastBranch, op(0), op(1)) ? jumps[6] : jumps[10];
                    break;
                case kFastBreakLoop:
                    if (!Built(cmd, 1, 0)) break;
                    ln = jumps[0];
                    PopLoop();
                    break;
                case kFastContinueLoop:
                    if (!Built(cmd, 2, 0)) break;
                    if (!loops.empty() && loops.back().counter > 0) {
                        loops.back().counter -= 1;
                        ln = jumps[0];
                    } else {
                        ln = jumps[1];
                        PopLoop();
                    }
                    break;
                case kFastSkipLoop:
                    if (Built(cmd, 1, 0)) ln = jumps[0];
                    break;
                case kFastCellOperation + 0:
                    if (Built(cmd, 0, 2)) op(0) = op(1);
                    break;
                case kFastCellOperation + 1:
                    if (Built(cmd, 0, 2)) op(0) = Wrap(int64_t{op(0)} + op(1));
                    break;
                case kFastCellOperation + 2:
                    if (Built(cmd, 0, 2)) op(0) = Wrap(int64_t{op(0)} - op(1));
                    break;
                case kFastCellOperation + 3:
                    if (Built(cmd, 0, 2)) op(0) = Wrap(int64_t{op(0)} * op(1));
                    break;
                case kFastDbWrite: case kFastDbRead:
                    if (!Built(cmd, 5, 4)) break;
                    // May report an error: the position is written back first.
                    writeBack();
                    if (!FastDbOperation(cmd, code == kFastDbRead)) CommandDbOperation();
                    reload();
                    if (g_GameState.g_RestartPending) {
                        writeBack();
                        return true;
                    }
                    break;
                case kFastElseLabel:
                    if (!Built(cmd, 2, 0)) break;
                    if (branchStates[BranchIndex(cmd.indent)] == Arg(cmd, 1)) {
                        branchStates[BranchIndex(cmd.indent)] = -100;
                    } else {
                        ln = jumps[1] - 1;
                    }
                    break;
                case kFastEndlessLoopEnd:
                    if (Built(cmd, 1, 0)) ln = jumps[0];
                    break;
                case kFastCountedLoopEnd:
                    if (!Built(cmd, 1, 0)) break;
                    if (loops.empty() || loops.back().counter <= 0) {
                        PopLoop();
                    } else {
                        loops.back().counter -= 1;
                        ln = jumps[0];
                    }
                    break;
                default: break;
            }
            if (++steps >= GameState::kStepBudget) {
                writeBack();
                return true;
            }
            continue;
        }

        writeBack();
        switch (code) {
            case kCmdEndOfList: EndEvent(); return true;
            case kCmdLoop: CommandLoop(); break;
            case kCmdBreakLoop: CommandBreakLoop(); break;
            case kCmdInterruptEvent: return CommandInterruptEvent();
            case kCmdEraseEvent: return CommandEraseEvent();
            case kCmdReturnToTitle: return CommandReturnToTitle();
            case kCmdEndGame: return CommandEndGame();
            case kCmdContinueLoop: CommandContinueLoop(); break;
            case kCmdFreezeMapDrawing: return CommandFreezeMapDrawing();
            case kCmdResumeMapDrawing: return CommandResumeMapDrawing();
            case kCmdLoopCount: CommandLoopCount(); break;
            case kCmdWait: return CommandWait();
            case kCmdCaseLabel: case kCmdElseLabel: CommandCaseLabel(); break;
            case kCmdStringCaseLabel: case kCmdStringElseLabel: CommandStringCaseLabel(); break;
            case kCmdLoopEnd: CommandLoopEnd(); break;
            case kCmdBranchEnd: CommandBranchEnd(); break;
            case kCmdRestartProgram: CommandRestartProgram(); break;
            case kCmdAbortMainEvent: return CommandAbortMainEvent();
            case kCmdShowMessage: return CommandShowMessage();
            case kCmdShowChoices: return CommandShowChoices();
            case kCmdForceCloseChoices: return CommandForceCloseChoices();
            case kCmdForceCloseMessage: return CommandForceCloseMessage();
            case kCmdBranchNumber: CommandBranchNumber(); break;
            case kCmdBranchString: CommandBranchString(); break;
            case kCmdVariableOperation: CommandVariableOperation(); break;
            case kCmdStringOperation: return CommandStringOperation();
            case kCmdKeyInput: return CommandKeyInput();
            case kCmdSimulateKeyInput: CommandSimulateKeyInput(); break;
            case kCmdKeyInputEnable: CommandKeyInputEnable(); break;
            case kCmdSound: CommandSound(); break;
            case kCmdSynthSpeech: CommandSynthSpeech(); break;
            case kCmdCallEvent: return CommandCallEvent();
            case kCmdReserveEvent: return CommandReserveEvent();
            case kCmdJumpToLabel: CommandJumpToLabel(); break;
            case kCmdSaveLoad: return CommandSaveLoad();
            case kCmdLoadSaveValue: return CommandLoadSaveValue();
            case kCmdSaveSaveValue: return CommandSaveSaveValue();
            case kCmdInsertCommonFile: return CommandInsertCommonFile();
            case kCmdDebugText: CommandDebugText(); break;
            case kCmdPicture: CommandPicture(); break;
            case kCmdAllowAutoMove: return CommandAllowAutoMove();
            case kCmdStopAutoMove: return CommandStopAutoMove();
            case kCmdChipSetting: return CommandChipSetting();
            case kCmdChangeTileset: return CommandChangeTileset();
            case kCmdRewriteChips: return CommandRewriteChips();
            case kCmdVariableOperationPlus: CommandVariableOperationPlus(); break;
            case kCmdTransfer: return CommandTransfer();
            case kCmdScreenTone: return CommandScreenTone();
            case kCmdMoveRoute: return CommandMoveRoute();
            case kCmdWaitForMoves: return CommandWaitForMoves();
            case kCmdPartyOperation: return CommandPartyOperation();
            case kCmdShakeScreen: return CommandShakeScreen();
            case kCmdScrollScreen: return CommandScrollScreen();
            case kCmdTransitionSettings: return CommandTransitionSettings();
            case kCmdPrepareTransition: return CommandPrepareTransition();
            case kCmdExecuteTransition: return CommandExecuteTransition();
            case kCmdDbOperation: CommandDbOperation(); break;
            case kCmdDbCsv: CommandDbCsv(); break;
            case kCmdDbInsertRemove: CommandDbInsertRemove(); break;
            case kCmdClearDebugText: CommandClearDebugText(); break;
            case kCmdDownload: return CommandDownload();
            case kCmdFileOperation: CommandFileOperation(); break;
            case kCmdExtended: return CommandExtended();
            case kCmdEffect: return CommandEffect();
            default: break;
        }
        reload();
        if (++steps >= GameState::kStepBudget) {
            writeBack();
            return true;
        }
        if (g_GameState.g_RestartPending || DxWasCloseRequested() != 0) {
            writeBack();
            return true;
        }
    }
}
