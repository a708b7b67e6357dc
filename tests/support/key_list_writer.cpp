/*
 * Builds the bytes of a key-list file. It writes filler, then the seed, extension index, key
 * count, spread-out key characters and marker at offsets taken from DataFormatSettings. It then
 * XORs a region with the CRT rand stream seeded from the seed, and finally trims the result to the
 * requested size.
 */
#include "support/key_list_writer.h"

#include "data/data_format_settings.h"
#include "os/crt_random.h"

namespace dunro_test {

std::vector<uint8_t> BuildKeyList(const KeyListFixture& f) {
    const DataFormatSettings& s = GetDataFormatSettings();
    // The buffer is at least keyListMinSize so every fixed offset can be written even when f.size
    // is smaller; the final resize cuts it back, producing a short file.
    std::vector<uint8_t> bytes(std::max<size_t>(f.size, static_cast<size_t>(s.keyListMinSize)));
    // Filler that is neither zero nor the marker, so a misplaced read shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x31 + i * 7);
    bytes[s.keyListSeedOffset] = f.seed;
    bytes[s.keyListExtensionOffset] = static_cast<uint8_t>(f.extensionIndex);
    const int count = static_cast<int>(f.keyText.size());
    bytes[s.keyListCountOffset] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        // Characters are spaced keyListKeySpan/count apart; with a span of 70 and seven characters
        // they land at every tenth byte. An empty key skips the loop, so there is no division by
        // zero.
        bytes[static_cast<size_t>(s.keyListKeyStart + i * (s.keyListKeySpan / count))] = static_cast<uint8_t>(f.keyText[i]);
    }
    // A wrong marker is the right value with every bit flipped, so it always differs from the
    // right one.
    bytes[s.keyListMarkerOffset] = static_cast<uint8_t>(f.rightMarker ? s.keyListMarkerValue : s.keyListMarkerValue ^ 0xFF);
    CrtSrand(s.Seed(f.seed));
    // Each byte in the region uses the next rand value in order, so the stream depends only on the
    // seed and the region's bounds.
    for (int i = s.keyListRegionStart; i < s.keyListRegionEnd; ++i) bytes[i] ^= s.XorByte(CrtRand());
    bytes.resize(f.size);
    return bytes;
}

}  // namespace dunro_test
