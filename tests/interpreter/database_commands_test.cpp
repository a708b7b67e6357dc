// The database commands (250 cells, counts and names; 251 CSV; 252 rows), run through the
// dispatcher on small in-memory databases.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "services/execution_position.h"
#include "services/processing_point.h"
#include "support/database_builder.h"
#include "support/database_files.h"
#include "support/database_reports.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::AddDbType;
using dunro_test::Cmd;
using dunro_test::DbTypeSketch;
using dunro_test::ReportedError;

constexpr int32_t kV0 = 2000000;
constexpr int32_t kS0 = 3000000;
constexpr int32_t kVariantCells = 1100000000;
constexpr int32_t kSystemCells = 1300000000;

constexpr int32_t Vdb(int32_t type, int32_t data, int32_t field) {
    return kVariantCells + 1000000 * type + 100 * data + field;
}

// The flag word: source kind, calculation, database (0 variable, 1 system, 2 user), mode and the
// by-name bits 16..18.
constexpr int32_t Word(int kind, int calc, int db, int mode, int names = 0) {
    return kind | calc << 4 | db << 8 | mode << 12 | names << 16;
}
constexpr int32_t kWrite = 0;
constexpr int32_t kRead = 1;

class DbCommandTest : public dunro_test::InterpreterFixture {
protected:
    DbCommandTest() : InterpreterFixture({.variables = 10, .strings = 5}) {}

    void SetUp() override {
        InterpreterFixture::SetUp();
        savedVariant_ = g_VariantDb;
        savedSystem_ = g_SystemDb;
        savedUser_ = g_UserDb;
        savedCounts_ = g_VariantDbDataCounts;
        g_VariantDb = Database();
        g_VariantDb.kind = 1;
        g_SystemDb = Database();
        g_SystemDb.kind = 2;
        g_UserDb = Database();
        g_UserDb.kind = 0;
        // Variable type 0: int HP (default 5), int Power, string Name, an int named with a number
        // escape; ten rows.
        AddDbType(g_VariantDb, DbTypeSketch({1000, 1001, 2000, 1002, 1003}, 10)
                                   .Name("Hero")
                                   .Defaults({5, 0, 0, 0, 0})
                                   .FieldNames({"HP", "Power", "Name", "Open\\d[2", "Item\\d[1]"})
                                   .DataNames({"Alice", "Bob"}));
        AddDbType(g_VariantDb, DbTypeSketch({1000}, 3).Name("Small"));
        g_VariantDbDataCounts = {10, 3};
        // System types 0..2: type 2 holds 15 rows of the game and the 10 sound rows added at load.
        AddDbType(g_SystemDb, DbTypeSketch({1000}, 1).Name("Sys0"));
        AddDbType(g_SystemDb, DbTypeSketch({1000}, 11).Name("Sys1"));
        AddDbType(g_SystemDb, DbTypeSketch({1000, 2000}, 25).Name("Sys2"));
        g_SystemDb.types[0].rows[0].intValues()[0] = 77;
        // User type 0 with an empty type 1 after it.
        AddDbType(g_UserDb, DbTypeSketch({1000, 2000}, 3).Name("Items"));
        g_UserDb.types.push_back(DbType{});
        g_UserDb.types[1].rows.clear();
        g_UserDb.typeDefs.push_back(DbTypeDef{});
        BuildDbNameIndex();
        interp.Setup(false);
    }
    void TearDown() override {
        g_VariantDb = savedVariant_;
        g_SystemDb = savedSystem_;
        g_UserDb = savedUser_;
        g_VariantDbDataCounts = savedCounts_;
        BuildDbNameIndex();
        InterpreterFixture::TearDown();
    }

    // Runs one command through the dispatcher; every database command goes on to the next line.
    void Run(int32_t code, std::vector<int32_t> args, std::vector<std::string> texts = {}) {
        EventCommand command = dunro_test::MakeEventCommand({code}, std::move(texts));
        command.args.insert(command.args.end(), args.begin(), args.end());
        list = {command, Cmd(-1)};
        interp.Start(&list, -1, -1);
        ASSERT_TRUE(interp.ExecuteCommands());
        EXPECT_FALSE(interp.IsRunning()) << "the command went on to the end of the list";
    }
    static int32_t& Var(int i) { return g_Variables.variableSets[0][static_cast<size_t>(i)]; }
    static std::string& Str(int i) { return g_Variables.stringVariables[static_cast<size_t>(i)]; }
    static int32_t& Hero(int32_t row, int32_t slot) {
        return g_VariantDb.types[0].rows[static_cast<size_t>(row)].intValues()[static_cast<size_t>(slot)];
    }

