#pragma once
// Writes game data files in the shared header scheme: plain, newer or older form, key bytes at the
// layout's positions, the "U" flag, scrambled with the same DataFormatSettings the readers use and
// with the check byte over the plain body.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/files/data_file_header.h"

namespace dunro_test {

// Little-endian body fields as the read cursor takes them.
class DataBodyWriter {
public:
    DataBodyWriter& Byte(int v);
    DataBodyWriter& Short(int v);
    DataBodyWriter& Int(int32_t v);
    // int32 length with the terminating zero, the bytes, the zero.
    DataBodyWriter& String(const std::string& bytes);
    DataBodyWriter& Raw(const std::string& bytes);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

struct DataFileFixture {
    DataFileForm form = DataFileForm::kPlain;
    std::array<uint8_t, 3> keys{0, 0, 0};  // in pass order
    bool utf8 = true;
    // Newer form only: the extra block that precedes the body (5 bytes, int N, N bytes).
    std::string newerExtra = "extra";
    // Adds this to the check byte (a damaged file).
    int checkDelta = 0;
};

// The file: header, body (after the newer form's extra block), scrambled unless plain.
std::vector<uint8_t> BuildDataFile(const DataFileLayout& layout, const DataFileFixture& fixture,
                                   const std::vector<uint8_t>& body);
void WriteBytesFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace dunro_test
