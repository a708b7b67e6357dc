/*
 * Tests the variable store. They check how it sizes variable sets from the system database and
 * common-event rows from the common-event list, how numeric codes map to cells and database parts,
 * and how Save and Load move everything through the global save buffer. MapOf and EventsOf convert
 * between per-event lists and packed map self-variable storage, so maps compare as nested vectors.
 * Save tests keep one order: BeginWrite rewinds the buffer, Save or SaveWrite* fills it, BeginRead
 * turns the written length into the read size and rewinds, and Load reads it back. The fixture
 * swaps in empty databases and common events, then restores the databases and save version.
 */
#include "interpreter/variables/variable_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "data/save/save_buffer.h"
#include "interpreter/command_codes.h"
#include "services/random.h"
#include "support/database_builder.h"

namespace {

// Field type markers for AddDbType. A kText field holds strings, so CellPointer gives no int
// pointer into it.
constexpr int32_t kInt = 1000;
constexpr int32_t kText = 2000;

// The self variables of one map whose events hold `events`.
MapSelfVariables MapOf(const std::vector<std::vector<int32_t>>& events) {
    // Each event gets exactly as many slots as it has values. Append takes the count as uint8_t,
    // so events here stay within 255 values; the longest has 200.
    MapSelfVariables map;
    for (const std::vector<int32_t>& values : events) {
        const std::span<int32_t> cells = map.Append(static_cast<uint8_t>(values.size()));
        std::copy(values.begin(), values.end(), cells.begin());
    }
    return map;
}

// Reverses MapOf, producing one vector per stored event with empty events kept, so gtest can
// compare and print maps.
std::vector<std::vector<int32_t>> EventsOf(const MapSelfVariables& map) {
    std::vector<std::vector<int32_t>> events;
    for (size_t i = 0; i < map.EventCount(); ++i) {
        const std::span<const int32_t> values = map.Values(i);
        events.emplace_back(values.begin(), values.end());
    }
    return events;
}

class VariableStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with empty databases and common events, and writes text as UTF-8 at
        // save version 139. TearDown restores that version after the old-version test lowers it.
        savedSystemDb_ = g_SystemDb;
        savedUserDb_ = g_UserDb;
        g_SystemDb = Database();
        g_UserDb = Database();
        g_CommonEvents = CommonEventList();
        g_SaveTextIsUtf8 = 1;
        g_SaveVersion = 139;
    }
    void TearDown() override {
        g_SystemDb = std::move(savedSystemDb_);
        g_UserDb = std::move(savedUserDb_);
        g_CommonEvents = CommonEventList();
        g_SaveVersion = 139;
    }

    // System database whose types 14..23 give the variable sets `rows` cells each.
    static void MakeSystemDb(int32_t typeCount, int32_t rows) {
        // Every type gets one int field and `rows` data rows.
        for (int32_t t = 0; t < typeCount; ++t) dunro_test::AddDbType(g_SystemDb, {{kInt}, rows});
    }

    static void BeginWrite() {
        g_SaveBuffer.clear();
        g_SavePos = 0;
        g_SaveCountOnly = 0;
    }
    static void BeginRead() {
        // The bytes just written become the whole readable input. The overrun flag is cleared, so
        // each load reports only its own overrun.
        g_SaveSize = g_SavePos;
        g_SavePos = 0;
        g_SaveOverrun = 0;
    }
    // A read of raw little-endian words.
    static void BeginReadOf(const std::vector<int32_t>& words) {
        BeginWrite();
        // Each word goes into the buffer as written, so a test can build damaged bodies a real
        // Save would never produce.
        for (int32_t w : words) SaveWriteI32(w);
        BeginRead();
    }

    Database savedSystemDb_;
    Database savedUserDb_;
};

