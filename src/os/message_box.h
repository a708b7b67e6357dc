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

struct BoxRequest {
    std::string caption;
    std::string text;
    int buttons = kMbOk;
};

// How a box run in a process of its own ended.
enum class BoxChildEnd {
    kAnswered,    // the box process gave its answer
    kStopped,     // a stop signal arrived first: the box process and all it started were ended
    kNotShown,    // it ended without an answer (no box could be shown, or it was killed)
    kNotStarted,  // it could not be started (the program could not be executed)
};
struct BoxChildResult {
    BoxChildEnd end = BoxChildEnd::kNotStarted;
    int answer = 0;
};

// Once the game window is open, a box shown from this process (or a fork of it) would share the
// game's display connection, and anything the box sends on it breaks the game's. So a box runs in
// `program` executed afresh (the program's own binary, /proc/self/exe), in its box-only mode: it
// opens its own display, shows the one box and writes back the button. Its process group is its own,
// so that ending the group also ends what the library forks for the box; a stop signal is looked at
// between short polls and ends the group at once (the stop stays pending). A box process that ends
// without answering (killed by another program, or no box could be drawn) is noticed by its end, not
// by its channel, which what it forked may still hold.
[[nodiscard]] BoxChildResult RunBoxProcess(const char* program, const BoxRequest& request);

// The box-only mode. When the environment hands this process a box channel from its parent, takes
// it (close-on-exec from here on) and returns it; else -1. The variable goes either way: a value
// left exported by the player does not name this process's parent and starts the game as usual.
int TakeBoxChannel();
// Reads the request from the channel, shows it with `show` and writes back the answer `show` gives
// (-1: none shown, nothing written). The exit code of the box-only mode: 0 answered, 1 otherwise.
int ServeBoxChannel(int channel, const std::function<int(const BoxRequest&)>& show);
// ServeBoxChannel with the library's box, its output kept off the game's error output.
int RunBoxMode(int channel);
