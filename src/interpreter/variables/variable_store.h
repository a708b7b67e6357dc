#pragma once
// The variables that events read and write through variable codes: self variables of map events,
// the normal variables and nine spare sets, string variables, and the self variables and strings
// of common events. Database cells and system values live elsewhere.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

class Database;
struct SystemState;

// The normal set and the nine spare sets a fresh store holds (a loaded save may hold others).
constexpr int32_t kVariableSetCount = 10;

// The self variables of one map's events: every event's values in one array, and per event where
// they start and how many it holds, so that a map of many events costs a few bytes per event. An
// event that grows where it cannot moves to the end; the room it left is taken back when the array
// would have to grow.
class MapSelfVariables {
public:
    size_t EventCount() const { return events_.size(); }
    // The values an event holds; empty beyond the events.
    std::span<const int32_t> Values(size_t event) const;
    // 0 when the event or the slot is not held.
    int32_t Get(size_t event, size_t slot) const;
    // Grows the events to event + 1 and the event to slot + 1 (new cells 0); slot < 255.
    void Set(size_t event, size_t slot, int32_t value);
    // A new last event of `count` cells, 0; their storage to fill.
    std::span<int32_t> Append(uint8_t count);
    void ReserveEvents(size_t events) { events_.reserve(events); }

    bool operator==(const MapSelfVariables& other) const;

private:
    struct Event {
        uint32_t start = 0;
        uint8_t count = 0;
    };
    void Grow(Event& event, uint8_t count);

    std::vector<int32_t> values_;
    std::vector<Event> events_;
};

// The cells of a store: what a copy of the store copies.
struct VariableCells {
    int32_t mapOverride = -1;  // map whose self variables the next access reads; -1 the current one
    std::vector<MapSelfVariables> selfVariables;  // [map], events' slots n < 10 (a save may hold more)
    std::vector<std::vector<int32_t>> variableSets;                // set 0 normal, 1..9 spare
    std::vector<std::string> stringVariables;
    std::vector<std::vector<int32_t>> commonSelfValues;        // [common event][0..99]
    std::vector<std::vector<std::string>> commonSelfStrings;   // [common event][0..4] = self 5..9
};

class VariableStore : public VariableCells {
public:
    // Reads system values from g_SystemState (the live store) or from `owner` (a save record's), and
    // resets.
    VariableStore();
    explicit VariableStore(SystemState* owner);
    // The system state belongs to the store's owner, not to its cells: a copy is made for an owner,
    // and assignment copies the cells while the store keeps reading its own owner's state.
    VariableStore(const VariableStore& cells, SystemState* owner) : VariableCells(cells), systemState(owner) {}
    VariableStore(const VariableStore&) = delete;
    VariableStore& operator=(const VariableStore& other) {
        VariableCells::operator=(other);
        return *this;
    }
    VariableStore& operator=(VariableStore&& other) noexcept {
        VariableCells::operator=(std::move(other));
        return *this;
    }

    // Empty containers, one common-event row per common event, variable sets sized from system
    // database types 14..23 (all empty when it has fewer than 16 types).
    void Reset();

    // The int32 cell a code names, or null when the code has no fixed integer cell. Valid only until
    // a container is resized. The third argument has no effect.
    int32_t* CellPointer(int32_t code, int32_t commonIndex, int32_t unused = 0);

    // True when the code names a number rather than a text.
    bool IsNumericCode(int32_t code) const;

    // The variables' part of a save, in the SaveBuffer. Always true.
    bool Save();
    // False on damaged data (g_SaveOverrun set when the data ran out). `restoreSeed` hands the saved
    // seed to the random generator; only the live store does that.
    bool Load(bool restoreSeed);
    // What Load(true) would have made of the part `read` took with Load(false): its cells move into
    // this store, the saved seed goes to the random generator, and the common events' rows fit the
    // common events held now. This store keeps its system state and map override.
    void TakeLoad(VariableStore& read);

    // The value a variable code names. The second argument has no effect; `variantDb`, when given,
    // is read instead of the live variable database for its cells.
    // Refused reads report and give 0 (or -1, "<<ERROR>>"); refused writes report and store nothing.
    int32_t GetValue(int32_t code, int unused = 0, Database* variantDb = nullptr);
    void SetValue(int32_t code, int32_t value, Database* variantDb = nullptr);
    std::string GetString(int32_t code, int unused = 0, Database* variantDb = nullptr);
    void SetString(int32_t code, Database* variantDb, std::string text);

    SystemState* systemState = nullptr;  // where system values are read; kept by assignment

private:
    // As the last Load read them: the seed and the common events' rows of values and of texts.
    int32_t loadedSeed_ = 0;
    size_t loadedValueRows_ = 0;
    size_t loadedStringRows_ = 0;
};

extern VariableStore g_Variables;

// The database cell a variable code names: `db` is null outside the three database ranges. The
// variable database is `variantDb` when one is given (a save slot's own), else the game's.
struct DbCellOfCode {
    Database* db = nullptr;
    int32_t type = 0;
    int32_t data = 0;
    int32_t field = 0;
    int which = 0;  // 0 user, 1 variable, 2 system
};
DbCellOfCode DecodeDbCell(int32_t code, Database* variantDb = nullptr);

// Longest text a save keeps of one string variable, in bytes.
constexpr int32_t kSavedStringLimit = 32000;
// Where a text longer than `limit` bytes is cut so that no UTF-8 character and no control sequence
// is split; the text's size when it fits.
size_t SaveCutPosition(const std::string& text, size_t limit);
