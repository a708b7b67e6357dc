/*
 * Holds the interpreter's variable cells and writes them to and reads them from the save buffer:
 * map self variables per map and event, numbered variable sets, string variables, and each common
 * event's self values and texts. Reset sizes the common-event rows from g_CommonEvents and the
 * variable sets from system database types 14 onward, so both must be loaded before a store is
 * built or reset. Load reads the fields in the order Save writes them (random seed, map self
 * variables, sets, strings, common values, common texts) and stops with false at the first count
 * or read that fails. TakeLoad then moves a loaded store into this one, applies the seed it read
 * and refits the common-event rows to the common events loaded now. DecodeDbCell, CellPointer and
 * IsNumericCode turn variable codes into database cells, cell addresses and value kinds.
 */
#include "interpreter/variables/variable_store.h"

#include <algorithm>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "data/save/save_buffer.h"
#include "interpreter/command_codes.h"
#include "os/utf8.h"
#include "services/random.h"
#include "state/system_state.h"
#include "text/upgrade_text_control_codes.h"

namespace {

// Width of each common event's integer row; slots 5..9 within it are never read as integers, since
// those codes address the texts in commonSelfStrings.
constexpr int32_t kCommonSelfCells = 100;
constexpr int32_t kCommonSelfStringCount = 5;
// Variable set i is system database type 14 + i; Reset only reads them when the database has at
// least 16 types.
constexpr int32_t kFirstSetType = 14;
// Saves older than this give each text a 16-bit length; older than kFirstVersionWithCurrentCodes,
// their texts also pass through UpgradeTextControlCodes.
constexpr int16_t kFirstVersionWithLongTexts = 111;
constexpr int16_t kFirstVersionWithCurrentCodes = 125;

// Cuts texts longer than kSavedStringLimit at the last whole character or control sequence that
// fits, so the saved text never ends partway through one.
void WriteText(const std::string& text) {
    const size_t cut = SaveCutPosition(text, kSavedStringLimit);
    SaveWriteLongText(std::string_view(text).substr(0, cut));
}

// False means damaged or short data; every caller in Load gives up on the whole load when it sees
// it.
bool ReadText(std::string& text) {
    if (g_SaveVersion < kFirstVersionWithLongTexts) {
        // A negative 16-bit length is damaged data.
        if (SaveBytesLeft() >= 2 && (g_SaveBuffer[static_cast<size_t>(g_SavePos) + 1] & 0x80) != 0) return false;
        if (!SaveReadShortText(text)) return false;
    } else if (!SaveReadLongText(text)) {
        return false;
    }
    if (g_SaveVersion < kFirstVersionWithCurrentCodes) text = UpgradeTextControlCodes(std::move(text));
    return true;
}

// The common events' rows of self values or texts: as many as the common events held or the save
// holds; the rows of common events added since the save keep what they have, at full width.
template <typename Rows>
void FitCommonRows(Rows& rows, size_t saved, size_t width) {
    // Example: a save with 3 rows and 5 common events now gives 5 rows, rows 3 and 4 set to
    // `width`; a save with 7 rows and 5 events keeps 7. Rows below `saved` are left for the caller
    // to fill.
    rows.resize(std::max(saved, static_cast<size_t>(g_CommonEvents.size())));
    for (size_t j = saved; j < rows.size(); ++j) rows[j].resize(width);
}

}  // namespace

// Walks whole units from the start and returns where the last one that fits ends. Example: limit
// 5, text "ab", a 3-byte character, then "c": units end at 1, 2 and 5; "c" would reach 6, so the
// cut is 5.
size_t SaveCutPosition(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t pos = 0;
    while (pos < text.size()) {
        const auto* at = reinterpret_cast<const unsigned char*>(text.data()) + pos;
        size_t width;
        if (at[0] == 0x01) {
            // Control sequence: marker, a length byte counting itself, and the bytes after it.
            width = pos + 1 < text.size() ? static_cast<size_t>(at[1]) + 1 : 1;
        } else {
            // The program's rule, so a saved text ends where the kit's walk sees a character end.
            width = static_cast<size_t>(Utf8CharLength(at, text.size() - pos));
        }
        if (pos + width > limit) break;
        pos += width;
    }
    return pos;
}

