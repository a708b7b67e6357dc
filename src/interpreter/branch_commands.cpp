// Conditional branches on numbers and strings. Neither jumps in its plain form: each records the
// 1-based number of the first condition that holds in the branch state of its indent, and the case
// labels that follow read it.
#include <algorithm>
#include <string>

#include "data/files/variable_compare.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "presentation/text_codes.h"
#include "text/text_utils.h"

namespace {

constexpr size_t kFastJumpsSize = 11;
constexpr int kFastConditionsMax = 4;

// The accelerated form: precomputed comparisons, cells and jump lines. False when the tables are
// too short to run it, so the plain form runs instead.
bool RunFastBranch(Game_Interpreter& interp, const EventCommand& cmd) {
    const auto jumps = cmd.jumpLines();
    const auto cells = cmd.operandCells();
    if (jumps.size() < kFastJumpsSize) return false;
    const int m = std::min(jumps[1], kFastConditionsMax);
    if (m > 0 && cells.size() < static_cast<size_t>(2 * m)) return false;
    for (int j = 0; j < m; ++j) {
        if (cells[2 * j] == nullptr || cells[2 * j + 1] == nullptr) return false;
    }
    interp.branchStates[BranchIndex(cmd.indent)] = -100;
    for (int j = 0; j < m; ++j) {
        if (CompareVariableValues(jumps[2 + j], *cells[2 * j], *cells[2 * j + 1])) {
            interp.line = jumps[6 + j];
            return true;
        }
    }
    interp.line = jumps[10];
    return true;
}

}  // namespace

bool Game_Interpreter::CommandBranchNumber() {
    const EventCommand& cmd = *currentCommand;
    if (!cmd.jumpLines().empty() && RunFastBranch(*this, cmd)) return true;
    const int n = Arg(cmd, 1) & 0x0F;
    int result = 0;
    for (int i = 1; i <= n; ++i) {
        const int32_t flags = Arg(cmd, 3 * i + 1);
        // Both operands are read before the test, so a random code draws once per condition reached.
        const int32_t left = GetValue(Arg(cmd, 3 * i - 1));
        const int32_t right = (flags & 0x10) != 0 ? Arg(cmd, 3 * i) : GetValue(Arg(cmd, 3 * i));
        if (CompareVariableValues(flags & 0x0F, left, right)) {
            result = i;
            break;
        }
    }
    branchStates[BranchIndex(cmd.indent)] = result;
    return true;
}

bool Game_Interpreter::CommandBranchString() {
    const EventCommand& cmd = *currentCommand;
    const int n = Arg(cmd, 1) & 0x0F;
    int result = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t spec = static_cast<uint32_t>(Arg(cmd, 2 + i));
        const std::string left = GetStringValue(static_cast<int32_t>(spec & 0xFFFFFF));
        std::string right;
        if (((spec >> 24) & 0x0F) != 0) {
            right = GetStringValue(Arg(cmd, 2 + n + i));
        } else if (static_cast<size_t>(i) < cmd.texts.size()) {
            right = cmd.texts[static_cast<size_t>(i)];
        }
        // Only the right text is expanded; the left is compared as stored, escape codes included.
        right = ExpandTextCodes(right, mapEventId, commonEventId, startMapId, 0, 0, "", "", 0);
        bool holds = false;
        switch (spec >> 28) {
            case 0: holds = left == right; break;
            case 1: holds = left != right; break;
            case 2: holds = FindInCodedText(left, right, 0) >= 0; break;
            case 3: holds = FindInCodedText(left, right, 0) == 0; break;
            default: break;
        }
        if (holds) {
            result = i + 1;
            break;
        }
    }
    branchStates[BranchIndex(cmd.indent)] = result;
    return true;
}