TEST_F(VariableStoreTest, ResetSizesSetsAndCommonRows) {
    g_CommonEvents.Resize(20);
    MakeSystemDb(15, 30);
    VariableStore small;
    // With fifteen types, the test expects all ten sets to be empty, while common rows follow the
    // 20 events with 100 numbers and 5 texts each.
    ASSERT_EQ(small.variableSets.size(), 10u);
    for (const auto& set : small.variableSets) EXPECT_TRUE(set.empty());
    ASSERT_EQ(small.commonSelfValues.size(), 20u);
    EXPECT_EQ(small.commonSelfValues[19].size(), 100u);
    ASSERT_EQ(small.commonSelfStrings.size(), 20u);
    EXPECT_EQ(small.commonSelfStrings[19].size(), 5u);
    EXPECT_EQ(small.mapOverride, -1);

    // Type 15 (set 1) gets its own count; types 20..23 do not exist and leave their sets empty.
    g_SystemDb = Database();
    // With twenty types, set 0 gets 30 cells from type 14 and set 1 gets 7 from type 15.
    for (int32_t t = 0; t < 20; ++t) dunro_test::AddDbType(g_SystemDb, {{kInt}, t == 15 ? 7 : 30});
    VariableStore store;
    EXPECT_EQ(store.variableSets[0].size(), 30u);
    EXPECT_EQ(store.variableSets[1].size(), 7u);
    EXPECT_TRUE(store.variableSets[9].empty());
}

TEST_F(VariableStoreTest, CellPointerAndNumericCodes) {
    g_CommonEvents.Resize(20);
    MakeSystemDb(24, 10);
    dunro_test::AddDbType(g_UserDb, {{kInt, kText}, 3});
    VariableStore store;

    // The cases place common self codes at 15000000 + row * 100 + slot, so 15000304 is row 3, slot
    // 4. Slot 5 is a text, and row 20 lies past the 20 events, so both give null.
    EXPECT_EQ(store.CellPointer(15000304, 0), &store.commonSelfValues[3][4]);
    EXPECT_EQ(store.CellPointer(15000305, 0), nullptr);
    EXPECT_EQ(store.CellPointer(15002004, 0), nullptr);  // row 20 does not exist
    // Code 1600000 + slot names that slot of the common event given as the second argument. With
    // -1 there is no event, and slot 7 is a text.
    EXPECT_EQ(store.CellPointer(1600003, 2), &store.commonSelfValues[2][3]);
    EXPECT_EQ(store.CellPointer(1600003, -1), nullptr);
    EXPECT_EQ(store.CellPointer(1600007, 2), nullptr);
    // Set 1, index 5, needs no common event, so -1 still gives a pointer. Index 10 is past that
    // set's ten cells.
    EXPECT_EQ(store.CellPointer(2100005, -1), &store.variableSets[1][5]);
    EXPECT_EQ(store.CellPointer(2100010, 0), nullptr);
    // The user database row at data 2 is checked against GetIntPtr. Its field 1 is text, and a
    // text field gives null, as do the out-of-range field, 1200000000 and the low code 5.
    EXPECT_EQ(store.CellPointer(1000000200, 0), g_UserDb.GetIntPtr(0, 2, 0));
    EXPECT_NE(store.CellPointer(1000000200, 0), nullptr);
    EXPECT_EQ(store.CellPointer(1000000201, 0), nullptr);  // a string field
    EXPECT_EQ(store.CellPointer(1300001402, 0), nullptr);  // field out of range
    EXPECT_EQ(store.CellPointer(1200000000, 0), nullptr);
    EXPECT_EQ(store.CellPointer(5, 0), nullptr);

    // IsNumericCode separates number cells from text cells. Literals of either sign count as
    // numbers, and most pairs check the edge of a range, such as 1600004 against 1600005.
    const std::pair<int32_t, bool> cases[] = {
        {-5, true},          {5, true},          {1600004, true},     {1600005, false},   {1600009, false},
        {2999999, true},     {3000005, false},   {15000304, true},    {15000305, false},  {9100028, true},
        {9100029, false},    {9900000, false},   {16000000, true},    {16000001, true},   {1000000200, true},
        {1000000201, false}, {1000000202, false}, {1250000000, true}, {1400000000, true},
    };
    for (const auto& [code, numeric] : cases) EXPECT_EQ(store.IsNumericCode(code), numeric) << code;
}

