#pragma once
// Databases made in memory for tests.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/database/database.h"

namespace dunro_test {

struct DbTypeSketch {
    DbTypeSketch(std::vector<int32_t> fieldKinds, int32_t rowCount) : kinds(std::move(fieldKinds)), rows(rowCount) {}
    DbTypeSketch& Defaults(std::vector<int32_t> v) { defaults = std::move(v); return *this; }
    DbTypeSketch& Name(std::string v) { name = std::move(v); return *this; }
    DbTypeSketch& FieldNames(std::vector<std::string> v) { fieldNames = std::move(v); return *this; }
    DbTypeSketch& DataNames(std::vector<std::string> v) { dataNames = std::move(v); return *this; }
    DbTypeSketch& Mode(int32_t v) { dataNameMode = v; return *this; }

    std::vector<int32_t> kinds;
    int32_t rows;
    std::vector<int32_t> defaults;        // per field; missing entries 0
    std::string name;
    std::vector<std::string> fieldNames;  // missing entries empty
    std::vector<std::string> dataNames;   // missing entries "d<number>"
    int32_t dataNameMode = 0;
};

// Appends a type whose rows hold zeros and empty strings, with a matching definition.
int32_t AddDbType(Database& db, const DbTypeSketch& sketch);

// A row's values as lists, to compare them whole.
inline std::vector<int32_t> IntsOf(const DbData& row) { return {row.intValues().begin(), row.intValues().end()}; }
inline std::vector<std::string> StringsOf(const DbData& row) { return {row.stringValues().begin(), row.stringValues().end()}; }

}  // namespace dunro_test
