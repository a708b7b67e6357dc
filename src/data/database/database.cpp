/*
 * Keeps a database as a list of types, each pairing its rows of values (DbData) with a definition
 * holding type, field and data names plus field defaults. A field kind carries two numbers: kind /
 * 1000 is what GetFieldKind reports, and kind % 1000 is the slot in the row's int or string array.
 * DbData stores a row in one heap block, a header followed by the ints and then the strings, and a
 * shared empty block stands for no values. Getters report a missing type, row or field and set
 * g_DbReadError, while setters just return false.
 */
#include "data/database/database.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "localisation/localize.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/processing_point.h"

// Constant-initialised (constinit), so set before any constructor runs (a database's writes
// g_DbFormatByte): they stay beside their users rather than in the ordered list of app/globals.cpp.
constinit int32_t g_DbReadError = 0;
constinit int32_t g_DbFormatByte = 0xC1;

namespace {

// Recursion limit for GetDataName when names link to other types or databases; reaching it yields
// the loop-error text.
constexpr int32_t kMaxNameDepth = 51;

const char* NoData() { return LocalizeText("×NoData"); }

template <class List>
bool InRange(const List& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

}  // namespace

std::string DatabaseName(int32_t kind) {
    switch (kind) {
        case 0:
            return LocalizeText("ユーザDB");
        case 1:
            return LocalizeText("可変DB");
        case 2:
            return LocalizeText("システムDB");
        default:
            return "Error DB";
    }
}

// Only raw memory is obtained here; the caller must construct every int and string before the
// block is used or released. Zero values share the NoValues block, and counts above UINT32_MAX
// throw because the header stores 32-bit counts.
DbData::Header* DbData::Allocate(size_t ints, size_t strings) {
    if (ints + strings == 0) return NoValues();
    if (ints > UINT32_MAX || strings > UINT32_MAX) throw std::length_error("DbData: too many values");
    auto* block = static_cast<Header*>(::operator new(StringOffset(ints) + strings * sizeof(std::string)));
    block->ints = static_cast<uint32_t>(ints);
    block->strings = static_cast<uint32_t>(strings);
    return block;
}

// The shared empty block is never freed. Only strings need destroying, since ints are trivial.
void DbData::Release(Header* block) noexcept {
    if (block == NoValues()) return;
    std::destroy_n(StringsOf(block), block->strings);
    ::operator delete(block);
}

// A default row holds no ints and one empty string.
DbData::DbData() : block_(Allocate(0, 1)) { std::uninitialized_value_construct_n(StringData(), 1); }

// Starts from the shared empty block and lets Resize give the row its counts.
DbData DbData::WithCounts(size_t ints, size_t strings) {
    DbData row(std::vector<int32_t>{}, std::vector<std::string>{});
    row.Resize(ints, strings);
    return row;
}

DbData::DbData(std::vector<int32_t> ints, std::vector<std::string> strings) : block_(Allocate(ints.size(), strings.size())) {
    std::uninitialized_copy(ints.begin(), ints.end(), IntData());
    std::uninitialized_move(strings.begin(), strings.end(), StringData());
}

// Copying ints cannot throw, but copying strings can. The standard algorithm has already destroyed
// the strings it built, so only the raw block is freed here, not through Release.
DbData::DbData(const DbData& other) : block_(Allocate(other.block_->ints, other.block_->strings)) {
    std::uninitialized_copy(other.intValues().begin(), other.intValues().end(), IntData());
    try {
        std::uninitialized_copy(other.stringValues().begin(), other.stringValues().end(), StringData());
    } catch (...) {
        ::operator delete(block_);  // uninitialized_copy ended the strings it made
        throw;
    }
}

// Builds the copy first and then moves it in, so a throwing string copy leaves this row unchanged.
DbData& DbData::operator=(const DbData& other) {
    if (this != &other) *this = DbData(other);
    return *this;
}

DbData& DbData::operator=(DbData&& other) noexcept {
    if (this != &other) {
        Release(block_);
        // The source gets the shared empty block, so its destructor's Release does nothing.
        block_ = std::exchange(other.block_, NoValues());
    }
    return *this;
}

DbData::~DbData() { Release(block_); }

// The old spans are taken before block_ is replaced. If Allocate throws, block_ is untouched.
// Example: 3 ints and 2 strings resized to 5 and 1 copies 3 ints, zeroes 2, moves 1 string, and
// the second string dies with the old block.
void DbData::Reallocate(size_t ints, size_t strings) {
    Header* const old = block_;
    const std::span<int32_t> oldInts = intValues();
    const std::span<std::string> oldStrings = stringValues();
    block_ = Allocate(ints, strings);
    const size_t keptInts = std::min(ints, oldInts.size());
    const size_t keptStrings = std::min(strings, oldStrings.size());
    std::uninitialized_copy_n(oldInts.begin(), keptInts, IntData());
    std::uninitialized_value_construct_n(IntData() + keptInts, ints - keptInts);
    std::uninitialized_move_n(oldStrings.begin(), keptStrings, StringData());
    std::uninitialized_value_construct_n(StringData() + keptStrings, strings - keptStrings);
    Release(old);
}

// The string count is kept; only the ints are replaced wholesale.
void DbData::SetInts(const std::vector<int32_t>& values) {
    Resize(values.size(), block_->strings);
    std::copy(values.begin(), values.end(), IntData());
}

void DbData::SetStrings(std::vector<std::string> values) {
    Resize(block_->ints, values.size());
    std::move(values.begin(), values.end(), StringData());
}

int32_t DbType::IntFieldCount() const {
    int32_t count = 0;
    for (int32_t kind : fieldKinds) count += IsDbIntKind(kind) ? 1 : 0;
    return count;
}

int32_t DbType::StringFieldCount() const {
    int32_t count = 0;
    for (int32_t kind : fieldKinds) count += IsDbStringKind(kind) ? 1 : 0;
    return count;
}

// Every new database resets the shared format byte to its starting value.
Database::Database() { g_DbFormatByte = 0xC1; }

int32_t Database::GetTypeCount() const { return static_cast<int32_t>(types.size()); }

// A type with no rows reports -1, the same as a missing type.
int32_t Database::GetDataCount(int32_t type) const {
    if (!InRange(types, type) || types[type].rows.empty()) {
        return -1;
    }
    return static_cast<int32_t>(types[type].rows.size());
}

int32_t Database::GetFieldCount(int32_t type) const {
    return InRange(types, type) ? static_cast<int32_t>(types[type].fieldKinds.size()) : 0;
}

int32_t Database::GetFieldKind(int32_t type, int32_t field) const {
    if (!InRange(types, type) || !InRange(types[type].fieldKinds, field)) {
        return -1;
    }
    return types[type].fieldKinds[field] / 1000;
}

// The pointer points into the row's block and goes stale when that row is reallocated or removed.
// SetDataCount bumps changes_ when that may have happened.
int32_t* Database::GetIntPtr(int32_t type, int32_t data, int32_t field) {
    if (!InRange(types, type) || !InRange(types[type].rows, data) || !InRange(types[type].fieldKinds, field)) {
        return nullptr;
    }
    const int32_t kind = types[type].fieldKinds[field];
    const std::span<int32_t> ints = types[type].rows[data].intValues();
    if (!IsDbIntKind(kind) || !InRange(ints, kind % 1000)) {
        return nullptr;
    }
    return &ints[kind % 1000];
}

void Database::ReportMissingType(int32_t type) const {
    ReportError(FormatString(LocalizeText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                             DatabaseName(kind).c_str(), type),
                BuildProcessingPointText(), "");
    g_DbReadError = 1;
}

void Database::ReportMissingData(int32_t type, int32_t data) const {
    ReportError(FormatString(LocalizeText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                             DatabaseName(kind).c_str(), type, data),
                BuildProcessingPointText(), "");
    g_DbReadError = 1;
}

void Database::ReportMissingField(int32_t type, int32_t data, int32_t field) const {
    ReportError(LocalizeText("エラー：存在しない内容番号を読みに行っています"),
                FormatString(LocalizeText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), DatabaseName(kind).c_str(),
                             type, data, field, GetFieldCount(type)),
                BuildProcessingPointText());
    g_DbReadError = 1;
}

