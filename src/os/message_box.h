#pragma once
// Modal message boxes. A box answers what the player pressed (closing it counts as Cancel, or No).
// A box nobody answered answers its refusing button: No for Yes/No, Cancel for OK/Cancel, OK for an
// OK box. That holds wherever no answer comes: with no display, offscreen video or
// DUNRO_NONINTERACTIVE=1 (the box is then written to stderr within its budget, os/error_output.h,
// with the answer taken), a box a stop closed, a box process that ended without an answer (killed,
// nothing drawn) and a box the library could not show. So a caller acts on a granting answer only
// when the player gave it.
#include <sys/types.h>

#include <functional>
#include <string>

#include "os/own_program.h"

constexpr int kMbOk = 0, kMbOkCancel = 1, kMbYesNo = 4;
// Icons may be or-ed into the buttons value.
constexpr int kMbIconError = 0x10, kMbIconWarning = 0x30, kMbIconInformation = 0x40;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

// True when nobody can answer a box (no display, offscreen video, or DUNRO_NONINTERACTIVE=1): boxes
// and modal screens then take their unanswered answer instead of blocking.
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
// `command` in its box-only mode: it opens its own display, shows the one box and writes back the
// button. ShowMessageBox runs this program afresh (OwnProgramCommand: through the dynamic loader
// when the game was started through it, given the program's own file by a descriptor); where that
// file cannot be told, the box is shown in this process. What bounds the box process:
// - the request, caption and text cut to 16 and 64 KiB, is written whole before it starts, so
//   nothing waits on a box process that does not read;
// - it gets the channel and no other descriptor of the game's; its standard output and error go to
//   /dev/null from before its exec, so neither it nor the loader that runs it writes on the game's
//   error output, which has one bounded writer;
// - its process group is its own, so that ending the group also ends what the library forks for the
//   box. This side looks every 50 ms at the stop, the channel and the box process's end (not only the
//   channel, which what it forked may still hold): a stop ends the group at once (the stop stays
//   pending), and so does an answer or the box process's end. Its own side ends the group when the
//   game dies (see RunBoxMode).
// Whatever ends without an answer says so in the result; ShowMessageBox then takes the refusing
// button.
[[nodiscard]] BoxChildResult RunBoxProcess(const ProgramCommand& command, const BoxRequest& request);

// The box-only mode's channel and the game that handed it over.
struct BoxChannel {
    int fd = -1;
    pid_t parent = 0;
};

// The box-only mode. When the environment hands this process a box channel from its parent, takes
// it (close-on-exec from here on) and returns it; else fd -1. The variable goes either way: a value
// left exported by the player does not name this process's parent and starts the game as usual.
BoxChannel TakeBoxChannel();
// Reads the request from the channel, shows it with `show` and writes back the answer `show` gives
// (-1: none shown, nothing written). The exit code of the box-only mode: 0 answered, 1 otherwise.
int ServeBoxChannel(int channel, const std::function<int(const BoxRequest&)>& show);
// The library's box, in this process; -1 when it could not be shown.
int ShowLibraryBox(const BoxRequest& request);
// ServeBoxChannel, in a process that leads its own process group (the box process always does:
// RunBoxProcess makes the group; anything else gets 1 at once, nothing shown).
// The game's death, and a stop sent to this process, end the whole group, the library's forked box
// with it, so no box outlives its game; a game already gone ends it before anything is shown.
int RunBoxMode(const BoxChannel& channel, const std::function<int(const BoxRequest&)>& show = ShowLibraryBox);
