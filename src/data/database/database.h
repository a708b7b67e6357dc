#pragma once
// The three databases (user, variable, system): types of data rows with int and string fields,
// addressed by type, data and field numbers, and the type definitions with names and defaults.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/files/data_read_cursor.h"

class DbRecordSource;

// A field kind is 1000 + slot for an int field, 2000 + slot for a string field.
constexpr int32_t kDbIntKind = 1000;
constexpr int32_t kDbStringKind = 2000;
inline bool IsDbIntKind(int32_t kind) { return kind >= 1000 && kind <= 1999; }
inline bool IsDbStringKind(int32_t kind) { return kind >= 2000 && kind <= 2999; }

// The values of one data row: its ints, then its strings, in one block sized exactly for their
// counts (none for a row of no values), so that a row costs little more than what it holds. Moving a
// row keeps the block, so its cells stay where they are; changing either count moves them all.
class DbData {
public:
    // No int and one empty string.
    DbData();
    DbData(std::vector<int32_t> ints, std::vector<std::string> strings);
    // ints zeros and strings empty ones.
    static DbData WithCounts(size_t ints, size_t strings);
    DbData(const DbData& other);
    DbData(DbData&& other) noexcept : block_(std::exchange(other.block_, NoValues())) {}
    DbData& operator=(const DbData& other);
    DbData& operator=(DbData&& other) noexcept;
    ~DbData();

    std::span<int32_t> intValues() { return {IntData(), block_->ints}; }           // by int slot
    std::span<const int32_t> intValues() const { return {IntData(), block_->ints}; }
    std::span<std::string> stringValues() { return {StringData(), block_->strings}; }  // by string slot
    std::span<const std::string> stringValues() const { return {StringData(), block_->strings}; }

    // Keeps the values both counts share; added ints are 0 and added strings empty. True when the
    // values moved, which they do unless the counts stay the same.
    bool Resize(size_t ints, size_t strings) {
        if (ints == block_->ints && strings == block_->strings) return false;
        Reallocate(ints, strings);
        return true;
    }
    // Replace one list; the other keeps its values.
    void SetInts(const std::vector<int32_t>& values);
    void SetStrings(std::vector<std::string> values);

    bool Read(DbRecordSource& source, int32_t intCount, int32_t stringCount);
    // Grows the row first when it holds fewer values than the counts; true when it did, which moves
    // its cells.
    bool WriteToSave(int32_t intCount, int32_t stringCount);

private:
    struct Header {
        uint32_t ints;
        uint32_t strings;
    };
    // A row of no values points here and owns nothing.
    static Header* NoValues() {
        static constinit Header none{0, 0};
        return &none;
    }
    // The strings start at the next multiple of this after the ints; the block itself comes from
    // operator new, which aligns at least as much.
    static constexpr size_t kStringAlign = 8;
    static_assert(alignof(std::string) <= kStringAlign && sizeof(Header) % kStringAlign == 0);
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kStringAlign);
    static size_t StringOffset(size_t ints) {
        return sizeof(Header) + (ints * sizeof(int32_t) + kStringAlign - 1) / kStringAlign * kStringAlign;
    }
    // The strings of a block; laundered, as they were made in its raw bytes.
    static std::string* StringsOf(Header* block) {
        return std::launder(reinterpret_cast<std::string*>(reinterpret_cast<char*>(block) + StringOffset(block->ints)));
    }
    // A block of those counts with its values not yet made; std::length_error when a count does not
    // fit the header.
    static Header* Allocate(size_t ints, size_t strings);
    // Ends the strings and frees the block, unless it is NoValues().
    static void Release(Header* block) noexcept;
    // Resize to other counts.
    void Reallocate(size_t ints, size_t strings);

    int32_t* IntData() const { return reinterpret_cast<int32_t*>(block_ + 1); }
    std::string* StringData() const { return StringsOf(block_); }

    Header* block_;
};

struct DbType {
    std::vector<int32_t> fieldKinds{kDbStringKind};
    std::vector<DbData> rows{1};
    int32_t dataNameMode = 0;

    bool Read(DbRecordSource& source);
    // True when it grew a short row (see DbData::WriteToSave).
    bool WriteToSave();
    // Fields of class 1 (ints) and class 2 (strings); other kinds count for neither.
    int32_t IntFieldCount() const;
    int32_t StringFieldCount() const;
};

struct DbTypeDef {
    std::string typeName;
    std::string typeText;
    std::vector<std::string> dataNames{""};
    std::vector<std::string> fieldNames{""};
    std::vector<uint8_t> fieldSettings = std::vector<uint8_t>(100, 0);  // empty after a read of the short form
    // Per field, as many entries as the file stores (a read may leave them shorter than fieldNames);
    // read defaults through FieldDefault.
    std::vector<std::string> fieldTexts{""};
    std::vector<std::vector<std::string>> fieldTextLists{{}};
    std::vector<std::vector<int32_t>> fieldValueLists{{}};
    std::vector<int32_t> defaults{0};

    // formatByte 0xC0 ends the record after typeText.
    bool Read(DbRecordSource& source, int formatByte);
};

// What an int field of a new row starts with: defaults[field], else 0.
inline int32_t FieldDefault(const std::vector<int32_t>& defaults, size_t field) {
    return field < defaults.size() ? defaults[field] : 0;
}

// Records to read into: they hold nothing the file does not store (no default field, row or list).
inline DbType EmptyDbType() { return DbType{{}, {}, 0}; }
inline DbTypeDef EmptyDbTypeDef() { return DbTypeDef{{}, {}, {}, {}, {}, {}, {}, {}, {}}; }

