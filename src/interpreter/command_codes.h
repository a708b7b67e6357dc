#pragma once
// Numbers the interpreter's files share: command codes, the internal codes the common-event
// accelerator writes for the dispatcher, database cell codes, and the readers of a command's
// arguments. The variable-code ranges are in data/files/variable_codes.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/files/event_command.h"
#include "data/files/variable_codes.h"

// Codes of the event commands the runtime knows (args[0] of a command).
enum CommandCode : int32_t {
    kCmdEndOfList = -1,
    kCmdBlank = 0,
    kCmdShowMessage = 101,
    kCmdShowChoices = 102,
    kCmdComment = 103,
    kCmdForceCloseChoices = 104,
    kCmdForceCloseMessage = 105,
    kCmdDebugText = 106,
    kCmdClearDebugText = 107,
    kCmdBranchNumber = 111,
    kCmdBranchString = 112,
    kCmdVariableOperation = 121,
    kCmdStringOperation = 122,
    kCmdKeyInput = 123,
    kCmdVariableOperationPlus = 124,
    kCmdSimulateKeyInput = 125,
    kCmdKeyInputEnable = 126,
    kCmdTransfer = 130,
    kCmdSound = 140,
    kCmdSynthSpeech = 141,
    kCmdPicture = 150,
    kCmdScreenTone = 151,
    kCmdTransitionSettings = 160,
    kCmdPrepareTransition = 161,
    kCmdExecuteTransition = 162,
    kCmdLoop = 170,
    kCmdBreakLoop = 171,
    kCmdInterruptEvent = 172,
    kCmdEraseEvent = 173,
    kCmdReturnToTitle = 174,
    kCmdEndGame = 175,
    kCmdContinueLoop = 176,
    kCmdFreezeMapDrawing = 177,
    kCmdResumeMapDrawing = 178,
    kCmdLoopCount = 179,
    kCmdWait = 180,
    kCmdMoveRoute = 201,
    kCmdWaitForMoves = 202,
    kCmdCallEvent = 210,
    kCmdReserveEvent = 211,
    kCmdLabel = 212,
    kCmdJumpToLabel = 213,
    kCmdSaveLoad = 220,
    kCmdLoadSaveValue = 221,
    kCmdSaveSaveValue = 222,
    kCmdAllowAutoMove = 230,
    kCmdStopAutoMove = 231,
    kCmdChipSetting = 240,
    kCmdChangeTileset = 241,
    kCmdRewriteChips = 242,
    kCmdDbOperation = 250,
    kCmdDbCsv = 251,
    kCmdDbInsertRemove = 252,
    kCmdDownload = 260,
    kCmdPartyOperation = 270,
    kCmdShakeScreen = 280,
    kCmdScrollScreen = 281,
    kCmdEffect = 290,
    kCmdInsertCommonFile = 300,
    kCmdCaseLabel = 401,
    kCmdStringCaseLabel = 402,
    kCmdElseLabel = 420,
    kCmdStringElseLabel = 421,
    kCmdLoopEnd = 498,
    kCmdBranchEnd = 499,
    kCmdFileOperation = 1000,
    kCmdRestartProgram = 1001,
    kCmdAbortMainEvent = 1002,
    kCmdExtended = 10001,
};

// Internal codes: the common-event accelerator writes them over the plain code, and the dispatcher
// runs them inline on the command's jump lines and operand cells. None is below kFastCommentRun.
enum FastCode : int32_t {
    kFastCommentRun = 103000,      // a run of comments: jump to its last line
    kFastBranch = 111000,          // + comparison: a numeric branch of one condition
    kFastBranchLast = 111015,      // comparisons 7..15 keep the form but never hold
    kFastBreakLoop = 171000,
    kFastContinueLoop = 176000,
    kFastSkipLoop = 179000,        // a counted loop whose literal count is 0
    kFastArithmetic = 210000,      // + 10 x assignment + calculation: a variable operation
    kFastArithmeticLast = 210155,
    kFastCellOperation = 250000,   // + operator 0..3 on two cells; never written
    kFastDbWrite = 250100,         // 250100 + direction: a database operation by number
    kFastDbRead = 250101,
    kFastDbLast = 250115,
    kFastElseLabel = 420000,
    kFastEndlessLoopEnd = 498000,  // the loop end of a 170
    kFastCountedLoopEnd = 498001,  // the loop end of a 179
};

// A loop end as the list holds it: the plain code or one of the two the accelerator writes.
inline constexpr bool IsLoopEndCode(int32_t code) {
    return code == kCmdLoopEnd || code == kFastEndlessLoopEnd || code == kFastCountedLoopEnd;
}
// Breaking out of a loop is wider: any code of the loop end's internal range ends the loop.
inline constexpr bool IsLoopEndForBreak(int32_t code) {
    return code == kCmdLoopEnd || (code >= kFastEndlessLoopEnd && code <= kFastEndlessLoopEnd + 999);
}

// The arithmetic forms the dispatcher runs: assignments 0..4 with calculations 0..9 each.
inline constexpr int32_t kFastArithmeticForms = 50;

// The code of cell (type, row, field) of the database whose codes are `db`, in 64 bits: parts past
// a type's rows or fields run into the next row or type, and parts below 0 into the ones before, as
// the arithmetic gives; the caller decides what a code outside `db` means.
inline constexpr int64_t DbCellCode(const VariableCodeRange& db, int64_t type, int64_t row, int64_t field) {
    return db.first + 1000000 * type + 100 * row + field;
}
// The parts of a code inside `db`: the inverse of DbCellCode for a cell of its own.
struct DbCellParts {
    int32_t type;
    int32_t row;
    int32_t field;
};
inline constexpr DbCellParts DbCellPartsOf(const VariableCodeRange& db, int32_t code) {
    return {(code - db.first) / 1000000, (code % 1000000) / 100, code % 100};
}
// Whether the numbers name a cell of their own: no part below 0, rows below 10,000, fields below 100.
inline constexpr bool IsOwnDbCell(int64_t type, int64_t row, int64_t field) {
    return type >= 0 && type < 100 && row >= 0 && row < 10000 && field >= 0 && field < 100;
}

// The counter a loop without a count carries on the loop stack.
inline constexpr int32_t kEndlessPasses = 2000000000;

// A backslash typed in a text is stored as this control sequence.
inline constexpr char kStoredBackslash[] = "\x01\x02\x01";

// Argument i of a command, 0 when the command has fewer.
inline int32_t Arg(const EventCommand& cmd, size_t i) { return i < cmd.args.size() ? cmd.args[i] : 0; }

// Text i of a command, empty when the command has fewer.
inline const std::string& Text(const EventCommand& cmd, size_t i) {
    static const std::string empty;
    return i < cmd.texts.size() ? cmd.texts[i] : empty;
}

// Wrapping 32-bit arithmetic without signed overflow.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
