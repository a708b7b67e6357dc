#pragma once
// Save files for tests: a header, the framing bytes and the body head written from the layout,
// around body parts given as bytes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SaveRecord;

namespace dunro_test {

struct SaveFileContents {
    std::array<uint8_t, 3> keys = {0, 0, 0};  // header bytes 0, 3, 9
    bool utf8 = true;                          // "U" at byte 6
    std::string title;
    uint16_t version = 139;
    std::vector<uint8_t> parts;        // the plain body parts after the head
    std::vector<uint8_t> tail = {0x19};  // what follows the parts; the check covers its first byte
    int checkDelta = 0;                // added to the correct check byte
};

std::vector<uint8_t> BuildSaveFile(const SaveFileContents& contents);
// The parts a record writes (both passes of its writers), as plain bytes.
std::vector<uint8_t> SavePartsOf(SaveRecord& record);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// Descrambles a file written by the save manager (keys at 0, 3, 9) in place.
void DescrambleSaveFile(std::vector<uint8_t>& bytes);

}  // namespace dunro_test
