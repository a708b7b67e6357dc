#pragma once
// Row edits that event commands make on the variable database.
#include <cstdint>

// Rows that event commands may give a type of any database: inserts, copies, imports (into every
// database) and fast writes stop here.
inline constexpr int32_t kMaxCommandDbRows = 10000;

// Sets every value of the row to the definition's defaults (ints) or empty (strings).
void ResetVariantDbData(int32_t type, int32_t data);
// Inserts count rows carrying the defaults before row data, growing the type to data rows first.
// Refused when a number is negative, the type is missing, or the type would pass 10,000 rows.
bool InsertVariantDbData(int32_t type, int32_t data, int32_t count);
// Removes rows data .. data + count - 1 (as many as exist); the data names stay as they are.
bool DeleteVariantDbData(int32_t type, int32_t data, int32_t count);
// Copies row source over row destination (0..9999), growing the type to reach it.
bool CopyVariantDbData(int32_t type, int32_t destination, int32_t source);
