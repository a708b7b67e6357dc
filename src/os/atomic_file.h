#pragma once
// Whole-file replacement that never leaves a half-written file behind.
//
// Temporary files are named "." + the target's name + ".tmp-" + six letters or digits, in the
// target's folder, and are locked while their writer has them open. A writer killed mid-write leaves
// one behind: the game never sees such names (the resolver and folder listings skip them, with the
// mark in any ASCII letter case), and the next write of the same target removes the ones nobody holds
// that carry its name exactly as its writers make them. It finds them in the folder's listing as the
// path resolver keeps it (ListFolderTemporaries), read again only when a look-up would read it; when
// a stop cuts that read short, or the folder cannot be read, it removes none and the write goes on.
// A name too long for that pattern is cut to fit, so every name the file system takes can be written.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Writes to a temporary file in the same folder, flushes and fsyncs it, then renames it over `path`.
// Returns false on any failure; the old file is then left as it was.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Creates and locks a new temporary file for `target` (an absolute or relative file path), after
// removing the target's leftovers. The descriptor, or -1; tempPath receives the temporary's path.
// A target that is a folder gives -1 and touches nothing.
int CreateAtomicTemp(const std::string& target, std::string& tempPath);

// True for a bare file name in the temporaries' pattern, its mark in any ASCII letter case.
bool IsAtomicTempName(std::string_view name);

// The names the program keeps for itself: its temporaries and the work folders of downloads and
// unpacks (whose names are in the temporaries' pattern too). A name counts however the file layer
// or the disk could take it for one: after the trailing dots and spaces the desktop drops, in any
// ASCII letter case, and where its Unicode simple case folding gives such a name (the Kelvin sign
// folds into "k", the long s into "s"), since the resolver and FAT-family disks match names so.
// No game path may name one at any depth, so no game write, archive entry or download makes,
// replaces or removes one, and the game never sees one.
bool IsReservedName(std::string_view name);

// For a long write: once `written` is 8 MB past `flushed`, writes that part out and waits for it, so
// the final fsync (and whoever waits for the writer) never waits long for the disk.
void FlushBehind(int fd, int64_t& flushed, int64_t written);

// Makes renames and new names in the folder durable (fsync of the folder); errors are ignored.
void SyncFolder(const std::string& folder);

// Writes every byte to the descriptor, retrying short and interrupted writes.
bool WriteAllToFd(int fd, std::string_view bytes);
// Reads `count` bytes at `offset` (pread: the descriptor's own offset is never used), retrying short
// and interrupted reads: fewer only at the end of the file, or on an error after some bytes; -1 on an
// error before any.
int64_t ReadAllAt(int fd, void* buffer, size_t count, uint64_t offset);
