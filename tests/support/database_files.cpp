/*
 * Writes database file pairs byte by byte. AddDbFileType appends a record and a matching
 * definition to a DbFileSet. BuildDbDatFile turns the records into a ".dat" with a 10-byte header,
 * and BuildDbProjectFile turns the definitions into a ".project". Every integer is 4 bytes
 * little-endian and every string carries its length including the terminating zero. WriteDbFiles
 * writes both files under one base name.
 */
#include "support/database_files.h"

#include "data/data_format_settings.h"

#include <filesystem>
#include <fstream>

#include "os/crt_random.h"

namespace dunro_test {

namespace {

void PutI32(std::string& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts the terminating zero, so an empty text is written as 01 00 00 00 00.
void PutString(std::string& out, const std::string& text) {
    PutI32(out, static_cast<int32_t>(text.size() + 1));
    out += text;
    out += '\0';
}

void PutStrings(std::string& out, const std::vector<std::string>& texts) {
    PutI32(out, static_cast<int32_t>(texts.size()));
    for (const std::string& text : texts) PutString(out, text);
}

void PutInts(std::string& out, const std::vector<int32_t>& values) {
    PutI32(out, static_cast<int32_t>(values.size()));
    for (int32_t value : values) PutI32(out, value);
}

}  // namespace

DbFileSet::DbFileSet() : newerBlock{0x35, 1, 2} {}

void AddDbFileType(DbFileSet& set, const std::vector<int>& classes, int rows, const std::string& name,
                   const std::vector<int32_t>& defaults) {
    DbFileRecord record;
    DbFileDefinition def;
    def.typeName = name;
    int ints = 0, strings = 0;
    for (size_t f = 0; f < classes.size(); ++f) {
        // Int and string fields are numbered separately in the order they appear: classes {2, 1,
        // 1} give kinds 2000, 1000, 1001. Any class other than 1 counts as a string.
        record.kinds.push_back(classes[f] == 1 ? 1000 + ints++ : 2000 + strings++);
        def.fieldNames.push_back(name + "F" + std::to_string(f));
    }
    for (int r = 0; r < rows; ++r) {
        DbFileRow row;
        for (size_t f = 0; f < classes.size(); ++f) {
            // Row r's int in field f is 100 * r + f, so row 2, field 1 holds 201; that row's
            // strings read "r2f0" and so on.
            if (classes[f] == 1) row.ints.push_back(100 * r + static_cast<int>(f));
            else row.strings.push_back("r" + std::to_string(r) + "f" + std::to_string(f));
        }
        record.rows.push_back(row);
        def.dataNames.push_back(name + "D" + std::to_string(r));
    }
    def.fieldSettings.assign(classes.size(), 1);
    def.defaults = defaults;
    set.types.push_back(record);
    set.definitions.push_back(def);
}

std::string BuildDbDatFile(const DbFileSet& set) {
    // Header layout: keys at bytes 0, 3 and 9, the UTF-8 flag at 6, the check byte at 2, and the
    // form's marker letters at 1, 4, 5, 7 and 8.
    std::string out(10, '\0');
    out[0] = static_cast<char>(set.keys[0]);
    out[3] = static_cast<char>(set.keys[1]);
    out[9] = static_cast<char>(set.keys[2]);
    if (set.utf8) out[6] = 'U';
    if (set.form == DataFileForm::kPlain) {
        out[1] = 'Y', out[4] = 'O', out[5] = 'R', out[7] = 'B', out[8] = 'M';
    } else if (set.form == DataFileForm::kNewer) {
        out[1] = 'P', out[5] = 'T', out[7] = 'K';
    } else {
        out[1] = 'Q';
    }
    if (set.form == DataFileForm::kNewer) {
        // The newer form's extra block is five 0x07 bytes, the block's length, then the block's
        // bytes.
        out += std::string(5, '\x07');
        PutI32(out, static_cast<int32_t>(set.newerBlock.size()));
        out.append(set.newerBlock.begin(), set.newerBlock.end());
    }
    out += static_cast<char>(set.formatByte);
    PutI32(out, static_cast<int32_t>(set.types.size()));
    for (const DbFileRecord& type : set.types) {
        // A marker of 0 or more writes the field count first. A negative marker writes itself,
        // then the data-name mode if it is -2 or less, then the count.
        PutI32(out, type.marker >= 0 ? static_cast<int32_t>(type.kinds.size()) : type.marker);
        if (type.marker <= -2) PutI32(out, type.dataNameMode);
        if (type.marker < 0) PutI32(out, static_cast<int32_t>(type.kinds.size()));
        for (int32_t kind : type.kinds) PutI32(out, kind);
        PutI32(out, static_cast<int32_t>(type.rows.size()));
        for (const DbFileRow& row : type.rows) {
            // A row's ints are all written before its strings, whatever order the field kinds
            // have.
            for (int32_t value : row.ints) PutI32(out, value);
            for (const std::string& text : row.strings) PutString(out, text);
        }
    }
    out += static_cast<char>(set.endByte);

    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    uint8_t check = 0;
    if (set.form == DataFileForm::kPlain) {
        // In the plain form no keys are passed and `check` is filled through its pointer. Byte 2
        // receives it only when some key is nonzero; otherwise byte 2 stays zero.
        ScrambleDataBuffer(bytes, out.size(), 10, out.size(), 0, nullptr, -1, &check, "");
        if (set.keys[0] != 0 || set.keys[1] != 0 || set.keys[2] != 0) out[2] = static_cast<char>(check);
    } else {
        // Other forms scramble from byte 10 to the end with the three keys and always store the
        // check byte.
        ScrambleDataBuffer(bytes, out.size(), 10, out.size(), 3, set.keys.data(), -1, &check, "");
        out[2] = static_cast<char>(check);
    }
    return out;
}

std::string BuildDbProjectFile(const DbFileSet& set) {
    std::string out;
    PutI32(out, static_cast<int32_t>(set.definitions.size()));
    for (const DbFileDefinition& def : set.definitions) {
        PutString(out, def.typeName);
        PutStrings(out, def.fieldNames);
        PutStrings(out, def.dataNames);
        PutString(out, def.typeText);
        // With format byte 0xC0, each definition ends after its type text.
        if (set.formatByte == 0xC0) continue;
        PutI32(out, static_cast<int32_t>(def.fieldSettings.size()));
        out.append(def.fieldSettings.begin(), def.fieldSettings.end());
        PutStrings(out, def.fieldTexts);
        PutI32(out, static_cast<int32_t>(def.fieldTextLists.size()));
        for (const auto& list : def.fieldTextLists) PutStrings(out, list);
        PutI32(out, static_cast<int32_t>(def.fieldValueLists.size()));
        for (const auto& list : def.fieldValueLists) PutInts(out, list);
        PutInts(out, def.defaults);
    }
    if (set.form == DataFileForm::kNewer) {
        // In the newer form, every project byte is XORed with bytes drawn from the C runtime
        // generator. The generator is seeded from the first extra byte through the format
        // settings; an empty block uses seed 0.
        const uint8_t seed = set.newerBlock.empty() ? 0 : set.newerBlock[0];
        const DataFormatSettings& settings = GetDataFormatSettings();
        CrtSrand(settings.Seed(seed));
        for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ settings.XorByte(CrtRand()));
    }
    return out;
}

void WriteBytesFile(const std::string& path, const std::string& bytes) {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    // The file is truncated before writing, so an existing file is replaced whole.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteDbFiles(const std::string& base, const DbFileSet& set) {
    WriteBytesFile(base + ".dat", BuildDbDatFile(set));
    WriteBytesFile(base + ".project", BuildDbProjectFile(set));
}

}  // namespace dunro_test
