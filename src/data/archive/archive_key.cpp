/*
 * Builds the 7-byte archive key from key text and applies it as a repeating XOR. MakeArchiveKey
 * splits the text into even- and odd-indexed bytes and takes zlib's CRC-32 of each. It keeps all
 * four bytes of the even CRC and the low three of the odd CRC, least significant first.
 * XorWithArchiveKey picks each byte's key byte by its absolute position, so a buffer can be
 * processed in pieces if each piece passes its own start position.
 */
#include "data/archive/archive_key.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "data/data_format_settings.h"

uint32_t Crc32(const void* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib's crc32 takes a uInt length, so larger buffers go in pieces of at most 2^30 bytes;
        // the running value carries across pieces, giving the same result as one call.
        uInt chunk = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
        crc = crc32(crc, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

ArchiveKey MakeArchiveKey(std::string_view keyText) {
    std::string text(keyText);
    if (text.size() < 4) text += GetDataFormatSettings().defaultKeyText;
    std::string even, odd;
    even.reserve(text.size() / 2 + 1);
    odd.reserve(text.size() / 2 + 1);
    // Example: "abcde" gives even "ace" and odd "bd".
    for (size_t i = 0; i < text.size(); ++i) (i % 2 == 0 ? even : odd).push_back(text[i]);
    const uint32_t a = Crc32(even.data(), even.size());
    const uint32_t b = Crc32(odd.data(), odd.size());
    return ArchiveKey{static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                      static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
                      static_cast<uint8_t>(b >> 16)};
}

void XorWithArchiveKey(uint8_t* bytes, size_t count, uint64_t startPosition, const ArchiveKey& key) {
    if (bytes == nullptr || count == 0) return;
    // Seven 8-byte words cover the key's 56-byte period, so the bulk runs a word at a time.
    uint8_t pattern[56];
    // pattern[i] is the key byte for position startPosition + i; e.g. startPosition 9 gives phase
    // 2, so pattern starts key[2], key[3]. Since 56 is a multiple of 7, pattern[i % 56] stays
    // right for every i.
    const size_t phase = static_cast<size_t>(startPosition % 7);
    for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = key[(phase + i) % 7];
    uint64_t words[7];
    std::memcpy(words, pattern, sizeof pattern);
    size_t i = 0;
    for (; i + 56 <= count; i += 56) {
        for (int w = 0; w < 7; ++w) {
            uint64_t v;
            std::memcpy(&v, bytes + i + w * 8, 8);
            v ^= words[w];
            std::memcpy(bytes + i + w * 8, &v, 8);
        }
    }
    for (; i < count; ++i) bytes[i] ^= pattern[i % 56];
}
