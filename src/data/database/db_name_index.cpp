/*
 * Builds name-to-number maps over the three global databases and keeps them in step after row
 * edits. BuildDbNameIndex links the databases first, then uses IndexedDatabase to walk positions
 * 0, 1 and 2 as the variable, system and user database, the same order the maps use.
 * ShiftDbDataNameIndex adjusts one type's data-name map after rows are inserted or deleted,
 * without a full rebuild.
 */
#include "data/database/db_name_index.h"

#include <algorithm>
#include <cstdint>

#include "data/database/database_loading.h"

namespace {

// Null for any position outside 0..2; BuildDbNameIndex only asks for 0..2.
Database* IndexedDatabase(int32_t dbIndex) {
    switch (dbIndex) {
        case 0:
            return &g_VariantDb;
        case 1:
            return &g_SystemDb;
        case 2:
            return &g_UserDb;
        default:
            return nullptr;
    }
}

}  // namespace

void LinkDatabases() {
    for (Database* db : {&g_SystemDb, &g_UserDb, &g_VariantDb}) {
        db->systemDb = &g_SystemDb;
        db->userDb = &g_UserDb;
        db->variantDb = &g_VariantDb;
    }
}

void BuildDbNameIndex() {
    LinkDatabases();
    for (int32_t b = 0; b < 3; ++b) {
        const Database& db = *IndexedDatabase(b);
        const int32_t typeCount = db.GetTypeCount();
        g_DbTypeNameIndex[b].clear();
        g_DbDataNameIndex[b].assign(typeCount, DbNameMap{});
        g_DbFieldNameIndex[b].assign(typeCount, DbNameMap{});
        // Highest numbers first, so that of two equal names the lower number is the one kept.
        for (int32_t t = typeCount - 1; t >= 0; --t) {
            // Example: if types 2 and 5 are both named X, 5 is written first and then 2, so X maps
            // to 2.
            g_DbTypeNameIndex[b][db.GetTypeName(t)] = t;
            for (int32_t d = db.GetDataCount(t) - 1; d >= 0; --d) {
                g_DbDataNameIndex[b][t][db.GetDataName(t, d, 0)] = d;
            }
            for (int32_t f = db.GetFieldCount(t) - 1; f >= 0; --f) {
                g_DbFieldNameIndex[b][t][db.GetFieldName(t, f)] = f;
            }
        }
    }
}

// Example: from 5 with count -2 gives end 7, so names at 5 and 6 become -1, 7 becomes 5, and 4
// stays. Inserting with count 3 at 5 moves 5 to 8.
void ShiftDbDataNameIndex(int32_t dbIndex, int32_t type, int32_t from, int32_t count) {
    if (dbIndex < 0 || dbIndex > 2 || type < 0 || static_cast<size_t>(type) >= g_DbDataNameIndex[dbIndex].size() ||
        from < 0 || count == 0) {
        return;
    }
    const int64_t end = static_cast<int64_t>(from) - count;  // first number after a deleted run
    auto shifted = [count](int32_t number) {
        // The sum is widened to 64 bits and clamped, so a shift near the int32 limits saturates
        // instead of overflowing.
        return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(number) + count, INT32_MIN, INT32_MAX));
    };
    for (auto& [name, number] : g_DbDataNameIndex[dbIndex][type]) {
        if (count > 0) {
            if (number >= from) number = shifted(number);
        } else if (number >= from && number < end) {
            number = -1;
        } else if (number >= end) {
            number = shifted(number);
        }
    }
}
