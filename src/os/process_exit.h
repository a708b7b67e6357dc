#pragma once
// The way out when a thread that could not be stopped in time may still use the program's statics:
// the output is flushed and the process ends at once, with no static destructor or exit handler
// run (they would free what that thread reads).
[[noreturn]] void EndProcessNow(int code);
