// Message and choice commands: the requests they hand to the message and choice windows through the
// game state, and the interpreter's wait on them.
#include <string>

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "presentation/text_codes.h"
#include "services/file_services.h"
#include "services/game_ini.h"
#include "state/game_state.h"
#include "text/text_utils.h"

namespace {

constexpr int kTextBeforeMessage = 26;  // system strings
constexpr int kTextAfterMessage = 27;

// A window is requested or still open while either text is pending.
bool WindowBusy() { return !g_GameState.messageText.empty() || !g_GameState.choiceLines.empty(); }

void StartMessage(Game_Interpreter& interp, std::string text) {
    interp.messageWait = 1;
    g_GameState.RequestMessage(1, &interp);
    g_GameState.messageText = std::move(text);
}

// Hands the choices to the choice window. False when every choice text expanded empty: the choice
// has then finished at once with the cancel result and the interpreter is released.
bool SetupChoices(Game_Interpreter& interp, const EventCommand& cmd) {
    GameState& state = g_GameState;
    const int32_t setting = Arg(cmd, 1);
    state.choiceCount = setting & 0x0F;
    state.forceCloseChoices = 0;
    for (std::string& text : state.choiceTexts) text.clear();
    std::string lines;
    bool anyText = false;
    for (size_t i = 0; i < cmd.texts.size(); ++i) {
        std::string expanded = ExpandTextCodes(cmd.texts[i], interp.mapEventId, interp.commonEventId,
                                               interp.startMapId, 0, 0, "", "", 0);
        anyText = anyText || !expanded.empty();
        lines += expanded;
        lines += '\n';
        // Only ten choice texts are kept for reading back; the joined lines keep every choice.
        if (i < state.choiceTexts.size()) state.choiceTexts[i] = std::move(expanded);
    }
    state.choiceLines = std::move(lines);
    interp.messageWait = 1;
    state.choiceCancelIndex = ((setting >> 4) & 0x0F) - 2;
    state.choiceExtraBranches = (setting >> 8) & 0x0F;
    // The slot is where the case labels of this indent read their branch state.
    const int slot = static_cast<int>(BranchIndex(interp.currentCommand != nullptr ? interp.currentCommand->indent : 0));
    state.RequestChoice(slot, &interp);
    if (anyText) return true;
    state.forceCloseChoices = 1;
    state.forceCloseMessage = 0;
    state.choiceLines.clear();
    state.FinishChoice(state.choiceCancelIndex + 2);
    return false;
}

}  // namespace

bool Game_Interpreter::CommandShowMessage() {
    if (WindowBusy()) return false;
    const EventCommand& cmd = *currentCommand;
    const std::string& text = cmd.texts.empty() ? std::string() : cmd.texts[0];
    const std::string expanded =
        ExpandTextCodes(text, mapEventId, commonEventId, startMapId, 0, 1, GetSystemString(kTextBeforeMessage),
                        GetSystemString(kTextAfterMessage), 1);
    // An empty text still opens the window.
    StartMessage(*this, expanded.empty() ? std::string(" ") : expanded);
    g_GameState.messageExtraText = expanded;
    g_GameState.messageSettingText.clear();
    if (g_MainTextToClipBoard >= 1 && g_ClipBoardUse >= 1) {
        SetClipboardText(CodedTextToPlainText(expanded).c_str());
    }
    g_GameState.forceCloseMessage = 0;
    // Choices right after the message open with it; the event goes on after them once chosen.
    const size_t next = static_cast<size_t>(line) + 1;
    if (commands != nullptr && line >= 0 && next < commands->size() &&
        Arg((*commands)[next], 0) == kCmdShowChoices) {
        line += 1;
        g_GameState.messageWindowBytes = {1, 0};
        const EventCommand choices = (*commands)[next];
        if (!SetupChoices(*this, choices)) g_GameState.messageWindowBytes[0] = 0;
    }
    return true;
}

bool Game_Interpreter::CommandShowChoices() {
    if (WindowBusy()) return false;
    g_GameState.messageWindowBytes = {0, 0};
    const EventCommand choices = *currentCommand;
    SetupChoices(*this, choices);
    return true;
}

bool Game_Interpreter::CommandForceCloseChoices() {
    g_GameState.forceCloseChoices = 1;
    return true;
}

bool Game_Interpreter::CommandForceCloseMessage() {
    g_GameState.forceCloseMessage = 1;
    return true;
}
