#pragma once
// The way out when a download worker cannot end in time (its file system hangs, or a clean-up
// outlasts even the longer wait it is given) and may still use the program's statics: a line says
// so on the error output, the output is flushed and the process ends at once, with no static
// destructor or exit handler run (they would free what that thread reads).
inline constexpr const char kEndedWithoutCleanUpLine[] = "dunro: a worker did not end; ending without clean-up";
[[noreturn]] void EndProcessNow(int code);
