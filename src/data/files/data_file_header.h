#pragma once
// The header scheme every game data file shares: key bytes, a check byte and a text-encoding flag
// in a short header; a body that may be scrambled with keyed XOR passes; an 8-bit sum of the plain
// body. ScrambleDataBuffer scrambles, descrambles and checks; a file that fails its check is moved
// to a ".broken" name and the program ends.
#include <cstddef>
#include <cstdint>
#include <string>

enum class DataFileForm { kPlain, kNewer, kOlder };

struct DataFileLayout {
    int headerSize;
    int keyPositions[3];  // in pass order
    int checkPosition;    // -1: no check byte
    int utf8Position;     // strings are UTF-8 when this byte is "U"
    char kindLetter;      // plain-form letter at byte 8 (10-byte headers)
    bool mapForm;         // 20-byte map header: plain when bytes 10..14 are "YORBM"
};

extern const DataFileLayout kGameDatLayout;      // 10 bytes, keys 0 8 6, never checked, "U" at 9
extern const DataFileLayout kDatabaseLayout;     // 10 bytes, keys 0 3 9, check 2, "U" at 6, "M"
extern const DataFileLayout kCommonEventLayout;  // as databases, kind letter "C"
extern const DataFileLayout kTileSetLayout;      // as databases, kind letter "M"
extern const DataFileLayout kMapFileLayout;      // 20 bytes, keys 0 3 9, check 2, "U" at 16

// Plain when bytes 1, 4, 5, 7 are "Y", "O", "R", "B" and byte 8 the kind letter; newer when bytes
// 1, 5, 7 are "P", "T", "K"; otherwise older. Map headers are plain or scrambled (kOlder).
DataFileForm ClassifyDataFileHeader(const uint8_t* header, size_t size, const DataFileLayout& layout);

// mode < 0: the check byte becomes the 8-bit sum of [start, end), then the XOR passes (writers).
// mode 0: the XOR passes only (readers descrambling).
// mode > 0: the sum of [start, end) is compared with *check; a mismatch moves the file at `path` to
// its ".broken" name, reports it and ends the program with exit code 1.
// The passes: for each key byte in order, the generator is seeded with it and every stride-th byte
// from start is XORed with a byte of the next rand() (DataFormatSettings). When at least one key is
// given and all are 0, nothing happens at all. start and end are clamped to the buffer.
void ScrambleDataBuffer(uint8_t* buffer, size_t bufferSize, int64_t start, int64_t end, int keyCount,
                        const uint8_t* keys, int mode, uint8_t* check, const std::string& path);

// What a reader learns from the header in g_ReadBuffer.
struct DataFileHeaderInfo {
    DataFileForm form = DataFileForm::kOlder;
    uint8_t keys[3] = {0, 0, 0};
    uint8_t check = 0;
    bool utf8 = false;
    // The newer form's extra block (5 bytes, an int N, N bytes): N and its first byte, 0 when absent.
    int32_t extraSize = 0;
    uint8_t extraFirstByte = 0;
    bool AnyKey() const { return keys[0] != 0 || keys[1] != 0 || keys[2] != 0; }
};

// The common start of every reader, on g_ReadBuffer: takes the header, sets g_ReadTextIsUtf8,
// descrambles unless plain, and leaves g_ReadOffset at the body, past the newer form's extra block.
// False when the file is too short for its header or that block.
bool BeginDataFileBody(const DataFileLayout& layout, const std::string& path, DataFileHeaderInfo& info);
// After parsing: when any key byte is set, the body from the header to g_ReadOffset must match
// the check byte (else the damaged-file reaction, which does not return).
void VerifyDataFileBody(const DataFileLayout& layout, const DataFileHeaderInfo& info, const std::string& path);

// Moves a damaged file to path + suffix without ever replacing a file: a taken name gets "x"
// appended, at most 16 tries. A file served from an archive is left alone. True when moved.
bool MoveDamagedFile(const std::string& path, const std::string& suffix);
// Rename, report "the file may be damaged", exit 1. The report names the file from the game folder
// on ("Data/BasicData/TileSetData.dat"), whichever form of its path the reader opened.
[[noreturn]] void HandleDamagedDataFile(const std::string& path);