// `which` is 0 for the user database, 1 for the variable one and 2 for the system one; the error
// message tables in the code decoders are indexed by it. A code in none of the three ranges
// returns a cell with a null db.
DbCellOfCode DecodeDbCell(int32_t code, Database* variantDb) {
    DbCellOfCode cell;
    const VariableCodeRange* codes = nullptr;
    if (kUserDbCodes.Holds(code)) {
        cell.db = &g_UserDb;
        codes = &kUserDbCodes;
    } else if (kVariantDbCodes.Holds(code)) {
        // A caller's database replaces g_VariantDb only for codes in the variable database's
        // range.
        cell.db = variantDb != nullptr ? variantDb : &g_VariantDb;
        codes = &kVariantDbCodes;
        cell.which = 1;
    } else if (kSystemDbCodes.Holds(code)) {
        cell.db = &g_SystemDb;
        codes = &kSystemDbCodes;
        cell.which = 2;
    } else {
        return cell;
    }
    const DbCellParts parts = DbCellPartsOf(*codes, code);
    cell.type = parts.type;
    cell.data = parts.row;
    cell.field = parts.field;
    return cell;
}

// Each event's values are a run of `count` values starting at `start` in the shared values_ array;
// an event past the end has no values, so Get reads 0 for it.
std::span<const int32_t> MapSelfVariables::Values(size_t event) const {
    if (event >= events_.size()) return {};
    const Event& e = events_[event];
    return {values_.data() + e.start, e.count};
}

int32_t MapSelfVariables::Get(size_t event, size_t slot) const {
    const std::span<const int32_t> values = Values(event);
    return slot < values.size() ? values[slot] : 0;
}

// Adds empty events up to `event` and widens this event to slot + 1 values, the new ones zero;
// counts are held in 8 bits, matching the one byte Save writes per event.
void MapSelfVariables::Set(size_t event, size_t slot, int32_t value) {
    if (events_.size() <= event) events_.resize(event + 1);
    Event& e = events_[event];
    if (e.count <= slot) Grow(e, static_cast<uint8_t>(slot + 1));
    values_[e.start + slot] = value;
}

// Load uses this to add each event in order; the returned span points into values_ and is only
// good until values_ next grows.
std::span<int32_t> MapSelfVariables::Append(uint8_t count) {
    const auto start = static_cast<uint32_t>(values_.size());
    events_.push_back({start, count});
    values_.resize(values_.size() + count, 0);
    return {values_.data() + start, count};
}

// When the event's run ends the array, it is extended in place; otherwise it is copied to the end
// and its old run is left unused. Before a copy that would reallocate, all events are repacked
// when live values plus the new count are at most half the array. Example: 100 values, capacity
// 100, 30 live, growing an event to 10: 40 <= 50, so they are repacked into a vector with room for
// 80.
void MapSelfVariables::Grow(Event& event, uint8_t count) {
    if (event.start + event.count != values_.size() && values_.size() + count > values_.capacity()) {
        // The array would grow: take back the room moved events left first, when that is most of it.
        size_t held = 0;
        for (const Event& e : events_) held += e.count;
        if (held + count <= values_.size() / 2) {
            std::vector<int32_t> packed;
            packed.reserve(2 * (held + count));
            for (Event& e : events_) {
                const auto start = static_cast<uint32_t>(packed.size());
                packed.insert(packed.end(), values_.begin() + e.start, values_.begin() + e.start + e.count);
                e.start = start;
            }
            values_.swap(packed);
        }
    }
    if (event.start + event.count == values_.size()) {
        // The last values grow in place.
        values_.resize(event.start + size_t{count}, 0);
    } else {
        const auto start = static_cast<uint32_t>(values_.size());
        values_.resize(values_.size() + count, 0);
        std::copy_n(values_.begin() + event.start, event.count, values_.begin() + start);
        event.start = start;
    }
    event.count = count;
}

