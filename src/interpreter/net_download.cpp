#include "interpreter/net_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "interpreter/net_download_state.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/code_page.h"
#include "os/format.h"
#include "os/game_path.h"
#include "os/http_transfer.h"
#include "os/saturate.h"
#include "os/zip_extract.h"
#include "services/error_report.h"
#include "services/game_ini.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "text/text_convert.h"

namespace {

constexpr int64_t kUnannounced = 100000000;  // also the most a text target keeps
constexpr int kTempAttempts = 100;           // "x_tmp", then "x_tmp1" up to "x_tmp99"

NetDownload& Service() { return g_NetDownload; }

void CloseTempFile(NetDownload& d) {
    if (d.tempFd >= 0) ::close(d.tempFd);
    d.tempFd = -1;
}

void ReleaseWaiter(NetDownload& d) {
    if (d.doneFlag != nullptr) *d.doneFlag = 0;
    d.doneFlag = nullptr;
}

void Close(NetDownload& d, const std::string& title, const std::string& message, const std::string& hint) {
    if (!title.empty() || !message.empty() || !hint.empty()) ReportError(title, message, hint);
    d.transfer->Abort();
    CloseTempFile(d);
    if (!d.stringOnly && !d.tempPath.empty()) DeleteGameFile(d.tempPath);
    d.tempPath.clear();
    d.replyText.clear();
    d.published.expected = -1;
    d.published.received = -1;
    d.status = -1;
    d.busy = false;
    ReleaseWaiter(d);
}

std::string CollapseSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

// The name after the last "/" of the URL without its query; a URL ending in "/" is "index.htm".
std::string UrlFileName(const std::string& url) {
    if (!url.empty() && url.back() == '/') return "index.htm";
    const std::string path = url.substr(0, url.find('?'));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RefuseSavePath(NetDownload& d) {
    if (g_TestPlay != 0) {
        Close(d, LocalizeText("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
              LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
              BuildProcessingPointText());
    } else {
        Close(d, "", "", "");
    }
}

void Publish(NetDownload& d) {
    DownloadPublished& p = d.published;
    if (d.requested && (d.status == 0 || d.busy)) {
        // All 0 until the reply's headers; then as of the last read.
        if (d.transfer->Replied()) {
            const int64_t received = d.transfer->Received();
            const int64_t expected = d.transfer->Expected();
            const bool known = expected >= 0 && expected != kUnannounced;
            p.received = SaturateToInt32(received);
            p.expected = known ? SaturateToInt32(expected) : -1;
            p.elapsed = SaturateToInt32(d.transfer->MsAtLastRead() / 1000);
            const int64_t perSecond = received / std::max(1, p.elapsed);
            p.bytesPerSecond = SaturateToInt32(perSecond);
            p.remaining = known ? SaturateToInt32((expected - received) / std::max<int64_t>(1, perSecond)) : 0;
        }
        p.httpCode = d.transfer->HttpCode();
    }
    p.status = d.status;
}

// Runs on the worker once the reply is in: the text is converted, the file copied or the archive
// unpacked. Touches only what the request captured, the game-path API and the placement record.
bool PlaceReply(HttpTransfer& transfer, const NetDownload& request, const std::string& localeName,
                DownloadPlacement& placement, const std::atomic<bool>& stop) {
    using Outcome = DownloadPlacement::Outcome;
    placement.outcome = Outcome::kFailed;
    if (request.targetCode >= 1) {
        const std::string text = transfer.TakeText();
        placement.replyText = request.convertReply ? LocaleTextToUtf8(text.c_str(), nullptr, localeName) : text;
    }
    if (request.targetCode == -2 || request.targetCode == -5) {
        const bool ok =
            ExtractZipToFolder(request.tempPath, request.targetPath, CodePageFromLocaleName(localeName), &stop);
        DeleteGameFile(request.tempPath);
        if (!ok) return false;
    } else if (!request.stringOnly) {
        const bool ok = CopyGameFile(request.tempPath, request.finalPath) == GameCopyResult::kCopied;
        DeleteGameFile(request.tempPath);
        if (!ok) {
            placement.outcome = Outcome::kCopyFailed;
            return false;
        }
    }
    placement.outcome = Outcome::kPlaced;
    return true;
}

// The worker has ended: the reply was placed, or the request failed.
void Finish(NetDownload& d) {
    d.transfer->Join();
    CloseTempFile(d);
    Publish(d);
    using Outcome = DownloadPlacement::Outcome;
    if (d.transfer->Succeeded() && d.placement.outcome == Outcome::kPlaced) {
        d.replyText = std::move(d.placement.replyText);
        d.status = 1;
        return;
    }
    if (d.placement.outcome == Outcome::kCopyFailed) {
        d.errorTitle = LocalizeText(
            "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。");
        d.errorMessage = d.finalPath;
    }
    d.status = -1;
}

}  // namespace

bool StartDownload(const std::string& url, const std::string& savePath, bool stringOnly, int32_t targetCode,
                   int32_t* doneFlag, bool isPost, const std::string& postData, bool convertReply) {
    NetDownload& d = Service();
    if (d.busy) return false;
    d.busy = true;
    d.doneFlag = doneFlag;
    if (doneFlag != nullptr) *doneFlag = 1;
    d.stringOnly = stringOnly;
    d.convertReply = convertReply;
    d.targetCode = targetCode;
    d.tempPath.clear();
    d.errorTitle.clear();
    d.errorMessage.clear();
    d.errorHint.clear();

    d.urlFileName = UrlFileName(url);
    if (d.urlFileName.empty() || d.urlFileName == "." || d.urlFileName == ".." ||
        d.urlFileName.find('\\') != std::string::npos) {
        Close(d, LocalizeText("URLにファイル名が指定されていません"), FormatString("URL : %s", url.c_str()), "");
        return true;
    }
    // Stricter than other event names, which may start with ".." ("..x"); where the paths lead is
    // the game-path API's to decide.
    if (savePath.find("..") != std::string::npos) {
        RefuseSavePath(d);
        return true;
    }
    d.targetPath = CollapseSeparators(savePath);
    d.finalPath = d.targetPath.empty() || d.targetPath.back() == '/' ? d.targetPath + d.urlFileName : d.targetPath;
    std::string resolved;
    if (!ResolveGamePath(d.targetPath, resolved) || !ResolveGamePath(d.finalPath, resolved) ||
        !ResolveGamePath(d.urlFileName + "_tmp", resolved)) {
        RefuseSavePath(d);
        return true;
    }
    const size_t slash = d.targetPath.rfind('/');
    if (slash != std::string::npos && slash > 0) CreateGameFolders(d.targetPath.substr(0, slash));

    // Progress starts from 0 and the code from -1; the status the game reads waits for the next poll.
    d.published = DownloadPublished{.status = d.published.status};
    d.placement = DownloadPlacement{};
    d.requested = false;
    d.status = 0;

    if (!stringOnly) {
        for (int i = 0; i < kTempAttempts && d.tempFd < 0; ++i) {
            const std::string name = d.urlFileName + "_tmp" + (i == 0 ? std::string() : std::to_string(i));
            d.tempFd = OpenGameFile(name, O_WRONLY | O_CREAT | O_TRUNC);
            if (d.tempFd >= 0) d.tempPath = name;
        }
        if (d.tempFd < 0) {
            // Reported at the next poll, like every failure of the request.
            d.errorTitle = LocalizeText("ネット接続エラー：一時ファイルが作成できませんでした");
            d.errorMessage = d.urlFileName + "_tmp";
            d.status = -1;
            return true;
        }
    }

    HttpRequest request;
    request.url = url;
    request.post = isPost;
    if (isPost) {
        request.contentType = "application/x-www-form-urlencoded";
        request.body = postData;
        const size_t open = postData.find("<<CONTENT>>");
        const size_t close = open == std::string::npos ? open : postData.find("<<CONTENT_END>>", open + 11);
        if (close != std::string::npos) {
            request.contentType = postData.substr(open + 11, close - open - 11);
            request.body = postData.substr(close + 15);
        }
    }
    request.proxyHost = g_ProxyHost;
    request.proxyPort = g_ProxyPort;
    request.outputFd = d.tempFd;
    request.keepText = targetCode >= 1;
    request.textLimit = kUnannounced;
    request.stallSeconds = d.stallSeconds;
    // The worker reads the request's fields but never writes them; the frame thread changes them
    // only after joining it.
    request.onReceived = [&d, localeName = std::string(g_LocaleNames[g_TextCodePage])](const std::atomic<bool>& stop) {
        return PlaceReply(*d.transfer, d, localeName, d.placement, stop);
    };
    d.requested = d.transfer->Start(std::move(request));
    if (!d.requested) d.status = -1;
    return true;
}

void PollDownload() {
    NetDownload& d = Service();
    if (d.busy && d.status == 0 && d.transfer->Finished()) Finish(d);
    Publish(d);
    if (!d.busy || d.status == 0) return;
    if (d.status == -1) {
        Close(d, d.errorTitle, d.errorMessage, d.errorHint);
        d.published.status = -1;
        return;
    }
    if (d.targetCode > 0) g_Variables.SetString(d.targetCode, nullptr, std::move(d.replyText));
    d.replyText.clear();
    d.tempPath.clear();
    d.busy = false;
    ReleaseWaiter(d);
}

void AbortDownload() {
    NetDownload& d = Service();
    if (!d.busy || !d.requested) return;
    // Only a worker that still runs is stopped; a reply it has already placed (also one placed while
    // it was being stopped) is left for the next poll to hand over.
    const bool ended = d.transfer->Finished();
    if (!ended) d.transfer->Abort();
    if (ended || d.transfer->Succeeded()) return;
    Close(d, "", "", "");
    d.published.status = -1;
}

void SetDownloadStallSeconds(int seconds) { Service().stallSeconds = seconds; }

void ForgetDownloadWaiter(const int32_t* doneFlag) {
    NetDownload& d = Service();
    if (doneFlag != nullptr && d.doneFlag == doneFlag) d.doneFlag = nullptr;
}

void ResetPublishedDownloadStatus() {
    DownloadPublished& p = Service().published;
    p.status = 0;
    p.httpCode = -1;
}

int32_t PublishedDownloadValue(int32_t index) {
    const DownloadPublished& p = Service().published;
    switch (index) {
    case 43: return p.received;
    case 44: return p.expected;
    case 45: return p.bytesPerSecond;
    case 46: return p.elapsed;
    case 47: return p.remaining;
    case 48: return p.status;
    case 51: return p.httpCode;
    default: return 0;
    }
}
