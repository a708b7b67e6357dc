// Command 260: hands an HTTP request to the download service, or opens the URL in the browser.
#include <string>

#include "data/files/basic_data.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/net_download.h"
#include "localisation/localize.h"
#include "os/shell_open.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "text/text_convert.h"
#include "text/text_utils.h"

namespace {

// These helpers convert between UTF-8 and the code page that g_TextCodePage selects.
std::string ToGameCodePage(const std::string& text) {
    return Utf8ToLocaleText(text.c_str(), g_LocaleNames[g_TextCodePage]);
}

std::string FromGameCodePage(const std::string& text) {
    return LocaleTextToUtf8(text.c_str(), nullptr, g_LocaleNames[g_TextCodePage]);
}

}  // namespace

bool Game_Interpreter::CommandDownload() {
    const EventCommand& cmd = *currentCommand;
    const std::string raw = cmd.texts.empty() ? std::string() : cmd.texts[0];
    // The URL (text 0) is expanded with a different flag from the save path and POST data, and it
    // is the only one whose control codes are not turned into escapes.
    std::string url = ExpandTextCodes(raw, mapEventId, commonEventId, startMapId, 1, 0, "", "", 0);
    const std::string savePath = ControlCodesToEscapes(ExpandTextCodes(
        cmd.texts.size() > 1 ? cmd.texts[1] : std::string(), mapEventId, commonEventId, startMapId, 0, 0, "", "", 0));
    // Flag bit 1 is passed to StartDownload as a bool, and flag bit 2 makes the event's
    // downloadWait the flag the service sets when done.
    const int32_t flags = Arg(cmd, 1);
    int32_t target = Arg(cmd, 2);
    const bool hasOptions = cmd.args.size() >= 4;
    const int32_t options = hasOptions ? cmd.args[3] : 0;
    const bool utf8Game = g_BasicData.IsUtf8() != 0;
    int32_t* doneFlag = (flags & 2) != 0 ? &downloadWait : nullptr;
    // A target among this common event's self codes is rebased onto the shared common self codes.
    // For common event 3 and a target ending in 05, that gives kCommonSelfCodes.first + 305.
    if (kThisCommonSelfCodes.Holds(target)) target = kCommonSelfCodes.first + 100 * commonEventId + target % 100;

    // The URL is converted to the code page unless option 2 is set in a UTF-8 game. Option 256
    // likewise keeps the reply from being converted.
    const bool urlInCodePage = !((options & 2) != 0 && utf8Game);
    if (urlInCodePage) url = ToGameCodePage(url);
    const bool convertReply = !((options & 256) != 0 && utf8Game);
    bool isPost = false;
    std::string postData;
    if (hasOptions) {
        if ((options & 4) != 0) {
            const size_t query = url.find('?');
            // Option 4 encodes only what follows the first "?", and the "?" itself is kept.
            if (query != std::string::npos) url = url.substr(0, query + 1) + UrlEncode(url.substr(query + 1));
        }
        // POST data needs option 16 and a third text. Option 32 in a UTF-8 game keeps it in UTF-8,
        // and option 64 URL-encodes it after any conversion.
        if ((options & 16) != 0 && cmd.texts.size() >= 3) {
            isPost = true;
            postData = ControlCodesToEscapes(
                ExpandTextCodes(cmd.texts[2], mapEventId, commonEventId, startMapId, 0, 0, "", "", 0));
            if (!((options & 32) != 0 && utf8Game)) postData = ToGameCodePage(postData);
            if ((options & 64) != 0) postData = UrlEncode(postData);
        }
    }

    // Targets -4 and -1 open the URL instead of downloading it, and only http or https URLs are
    // opened.
    if (target == -4 || target == -1) {
        // The desktop's browser and the error box read UTF-8; an encoded query keeps the code
        // page's bytes in its escapes.
        const std::string shown = urlInCodePage ? FromGameCodePage(url) : url;
        if (!shown.starts_with("http://") && !shown.starts_with("https://")) {
            ReportError(LocalizeText("【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。"),
                        shown, BuildProcessingPointText());
        } else {
            ShellOpen(shown);
        }
        return true;
    }
    // An unsafe path ends the command: the event must not wait for a request that never starts.
    if (!IsSafeGamePath(savePath, 1)) {
        ReportError(LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), savePath,
                    BuildProcessingPointText());
        return true;
    }
    // A false return is reported with the unexpanded URL text.
    if (!StartDownload(url, savePath, (flags & 1) != 0, target, doneFlag, isPost, postData, convertReply)) {
        ReportError(LocalizeText("前のインターネット接続が未終了です、以下のURLに接続できませんでした"), raw, "");
    }
    return true;
}
