/*
 * Tests the row edits on the variable database (insert, delete, copy, reset) and the name index
 * built over all three databases. SetUp fills g_VariantDb type 0 with ten rows of known values and
 * builds the index. Tests that move rows call ShiftDbDataNameIndex after the edit to keep the
 * index in step. The last test builds its own small databases to check which number a repeated
 * name resolves to, and how the databases are linked.
 */
#include <gtest/gtest.h>

#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/database/variant_db_edits.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "support/database_builder.h"
#include "support/database_reports.h"

namespace {

using dunro_test::AddDbType;
using dunro_test::DatabaseReports;
using dunro_test::DbTypeSketch;

class VariantDbEditsTest : public ::testing::Test {
protected:
    // All three globals are reset so that types from other tests cannot reach the index or type 0.
    void SetUp() override {
        g_VariantDb = Database();
        g_SystemDb = Database();
        g_UserDb = Database();
        // Type 0: ints with defaults 4 and 9 around a string; ten rows named d0..d9.
        AddDbType(g_VariantDb, DbTypeSketch({1000, 2000, 1001}, 10).Defaults({4, 0, 9}));
        for (int d = 0; d < 10; ++d) {
            g_VariantDb.SetInt(0, d, 0, 100 + d);
            g_VariantDb.SetString(0, d, 1, "row" + std::to_string(d));
        }
        BuildDbNameIndex();
    }
    int32_t IntAt(int d, int f) { return g_VariantDb.GetInt(0, d, f); }
    std::string TextAt(int d) { return g_VariantDb.GetString(0, d, 1); }
    // Returns the data-name map of the variable database's type 0, the one the edit tests shift.
    DbNameMap& DataIndex() { return g_DbDataNameIndex[0][0]; }

    DatabaseReports reports_;
};

TEST_F(VariantDbEditsTest, InsertPutsDefaultRowsBeforeTheDataNumberAndShiftsTheIndex) {
    const uint64_t before = g_VariantDb.GetChangeCount();
    // Three default rows go in at data number 2, pushing d2..d9 up by three. After the index shift
    // by +3 from number 2, d2 resolves to 5, while d1, before the insert point, stays at 1.
    ASSERT_TRUE(InsertVariantDbData(0, 2, 3));
    ShiftDbDataNameIndex(0, 0, 2, 3);
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 13);
    EXPECT_NE(g_VariantDb.GetChangeCount(), before);
    for (int d = 2; d <= 4; ++d) {
        EXPECT_EQ(IntAt(d, 0), 4);
        EXPECT_EQ(IntAt(d, 2), 9);
        EXPECT_EQ(TextAt(d), "");
        EXPECT_EQ(g_VariantDb.typeDefs[0].dataNames[d], "");
    }
    EXPECT_EQ(IntAt(5, 0), 102);
    EXPECT_EQ(g_VariantDb.typeDefs[0].dataNames[5], "d2");
    EXPECT_EQ(DataIndex()["d2"], 5);
    EXPECT_EQ(DataIndex()["d1"], 1);
}

TEST_F(VariantDbEditsTest, InsertFarAwayGrowsFirstAndRespectsTheCap) {
    // Inserting at 20 in a ten-row type first grows it to 20 rows and then adds two, giving 22
    // rows and 22 data names, with the new rows holding defaults.
    ASSERT_TRUE(InsertVariantDbData(0, 20, 2));
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 22);
    EXPECT_EQ(IntAt(21, 0), 4);
    EXPECT_EQ(g_VariantDb.typeDefs[0].dataNames.size(), 22u);

    // The cap counts the rows the grown type would have: no allocation of two billion rows.
    EXPECT_FALSE(InsertVariantDbData(0, 2000000000, 1));
    // Worked cap of 10000 rows, starting from 22: 9990 + 11 = 10001 fails, 22 + 9979 = 10001
    // fails, and 22 + 9978 = 10000 succeeds. A negative start or a missing type also fails, and
    // none of these raise a report.
    EXPECT_FALSE(InsertVariantDbData(0, 9990, 11));
    EXPECT_FALSE(InsertVariantDbData(0, 0, 9979));
    EXPECT_TRUE(InsertVariantDbData(0, 0, 9978));
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 10000);
    EXPECT_FALSE(InsertVariantDbData(0, -1, 1));
    EXPECT_FALSE(InsertVariantDbData(1, 0, 1));
    EXPECT_TRUE(reports_.Take().empty());
}

