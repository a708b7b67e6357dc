// Fuzzes the CSV parser on a type of int and string fields, counting and applying.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/database/database.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Database db;
    db.types.resize(1);
    db.typeDefs.resize(1);
    db.types[0].fieldKinds = {1000, 2000, 1001, 3000, 2001};
    db.SetDataCount(0, 6);
    const int32_t first = data[0] % 8;
    const int32_t count = (data[0] >> 3) % 8 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    db.ParseCsvText(text, 0, first, count, false);
    db.ParseCsvText(text, 0, first, count, true);
    return 0;
}
