#pragma once
// The download service: one HTTP or HTTPS request at a time on a worker thread, whose reply becomes
// a file in the game folder, a string variable or an unpacked zip archive. These functions run on the
// frame thread; the worker streams the reply and then places it (copies the file, unpacks the
// archive, converts the text) before the request counts as finished, so a poll never waits on it.
#include <cstdint>
#include <string>

// False only while another request runs (nothing changes then). A refused request is reported (or
// not) and ends at once; the result is still true.
bool StartDownload(const std::string& url, const std::string& savePath, bool stringOnly, int32_t targetCode,
                   int32_t* doneFlag, bool isPost, const std::string& postData, bool convertReply);
// Once per frame: finishes an ended request and publishes progress and status (system values).
void PollDownload();
// Abandons a running request: the worker is stopped (between archive entries when unpacking) and
// joined, its temporary file deleted, and no existing file changes. A request whose worker has
// already ended, or whose files are all in place already, is left for the next poll to finish.
void AbortDownload();
// Every worker, the running one and those a stop set aside, is told to stop, and each is joined as
// it ends. The wait is at most `budgetMs`, or `cleanUpBudgetMs` while a worker is cleaning up
// (putting back what it placed and removing what it staged, which is what leaves the game folder as
// it was). True when none is left; false when one still runs, and may still use anything the
// program owns, so the process must then end without destroying its statics.
bool EndDownloadWorkers(int budgetMs, int cleanUpBudgetMs = 0);

// The program's end, in one order on every way out (shut-down, the restart command, a fatal exit):
// StopDownloadsForExit while the window is still open, then the kit's shut-down (the window
// closes), then FinishDownloadsForExit.
//
// Every worker is told to stop, and given kDownloadShutdownBudgetMs: a stop reaches a worker within
// a few milliseconds in every phase, and a transfer's within about a second.
void StopDownloadsForExit();
// A worker that is cleaning up is given up to kDownloadCleanUpBudgetMs more, with the window closed
// and the instance lock still held (no second start plays beside it). True when none is left.
// Otherwise one line on the error output says what is left, and the process must end without
// destroying its statics (EndProcessNow) or be replaced (the restart): a clean-up still making
// progress was cut short (kCleanUpCutShortLine: a slow disk), or a worker did not end
// (kEndedWithoutCleanUpLine: not cleaning up, or a clean-up that took no step for
// kDownloadCleanUpStallMs, as when its file system hangs). Either way the next start's sweep puts
// right what it left, from its work folder and that folder's journal.
bool FinishDownloadsForExit();
constexpr int kDownloadShutdownBudgetMs = 400;
// The clean-up's cost is one removal or rename per file and folder of the archive, which on an
// ext4 disk mounted with discard takes about a millisecond each: the undo of a 20,000-entry archive
// takes tens of seconds there, and may outlast this wait while it still makes progress; on tmpfs it
// takes a tenth of that.
constexpr int kDownloadCleanUpBudgetMs = 60000;
// A clean-up that took no step for this long at the end of its wait counts as not moving.
constexpr int kDownloadCleanUpStallMs = 5000;
// How long a reply may stay under 1 byte per second before it fails (60 unless a test lowers it).
void SetDownloadStallSeconds(int seconds);
// An interpreter that goes away must never be written: its wait field is unlinked.
void ForgetDownloadWaiter(const int32_t* doneFlag);
// System values 43 to 48 and 51 as last published.
int32_t PublishedDownloadValue(int32_t index);
// The game's reset: the status reads 0 and the code -1 until the next poll and request publish
// them again; the progress values stay as they were.
void ResetPublishedDownloadStatus();