    Game_Interpreter interp;
    CommandList list;
    dunro_test::DatabaseReports reports;

private:
    Database savedVariant_;
    Database savedSystem_;
    Database savedUser_;
    std::vector<int32_t> savedCounts_;
};

// Calculations of a write (cell op v) and of a read (variable op cell) wrap in 32 bits and never
// trap; a zero divisor counts as 1 on this path.
TEST_F(DbCommandTest, CalculationsWrapAndDivideByOneForZero) {
    struct Case {
        int mode;
        int calc;
        int32_t before;  // the written cell, or the variable read into
        int32_t value;   // the source variable, or the cell read
        int32_t expected;
    };
    const Case cases[] = {
        {kWrite, 0, 10, 3, 3},         {kWrite, 1, INT_MAX, 1, INT_MIN}, {kWrite, 2, INT_MIN, 1, INT_MAX},
        {kWrite, 3, 65536, 65536, 0},  {kWrite, 4, 10, 0, 10},           {kWrite, 4, INT_MIN, -1, INT_MIN},
        {kWrite, 5, 10, 0, 0},         {kWrite, 5, INT_MIN, -1, 0},      {kWrite, 5, -7, 3, -1},
        {kWrite, 6, 10, 30, 30},       {kWrite, 7, 10, 3, 3},            {kWrite, 8, 10, 3, 10},
        {kRead, 1, INT_MAX, 1, INT_MIN}, {kRead, 3, -2, INT_MIN, 0},     {kRead, 4, INT_MIN, -1, INT_MIN},
        {kRead, 4, 9, 0, 9},           {kRead, 5, 9, 0, 0},              {kRead, 5, INT_MIN, -1, 0},
        {kRead, 2, 4, 10, -6},         {kRead, 15, 4, 10, 4},
    };
    for (const Case& c : cases) {
        Hero(2, 1) = c.mode == kWrite ? c.before : c.value;
        Var(0) = c.mode == kWrite ? c.value : c.before;
        Run(250, {0, 2, 1, Word(0, c.calc, 0, c.mode), kV0});
        const int32_t result = c.mode == kWrite ? Hero(2, 1) : Var(0);
        EXPECT_EQ(result, c.expected) << (c.mode == kWrite ? "write" : "read") << " calculation " << c.calc
                                      << " on " << c.before << " and " << c.value;
    }
    // A count is read with the same arithmetic.
    Var(0) = INT_MAX;
    Run(250, {0, -1, 0, Word(0, 1, 0, kRead), kV0});
    EXPECT_EQ(Var(0), INT_MIN + 9);
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(DbCommandTest, SourcesAndTargetsOfCellsAndTexts) {
    Var(1) = 42;
    Var(2) = kV0 + 1;  // names variable 1
    Var(3) = kS0 + 1;  // names string 1
    Str(1) = "abc";
    // Source kinds: a variable, a variable holding the code, a text with escapes.
    Run(250, {0, 3, 0, Word(0, 0, 0, kWrite), kV0 + 1});
    EXPECT_EQ(Hero(3, 0), 42);
    Run(250, {0, 4, 0, Word(1, 1, 0, kWrite), kV0 + 2});
    EXPECT_EQ(Hero(4, 0), 5 + 42);
    Run(250, {0, 3, 2, Word(0, 0, 0, kWrite), kS0 + 1});
    Run(250, {0, 3, 2, Word(2, 1, 0, kWrite), 0}, {"-\\v[1]"});
    EXPECT_EQ(g_VariantDb.GetString(0, 3, 2), "abc-42");
    // Reads: directly and into the string a variable names; the selector picks the database.
    Run(250, {0, 0, 0, Word(0, 0, 1, kRead), kV0 + 5});
    EXPECT_EQ(Var(5), 77);
    Run(250, {0, 3, 2, Word(1, 0, 0, kRead), kV0 + 3});
    EXPECT_EQ(Str(1), "abc-42");
    // The general write goes to the variable database whatever the selector says.
    Run(250, {0, 0, 0, Word(0, 0, 1, kWrite), kV0 + 1});
    EXPECT_EQ(Hero(0, 0), 42);
    EXPECT_EQ(g_SystemDb.types[0].rows[0].intValues()[0], 77);
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(DbCommandTest, WritesGrowAndResetsRestoreTheRowsOfLoad) {
    Var(1) = 9;
    Run(250, {0, 20, 1, Word(0, 0, 0, kWrite), kV0 + 1});
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 21);
    EXPECT_EQ(Hero(20, 1), 9);
    Hero(3, 0) = 100;
    Hero(4, 0) = 100;

    Run(250, {0, 3, -2, Word(0, 0, 0, kWrite), 0});  // one row
    EXPECT_EQ(Hero(3, 0), 5);
    EXPECT_EQ(Hero(4, 0), 100);
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 21);

    Run(250, {0, -2, 0, Word(0, 0, 0, kWrite), 0});  // the whole type
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 10);
    EXPECT_EQ(Hero(4, 0), 5);

    // Types that were not there at load (negative ones too) are left alone.
    for (int32_t type : {2, -1, 1000}) Run(250, {type, -2, 0, Word(0, 0, 0, kWrite), 0});
    EXPECT_EQ(g_VariantDb.GetTypeCount(), 2);
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(DbCommandTest, CountsNumbersAndNames) {
    struct Case {
        const char* name;
        std::vector<int32_t> args;  // type, data, field, word, target
        std::vector<std::string> texts;
        int32_t number;             // expected in variable 0 when the target is variable 0
        std::string text;           // expected in string 0 otherwise
    };
    const int32_t s0 = kS0;
    const int32_t v0 = kV0;
    const Case cases[] = {
        {"data count less the sound rows", {2, -1, 0, Word(0, 0, 1, kRead), v0}, {}, 15, ""},
        {"data count of system type 0", {0, -1, 0, Word(0, 0, 1, kRead), v0}, {}, 1, ""},
        {"field count", {0, 0, -1, Word(0, 0, 0, kRead), v0}, {}, 5, ""},
        {"type name", {0, -3, -3, Word(0, 0, 0, kRead), s0}, {}, 0, "Hero"},
        {"type name appended", {2, -3, -3, Word(0, 1, 1, kRead), s0}, {}, 0, "x:Sys2"},
        {"data name", {0, 1, -3, Word(0, 0, 0, kRead), s0}, {}, 0, "Bob"},
        {"field name", {0, -3, 1, Word(0, 0, 0, kRead), s0}, {}, 0, "Power"},
        {"numbered field name", {0, -3, 4, Word(0, 0, 0, kRead), s0}, {}, 0, "Item5"},
        {"number escape without its bracket", {0, -3, 3, Word(0, 0, 0, kRead), s0}, {}, 0, "Open\x01\x02\x01" "d[2"},
        {"type number by name", {0, -3, -3, Word(0, 0, 1, kRead, 1), v0}, {"", "Sys2", "", ""}, 2, ""},
        {"data number by name", {0, 0, -3, Word(0, 0, 0, kRead, 2), v0}, {"", "", "Bob", ""}, 1, ""},
        {"field number by name", {0, -3, 0, Word(0, 0, 0, kRead, 4), v0}, {"", "", "", "Name"}, 2, ""},
        {"cell by names", {0, 0, 0, Word(0, 0, 0, kRead, 7), v0}, {"", "Hero", "Bob", "Power"}, 33, ""},
        {"names need four texts", {0, 1, 0, Word(0, 0, 0, kRead, 7), v0}, {"", "Hero", "Alice"}, 5, ""},
    };
    Hero(1, 1) = 33;
    for (const Case& c : cases) {
        Var(0) = 0;
        Str(0) = "x:";
        Run(250, c.args, c.texts);
        if (c.args[4] == v0) {
            EXPECT_EQ(Var(0), c.number) << c.name;
        } else {
            EXPECT_EQ(Str(0), c.text) << c.name;
        }
        EXPECT_TRUE(reports.Take().empty()) << c.name;
    }
}

