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
// The program's end (shut-down, the restart command, a fatal exit): every worker, the running one
// and those a stop set aside, is told to stop, and each is joined as it ends. The wait is at most
// `budgetMs`, or `cleanUpBudgetMs` while a worker is cleaning up (putting back what it placed and
// removing what it staged, which is what leaves the game folder as it was). True when none is left;
// false when one still runs, and may still use anything the program owns, so the process must then
// end without destroying its statics.
bool EndDownloadWorkers(int budgetMs, int cleanUpBudgetMs = 0);
// The wait the program's end allows the workers while the window is still open: a stop reaches a
// worker within a few milliseconds in every phase, and a transfer's within about a second.
constexpr int kDownloadShutdownBudgetMs = 400;
// The wait for a clean-up, once the window is closed (the instance lock is still held, so no second
// start plays beside it). Its cost is one removal or rename per file and folder of the archive, which
// on an ext4 disk mounted with discard takes about a millisecond each: the undo of a 20,000-entry
// archive takes tens of seconds there, and a tenth of that on tmpfs. Only a worker whose file system
// hangs outlasts it; the process then ends at once, and the next start's sweep finishes the undo.
constexpr int kDownloadCleanUpBudgetMs = 60000;
// How long a reply may stay under 1 byte per second before it fails (60 unless a test lowers it).
void SetDownloadStallSeconds(int seconds);
// An interpreter that goes away must never be written: its wait field is unlinked.
void ForgetDownloadWaiter(const int32_t* doneFlag);
// System values 43 to 48 and 51 as last published.
int32_t PublishedDownloadValue(int32_t index);
// The game's reset: the status reads 0 and the code -1 until the next poll and request publish
// them again; the progress values stay as they were.
void ResetPublishedDownloadStatus();