// Compares each event's values only, so two stores with different layouts or unused space are
// equal; an event with extra zeros still differs.
bool MapSelfVariables::operator==(const MapSelfVariables& other) const {
    if (EventCount() != other.EventCount()) return false;
    for (size_t i = 0; i < EventCount(); ++i) {
        const std::span<const int32_t> a = Values(i);
        const std::span<const int32_t> b = other.Values(i);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return false;
    }
    return true;
}

// The default store reads and writes the program's own system state.
VariableStore::VariableStore() : VariableStore(&g_SystemState) {}

VariableStore::VariableStore(SystemState* owner) : systemState(owner) { Reset(); }

// Rebuilds from g_CommonEvents and g_SystemDb as they are now: 100 zero cells and 5 empty texts
// per common event, and one zeroed set per system database type that has rows.
void VariableStore::Reset() {
    mapOverride = -1;
    selfVariables.clear();
    variableSets.clear();
    stringVariables.clear();
    commonSelfValues.clear();
    commonSelfStrings.clear();

    const auto commonCount = static_cast<size_t>(g_CommonEvents.size());
    commonSelfValues.assign(commonCount, std::vector<int32_t>(kCommonSelfCells, 0));
    commonSelfStrings.assign(commonCount, std::vector<std::string>(kCommonSelfStringCount));

    variableSets.resize(kVariableSetCount);
    if (g_SystemDb.GetTypeCount() >= 16) {
        for (int32_t i = 0; i < kVariableSetCount; ++i) {
            // A missing type or one without rows answers -1: that set stays empty.
            const int32_t rows = g_SystemDb.GetDataCount(kFirstSetType + i);
            if (rows > 0) variableSets[static_cast<size_t>(i)].assign(static_cast<size_t>(rows), 0);
        }
    }
}

// Returns the address of an integer cell for in-place updates, or null; addresses stay good only
// until the vector holding them is resized. Database codes are tried first, then normal variables,
// then the running common event's own slots through commonIndex, then any common event's slots.
// With a negative commonIndex every common self code gives null, including the absolute ones.
int32_t* VariableStore::CellPointer(int32_t code, int32_t commonIndex, int32_t /*unused*/) {
    if (const DbCellOfCode cell = DecodeDbCell(code); cell.db != nullptr) {
        return cell.db->GetIntPtr(cell.type, cell.data, cell.field);
    }
    if (kNormalVariableCodes.Holds(code)) {
        const auto set = static_cast<size_t>((code - kNormalVariableCodes.first) / 100000);
        const auto index = static_cast<size_t>(code % 100000);
        if (set < variableSets.size() && index < variableSets[set].size()) return &variableSets[set][index];
        return nullptr;
    }
    const int32_t own = kThisCommonSelfCodes.first;  // the running common event's slots 0..99
    if (commonIndex < 0 || (code >= own + 5 && code <= own + 9)) return nullptr;
    if (code >= own && code <= own + 99) {
        const auto row = static_cast<size_t>(commonIndex);
        const auto slot = static_cast<size_t>(code % 100);
        if (row < commonSelfValues.size() && slot < commonSelfValues[row].size()) return &commonSelfValues[row][slot];
        return nullptr;
    }
    if (kCommonSelfCodes.Holds(code)) {
        const auto slot = static_cast<size_t>(code % 100);
        if (slot >= 5 && slot <= 9) return nullptr;
        // Unlike the code decoders, the row is counted from the range start. Example:
        // kCommonSelfCodes.first + 3412 gives row 34 and slot 12.
        const auto row = static_cast<size_t>((code - kCommonSelfCodes.first) / 100);
        if (row < commonSelfValues.size() && slot < commonSelfValues[row].size()) return &commonSelfValues[row][slot];
        return nullptr;
    }
    return nullptr;
}

