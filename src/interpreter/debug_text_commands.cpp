// Debug text commands: message boxes, the picture and variable watch lists, and lines written to
// the test-play debug log.
#include <optional>
#include <string>

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/message_box.h"
#include "presentation/text_codes.h"
#include "services/debug_log_window.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "text/text_convert.h"
#include "text/text_utils.h"

namespace {

// The prefixes are matched at the very start of text 0, and sizeof - 1 skips exactly the prefix
// without its terminator.
constexpr char kMessageBoxPrefix[] = "MessageBox:";
constexpr char kPictureWatchPrefix[] = "PictureWatch:";
constexpr char kValWatchPrefix[] = "ValWatch:";

}  // namespace

// Text 0 is tested against each prefix in order. Text that matches none goes to the debug log.
bool Game_Interpreter::CommandDebugText() {
    const EventCommand& cmd = *currentCommand;
    const std::string text = cmd.texts.empty() ? std::string() : cmd.texts[0];
    auto expand = [&](const std::string& raw) {
        return ExpandTextCodes(raw, mapEventId, commonEventId, startMapId, 0, 0, "", "", 0);
    };

    if (text.starts_with(kMessageBoxPrefix)) {
        ShowMessageBox("Message", expand(text.substr(sizeof(kMessageBoxPrefix) - 1)), kMbOk);
        return true;
    }

    const bool pictures = text.starts_with(kPictureWatchPrefix);
    if (pictures || text.starts_with(kValWatchPrefix)) {
        std::string rest = text.substr(pictures ? sizeof(kPictureWatchPrefix) - 1 : sizeof(kValWatchPrefix) - 1);
        // Without "ON=" the watch is switched off, whatever else follows.
        bool on = false;
        // "ON=" turns the watch on. "OFF=" is only stripped. Any other text turns the watch off,
        // and all of it is parsed as the number, so "PictureWatch:5" stops watching picture 5.
        if (rest.starts_with("ON=")) {
            on = true;
            rest.erase(0, 3);
        } else if (rest.starts_with("OFF=")) {
            rest.erase(0, 4);
        }
        int32_t n = CAtoi(expand(rest).c_str());
        if (pictures) {
            if (on) {
                // The watch lists are maps used as sets: the value 1 marks presence, and erasing a
                // number that is not there does nothing.
                g_PictureWatchList[n] = 1;
            } else {
                g_PictureWatchList.erase(n);
            }
            AppendDebugWatchLine(FormatString(LocalizeText(on ? "# 開始 ﾋﾟｸﾁｬ番号監視 %d" : "# 終了 ﾋﾟｸﾁｬ番号監視 %d"), n));
            return true;
        }
        // Codes relative to the running event are stored as the absolute codes writes trace.
        const std::optional<int32_t> watched = RebaseWriteCode(n);
        // A code that cannot be rebased ends the command without a log line.
        if (!watched) return true;
        n = *watched;
        if (on) {
            g_ValWatchList[n] = 1;
        } else {
            g_ValWatchList.erase(n);
        }
        AppendDebugWatchLine(FormatString(LocalizeText(on ? "# 開始 変数監視=> %d" : "# 停止 変数監視=> %d"), n));
        return true;
    }

    // Plain log text is dropped while the debug log window is hidden. Before it is shown, line
    // breaks become "\r\n" and codes become plain text, followed by the location.
    if (!DebugLogWindowShown()) return true;
    const std::string line = ReplaceAll(expand(text), "\n", "\r\n");
    AppendDebugLog(CodedTextToPlainText(line) + BuildDebugLocationText());
    return true;
}

bool Game_Interpreter::CommandClearDebugText() {
    if (DebugLogWindowShown()) ClearDebugLog();
    return true;
}