// A missing row returns the type's field default rather than 0. A field that is not an int, or
// whose slot lies past the row's ints, returns 0 without any report.
int32_t Database::GetInt(int32_t type, int32_t data, int32_t field) {
    if (!InRange(types, type)) {
        ReportMissingType(type);
        return 0;
    }
    const DbType& t = types[type];
    if (!InRange(t.rows, data)) {
        ReportMissingData(type, data);
        return GetFieldDefault(type, field);
    }
    if (!InRange(t.fieldKinds, field)) {
        ReportMissingField(type, data, field);
        return 0;
    }
    const int32_t kind = t.fieldKinds[field];
    const std::span<const int32_t> ints = t.rows[data].intValues();
    if (!IsDbIntKind(kind) || !InRange(ints, kind % 1000)) {
        return 0;
    }
    return ints[kind % 1000];
}

// On any failure the text "<<ERROR>>" is returned and out is left untouched; on success out
// receives a copy too.
std::string Database::GetString(int32_t type, int32_t data, int32_t field, std::string* out) {
    const std::string error = "<<ERROR>>";
    if (!InRange(types, type)) {
        ReportMissingType(type);
        return error;
    }
    const DbType& t = types[type];
    if (!InRange(t.rows, data)) {
        ReportMissingData(type, data);
        return error;
    }
    if (!InRange(t.fieldKinds, field)) {
        ReportMissingField(type, data, field);
        return error;
    }
    const int32_t kind = t.fieldKinds[field];
    const std::span<const std::string> strings = t.rows[data].stringValues();
    if (!IsDbStringKind(kind) || !InRange(strings, kind % 1000)) {
        return error;
    }
    if (out != nullptr) {
        *out = strings[kind % 1000];
    }
    return strings[kind % 1000];
}

