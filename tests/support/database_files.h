#pragma once
// Writers of database ".dat" and ".project" files in every header form, format byte, type-record
// variant and seed, for the database tests.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/files/data_file_header.h"

namespace dunro_test {

struct DbFileRow {
    std::vector<int32_t> ints;
    std::vector<std::string> strings;  // bytes as stored
};

struct DbFileRecord {
    // 0 or more: an old record whose first int is the field count; -1: the count follows;
    // -2 or less: the data-name mode, then the count.
    int32_t marker = -2;
    int32_t dataNameMode = 0;
    std::vector<int32_t> kinds;
    std::vector<DbFileRow> rows;
};

struct DbFileDefinition {
    std::string typeName;
    std::string typeText;
    std::vector<std::string> fieldNames;
    std::vector<std::string> dataNames;
    // Written only after a format byte other than 0xC0; each list is written with its own size.
    std::vector<uint8_t> fieldSettings;
    std::vector<std::string> fieldTexts;
    std::vector<std::vector<std::string>> fieldTextLists;
    std::vector<std::vector<int32_t>> fieldValueLists;
    std::vector<int32_t> defaults;
};

struct DbFileSet {
    DbFileSet();
    DataFileForm form = DataFileForm::kPlain;
    std::array<uint8_t, 3> keys = {0, 0, 0};  // header bytes 0, 3, 9
    bool utf8 = true;
    uint8_t formatByte = 0xC1;
    uint8_t endByte = 0xC1;
    std::vector<uint8_t> newerBlock;  // the newer form's n extra bytes; the first is the seed (0x35 1 2)
    std::vector<DbFileRecord> types;
    std::vector<DbFileDefinition> definitions;
};

// A type of int and string fields (kinds 1000.., 2000.. in the order given by classes, 1 or 2)
// with rows of ascending ints and texts "r<row>f<field>", and its definition with defaults.
void AddDbFileType(DbFileSet& set, const std::vector<int>& classes, int rows, const std::string& name,
                   const std::vector<int32_t>& defaults = {});

std::string BuildDbDatFile(const DbFileSet& set);
// Scrambled with the seed (the first extra byte) in the newer form.
std::string BuildDbProjectFile(const DbFileSet& set);
// Writes base + ".dat" and base + ".project", making the folders.
void WriteDbFiles(const std::string& base, const DbFileSet& set);
void WriteBytesFile(const std::string& path, const std::string& bytes);

}  // namespace dunro_test
