/*
 * Carries out the row edits that event commands make on the variable database: resetting a row to
 * its defaults, inserting rows, deleting a run of rows and copying one row over another. Each edit
 * checks its numbers first and refuses with false, while reset instead returns after reporting
 * some of the bad cases. Insert, delete and copy each end with NoteCellsMoved. Insert also keeps
 * the type's data names lined up with its rows.
 */
#include "data/database/variant_db_edits.h"

#include <algorithm>

#include "data/database/database_loading.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/processing_point.h"

namespace {

bool HasType(int32_t type) { return type >= 0 && type < g_VariantDb.GetTypeCount(); }

int32_t RowCount(int32_t type) { return static_cast<int32_t>(g_VariantDb.types[type].rows.size()); }

}  // namespace

void ResetVariantDbData(int32_t type, int32_t data) {
    if (type >= 0 && data >= 0 && HasType(type) && data < RowCount(type)) {
        DbData& row = g_VariantDb.types[type].rows[data];
        std::ranges::fill(row.intValues(), 0);
        std::ranges::fill(row.stringValues(), std::string());
        const size_t held = row.intValues().size() + row.stringValues().size();
        const size_t defaultCount =
            static_cast<size_t>(type) < g_VariantDb.typeDefs.size() ? g_VariantDb.typeDefs[type].defaults.size() : 0;
        // Defaults are applied only up to the values the row holds and the definition gives: a row
        // with 5 values and 3 defaults gets 3.
        g_VariantDb.ApplyIntDefaults(type, data, std::min(held, defaultCount));
        return;
    }
    // Only a type number past the last and a negative row number are reported. A row past the end
    // of a valid type returns without a report.
    if (type >= g_VariantDb.GetTypeCount()) {
        ReportError(FormatString(LocalizeText("DB初期化:初期化しようとしたタイプ番号%dがありません"), type),
                    BuildProcessingPointText(), "");
    }
    if (data < 0) {
        ReportError(FormatString(LocalizeText("DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), data),
                    BuildProcessingPointText(), "");
    }
}

bool InsertVariantDbData(int32_t type, int32_t data, int32_t count) {
    if (type < 0 || data < 0 || count < 0 || !HasType(type)) {
        return false;
    }
    // The cap counts the rows the type has after growing to data, so a far-away insert cannot
    // allocate past it.
    if (std::max<int64_t>(data, RowCount(type)) + count > kMaxCommandDbRows) {
        return false;
    }
    // Growing the type to data rows first makes begin() + data a valid insert position when data
    // is past the end.
    if (data >= g_VariantDb.GetDataCount(type)) {
        g_VariantDb.SetDataCount(type, data);
    }
    DbType& t = g_VariantDb.types[type];
    const DbData fresh = DbData::WithCounts(t.IntFieldCount(), t.StringFieldCount());
    t.rows.insert(t.rows.begin() + data, count, fresh);
    if (static_cast<size_t>(type) < g_VariantDb.typeDefs.size()) {
        std::vector<std::string>& names = g_VariantDb.typeDefs[type].dataNames;
        // The names may be shorter than the rows, and padding them to data keeps the insert
        // position valid.
        if (names.size() < static_cast<size_t>(data)) {
            names.resize(data);
        }
        names.insert(names.begin() + data, count, std::string());
    }
    const int32_t fieldLimit = t.IntFieldCount() + t.StringFieldCount();
    for (int32_t row = data; row < data + count; ++row) {
        g_VariantDb.ApplyIntDefaults(type, row, static_cast<size_t>(fieldLimit));
    }
    g_VariantDb.NoteCellsMoved();
    return true;
}

bool DeleteVariantDbData(int32_t type, int32_t data, int32_t count) {
    if (type < 0 || data < 0 || count < 0 || data >= g_VariantDb.GetDataCount(type)) {
        return false;
    }
    std::vector<DbData>& rows = g_VariantDb.types[type].rows;
    // Clamped to the rows present: with 10 rows, data 8 and count 5, rows 8 and 9 are erased.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(data) + count, static_cast<int64_t>(rows.size()));
    rows.erase(rows.begin() + data, rows.begin() + end);
    g_VariantDb.NoteCellsMoved();
    return true;
}

bool CopyVariantDbData(int32_t type, int32_t destination, int32_t source) {
    if (type < 0 || destination < 0 || destination >= kMaxCommandDbRows || source < 0 ||
        source >= g_VariantDb.GetDataCount(type)) {
        return false;
    }
    // A destination past the end grows the type to destination + 1 rows, so that row exists.
    if (destination >= g_VariantDb.GetDataCount(type)) {
        g_VariantDb.SetDataCount(type, destination + 1);
    }
    std::vector<DbData>& rows = g_VariantDb.types[type].rows;
    // The row is taken into a local before the assignment, so a source equal to the destination
    // leaves the row as it was.
    const DbData copy = rows[source];
    rows[destination] = copy;
    g_VariantDb.NoteCellsMoved();
    return true;
}
