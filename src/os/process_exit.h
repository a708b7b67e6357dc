#pragma once
// The way out when a download worker is still running at the program's end and may still use the
// program's statics: the output is flushed and the process ends at once, with no static destructor
// or exit handler run (they would free what that thread reads). The next start's sweep puts right
// what the worker left.
//
// What the program's end says on the error output about such a worker, a line that is true for it:
// its clean-up was still making progress when the wait for it ran out (a slow disk), or it did not
// end (it was not cleaning up, or its clean-up no longer moved).
inline constexpr const char kCleanUpCutShortLine[] =
    "dunro: a download's clean-up was cut short while it still made progress; the next start finishes it";
inline constexpr const char kEndedWithoutCleanUpLine[] = "dunro: a worker did not end; ending without clean-up";
[[noreturn]] void EndProcessNow(int code);
