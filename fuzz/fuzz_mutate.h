#pragma once
// Shared by the targets: an input either is the file itself, or (first byte odd) edits a valid
// fixture, so that the fuzzer reaches deep into a format from the first run without a corpus.
#include <cstddef>
#include <cstdint>
#include <vector>

// Odd first byte: the rest is (offset u16, xor byte) triples applied to the template, then a cut
// to the last u16 when it is shorter. Otherwise: the input as it is.
inline std::vector<uint8_t> FuzzBytes(const uint8_t* data, size_t size, const std::vector<uint8_t>& fixture) {
    if (size == 0 || (data[0] & 1) == 0 || fixture.empty()) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> bytes = fixture;
    size_t i = 1;
    for (; i + 3 <= size; i += 3) {
        const size_t at = static_cast<size_t>(data[i] | data[i + 1] << 8) % bytes.size();
        bytes[at] ^= data[i + 2];
    }
    if (i + 2 <= size) {
        const size_t cut = static_cast<size_t>(data[i] | data[i + 1] << 8);
        if (cut < bytes.size()) bytes.resize(cut);
    }
    return bytes;
}
