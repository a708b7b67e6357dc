#pragma once
// Archive keys: 7 bytes made from the CRC-32 of the key text's even and odd bytes. A byte at key
// position p is XORed with key[p mod 7].
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using ArchiveKey = std::array<uint8_t, 7>;

// Reflected CRC-32 (polynomial 0xEDB88320, initial value and final XOR all ones).
uint32_t Crc32(const void* data, size_t size);

// A text shorter than 4 bytes is first extended with the default key text (DataFormatSettings).
ArchiveKey MakeArchiveKey(std::string_view keyText);

// bytes[i] ^= key[(startPosition + i) mod 7].
void XorWithArchiveKey(uint8_t* bytes, size_t count, uint64_t startPosition, const ArchiveKey& key);