// The decoder reads back the parts the database commands build a code from, in each database.
TEST_F(VariableStoreTest, DatabaseCodesDecodeToTheirParts) {
    Database slotVariantDb;
    // Each code range is paired with the database and index that DecodeDbCell must report for it.
    const struct {
        const VariableCodeRange& codes;
        Database* db;
        int which;
    } databases[] = {{kUserDbCodes, &g_UserDb, 0}, {kVariantDbCodes, &g_VariantDb, 1}, {kSystemDbCodes, &g_SystemDb, 2}};
    // Parts at zero, in the middle, and at the largest values tried must all come back unchanged.
    const DbCellParts parts[] = {{0, 0, 0}, {3, 17, 42}, {99, 9999, 99}};
    for (const auto& d : databases) {
        for (const DbCellParts& p : parts) {
            // DbCellCode's result is narrowed to the int32 that DecodeDbCell takes.
            const auto code = static_cast<int32_t>(DbCellCode(d.codes, p.type, p.row, p.field));
            const DbCellOfCode cell = DecodeDbCell(code);
            EXPECT_EQ(cell.db, d.db) << code;
            EXPECT_EQ(cell.which, d.which) << code;
            EXPECT_EQ(cell.type, p.type) << code;
            EXPECT_EQ(cell.data, p.row) << code;
            EXPECT_EQ(cell.field, p.field) << code;
        }
    }
    // A save slot's own variable database stands in for the game's; the others stay the game's.
    EXPECT_EQ(DecodeDbCell(kVariantDbCodes.first + 100, &slotVariantDb).db, &slotVariantDb);
    EXPECT_EQ(DecodeDbCell(kUserDbCodes.first + 100, &slotVariantDb).db, &g_UserDb);
    // Codes just outside each range, and a plain small number, decode to no database.
    for (const int32_t outside : {kUserDbCodes.first - 1, kVariantDbCodes.last + 1, kSystemDbCodes.last + 1, 5}) {
        EXPECT_EQ(DecodeDbCell(outside).db, nullptr) << outside;
    }
}

TEST_F(VariableStoreTest, SaveAndLoadRoundTrip) {
    g_CommonEvents.Resize(3);
    MakeSystemDb(24, 4);
    VariableStore store;
    // The maps include one with no events, one with an empty event and one with a negative value,
    // so empty parts round-trip as well.
    store.selfVariables = {MapOf({}), MapOf({{1, 2, 3}, {}}), MapOf({{-7}})};
    store.variableSets[0] = {10, 20, 30, 40};
    store.variableSets[9] = {-1, -2, -3, -4};
    // The "5" is split into its own literal because a \x escape takes every hex digit after it;
    // written together, \x025 would be a single character.
    store.stringVariables = {"a", "", "\xE6\x97\xA5\x01\x03\x02" "5"};
    store.commonSelfValues[2][99] = 5;
    store.commonSelfStrings[1][4] = "self nine";
    // Seeds the generator before saving and reseeds it with 1 before loading. Reading back 12345
    // proves that Load(true) restored the saved seed.
    NextRandom(2, 12345);

    BeginWrite();
    ASSERT_TRUE(store.Save());
    BeginRead();
    NextRandom(2, 1);
    g_CommonEvents.Resize(3);
    VariableStore loaded;
    ASSERT_TRUE(loaded.Load(true));
    // Load must consume exactly the bytes that Save wrote.
    EXPECT_EQ(g_SavePos, g_SaveSize);
    EXPECT_EQ(NextRandom(1), 12345);
    EXPECT_EQ(loaded.selfVariables, store.selfVariables);
    EXPECT_EQ(loaded.variableSets, store.variableSets);
    EXPECT_EQ(loaded.stringVariables, store.stringVariables);
    EXPECT_EQ(loaded.commonSelfValues, store.commonSelfValues);
    EXPECT_EQ(loaded.commonSelfStrings, store.commonSelfStrings);

    // Only the live store takes the seed.
    BeginRead();
    // After the first load, the read size is set to the buffer length explicitly before the second
    // read.
    g_SaveSize = static_cast<int32_t>(g_SaveBuffer.size());
    NextRandom(2, 99);
    ASSERT_TRUE(loaded.Load(false));
    EXPECT_EQ(NextRandom(1), 99);
}

