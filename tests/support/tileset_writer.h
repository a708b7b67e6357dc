#pragma once
// Writes "BasicData/TileSetData.dat" bodies of every format version.
#include <cstdint>
#include <string>
#include <vector>

namespace dunro_test {

struct TileSetFixture {
    std::string name;
    std::vector<std::string> chipFiles;  // as many as the version stores are written (8, 16 or 32)
    int separator = 0xFF;
    std::vector<uint8_t> terrainTags;
    std::vector<int32_t> chipAttributes;  // one byte each in version 1
};

// Version byte (0xCE + version), count, the tilesets, end byte.
std::vector<uint8_t> TileSetDatBody(int version, const std::vector<TileSetFixture>& tileSets, int endByte = 0xCF);

}  // namespace dunro_test