// Database codes follow the field's kind (1 is integer); codes matching no rule count as numeric.
bool VariableStore::IsNumericCode(int32_t code) const {
    if (code < kUserDbCodes.first) {
        // Slots 5..9 of a common event's self variables and item 9 of character information are texts.
        if (code >= kThisCommonSelfCodes.first + 5 && code <= kThisCommonSelfCodes.first + 9) return false;
        // Every code below the string variables' range that is not in the running event's text
        // slots is numeric.
        if (code < kStringVariableCodes.first) return true;
        if (kCommonSelfCodes.Holds(code)) return code % 100 < 5 || code % 100 > 9;
        if (kStringVariableCodes.Holds(code)) return false;
        // One check covers both character information ranges: item 9 of each entry is a text.
        if (code >= kEventInformationCodes.first && code <= kThisEventInformationCodes.last) return code % 10 != 9;
        if (kSystemStringCodes.Holds(code)) return false;
        return true;
    }
    if (const DbCellOfCode cell = DecodeDbCell(code); cell.db != nullptr) {
        return cell.db->GetFieldKind(cell.type, cell.field) == 1;
    }
    return true;
}

// Load reads these fields back in this exact order. NextRandom(1) supplies the seed written first,
// and each event's and common row's length is written as one byte.
bool VariableStore::Save() {
    SaveWriteI32(NextRandom(1));
    SaveWriteI32(static_cast<int32_t>(selfVariables.size()));
    for (const MapSelfVariables& map : selfVariables) {
        SaveWriteI32(static_cast<int32_t>(map.EventCount()));
        for (size_t event = 0; event < map.EventCount(); ++event) {
            const std::span<const int32_t> values = map.Values(event);
            SaveWriteU8(static_cast<uint8_t>(values.size()));
            for (int32_t value : values) SaveWriteI32(value);
        }
    }
    SaveWriteI32(static_cast<int32_t>(variableSets.size()));
    for (const auto& set : variableSets) {
        SaveWriteI32(static_cast<int32_t>(set.size()));
        for (int32_t value : set) SaveWriteI32(value);
    }
    SaveWriteI32(static_cast<int32_t>(stringVariables.size()));
    for (const auto& text : stringVariables) WriteText(text);
    SaveWriteI32(static_cast<int32_t>(commonSelfValues.size()));
    for (const auto& row : commonSelfValues) {
        SaveWriteU8(static_cast<uint8_t>(row.size()));
        for (int32_t value : row) SaveWriteI32(value);
    }
    SaveWriteI32(static_cast<int32_t>(commonSelfStrings.size()));
    for (const auto& row : commonSelfStrings) {
        SaveWriteU8(static_cast<uint8_t>(row.size()));
        for (const auto& text : row) WriteText(text);
    }
    return true;
}

// `read` must come from a successful Load. Its seed is applied here, and this store keeps its own
// mapOverride across the move.
void VariableStore::TakeLoad(VariableStore& read) {
    NextRandom(2, read.loadedSeed_);
    const int32_t override = mapOverride;
    VariableCells::operator=(std::move(read));
    mapOverride = override;
    // The common events may have been read again since (a test play reloads them).
    FitCommonRows(commonSelfValues, read.loadedValueRows_, kCommonSelfCells);
    FitCommonRows(commonSelfStrings, read.loadedStringRows_, kCommonSelfStringCount);
}