TEST_F(VariableStoreTest, LongStringsAreCutAtWholeCharacters) {
    VariableStore store;
    // Strings are cut at 32000 bytes when saved. In string 1 a three-byte sequence would straddle
    // the limit, and in string 2 a four-byte sequence would, so each is cut before it: at 31999
    // and 31998.
    store.stringVariables = {std::string(40000, 'x'), std::string(31999, 'x') + "\xE6\x97\xA5" + "tail",
                             std::string(31998, 'x') + "\x01\x03\x02" "7" + "tail"};
    BeginWrite();
    store.Save();
    BeginRead();
    VariableStore loaded;
    ASSERT_TRUE(loaded.Load(false));
    EXPECT_EQ(loaded.stringVariables[0], std::string(32000, 'x'));
    EXPECT_EQ(loaded.stringVariables[1], std::string(31999, 'x'));
    EXPECT_EQ(loaded.stringVariables[2], std::string(31998, 'x'));
    // When the limit falls between plain bytes, or at the end of the string, the cut is at the
    // limit itself.
    EXPECT_EQ(SaveCutPosition("abc", 2), 2u);
    EXPECT_EQ(SaveCutPosition("abc", 3), 3u);
}

TEST_F(VariableStoreTest, LoadGrowsButNeverShrinks) {
    g_CommonEvents.Resize(2);
    MakeSystemDb(24, 50);
    VariableStore saved;
    // The save holds 50 normal variables valued 1..50, one string, and a value in row 1 of two
    // common rows.
    for (int i = 0; i < 50; ++i) saved.variableSets[0][static_cast<size_t>(i)] = i + 1;
    saved.stringVariables = {"one"};
    saved.commonSelfValues[1][0] = 11;
    BeginWrite();
    saved.Save();

    // The game now has 100 normal variables, 4 common events and more string variables.
    g_SystemDb = Database();
    MakeSystemDb(24, 100);
    g_CommonEvents.Resize(4);
    // The live store is larger than the save in every part. Its 7s past index 49, its extra
    // strings and the shrink of row 3 to two cells must all be replaced by the load.
    VariableStore store;
    store.variableSets[0].assign(100, 7);
    store.stringVariables = {"x", "y", "z"};
    store.commonSelfValues[3][4] = 34;
    store.commonSelfValues[3].resize(2);
    BeginRead();
    ASSERT_TRUE(store.Load(false));
    ASSERT_EQ(store.variableSets[0].size(), 100u);
    EXPECT_EQ(store.variableSets[0][49], 50);
    // Cells past the save's 50 are zeroed, not kept at 7.
    EXPECT_EQ(store.variableSets[0][50], 0);
    EXPECT_EQ(store.variableSets[0][99], 0);
    EXPECT_EQ(store.stringVariables, (std::vector<std::string>{"one", "", ""}));
    ASSERT_EQ(store.commonSelfValues.size(), 4u);
    EXPECT_EQ(store.commonSelfValues[1][0], 11);
    EXPECT_EQ(store.commonSelfValues[3].size(), 100u);  // restored to full width
    EXPECT_EQ(store.commonSelfValues[3][4], 0);         // lost by the shrink above, refilled with 0
    EXPECT_EQ(store.commonSelfValues[3][1], 0);
    ASSERT_EQ(store.commonSelfStrings.size(), 4u);
    EXPECT_EQ(store.commonSelfStrings[3].size(), 5u);

    // A save with more rows than the game has common events keeps every row.
    g_CommonEvents.Resize(1);
    BeginRead();
    ASSERT_TRUE(store.Load(false));
    EXPECT_EQ(store.commonSelfValues.size(), 2u);
    EXPECT_EQ(store.commonSelfStrings.size(), 2u);
}

