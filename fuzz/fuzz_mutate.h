#pragma once
// Shared by the targets: an input either is the file itself, or edits a valid fixture, so that the
// fuzzer reaches deep into a format from the first run without a corpus. The first byte chooses,
// and is never part of the file, so any file (whatever its own first byte) can be an input.
#include <cstddef>
#include <cstdint>
#include <vector>

// First byte odd: the rest is (offset u16, xor byte) triples applied to the fixture, then a cut
// to the last u16 when it is shorter. Even: the rest is the file. The first byte's other bits are
// left to the target (FuzzChoice).
inline std::vector<uint8_t> FuzzBytes(const uint8_t* data, size_t size, const std::vector<uint8_t>& fixture) {
    if (size == 0) return {};
    if ((data[0] & 1) == 0 || fixture.empty()) return std::vector<uint8_t>(data + 1, data + size);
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

// Bits 1 to 7 of the first byte, for the target's own choices (which fixture, which flags).
inline unsigned FuzzChoice(const uint8_t* data, size_t size) { return size > 0 ? data[0] >> 1 : 0; }

// A seed that FuzzBytes takes as the file itself.
inline std::vector<uint8_t> AsFile(const std::vector<uint8_t>& file, unsigned choice = 0) {
    std::vector<uint8_t> input{static_cast<uint8_t>(choice << 1)};
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

// A seed that FuzzBytes takes as the fixture unchanged.
inline std::vector<uint8_t> AsFixture(unsigned choice = 0) { return {static_cast<uint8_t>(choice << 1 | 1)}; }
