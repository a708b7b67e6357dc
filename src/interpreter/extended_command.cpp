// Command 10001: restart, folders, screenshots, copies and the map-image list, chosen by args[1].
#include <algorithm>
#include <climits>
#include <string>

#include "interpreter/command_codes.h"
#include "interpreter/file_commands.h"
#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// The largest slot a tile value can name (base tile 99,999 + 33); higher entries are never drawn.
constexpr int64_t kLastMapImageSlot = 100032;

// True, after reporting the name with the processing point, when the name is not a safe game path.
// Callers skip the operation on true, so a refused name never reaches the file services.
bool RefusedName(const std::string& name) {
    if (IsSafeGamePath(name, 1)) return false;
    ReportError(LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                BuildProcessingPointText());
    return true;
}

// The text up to the first separator; the rest goes on after it, or is `rest` itself or empty when
// the separator is missing, as each field asks.
std::string TakeField(std::string& rest, char separator, bool restStaysWhole) {
    // Traced on "3,10,20/4,6": ',' gives "3", then "10", '/' gives "20", then "4", then "6". With
    // a separator missing and restStaysWhole set, the same text is handed on again: "3" alone
    // yields "3" for the first three fields.
    const size_t at = rest.find(separator);
    std::string field = rest.substr(0, at);
    if (at != std::string::npos) {
        rest.erase(0, at + 1);
    } else if (!restStaysWhole) {
        rest.clear();
    }
    return field;
}

// The text is "name=>slot,x,y/frames,period". For example "a.png=>3,10,20/4,6" fills slot 4 with
// offsets 10 and 20, 4 frames and period 6.
void MapSetting(const std::string& text) {
    MapImageList& list = g_SystemState.mapImageList;
    // RESET empties the whole list and flags a graphics reload, so images drawn from it are
    // rebuilt.
    if (text == "RESET") {
        list.Clear();
        g_GameState.graphicsReloaded = 1;
        return;
    }
    const size_t arrow = text.find("=>");
    if (arrow == std::string::npos) {
        ReportError("[MapSetting Error] Not found \"=>\"", BuildProcessingPointText(), "");
        return;
    }
    const std::string name = text.substr(0, arrow);
    std::string rest = text.substr(arrow + 2);
    const std::string f1 = TakeField(rest, ',', true);
    const std::string f2 = TakeField(rest, ',', true);
    const std::string f3 = TakeField(rest, '/', false);
    const std::string f4 = TakeField(rest, ',', false);
    const std::string f5 = TakeField(rest, ',', false);

    // The slot is one above the given number, so 0 or below gives 1 or less and is dropped. 100031
    // is the highest accepted, giving kLastMapImageSlot.
    const int64_t index = static_cast<int64_t>(CAtoi(f1.c_str())) + 1;
    if (index <= 1 || index > kLastMapImageSlot) return;
    const size_t slot = static_cast<size_t>(index);
    // The list only grows, to one past the slot; entries already there keep their data.
    if (slot >= list.size()) list.Resize(slot + 1);
    MapImage& image = list[slot];
    image.name = name;
    image.offsetX = CAtoi(f2.c_str());
    image.offsetY = CAtoi(f3.c_str());
    // Frames and period are held to at least 1 when their fields are missing, zero or negative.
    image.frames = std::max(1, CAtoi(f4.c_str()));
    image.period = std::max(1, CAtoi(f5.c_str()));
    g_GameState.graphicsReloaded = 1;
}

}  // namespace

// Every case reports true except restart, which hands back CommandRestartProgram's result.
// Expansion is deferred in a lambda, so only the cases that need it run the text codes.
bool Game_Interpreter::CommandExtended() {
    const EventCommand& cmd = *currentCommand;
    const std::string stored = cmd.texts.empty() ? std::string() : cmd.texts[0];
    const auto expanded = [&] { return ExpandTextCodes(stored, mapEventId, commonEventId, startMapId, 1, 0, "", "", 0); };
    switch (Arg(cmd, 1)) {
        case 14:
            return CommandRestartProgram();
        case 16:
            // Folder creation takes the stored text as written, with no text codes expanded.
            if (!RefusedName(stored)) CreateGameFolder(stored);
            return true;
        case 17: {
            const std::string name = expanded();
            if (!RefusedName(name)) SaveScreenshotFile(name, false, 95);
            return true;
        }
        case 18: {
            const std::string text = expanded();
            // Only the first ">>" splits the text. Anything after it, including a later ">>",
            // belongs to the destination.
            const size_t arrows = text.find(">>");
            if (arrows == std::string::npos) {
                ReportError("[Copy Error] Not found \">>\"", BuildProcessingPointText(), "");
                return true;
            }
            const std::string from = text.substr(0, arrows);
            const std::string to = text.substr(arrows + 2);
            if (RefusedName(from) || RefusedName(to)) return true;
            // Only a copy onto itself is reported; any other failure passes in silence.
            if (CopyGameFile(from, to) == GameCopyResult::kSameFile) {
                ReportError(LocalizeText("ファイルのコピーに失敗しました。"), from + " => " + to, BuildProcessingPointText());
            }
            return true;
        }
        case 20:
            MapSetting(expanded());
            return true;
        // An unknown subcommand does nothing and lets the event go on.
        default:
            return true;
    }
}