// restoreSeed false leaves the running random state alone but keeps the seed for TakeLoad. Each
// count is checked with SaveCountFits against the fewest bytes an entry takes: 4 for an integer or
// event count, 1 for a row's length byte, 2 or 4 for a text.
bool VariableStore::Load(bool restoreSeed) {
    int32_t seed = 0;
    if (!SaveReadI32(seed)) return false;
    if (restoreSeed) NextRandom(2, seed);
    loadedSeed_ = seed;

    int32_t mapCount = 0;
    if (!SaveReadI32(mapCount) || mapCount < 0 || !SaveCountFits(mapCount, 4)) return false;
    selfVariables.assign(static_cast<size_t>(mapCount), MapSelfVariables());
    for (MapSelfVariables& map : selfVariables) {
        int32_t eventCount = 0;
        if (!SaveReadI32(eventCount) || eventCount < 0 || !SaveCountFits(eventCount, 1)) return false;
        map.ReserveEvents(static_cast<size_t>(eventCount));
        for (int32_t event = 0; event < eventCount; ++event) {
            uint8_t n = 0;
            if (!SaveReadU8(n) || !SaveCountFits(n, 4)) return false;
            for (int32_t& value : map.Append(n)) {
                if (!SaveReadI32(value)) return false;
            }
        }
    }

    int32_t setCount = 0;
    // The unsigned cast makes negative counts fail the 9999 limit too.
    if (!SaveReadI32(setCount) || static_cast<uint32_t>(setCount) > 9999) return false;
    if (!SaveCountFits(setCount, 4)) return false;
    variableSets.resize(static_cast<size_t>(setCount));
    for (auto& set : variableSets) {
        int32_t count = 0;
        if (!SaveReadI32(count) || count < 0 || !SaveCountFits(count, 4)) return false;
        // Sets only grow: a save made before the database gained rows leaves the new cells zero.
        if (set.size() < static_cast<size_t>(count)) set.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            if (!SaveReadI32(set[static_cast<size_t>(i)])) return false;
        }
        // Cells past the saved count are zeroed, so no value from before the load survives in
        // them.
        std::fill(set.begin() + count, set.end(), 0);
    }

    int32_t textCount = 0;
    // A text takes at least its length prefix: 2 bytes in older saves, 4 in newer ones.
    const int64_t smallestText = g_SaveVersion < kFirstVersionWithLongTexts ? 2 : 4;
    if (!SaveReadI32(textCount) || textCount < 0 || !SaveCountFits(textCount, smallestText)) return false;
    if (stringVariables.size() < static_cast<size_t>(textCount)) stringVariables.resize(static_cast<size_t>(textCount));
    for (int32_t i = 0; i < textCount; ++i) {
        if (!ReadText(stringVariables[static_cast<size_t>(i)])) return false;
    }
    // String variables the save did not hold are emptied.
    for (size_t i = static_cast<size_t>(textCount); i < stringVariables.size(); ++i) stringVariables[i].clear();

    int32_t rowCount = 0;
    if (!SaveReadI32(rowCount) || rowCount < 0 || rowCount > 10000 || !SaveCountFits(rowCount, 1)) return false;
    loadedValueRows_ = static_cast<size_t>(rowCount);
    // Rows are fitted before reading so rows 0..rowCount-1 exist; each one then takes exactly the
    // saved width, which may be under 100 cells, and readers bound-check it.
    FitCommonRows(commonSelfValues, loadedValueRows_, kCommonSelfCells);
    for (int32_t j = 0; j < rowCount; ++j) {
        auto& row = commonSelfValues[static_cast<size_t>(j)];
        uint8_t n = 0;
        if (!SaveReadU8(n) || !SaveCountFits(n, 4)) return false;
        row.resize(n);
        for (int32_t& value : row) {
            if (!SaveReadI32(value)) return false;
        }
    }

    if (!SaveReadI32(rowCount) || rowCount < 0 || rowCount > 10000 || !SaveCountFits(rowCount, 1)) return false;
    loadedStringRows_ = static_cast<size_t>(rowCount);
    // The same fitting and reading for the common events' texts, each row taking the saved number
    // of texts.
    FitCommonRows(commonSelfStrings, loadedStringRows_, kCommonSelfStringCount);
    for (int32_t j = 0; j < rowCount; ++j) {
        auto& row = commonSelfStrings[static_cast<size_t>(j)];
        uint8_t n = 0;
        if (!SaveReadU8(n) || !SaveCountFits(n, smallestText)) return false;
        row.resize(n);
        for (auto& text : row) {
            if (!ReadText(text)) return false;
        }
    }
    return true;
}
