#pragma once
// Opening a file or a URL with the desktop's associated program.
#include <cstddef>
#include <string>

// Openers that may run at once: a game that opens a page every frame must not fill the process
// table while the browser takes its time. The bound holds across the restart command's exec.
inline constexpr size_t kShellOpenMaxRunning = 4;

// Starts "xdg-open target" detached, without a shell, its standard streams on /dev/null and no other
// descriptor, under the player's descriptor limit (PlayersDescriptorLimit); true when it could be
// started. The opener is the first "xdg-open" found in an absolute
// PATH entry: an empty, "." or relative entry names the game folder (the working folder), whose files
// a game makes. Refused (false, nothing opens) while kShellOpenMaxRunning openers it started still
// run, those handed over by a restart included.
bool ShellOpen(const std::string& target);

// Called right before the restart's exec. The openers stay this process's children across it: the
// ended ones are reaped now, and the running ones' ids go to the new program in its environment,
// marked with this process's id (which the exec keeps), so that it counts them and reaps them.
void PassOpenersToExec();

// Called first thing at start-up: takes the openers a restart handed over (reaping those that have
// ended since) and removes them from the environment, so that an opener does not inherit them. A
// value not marked with this process's id, or not in the exact form, counts as none.
void TakeOpenersAtStart();
