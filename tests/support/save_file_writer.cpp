/*
 * Builds scrambled save-file images for tests, and reads, writes and descrambles raw files.
 * BuildSaveFile lays out a 20-byte header with the three keys at bytes 0, 3 and 9 and the UTF-8
 * mark at byte 6. The body follows: a framing byte, a length-prefixed zero-terminated title, the
 * version, the given parts and the tail. It stores a one-byte sum of that body in header byte 2,
 * then scrambles everything past the header. SavePartsOf produces body parts by running a record's
 * writer through the global save buffer twice.
 */
#include "support/save_file_writer.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/files/data_file_header.h"
#include "data/save/save_buffer.h"
#include "save/save_record.h"

namespace dunro_test {

namespace {

// Little-endian: 0x1234 appends 0x34, then 0x12.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::vector<uint8_t> BuildSaveFile(const SaveFileContents& contents) {
    std::vector<uint8_t> file(20, 0);
    file[0] = contents.keys[0];
    file[3] = contents.keys[1];
    file[9] = contents.keys[2];
    file[6] = contents.utf8 ? 'U' : 0;
    file.push_back(0x19);
    // The length counts the zero pushed after the title, so "abc" stores 4.
    PutU16(file, static_cast<uint16_t>(contents.title.size() + 1));
    file.insert(file.end(), contents.title.begin(), contents.title.end());
    file.push_back(0);
    PutU16(file, contents.version);
    file.insert(file.end(), contents.parts.begin(), contents.parts.end());
    // The check runs from byte 20 through the parts and only the first tail byte; with an empty
    // tail it stops at the parts' end.
    const size_t checkEnd = file.size() + (contents.tail.empty() ? 0 : 1);
    file.insert(file.end(), contents.tail.begin(), contents.tail.end());
    uint8_t sum = 0;
    // The sum wraps modulo 256: body bytes 0x19 and 0xF0 give 0x09.
    for (size_t i = 20; i < checkEnd; ++i) sum = static_cast<uint8_t>(sum + file[i]);
    // A checkDelta of 0 stores the right check; any other value stores a wrong one, also taken
    // modulo 256.
    file[2] = static_cast<uint8_t>(sum + contents.checkDelta);
    // Scrambling starts at offset 20, so the header with its keys and check stays plain, and the
    // check is over the unscrambled body.
    ScrambleDataBuffer(file.data(), file.size(), 20, static_cast<int64_t>(file.size()), 3, contents.keys.data(), 0,
                       nullptr, "");
    return file;
}

// The first pass only advances g_SavePos because g_SaveCountOnly is set, and that count sizes the
// buffer for the second, writing pass; both passes must start at position 0.
std::vector<uint8_t> SavePartsOf(SaveRecord& record) {
    g_SaveBuffer.clear();
    g_SavePos = 0;
    g_SaveCountOnly = 1;
    record.WriteToSave();
    const int32_t size = g_SavePos;
    g_SaveCountOnly = 0;
    g_SavePos = 0;
    g_SaveBuffer.assign(static_cast<size_t>(size), 0);
    record.WriteToSave();
    // Only the g_SavePos bytes actually written are returned.
    return std::vector<uint8_t>(g_SaveBuffer.begin(), g_SaveBuffer.begin() + g_SavePos);
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path p(path);
    // Missing folders such as "Save" are made first, so a path into a fresh folder can be written.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DescrambleSaveFile(std::vector<uint8_t>& bytes) {
    // A file shorter than the header has no keys to read and is left unchanged.
    if (bytes.size() < 20) return;
    const uint8_t keys[3] = {bytes[0], bytes[3], bytes[9]};
    ScrambleDataBuffer(bytes.data(), bytes.size(), 20, static_cast<int64_t>(bytes.size()), 3, keys, 0, nullptr, "");
}

}  // namespace dunro_test
