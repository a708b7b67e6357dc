#pragma once
// Opening a file or a URL with the desktop's associated program.
#include <cstddef>
#include <string>

// Openers that may run at once: a game that opens a page every frame must not fill the process
// table while the browser takes its time.
inline constexpr size_t kShellOpenMaxRunning = 4;

// Starts "xdg-open target" detached, without a shell, its standard streams on /dev/null and no other
// descriptor; true when it could be started. Refused (false, nothing opens) while
// kShellOpenMaxRunning openers it started still run.
bool ShellOpen(const std::string& target);
