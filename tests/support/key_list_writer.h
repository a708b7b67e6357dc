#pragma once
// Writes archive key-list files with the layout in DataFormatSettings.
#include <cstdint>
#include <string>
#include <vector>

namespace dunro_test {

struct KeyListFixture {
    std::string keyText = "KEYTEXT";
    int extensionIndex = 0;  // into the candidate extensions (".yorb", ".data", ".pak", ...)
    uint8_t seed = 0x9C;
    bool rightMarker = true;
    size_t size = 256;
};

std::vector<uint8_t> BuildKeyList(const KeyListFixture& fixture);

}  // namespace dunro_test
