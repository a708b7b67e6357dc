#pragma once
// Test seam: an unpack reports each step of the phases that write no file data (the names read
// first, then the entries staged, their flush, the folders made, the targets checked, the files moved
// and the folders synced), with the stop it reads, so a test can hold it in any phase and see what
// runs after a stop. Steps come from the unpacking thread, except the flush's (kFlushStaged, from the
// thread that flushes) and the removal of a work folder's entries (kRemoveWorkEntry, no stop), which
// may come from several threads at once.
#include <atomic>
#include <functional>

enum class UnpackStep {
    kReadName,
    kStageEntry,
    kFlushStaged,
    kMakeFolder,
    kCheckTarget,
    kMoveFile,
    kSyncFolder,
    kRemoveWorkEntry,
    // The sweep's look at the stop while it reads a folder's listing for its name filter (no stop
    // passed), while it reads the game folder for work folders, and while it lists a work folder to
    // remove it.
    kSweepListingPiece,
    kSweepScanPiece,
    kRemoveListingPiece
};

// Set before the unpack starts and cleared after it has ended; an empty hook turns the seam off.
void SetUnpackStepHookForTest(std::function<void(UnpackStep, const std::atomic<bool>* stop)> hook);
void NoteUnpackStep(UnpackStep step, const std::atomic<bool>* stop);
