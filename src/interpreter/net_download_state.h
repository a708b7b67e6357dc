#pragma once
// The download service's record. Only net_download.cpp works with it; it is defined among the
// program-wide objects (app/globals.cpp) so that it outlives every interpreter, whose destructor
// unlinks its wait field here.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/game_placement.h"
#include "os/http_transfer.h"

// Every value the game reads about downloads (system values 43 to 48 and 51), kept here alone: the
// service outlives the game state that a reset replaces.
struct DownloadPublished {
    int32_t received = 0;
    int32_t expected = 0;
    int32_t bytesPerSecond = 0;
    int32_t elapsed = 0;
    int32_t remaining = 0;
    int32_t status = 0;     // the request's status as of the last poll (or abort)
    int32_t httpCode = -1;  // the last request's HTTP status, -1 until its reply
};

// Written by the worker while it places the reply; read on the frame thread only after the
// transfer has finished (or been joined).
struct DownloadPlacement {
    enum class Outcome { kNone, kPlaced, kFailed, kCopyFailed };
    Outcome outcome = Outcome::kNone;
    std::string replyText;
};

// One request as its worker sees it: what it captured at the start, the files it writes and what it
// found. Shared by the frame thread and the worker; a worker that was given up on (a stop that
// takes longer than a frame allows) keeps it until it has ended and cleaned up.
struct DownloadJob {
    DownloadJob() = default;
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    int32_t targetCode = 0;
    bool stringOnly = false;
    bool convertReply = false;
    std::string targetPath;  // the save path, "/" separated
    std::string finalPath;
    std::string localeName;
    GameWorkFolder work;  // holds the reply until it is placed (never for a text reply)
    int replyFd = -1;
    // Written by the worker; read on the frame thread only after it has finished.
    DownloadPlacement placement;
    // Set by the worker once every file is in place (the syncs that follow may be cut short by a
    // stop): the change is whole, so a stop that cannot wait for the worker still reports it done.
    // The reply text is final by then.
    std::atomic<bool> placed{false};
    // Counted by the worker once it undoes what it placed or removes its files, and at each file or
    // folder it puts back or removes: not 0, all it has left is that clean-up, which the program's
    // end waits for longer than for a transfer, and a growing count says it still moves.
    std::atomic<uint64_t> cleanUpSteps{0};
};

// A worker that was stopped but had not ended in time, with the job it cleans up.
struct StoppingWorker {
    std::unique_ptr<HttpTransfer> transfer;
    std::shared_ptr<DownloadJob> job;
    // The program's end watches its clean-up: the count last seen and the tick it was first seen at.
    uint64_t cleanUpStepsSeen = 0;
    uint32_t cleanUpStepSeenAt = 0;
};

struct NetDownload {
    bool busy = false;
    bool requested = false;  // the transfer was started for the current request
    int32_t* doneFlag = nullptr;
    int status = -1;  // -1 failed or idle, 0 running, 1 finished
    std::string urlFileName;
    std::string errorTitle;
    std::string errorMessage;
    std::string errorHint;
    std::string replyText;
    DownloadPublished published;
    int stallSeconds = 60;
    std::shared_ptr<DownloadJob> job;
    // Workers that were stopped but had not ended in time; each ends on its own and is joined once
    // it has.
    std::vector<StoppingWorker> stopping;
    // Last, so it is destroyed (and its worker joined) before anything the worker writes.
    std::unique_ptr<HttpTransfer> transfer = std::make_unique<HttpTransfer>();
};

extern NetDownload g_NetDownload;