// Fails silently: unlike GetInt, nothing is reported and g_DbReadError is not set.
bool Database::SetInt(int32_t type, int32_t data, int32_t field, int32_t value) {
    int32_t* cell = GetIntPtr(type, data, field);
    if (cell == nullptr) {
        return false;
    }
    *cell = value;
    return true;
}

// Defaults come from the definition list, so they work even for a type with no row values.
int32_t Database::GetFieldDefault(int32_t type, int32_t field) const {
    if (!InRange(typeDefs, type) || field < 0) return 0;
    return FieldDefault(typeDefs[type].defaults, static_cast<size_t>(field));
}

// Only int fields below fieldLimit are set; a missing row makes each SetInt fail quietly.
void Database::ApplyIntDefaults(int32_t type, int32_t data, size_t fieldLimit) {
    if (!InRange(types, type)) return;
    const std::vector<int32_t>& kinds = types[type].fieldKinds;
    for (size_t i = 0; i < std::min(fieldLimit, kinds.size()); ++i) {
        if (!IsDbIntKind(kinds[i])) continue;
        SetInt(type, data, static_cast<int32_t>(i), GetFieldDefault(type, static_cast<int32_t>(i)));
    }
}

bool Database::SetString(int32_t type, int32_t data, int32_t field, std::string_view text) {
    if (!InRange(types, type) || !InRange(types[type].rows, data) || !InRange(types[type].fieldKinds, field)) {
        return false;
    }
    const int32_t kind = types[type].fieldKinds[field];
    const std::span<std::string> strings = types[type].rows[data].stringValues();
    if (!IsDbStringKind(kind) || !InRange(strings, kind % 1000)) {
        return false;
    }
    strings[kind % 1000].assign(text);
    return true;
}

std::string Database::GetTypeName(int32_t type) const {
    return InRange(typeDefs, type) ? typeDefs[type].typeName : NoData();
}

std::string Database::GetFieldName(int32_t type, int32_t field) const {
    if (!InRange(typeDefs, type) || !InRange(typeDefs[type].fieldNames, field)) {
        return NoData();
    }
    return typeDefs[type].fieldNames[field];
}

