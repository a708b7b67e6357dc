#pragma once
// The file layer. Every file the game reads (data files, images, sounds, fonts, movies) is opened by
// path here. A folder packed into an archive ("Data.yorb" for the folder "Data") is served from the
// archive; otherwise the plain file is read. Callers never know which of the two served a file.
// Paths are UTF-8, either separator, any letter case, relative to the layer's current folder (the
// game folder unless changed). Archives are only looked for inside the game folder; files outside
// it are never read. Read-only.
//
// Usage: GetDataFileSize, OpenDataFile, one ReadDataFile of the whole size, DxCloseFile. Every
// failure is 0 from OpenDataFile and -1 from the others; nothing here shows a message.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/platform_files.h"
#include "os/read_outcome.h"

// ---- The program's calls ------------------------------------------------------------------------
// A "File" handle, or 0 when the file is in no archive and not in the folder (or no handle is left).
int OpenDataFile(const char* path, int background = 0);
// Bytes read, -1 for an invalid handle. Close with DxCloseFile.
int64_t ReadDataFile(void* buffer, int64_t count, int handle);
int SeekDataFile(int handle, int64_t offset, int origin);  // origin 0 start, 1 current, 2 end
int64_t TellDataFile(int handle);
int DataFileEof(int handle);  // -1 at the end of the file, 0 otherwise, -2 for an invalid handle
// Size in bytes, -1 when the file cannot be opened.
int64_t GetDataFileSize(const char* path);
// Where the layer serves a path from: 1 an archive entry, 0 a plain file, -1 neither.
int DataFileSource(const char* path);
// Reads a whole file through the layer by the game files' rule (ReadWithinBound), saying how it
// went: kMissing when neither an archive nor the folder has it, kFailed when something is there that
// cannot be read, kTooLarge above maxBytes, kStopped when a stop cut it. The kit's image, sound and
// movie loaders read through it too.
[[nodiscard]] ReadOutcome ReadWholeDataFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes);
// The same for a file already open (OpenDataFile), read from its start; the handle stays open. An
// invalid handle is kMissing.
[[nodiscard]] ReadOutcome ReadOpenDataFile(int handle, std::vector<uint8_t>& out, uint64_t maxBytes);

// A folder search: the pattern's folder is listed from its archive when one covers it (and then
// only from there), else from the plain folder. out may be null. -1 when nothing matches.
intptr_t FindFirstDataFile(const char* pattern, DataFileInfo* out);
int FindNextDataFile(intptr_t search, DataFileInfo* out);  // 0, or -1 after the last
int EndDataFileSearch(intptr_t search);

// Settings, all zero at start: archives on, archive first, extension "DXA", no key text.
int SetUseArchives(int on);
int SetArchiveExtension(const char* extensionWithoutDot);  // 1 to 63 characters, else the default
int SetArchiveKeyString(const char* keyText);              // null: no key text; at most 63 bytes kept
int SetArchivePriority(int plainFirst);
// Holds the archive in memory (keys removed) until released; -1 when it cannot be opened.
int PreloadArchive(const char* archivePath, int background = 0);
int ReleasePreloadedArchive(const char* archivePath);

// Sets up the "File" handle kind and the archive layer, and gives the kit's image loader this
// layer's reader. Every call above does it on first use; start-up may call it earlier.
void InitFileLayer();
// The kit's shut-down: every file and archive closed.
void TermFileLayer();

// ---- The stream table ---------------------------------------------------------------------------
struct StreamFunctions {
    intptr_t (*open)(const char* path, int accessThread, int unused, int background);  // 0 = failure
    int (*close)(intptr_t stream);
    int64_t (*tell)(intptr_t stream);
    int (*seek)(intptr_t stream, int64_t offset, int origin);
    int64_t (*read)(void* buffer, int64_t elementSize, int64_t count, intptr_t stream);  // whole elements
    int (*eof)(intptr_t stream);
    int (*idleCheck)(intptr_t stream);
    int (*isArchiveFile)(intptr_t stream);  // 1 archive entry, 0 plain file, -1 invalid
    int (*setCurrentFolder)(const char* path);
    int (*getCurrentFolder)(char* buffer);  // buffer of kDxMaxPathBytes
    int (*getCurrentFolderBounded)(char* buffer, int size);
    intptr_t (*findFirst)(const char* pattern, DataFileInfo* out);
    int (*findNext)(intptr_t search, DataFileInfo* out);
    int (*findClose)(intptr_t search);
};
// null installs the built-in set that SetUseArchives chose.
void SetStreamFunctions(const StreamFunctions* table);
const StreamFunctions& CurrentStreamFunctions();
const StreamFunctions& PlainFileStreamFunctions();
const StreamFunctions& ArchiveStreamFunctions();

// ---- Internals, exposed for tests ---------------------------------------------------------------
constexpr int kMaxOpenArchives = 4096;
constexpr int kMaxOpenArchiveFiles = 32768;
// Absolute form of a path for archive look-ups (MakeAbsolutePath from the current folder); names
// keep their trailing dots and spaces.
std::string MakeFullPath(const char* path);
struct ArchiveResolution {
    int archiveIndex = -1;
    std::string innerPath;  // in the archive's code page
    bool innerPathValid = false;  // false: the path has a character the archive cannot name
};
// The archive a path lies in (one reference taken), or -1. Only folders strictly inside the game
// folder are candidates, the outermost first.
int ResolveArchivePath(const char* path, ArchiveResolution& out);
void ReleaseArchiveReference(int archiveIndex);
int CountOpenArchives();
int CountOpenArchiveFiles();
// Closes archives nobody references (every archive when all is true).
void CloseUnusedArchives(bool all);
// Everything back to the start state: files and archives closed, settings zero, the built-in set.
void ResetFileLayerForTest();
