#pragma once
// Where the type and row readers take their bytes: the data-file read cursor for ".dat" and
// ".project" files, or the save buffer for the variable database's part of a save. Every read is
// bounded by its source; a count is checked against the bytes left before anything is sized by it.
#include <cstdint>
#include <string>

#include "data/files/data_read_cursor.h"

// Rows of a type with no int or string field store nothing, so the bytes left cannot bound their
// count; no real game has this many such rows in one file or save part (all types together), and
// the cap keeps a hostile count from allocating without limit.
constexpr int32_t kMaxValuelessRows = 1000000;
// Test seam: the cap each new source starts with; 0 or less restores kMaxValuelessRows. The fuzz
// target lowers it, as every read up to the cap builds that many rows.
void SetValuelessRowCapForTest(int32_t cap);

class DbRecordSource {
public:
    DbRecordSource();
    virtual ~DbRecordSource() = default;
    // False once the source ran out; the value is then unusable.
    virtual bool ReadU8(uint8_t& value) = 0;
    virtual bool ReadI32(int32_t& value) = 0;
    virtual bool ReadString(std::string& text) = 0;
    virtual int64_t BytesLeft() const = 0;
    // A count that cannot be right: the source is treated as run out.
    virtual void MarkDamaged() = 0;

    // A count of items each taking at least minBytes: false (damaged) when negative or when the
    // items cannot fit in what is left.
    bool CheckCount(int32_t count, int64_t minBytes) {
        if (!CountFitsBytes(count, minBytes, BytesLeft())) {
            MarkDamaged();
            return false;
        }
        return true;
    }

    // Counts rows that store nothing against the cap shared by every type of this source: false
    // (damaged) when negative or past it.
    bool TakeValuelessRows(int32_t count) {
        if (count < 0 || count > valuelessRowsLeft_) {
            MarkDamaged();
            return false;
        }
        valuelessRowsLeft_ -= count;
        return true;
    }

private:
    int32_t valuelessRowsLeft_;
};

// Reads from the data-file cursor (g_ReadBuffer); strings follow g_ReadTextIsUtf8.
class DbFileSource : public DbRecordSource {
public:
    bool ReadU8(uint8_t& value) override;
    bool ReadI32(int32_t& value) override;
    bool ReadString(std::string& text) override;
    int64_t BytesLeft() const override;
    void MarkDamaged() override;
};

// Reads from the save buffer; strings are converted unless the save's texts are UTF-8, and those
// of saves before version 125 have their control codes upgraded.
class DbSaveSource : public DbRecordSource {
public:
    bool ReadU8(uint8_t& value) override;
    bool ReadI32(int32_t& value) override;
    bool ReadString(std::string& text) override;
    int64_t BytesLeft() const override;
    void MarkDamaged() override;
};
