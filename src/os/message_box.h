#pragma once
// Modal message boxes. With no display, or with DUNRO_NONINTERACTIVE=1, the box is written to stderr
// within its budget (os/error_output.h) and its default answer (OK / Yes) is taken.
#include <functional>
#include <string>

constexpr int kMbOk = 0, kMbOkCancel = 1, kMbYesNo = 4;
// Icons may be or-ed into the buttons value.
constexpr int kMbIconError = 0x10, kMbIconWarning = 0x30, kMbIconInformation = 0x40;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

// True when nobody can answer a box (no display, offscreen video, or DUNRO_NONINTERACTIVE=1): boxes
// and modal screens then take their default answer instead of blocking.
bool IsNonInteractive();

// Returns 1 OK, 2 Cancel, 6 Yes, 7 No. "\r\n" in the text is shown as "\n".
int ShowMessageBox(const std::string& captionUtf8, const std::string& textUtf8, int buttons);

// How a box run in a child process ended.
enum class BoxChildEnd {
    kAnswered,  // the child gave its answer
    kStopped,   // a stop signal arrived first: the child and all it started were ended
    kNotShown,  // no child, or it ended without an answer (no box could be shown)
};
struct BoxChildResult {
    BoxChildEnd end = BoxChildEnd::kNotShown;
    int answer = 0;
};

// Runs `show` in a child process in a process group of its own and waits for the answer it returns
// (-1: no box shown). A box holds the program until answered, and the library's own box may wait in
// a child of its own; a stop signal must still end the program, so the wait looks at it between
// short polls and, on one, ends the whole group and reaps the child. The stop stays pending.
[[nodiscard]] BoxChildResult RunBoxInChild(const std::function<int()>& show);