// Counts changes that can move or free cells: pointers from GetIntPtr are valid only while the
// count stays the same. A copy of a database starts its own count; assigning to one counts as a
// change of the database assigned to.
class DbChangeCounter {
public:
    DbChangeCounter() = default;
    DbChangeCounter(const DbChangeCounter&) {}
    DbChangeCounter& operator=(const DbChangeCounter&) {
        ++value_;
        return *this;
    }
    void Bump() { ++value_; }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 0;
};

class Database {
public:
    // Sets g_DbFormatByte to 0xC1.
    Database();

    int32_t kind = 1;  // 0 user, 1 variable, 2 system
    Database* systemDb = nullptr;
    Database* userDb = nullptr;
    Database* variantDb = nullptr;
    std::vector<DbType> types;
    std::vector<DbTypeDef> typeDefs;
    uint8_t projectSeed = 0;        // seed byte of a ".dat" with the newer scrambled header
    bool projectScrambled = false;  // the ".project" was read with that seed's XOR
    bool projectTextIsUtf8 = false; // the ".dat" (and so its ".project") holds UTF-8 strings

    int32_t GetTypeCount() const;
    // -1 for a type number out of range or a type without rows.
    int32_t GetDataCount(int32_t type) const;
    // 0 for a type number out of range.
    int32_t GetFieldCount(int32_t type) const;
    // 1 int, 2 string (the kind / 1000); -1 out of range.
    int32_t GetFieldKind(int32_t type, int32_t field) const;
    // Null unless the cell exists and is an int field. Valid until GetChangeCount() changes.
    int32_t* GetIntPtr(int32_t type, int32_t data, int32_t field);
    // A missing type, data number or field is reported and sets g_DbReadError; a missing data number
    // gives the field's default. A field of the other class gives 0 or "<<ERROR>>" silently.
    int32_t GetInt(int32_t type, int32_t data, int32_t field);
    std::string GetString(int32_t type, int32_t data, int32_t field, std::string* out = nullptr);
    bool SetInt(int32_t type, int32_t data, int32_t field, int32_t value);
    // FieldDefault under the type's definition; 0 for a type without one or a field out of range.
    int32_t GetFieldDefault(int32_t type, int32_t field) const;
    // The int fields below fieldLimit of an existing row take their defaults.
    void ApplyIntDefaults(int32_t type, int32_t data, size_t fieldLimit);
    bool SetString(int32_t type, int32_t data, int32_t field, std::string_view text);
    std::string GetTypeName(int32_t type) const;
    std::string GetDataName(int32_t type, int32_t data, int32_t depth = 0) const;
    std::string GetFieldName(int32_t type, int32_t field) const;
    // A negative count acts as 0. Adding rows leaves every existing cell where it is and is no
    // change in the sense of GetChangeCount(); removing rows is.
    void SetDataCount(int32_t type, int32_t count);
    void SetTypeCount(int32_t count);

    uint64_t GetChangeCount() const { return changes_.Value(); }

    // The ".dat" and ".project" files of a base name such as "BasicData/DataBase" in the data
    // folder. kFailed for a bad format byte or a damaged file; a missing file ends the program;
    // kStopped when a stop cut a read.
    [[nodiscard]] DataFileLoad Load(const std::string& baseName);
    // Where ReadFromSave takes the game's definitions from: read from CDataBase.project; kept, when
    // this database's own load has just read them from that file; or later, for a record whose types
    // go into the live database once its load is applied (TakeSaveTypes): the types are read alone,
    // without the definitions or the game's fields (a part of no types reads them: its load is
    // refused and the record stays for slot reads).
    enum class SaveDefinitions { kRead, kKeep, kLater };
    // The variable database's part of a save, through the SaveBuffer.
    void WriteToSave();
    bool ReadFromSave(SaveDefinitions definitions = SaveDefinitions::kRead);
    // Finishes a part read with kLater into `read` as ReadFromSave(definitions) would have read it
    // into this database: the types move over, then take the definitions and the game's fields.
    bool TakeSaveTypes(Database& read, SaveDefinitions definitions);
    void ExtendTypeFields(int32_t type, const std::vector<int32_t>& classes, int32_t count,
                          const std::vector<int32_t>& defaults);

    // CSV exchange of rows first .. first + count - 1 of one type.
    bool ExportCsv(const std::string& path, int32_t type, int32_t first, int32_t count);
    void BuildCsvText(std::string& out, int32_t type, int32_t first, int32_t count);
    int32_t ImportCsv(const std::string& path, int32_t type, int32_t first, int32_t count, bool apply);
    // Parses a whole file's bytes (up to the first zero byte); apply false only counts the rows.
    int32_t ParseCsvText(std::string_view text, int32_t type, int32_t first, int32_t count, bool apply);

    // For the edits that change cells' places from outside the class.
    void NoteCellsMoved() { changes_.Bump(); }

private:
    bool TakeSaveDefinitions(SaveDefinitions definitions);
    void ReportMissingType(int32_t type) const;
    void ReportMissingData(int32_t type, int32_t data) const;
    void ReportMissingField(int32_t type, int32_t data, int32_t field) const;

    DbChangeCounter changes_;
};

// Set to 1 by every failed GetInt or GetString; the interpreter tests and clears it.
extern int32_t g_DbReadError;
// The format byte of the last ".dat" read; the definition reader's layout depends on it.
extern int32_t g_DbFormatByte;

// The name of a database in messages.
std::string DatabaseName(int32_t kind);
