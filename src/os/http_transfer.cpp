/*
 * Runs one HTTP GET or POST through libcurl on a worker thread and streams a 200 reply's body into
 * an output descriptor, an in-memory text capped at textLimit, or both. Start resets every field
 * the worker shares with pollers and launches Run. Run calls Transfer, then onReceived on success,
 * then onEnded, and only last publishes replied_ and finished_ with release stores. The owner ends
 * a transfer with Abort, which blocks until the join, or with Stop and a time budget. OnProgress
 * turns abort_ into a libcurl abort, and Write refuses every byte once it is set.
 */
#include "os/http_transfer.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/atomic_file.h"
#include "os/disk_space.h"
#include "os/stop_signals.h"

namespace {

void InitCurlOnce() {
    static std::once_flag once;
    // The once_flag makes the global init run a single time across all transfers, on the starting
    // thread, before any worker creates an easy handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An https request never continues in plain text; an http one may move to either.
const char* RedirectSchemes(const std::string& url) {
    return ::strncasecmp(url.c_str(), "https:", 6) == 0 ? "https" : "http,https";
}

}  // namespace

std::string HttpCaFile() {
    const char* file = std::getenv("DUNRO_CA_FILE");
    return file != nullptr ? file : "";
}

HttpTransfer::~HttpTransfer() { Abort(); }

bool HttpTransfer::Start(HttpRequest request) {
    // A second Start is refused while a worker is still joinable, even one that has finished, so
    // Join, Abort or Stop must come first.
    if (worker_.joinable()) return false;
    InitCurlOnce();
    request_ = std::move(request);
    abort_ = false;
    finished_ = false;
    received_ = 0;
    expected_ = -1;
    httpCode_ = -1;
    replied_ = false;
    msAtLastRead_ = 0;
    startedAt_ = SteadyMs();
    succeeded_ = false;
    faulted_ = false;
    writeFailed_ = false;
    textEnded_ = false;
    replyChecked_ = false;
    flushed_ = 0;
    text_.clear();
    try {
        const StopSignalsHeldForNewThreads held;
        worker_ = std::thread([this] { Run(); });
    } catch (const std::exception&) {
        // When the thread cannot be made, the end is reported on this thread in Run's order:
        // onEnded first, then finished_, so a poll sees a faulted end.
        faulted_ = true;
        if (request_.onEnded) request_.onEnded();
        finished_.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

void HttpTransfer::Abort() {
    abort_ = true;
    Join();
}

bool HttpTransfer::Stop(int budgetMs) {
    if (!worker_.joinable()) return true;
    abort_ = true;
    const int64_t until = SteadyMs() + budgetMs;
    while (!Finished() && SteadyMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!Finished()) return false;
    Join();
    return true;
}

void HttpTransfer::Join() {
    if (worker_.joinable()) worker_.join();
}

size_t HttpTransfer::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    // Nothing may be thrown through libcurl's C frames: a failure here fails the transfer.
    try {
        // Any return other than size * count makes libcurl end the transfer with a write error;
        // every failure here returns 0 for that reason.
        return t->Write(data, size * count);
    } catch (const std::exception&) {
        t->writeFailed_ = true;
        t->faulted_ = true;
        return 0;
    }
}

size_t HttpTransfer::Write(const char* data, size_t bytes) {
    if (abort_.load(std::memory_order_relaxed)) return 0;
    // Runs on the first chunk only, which is the first moment the reply's code and length are
    // known; expected_ stays -1 when the length is unknown.
    if (!replyChecked_) {
        // Only a 200 reply is kept; any other body is never written.
        replyChecked_ = true;
        long code = 0;
        curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_RESPONSE_CODE, &code);
        httpCode_ = static_cast<int>(code);
        curl_off_t length = -1;
        curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        expected_ = length;
        replied_.store(true, std::memory_order_release);
        if (code != 200) return 0;
        // A length that cannot fit fails before anything is written; a kept text gets its room at once.
        if (request_.outputFd >= 0 && length > 0 && !LeavesDiskReserve(request_.outputFolder, length)) {
            writeFailed_ = true;
            return 0;
        }
        // The reservation is the smaller of the two sizes: a 10 MB reply with a 1 MB textLimit
        // reserves 1 MB.
        if (request_.keepText && length > 0) text_.reserve(static_cast<size_t>(std::min<int64_t>(length, request_.textLimit)));
    }
    if (request_.outputFd >= 0) {
        // Each chunk is checked against the reserve again, so a reply with no length, or a wrong
        // one, still fails when the disk runs low.
        if (!LeavesDiskReserve(request_.outputFolder, static_cast<int64_t>(bytes)) ||
            !WriteAllToFd(request_.outputFd, std::string_view(data, bytes))) {
            writeFailed_ = true;
            return 0;
        }
        FlushBehind(request_.outputFd, flushed_, received_.load(std::memory_order_relaxed) + static_cast<int64_t>(bytes));
    }
    if (request_.keepText && !textEnded_) {
        // The text ends at the first NUL byte: the chunk "ab\0cd" keeps "ab" and sets textEnded_.
        // Later chunks still reach the file, but none reach the text.
        const void* zero = std::memchr(data, 0, bytes);
        const size_t keep = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : bytes;
        // Going over textLimit fails the whole transfer instead of cutting the text short.
        if (static_cast<int64_t>(text_.size() + keep) > request_.textLimit) {
            writeFailed_ = true;
            return 0;
        }
        text_.append(data, keep);
        if (zero != nullptr) textEnded_ = true;
    }
    received_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
    // Milliseconds since Start at the latest chunk, which a poller can compare with now to spot a
    // stall.
    msAtLastRead_.store(SteadyMs() - startedAt_, std::memory_order_relaxed);
    return bytes;
}

int HttpTransfer::OnProgress(void* self, int64_t, int64_t, int64_t, int64_t) {
    // A nonzero return makes libcurl abort the transfer, so an abort also ends a request that is
    // connecting or waiting and receiving no data.
    return static_cast<HttpTransfer*>(self)->abort_.load(std::memory_order_relaxed) ? 1 : 0;
}

void HttpTransfer::Run() {
    bool ok = false;
    // An exception (an allocation that failed, say) fails the request; it never ends the program.
    try {
        ok = Transfer();
        // The reply is counted before onReceived runs, so pollers see it while that step works.
        if (ok) replied_.store(true, std::memory_order_release);
        // Once placed, the reply counts even when an abort came meanwhile; the step itself watches it.
        if (ok && request_.onReceived) ok = request_.onReceived(abort_);
    } catch (const std::exception&) {
        ok = false;
        faulted_ = true;
    }
    // Stored before onEnded, so the callback can read the outcome.
    succeeded_ = ok;
    try {
        if (request_.onEnded) request_.onEnded();
    } catch (const std::exception&) {
    }
    // A failed request's headers count only now, with its end, so no poll sees them while it ends.
    replied_.store(true, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
}

bool HttpTransfer::Transfer() {
    CURL* curl = curl_easy_init();
    curl_ = curl;
    curl_slist* headers = nullptr;
    bool ok = false;
    if (curl != nullptr) {
        curl_easy_setopt(curl, CURLOPT_URL, request_.url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Yorb RPG EDITOR");
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, RedirectSchemes(request_.url));
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Fewer than 1 byte per second for stallSeconds aborts the transfer; a stallSeconds of 0
        // or less becomes 1 second.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, request_.stallSeconds)));
        // Keeps libcurl from using signals for its timeouts, which a worker thread requires.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        const std::string caFile = HttpCaFile();
        if (!caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
            // With CAPATH cleared, peers are verified only against the named file.
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }
        // "NO" turns off every proxy: NOPROXY "*" also overrides proxy settings taken from the
        // environment.
        if (request_.proxyHost == "NO") {
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        } else if (!request_.proxyHost.empty()) {
            const std::string proxy = request_.proxyHost + ":" + request_.proxyPort;
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        }
        if (request_.post) {
            // The type is cut at its first CR or LF so it cannot add header lines:
            // "text/plain\r\nX: y" becomes "text/plain".
            const std::string type = request_.contentType.substr(0, request_.contentType.find_first_of("\r\n"));
            headers = curl_slist_append(headers, ("Content-Type: " + type).c_str());
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request_.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        } else {
            headers = curl_slist_append(headers, "Accept: */*");
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

        const CURLcode result = curl_easy_perform(curl);
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        // A code of 0 means no reply came, and it is stored as -1.
        httpCode_ = code > 0 ? static_cast<int>(code) : -1;
        // When Write never ran (an empty body, or a failure before any reply), the length is read
        // here instead.
        if (!replyChecked_) {
            curl_off_t length = -1;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            expected_ = length;
        }
        // Success requires libcurl's success, a 200 reply, no failed write and no abort.
        ok = result == CURLE_OK && code == 200 && !writeFailed_ && !abort_.load();
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
    // Cleared after cleanup so nothing reads a freed handle.
    curl_ = nullptr;
    return ok;
}
