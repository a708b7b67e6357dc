#pragma once
// Writes "Game.dat" files: setting bytes, strings, setting shorts, the string spread through the
// file by two offset arrays, and the end byte, in any of the header forms.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/files/data_file_header.h"

namespace dunro_test {

struct GameDatFixture {
    std::vector<int8_t> bytes;        // n setting bytes (defaults of the format when empty)
    std::vector<std::string> strings; // m strings, stored bytes (code page or UTF-8)
    std::vector<int16_t> shorts;      // k setting shorts (defaults when empty)
    std::string spread = "SPREAD";    // string 2 as the offset arrays point at it
    uint8_t endByte = 0xC2;
    bool utf8 = true;
    DataFileForm form = DataFileForm::kPlain;
    std::array<uint8_t, 3> keys{0, 0, 0};  // bytes 0, 8, 6
};

// The 35 default setting bytes and 22 default shorts of a new game.
std::vector<int8_t> DefaultGameDatBytes();
std::vector<int16_t> DefaultGameDatShorts();

std::vector<uint8_t> BuildGameDat(const GameDatFixture& fixture);

}  // namespace dunro_test
