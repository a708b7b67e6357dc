#pragma once
// Unpacks a zip archive into a folder of the game.
#include <atomic>
#include <string>
#include <string_view>

// zipPath and folder are game paths. Entry names that are valid UTF-8 stay; others are read in the
// given code page. Every name is checked before anything is written: an absolute name, a drive
// letter, a ".." segment, a name the program keeps for itself (IsReservedName) at any depth or a
// name too long for the file system refuses the whole archive. False when
// the archive cannot be opened, a name is refused, an entry is damaged (CRC) or truncated, a file
// cannot be written, the disk would fall under its reserve (kDiskReserveBytes; the sizes the
// archive declares are checked before anything is written) or `stop` was set; then no existing file
// has changed and no folder it made is left. Entries are written into a hidden work folder first and
// moved into place together once all of them were read whole; a failure while they move puts back
// what they replaced. The folders it makes and the moves are journalled, so the next start's sweep
// undoes an unpack that a kill or a crash ended half way. `stop` is checked at every name read, every
// chunk, every folder made (in a deep chain, every 64 levels), every target checked and every move,
// and the staged files' flush does not hold it up; a stop after the last move leaves the change whole
// and skips the remaining folder syncs. The archive is read a block at a time, never whole, and its
// central directory is walked to the end its end record gives: an archive whose entries do not fill
// it exactly, or whose stated count disagrees with them (a 16-bit count is taken modulo 65,536, and
// 65,535 as "at least that many"), is refused, never placed in part. `placed` (when given) is set
// once every file is in place, and cleared again only when the syncs that make the change durable
// fail (the change is then undone and the result is false). Safe to run off the frame thread.
bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage,
                        const std::atomic<bool>* stop = nullptr, std::atomic<bool>* placed = nullptr);
// The same for the archive `zipName` in an open folder of the program's own (a download's work
// folder, which no game path may name).
bool ExtractZipAtToFolder(int folderFd, const std::string& zipName, const std::string& folder, int codePage,
                          const std::atomic<bool>* stop = nullptr, std::atomic<bool>* placed = nullptr);
// The same for an archive held in memory.
bool ExtractZipBytesToFolder(std::string_view bytes, const std::string& folder, int codePage);
