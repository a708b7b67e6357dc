/*
 * Tests of how a Database reads and writes cells, counts and names. Each fixture builds types with
 * AddDbType, then works on cells by type, row and field, and checks the results, the global
 * g_DbReadError flag and the reports gathered by DatabaseReports. A field's kind picks its class:
 * kinds in the 1000s go to a row's int values and kinds in the 2000s go to its string values, each
 * field in its own slot within that class. So type 0's field 2 (kind 1001) is int slot 1. Later
 * tests cover data-name modes and links between a user and a system database, the change counter
 * that follows moved cells, and DbData's copy, move and resize rules.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "data/database/database.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "support/database_builder.h"
#include "support/database_reports.h"

namespace {

using dunro_test::AddDbType;
using dunro_test::DatabaseReports;
using dunro_test::DbTypeSketch;
using dunro_test::IntsOf;
using dunro_test::StringsOf;

// Every name getter returns this text for a type, field or row it cannot find. Every comparison
// uses this one localized copy.
const std::string kNoData = LocalizeText("×NoData");

class DatabaseAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kind 0 makes the report titles carry the database label that the missing-cell cases
        // build. A freshly built Database has kind 1.
        db_.kind = 0;
        // Type 0: int HP (default 7), string Name, int MP (default 3) in int slot 1.
        AddDbType(db_, DbTypeSketch({1000, 2000, 1001}, 2).Defaults({7, 0, 3}).Name("Hero").FieldNames({"HP", "Name", "MP"}));
        // The read flag is global and lasts across tests, so it is cleared before any case looks
        // at it.
        g_DbReadError = 0;
    }
    Database db_;
    // Take() returns the reports raised so far and empties the list, so each check sees only its
    // own reports.
    DatabaseReports reports_;
};

// Field 1 is the only string-class field, so it is string slot 0. Field 2 is int slot 1, so
// writing 55 there lands in intValues()[1] of row 1. GetFieldKind returns the class, so kind 2000
// gives 2.
TEST_F(DatabaseAccessTest, CellsAreFoundThroughTheirKindsSlot) {
    ASSERT_TRUE(db_.SetInt(0, 1, 2, 55));
    ASSERT_TRUE(db_.SetString(0, 1, 1, "Ann"));
    EXPECT_EQ(db_.GetInt(0, 1, 2), 55);
    EXPECT_EQ(db_.types[0].rows[1].intValues()[1], 55);
    // The out parameter starts as "old" to show that a successful GetString overwrites it.
    std::string out = "old";
    EXPECT_EQ(db_.GetString(0, 1, 1, &out), "Ann");
    EXPECT_EQ(out, "Ann");
    // GetIntPtr returns the address of the stored cell itself, not of a copy.
    EXPECT_EQ(db_.GetIntPtr(0, 1, 2), &db_.types[0].rows[1].intValues()[1]);
    EXPECT_EQ(db_.GetFieldKind(0, 1), 2);
    EXPECT_EQ(db_.GetTypeName(0), "Hero");
    EXPECT_EQ(db_.GetFieldName(0, 2), "MP");
    EXPECT_TRUE(reports_.Take().empty());
    EXPECT_EQ(g_DbReadError, 0);
}

// Field 1 is a string and field 0 is an int. Reading either through the other class's getter gives
// 0 or "<<ERROR>>", and writing fails, all without a report or the read flag. The cells keep the
// default 7 and "".
TEST_F(DatabaseAccessTest, WrongClassReadsAndWritesAreSilent) {
    g_DbReadError = 0;
    EXPECT_EQ(db_.GetInt(0, 0, 1), 0);
    EXPECT_EQ(db_.GetString(0, 0, 0), "<<ERROR>>");
    EXPECT_FALSE(db_.SetInt(0, 0, 1, 9));
    EXPECT_FALSE(db_.SetString(0, 0, 0, "x"));
    EXPECT_EQ(db_.GetIntPtr(0, 0, 1), nullptr);
    EXPECT_EQ(db_.types[0].rows[0].stringValues()[0], "");
    EXPECT_EQ(db_.types[0].rows[0].intValues()[0], 7);
    EXPECT_TRUE(reports_.Take().empty());
    EXPECT_EQ(g_DbReadError, 0);
}

// The cases are a missing type, row 2 of a two-row type, a negative row, and field 3 of a
// three-field type. Both getters report and set the flag, so each case yields exactly two reports.
// A missing row in GetInt gives the field's default: field 2 gives 3, and field 9 has no default,
// so it gives 0.
TEST_F(DatabaseAccessTest, MissingCellsReportAndSetTheReadFlag) {
    const std::string db = LocalizeText("ユーザDB");
    struct Case {
        int32_t type, data, field;
        int32_t intResult;
        std::string title, message;
    };
    const Case cases[] = {
        {5, 0, 0, 0, FormatString(LocalizeText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"), db.c_str(), 5),
         ""},
        {0, 2, 2, 3,
         FormatString(LocalizeText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"), db.c_str(), 0, 2),
         ""},
        // Decision: a field beyond the defaults (or negative) gives 0 for a missing row.
        {0, -1, 9, 0,
         FormatString(LocalizeText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"), db.c_str(), 0, -1),
         ""},
        {0, 1, 3, 0, LocalizeText("エラー：存在しない内容番号を読みに行っています"),
         FormatString(LocalizeText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), db.c_str(), 0, 1, 3, 3)},
    };
    for (const Case& c : cases) {
        g_DbReadError = 0;
        // The flag is cleared between the int read and the string read, so each read is shown to
        // set it on its own.
        EXPECT_EQ(db_.GetInt(c.type, c.data, c.field), c.intResult);
        EXPECT_EQ(g_DbReadError, 1);
        g_DbReadError = 0;
        // A failed GetString must leave the out parameter as it was.
        std::string out = "untouched";
        EXPECT_EQ(db_.GetString(c.type, c.data, c.field, &out), "<<ERROR>>");
        EXPECT_EQ(out, "untouched");
        EXPECT_EQ(g_DbReadError, 1);
        auto reports = reports_.Take();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].title, c.title);
        // Only the field case gives a second line to compare. The other cases leave message empty
        // and skip the check.
        if (!c.message.empty()) {
            EXPECT_EQ(reports[0].message, c.message);
        }
    }
    // The other accessors fail quietly on missing cells: false, nullptr, 0, -1 or kNoData.
    EXPECT_FALSE(db_.SetInt(0, 2, 0, 1));
    EXPECT_EQ(db_.GetIntPtr(0, -1, 0), nullptr);
    EXPECT_EQ(db_.GetFieldCount(7), 0);
    EXPECT_EQ(db_.GetFieldKind(0, 3), -1);
    EXPECT_EQ(db_.GetTypeName(1), kNoData);
    EXPECT_EQ(db_.GetFieldName(0, -1), kNoData);
}

// With no rows, GetDataCount gives -1, the same as for a missing type. A read of row 0 then falls
// back to field 0's default 7, raises one report and sets the flag.
TEST_F(DatabaseAccessTest, TypeWithoutRowsCountsMinusOneAndReadsTheDefault) {
    db_.types[0].rows.clear();
    EXPECT_EQ(db_.GetDataCount(0), -1);
    EXPECT_EQ(db_.GetDataCount(-1), -1);
    EXPECT_EQ(db_.GetInt(0, 0, 0), 7);
    EXPECT_EQ(g_DbReadError, 1);
    EXPECT_EQ(reports_.Take().size(), 1u);
}

// SetDataCount cuts the data names to the new row count. When it grows, it appends one empty name
// per added row to whatever list is there. Example: three names and a growth from 1 to 3 rows give
// five names.
TEST_F(DatabaseAccessTest, SetDataCountCutsAndGrowsRowsAndNames) {
    db_.typeDefs[0].dataNames = {"a", "b", "c", "extra"};
    db_.SetDataCount(0, 1);
    EXPECT_EQ(db_.types[0].rows.size(), 1u);
    EXPECT_EQ(db_.typeDefs[0].dataNames, (std::vector<std::string>{"a"}));

    db_.typeDefs[0].dataNames = {"a", "b", "c"};
    db_.SetString(0, 0, 1, "kept");
    db_.SetDataCount(0, 3);
    ASSERT_EQ(db_.types[0].rows.size(), 3u);
    // Names of new rows come after the extra name.
    EXPECT_EQ(db_.typeDefs[0].dataNames, (std::vector<std::string>{"a", "b", "c", "", ""}));
    // The existing row keeps its values. Each new row takes the defaults, ints {7, 3}, and one
    // empty string.
    EXPECT_EQ(db_.GetString(0, 0, 1), "kept");
    for (int d = 1; d < 3; ++d) {
        EXPECT_EQ(IntsOf(db_.types[0].rows[d]), (std::vector<int32_t>{7, 3}));
        EXPECT_EQ(StringsOf(db_.types[0].rows[d]), (std::vector<std::string>{""}));
    }

    db_.SetDataCount(0, -1);  // a load-time count of -1 acts as 0
    // After a count of -1 the type has no rows, so it counts -1 again. No report is raised for a
    // type that exists.
    EXPECT_EQ(db_.GetDataCount(0), -1);
    EXPECT_TRUE(reports_.Take().empty());

    // Type 4 does not exist, so exactly one report names it.
    db_.SetDataCount(4, 2);
    auto reports = reports_.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].title,
              FormatString(LocalizeText("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), 4));
}

// Keeping the same row count still brings an existing row to the type's class sizes: 2 ints and 1
// string. The added int gets 0, not field 2's default 3, and the extra strings are dropped.
TEST_F(DatabaseAccessTest, RowsAreResizedToTheClassCounts) {
    db_.types[0].rows[0].SetInts({1});
    db_.types[0].rows[0].SetStrings({"a", "b", "c"});
    db_.SetDataCount(0, 2);
    EXPECT_EQ(IntsOf(db_.types[0].rows[0]), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(StringsOf(db_.types[0].rows[0]), (std::vector<std::string>{"a"}));
}

// Each added type gets one string field of kind 2000, one row holding a single empty string, and
// one empty data name and field name. Shrinking removes types and typeDefs together.
TEST_F(DatabaseAccessTest, SetTypeCountAddsOneStringFieldAndOneRow) {
    db_.SetTypeCount(3);
    ASSERT_EQ(db_.GetTypeCount(), 3);
    ASSERT_EQ(db_.typeDefs.size(), 3u);
    for (int t = 1; t < 3; ++t) {
        EXPECT_EQ(db_.types[t].fieldKinds, (std::vector<int32_t>{2000}));
        ASSERT_EQ(db_.GetDataCount(t), 1);
        EXPECT_TRUE(db_.types[t].rows[0].intValues().empty());
        EXPECT_EQ(StringsOf(db_.types[t].rows[0]), (std::vector<std::string>{""}));
        EXPECT_EQ(db_.typeDefs[t].dataNames, (std::vector<std::string>{""}));
        EXPECT_EQ(db_.typeDefs[t].fieldNames, (std::vector<std::string>{""}));
    }
    db_.SetTypeCount(1);
    EXPECT_EQ(db_.GetTypeCount(), 1);
    EXPECT_EQ(db_.typeDefs.size(), 1u);
}

// Mode 0 reads the type's own data names. Mode 1 reads the row's first string, or "" if the row
// has none. Mode 2 borrows the names of an earlier mode-0 type. An unknown mode gives "".
TEST(DatabaseDataNames, ModesFollowTheirRules) {
    Database db;
    // Types 0..4: mode 0, mode 1, mode 0, mode 2, mode 2; type 5 has an unknown mode.
    for (int32_t mode : {0, 1, 0, 2, 2, 7}) {
        AddDbType(db, DbTypeSketch({2000}, 2).Mode(mode));
    }
    db.typeDefs[2].dataNames = {"two-a", "two-b"};
    db.types[1].rows[0].SetStrings({"first string"});
    // This third name exists only in type 4's own list, so row 2 of type 4 passes the first bound
    // check and fails on type 2's two names.
    db.typeDefs[4].dataNames.push_back("only type 4 has this");

    EXPECT_EQ(db.GetDataName(0, 1), "d1");
    EXPECT_EQ(db.GetDataName(1, 0), "first string");
    db.types[1].rows[1].SetStrings({});
    EXPECT_EQ(db.GetDataName(1, 1), "");
    // Modes 2, 2, 0 on types 3, 4, 2: both take type 2's names.
    EXPECT_EQ(db.GetDataName(4, 1), "two-b");
    EXPECT_EQ(db.GetDataName(3, 0), "two-a");
    // The bound check uses type 4's own names, then the target's.
    EXPECT_EQ(db.GetDataName(4, 2), kNoData);
    EXPECT_EQ(db.GetDataName(4, 3), kNoData);
    EXPECT_EQ(db.GetDataName(5, 0), "");
    EXPECT_EQ(db.GetDataName(6, 0), kNoData);
    EXPECT_EQ(db.GetDataName(0, -1), kNoData);

    Database first;
    // A mode-2 type at index 0 has no earlier type to borrow from, so it gives kNoData.
    AddDbType(first, DbTypeSketch({2000}, 1).Mode(2));
    EXPECT_EQ(first.GetDataName(0, 0), kNoData);
}

TEST(DatabaseDataNames, LinksFollowTheOtherDatabases) {
    Database user, system;
    user.kind = 0;
    system.kind = 2;
    // Each database links to both databases, so a lookup from either side can follow a link to the
    // other. The variant link is left null.
    for (Database* db : {&user, &system}) {
        db->systemDb = &system;
        db->userDb = &user;
        db->variantDb = nullptr;
    }
    for (int t = 0; t < 6; ++t) {
        AddDbType(system, DbTypeSketch({2000}, 1).DataNames({"sys" + std::to_string(t)}));
        AddDbType(user, DbTypeSketch({2000}, 1));
    }
    // Mode 10003 on the user database reads the data names of system type 3.
    user.types[0].dataNameMode = 10003;
    EXPECT_EQ(user.GetDataName(0, 0), "sys3");
    // A target with the same mode value is refused.
    user.types[1].dataNameMode = 10005;
    system.types[5].dataNameMode = 10005;
    EXPECT_EQ(user.GetDataName(1, 0), kNoData);
    // No link for the range: empty.
    user.types[2].dataNameMode = 30000;
    EXPECT_EQ(user.GetDataName(2, 0), "");
    // Two types pointing at each other with different modes end in a loop error.
    user.types[3].dataNameMode = 10004;
    system.types[4].dataNameMode = 20003;
    EXPECT_EQ(user.GetDataName(3, 0), LocalizeText("×LoopError"));
    // The third argument is the step count already used. The link adds one step: starting at 49
    // still resolves, and starting at 50 goes past the limit.
    EXPECT_EQ(user.GetDataName(3, 0, 51), LocalizeText("×LoopError"));
    EXPECT_EQ(user.GetDataName(0, 0, 49), "sys3");
    EXPECT_EQ(user.GetDataName(0, 0, 50), LocalizeText("×LoopError"));  // the link's step is the 51st
}

// Plain value writes keep the counter. Only changes that can move existing cells, or replace the
// whole database, move it. The test holds a GetIntPtr pointer and checks it is unchanged while the
// count is unchanged.
TEST(DatabaseChangeCount, MovesOfCellsChangeItAndValueWritesAndAddedRowsDoNot) {
    Database db;
    AddDbType(db, DbTypeSketch({1000}, 2));
    uint64_t seen = db.GetChangeCount();
    db.SetInt(0, 0, 0, 5);
    db.SetString(0, 0, 0, "x");
    EXPECT_EQ(db.GetChangeCount(), seen);

    // Added rows leave every cell in place, however far the type grows; removed rows do not.
    const int32_t* cell = db.GetIntPtr(0, 1, 0);
    // Even growing to 1000 rows leaves row 1's cell at the same address, so the counter stays.
    for (const int32_t rows : {3, 4, 1000}) db.SetDataCount(0, rows);
    EXPECT_EQ(db.GetChangeCount(), seen);
    EXPECT_EQ(db.GetIntPtr(0, 1, 0), cell);
    // Shrinking rows changes the counter, even though row 1 survives.
    db.SetDataCount(0, 3);
    EXPECT_NE(db.GetChangeCount(), seen);
    seen = db.GetChangeCount();
    // An existing row whose values are resized moves its cells.
    db.types[0].rows[2].SetInts({});
    db.SetDataCount(0, 4);
    EXPECT_NE(db.GetChangeCount(), seen);
    seen = db.GetChangeCount();
    db.SetTypeCount(2);
    EXPECT_NE(db.GetChangeCount(), seen);
    seen = db.GetChangeCount();
    Database other;
    // Copy assignment and move assignment both replace every cell, so each one changes the
    // counter.
    db = other;
    EXPECT_NE(db.GetChangeCount(), seen);
    seen = db.GetChangeCount();
    db = Database();
    EXPECT_NE(db.GetChangeCount(), seen);
}

// A default DbData has no ints and one empty string, while WithCounts(0, 0) has no values at all.
// Copies own their values, so changing the copy leaves the original alone.
TEST(DatabaseRow, CopiesAreDeepAndResizingKeepsTheSharedValues) {
    EXPECT_TRUE(DbData().intValues().empty());
    EXPECT_EQ(StringsOf(DbData()), (std::vector<std::string>{""}));

    DbData row({1, 2, 3}, {"a long string that is kept out of line", "b"});
    DbData copy = row;
    copy.intValues()[0] = 9;
    copy.stringValues()[0] = "changed";
    EXPECT_EQ(IntsOf(row), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(StringsOf(row), (std::vector<std::string>{"a long string that is kept out of line", "b"}));
    // Self-assignment must keep the values, here {9, 2, 3}.
    copy = copy;
    EXPECT_EQ(IntsOf(copy), (std::vector<int32_t>{9, 2, 3}));

    // The same counts leave every cell in place.
    const int32_t* cell = &row.intValues()[1];
    // Resizing to the current counts (3 ints, 2 strings) leaves the cells where they are.
    row.Resize(3, 2);
    EXPECT_EQ(&row.intValues()[1], cell);
    // Added ints get 0 and added strings get "". Shrinking drops values from the end.
    row.Resize(4, 1);
    EXPECT_EQ(IntsOf(row), (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(StringsOf(row), (std::vector<std::string>{"a long string that is kept out of line"}));
    row.Resize(1, 3);
    EXPECT_EQ(IntsOf(row), (std::vector<int32_t>{1}));
    EXPECT_EQ(StringsOf(row), (std::vector<std::string>{"a long string that is kept out of line", "", ""}));

    DbData moved = std::move(row);
    EXPECT_EQ(IntsOf(moved), (std::vector<int32_t>{1}));
    moved = DbData::WithCounts(0, 0);
    EXPECT_TRUE(moved.intValues().empty());
    EXPECT_TRUE(moved.stringValues().empty());

    // A count the block cannot record is refused before anything changes.
    DbData kept({4}, {"x"});
    // size_t{UINT32_MAX} + 1 is 4294967296, which does not fit in 32 bits. Resize throws before
    // touching the row, so {4} and {"x"} stay.
    EXPECT_THROW(kept.Resize(size_t{UINT32_MAX} + 1, 1), std::length_error);
    EXPECT_EQ(IntsOf(kept), (std::vector<int32_t>{4}));
    EXPECT_EQ(StringsOf(kept), (std::vector<std::string>{"x"}));
}

// Ints and strings of one row move together: resizing only the strings also moves the int cells,
// and the counter changes.
TEST(DatabaseChangeCount, ResizingARowsStringsMovesItsInts) {
    Database db;
    AddDbType(db, DbTypeSketch({2000, 2001}, 1));
    // A field that takes neither class keeps its old string kind, while the row holds only the
    // strings of the string-class fields: one fewer than the type counts.
    db.ExtendTypeFields(0, {2, 0, 1}, 3, {0, 0, 4});
    // Field 2 becomes class 1 with default 4, so the only row reads 4 in its new int slot.
    ASSERT_EQ(db.GetInt(0, 0, 2), 4);
    ASSERT_EQ(db.types[0].rows[0].stringValues().size(), 1u);
    const int32_t* cell = db.GetIntPtr(0, 0, 2);
    const uint64_t seen = db.GetChangeCount();
    db.SetDataCount(0, 2);  // adding a row brings the first to the type's string count
    EXPECT_EQ(db.types[0].rows[0].stringValues().size(), 2u);
    EXPECT_NE(db.GetIntPtr(0, 0, 2), cell);
    EXPECT_NE(db.GetChangeCount(), seen);
}

}  // namespace