// Events grow one slot at a time in turns, so that each grows where another's values follow and
// moves; the values stay each event's own, as a list per event would hold them.
TEST_F(VariableStoreTest, SelfVariablesOfEventsGrowingInTurnsKeepTheirValues) {
    struct Case {
        const char* name;
        std::vector<std::vector<int32_t>> loaded;  // events a save held before the writes
        int events;
    };
    const Case cases[] = {
        {"none loaded", {}, 200},
        {"loaded, one longer than ten", {{1}, {}, std::vector<int32_t>(200, 3), {4, 5}}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapSelfVariables map = MapOf(c.loaded);
        std::vector<std::vector<int32_t>> expected = c.loaded;
        // Writes to the map and mirrors the write in `expected`. The mirror grows per event and
        // fills any gap with 0, the value the map must report for unwritten slots.
        const auto set = [&](int event, int slot, int32_t value) {
            map.Set(static_cast<size_t>(event), static_cast<size_t>(slot), value);
            if (expected.size() <= static_cast<size_t>(event)) expected.resize(static_cast<size_t>(event) + 1);
            auto& values = expected[static_cast<size_t>(event)];
            if (values.size() <= static_cast<size_t>(slot)) values.resize(static_cast<size_t>(slot) + 1, 0);
            values[static_cast<size_t>(slot)] = value;
        };
        for (int slot = 0; slot < 10; ++slot) {
            // Every other turn backwards, and a second write to an event in place.
            for (int i = 0; i < c.events; ++i) {
                // Even turns run forward and odd turns backward. Writes are skipped where (event +
                // slot) % 3 == 0, so some slots stay gaps.
                const int event = slot % 2 == 0 ? i : c.events - 1 - i;
                if ((event + slot) % 3 != 0) set(event, slot, event * 100 + slot);
            }
            set(slot * 5, slot, -slot);
        }
        EXPECT_EQ(EventsOf(map), expected);
        // In the first case, event 199 gets 19909 at slot 9, since (199 + 9) % 3 = 1. Reads past
        // the last event or the last slot give 0.
        EXPECT_EQ(map.Get(c.events - 1, 9), expected.back()[9]);
        EXPECT_EQ(map.Get(c.events, 0), 0);
        EXPECT_EQ(map.Get(0, 250), 0);
        // A map grown in turns must equal one built in a single pass from the same lists, and must
        // differ from an empty map.
        const MapSelfVariables copy = map;
        EXPECT_EQ(copy, MapOf(expected));
        EXPECT_NE(copy, MapOf({}));
    }
}

TEST_F(VariableStoreTest, DamagedSavesFail) {
    VariableStore store;

    // A huge map count in a short body fails before allocating.
    BeginReadOf({0, 0x7FFFFFFF, 0, 0});
    EXPECT_FALSE(store.Load(false));
    EXPECT_LT(store.selfVariables.size(), 16u);

    BeginReadOf({0, -1});
    EXPECT_FALSE(store.Load(false));

    // Set count out of range: refused without the overrun flag.
    BeginReadOf({0, 0, 10000, 0, 0, 0});
    EXPECT_FALSE(store.Load(false));
    EXPECT_EQ(g_SaveOverrun, 0);

    BeginReadOf({0, 0, 0, 0, 10001, 0});
    EXPECT_FALSE(store.Load(false));

    // Data that ends early sets the overrun flag.
    BeginReadOf({0, 0, 1, 2, 5});
    EXPECT_FALSE(store.Load(false));
    EXPECT_EQ(g_SaveOverrun, 1);

    // Six zero words form a body that loads.
    BeginReadOf({0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(store.Load(false));
}

TEST_F(VariableStoreTest, OldVersionsUseShortTextLengths) {
    // At save version 110, texts carry a 16-bit length, so the body is written by hand: three zero
    // counts, one string, then two zero counts.
    g_SaveVersion = 110;
    BeginWrite();
    SaveWriteI32(0);
    SaveWriteI32(0);
    SaveWriteI32(0);
    SaveWriteI32(1);
    SaveWriteShortText("old");
    SaveWriteI32(0);
    SaveWriteI32(0);
    BeginRead();
    VariableStore store;
    ASSERT_TRUE(store.Load(false));
    EXPECT_EQ(store.stringVariables, std::vector<std::string>{"old"});

    // A negative 16-bit length is damaged.
    BeginWrite();
    for (int32_t w : {0, 0, 0, 1}) SaveWriteI32(w);
    // Read as a signed 16-bit length, 0xFFFF is -1, and the load must fail even though four bytes
    // follow.
    SaveWriteU16(0xFFFF);
    SaveWriteBytes("abcd", 4);
    BeginRead();
    EXPECT_FALSE(store.Load(false));
}

}  // namespace
