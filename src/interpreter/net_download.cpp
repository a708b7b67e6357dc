#include "interpreter/net_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "interpreter/net_download_state.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/clock.h"
#include "os/error_output.h"
#include "os/code_page.h"
#include "os/format.h"
#include "os/game_path.h"
#include "os/game_placement.h"
#include "os/http_transfer.h"
#include "os/process_exit.h"
#include "os/saturate.h"
#include "os/zip_extract.h"
#include "services/error_report.h"
#include "services/game_ini.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "text/text_convert.h"

namespace {

constexpr int64_t kUnannounced = 100000000;  // also the most a text target keeps
// The longest the frame thread waits for a worker it stops; one that needs longer ends on its own.
constexpr int kStopBudgetMs = 100;
constexpr const char* kReplyFile = "reply";

NetDownload& Service() { return g_NetDownload; }

void ReleaseWaiter(NetDownload& d) {
    if (d.doneFlag != nullptr) *d.doneFlag = 0;
    d.doneFlag = nullptr;
}

// Workers that were given up on are joined once they have ended.
void JoinStoppedWorkers(NetDownload& d) {
    std::erase_if(d.stopping, [](const StoppingWorker& w) {
        if (!w.transfer->Finished()) return false;
        w.transfer->Join();
        return true;
    });
}

// A worker that has not ended is set aside with its job (which it cleans up itself) and the service
// gets a fresh transfer.
void SetAside(NetDownload& d) {
    d.stopping.push_back({.transfer = std::move(d.transfer), .job = d.job});
    d.transfer = std::make_unique<HttpTransfer>();
}

// Stops the worker within the frame's budget.
void StopWorker(NetDownload& d) {
    if (!d.transfer->Stop(kStopBudgetMs)) SetAside(d);
}

void Close(NetDownload& d, const std::string& title, const std::string& message, const std::string& hint) {
    if (!title.empty() || !message.empty() || !hint.empty()) ReportError(title, message, hint);
    StopWorker(d);
    d.job.reset();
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

bool IsUnpackTarget(int32_t targetCode) { return targetCode == -2 || targetCode == -5; }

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
            // The code too counts only with the reply: a failed request learns it as it ends.
            p.httpCode = d.transfer->HttpCode();
        }
    }
    p.status = d.status;
}

// A text reply converted a piece at a time, so a large one costs about its size twice and not the
// several times a whole wide copy would. Pieces end after a byte below 0x40, which is a character
// of its own in every code page the game can use (no trail byte is that low).
std::string ConvertReplyText(std::string text, int codePage) {
    constexpr size_t kPiece = 1 << 20;
    if (text.size() <= kPiece) return CodePageToUtf8(text, codePage);
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(start + kPiece, text.size());
        if (end < text.size()) {
            size_t cut = end;
            while (cut > start && static_cast<unsigned char>(text[cut - 1]) >= 0x40) --cut;
            end = cut > start ? cut : text.size();
        }
        out += CodePageToUtf8(std::string_view(text).substr(start, end - start), codePage);
        start = end;
    }
    return out;
}

// Runs on the worker once the reply is in: the text is converted, the file moved or the archive
// unpacked into place. Touches only its job, the transfer's text and the game-path API.
bool PlaceReply(DownloadJob& job, HttpTransfer& transfer, const std::atomic<bool>& stop) {
    using Outcome = DownloadPlacement::Outcome;
    DownloadPlacement& placement = job.placement;
    placement.outcome = Outcome::kFailed;
    if (job.targetCode >= 1) {
        std::string text = transfer.TakeText();
        placement.replyText =
            job.convertReply ? ConvertReplyText(std::move(text), CodePageFromLocaleName(job.localeName)) : std::move(text);
    }
    if (IsUnpackTarget(job.targetCode)) {
        if (!ExtractZipAtToFolder(job.work.fd(), kReplyFile, job.targetPath, CodePageFromLocaleName(job.localeName),
                                  &stop, &job.placed)) {
            return false;
        }
    } else if (!job.stringOnly) {
        GamePlacement file(job.work);
        if (::fsync(job.replyFd) != 0 || !file.Begin({}, {{kReplyFile, job.finalPath}}, &stop) ||
            !file.Place(kReplyFile, job.finalPath, true, &stop)) {
            placement.outcome = Outcome::kCopyFailed;
            return false;
        }
        job.placed.store(true, std::memory_order_release);
        if (!file.Complete(&stop)) {
            // Not made durable, and so undone: the request failed after all.
            job.placed.store(false, std::memory_order_release);
            return false;
        }
    }
    placement.outcome = Outcome::kPlaced;
    return true;
}

