#pragma once
// The download service's record. Only net_download.cpp works with it; it is defined among the
// program-wide objects (app/globals.cpp) so that it outlives every interpreter, whose destructor
// unlinks its wait field here.
#include <cstdint>
#include <memory>
#include <string>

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

struct NetDownload {
    bool busy = false;
    bool stringOnly = false;
    bool convertReply = false;
    bool requested = false;  // the transfer was started for the current request
    int32_t targetCode = 0;
    int32_t* doneFlag = nullptr;
    int status = -1;  // -1 failed or idle, 0 running, 1 finished
    std::string urlFileName;
    std::string targetPath;  // the save path, "/" separated
    std::string finalPath;
    std::string tempPath;
    int tempFd = -1;
    std::string errorTitle;
    std::string errorMessage;
    std::string errorHint;
    std::string replyText;
    DownloadPublished published;
    DownloadPlacement placement;
    int stallSeconds = 60;
    // Last, so it is destroyed (and its worker joined) before anything the worker writes.
    std::unique_ptr<HttpTransfer> transfer = std::make_unique<HttpTransfer>();
};

extern NetDownload g_NetDownload;