TEST_F(DbCommandTest, EachFailureReportsItsOwnTexts) {
    // Reports carry the location of the command, the first line of the list.
    g_CurrentLine = 0;
    const std::string here = BuildProcessingPointText();
    struct Case {
        const char* name;
        std::vector<int32_t> args;
        std::vector<std::string> texts;
        std::vector<ReportedError> expected;
    };
    auto key = [](const char* k) { return std::string(LocalizeText(k)); };
    const Case cases[] = {
        {"type name", {0, 0, 0, Word(0, 0, 0, kRead, 1), kV0}, {"", "Nope", "", ""},
         {{key("【DB操作】 以下のタイプ名は存在しません"), "Nope", here}}},
        {"data name", {0, 0, 0, Word(0, 0, 0, kRead, 2), kV0}, {"", "", "Nope", ""},
         {{FormatString(LocalizeText("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), 0), "Nope", here}}},
        {"data name of a type past the index", {7, 0, 0, Word(0, 0, 0, kRead, 2), kV0}, {"", "", "Bob", ""},
         {{FormatString(LocalizeText("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), 7), "Bob", here}}},
        {"field name after the data name", {0, 0, 0, Word(0, 0, 0, kRead, 6), kV0}, {"", "", "Bob", "Nope"},
         {{FormatString(LocalizeText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), 0, 1), "Nope", here}}},
        {"write: negatives, each reported", {-1, -3, -4, Word(0, 0, 0, kWrite), kV0}, {},
         {{key("DB操作：タイプ番号がマイナスです！"), "-1", here},
          {FormatString(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), -3), here, ""},
          {key("DB操作：内容番号がマイナスです！"), "-4", here}}},
        {"read: negatives", {0, -5, 0, Word(0, 0, 0, kRead), kV0}, {},
         {{FormatString(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), -5), here, ""}}},
        {"write a text into a number", {0, 0, 0, Word(0, 0, 0, kWrite), kS0}, {},
         {{key("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"), here, ""}}},
        {"write a number into a text", {0, 0, 2, Word(0, 0, 0, kWrite), kV0}, {},
         {{key("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), here,
           std::to_string(Vdb(0, 0, 2))}}},
        {"indirect text into a number", {0, 0, 0, Word(1, 0, 0, kWrite), kV0 + 1}, {},
         {{key("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
           FormatString(LocalizeText("代入先 %d"), Vdb(0, 0, 0)), here}}},
        {"indirect number into a text", {0, 0, 2, Word(1, 0, 0, kWrite), kV0 + 2}, {},
         {{key("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"), here, ""}}},
        {"typed text into a number", {0, 0, 0, Word(2, 0, 0, kWrite), 0}, {"t"},
         {{key("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), here, ""}}},
        {"read a number into a text", {0, 0, 0, Word(0, 0, 0, kRead), kS0}, {},
         {{key("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
           FormatString(LocalizeText("代入先 %d 代入元 %d"), kS0, Vdb(0, 0, 0)), here}}},
        {"read a text into a number", {0, 0, 2, Word(0, 0, 0, kRead), kV0}, {},
         {{FormatString(LocalizeText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                        Vdb(0, 0, 2), kV0),
           here, ""}}},
        {"read a number by name into a text", {0, -3, -3, Word(0, 0, 0, kRead, 1), kS0}, {"", "Hero", "", ""},
         {{key("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), here, ""}}},
        {"read a type name into a number", {0, -3, -3, Word(0, 0, 0, kRead), kV0}, {},
         {{FormatString(LocalizeText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"), kV0),
           here, ""}}},
        {"read a data name into a number", {0, 0, -3, Word(0, 0, 0, kRead), kV0}, {},
         {{FormatString(LocalizeText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)"), kV0),
           here, ""}}},
        {"read a field name into a number", {0, -3, 0, Word(0, 0, 0, kRead), kV0}, {},
         {{FormatString(LocalizeText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)"), kV0),
           here, ""}}},
        {"count of a type outside the database", {9, 0, -1, Word(0, 0, 2, kRead), kV0}, {},
         {{key("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
           FormatString(LocalizeText("ユーザDB タイプ%d"), 9), here}}},
        {"count of an empty type", {1, -1, 0, Word(0, 0, 2, kRead), kV0}, {},
         {{key("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
           FormatString(LocalizeText("ユーザDB タイプ%d"), 1), here}}},
        {"count of a negative type", {-1, -1, 0, Word(0, 0, 1, kRead), kV0}, {},
         {{key("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
           FormatString(LocalizeText("ｼｽﾃﾑDB タイプ%d"), -1), here}}},
        {"a read of no database stores and reports nothing", {0, 0, 0, Word(0, 0, 3, kRead), kV0}, {}, {}},
        {"a count into a text stores and reports nothing", {0, -1, 0, Word(0, 0, 1, kRead), kS0}, {}, {}},
        {"a field count into a text likewise", {0, 0, -1, Word(0, 0, 0, kRead), kS0}, {}, {}},
        {"251 names no database", {0, 0, 0, Word(0, 0, 3, 1), 1}, {}, {}},
        {"252 outside the variable database", {0, 0, 0, Word(0, 0, 1, 0), 1}, {}, {}},
    };
    Var(1) = kS0;
    Var(2) = kV0;
    Var(0) = 123;
    Str(0) = "";
    for (const Case& c : cases) {
        const std::string name = c.name;
        const int32_t code = name.rfind("251", 0) == 0 ? 251 : name.rfind("252", 0) == 0 ? 252 : 250;
        Run(code, c.args, c.texts);
        std::vector<ReportedError> expected = c.expected;
        if (code == 251) {
            expected = {{key("DB操作：CSV読み書き　データベース指定がおかしいです"), here, ""}};
        } else if (code == 252) {
            expected = {{key("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"), here, ""}};
        }
        const std::vector<ReportedError> got = reports.Take();
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].title, expected[i].title) << c.name;
            EXPECT_EQ(got[i].message, expected[i].message) << c.name;
            EXPECT_EQ(got[i].hint, expected[i].hint) << c.name;
        }
        EXPECT_EQ(Var(0), 123) << c.name << " stored nothing";
        EXPECT_EQ(Str(0), "") << c.name << " stored nothing";
    }
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 10);
    EXPECT_EQ(g_SystemDb.GetDataCount(0), 1);
}

// Numbers that leave the chosen database's codes read and write nothing, and never reach another
// database; inside one database a field of 100 still runs into the next row.
TEST_F(DbCommandTest, CellsStayInsideTheirDatabase) {
    Var(1) = 5;
    Var(0) = 0;
    Run(250, {200, 0, 0, Word(0, 0, 0, kWrite), kV0 + 1});  // would be system type 0, row 0
    EXPECT_EQ(g_SystemDb.types[0].rows[0].intValues()[0], 77);
    Run(250, {1048, 0, 0, Word(0, 0, 0, kWrite), kV0 + 1});  // past INT_MAX in 32 bits
    Run(250, {100, 0, 0, Word(0, 0, 2, kRead), kV0});        // user type 100 would be variable type 0
    EXPECT_EQ(Var(0), 0);
    Run(250, {0, 2, 100, Word(0, 0, 0, kWrite), kV0 + 1});  // field 100 of row 2 is row 3, field 0
    EXPECT_EQ(Hero(3, 0), 5);
    EXPECT_EQ(g_VariantDb.GetTypeCount(), 2);
}

// Commands stored with fewer arguments or texts than they may read: the missing ones read 0 and "".
TEST_F(DbCommandTest, ShortCommandsReadZeroAndEmptyText) {
    struct Case {
        int32_t code;
        std::vector<int32_t> args;
        std::vector<std::string> texts;
        int32_t row0, row1;  // HP of rows 0 and 1 afterwards, both 8 before
        std::string name1;   // the text field of row 1 afterwards, "x" before
        size_t reports;
    };
    const int32_t names = Word(0, 0, 0, kRead, 7);
    const Case cases[] = {
        {250, {}, {}, 0, 8, "x", 0},
        {250, {0}, {}, 0, 8, "x", 0},
        {250, {0, 1}, {}, 8, 0, "x", 0},
        {250, {0, 1, 0, 0}, {}, 8, 0, "x", 0},
        {250, {0, 1, 0, names}, {"", "Hero", "Bob"}, 8, 8, "x", 0},  // a read into literal 0
        {250, {0, 1, 0, Word(2, 0, 0, kWrite)}, {}, 8, 8, "x", 1},    // no text for a number
        {250, {0, 1, 2, Word(2, 0, 0, kWrite)}, {}, 8, 8, "", 0},     // the missing text is ""
        {251, {}, {}, 8, 8, "x", 0},
        {251, {0, 0, 0, Word(0, 0, 0, 1)}, {}, 8, 8, "x", 0},
        {252, {}, {}, 8, 8, "x", 0},
        {252, {0, 1, 0, Word(0, 0, 0, 2)}, {}, 8, 8, "", 0},          // row 0 over row 1
    };
    for (const Case& c : cases) {
        Hero(0, 0) = 8;
        Hero(1, 0) = 8;
        g_VariantDb.SetString(0, 1, 2, "x");
        Run(c.code, c.args, c.texts);
        EXPECT_EQ(Hero(0, 0), c.row0) << c.code << " with " << c.args.size() << " arguments";
        EXPECT_EQ(Hero(1, 0), c.row1) << c.code << " with " << c.args.size() << " arguments";
        EXPECT_EQ(g_VariantDb.GetString(0, 1, 2), c.name1) << c.code << " with " << c.args.size() << " arguments";
        EXPECT_EQ(reports.Take().size(), c.reports) << c.code << " with " << c.args.size() << " arguments";
    }
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 10);
}

TEST_F(DbCommandTest, InsertRemoveAndCopyRows) {
    Hero(2, 0) = 42;
    Run(252, {0, 1, 0, Word(0, 0, 0, 0), 2});  // insert 2 before row 1
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 12);
    EXPECT_EQ(Hero(4, 0), 42);
    EXPECT_EQ(Hero(1, 0), 5);
    // The data-name index follows the rows.
    Var(0) = 0;
    Run(250, {0, 0, -3, Word(0, 0, 0, kRead, 2), kV0}, {"", "", "Bob", ""});
    EXPECT_EQ(Var(0), 3);

    Run(252, {0, 8, 0, Word(0, 0, 0, 1), 50});  // remove from row 8: only the 4 there are
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 8);
    Run(252, {0, 0, 0, Word(0, 0, 0, 2), 4});  // copy row 4 over row 0
    EXPECT_EQ(Hero(0, 0), 42);
    Run(252, {0, 1, 0, Word(0, 0, 0, 2), -7});  // a negative source is row 0
    EXPECT_EQ(Hero(1, 0), 42);

    // Insert into a type near the limit: cut to the rows left.
    g_VariantDb.SetDataCount(1, 9998);
    Run(252, {1, 0, 0, Word(0, 0, 0, 0), 5});
    EXPECT_EQ(g_VariantDb.GetDataCount(1), 10000);
    // Negative numbers are reported and the command goes on, changing nothing.
    Run(252, {1, -1, 0, Word(0, 0, 0, 1), 5});
    EXPECT_EQ(g_VariantDb.GetDataCount(1), 10000);
    EXPECT_EQ(reports.Take().size(), 1u);
}

TEST_F(DbCommandTest, CsvExportAndImport) {
    for (int32_t d = 0; d < 10; ++d) Hero(d, 0) = 100 + d;
    g_VariantDb.SetDataCount(0, 8);
    // Rows 5 to 14 asked, rows 5 to 7 there; folders on the way are made.
    Run(251, {0, 5, 0, Word(0, 0, 0, 1), 10}, {"Save/out.csv"});
    std::string text;
    ASSERT_EQ(ReadGameFile("Save/out.csv", text, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, 4), "105,");
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 4u);  // the header and three rows

    std::string csv = "h\n";
    for (int32_t i = 0; i < 12; ++i) csv += std::to_string(i * 10) + ",0,\"n\",0,0,\n";
    dunro_test::WriteBytesFile("in.csv", csv);
    Run(251, {0, 0, 0, Word(0, 0, 0, 0), 100}, {"in.csv"});
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 12);
    EXPECT_EQ(Hero(11, 0), 110);
    EXPECT_EQ(g_VariantDb.GetString(0, 11, 2), "n");

    // Names pick the type; paths that leave the game folder are refused.
    Run(251, {0, 0, 0, Word(0, 0, 0, 0, 1), 100}, {"in.csv", "Small", "", ""});
    EXPECT_EQ(g_VariantDb.GetDataCount(1), 12);
    EXPECT_TRUE(reports.Take().empty());
    for (const char* path : {"../x.csv", "/tmp/x.csv", "./x.csv"}) {
        Run(251, {0, 0, 0, Word(0, 0, 0, 1), 1}, {path});
        const std::vector<ReportedError> got = reports.Take();
        ASSERT_EQ(got.size(), 1u) << path;
        EXPECT_EQ(got[0].title, LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"));
        EXPECT_EQ(got[0].message, path);
    }
}

// An import grows a type only to the rows commands may make and writes no row past them.
TEST_F(DbCommandTest, ImportStopsAtTheRowLimit) {
    dunro_test::WriteBytesFile("in.csv", "h\n1,\n2,\n3,\n4,\n5,\n");
    Run(251, {1, 9998, 0, Word(0, 0, 0, 0), 100}, {"in.csv"});
    EXPECT_EQ(g_VariantDb.GetDataCount(1), 10000);
    EXPECT_EQ(g_VariantDb.types[1].rows[9999].intValues()[0], 2);
    Run(251, {1, 10000, 0, Word(0, 0, 0, 0), 100}, {"in.csv"});
    Run(251, {1, INT_MAX, 0, Word(0, 0, 0, 0), INT_MAX}, {"in.csv"});
    EXPECT_EQ(g_VariantDb.GetDataCount(1), 10000);
    EXPECT_TRUE(reports.Take().empty());
}

}  // namespace