// The worker's last step: its files go, whatever became of the request.
void EndJob(DownloadJob& job) {
    if (job.replyFd >= 0) ::close(job.replyFd);
    job.replyFd = -1;
    job.work.Remove();
}

// A worker that failed on an exception (memory ran out, say) is told to the author in test play.
void ReportFault(NetDownload& d) {
    if (g_TestPlay == 0) return;
    d.errorTitle = FormatString(LocalizeText("ファイル %s のダウンロードに失敗しました"), d.urlFileName.c_str());
}

// The worker has ended: the reply was placed, or the request failed.
void Finish(NetDownload& d) {
    d.transfer->Join();
    Publish(d);
    using Outcome = DownloadPlacement::Outcome;
    DownloadJob& job = *d.job;
    if (d.transfer->Succeeded() && job.placement.outcome == Outcome::kPlaced) {
        d.replyText = std::move(job.placement.replyText);
        d.status = 1;
        return;
    }
    if (d.transfer->Faulted()) ReportFault(d);
    if (job.placement.outcome == Outcome::kCopyFailed) {
        d.errorTitle = LocalizeText(
            "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。");
        d.errorMessage = job.finalPath;
    }
    d.status = -1;
}

// What the program's end leaves running: nothing; only workers whose clean-up still took a step
// within kDownloadCleanUpStallMs of the wait's end; or a worker that is not cleaning up or whose
// clean-up no longer moves.
enum class WorkersLeft { kNone, kCleaningUp, kStuck };

uint64_t CleanUpSteps(const StoppingWorker& w) {
    return w.job != nullptr ? w.job->cleanUpSteps.load(std::memory_order_acquire) : 0;
}

