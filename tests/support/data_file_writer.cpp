/*
 * Builds little-endian body bytes with DataBodyWriter and wraps them into complete data files.
 * BuildDataFile zeroes a header of the layout's size and places the keys, the UTF-8 flag and the
 * form's marker letters in it. It then appends the newer form's extra block and the body, sums the
 * check byte over the plain bytes, and scrambles everything after the header unless the form is
 * plain. WriteBytesFile stores the result, creating parent folders first.
 */
#include "support/data_file_writer.h"

#include <cstdio>

namespace dunro_test {

DataBodyWriter& DataBodyWriter::Byte(int v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
}

DataBodyWriter& DataBodyWriter::Short(int v) {
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    return *this;
}

DataBodyWriter& DataBodyWriter::Int(int32_t v) {
    // The low byte goes first; the cast to unsigned keeps the shifts well defined for negative
    // values, so -1 is written as FF FF FF FF.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
}

DataBodyWriter& DataBodyWriter::String(const std::string& bytes) {
    // The length counts the terminating zero: "ab" is written as 03 00 00 00 'a' 'b' 00.
    Int(static_cast<int32_t>(bytes.size() + 1));
    Raw(bytes);
    return Byte(0);
}

DataBodyWriter& DataBodyWriter::Raw(const std::string& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> BuildDataFile(const DataFileLayout& layout, const DataFileFixture& fixture,
                                   const std::vector<uint8_t>& body) {
    const size_t header = static_cast<size_t>(layout.headerSize);
    std::vector<uint8_t> file(header, 0);
    // Keys are placed before the marker letters, so a letter written at a key position replaces
    // that key.
    for (int i = 0; i < 3; ++i) file[layout.keyPositions[i]] = fixture.keys[i];
    file[layout.utf8Position] = fixture.utf8 ? 'U' : 0;
    // Map-form layouts take their marker letters at bytes 10 to 14, and only in the plain form;
    // their other forms get no markers at all.
    if (layout.mapForm) {
        if (fixture.form == DataFileForm::kPlain) {
            file[10] = 'Y', file[11] = 'O', file[12] = 'R', file[13] = 'B', file[14] = 'M';
        }
    } else if (fixture.form == DataFileForm::kPlain) {
        file[1] = 'Y', file[4] = 'O', file[5] = 'R', file[7] = 'B', file[8] = static_cast<uint8_t>(layout.kindLetter);
    } else if (fixture.form == DataFileForm::kNewer) {
        file[1] = 'P', file[5] = 'T', file[7] = 'K';
    } else {
        file[1] = 'Q';  // neither form's markers
    }
    if (fixture.form == DataFileForm::kNewer && !layout.mapForm) {
        DataBodyWriter extra;
        extra.Raw("12345").Int(static_cast<int32_t>(fixture.newerExtra.size())).Raw(fixture.newerExtra);
        file.insert(file.end(), extra.Bytes().begin(), extra.Bytes().end());
    }
    file.insert(file.end(), body.begin(), body.end());

    // Check byte over the plain body; the key bytes read back from the header (markers may have
    // taken a key position in the plain form).
    uint8_t keys[3];
    for (int i = 0; i < 3; ++i) keys[i] = file[layout.keyPositions[i]];
    unsigned sum = 0;
    // The check byte is the low 8 bits of the sum of every byte after the header, taken before any
    // scrambling.
    for (size_t i = header; i < file.size(); ++i) sum += file[i];
    uint8_t check = static_cast<uint8_t>(sum);
    if (fixture.form != DataFileForm::kPlain) {
        // Only non-plain forms are scrambled, from the end of the header to the end of the file
        // with the three keys; `check` is handed over by pointer, so the stored value is whatever
        // it holds afterwards.
        ScrambleDataBuffer(file.data(), file.size(), static_cast<int64_t>(header), static_cast<int64_t>(file.size()), 3,
                           keys, -1, &check, "");
    }
    if (layout.checkPosition >= 0) {
        // The delta is added last and wraps in uint8_t, so a check of 0xFF with delta 1 stores
        // 0x00. A layout with a negative checkPosition stores no check byte.
        file[layout.checkPosition] = static_cast<uint8_t>(check + fixture.checkDelta);
    }
    return file;
}

void WriteBytesFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A path that cannot be opened is skipped without a report; an empty vector produces an empty
    // file.
    if (f == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace dunro_test
