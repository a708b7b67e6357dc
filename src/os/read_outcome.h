#pragma once
// What a read of a whole file came to. Only kRead brought bytes; the rest leave the caller's buffer
// empty and say why, so that a caller can tell a file that is not there (which a writer may make)
// from one that is there but could not be read (which nothing may write over).
enum class ReadOutcome {
    kRead,
    kMissing,   // no such file, or a name the door refuses as if there were none
    kTooLarge,  // above the reader's bound; nothing of it was read
    kStopped,   // a stop signal cut the read short; the stop counts as taken
    kFailed,    // there, but unreadable: not a regular file, no permission, short, out of memory
};
