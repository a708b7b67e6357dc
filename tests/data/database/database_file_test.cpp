/*
 * Tests Database::Load, which reads a pair of files under the data folder. The .dat holds a
 * header, a format byte, a type count, type records (marker or field count, optional name mode,
 * kinds, row count, rows) and an end byte. The .project holds a definition count and one
 * definition per type, with type name, field names, data names, type text, setting bytes,
 * per-field lists and defaults. Damage shows a message box, returns a failed load and keeps what
 * was read so far. A missing file, or a failed check of the header, ends the process with code 1.
 * Later tests pin header forms, seeded scrambling, record variants, row caps and peak memory while
 * loading.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database.h"
#include "data/database/db_record_source.h"
#include "data/files/data_read_cursor.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "services/startup_state.h"
#include "support/allocation_peak.h"
#include "support/data_file_writer.h"
#include "support/database_builder.h"
#include "support/database_files.h"
#include "text/text_convert.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::AddDbFileType;
using dunro_test::DbFileSet;
using dunro_test::IntsOf;
using dunro_test::StringsOf;
using dunro_test::WriteBytesFile;
using dunro_test::WriteDbFiles;

// The name Load takes. The files themselves live under the data folder, so they are written at
// kFiles.
constexpr char kBase[] = "BasicData/DataBase";
constexpr char kFiles[] = "Data/BasicData/DataBase";

// Each int becomes one char, so 0xFF gives the byte 0xFF. Many values may be zero, so the result
// is built byte by byte instead of from a C string.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

class DatabaseFileTest : public ::testing::Test {
protected:
    // Resets the file layer and the data folder to "Data/", and removes files left by earlier
    // tests so each test sees only the files it writes.
    void SetUp() override {
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        g_TextCodePage = 1;
        fs::remove_all("Data");
    }
    // Loads kFiles; the message boxes shown meanwhile (headless: on stderr) go to *boxes.
    bool LoadCapturing(Database& db, std::string* boxes) {
        ::testing::internal::CaptureStderr();
        // Message boxes shown while loading are captured from stderr, marked "[MsgBox]", so tests
        // can check for them.
        const bool ok = db.Load(kBase) == DataFileLoad::kLoaded;
        *boxes = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    // Type A has classes {1, 2, 1}, three rows and defaults {5, 0, 6}. Type B has one string field
    // and two rows. The text and value lists are kept shorter than the field count on purpose.
    static DbFileSet TwoTypes() {
        DbFileSet set;
        AddDbFileType(set, {1, 2, 1}, 3, "A", {5, 0, 6});
        AddDbFileType(set, {2}, 2, "B");
        set.definitions[0].fieldTexts = {"t0", "t1"};
        set.definitions[0].fieldTextLists = {{"x", "y"}};
        set.definitions[0].fieldValueLists = {{}, {7, 8}};
        return set;
    }
    static void ExpectTwoTypes(const Database& db) {
        ASSERT_EQ(db.types.size(), 2u);
        ASSERT_EQ(db.typeDefs.size(), 2u);
        // Each field's kind is its class times 1000 plus its place within that class. The third
        // field is the second int, so it gets 1001.
        EXPECT_EQ(db.types[0].fieldKinds, (std::vector<int32_t>{1000, 2000, 1001}));
        ASSERT_EQ(db.types[0].rows.size(), 3u);
        EXPECT_EQ(IntsOf(db.types[0].rows[2]), (std::vector<int32_t>{200, 202}));
        EXPECT_EQ(StringsOf(db.types[0].rows[2]), (std::vector<std::string>{"r2f1"}));
        EXPECT_EQ(StringsOf(db.types[1].rows[1]), (std::vector<std::string>{"r1f0"}));
        EXPECT_EQ(db.typeDefs[0].typeName, "A");
        EXPECT_EQ(db.typeDefs[0].fieldNames[2], "AF2");
        EXPECT_EQ(db.typeDefs[0].dataNames, (std::vector<std::string>{"AD0", "AD1", "AD2"}));
        EXPECT_EQ(db.typeDefs[0].defaults, (std::vector<int32_t>{5, 0, 6}));
        // The per-field lists hold what the file stores, not one entry per field.
        EXPECT_EQ(db.typeDefs[0].fieldTexts, (std::vector<std::string>{"t0", "t1"}));
        EXPECT_EQ(db.typeDefs[0].fieldTextLists, (std::vector<std::vector<std::string>>{{"x", "y"}}));
        EXPECT_EQ(db.typeDefs[0].fieldValueLists, (std::vector<std::vector<int32_t>>{{}, {7, 8}}));
        EXPECT_EQ(db.typeDefs[0].fieldSettings[2], 1);
        EXPECT_EQ(db.typeDefs[0].fieldSettings[3], 0);
    }
};

// Written byte by byte from the file tables, so that the test writer cannot share a mistake with
// the reader: a plain header whose key bytes are zero (check byte 0x55 is never tested), a type
// record starting with -1 and an old one starting with its field count.
TEST_F(DatabaseFileTest, HandMadePlainPairLoads) {
    // A minimal .dat file: a 10-byte header, format byte 0xC1 and T = 2. Type 0 uses marker -1, so
    // no mode is stored; it has kinds 1000 and 2000 and one row of 42 and "hi". String lengths
    // count the closing zero, so "hi" is length 3. Type 1 is an old record with one field and rows
    // 7 and 8. The end byte repeats the format byte.
    const std::string dat = Bytes({0x00, 'Y', 0x55, 0x00, 'O', 'R', 'U', 'B', 'M', 0x00,  // header
                                   0xC1,                                                  // format byte
                                   0x02, 0x00, 0x00, 0x00,                                // T = 2
                                   0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00,        // m = -1, F = 2
                                   0xE8, 0x03, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x00,        // kinds 1000, 2000
                                   0x01, 0x00, 0x00, 0x00,                                // R = 1
                                   0x2A, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'h', 'i', 0x00,
                                   0x01, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00,        // m = F = 1, kind 1000
                                   0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
                                   0xC1});                                                // end byte
    // Definition 0 holds name "Items", field names HP and Name, data name "Sword", an empty type
    // text, two setting bytes, three empty lists and one default, 5. Definition 1 ends with five
    // zero counts, 20 bytes.
    const std::string project =
        Bytes({0x02, 0x00, 0x00, 0x00,                                   // D = 2
               0x06, 0x00, 0x00, 0x00, 'I', 't', 'e', 'm', 's', 0x00,    // typeName
               0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'H', 'P', 0x00,
               0x05, 0x00, 0x00, 0x00, 'N', 'a', 'm', 'e', 0x00,          // field names
               0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 'S', 'w', 'o', 'r', 'd', 0x00,
               0x01, 0x00, 0x00, 0x00, 0x00,                              // typeText ""
               0x02, 0x00, 0x00, 0x00, 0x09, 0x0A,                        // k = 2 setting bytes
               0x00, 0x00, 0x00, 0x00,                                    // b = 0
               0x00, 0x00, 0x00, 0x00,                                    // c = 0
               0x00, 0x00, 0x00, 0x00,                                    // e = 0
               0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,            // g = 1: default 5
               0x03, 0x00, 0x00, 0x00, 'T', '1', 0x00,                    // second definition
               0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'V', 0x00,
               0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'a', 0x00, 0x02, 0x00, 0x00, 0x00, 'b', 0x00,
               0x03, 0x00, 0x00, 0x00, 't', 'x', 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    WriteBytesFile(std::string(kFiles) + ".dat", dat);
    WriteBytesFile(std::string(kFiles) + ".project", project);

    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    EXPECT_EQ(boxes, "");
    EXPECT_EQ(g_DbFormatByte, 0xC1);
    ASSERT_EQ(db.GetTypeCount(), 2);
    EXPECT_EQ(db.types[0].dataNameMode, 0);
    EXPECT_EQ(db.GetInt(0, 0, 0), 42);
    EXPECT_EQ(db.GetString(0, 0, 1), "hi");
    EXPECT_EQ(db.GetDataCount(1), 2);
    EXPECT_EQ(db.GetInt(1, 1, 0), 8);
    EXPECT_EQ(db.GetTypeName(0), "Items");
    EXPECT_EQ(db.GetFieldName(0, 1), "Name");
    EXPECT_EQ(db.GetDataName(0, 0), "Sword");
    EXPECT_EQ(db.typeDefs[0].fieldSettings[1], 0x0A);
    // Defaults are kept as stored: one entry for a two-field type. GetFieldDefault answers 0 for
    // field 1, which has no stored default.
    EXPECT_EQ(db.typeDefs[0].defaults, (std::vector<int32_t>{5}));  // as stored: g = 1
    EXPECT_EQ(db.GetFieldDefault(0, 1), 0);
    EXPECT_EQ(db.typeDefs[1].typeText, "tx");
    EXPECT_EQ(db.typeDefs[1].dataNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(db.projectSeed, 0);
    EXPECT_FALSE(db.projectScrambled);
}

// Every header form, keyed or not, must load the same two types. Only the newer form takes a seed
// from the block after the header, 0xC3 here, and marks the .project as scrambled.
TEST_F(DatabaseFileTest, EveryHeaderFormLoadsTheSameData) {
    struct Case {
        const char* name;
        DataFileForm form;
        uint8_t keys[3];
    };
    const Case cases[] = {
        {"plain", DataFileForm::kPlain, {0, 0, 0}},
        {"plain with keys (checked, not descrambled)", DataFileForm::kPlain, {7, 0, 200}},
        {"older", DataFileForm::kOlder, {7, 0x80, 200}},
        {"newer", DataFileForm::kNewer, {3, 0xFE, 0}},
        {"newer without keys", DataFileForm::kNewer, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbFileSet set = TwoTypes();
        set.form = c.form;
        std::copy(c.keys, c.keys + 3, set.keys.begin());
        // Every case writes this block, but only the newer form reads it.
        set.newerBlock = {0xC3, 9, 9, 9};
        WriteDbFiles(kFiles, set);
        Database db;
        std::string boxes;
        ASSERT_TRUE(LoadCapturing(db, &boxes));
        EXPECT_EQ(boxes, "");
        ExpectTwoTypes(db);
        const bool newer = c.form == DataFileForm::kNewer;
        EXPECT_EQ(db.projectSeed, newer ? 0xC3 : 0);
        EXPECT_EQ(db.projectScrambled, newer);
    }
}

// XOR of the written and the plain .project bytes gives the scrambling stream. Fixing its first
// four values for seed 0x80 pins how a seed byte of 0x80 or more is used. Scrambling keeps the
// file length.
TEST_F(DatabaseFileTest, SeedAtOrAbove0x80SeedsTheGeneratorNegative) {
    DbFileSet set = TwoTypes();
    set.form = DataFileForm::kNewer;
    set.newerBlock = {0x80};
    WriteDbFiles(kFiles, set);
    set.form = DataFileForm::kPlain;
    const std::string plainProject = dunro_test::BuildDbProjectFile(set);

    std::string written;
    ASSERT_EQ(ReadGameFile(std::string(kFiles) + ".project", written, 1 << 20), ReadOutcome::kRead);
    ASSERT_EQ(written.size(), plainProject.size());
    const int expected[] = {132, 243, 224, 220};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(written[i]) ^ static_cast<uint8_t>(plainProject[i]), expected[i]) << i;
    }
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    ExpectTwoTypes(db);
    EXPECT_EQ(db.projectSeed, 0x80);
}

// Marker -2 or -7 means the stored name mode is read. Marker -1, or a record that starts with its
// field count (3), gives mode 0. All four records still give three fields and row 1's value 102.
TEST_F(DatabaseFileTest, TypeRecordVariantsGiveModeAndFieldCount) {
    DbFileSet set;
    for (int32_t marker : {-1, -2, 3, -7}) {
        AddDbFileType(set, {1, 2, 1}, 2, "T");
        set.types.back().marker = marker;
        set.types.back().dataNameMode = 2;
    }
    WriteDbFiles(kFiles, set);
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    const int32_t modes[] = {0, 2, 0, 2};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(db.types[t].dataNameMode, modes[t]) << t;
        EXPECT_EQ(db.GetFieldCount(t), 3) << t;
        EXPECT_EQ(db.GetInt(t, 1, 2), 102) << t;
    }
}

// Kinds 3000 and 999 hold no value, so the row stores one int and one string. Field 2 gets "s",
// and field 1 reads 0.
TEST_F(DatabaseFileTest, KindsOutsideBothClassesCountForNeither) {
    DbFileSet set;
    AddDbFileType(set, {1}, 1, "T");
    set.types[0].kinds = {1000, 3000, 2000, 999};
    set.types[0].rows[0] = {{41}, {"s"}};
    WriteDbFiles(kFiles, set);
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    EXPECT_EQ(db.GetInt(0, 0, 0), 41);
    EXPECT_EQ(db.GetString(0, 0, 2), "s");
    EXPECT_EQ(db.GetInt(0, 0, 1), 0);
}

// With format byte 0xC0, each definition ends after its data names and type text, so no settings,
// lists or defaults are read. End byte 0xC2 is still accepted. Every field default then reads 0.
TEST_F(DatabaseFileTest, FormatByteC0EndsDefinitionsAfterTheirText) {
    DbFileSet set = TwoTypes();
    set.formatByte = 0xC0;
    set.endByte = 0xC2;
    WriteDbFiles(kFiles, set);
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    EXPECT_EQ(g_DbFormatByte, 0xC0);
    EXPECT_EQ(db.typeDefs[1].dataNames, (std::vector<std::string>{"BD0", "BD1"}));
    EXPECT_TRUE(db.typeDefs[0].defaults.empty());
    for (int32_t field = 0; field < 3; ++field) EXPECT_EQ(db.GetFieldDefault(0, field), 0) << field;
    EXPECT_EQ(db.GetInt(0, 9, 2), 0);  // a missing row reads the default
}

// A definition may store fewer defaults than its type has fields: every reader answers 0 past them.
TEST_F(DatabaseFileTest, FieldsPastTheStoredDefaultsStartAtZero) {
    DbFileSet set;
    AddDbFileType(set, {1, 1, 1}, 1, "A", {5});
    WriteDbFiles(kFiles, set);
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    ASSERT_EQ(db.typeDefs[0].defaults, (std::vector<int32_t>{5}));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(db.GetInt(0, 4, 0), 5);  // a missing row reads the default
    EXPECT_EQ(db.GetInt(0, 4, 2), 0);
    ::testing::internal::GetCapturedStderr();
    // The new row takes the stored default 5, then 0 for the two fields with no default.
    db.SetDataCount(0, 2);
    EXPECT_EQ(IntsOf(db.types[0].rows[1]), (std::vector<int32_t>{5, 0, 0}));
    // Fields added to the type (a save of older data) take 0 past the defaults too; the lists stay
    // as stored.
    db.ExtendTypeFields(0, {1, 1, 1, 1}, 4, db.typeDefs[0].defaults);
    EXPECT_EQ(IntsOf(db.types[0].rows[1]), (std::vector<int32_t>{5, 0, 0, 0}));
    EXPECT_EQ(db.typeDefs[0].defaults, (std::vector<int32_t>{5}));
    EXPECT_EQ(db.typeDefs[0].fieldNames.size(), 4u);
}

TEST_F(DatabaseFileTest, CodePageStringsAreConverted) {
    DbFileSet set;
    // With utf8 false, row strings and the type name are written in the code page and converted to
    // UTF-8 on load.
    AddDbFileType(set, {2}, 1, "\x82\xA0");
    set.utf8 = false;
    set.types[0].rows[0].strings = {"\x82\xA2"};
    WriteDbFiles(kFiles, set);
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    EXPECT_EQ(db.GetString(0, 0, 0), "\xE3\x81\x84");
    EXPECT_EQ(db.GetTypeName(0), "\xE3\x81\x82");
}

TEST_F(DatabaseFileTest, BadFormatByteFailsWithoutMessage) {
    DbFileSet set = TwoTypes();
    // An unknown format byte fails before any message box. g_DbFormatByte reads 0xC0 after the
    // refused load.
    set.formatByte = 0xC3;
    WriteDbFiles(kFiles, set);
    Database db;
    std::string boxes;
    EXPECT_FALSE(LoadCapturing(db, &boxes));
    EXPECT_EQ(boxes, "");
    EXPECT_EQ(g_DbFormatByte, 0xC0);
}

// Each damage lies in type 1, its definition or the end byte, so type 0's three rows are already
// read and stay. The box must show the damage message.
TEST_F(DatabaseFileTest, DamageShowsTheMsgBoxMessageAndLeavesTheDatabasePartlyFilled) {
    const std::string message =
        FormatString(LocalizeText("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"), kBase);
    struct Case {
        const char* name;
        void (*damage)(DbFileSet&);
    };
    const Case cases[] = {
        {"bad end byte", [](DbFileSet& s) { s.endByte = 0xBF; }},
        {"more than 100 setting bytes",
         [](DbFileSet& s) { s.definitions[1].fieldSettings.assign(101, 0); }},
        {"more field texts than fields", [](DbFileSet& s) { s.definitions[1].fieldTexts = {"a", "b"}; }},
        {"more defaults than fields", [](DbFileSet& s) { s.definitions[1].defaults = {1, 2}; }},
        {"more value lists than fields", [](DbFileSet& s) { s.definitions[1].fieldValueLists = {{}, {}}; }},
        {"negative row count", [](DbFileSet& s) { s.types[1].rows.clear(), s.types[1].kinds.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbFileSet set = TwoTypes();
        c.damage(set);
        std::string dat = dunro_test::BuildDbDatFile(set);
        // Emptying type 1 leaves its row count as the last 4 bytes before the end byte. Writing -1
        // there gives a negative count.
        if (std::string(c.name) == "negative row count") {
            // Type 1 is now "m = -2, mode, F = 0, R = 0": make R = -1.
            const size_t r = dat.size() - 1 - 4;
            dat.replace(r, 4, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
        }
        WriteBytesFile(std::string(kFiles) + ".dat", dat);
        WriteBytesFile(std::string(kFiles) + ".project", dunro_test::BuildDbProjectFile(set));
        Database db;
        std::string boxes;
        EXPECT_FALSE(LoadCapturing(db, &boxes));
        EXPECT_NE(boxes.find("[MsgBox]"), std::string::npos);
        // Only the text after the message's first line break is searched for.
        EXPECT_NE(boxes.find(message.substr(message.find('\n') + 1)), std::string::npos) << boxes;
        EXPECT_EQ(db.types[0].rows.size(), 3u);
    }
}

// Each cut of either file, down to zero bytes, must fail the load. A cut .project must also show a
// box.
TEST_F(DatabaseFileTest, EveryTruncationIsDamageNeverACrash) {
    const DbFileSet set = TwoTypes();
    const std::string dat = dunro_test::BuildDbDatFile(set);
    const std::string project = dunro_test::BuildDbProjectFile(set);
    WriteBytesFile(std::string(kFiles) + ".project", project);
    for (size_t size = 0; size < dat.size(); ++size) {
        WriteBytesFile(std::string(kFiles) + ".dat", dat.substr(0, size));
        Database db;
        std::string boxes;
        EXPECT_FALSE(LoadCapturing(db, &boxes)) << size;
    }
    WriteBytesFile(std::string(kFiles) + ".dat", dat);
    for (size_t size = 0; size < project.size(); ++size) {
        WriteBytesFile(std::string(kFiles) + ".project", project.substr(0, size));
        Database db;
        std::string boxes;
        EXPECT_FALSE(LoadCapturing(db, &boxes)) << size;
        EXPECT_NE(boxes.find("[MsgBox]"), std::string::npos) << size;
    }
}

TEST_F(DatabaseFileTest, HugeCountsAreRefusedBeforeSizing) {
    DbFileSet set = TwoTypes();
    std::string dat = dunro_test::BuildDbDatFile(set);
    // Byte 11 follows the 10-byte header and the format byte, so it holds T. A value of 2^31 - 1
    // is refused before any type is allocated.
    dat.replace(11, 4, Bytes({0xFF, 0xFF, 0xFF, 0x7F}));  // T = 2^31 - 1
    WriteBytesFile(std::string(kFiles) + ".dat", dat);
    WriteBytesFile(std::string(kFiles) + ".project", dunro_test::BuildDbProjectFile(set));
    Database db;
    std::string boxes;
    EXPECT_FALSE(LoadCapturing(db, &boxes));
    EXPECT_TRUE(db.types.empty());
}

// Rows of a type that stores no values take no bytes: their count is bounded by a fixed cap, not
// by the bytes left, and the types after them still load.
TEST_F(DatabaseFileTest, RowsThatStoreNothingLoadAndTheNextTypeToo) {
    DbFileSet set;
    // Type E has no fields, and type N has only a kind 3000 field, so neither row takes bytes.
    // Type L follows to show that reading continues after them.
    AddDbFileType(set, {}, 500, "E");  // more rows than the file has bytes left
    AddDbFileType(set, {1}, 500, "N");
    set.types[1].kinds = {3000};  // the only field stores nothing
    for (auto& row : set.types[1].rows) row = {};
    AddDbFileType(set, {1, 2}, 2, "L");
    WriteDbFiles(kFiles, set);
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes)) << boxes;
    ASSERT_EQ(db.types.size(), 3u);
    EXPECT_EQ(db.types[0].rows.size(), 500u);
    EXPECT_EQ(db.types[1].rows.size(), 500u);
    EXPECT_EQ(db.GetInt(2, 1, 0), 100);
    EXPECT_EQ(db.GetString(2, 1, 1), "r1f1");
}

TEST_F(DatabaseFileTest, AValuelessRowCountPastTheCapIsDamage) {
    DbFileSet set;
    AddDbFileType(set, {}, 1, "E");
    std::string dat = dunro_test::BuildDbDatFile(set);
    const std::string one = Bytes({1, 0, 0, 0});
    const size_t at = dat.rfind(one);  // the row count is the last 1 of the only type record
    ASSERT_NE(at, std::string::npos);
    dat.replace(at, 4, Bytes({0x41, 0x42, 0x0F, 0x00}));  // 1,000,001 rows
    WriteBytesFile(std::string(kFiles) + ".dat", dat);
    WriteBytesFile(std::string(kFiles) + ".project", dunro_test::BuildDbProjectFile(set));
    Database db;
    std::string boxes;
    EXPECT_FALSE(LoadCapturing(db, &boxes));
    EXPECT_NE(boxes.find("[MsgBox]"), std::string::npos);
}

// The cap holds for all types of a file together: many types each under it cannot add up to an
// allocation without limit. Exactly the cap still loads. (Lowered here: each row costs memory.)
TEST_F(DatabaseFileTest, ValuelessRowsOfAllTypesShareTheCap) {
    struct LowerCap {
        LowerCap() { SetValuelessRowCapForTest(1000); }
        ~LowerCap() { SetValuelessRowCapForTest(0); }
    } lowerCap;
    struct Case {
        int32_t first, second;
        bool loads;
    } cases[] = {{600, 400, true}, {600, 401, false}, {1, 1000, false}, {0, 0, true}};
    for (const Case& k : cases) {
        DbFileSet set;
        AddDbFileType(set, {}, k.first, "A");
        AddDbFileType(set, {}, k.second, "B");
        // Type N follows the valueless types to show that loading continues after them when the
        // total fits.
        AddDbFileType(set, {1}, 1, "N");
        WriteDbFiles(kFiles, set);
        Database db;
        std::string boxes;
        EXPECT_EQ(LoadCapturing(db, &boxes), k.loads) << k.first << " + " << k.second;
        if (k.loads) {
            ASSERT_EQ(db.types.size(), 3u);
            EXPECT_EQ(db.types[0].rows.size() + db.types[1].rows.size(), static_cast<size_t>(k.first + k.second));
            EXPECT_EQ(db.GetInt(2, 0, 0), 0);
        } else {
            EXPECT_NE(boxes.find("[MsgBox]"), std::string::npos) << k.first << " + " << k.second;
        }
    }
}

TEST_F(DatabaseFileTest, MissingProjectEndsTheProgramNamingIt) {
    WriteBytesFile(std::string(kFiles) + ".dat", dunro_test::BuildDbDatFile(TwoTypes()));
    Database db;
    // A .dat without its .project ends the process with code 1 and an error naming the .project
    // path.
    EXPECT_EXIT((void)db.Load(kBase), ::testing::ExitedWithCode(1), "Data/BasicData/DataBase\\.project");
}

TEST_F(DatabaseFileTest, MissingDatEndsTheProgramNamingIt) {
    Database db;
    EXPECT_EXIT((void)db.Load(kBase), ::testing::ExitedWithCode(1), "Data/BasicData/DataBase\\.dat");
}

TEST_F(DatabaseFileTest, CheckMismatchMovesTheFileAsideAndEnds) {
    DbFileSet set = TwoTypes();
    set.form = DataFileForm::kOlder;
    set.keys[0] = 7;
    std::string dat = dunro_test::BuildDbDatFile(set);
    dat[2] = static_cast<char>(dat[2] + 1);
    WriteBytesFile(std::string(kFiles) + ".dat", dat);
    WriteBytesFile(std::string(kFiles) + ".project", dunro_test::BuildDbProjectFile(set));
    Database db;
    EXPECT_EXIT((void)db.Load(kBase), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(fs::exists(std::string(kFiles) + ".dat.broken"));
    EXPECT_FALSE(fs::exists(std::string(kFiles) + ".dat"));
}

// Construction sets g_DbFormatByte to 0xC1 and kind to 1. Load then looks in whatever data folder
// is current, here "Other/".
TEST_F(DatabaseFileTest, ConstructionSetsTheFormatByteAndLoadTakesTheDataFolder) {
    g_DbFormatByte = 0;
    Database fresh;
    EXPECT_EQ(g_DbFormatByte, 0xC1);
    EXPECT_EQ(fresh.kind, 1);
    EXPECT_TRUE(fresh.types.empty());

    g_DataFolderName = "Other/";
    FixDataFolderPath();
    WriteDbFiles("Other/BasicData/DataBase", TwoTypes());
    Database db;
    std::string boxes;
    ASSERT_TRUE(LoadCapturing(db, &boxes));
    ExpectTwoTypes(db);
}

// A file of minimal records, or one whose counts claim more records than it holds (the rest is
// damage), costs at most 16 times the files' size while it is read.
TEST_F(DatabaseFileTest, MemoryStaysWithinTheFilesOfMinimalRecords) {
    // An allocator that cannot be counted gives no peak, so the test is skipped.
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    constexpr int32_t kRecords = 200000;
    for (const int format : {0xC0, 0xC1}) {
        for (const char* const cut : {"", ".dat", ".project"}) {
            SCOPED_TRACE(::testing::Message() << std::hex << format << " cut " << cut);
            // The cut file holds only half of the records it claims. The missing half is written
            // as -1 counts, which the reader treats as damage.
            const int32_t datHeld = std::string(cut) == ".dat" ? kRecords / 2 : kRecords;
            const int32_t projectHeld = std::string(cut) == ".project" ? kRecords / 2 : kRecords;
            dunro_test::DataBodyWriter dat;
            dat.Byte(format).Int(kRecords);
            // Each record here is a zero field count and a zero row count: the smallest type
            // record.
            for (int32_t i = 0; i < datHeld; ++i) dat.Int(0).Int(0);  // no field, no row
            // Where records are missing, -1 field counts: damage once the read reaches them.
            for (int32_t i = datHeld; i < kRecords; ++i) dat.Int(-1).Int(-1);
            dat.Byte(format);
            dunro_test::DataFileFixture fixture;
            const std::vector<uint8_t> datFile = dunro_test::BuildDataFile(kDatabaseLayout, fixture, dat.Bytes());
            dunro_test::WriteBytesFile(std::string(kFiles) + ".dat", datFile);

            dunro_test::DataBodyWriter project;
            project.Int(kRecords);
            // A definition with empty texts and lists takes 4 zero ints in format 0xC0 and 9 in
            // 0xC1.
            const int32_t definitionInts = format == 0xC0 ? 4 : 9;  // empty texts and lists
            for (int32_t i = 0; i < projectHeld * definitionInts; ++i) project.Int(0);
            for (int32_t i = projectHeld * definitionInts; i < kRecords * definitionInts; ++i) project.Int(-1);
            dunro_test::WriteBytesFile(std::string(kFiles) + ".project", project.Bytes());

            const int64_t fileBytes = static_cast<int64_t>(datFile.size() + project.Size());
            bool loaded = false;
            std::string boxes;
            const int64_t peak = dunro_test::AllocationPeakOf([&] {
                Database db;
                loaded = LoadCapturing(db, &boxes);
                // Read so far, and the one that failed.
                EXPECT_EQ(db.types.size(), static_cast<size_t>(datHeld < kRecords ? datHeld + 1 : kRecords));
                // When the .dat fails, no definitions are read. When only the .project is cut, its
                // read definitions plus the failed one are kept.
                EXPECT_EQ(db.typeDefs.size(), static_cast<size_t>(datHeld < kRecords      ? 0
                                                                 : projectHeld < kRecords ? projectHeld + 1
                                                                                         : kRecords));
            });
            EXPECT_EQ(loaded, std::string(cut).empty()) << boxes;
            // The peak allocated while loading must stay within 16 times the two files' combined
            // size.
            EXPECT_LE(peak, 16 * fileBytes) << "peak " << peak << " for " << fileBytes << " bytes";
        }
    }
}

}  // namespace