// Mode 0 uses the stored name and mode 1 uses the row's first string. Mode 2 borrows the name from
// the nearest earlier type not in mode 2. Modes 10000–39999 link to another database, for example
// 20005 names from userDb type 5. Every path requires the data index to exist in this type's name
// list.
std::string Database::GetDataName(int32_t type, int32_t data, int32_t depth) const {
    if (depth >= kMaxNameDepth) {
        return LocalizeText("×LoopError");
    }
    if (!InRange(typeDefs, type) || !InRange(typeDefs[type].dataNames, data)) {
        return NoData();
    }
    auto modeOf = [](const Database& db, int32_t t) { return InRange(db.types, t) ? db.types[t].dataNameMode : 0; };
    const int32_t mode = modeOf(*this, type);
    if (mode == 0) {
        return typeDefs[type].dataNames[data];
    }
    if (mode == 1) {
        if (!InRange(types, type) || !InRange(types[type].rows, data) || types[type].rows[data].stringValues().empty()) {
            return "";
        }
        return types[type].rows[data].stringValues()[0];
    }
    if (mode == 2) {
        int32_t earlier = type - 1;
        // Skipping past a run of mode-2 types means that a type in mode 2 at index 0, or one
        // preceded only by mode-2 types, yields the no-data text.
        while (earlier >= 0 && modeOf(*this, earlier) == 2) {
            --earlier;
        }
        if (earlier >= 0 && InRange(typeDefs[earlier].dataNames, data)) {
            return GetDataName(earlier, data, depth + 1);
        }
        return NoData();
    }
    if (mode < 10000 || mode > 39999) {
        return "";
    }
    // The ten-thousands digit picks the linked database: 1 for system, 2 for user, 3 for variant.
    const Database* link = mode < 20000 ? systemDb : mode < 30000 ? userDb : variantDb;
    if (link == nullptr) {
        return "";
    }
    const int32_t target = mode % 10000;
    // A target type in the same link mode is refused, which stops direct ping-pong before the
    // depth limit is needed.
    if (!InRange(link->typeDefs, target) || !InRange(link->typeDefs[target].dataNames, data) ||
        modeOf(*link, target) == mode) {
        return NoData();
    }
    return link->GetDataName(target, data, depth + 1);
}

// Vector growth moves elements only when their move cannot throw. Moving keeps each row's block,
// so pointers from GetIntPtr survive when the rows vector reallocates.
static_assert(std::is_nothrow_move_constructible_v<DbData>, "growing a type must not copy its cells");

void Database::SetDataCount(int32_t type, int32_t count) {
    if (!InRange(types, type)) {
        ReportError(FormatString(LocalizeText("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), type),
                    BuildProcessingPointText(), "");
        return;
    }
    if (count < 0) {
        count = 0;
    }
    DbType& t = types[type];
    // A type may lack a definition; then only its rows change and no data names are kept.
    std::vector<std::string>* names = InRange(typeDefs, type) ? &typeDefs[type].dataNames : nullptr;
    const size_t oldRows = t.rows.size();
    const int32_t ints = t.IntFieldCount();
    const int32_t strings = t.StringFieldCount();
    // Growing moves rows, not their values (a moved row keeps its block): cells stay where they are
    // unless rows go or an existing row is resized, which moves all its values.
    bool cellsMoved = static_cast<size_t>(count) < oldRows;
    if (static_cast<size_t>(count) <= oldRows) {
        t.rows.resize(count);
        if (names != nullptr) {
            names->resize(count);
        }
    } else {
        // New rows are copies of a template sized to the current int and string field counts. The
        // names list grows by the number of added rows, counted from its own length.
        t.rows.resize(count, DbData::WithCounts(ints, strings));
        if (names != nullptr) {
            names->resize(names->size() + (count - oldRows));
        }
    }
    // Existing rows are brought to the current field counts. Resize reports when it moved a row's
    // values, which makes old cell pointers stale.
    for (size_t row = 0; row < std::min(oldRows, t.rows.size()); ++row) {
        cellsMoved |= t.rows[row].Resize(ints, strings);
    }
    // Only rows added by this call receive int defaults; existing rows keep their values. Example:
    // 3 rows grown to 5 sets defaults on rows 3 and 4.
    for (size_t row = oldRows; row < static_cast<size_t>(count); ++row) {
        ApplyIntDefaults(type, static_cast<int32_t>(row), t.fieldKinds.size());
    }
    if (cellsMoved) changes_.Bump();
}

void Database::SetTypeCount(int32_t count) {
    if (count < 0) {
        count = 0;
    }
    // Shrinking truncates the definitions together with the types, so both lists keep the same
    // length.
    if (static_cast<size_t>(count) <= types.size()) {
        types.resize(count);
        typeDefs.resize(count);
    } else {
        while (types.size() < static_cast<size_t>(count)) {
            types.emplace_back();
            if (typeDefs.size() < types.size()) {
                typeDefs.resize(types.size());
            }
            // Each new type starts with one row. It has no field kinds yet, so that row holds no
            // values.
            SetDataCount(static_cast<int32_t>(types.size() - 1), 1);
        }
    }
    // Bumped on every call, even when the count is unchanged.
    changes_.Bump();
}
