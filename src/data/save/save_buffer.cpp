/*
 * Implements the shared save buffer's writers and readers through three private helpers. Store
 * puts bytes at g_SavePos, or only advances the position while g_SaveCountOnly is set. Take and
 * TakeText copy bytes out only after Fits has checked the request against SaveBytesLeft.
 * Multi-byte values are split into little-endian bytes by hand, floats travel as their raw bits
 * through the i32 routines, and texts are a length prefix followed by the bytes and a zero. Every
 * helper records its width in g_SaveItemSize, and a reader moves the position only when it
 * succeeds.
 */
#include "data/save/save_buffer.h"

#include <algorithm>
#include <cstring>

#include "data/files/data_read_cursor.h"
#include "localisation/locale_tables.h"
#include "text/text_convert.h"

// The buffer is defined with the program-wide objects (app/globals.cpp). These plain values are
// constant-initialised (constinit), so set before any constructor runs: they stay beside their users.
constinit int32_t g_SavePos = 0;
constinit int32_t g_SaveSize = 0;
constinit int32_t g_SaveCountOnly = 0;
constinit int32_t g_SaveItemSize = 0;
constinit uint8_t g_SaveOverrun = 0;
constinit uint8_t g_SaveTextIsUtf8 = 0;
constinit int16_t g_SaveVersion = 139;

namespace {

// The width is recorded before the count check, so a zero or negative count leaves g_SaveItemSize
// at that count while nothing is stored and the position stays.
void Store(const void* bytes, int32_t count) {
    g_SaveItemSize = count;
    if (count <= 0) {
        return;
    }
    if (g_SaveCountOnly == 0) {
        const size_t end = static_cast<size_t>(g_SavePos) + static_cast<size_t>(count);
        // The buffer grows to exactly the end of this value: 10 bytes held and 4 written at
        // position 8 resize it to 12. The measuring pass skips the whole block and only moves the
        // position.
        if (g_SaveBuffer.size() < end) {
            g_SaveBuffer.resize(end);
        }
        std::memcpy(g_SaveBuffer.data() + g_SavePos, bytes, static_cast<size_t>(count));
    }
    g_SavePos += count;
}

bool Fits(int64_t count) {
    // A negative count, a negative position, or more bytes than SaveBytesLeft allows all fail and
    // set the overrun flag.
    if (count < 0 || g_SavePos < 0 || count > SaveBytesLeft()) {
        g_SaveOverrun = 1;
        return false;
    }
    return true;
}

bool Take(void* bytes, int32_t count) {
    if (!Fits(count)) {
        return false;
    }
    // A zero count passes Fits, copies nothing and only resets g_SaveItemSize to 0.
    if (count > 0) {
        std::memcpy(bytes, g_SaveBuffer.data() + g_SavePos, static_cast<size_t>(count));
    }
    g_SavePos += count;
    g_SaveItemSize = count;
    return true;
}

// A text longer than its prefix can count is cut, so that the prefix always matches the bytes.
void StoreText(std::string_view text, int prefixWidth) {
    // The longest text leaves room for the counted zero: 0xFE + 1 = 0xFF still fits a u8 prefix,
    // 0xFFFE + 1 a u16, 0x7FFFFFFE + 1 an i32.
    const size_t longest = prefixWidth == 1 ? 0xFE : prefixWidth == 2 ? 0xFFFE : 0x7FFFFFFE;
    text = text.substr(0, std::min(text.size(), longest));
    const int64_t withZero = static_cast<int64_t>(text.size()) + 1;
    if (prefixWidth == 1) {
        SaveWriteU8(static_cast<uint8_t>(withZero));
    } else if (prefixWidth == 2) {
        SaveWriteU16(static_cast<uint16_t>(withZero));
    } else {
        SaveWriteI32(static_cast<int32_t>(withZero));
    }
    const int32_t count = static_cast<int32_t>(text.size());
    Store(text.data(), count);
    const uint8_t zero = 0;
    Store(&zero, 1);
    // The prefix write and both Stores each overwrote g_SaveItemSize, so it is set last to the
    // text plus its zero: "abc" gives 4, which leaves out the prefix.
    g_SaveItemSize = count + 1;
}

bool TakeText(int64_t length, std::string& text) {
    if (!Fits(length)) {
        return false;
    }
    const char* start = reinterpret_cast<const char*>(g_SaveBuffer.data()) + g_SavePos;
    // Only the bytes before the first zero are kept, but the position still advances by the whole
    // stored length, so a text with an early zero leaves the cursor at the next item.
    const size_t held = std::find(start, start + length, '\0') - start;
    std::string_view raw(start, held);
    if (g_SaveTextIsUtf8 != 0) {
        text.assign(raw);
    } else {
        // Saves not in UTF-8 are converted using the locale name that g_TextCodePage indexes.
        text = CodedLocaleTextToUtf8(raw, g_LocaleNames[g_TextCodePage]);
    }
    g_SaveItemSize = static_cast<int32_t>(length);
    g_SavePos += g_SaveItemSize;
    return true;
}

}  // namespace

