#include "interpreter/common_event_accelerator.h"

#include <string>
#include <vector>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/common_event.h"
#include "interpreter/command_codes.h"
#include "interpreter/variables/variable_store.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "services/startup_state.h"

namespace {

constexpr int32_t kDbLimit = kUserDbCodes.first;  // database cells from here on
constexpr int32_t kVariantDbCell0 = kVariantDbCodes.first;  // type 0, row 0, field 0
// Where each fast form keeps the epoch its cells were resolved under: a slot the jump table leaves
// unused (111, 121) or one past it (250).
constexpr size_t kBranchEpochSlot = 11;
constexpr size_t kOperationEpochSlot = 7;
constexpr size_t kDbEpochSlot = 5;

uint32_t g_LayoutChanges = 0;
// Field default of a cell that has none: fast database reads point here.
int32_t g_NoDefault = 0;

int32_t Code(const EventCommand& cmd) { return cmd.args.empty() ? 0 : cmd.args[0]; }

bool IsBranchForm(int32_t code) { return code >= kFastBranch && code <= kFastBranchLast; }
bool IsOperationForm(int32_t code) { return code >= kFastArithmetic && code <= kFastArithmeticLast; }
bool IsDbForm(int32_t code) { return code >= kFastDbWrite && code <= kFastDbLast; }
bool IsLabel(int32_t code) { return code == kCmdCaseLabel || code == kCmdElseLabel || code == kFastElseLabel; }

// The database of the nibble of a database command: 0 variable, 1 system, 2 user.
Database* DatabaseOfNibble(int32_t nibble) {
    switch (nibble) {
        case 0: return &g_VariantDb;
        case 1: return &g_SystemDb;
        case 2: return &g_UserDb;
        default: return nullptr;
    }
}

// An operand: a literal is the command's own argument, anything else the cell its code names.
int32_t* OperandCell(EventCommand& cmd, size_t argIndex, int32_t commonIndex, bool literal) {
    if (argIndex >= cmd.args.size()) return nullptr;
    if (literal) return &cmd.args[argIndex];
    return g_Variables.CellPointer(cmd.args[argIndex], commonIndex);
}

int32_t NextLineOfIndent(const CommandList& list, size_t from) {
    const int8_t indent = list[from].indent;
    for (size_t i = from + 1; i < list.size(); ++i) {
        if (list[i].indent == indent) return static_cast<int32_t>(i);
    }
    return -1;
}

// --- Numeric branches (111) ---

// Labels of the branch at `line` (its indent, up to its 499), and the 499's line; -1 when the list
// ends first.
int32_t BranchLabels(const CommandList& list, size_t line, std::vector<size_t>& labels) {
    labels.clear();
    const int8_t indent = list[line].indent;
    for (size_t i = line + 1; i < list.size(); ++i) {
        if (list[i].indent != indent) continue;
        const int32_t code = Code(list[i]);
        if (code == kCmdBranchEnd) return static_cast<int32_t>(i);
        if (IsLabel(code)) labels.push_back(i);
    }
    return -1;
}

// Labels that still carry the branch-end jump of an accelerated branch go back to the plain search,
// so that a branch which is no longer accelerated enters its cases.
void ReleaseBranchLabels(CommandList& list, size_t line) {
    std::vector<size_t> labels;
    BranchLabels(list, line, labels);
    for (size_t i : labels) {
        EventCommand& label = list[i];
        const auto jumps = label.jumpLines();
        if (!jumps.empty() && jumps[0] == 2) {
            label.links.Clear();
            if (Code(label) == kFastElseLabel) label.args[0] = kCmdElseLabel;
        }
    }
}

// Operand cells of a branch's conditions; false when one has none.
bool ResolveBranchCells(EventCommand& cmd, int32_t conditions, int32_t commonIndex) {
    std::vector<int32_t*> cells(static_cast<size_t>(2 * conditions), nullptr);
    for (int32_t i = 0; i < conditions; ++i) {
        const size_t leftIndex = 2 + 3 * static_cast<size_t>(i);
        if (leftIndex + 2 >= cmd.args.size()) return false;
        const int32_t left = cmd.args[leftIndex];
        const int32_t right = cmd.args[leftIndex + 1];
        const int32_t word = cmd.args[leftIndex + 2];
        if (left >= kVariantDbCodes.first) return false;
        int32_t* leftCell = g_Variables.CellPointer(left, commonIndex);
        int32_t* rightCell = OperandCell(cmd, leftIndex + 1, commonIndex, (word & 0x10) != 0 || right < kLiteralLimit);
        if (leftCell == nullptr || rightCell == nullptr) return false;
        cells[2 * static_cast<size_t>(i)] = leftCell;
        cells[2 * static_cast<size_t>(i) + 1] = rightCell;
    }
    cmd.links.SetOperandCells(cells);
    return true;
}

void AccelerateBranch(CommandList& list, size_t line, int32_t commonIndex) {
    EventCommand& cmd = list[line];
    if (IsBranchForm(Code(cmd))) cmd.args[0] = kCmdBranchNumber;
    ReleaseBranchLabels(list, line);
    cmd.links.Clear();
    const int32_t conditions = Arg(cmd, 1) & 0x0F;
    if (conditions > 4) return;

    std::vector<int32_t> jumps(12, 0);
    jumps[1] = conditions;
    for (int32_t i = 0; i < conditions; ++i) jumps[2 + static_cast<size_t>(i)] = Arg(cmd, 4 + 3 * static_cast<size_t>(i)) & 0x0F;
    if (!ResolveBranchCells(cmd, conditions, commonIndex)) {
        cmd.links.Clear();
        return;
    }
    std::vector<size_t> labels;
    const int32_t end = BranchLabels(list, line, labels);
    if (end < 0 || labels.size() > 5) {
        cmd.links.Clear();
        return;
    }
    int32_t elseLine = end;
    for (size_t k = 0; k < labels.size(); ++k) {
        const int32_t code = Code(list[labels[k]]);
        if (code == kCmdCaseLabel) {
            if (k < 4) jumps[6 + k] = static_cast<int32_t>(labels[k]);
        } else if (elseLine == end) {
            elseLine = static_cast<int32_t>(labels[k]);
        }
    }
    // Every condition needs its case label to jump to.
    for (int32_t i = 0; i < conditions; ++i) {
        if (jumps[6 + static_cast<size_t>(i)] == 0) {
            cmd.links.Clear();
            return;
        }
    }
    for (size_t i : labels) {
        EventCommand& label = list[i];
        if (Code(label) == kFastElseLabel) label.args[0] = kCmdElseLabel;
        label.links.SetJumpLines({2, end});
    }
    jumps[10] = elseLine;
    jumps[0] = 1;
    jumps[kBranchEpochSlot] = static_cast<int32_t>(CellLayoutEpoch());
    if (conditions == 1) cmd.args[0] = kFastBranch + jumps[2];
    cmd.links.SetJumpLines(jumps);
}

// --- Variable operations (121) ---

bool ResolveOperationCells(EventCommand& cmd, int32_t commonIndex) {
    const std::vector<int32_t*> cells = {OperandCell(cmd, 1, commonIndex, false),
                                         OperandCell(cmd, 2, commonIndex, Arg(cmd, 2) < kLiteralLimit),
                                         OperandCell(cmd, 3, commonIndex, Arg(cmd, 3) < kLiteralLimit)};
    for (int32_t* cell : cells) {
        if (cell == nullptr) return false;
    }
    cmd.links.SetOperandCells(cells);
    return true;
}

void AccelerateOperation(EventCommand& cmd, int32_t commonIndex) {
    if (IsOperationForm(Code(cmd))) cmd.args[0] = kCmdVariableOperation;
    cmd.links.Clear();
    if (cmd.args.size() < 5) return;
    const int32_t target = cmd.args[1];
    const int32_t word = cmd.args[4];
    const int32_t x = cmd.args[2];
    const int32_t y = cmd.args[3];
    if (target == kVariantDbCell0 || (word & 0xFF) != 0 || (word & 0x10000) != 0) return;
    if (!g_Variables.IsNumericCode(x) || x >= kDbLimit || !g_Variables.IsNumericCode(y) || y >= kDbLimit) return;
    if (!ResolveOperationCells(cmd, commonIndex)) {
        cmd.links.Clear();
        return;
    }
    const int32_t a = (word >> 8) & 0x0F;
    const int32_t c = (word >> 12) & 0x0F;
    std::vector<int32_t> jumps(8, 0);
    jumps[0] = ((c == 0 || c == 1) && y == 0) ? 2 : 1;
    jumps[1] = a;
    jumps[2] = c;
    jumps[kOperationEpochSlot] = static_cast<int32_t>(CellLayoutEpoch());
    cmd.links.SetJumpLines(jumps);
    const bool literals = x < kLiteralLimit && y < kLiteralLimit;
    const int64_t divisor = c == 0 ? int64_t{x} + y : int64_t{x} - y;
    if ((a <= 3 && c <= 2) || (a == 4 && (c == 0 || c == 1) && literals && divisor != 0)) {
        cmd.args[0] = kFastArithmetic + 10 * a + c;
    }
}

// --- Database operations (250) ---

// Type, row and field names become numbers once, where the data allows; false when a row or field
// name is not found (the command then keeps its names for run time).
bool ResolveDbNames(EventCommand& cmd, int32_t db) {
    int32_t& word = cmd.args[4];
    // A database number past the three has no name index: no name is found in it.
    if ((word & 0x70000) == 0 || cmd.texts.size() < 2 || db < 0 ||
        static_cast<size_t>(db) >= g_DbTypeNameIndex.size()) {
        return true;
    }
    const auto index = static_cast<size_t>(db);
    if (word & 0x10000) {
        const auto& types = g_DbTypeNameIndex[index];
        const auto found = types.find(Text(cmd, 1));
        if (found != types.end()) {
            cmd.args[1] = found->second;
            if (cmd.args[2] != -3 && cmd.args[3] != -3) word &= ~0x10000;
        }
    }
    const int32_t type = cmd.args[1];
    if (type < 0 || type >= kLiteralLimit) return true;
    const auto typeIndex = static_cast<size_t>(type);
    if ((word & 0x20000) && db != 0 && typeIndex < g_DbDataNameIndex[index].size()) {
        const auto& rows = g_DbDataNameIndex[index][typeIndex];
        const auto found = rows.find(Text(cmd, 2));
        if (found == rows.end()) return false;
        cmd.args[2] = found->second;
        if (cmd.args[3] != -3) word &= ~0x20000;
    }
    if ((word & 0x40000) && typeIndex < g_DbFieldNameIndex[index].size()) {
        const auto& fields = g_DbFieldNameIndex[index][typeIndex];
        const auto found = fields.find(Text(cmd, 3));
        if (found == fields.end()) return false;
        cmd.args[3] = found->second;
        if (cmd.args[2] != -3) word &= ~0x40000;
    }
    return true;
}

// The fast form's lists from the command's arguments as they stand; false when it has none.
bool ResolveDbForm(EventCommand& cmd, int32_t commonIndex) {
    cmd.links.Clear();
    if (cmd.args.size() < 6) return false;
    const int32_t word = cmd.args[4];
    Database* database = DatabaseOfNibble((word >> 8) & 0x0F);
    const int32_t type = cmd.args[1];
    const int32_t row = cmd.args[2];
    const int32_t field = cmd.args[3];
    const int32_t variable = cmd.args[5];
    const int32_t direction = (word >> 12) & 0x0F;
    if (database == nullptr || !g_Variables.IsNumericCode(variable) || variable >= kDbLimit) return false;
    if (type < 0 || type >= kLiteralLimit || field < 0 || field >= kLiteralLimit || row < 0) return false;
    if ((word & 0x0F) != 0 || (word & 0x20000) != 0) return false;
    // A read into a literal would overwrite the command's own argument.
    if (direction == 1 && variable < kLiteralLimit) return false;
    if (type >= database->GetTypeCount() || field >= database->GetFieldCount(type)) return false;
    const int32_t kind = database->types[static_cast<size_t>(type)].fieldKinds[static_cast<size_t>(field)];
    if (!IsDbIntKind(kind)) return false;

    int32_t* rowCell = OperandCell(cmd, 2, commonIndex, row < kLiteralLimit);
    int32_t* variableCell = OperandCell(cmd, 5, commonIndex, variable < kLiteralLimit);
    if (rowCell == nullptr || variableCell == nullptr) return false;
    int32_t* defaultCell = &g_NoDefault;
    if (static_cast<size_t>(type) < database->typeDefs.size()) {
        auto& defaults = database->typeDefs[static_cast<size_t>(type)].defaults;
        if (static_cast<size_t>(field) < defaults.size()) defaultCell = &defaults[static_cast<size_t>(field)];
    }
    const bool rowKnown = database != &g_VariantDb && row < kLiteralLimit && row < database->GetDataCount(type);
    cmd.links.SetJumpLines({1, kind - kDbIntKind, (word >> 4) & 0x0F, direction, rowKnown ? 1 : 0,
                            static_cast<int32_t>(CellLayoutEpoch())});
    cmd.links.SetOperandCells({reinterpret_cast<int32_t*>(database), rowCell, variableCell, defaultCell});
    cmd.args[0] = kFastDbWrite + direction;
    return true;
}

void AccelerateDbOperation(EventCommand& cmd, int32_t commonIndex) {
    if (cmd.args.size() < 5) return;
    if (!ResolveDbNames(cmd, (cmd.args[4] >> 8) & 0x0F)) return;
    ResolveDbForm(cmd, commonIndex);
}

// --- Passes over one common event ---

bool IsCommentRunCode(int32_t code) {
    return code == kCmdComment || code == kFastCommentRun ||
           (!g_TestPlay && (code == kCmdDebugText || code == kCmdClearDebugText));
}

void MarkCommentRuns(CommandList& list) {
    size_t i = 0;
    while (i < list.size()) {
        if (!IsCommentRunCode(Code(list[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end + 1 < list.size() && IsCommentRunCode(Code(list[end + 1]))) ++end;
        if (end > i) {
            list[i].args[0] = kFastCommentRun;
            list[i].links.SetJumpLines({static_cast<int32_t>(end)});
        }
        i = end + 1;
    }
}

int32_t Top(const std::vector<int32_t>& stack) { return stack.back(); }
int32_t Pop(std::vector<int32_t>& stack) {
    if (stack.size() <= 1) return -1;  // the -1 at the bottom stays
    const int32_t top = stack.back();
    stack.pop_back();
    return top;
}

void MarkContinueStarts(CommandList& list) {
    std::vector<int32_t> starts{-1};
    for (size_t i = 0; i < list.size(); ++i) {
        EventCommand& cmd = list[i];
        const int32_t code = Code(cmd);
        if (code == kCmdLoop || code == kCmdLoopCount || code == kFastSkipLoop) {
            starts.push_back(static_cast<int32_t>(i));
        } else if (IsLoopEndCode(code)) {
            Pop(starts);
        } else if ((code == kCmdContinueLoop || code == kFastContinueLoop) && Top(starts) != -1) {
            cmd.args[0] = kFastContinueLoop;
            cmd.links.SetJumpLines({Top(starts), 0});
        }
    }
}

void MarkLoopEnds(CommandList& list) {
    std::vector<int32_t> ends{-1};
    for (size_t n = list.size(); n-- > 0;) {
        EventCommand& cmd = list[n];
        const int32_t code = Code(cmd);
        const auto line = static_cast<int32_t>(n);
        if (IsLoopEndCode(code)) {
            ends.push_back(line);
        } else if (code == kCmdBreakLoop || code == kFastBreakLoop) {
            if (Top(ends) != -1) {
                cmd.args[0] = kFastBreakLoop;
                cmd.links.SetJumpLines({Top(ends)});
            }
        } else if (code == kCmdLoopCount || code == kFastSkipLoop) {
            // A literal count of 0 jumps past its loop end; one without a loop end stays plain.
            if (Arg(cmd, 1) == 0 && Top(ends) != -1) {
                cmd.args[0] = kFastSkipLoop;
                cmd.links.SetJumpLines({Top(ends)});
            } else if (code == kFastSkipLoop) {
                cmd.args[0] = kCmdLoopCount;
                cmd.links.Clear();
            }
            const int32_t end = Pop(ends);
            if (end != -1) {
                list[static_cast<size_t>(end)].args[0] = kFastCountedLoopEnd;
                list[static_cast<size_t>(end)].links.SetJumpLines({line});
            }
        } else if (code == kCmdLoop) {
            const int32_t end = Pop(ends);
            if (end != -1) {
                list[static_cast<size_t>(end)].args[0] = kFastEndlessLoopEnd;
                list[static_cast<size_t>(end)].links.SetJumpLines({line});
            }
        } else if (code == kFastContinueLoop) {
            if (Top(ends) == -1 || cmd.jumpLines().size() < 2) {
                cmd.args[0] = kCmdContinueLoop;
                cmd.links.Clear();
            } else {
                cmd.links.MutableJumpLines()[1] = Top(ends);
            }
        }
    }
}

// The first common event holding a "ValWatch:" debug text, which asks for the lists as they stand
// (test play only); -1 when none does. The passes before the rewrite leave debug texts alone in test
// play, so the lists can be searched before anything changes.
int FirstValWatchEvent() {
    if (!g_TestPlay) return -1;
    for (int n = 0; n < g_CommonEvents.size(); ++n) {
        for (const EventCommand& cmd : g_CommonEvents[n].commands) {
            if (Code(cmd) == kCmdDebugText && Text(cmd, 0).starts_with("ValWatch:")) return n;
        }
    }
    return -1;
}

void RewriteCommands(CommandList& list, int32_t commonIndex) {
    for (size_t i = 0; i < list.size(); ++i) {
        EventCommand& cmd = list[i];
        const int32_t code = Code(cmd);
        if (code == kCmdDebugText) {
            if (!g_TestPlay && !Text(cmd, 0).starts_with("MessageBox:")) cmd.args[0] = kCmdComment;
        } else if (code == kCmdJumpToLabel) {
            cmd.links.Clear();
            const std::string& label = Text(cmd, 0);
            if (label.find('\\') != std::string::npos) continue;
            std::vector<int32_t> operations;
            const int32_t target = FindLabelJump(list, static_cast<int32_t>(i), label, nullptr, operations);
            if (target < 0) continue;
            std::vector<int32_t> jumps = {1, target, static_cast<int32_t>(operations.size())};
            for (const int32_t op : operations) {
                const int32_t flag = ((op % 10) + 10) % 10;
                if (op == -1) {
                    jumps.insert(jumps.end(), {-1, -1});
                } else {
                    jumps.insert(jumps.end(), {(op - flag) / 10, flag == 1 ? kEndlessPasses : 0});
                }
            }
            cmd.links.SetJumpLines(jumps);
        } else if (code == kCmdDbOperation) {
            AccelerateDbOperation(cmd, commonIndex);
        } else if (code == kCmdCaseLabel && cmd.jumpLines().empty()) {
            const int32_t next = NextLineOfIndent(list, i);
            if (next >= 0) cmd.links.SetJumpLines({1, next});
        } else if (code == kCmdElseLabel && cmd.jumpLines().empty()) {
            const int32_t next = NextLineOfIndent(list, i);
            if (next >= 0) {
                cmd.links.SetJumpLines({1, next});
                cmd.args[0] = kFastElseLabel;
            }
        } else if (code == kCmdBranchNumber || IsBranchForm(code)) {
            AccelerateBranch(list, i, commonIndex);
        } else if (code == kCmdVariableOperation || IsOperationForm(code)) {
            AccelerateOperation(cmd, commonIndex);
        }
    }
}

bool LiteralAt(const EventCommand& cmd, size_t argIndex, const int32_t* cell) {
    return argIndex < cmd.args.size() && cell == &cmd.args[argIndex];
}

// Literal operands of a fast form still point at this command's own arguments.
bool LiteralsPointHome(const EventCommand& cmd) {
    const int32_t code = Code(cmd);
    const auto ops = cmd.operandCells();
    if (code == kCmdBranchNumber || IsBranchForm(code)) {
        for (size_t i = 0; 2 * i + 1 < ops.size(); ++i) {
            const size_t right = 3 + 3 * i;
            const bool literal = (Arg(cmd, right + 1) & 0x10) != 0 || Arg(cmd, right) < kLiteralLimit;
            if (literal && !LiteralAt(cmd, right, ops[2 * i + 1])) return false;
        }
        return true;
    }
    if (code == kCmdVariableOperation || IsOperationForm(code)) {
        if (ops.size() < 3) return false;
        return (Arg(cmd, 2) >= kLiteralLimit || LiteralAt(cmd, 2, ops[1])) &&
               (Arg(cmd, 3) >= kLiteralLimit || LiteralAt(cmd, 3, ops[2]));
    }
    if (ops.size() < 4) return false;
    return (Arg(cmd, 2) >= kLiteralLimit || LiteralAt(cmd, 2, ops[1])) &&
           (Arg(cmd, 5) >= kLiteralLimit || LiteralAt(cmd, 5, ops[2]));
}

}  // namespace

uint32_t CellLayoutEpoch() {
    return g_LayoutChanges + static_cast<uint32_t>(g_UserDb.GetChangeCount() + g_VariantDb.GetChangeCount() +
                                                   g_SystemDb.GetChangeCount());
}

void NoteCellLayoutChanged() { ++g_LayoutChanges; }

bool EnsureAcceleratedCells(CommandList& list, int32_t line, int32_t commonIndex) {
    if (line < 0 || static_cast<size_t>(line) >= list.size()) return false;
    EventCommand& cmd = list[static_cast<size_t>(line)];
    const int32_t code = Code(cmd);
    size_t slot = 0;
    if (code == kCmdBranchNumber || IsBranchForm(code)) {
        slot = kBranchEpochSlot;
    } else if (code == kCmdVariableOperation || IsOperationForm(code)) {
        slot = kOperationEpochSlot;
    } else if (IsDbForm(code)) {
        slot = kDbEpochSlot;
    } else {
        return true;
    }
    if (cmd.jumpLines().size() <= slot) {
        // A plain command without lists of ours has no cells to check.
        if (code == kCmdBranchNumber || code == kCmdVariableOperation) return true;
        // A fast code we did not write (stored in a file) keeps its code and no lists: the
        // dispatcher runs it as an unknown code.
        cmd.links.Clear();
        return false;
    }
    const uint32_t epoch = CellLayoutEpoch();
    if (static_cast<uint32_t>(cmd.jumpLines()[slot]) == epoch && LiteralsPointHome(cmd)) return true;

    bool resolved = false;
    if (slot == kBranchEpochSlot) {
        resolved = ResolveBranchCells(cmd, cmd.jumpLines()[1], commonIndex);
        if (!resolved) {
            cmd.args[0] = kCmdBranchNumber;
            cmd.links.Clear();
            ReleaseBranchLabels(list, static_cast<size_t>(line));
            return false;
        }
    } else if (slot == kOperationEpochSlot) {
        resolved = ResolveOperationCells(cmd, commonIndex);
        if (!resolved) {
            cmd.args[0] = kCmdVariableOperation;
            cmd.links.Clear();
            return false;
        }
    } else {
        // The database's layout may have changed too: the whole form is made again.
        cmd.args[0] = kCmdDbOperation;
        return ResolveDbForm(cmd, commonIndex);
    }
    cmd.links.MutableJumpLines()[slot] = static_cast<int32_t>(epoch);
    return true;
}

void AccelerateCommonEvents() {
    // Every cell is resolved again, and copies of the lists must notice.
    NoteCellLayoutChanged();
    // A "ValWatch:" text leaves every list as this run found it, so none is touched (and none
    // copied as a backup); the message pump still runs as often as a rewrite up to that event would.
    if (const int watched = FirstValWatchEvent(); watched >= 0) {
        for (int n = 0; n <= watched; n += 40) DxProcessMessages();
        DxSetWindowTitle(LocalizeText("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
        DxProcessMessages();
        DxWaitMs(400);
        return;
    }
    for (int n = 0; n < g_CommonEvents.size(); ++n) {
        if (n % 40 == 0) DxProcessMessages();
        CommandList& list = g_CommonEvents[n].commands;
        MarkCommentRuns(list);
        MarkContinueStarts(list);
        MarkLoopEnds(list);
        RewriteCommands(list, n);
    }
}
