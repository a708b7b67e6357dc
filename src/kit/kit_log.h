#pragma once
// The kit's own log file in the game folder, kept in test play. It is opened through the game-file
// door as a file a game names (nothing outside the game folder, no folder, no FIFO, nothing
// read-only; a link or a file with other names is replaced by a file of its own, as a write replaces
// it), and bounded as the error output is: the first line that would pass the bound is replaced by
// one closing line, and nothing is written after it.
#include <string_view>

namespace kit {

inline constexpr std::string_view kKitLogFullLine =
    "dunro: the log reached the error log's size limit; later lines are not written here.\n";

// Starts the file afresh; false, with nothing made, when the name is refused, which one line on the
// error output says, once from the user's start on (not again after each restart).
bool OpenKitLog(std::string_view name);
bool KitLogIsOpen();
// Adds the line feed. Safe from any thread.
void WriteKitLogLine(std::string_view line);
void CloseKitLog();

}  // namespace kit
