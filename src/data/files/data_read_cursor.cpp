/*
 * Gives bounded reads over g_ReadBuffer: each goes through Take, which either hands out the next n
 * bytes and advances, or sets g_ReadOverrun and consumes nothing. Loading or setting a buffer
 * resets the offset and the flag, so a reader can check g_ReadOverrun once after a run of reads.
 * Strings and counts are built on ReadCursorInt and follow the same rule.
 */
#include "data/files/data_read_cursor.h"

#include <cstring>

#include "data/archive/file_layer.h"
#include "localisation/locale_tables.h"
#include "text/text_convert.h"

// The buffer is defined with the program-wide objects (app/globals.cpp). These plain values are
// constant-initialised (constinit), so set before any constructor runs: they stay beside their users.
constinit int g_ReadOffset = 0;
constinit int g_ReadTextIsUtf8 = 0;
constinit bool g_ReadOverrun = false;

namespace {

// The n bytes at the offset, or null (overrun) when they are not all there.
const uint8_t* Take(int64_t n) {
    // A negative n, such as a stored string length of -1, is refused like one past the end.
    if (n < 0 || g_ReadOffset < 0 || n > ReadCursorRemaining()) {
        g_ReadOverrun = true;
        return nullptr;
    }
    const uint8_t* p = g_ReadBuffer.data() + g_ReadOffset;
    // The cast cannot overflow: buffers are capped at kMaxDataFileBytes, which fits an int.
    g_ReadOffset += static_cast<int>(n);
    return p;
}

}  // namespace

ReadOutcome LoadReadBuffer(const char* path) {
    g_ReadOffset = 0;
    g_ReadOverrun = false;
    return ReadWholeDataFile(path, g_ReadBuffer, static_cast<uint64_t>(kMaxDataFileBytes));
}

void SetReadBuffer(std::vector<uint8_t> bytes) {
    // An oversized buffer is emptied, so every read from it overruns.
    if (bytes.size() > static_cast<size_t>(kMaxDataFileBytes)) bytes.clear();
    g_ReadBuffer = std::move(bytes);
    g_ReadOffset = 0;
    g_ReadOverrun = false;
}

void FreeReadBuffer() {
    g_ReadBuffer.clear();
    // shrink_to_fit gives the memory back; the overrun flag is left as it was.
    g_ReadBuffer.shrink_to_fit();
    g_ReadOffset = 0;
}

int64_t ReadCursorRemaining() {
    const int64_t size = static_cast<int64_t>(g_ReadBuffer.size());
    // An offset outside 0..size counts as nothing left.
    return g_ReadOffset >= 0 && g_ReadOffset <= size ? size - g_ReadOffset : 0;
}

int ReadCursorByte() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

int ReadCursorShort() {
    const uint8_t* p = Take(2);
    // Little-endian and sign-extended through int16_t: bytes FF FF give -1.
    return p ? static_cast<int16_t>(p[0] | p[1] << 8) : 0;
}

int ReadCursorInt() {
    const uint8_t* p = Take(4);
    if (p == nullptr) return 0;
    // Assembled unsigned so no shift reaches the sign bit, then reinterpreted: bytes FF FF FF FF
    // give -1.
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

std::string ReadCursorStringBytes() {
    const int length = ReadCursorInt();
    if (g_ReadOverrun) return {};
    const uint8_t* p = Take(length);
    if (p == nullptr) return {};
    const void* zero = std::memchr(p, 0, static_cast<size_t>(length));
    // Stops at the first zero byte: length 4 with bytes 'a' 'b' 'c' 0 gives "abc"; with no zero
    // all bytes are kept.
    const size_t text = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : static_cast<size_t>(length);
    return std::string(reinterpret_cast<const char*>(p), text);
}

std::string ReadCursorString() {
    std::string bytes = ReadCursorStringBytes();
    // Empty text skips conversion; g_ReadTextIsUtf8 is set from the file header before the body is
    // read.
    if (g_ReadTextIsUtf8 || bytes.empty()) return bytes;
    return LocaleTextToUtf8(bytes.c_str(), nullptr, g_LocaleNames[g_TextCodePage]);
}

int32_t ReadCursorCount(int64_t minBytesEach) {
    const int32_t count = ReadCursorInt();
    // Count 10 with 4 bytes each and 30 bytes left gives -1, as 30 / 4 = 7.
    return !g_ReadOverrun && CountFitsBytes(count, minBytesEach, ReadCursorRemaining()) ? count : -1;
}

bool SeekReadCursor(int64_t offset) {
    if (offset < 0 || offset > static_cast<int64_t>(g_ReadBuffer.size())) {
        g_ReadOverrun = true;
        return false;
    }
    g_ReadOffset = static_cast<int>(offset);
    return true;
}
