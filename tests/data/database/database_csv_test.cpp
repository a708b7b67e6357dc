/*
 * Tests CSV export and import on one type with an int field and a string field and eight rows.
 * ExportCsv writes a UTF-8 BOM, a quoted header of field names, then one line per row. Ints are
 * written bare and strings quoted, each field is followed by a comma, and each line ends in CRLF.
 * ImportCsv reads a file, and ParseCsvText parses text directly. Both skip the first line, fill
 * rows from the given first row, and return the number of rows they counted. Later cases cover
 * quoting, encoding detection, control sequences inside strings, text cut short, and failed or
 * refused exports.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/database/database.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "support/database_builder.h"
#include "support/database_files.h"
#include "support/database_reports.h"
#include "text/text_convert.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::AddDbType;
using dunro_test::DatabaseReports;
using dunro_test::DbTypeSketch;

// ExportCsv's text for rows 0 and 1 as set in SetUp: HP 10 with Name "abc", then HP 20 with an
// empty Name.
constexpr char kExported[] = "\xEF\xBB\xBF\"HP\",\"Name\",\r\n10,\"abc\",\r\n20,\"\",\r\n";

class DatabaseCsvTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileLayerForTest();
        // The encoding test relies on this setting to treat non-UTF-8 bytes as the game's code
        // page.
        g_TextCodePage = 1;
        // Type 0: int HP, string Name, eight rows.
        AddDbType(db_, DbTypeSketch({1000, 2000}, 8).FieldNames({"HP", "Name"}));
        db_.SetInt(0, 0, 0, 10);
        db_.SetString(0, 0, 1, "abc");
        db_.SetInt(0, 1, 0, 20);
    }
    // Always targets type 0. With apply false, the parse only counts rows and stores nothing.
    int32_t Parse(const std::string& text, int32_t first, int32_t count, bool apply = true) {
        return db_.ParseCsvText(text, 0, first, count, apply);
    }
    Database db_;
    DatabaseReports reports_;
};

TEST_F(DatabaseCsvTest, ExportWritesTheExactText) {
    ASSERT_TRUE(db_.ExportCsv("out.csv", 0, 0, 2));
    std::string written;
    ASSERT_EQ(ReadGameFile("out.csv", written, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(written, kExported);
}

TEST_F(DatabaseCsvTest, ImportOfAnExportGivesTheValuesBack) {
    dunro_test::WriteBytesFile("in.csv", kExported);
    // The counting pass returns 2 but leaves row 5 at 0. The applying pass then fills rows 5 and
    // 6.
    EXPECT_EQ(db_.ImportCsv("in.csv", 0, 5, 2, false), 2);
    EXPECT_EQ(db_.GetInt(0, 5, 0), 0);  // counting stores nothing
    EXPECT_EQ(db_.ImportCsv("in.csv", 0, 5, 2, true), 2);
    EXPECT_EQ(db_.GetInt(0, 5, 0), 10);
    EXPECT_EQ(db_.GetString(0, 5, 1), "abc");
    EXPECT_EQ(db_.GetInt(0, 6, 0), 20);
    EXPECT_EQ(db_.GetString(0, 6, 1), "");
    EXPECT_TRUE(reports_.Take().empty());
}

// Each case parses into row 3, after the row is reset to 99 and "keep". A doubled quote gives one
// quote. A line feed inside quotes is stored as CRLF. An empty int field gives 0. "-4 " parses as
// -4. Text after a closing quote is dropped. Header-only text counts no rows and changes nothing.
TEST_F(DatabaseCsvTest, FieldsAreParsedByTheirQuoting) {
    struct Case {
        const char* name;
        std::string text;
        int32_t rows;
        int32_t hp;
        std::string text0;
    };
    const Case cases[] = {
        {"doubled quote", "H\n1,\"a\"\"b\",\n", 1, 1, "a\"b"},
        {"quoted line break", "H\n2,\"x\ny\",\n", 1, 2, "x\r\ny"},
        {"quoted comma", "H\n3,\"p,q\",\n", 1, 3, "p,q"},
        {"empty fields", "H\n,,\n", 1, 0, ""},
        {"unquoted text", "H\r\n-4 ,plain\r\n", 1, -4, "plain"},
        {"last line without LF", "H\n5,\"end\"", 1, 5, "end"},
        {"text after a closing quote", "H\n6,\"in\"out,\n", 1, 6, "in"},
        {"header only", "H\n", 0, 99, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db_.SetInt(0, 3, 0, 99);
        db_.SetString(0, 3, 1, "keep");
        EXPECT_EQ(Parse(c.text, 3, 10), c.rows);
        EXPECT_EQ(db_.GetInt(0, 3, 0), c.hp);
        EXPECT_EQ(db_.GetString(0, 3, 1), c.text0);
    }
}

// A count of 1 stops after the first row, so row 3 keeps 0. Starting at row 7 of an eight-row
// type, all three rows are counted, but only the first has a row to land in.
TEST_F(DatabaseCsvTest, CountStopsTheParseAndRowsAreCounted) {
    const std::string three = "H\n1,\"a\",\n2,\"b\",\n3,\"c\",\n";
    EXPECT_EQ(Parse(three, 2, 1), 1);
    EXPECT_EQ(db_.GetInt(0, 2, 0), 1);
    EXPECT_EQ(db_.GetInt(0, 3, 0), 0);
    EXPECT_EQ(Parse(three, 0, 100, false), 3);
    // Rows past the type's end are counted but not stored.
    EXPECT_EQ(Parse(three, 7, 100), 3);
    EXPECT_EQ(db_.GetInt(0, 7, 0), 1);
    // As written: without any line feed the text counts one row and stores nothing, and a final
    // unquoted field counts only when applied.
    EXPECT_EQ(Parse("1,\"a\",", 0, 100), 1);
    EXPECT_EQ(db_.GetInt(0, 0, 0), 10);
    EXPECT_EQ(Parse("H\n1,\"a\",\n9", 0, 100, false), 1);
    EXPECT_EQ(Parse("H\n1,\"a\",\n9", 0, 100, true), 2);
}

TEST_F(DatabaseCsvTest, EncodingComesFromTheBomOrTheBytes) {
    // Without a BOM, bytes that are not UTF-8 are the game's code page (932 here).
    EXPECT_EQ(Parse("H\n1,\"\x82\xA0\",\n", 0, 1), 1);
    EXPECT_EQ(db_.GetString(0, 0, 1), "\xE3\x81\x82");
    EXPECT_EQ(Parse("H\n1,\"\xE3\x81\x84\",\n", 0, 1), 1);
    EXPECT_EQ(db_.GetString(0, 0, 1), "\xE3\x81\x84");
    EXPECT_EQ(Parse("\xEF\xBB\xBFH\n1,\"\xE3\x81\x86\",\n", 0, 1), 1);
    EXPECT_EQ(db_.GetString(0, 0, 1), "\xE3\x81\x86");
}

// The parser takes each control sequence as a unit. A line feed, comma or quote inside a sequence
// does not end the field or the line, in quoted or unquoted fields alike.
TEST_F(DatabaseCsvTest, ControlSequencesPassWhole) {
    // A sequence whose length byte is a line feed, and one holding a comma and a quote.
    const std::string seqA = std::string("\x01\x0A\x02", 3) + "ABCDEFGH";
    const std::string seqB = std::string("\x01\x03\x05,", 4);
    const std::string text = "H\n7,\"x" + seqA + "\"," + "\n8," + seqB + "\"\n";
    // Counting and applying must agree on two rows, which shows the line feed inside seqA did not
    // start a row.
    EXPECT_EQ(Parse(text, 0, 10, false), 2);
    EXPECT_EQ(Parse(text, 0, 10), 2);
    EXPECT_EQ(db_.GetString(0, 0, 1), "x" + seqA);
    EXPECT_EQ(db_.GetInt(0, 1, 0), 8);
    EXPECT_EQ(db_.GetString(0, 1, 1), seqB);  // an unquoted field begun by a sequence
}

TEST_F(DatabaseCsvTest, SequenceRunningPastTheEndStopsThere) {
    // The file ends inside a sequence in a still-open quoted field. The parse stops at the end of
    // the text, but the row it began is counted and its int stored.
    dunro_test::WriteBytesFile("cut.csv", std::string("H\n1,\"ab\x01\x40", 9));
    EXPECT_EQ(db_.ImportCsv("cut.csv", 0, 0, 5, true), 1);
    EXPECT_EQ(db_.GetInt(0, 0, 0), 1);
    EXPECT_EQ(db_.GetString(0, 0, 1), "abc");  // the quoted field was never closed
    // The same stop applies to an unquoted field that begins a sequence with a high length byte.
    const std::string high = std::string("H\n1,\x01\xF0", 6);
    EXPECT_EQ(Parse(high, 0, 5), 1);
    EXPECT_EQ(db_.GetInt(0, 0, 0), 1);
}

TEST_F(DatabaseCsvTest, MissingFileIsReportedAndReadsNoRows) {
    // A missing file returns 0 rows and raises a single read-error report naming the file.
    EXPECT_EQ(db_.ImportCsv("none.csv", 0, 0, 1, true), 0);
    auto reports = reports_.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].title, LocalizeText("読み込みエラー"));
    EXPECT_EQ(reports[0].message, FormatString(LocalizeText("データファイル %s がありません"), "none.csv"));
}

TEST_F(DatabaseCsvTest, FailedExportLeavesTheOldFileAlone) {
    // The name is taken by a folder: the rename cannot replace it.
    fs::create_directories("taken.csv/inner");
    EXPECT_FALSE(db_.ExportCsv("taken.csv", 0, 0, 2));
    EXPECT_TRUE(fs::is_directory("taken.csv/inner"));
    for (const auto& entry : fs::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().find("taken.csv."), std::string::npos) << entry.path();
    }
    // A path leading out of the game folder is refused; the file there stays as it was.
    EXPECT_FALSE(db_.ExportCsv("../outside.csv", 0, 0, 2));
    EXPECT_FALSE(fs::exists("../outside.csv"));

    dunro_test::WriteBytesFile("old.csv", "old");
    // A successful export replaces an existing file whole. With first row 1 and count 1, only HP
    // 20 is written.
    ASSERT_TRUE(db_.ExportCsv("old.csv", 0, 1, 1));
    std::string written;
    ASSERT_EQ(ReadGameFile("old.csv", written, 1 << 20), ReadOutcome::kRead);
    EXPECT_EQ(written, "\xEF\xBB\xBF\"HP\",\"Name\",\r\n20,\"\",\r\n");
}

TEST_F(DatabaseCsvTest, WideTypesAndMissingFieldNames) {
    Database wide;
    std::vector<int32_t> kinds;
    for (int f = 0; f < 120; ++f) kinds.push_back(1000 + f);
    AddDbType(wide, DbTypeSketch(kinds, 1));
    // Only two field names remain, and the sketch set none, so every one of the 120 header cells
    // is written as "". A count of 0 writes just the header.
    wide.typeDefs[0].fieldNames.resize(2);
    std::string text;
    wide.BuildCsvText(text, 0, 0, 0);
    std::string header = "\xEF\xBB\xBF";
    for (int f = 0; f < 120; ++f) header += "\"\",";
    EXPECT_EQ(text, header + "\r\n");

    std::string row = "H\n";
    for (int f = 0; f < 120; ++f) row += std::to_string(f * 3) + ",";
    EXPECT_EQ(wide.ParseCsvText(row + "\n", 0, 0, 1, true), 1);
    // The parse reaches the last of 120 fields: field 119 gets 119 * 3 = 357.
    EXPECT_EQ(wide.GetInt(0, 0, 119), 357);
}

}  // namespace
