/*
 * Builds the location texts for interpreter messages and debug traces. The running interpreter in
 * g_GameState gives its map event, common event and line, and its parent links add the callers.
 * The globals g_CurrentEventId, g_CurrentCommonEventId and g_CurrentLine serve when no interpreter
 * runs, and always serve for the short debug form. Interpreters link upward through parent and
 * downward through the front of children, and both walks of the call chain follow those links.
 */
#include "services/processing_point.h"

#include <string>

#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "services/execution_position.h"
#include "state/game_state.h"
#include "text/text_utils.h"

namespace {

// An id of -1 means "no such event" and leaves its part out. For example, (-1, 5, 10) gives only
// the common-event part and the line part.
std::string PositionText(int mapEventId, int commonEventId, int line) {
    std::string text;
    if (mapEventId != -1) {
        text += FormatString(LocalizeText("マップEv %d "), mapEventId);
    }
    if (commonEventId != -1) {
        text += FormatString(LocalizeText("コモンEv %d "), commonEventId);
    }
    text += FormatString(LocalizeText("行 %d 】"), line);
    return text;
}

std::string StackEntry(const Game_Interpreter& in) {
    bool hasEvent = in.mapEventId != -1;
    bool hasCommon = in.commonEventId != -1;
    std::string eventId = hasEvent ? std::to_string(in.mapEventId) : std::string();
    std::string commonId = hasCommon ? std::to_string(in.commonEventId) : std::string();
    // While a child runs, the call on the line before is the one in progress.
    int line = in.children.empty() ? in.line : in.line - 1;
    return FormatString("%s%s%s%s%s line%d", hasEvent ? "Ev" : "", eventId.c_str(), hasEvent ? " " : "",
                        hasCommon ? "Common" : "", commonId.c_str(), line);
}

}  // namespace

std::string BuildProcessingPointText() {
    std::string text = LocalizeText("処理地点:【");
    const Game_Interpreter* in = g_GameState.currentInterpreter;
    if (in == nullptr) {
        return text + PositionText(g_CurrentEventId, g_CurrentCommonEventId, g_CurrentLine);
    }
    text += PositionText(in->mapEventId, in->commonEventId, in->line);
    if (in->parent != nullptr) {
        // The callers' chain has its CR LF breaks removed, so the whole processing point stays on
        // one line.
        text += "       <=[ " + ReplaceAll(BuildEventCallStackText(in->parent, 1), "\r\n", "") + " ]";
    }
    return text;
}

std::string BuildEventCallStackText(const Game_Interpreter* interpreter, int upward) {
    if (interpreter == nullptr) {
        return {};
    }
    std::string text;
    if (upward == 1) {
        for (const Game_Interpreter* in = interpreter; in != nullptr; in = in->parent) {
            if (in != interpreter) {
                text += " <- \r\n";
            }
            text += StackEntry(*in);
        }
        return text;
    }
    // The downward walk first climbs to the outermost caller, so the chain starts there even when
    // the interpreter passed lies deep inside it.
    const Game_Interpreter* top = interpreter;
    while (top->parent != nullptr) {
        top = top->parent;
    }
    for (const Game_Interpreter* in = top; in != nullptr;
         in = in->children.empty() ? nullptr : &in->children.front()) {
        if (in != top) {
            text += " -> \r\n";
        }
        text += StackEntry(*in);
    }
    return text;
}

std::string BuildDebugLocationText() {
    std::string text = " -->[";
    // The debug form always reads the global position, even while an interpreter runs.
    if (g_CurrentEventId != -1) {
        text += FormatString("MapEv%d/", g_CurrentEventId);
    }
    if (g_CurrentCommonEventId != -1) {
        text += FormatString(LocalizeText("ｺﾓﾝ%d/"), g_CurrentCommonEventId);
    }
    text += FormatString(LocalizeText("%d行]"), g_CurrentLine);
    return text;
}