int64_t SaveBytesLeft() {
    // The result is clamped to both the declared size and the buffer, and to 0 when the position
    // is already past that end.
    const int64_t end = std::min<int64_t>(g_SaveSize, static_cast<int64_t>(g_SaveBuffer.size()));
    return std::max<int64_t>(0, end - g_SavePos);
}

void SaveWriteU8(uint8_t value) { Store(&value, 1); }

void SaveWriteU16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Store(bytes, 2);
}

void SaveWriteI32(int32_t value) {
    // The value is made unsigned first so the shifts on a negative value are well defined: -1 is
    // stored as FF FF FF FF.
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    Store(bytes, 4);
}

void SaveWriteBytes(const void* bytes, int32_t count) { Store(bytes, count); }

void SaveWriteI16(int16_t value) { SaveWriteU16(static_cast<uint16_t>(value)); }

void SaveWriteF32(float value) {
    uint32_t bits = 0;
    // memcpy moves the float's bit pattern without breaking aliasing rules; SaveReadF32 reverses
    // it.
    std::memcpy(&bits, &value, 4);
    SaveWriteI32(static_cast<int32_t>(bits));
}

void SaveWriteByteText(std::string_view text) { StoreText(text, 1); }
void SaveWriteShortText(std::string_view text) { StoreText(text, 2); }
void SaveWriteLongText(std::string_view text) { StoreText(text, 4); }

bool SaveReadU8(uint8_t& value) { return Take(&value, 1); }

bool SaveReadU16(uint16_t& value) {
    uint8_t bytes[2];
    if (!Take(bytes, 2)) {
        return false;
    }
    value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool SaveReadI32(int32_t& value) {
    uint8_t bytes[4];
    if (!Take(bytes, 4)) {
        return false;
    }
    value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                 (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    return true;
}

bool SaveReadBytes(void* bytes, int32_t count) { return Take(bytes, count); }

bool SaveReadI16(int16_t& value) {
    uint16_t raw = 0;
    if (!SaveReadU16(raw)) {
        return false;
    }
    value = static_cast<int16_t>(raw);
    return true;
}

bool SaveReadF32(float& value) {
    int32_t raw = 0;
    if (!SaveReadI32(raw)) {
        return false;
    }
    const uint32_t bits = static_cast<uint32_t>(raw);
    std::memcpy(&value, &bits, 4);
    return true;
}

bool SaveCountFits(int64_t count, int64_t smallestEntry) {
    // CountFitsBytes makes the decision; this function only adds the overrun flag when the count
    // is refused.
    if (!CountFitsBytes(count, smallestEntry, SaveBytesLeft())) {
        g_SaveOverrun = 1;
        return false;
    }
    return true;
}

bool SaveReadByteText(std::string& text) {
    uint8_t length = 0;
    // && stops at a failed prefix read, so TakeText never runs on a length that was not read.
    return SaveReadU8(length) && TakeText(length, text);
}

bool SaveReadShortText(std::string& text) {
    uint16_t length = 0;
    return SaveReadU16(length) && TakeText(length, text);
}

bool SaveReadLongText(std::string& text) {
    int32_t length = 0;
    // A negative i32 length is refused by Fits inside TakeText, which marks the overrun.
    return SaveReadI32(length) && TakeText(length, text);
}
