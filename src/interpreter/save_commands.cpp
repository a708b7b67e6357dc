// Save and load commands: 220 saves or loads, 221 reads one value of a save, 222 writes one.
#include <string>

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/transition_commands.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "save/save_manager.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "state/system_state.h"
#include "text/text_utils.h"

namespace {

// Base name of a save named only by its slot number; a save named by text replaces it and keeps
// slot 0.
constexpr const char* kDefaultSaveBase = "Save/SaveData";

// A save is named in one of two ways: by a slot number with the default base, or by a file base
// taken from text with slot 0.
struct SaveTarget {
    int slot = 0;
    std::string base = kDefaultSaveBase;
};

// A stored backslash is a control sequence in event texts, and authors often double it.
std::string FileNameFromText(std::string text) {
    // Stored backslashes become real ones first, so that the next step also collapses stored
    // pairs; for example `Save\\A` becomes `Save\A`, while a single backslash stays.
    text = ReplaceAll(text, kStoredBackslash, "\\");
    return ReplaceAll(text, "\\\\", "\\");
}

// Only the base name is checked, not the slot. A refused target is reported here, and the caller
// then ends its command without saving or loading anything.
bool TargetIsSafe(const SaveTarget& target) {
    if (IsSafeGamePath(target.base, 1)) return true;
    ReportError(LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), target.base,
                BuildProcessingPointText());
    return false;
}

}  // namespace

// Argument 1 picks the operation: 0 writes a save, 1 loads with a transition, and 2 loads without
// one. Every path returns true, so a refused or failed operation still counts as done.
bool Game_Interpreter::CommandSaveLoad() {
    // Everything the command needs is taken before a load replaces the running game.
    const EventCommand& cmd = *currentCommand;
    const int32_t operation = Arg(cmd, 1);
    SaveTarget target;
    const std::string text = GetStringValue(Arg(cmd, 2));
    // "<<ERROR>>" means argument 2 is no string code, so its numeric value is taken as the slot
    // number instead.
    if (text != "<<ERROR>>") {
        target.base = FileNameFromText(text);
    } else {
        target.slot = GetValue(Arg(cmd, 2));
    }
    if (!TargetIsSafe(target)) return true;

    switch (operation) {
        case 0:
            g_SaveManager.WriteSaveFile(target.slot, true, target.base);
            break;
        case 1:
            // A load is refused inside a parallel event. The error is reported and the command
            // still completes.
            if (isParallel != 0) {
                ReportError(LocalizeText("【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                            BuildProcessingPointText(), "");
                break;
            }
            // These steps run only after a load that succeeded; a failed load leaves the running
            // game and the main interpreter as they were.
            if (g_SaveManager.LoadSaveFile(target.slot, true, false, target.base)) {
                ExecuteTransition();  // nothing more when a transition already runs
                g_LoadedThisFrame = 1;
                g_SystemState.mainInterpreter.Clear();
            }
            break;
        case 2:
            // This load passes the other pair of flags and skips the transition and the clearing
            // of the main interpreter.
            if (g_SaveManager.LoadSaveFile(target.slot, false, true, target.base)) g_LoadedThisFrame = 1;
            break;
        default:
            break;
    }
    return true;
}

namespace {

// The slot or file and the code in the save that commands 221 and 222 name.
bool ReadSlotArguments(Game_Interpreter& interpreter, const EventCommand& cmd, SaveTarget& target, int32_t& code) {
    // Here the kind of the code decides, not a "<<ERROR>>" test: a numeric code gives the slot
    // number, any other code gives a file base from its text.
    if (g_Variables.IsNumericCode(Arg(cmd, 2))) {
        target.slot = interpreter.GetValue(Arg(cmd, 2));
    } else {
        target.base = FileNameFromText(interpreter.GetStringValue(Arg(cmd, 2)));
    }
    code = Arg(cmd, 3);
    // When a fifth argument exists and has bit 0 set, argument 3 is a variable code whose value is
    // the code in the save, not the code itself.
    if (cmd.args.size() >= 5 && (Arg(cmd, 4) & 1) != 0) code = interpreter.GetValue(code);
    // The target is checked only after the code has been read, so a refused target still evaluates
    // both arguments.
    return TargetIsSafe(target);
}

}  // namespace

bool Game_Interpreter::CommandLoadSaveValue() {
    const EventCommand& cmd = *currentCommand;
    SaveTarget target;
    int32_t code = 0;
    if (!ReadSlotArguments(*this, cmd, target, code)) return true;
    const int32_t destination = Arg(cmd, 1);
    // The kind of the destination decides whether the save's value is read as a number or as a
    // text; the same code is used for either read.
    if (g_Variables.IsNumericCode(destination)) {
        SetVariable(destination, g_SaveManager.ReadSlotVariable(target.slot, code, target.base));
    } else {
        SetStringVariable(destination, g_SaveManager.ReadSlotString(target.slot, code, target.base));
    }
    return true;
}

bool Game_Interpreter::CommandSaveSaveValue() {
    const EventCommand& cmd = *currentCommand;
    SaveTarget target;
    int32_t code = 0;
    if (!ReadSlotArguments(*this, cmd, target, code)) return true;
    const int32_t source = Arg(cmd, 1);
    // Mirrors the load: a numeric source writes its value and any other source writes its text.
    if (g_Variables.IsNumericCode(source)) {
        g_SaveManager.WriteSlotVariable(target.slot, code, GetValue(source), target.base);
    } else {
        g_SaveManager.WriteSlotString(target.slot, code, GetStringValue(source), target.base);
    }
    return true;
}
