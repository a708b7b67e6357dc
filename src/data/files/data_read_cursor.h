#pragma once
// The read cursor every data-file reader parses with: the whole file in one buffer, the next offset
// to read, and whether the file's strings are UTF-8. One file at a time, on the main thread.
//
// Integers are little-endian; a string is an int N (its length with the terminating zero) and N
// bytes. Every read is bounded: past the end a read gives 0 (or the empty text), consumes nothing
// more and sets g_ReadOverrun, which the reader treats as its damaged-file case.
#include <cstdint>
#include <string>
#include <vector>

#include "os/read_outcome.h"

extern std::vector<uint8_t> g_ReadBuffer;
extern int g_ReadOffset;
extern int g_ReadTextIsUtf8;
extern bool g_ReadOverrun;

// Data files larger than this are refused before anything is allocated.
constexpr int64_t kMaxDataFileBytes = 512ll << 20;

// How a reader that can fail in more than one way came out. kFailed: missing or damaged, and the
// reader has said so as the game data asks; kStopped: a stop cut its read, and nothing was said, as
// the program is ending.
enum class DataFileLoad { kLoaded, kFailed, kStopped };

// Reads the whole file through the file layer into g_ReadBuffer (offset 0, no overrun); anything but
// kRead leaves it empty (ReadWholeDataFile says which).
[[nodiscard]] ReadOutcome LoadReadBuffer(const char* path);
// Parses bytes already in memory.
void SetReadBuffer(std::vector<uint8_t> bytes);
void FreeReadBuffer();

int ReadCursorByte();   // 0..255
int ReadCursorShort();  // signed 16-bit
int ReadCursorInt();    // signed 32-bit
// The bytes before the first zero, as UTF-8: converted from the game's text code page
// (g_TextCodePage) unless the file's strings are UTF-8.
std::string ReadCursorString();
// The raw bytes of a string, unconverted.
std::string ReadCursorStringBytes();
// A count of entries each stored in at least minBytesEach bytes (less than 1 taken as 1) fits when
// it is not negative and the bytes left could hold them all. Every count a data file or save gives
// passes this before anything is sized from it.
constexpr bool CountFitsBytes(int64_t count, int64_t minBytesEach, int64_t bytesLeft) {
    return count >= 0 && count <= bytesLeft / (minBytesEach < 1 ? 1 : minBytesEach);
}
// An int at the cursor taken as such a count; -1 when it is not there or does not fit.
int32_t ReadCursorCount(int64_t minBytesEach);
// Moves the offset; false (and overrun) when outside 0..size.
bool SeekReadCursor(int64_t offset);
int64_t ReadCursorRemaining();