TEST_F(VariantDbEditsTest, DeleteMarksNamesAndClampsToTheRows) {
    // Deleting rows 2..4 leaves seven rows, with d5's value 105 now at 2. The shift by -3 marks
    // the deleted names -1 and moves the later names down by three.
    ASSERT_TRUE(DeleteVariantDbData(0, 2, 3));
    ShiftDbDataNameIndex(0, 0, 2, -3);
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 7);
    EXPECT_EQ(IntAt(2, 0), 105);
    for (const char* gone : {"d2", "d3", "d4"}) EXPECT_EQ(DataIndex()[gone], -1);
    EXPECT_EQ(DataIndex()["d5"], 2);
    EXPECT_EQ(DataIndex()["d9"], 6);
    EXPECT_EQ(DataIndex()["d1"], 1);
    // The names are left as they were.
    EXPECT_EQ(g_VariantDb.typeDefs[0].dataNames.size(), 10u);

    // The count is clamped to the rows left, so 1000 from row 5 removes only two of the seven. A
    // start equal to the row count, or a missing type, fails.
    ASSERT_TRUE(DeleteVariantDbData(0, 5, 1000));
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 5);
    EXPECT_FALSE(DeleteVariantDbData(0, 5, 1));
    EXPECT_FALSE(DeleteVariantDbData(3, 0, 1));
}

TEST_F(VariantDbEditsTest, CopyGrowsToTheDestinationAndRefusesPastTheCap) {
    // The arguments are type, destination, source. Destination 10000 would pass the cap, and
    // source 10 lies beyond the ten rows. Copying row 3 to 50 grows the type to 51 rows, and
    // filler rows such as 49 hold defaults.
    EXPECT_FALSE(CopyVariantDbData(0, 10000, 1));
    EXPECT_FALSE(CopyVariantDbData(0, 5, 10));
    ASSERT_TRUE(CopyVariantDbData(0, 50, 3));
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 51);
    EXPECT_EQ(IntAt(50, 0), 103);
    EXPECT_EQ(TextAt(50), "row3");
    EXPECT_EQ(IntAt(49, 0), 4);
}

TEST_F(VariantDbEditsTest, ResetRestoresDefaultsAndReportsBadNumbers) {
    g_VariantDb.SetInt(0, 3, 2, -5);
    // Row 3 gets the field defaults 4 and 9 and an empty string, replacing -5, without any report.
    ResetVariantDbData(0, 3);
    EXPECT_EQ(IntAt(3, 0), 4);
    EXPECT_EQ(IntAt(3, 2), 9);
    EXPECT_EQ(TextAt(3), "");
    EXPECT_TRUE(reports_.Take().empty());

    ResetVariantDbData(0, 10);  // past the rows: nothing, silently
    ResetVariantDbData(-1, 0);
    EXPECT_TRUE(reports_.Take().empty());

    // A missing type 4 and a negative data number -1 each give one report, in that order,
    // formatted with their numbers.
    ResetVariantDbData(4, -1);
    auto reports = reports_.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].title, FormatString(LocalizeText("DB初期化:初期化しようとしたタイプ番号%dがありません"), 4));
    EXPECT_EQ(reports[1].title, FormatString(LocalizeText("DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), -1));
}

// A repeated name resolves to its lowest number: data "x" at rows 0 and 2 gives 0, and field
// "same" at fields 0 and 1 gives 0. The index keeps one slot per database, in the order variable,
// system, user, and BuildDbNameIndex also sets the databases' pointers to each other.
TEST(DbNameIndex, LowestNumberWinsAndEveryDatabaseHasItsSlot) {
    g_VariantDb = Database();
    g_SystemDb = Database();
    g_UserDb = Database();
    AddDbType(g_VariantDb, DbTypeSketch({1000, 1001}, 4).Name("V").FieldNames({"same", "same"}).DataNames({"x", "y", "x", ""}));
    AddDbType(g_VariantDb, DbTypeSketch({2000}, 1).Name("V"));
    AddDbType(g_SystemDb, DbTypeSketch({2000}, 2).Name("S").Mode(20000));
    AddDbType(g_UserDb, DbTypeSketch({2000}, 1).Name("U").DataNames({"user0"}));
    BuildDbNameIndex();

    EXPECT_EQ(g_VariantDb.systemDb, &g_SystemDb);
    EXPECT_EQ(g_UserDb.variantDb, &g_VariantDb);
    EXPECT_EQ(g_DbTypeNameIndex[0].at("V"), 0);
    EXPECT_EQ(g_DbDataNameIndex[0][0].at("x"), 0);
    EXPECT_EQ(g_DbDataNameIndex[0][0].at(""), 3);
    EXPECT_EQ(g_DbFieldNameIndex[0][0].at("same"), 0);
    EXPECT_EQ(g_DbTypeNameIndex[1].at("S"), 0);
    EXPECT_EQ(g_DbTypeNameIndex[2].at("U"), 0);
    // System type 0 names its rows after user type 0; the row the user type lacks is a placeholder.
    EXPECT_EQ(g_DbDataNameIndex[1][0].at("user0"), 0);
    // The system type has two rows but the user type has one, so system row 1 gets the localized
    // placeholder name.
    EXPECT_EQ(g_DbDataNameIndex[1][0].at(LocalizeText("×NoData")), 1);
    ASSERT_EQ(g_DbDataNameIndex[0].size(), 2u);
}

}  // namespace
