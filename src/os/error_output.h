#pragma once
// The program's one writer of its error output (stderr). A launcher that keeps that output in a file
// must not see it grow without end, whatever a game does in a loop: every message box, error line,
// trace and mirrored debug line draws from one budget, the error log's bound, and the first text
// that would pass it is replaced by one line that says so. The count goes on across the restart
// command's exec, so only a start by the user begins at zero.
#include <cstdint>
#include <string_view>

// As much as the error log may hold.
inline constexpr int64_t kErrorOutputMaxBytes = 1024 * 1024;

inline constexpr std::string_view kErrorOutputFullLine =
    "dunro: the error output reached the error log's size limit; later messages are not written here.\n";

// Writes `text` as given (its lines carry their own line feeds) when the budget has room for it and
// still for the closing line; otherwise writes the closing line once and nothing after it. Returns
// whether `text` was written. Safe from any thread.
bool WriteErrorOutput(std::string_view text);

// A line that must not be lost, written whatever the budget says: the program's last words on its
// way out, or why it could not start at all. It is counted, and a line feed is added.
void WriteErrorOutputLastLine(std::string_view line);
// The lines said once from the user's start on: last lines, and the kit log's refusal. Which were
// said crosses the restart's exec as one bit each in a byte, so a ninth kind does not compile rather
// than share another's bit.
enum class OnceLastLine : unsigned {
    kDownloadCleanUpCutShort,
    kDownloadWorkerNotEnded,
    kKitLogRefused,
    kPrivateFontsSkipped,
    kCount
};
inline constexpr unsigned kOnceLastLineKindsMax = 8;
static_assert(static_cast<unsigned>(OnceLastLine::kCount) <= kOnceLastLineKindsMax,
              "the once-only last lines said cross the restart in one byte");

// A last line that every restart's end would say again: said once from the user's start on, however
// many restarts follow. Returns whether it was written.
bool WriteErrorOutputLastLineOnce(OnceLastLine kind, std::string_view line);
// As WriteErrorOutput, for a text that every restart's start would say again: said once from the
// user's start on. Returns whether it was written.
bool WriteErrorOutputOnce(OnceLastLine kind, std::string_view text);

// Bytes charged so far, the closing line included.
int64_t ErrorOutputBytes();

// Called right before the restart's exec: the new program takes the count, and which once-only last
// lines were said, from its environment, marked with this process's id (which the exec keeps).
void PassStderrBudgetToExec();

// Called first thing at start-up: takes what a restart handed over and removes it from the
// environment, so that a program this one starts does not inherit it. A value not marked with this
// process's id (one the user left set, or another program's) or not in the exact form counts as none:
// the count starts at zero.
void TakeStderrBudgetAtStart();