WorkersLeft EndWorkers(int budgetMs, int cleanUpBudgetMs) {
    NetDownload& d = Service();
    // The program's tick: tests run the wait on a clock of their own.
    const uint32_t start = GetTickCount32();
    const uint32_t budget = static_cast<uint32_t>(std::max(0, budgetMs));
    const uint32_t cleanUpBudget = static_cast<uint32_t>(std::max({0, budgetMs, cleanUpBudgetMs}));
    // Every worker hears the stop before any is waited for, so they end side by side.
    if (!d.transfer->Stop(0)) SetAside(d);
    for (StoppingWorker& w : d.stopping) {
        w.transfer->Stop(0);
        w.cleanUpStepsSeen = CleanUpSteps(w);
        w.cleanUpStepSeenAt = start;
    }
    WorkersLeft left = WorkersLeft::kNone;
    for (;;) {
        JoinStoppedWorkers(d);
        if (d.stopping.empty()) break;
        // Read before the counts: every step taken before this tick is counted in this pass.
        const uint32_t now = GetTickCount32();
        bool cleaningUp = false;
        bool moving = true;
        for (StoppingWorker& w : d.stopping) {
            const uint64_t steps = CleanUpSteps(w);
            if (steps != w.cleanUpStepsSeen) {
                w.cleanUpStepsSeen = steps;
                w.cleanUpStepSeenAt = now;
            }
            cleaningUp = cleaningUp || steps > 0;
            moving = moving && steps > 0 && now - w.cleanUpStepSeenAt < static_cast<uint32_t>(kDownloadCleanUpStallMs);
        }
        if (now - start >= (cleaningUp ? cleanUpBudget : budget)) {
            left = moving ? WorkersLeft::kCleaningUp : WorkersLeft::kStuck;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (d.busy) {
        Close(d, "", "", "");
        d.published.status = -1;
    }
    return left;
}

}  // namespace

bool StartDownload(const std::string& url, const std::string& savePath, bool stringOnly, int32_t targetCode,
                   int32_t* doneFlag, bool isPost, const std::string& postData, bool convertReply) {
    NetDownload& d = Service();
    if (d.busy) return false;
    JoinStoppedWorkers(d);
    d.busy = true;
    d.doneFlag = doneFlag;
    if (doneFlag != nullptr) *doneFlag = 1;
    d.errorTitle.clear();
    d.errorMessage.clear();
    d.errorHint.clear();
    auto job = std::make_shared<DownloadJob>();
    job->stringOnly = stringOnly;
    job->convertReply = convertReply;
    job->targetCode = targetCode;
    job->localeName = g_LocaleNames[g_TextCodePage];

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
    job->targetPath = CollapseSeparators(savePath);
    job->finalPath =
        job->targetPath.empty() || job->targetPath.back() == '/' ? job->targetPath + d.urlFileName : job->targetPath;
    // An archive goes into the folder the save path names, any spelling of it ("", ".", "dl/."); the
    // URL's name is never used for it. A reply saved as a file goes to finalPath.
    const bool unpacks = IsUnpackTarget(targetCode);
    // A name the program keeps for itself is refused by the resolver; a file name that is no name
    // ("dl/ ") could never be placed, so neither is requested.
    std::string resolved;
    if (!ResolveGamePath(job->targetPath, resolved) ||
        (!unpacks && (!ResolveGamePath(job->finalPath, resolved) || (!stringOnly && SpellsAFolder(job->finalPath))))) {
        RefuseSavePath(d);
        return true;
    }
    // An archive's folders are made with its files, as one change: one that is refused leaves none.
    const size_t slash = job->targetPath.rfind('/');
    if (!unpacks && slash != std::string::npos && slash > 0) CreateGameFolders(job->targetPath.substr(0, slash));

    // Progress starts from 0 and the code from -1; the status the game reads waits for the next poll.
    d.published = DownloadPublished{.status = d.published.status};
    d.requested = false;
    d.status = 0;
    d.job = job;

    if (!stringOnly) {
        // The reply waits in a hidden folder of its own.
        if (job->work.Create()) job->replyFd = job->work.CreateFile(kReplyFile);
        if (job->replyFd < 0) {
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
    request.outputFd = job->replyFd;
    request.outputFolder = job->work.path();
    request.keepText = targetCode >= 1;
    request.textLimit = kUnannounced;
    request.stallSeconds = d.stallSeconds;
    // The worker holds its own share of the job: the frame thread may give the request up and start
    // another before this worker has ended.
    HttpTransfer* transfer = d.transfer.get();
    request.onReceived = [job, transfer](const std::atomic<bool>& stop) {
        const CleanUpReport report(job->cleanUpSteps);
        return PlaceReply(*job, *transfer, stop);
    };
    request.onEnded = [job] {
        const CleanUpReport report(job->cleanUpSteps);
        EndJob(*job);
    };
    d.requested = d.transfer->Start(std::move(request));
    if (!d.requested) {
        ReportFault(d);
        d.status = -1;
    }
    return true;
}

void PollDownload() {
    NetDownload& d = Service();
    if (!d.stopping.empty()) JoinStoppedWorkers(d);
    if (d.busy && d.status == 0 && d.transfer->Finished()) Finish(d);
    Publish(d);
    if (!d.busy || d.status == 0) return;
    if (d.status == -1) {
        Close(d, d.errorTitle, d.errorMessage, d.errorHint);
        d.published.status = -1;
        return;
    }
    if (d.job->targetCode > 0) g_Variables.SetString(d.job->targetCode, nullptr, std::move(d.replyText));
    d.replyText.clear();
    d.job.reset();
    d.busy = false;
    ReleaseWaiter(d);
}

void AbortDownload() {
    NetDownload& d = Service();
    if (!d.busy || !d.requested) return;
    // Only a worker that still runs is stopped; a reply it has already placed (also one placed while
    // it was being stopped) is left for the next poll to hand over.
    if (d.transfer->Finished()) return;
    StopWorker(d);
    if (d.transfer->Finished() && d.transfer->Succeeded()) return;
    if (d.job != nullptr && d.job->placed.load(std::memory_order_acquire)) {
        // Set aside after its files were all in place (in the syncs that follow): the change is
        // whole, so the request counts as done and the next poll hands it over.
        d.replyText = std::move(d.job->placement.replyText);
        d.status = 1;
        return;
    }
    Close(d, "", "", "");
    d.published.status = -1;
}

bool EndDownloadWorkers(int budgetMs, int cleanUpBudgetMs) {
    return EndWorkers(budgetMs, cleanUpBudgetMs) == WorkersLeft::kNone;
}

void StopDownloadsForExit() { EndWorkers(kDownloadShutdownBudgetMs, 0); }

bool FinishDownloadsForExit() {
    const WorkersLeft left = EndWorkers(kDownloadShutdownBudgetMs, kDownloadCleanUpBudgetMs);
    if (left == WorkersLeft::kNone) return true;
    // Each restart ends its workers too: a worker stuck for good is said once, not at every start.
    // Each line has its own once.
    if (left == WorkersLeft::kCleaningUp) {
        WriteErrorOutputLastLineOnce(OnceLastLine::kDownloadCleanUpCutShort, kCleanUpCutShortLine);
    } else {
        WriteErrorOutputLastLineOnce(OnceLastLine::kDownloadWorkerNotEnded, kEndedWithoutCleanUpLine);
    }
    return false;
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

DownloadJob::~DownloadJob() { EndJob(*this); }
