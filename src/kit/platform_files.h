#pragma once
// Plain-file primitives under the archive-aware file layer, and the emulated current folder.
// Paths are UTF-8 with "/" or "\", any letter case; a relative path starts at the emulated current
// folder. Every open and search goes through the game-path resolver, so it finds names in any
// letter case and never leaves the game folder. The process's working directory is never changed.
#include <cstdint>
#include <string>

struct DxDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One entry of a folder search.
struct DataFileInfo {
    std::string name;  // UTF-8, as spelled on disk (or in the archive)
    int isDirectory = 0;
    uint64_t size = 0;
    DxDateTime creationTime;   // local time
    DxDateTime lastWriteTime;  // local time
};

// ---- Plain files --------------------------------------------------------------------------------
// An existing regular file opened for reading; null when missing, not a file, or outside the game
// folder. The size is taken at open.
void* DxPlatformOpenFile(const char* path);
int64_t DxPlatformFileSize(const void* file);
// Up to `bytes` from `offset`; the count read (0 at the end), -1 on error.
int64_t DxPlatformReadFile(void* file, void* buffer, int64_t bytes, int64_t offset);
int DxPlatformCloseFile(void* file);
// Reads are synchronous: always 1.
int DxPlatformFileIdle(void* file);

// ---- Folder search ------------------------------------------------------------------------------
// Entries of the pattern's folder matching its last component with desktop wildcard rules ("*" any
// run, "?" one character or none before a dot or the end, letter case ignored); "." and ".." come
// first where the pattern matches them (never in the file-system root); then entries sorted by their
// case-folded names. Fills the first entry (out may be null); returns a search record, or -1.
intptr_t DxPlatformFindFirst(const char* pattern, DataFileInfo* out);
int DxPlatformFindNext(intptr_t search, DataFileInfo* out);  // 0, or -1 after the last
int DxPlatformFindClose(intptr_t search);                     // 0

// ---- The emulated current folder ----------------------------------------------------------------
// Until it is set, it is the game folder (and follows it when tests move the game folder).
// Setting it needs an existing folder inside the game folder; 0 or -1. Both names act on one folder.
int DxPlatformSetCurrentDirectory(const char* path);
int DxSetCurrentDirectory(const char* path);
// Absolute, "/"-separated, no trailing "/" (except the root). 0, or -1 when it does not fit.
int DxPlatformGetCurrentDirectory(char* buffer, int size);
// The desktop form has no size: the buffer must hold kDxMaxPathBytes bytes; a longer folder gives -1.
constexpr int kDxMaxPathBytes = 4096;
int DxGetCurrentDirectory(char* buffer);
std::string DxGetCurrentDirectoryText();
// Back to following the game folder (tests).
void DxResetCurrentDirectoryForTest();

// Absolute form of a path for plain opens (GameFullPath from the emulated current folder: names below
// the game folder trimmed as the desktop does).
std::string DxPlatformFullPath(const char* path);

// ---- Times --------------------------------------------------------------------------------------
// fileTime counts 100 ns units since 1601-01-01 UTC; 0, or -1 when out of range.
int DxFileTimeToLocalDate(uint64_t fileTime, DxDateTime* out);

// ---- The "File" handle kind ---------------------------------------------------------------------
// Registered once (later calls return the same kind): room for 32768 handles whose records are
// recordSize zeroed bytes. release runs when a handle is closed; dump writes one log line about a
// handle for DxDumpFileHandles. Returns the kind, or -1.
int DxRegisterFileHandleKind(int recordSize, void (*release)(void* record),
                             void (*dump)(int handle, const void* record));
int DxFileHandleKind();  // -1 before registration
constexpr int kDxMaxFileHandles = 32768;
void DxReleaseAllFileHandles();
void DxDumpFileHandles();
int DxGetFileHandleCount();
