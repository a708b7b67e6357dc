// Fuzzes the CSV parser on a type of int and string fields, counting and applying. The first byte
// picks the first row and the row count, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/database/database.h"
#include "fuzz_seeds.h"

namespace {

Database FuzzDatabase() {
    Database db;
    db.types.resize(1);
    db.typeDefs.resize(1);
    db.types[0].fieldKinds = {1000, 2000, 1001, 3000, 2001};
    db.SetDataCount(0, 6);
    return db;
}

std::vector<uint8_t> Input(int first, int count, const std::string& text) {
    std::vector<uint8_t> input{static_cast<uint8_t>(first | (count - 1) << 3)};
    input.insert(input.end(), text.begin(), text.end());
    return input;
}

// Files the runtime's own export writes (with the byte-order mark, field names, quoted strings
// holding commas, line breaks and a control sequence), and the same rows without the mark in the
// game's code page.
fuzz_seeds::Seeds Seeds() {
    Database db = FuzzDatabase();
    db.typeDefs[0].fieldNames = {"id", "name", "count", "", "note"};
    for (int32_t row = 0; row < 6; ++row) {
        db.SetInt(0, row, 0, row * 11 - 20);
        db.SetInt(0, row, 2, row == 3 ? 2147483647 : row);
        db.SetString(0, row, 1, row == 1 ? "comma, inside" : row == 2 ? "two\r\nlines" : "n" + std::to_string(row));
        db.SetString(0, row, 4, row == 4 ? std::string("\x01\x04" "abc") : "");
    }
    std::string exported, part;
    db.BuildCsvText(exported, 0, 0, 6);
    db.BuildCsvText(part, 0, 2, 3);
    const std::string codePage = "a,b,c,d,e\r\n1,\"\x83\x5c\x95\x5c\",2,,\"x\"\r\n-3,\"q\"\"uote\",,\r\n";
    return {Input(0, 6, exported), Input(2, 3, part), Input(1, 2, codePage)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Database db = FuzzDatabase();
    const int32_t first = data[0] % 8;
    const int32_t count = (data[0] >> 3) % 8 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    db.ParseCsvText(text, 0, first, count, false);
    db.ParseCsvText(text, 0, first, count, true);
    return 0;
}
