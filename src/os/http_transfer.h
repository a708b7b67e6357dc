#pragma once
// One HTTP or HTTPS request on its own thread (libcurl). Certificates are always verified; the
// reply streams into a file descriptor and/or memory. Progress is readable from any thread; the
// result only once Finished() is true.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct HttpRequest {
    std::string url;
    bool post = false;
    std::string contentType;  // POST only; cut at its first CR or LF
    std::string body;         // POST only
    // "NO" connects directly; another host goes through host:port; empty uses libcurl's
    // environment proxies.
    std::string proxyHost;
    std::string proxyPort;
    int outputFd = -1;          // not owned; -1 writes no file
    // The folder the output file lies in: a reply that would leave less than kDiskReserveBytes
    // free there fails (an announced length at once).
    std::string outputFolder;
    bool keepText = false;      // keep the reply up to its first zero byte in memory
    int64_t textLimit = 100000000;  // a kept text longer than this fails the request
    // A reply slower than 1 byte per second for this long fails the request (a server that sends
    // headers and then nothing must not keep a waiting game waiting for ever).
    int stallSeconds = 60;
    // Runs on the worker once a 200 reply has been received and written whole, before the transfer
    // counts as finished; its result is the transfer's. `stop` is set by Abort and Stop.
    std::function<bool(const std::atomic<bool>& stop)> onReceived;
    // Runs last on the worker, whatever the outcome (clean-up that must not wait for the frame
    // thread).
    std::function<void()> onEnded;
};

class HttpTransfer {
public:
    HttpTransfer() = default;
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // False when a transfer is still attached (Join or Abort it first), or when no thread could be
    // started (onEnded has then run on the caller's thread).
    bool Start(HttpRequest request);
    bool Started() const { return worker_.joinable(); }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Asks the worker to stop and waits for it; the transfer then counts as failed, unless the
    // reply had already been received and placed.
    void Abort();
    // Asks the worker to stop and waits at most `budgetMs` for it to end; true when it has ended
    // (and was joined). Otherwise it goes on ending on its own: keep this object until Finished().
    bool Stop(int budgetMs);
    // Waits for the worker and detaches it; afterwards Start may run again.
    void Join();

    int64_t Received() const { return received_.load(std::memory_order_relaxed); }
    int64_t Expected() const { return expected_.load(std::memory_order_relaxed); }  // -1 not announced
    int HttpCode() const { return httpCode_.load(std::memory_order_relaxed); }      // -1 before the reply
    // The reply's status and headers are in (the first body byte arrived, or the transfer ended).
    bool Replied() const { return replied_.load(std::memory_order_acquire); }
    // Milliseconds from Start to the last read of body bytes; 0 before the first.
    int64_t MsAtLastRead() const { return msAtLastRead_.load(std::memory_order_relaxed); }

    // Valid once Finished(): the reply was 200 and fully received and written.
    bool Succeeded() const { return succeeded_; }
    // Valid once Finished(): the worker failed on an exception (or no thread could start).
    bool Faulted() const { return faulted_; }
    std::string TakeText() { return std::move(text_); }

private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, int64_t, int64_t, int64_t, int64_t);
    size_t Write(const char* data, size_t bytes);
    void Run();
    bool Transfer();

    HttpRequest request_;
    std::thread worker_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int64_t> received_{0};
    std::atomic<int64_t> expected_{-1};
    std::atomic<int> httpCode_{-1};
    std::atomic<bool> replied_{false};
    std::atomic<int64_t> msAtLastRead_{0};
    int64_t startedAt_ = 0;  // steady clock, ms
    // Written by the worker only; read after Finished().
    bool succeeded_ = false;
    bool faulted_ = false;
    bool writeFailed_ = false;
    bool textEnded_ = false;
    bool replyChecked_ = false;
    int64_t flushed_ = 0;  // output bytes already written out to the disk
    std::string text_;
    void* curl_ = nullptr;
};

// Where tests point libcurl at their own CA file ("DUNRO_CA_FILE"); empty uses the system store.
std::string HttpCaFile();

