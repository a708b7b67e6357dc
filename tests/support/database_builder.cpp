/*
 * Appends a type to an in-memory Database from a DbTypeSketch, together with its definition. It
 * pads field names and defaults to the field count and data names to the row count. Each int
 * field's default is copied into every row, and the DbType and DbTypeDef are pushed at the same
 * index, which is returned.
 */
#include "support/database_builder.h"

namespace dunro_test {

int32_t AddDbType(Database& db, const DbTypeSketch& sketch) {
    DbType type;
    type.fieldKinds = sketch.kinds;
    type.dataNameMode = sketch.dataNameMode;
    // Every row starts as a copy of one row sized by the int and string field counts that the
    // kinds imply.
    type.rows.assign(sketch.rows, DbData::WithCounts(type.IntFieldCount(), type.StringFieldCount()));

    DbTypeDef def;
    def.typeName = sketch.name;
    const size_t fields = sketch.kinds.size();
    def.fieldNames = sketch.fieldNames;
    def.fieldNames.resize(fields);
    def.fieldTexts.assign(fields, "");
    def.fieldTextLists.assign(fields, {});
    def.fieldValueLists.assign(fields, {});
    def.defaults = sketch.defaults;
    def.defaults.resize(fields);
    def.dataNames = sketch.dataNames;
    for (int32_t d = static_cast<int32_t>(def.dataNames.size()); d < sketch.rows; ++d) {
        def.dataNames.push_back("d" + std::to_string(d));
    }
    for (size_t f = 0; f < fields; ++f) {
        if (!IsDbIntKind(type.fieldKinds[f])) continue;
        for (DbData& r : type.rows) {
            // An int field's slot is its kind modulo 1000, so kind 1003 sets int slot 3; a slot
            // outside the row's int values is skipped.
            const size_t slot = static_cast<size_t>(type.fieldKinds[f] % 1000);
            if (slot < r.intValues().size()) r.intValues()[slot] = def.defaults[f];
        }
    }
    db.types.push_back(type);
    db.typeDefs.push_back(def);
    // `types` and `typeDefs` grow together, so the returned index names both the type and its
    // definition.
    return static_cast<int32_t>(db.types.size() - 1);
}

}  // namespace dunro_test
