/*
 * Tests loading the three game databases from files, and writing and reading back the variable
 * database's save part. Each test writes database files through GameDatabases into an emptied Data
 * folder, then loads them with LoadAllDatabases and BuildDbNameIndex. It then either checks the
 * loaded globals, or runs Database::WriteToSave through both passes and reads the bytes back with
 * ReadFromSave. Save reads rely on the game definitions and per-type snapshots taken at load, so
 * every save test loads a game first. Failure cases cut or forge the save bytes and check both the
 * return value and g_SaveOverrun.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/save/save_buffer.h"
#include "services/startup_state.h"
#include "support/database_builder.h"
#include "support/database_files.h"
#include "support/save_buffer_fixture.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::AddDbFileType;
using dunro_test::DbFileSet;
using dunro_test::IntsOf;
using dunro_test::StringsOf;
using dunro_test::WriteDbFiles;

// A game whose three databases are written from these sets.
struct GameDatabases {
    // Write sends each set to its own file base, and tests change fields of a set before calling
    // LoadGame.
    DbFileSet system, user, variant;

    GameDatabases() {
        // System types 0 to 3 each have a string and an int field, with defaults 0 and 77. Type 1
        // gets five rows, type 2 none and the others one; the first test checks these against the
        // counts after loading.
        for (int t = 0; t < 4; ++t) AddDbFileType(system, {2, 1}, t == 1 ? 5 : t == 2 ? 0 : 1, "S" + std::to_string(t), {0, 77});
        AddDbFileType(user, {1}, 2, "U");
        // Variable type 0: int, string, int, string with defaults; type 1: one int; types 2, 3 more.
        AddDbFileType(variant, {1, 2, 1, 2}, 3, "V0", {5, 0, 6, 0});
        AddDbFileType(variant, {1}, 2, "V1", {8});
        AddDbFileType(variant, {2}, 1, "V2");
        AddDbFileType(variant, {1, 1}, 5, "V3", {3, 4});
    }
    // Write must run before LoadAllDatabases, which reads all three of these file bases under the
    // Data folder.
    void Write() const {
        WriteDbFiles("Data/BasicData/SysDataBase", system);
        WriteDbFiles("Data/BasicData/DataBase", user);
        WriteDbFiles("Data/BasicData/CDataBase", variant);
    }
};

class DatabaseLoadingTest : public ::testing::Test {
protected:
    // The data folder path is set and fixed before the Data directory is removed, so files written
    // by an earlier test cannot reach this test's load.
    void SetUp() override {
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        fs::remove_all("Data");
    }
    // The order matters: files are written, then fully loaded (false, not the test-play reload),
    // then the name index is built over the loaded globals.
    void LoadGame(const GameDatabases& game) {
        game.Write();
        LoadAllDatabases(false);
        BuildDbNameIndex();
    }
    // Both passes of a save writer, then the buffer set up for reading it back.
    static void WriteThenStartReading(Database& db) {
        // The writer lambda runs in each pass, and the resulting bytes become g_SaveBuffer, which
        // ReadFromSave then reads.
        dunro_test::StartSaveReading(dunro_test::SaveWrittenInBothPasses([&] { db.WriteToSave(); }), 139);
    }
};

// Worked counts: system types written with 5, 0 and 1 rows (types 1, 2, 3) load as 15, 9 and 11.
// Row 14 of type 1 lies beyond the five written rows, so it holds field 1's default 77 and an
// empty string. The user set in the newer form supplies 0x21 as g_UserDbProjectSeed.
TEST_F(DatabaseLoadingTest, SystemSoundListsGetTenRowsAndSnapshotsAreTaken) {
    GameDatabases game;
    game.user.form = DataFileForm::kNewer;
    game.user.newerBlock = {0x21};
    LoadGame(game);
    EXPECT_EQ(g_UserDb.kind, 0);
    EXPECT_EQ(g_SystemDb.kind, 2);
    EXPECT_EQ(g_VariantDb.kind, 1);
    EXPECT_EQ(g_SystemDb.GetDataCount(0), 1);
    EXPECT_EQ(g_SystemDb.GetDataCount(1), 15);
    EXPECT_EQ(g_SystemDb.GetDataCount(2), 9);
    EXPECT_EQ(g_SystemDb.GetDataCount(3), 11);
    EXPECT_EQ(g_SystemDb.GetInt(1, 14, 1), 77);
    EXPECT_EQ(g_SystemDb.GetString(1, 14, 0), "");
    EXPECT_EQ(g_UserDbProjectSeed, 0x21);

    // The snapshots keep, per variable type, the row count, field kinds and defaults as written;
    // for example, type 0 has 3 rows, kinds {1,2,1,2} and defaults {5,0,6,0}.
    EXPECT_EQ(g_VariantDbDataCounts, (std::vector<int32_t>{3, 2, 1, 5}));
    ASSERT_EQ(g_VariantDbFieldKinds.size(), 4u);
    EXPECT_EQ(g_VariantDbFieldKinds[0], (std::vector<int32_t>{1, 2, 1, 2}));
    EXPECT_EQ(g_VariantDbFieldDefaults[0], (std::vector<int32_t>{5, 0, 6, 0}));
    EXPECT_EQ(g_VariantDbFieldDefaults[3], (std::vector<int32_t>{3, 4}));

    // The test-play reload leaves the variable database and its snapshots alone.
    g_VariantDb.SetInt(1, 0, 0, 4242);
    LoadAllDatabases(true);
    EXPECT_EQ(g_VariantDb.GetInt(1, 0, 0), 4242);
    EXPECT_EQ(g_SystemDb.GetDataCount(1), 15);
    EXPECT_EQ(g_VariantDbDataCounts.size(), 4u);
}

TEST_F(DatabaseLoadingTest, SavePartRoundTripsWithMinusTwoForEveryType) {
    GameDatabases game;
    game.variant.types[1].marker = 1;   // an old record in the file
    game.variant.types[2].dataNameMode = 20000;
    LoadGame(game);
    g_VariantDb.SetString(0, 2, 3, "changed");
    // A short row is grown when written, which moves its cells.
    DbData& shortRow = g_VariantDb.types[0].rows[1];
    shortRow.Resize(shortRow.intValues().size() - 1, shortRow.stringValues().size());
    // The change count is taken after the edits so that only the save write can move it, which the
    // test expects to happen.
    const uint64_t changes = g_VariantDb.GetChangeCount();

    WriteThenStartReading(g_VariantDb);
    EXPECT_NE(g_VariantDb.GetChangeCount(), changes);
    const std::vector<uint8_t> bytes = g_SaveBuffer;
    // Walk the part: marker, T, then per type -2, mode, F, kinds, R, rows.
    size_t at = 0;
    // Assembles a little-endian 32-bit integer at the cursor and advances the cursor by four.
    auto i32 = [&]() {
        int32_t v = static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
        at += 4;
        return v;
    };
    EXPECT_EQ(bytes[at++], 0x6F);
    const int32_t typeCount = i32();
    ASSERT_EQ(typeCount, 4);
    for (int t = 0; t < typeCount; ++t) {
        EXPECT_EQ(i32(), -2) << t;
        EXPECT_EQ(i32(), g_VariantDb.types[t].dataNameMode);
        const int32_t fields = i32();
        int ints = 0, strings = 0;
        for (int f = 0; f < fields; ++f) {
            const int32_t kind = i32();
            // Kinds in the 1000s count as 4-byte ints and those in the 2000s as strings; each
            // string is preceded by its byte length, which the row walk uses to skip it.
            ints += kind / 1000 == 1;
            strings += kind / 1000 == 2;
        }
        const int32_t rows = i32();
        for (int r = 0; r < rows; ++r) {
            at += 4 * ints;
            for (int s = 0; s < strings; ++s) at += i32();
        }
    }
    // Ending exactly at the buffer's end shows that the part holds nothing after the last type's
    // rows.
    EXPECT_EQ(at, bytes.size());

    // A default-constructed Database reads the part back, and each type's kinds, mode, rows and
    // data names must match the written database, including the edited string.
    Database back;
    ASSERT_TRUE(back.ReadFromSave());
    EXPECT_EQ(g_SaveOverrun, 0);
    ASSERT_EQ(back.types.size(), g_VariantDb.types.size());
    for (size_t t = 0; t < back.types.size(); ++t) {
        EXPECT_EQ(back.types[t].fieldKinds, g_VariantDb.types[t].fieldKinds);
        EXPECT_EQ(back.types[t].dataNameMode, g_VariantDb.types[t].dataNameMode);
        ASSERT_EQ(back.types[t].rows.size(), g_VariantDb.types[t].rows.size());
        for (size_t r = 0; r < back.types[t].rows.size(); ++r) {
            EXPECT_EQ(IntsOf(back.types[t].rows[r]), IntsOf(g_VariantDb.types[t].rows[r]));
            EXPECT_EQ(StringsOf(back.types[t].rows[r]), StringsOf(g_VariantDb.types[t].rows[r]));
        }
        EXPECT_EQ(back.typeDefs[t].dataNames, g_VariantDb.typeDefs[t].dataNames);
    }
    EXPECT_EQ(back.GetString(0, 2, 3), "changed");
}

// The string is written as it stands. Clearing g_SaveTextIsUtf8 before the read makes ReadFromSave
// convert it from the code page, so it must come back as the expected UTF-8 bytes.
TEST_F(DatabaseLoadingTest, SaveTextsInTheCodePageAreConverted) {
    LoadGame(GameDatabases());
    g_VariantDb.SetString(2, 0, 0, "\x82\xA0");
    WriteThenStartReading(g_VariantDb);
    g_SaveTextIsUtf8 = 0;
    Database back;
    ASSERT_TRUE(back.ReadFromSave());
    EXPECT_EQ(back.GetString(2, 0, 0), "\xE3\x81\x82");
}

// Worked case: variable type 0 now has kinds int, string, int, string with defaults 5, 0, 6, 0.
// The save knows only 1000 and 2000, so the read appends 1001 and 2001, filling each row with int
// 6 and an empty string, which gives ints {11, 6} and strings {"old", ""}.
TEST_F(DatabaseLoadingTest, OldSaveGetsFieldsAppendedSinceWithCurrentDefaults) {
    LoadGame(GameDatabases());
    // The save was made when type 0 had only its first two fields.
    Database old;
    DbType type;
    type.fieldKinds = {1000, 2000};
    // Both saved rows hold one int 11 and one string "old", matching the two kinds.
    type.rows.assign(2, DbData{{11}, {"old"}});
    old.types = {type};
    WriteThenStartReading(old);

    Database back;
    ASSERT_TRUE(back.ReadFromSave());
    EXPECT_EQ(back.types[0].fieldKinds, (std::vector<int32_t>{1000, 2000, 1001, 2001}));
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(IntsOf(back.types[0].rows[r]), (std::vector<int32_t>{11, 6}));
        EXPECT_EQ(StringsOf(back.types[0].rows[r]), (std::vector<std::string>{"old", ""}));
    }
    EXPECT_EQ(back.GetInt(0, 1, 2), 6);
    EXPECT_EQ(back.GetString(0, 1, 3), "");
}

TEST_F(DatabaseLoadingTest, TypesTheSaveLacksAreAddedWithoutCuttingTheirDefinitions) {
    LoadGame(GameDatabases());
    // This copy of the loaded database is cut to its first two types, so the save covers only
    // types 0 and 1.
    Database two = g_VariantDb;
    two.types.resize(2);
    WriteThenStartReading(two);

    Database back;
    ASSERT_TRUE(back.ReadFromSave());
    // The read grows back to the game's four types and takes their definitions from the load,
    // including all five data names of type 3.
    ASSERT_EQ(back.types.size(), 4u);
    ASSERT_EQ(back.typeDefs.size(), 4u);
    EXPECT_EQ(back.typeDefs[3].dataNames, (std::vector<std::string>{"V3D0", "V3D1", "V3D2", "V3D3", "V3D4"}));
    // An added type has one row; the snapshots give it the game's fields with their defaults.
    EXPECT_EQ(back.GetDataCount(3), 1);
    EXPECT_EQ(back.types[3].fieldKinds, (std::vector<int32_t>{1000, 1001}));
    EXPECT_EQ(IntsOf(back.types[3].rows[0]), (std::vector<int32_t>{3, 4}));
    EXPECT_TRUE(back.types[3].rows[0].stringValues().empty());
    EXPECT_EQ(back.GetDataCount(2), 1);
    EXPECT_EQ(back.types[2].fieldKinds, (std::vector<int32_t>{2000}));
}

// Each case writes the variable database's project in a different form, seed or format byte.
// Reading the save must rebuild the same type names, data names and defaults as the load, and
// write nothing to stderr.
TEST_F(DatabaseLoadingTest, SaveLoadReadsTheProjectWithTheVariableDatabasesOwnSeedAndFormat) {
    struct Case {
        const char* name;
        uint8_t userSeed;
        DataFileForm variantForm;
        uint8_t variantSeed;
        uint8_t variantFormat;
    };
    const Case cases[] = {
        {"seeds differ", 0x11, DataFileForm::kNewer, 0x92, 0xC1},
        {"user plain, variable scrambled", 0, DataFileForm::kNewer, 0x40, 0xC2},
        {"variable seed 0 in the newer form", 0x11, DataFileForm::kNewer, 0x00, 0xC1},
        {"variable definitions in the short form", 0x11, DataFileForm::kPlain, 0, 0xC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDatabases game;
        if (c.userSeed != 0) {
            game.user.form = DataFileForm::kNewer;
            game.user.newerBlock = {c.userSeed};
        }
        game.variant.form = c.variantForm;
        game.variant.newerBlock = {c.variantSeed, 4};
        game.variant.formatByte = c.variantFormat;
        game.variant.endByte = c.variantFormat;
        LoadGame(game);
        // The definitions are copied before the save write so they can be compared after the read.
        const std::vector<DbTypeDef> loaded = g_VariantDb.typeDefs;
        WriteThenStartReading(g_VariantDb);

        // A save-slot read builds a fresh variable database (format byte back to 0xC1), and other
        // files may have been read since the load.
        Database back;
        (void)Database().Load("BasicData/SysDataBase");
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(back.ReadFromSave());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(back.typeDefs.size(), loaded.size());
        for (size_t t = 0; t < loaded.size(); ++t) {
            EXPECT_EQ(back.typeDefs[t].typeName, loaded[t].typeName);
            EXPECT_EQ(back.typeDefs[t].dataNames, loaded[t].dataNames);
            EXPECT_EQ(back.typeDefs[t].defaults, loaded[t].defaults);
        }
    }
}

// The save's part is judged by its own bytes: damaged game definitions are shown once (by the load
// when it met them, else by the first save read) and the definitions of the load stand in.
TEST_F(DatabaseLoadingTest, DamagedDefinitionsNeverFailASaveRead) {
    // With damagedAtLoad true, the project file is cut before LoadAllDatabases; with false, it is
    // cut only after the save is written. Both orders must give the same reads.
    for (const bool damagedAtLoad : {false, true}) {
        SCOPED_TRACE(damagedAtLoad ? "damaged before the load" : "damaged after the load");
        GameDatabases game;
        game.Write();
        const std::string project = "Data/BasicData/CDataBase.project";
        // Dropping the last byte of the variable database's project file damages its definitions.
        const auto cut = [&] { fs::resize_file(project, fs::file_size(project) - 1); };
        if (damagedAtLoad) cut();
        ::testing::internal::CaptureStderr();
        LoadAllDatabases(false);
        // A value set after the load must survive the save even though the definitions are
        // damaged.
        g_VariantDb.SetInt(3, 4, 1, 91);
        const std::vector<DbTypeDef> loaded = g_VariantDb.typeDefs;
        WriteThenStartReading(g_VariantDb);
        if (!damagedAtLoad) cut();

        // Two reads of the same save check that a repeat read neither fails nor shows the message
        // again; g_SavePos is rewound to the part's start before each read.
        for (int read = 0; read < 2; ++read) {
            g_SavePos = 0;
            Database back;
            ASSERT_TRUE(back.ReadFromSave()) << read;
            EXPECT_EQ(g_SaveOverrun, 0) << read;
            EXPECT_EQ(back.GetInt(3, 4, 1), 91) << read;
            ASSERT_EQ(back.typeDefs.size(), loaded.size()) << read;
            for (size_t t = 0; t < loaded.size(); ++t) {
                EXPECT_EQ(back.typeDefs[t].typeName, loaded[t].typeName);
                EXPECT_EQ(back.typeDefs[t].dataNames, loaded[t].dataNames);
            }
        }
        const std::string boxes = ::testing::internal::GetCapturedStderr();
        size_t shown = 0;
        // Counts occurrences of "[MsgBox]" in the captured stderr. Exactly one is expected over
        // the load and both reads, and it must name the variable database's file.
        for (size_t at = boxes.find("[MsgBox]"); at != std::string::npos; at = boxes.find("[MsgBox]", at + 1)) ++shown;
        EXPECT_EQ(shown, 1u) << boxes;
        EXPECT_NE(boxes.find("BasicData/CDataBase"), std::string::npos);
    }
}

// Every size shorter than the complete part, from zero bytes up, must fail with g_SaveOverrun set.
// Position, size and flag are set before each try so that every read starts at the part's start
// with the flag cleared.
TEST_F(DatabaseLoadingTest, SavePartCutAnywhereFailsWithTheOverrunFlag) {
    LoadGame(GameDatabases());
    WriteThenStartReading(g_VariantDb);
    const int32_t full = g_SaveSize;
    for (int32_t size = 0; size < full; ++size) {
        g_SavePos = 0;
        g_SaveSize = size;
        g_SaveOverrun = 0;
        Database back;
        EXPECT_FALSE(back.ReadFromSave()) << size;
        EXPECT_EQ(g_SaveOverrun, 1) << size;
    }
}

TEST_F(DatabaseLoadingTest, HugeSavedCountsFailBeforeAnythingIsSized) {
    LoadGame(GameDatabases());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each case is a hand-made part in which the named count is far beyond what the remaining
    // bytes could hold.
    const Case cases[] = {
        {"type count", {0x6F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"field count", {0x6F, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"row count of a type without values",
         {0x6F, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative row count",
         {0x6F, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dunro_test::StartSaveReading(c.bytes);
        Database back;
        EXPECT_FALSE(back.ReadFromSave());
        EXPECT_EQ(g_SaveOverrun, 1);
        // Besides failing with the overrun flag, the read may size at most one type and one row,
        // so a huge count must be refused before any container is grown to it.
        EXPECT_LE(back.types.size(), 1u);
        if (!back.types.empty()) {
            EXPECT_LE(back.types[0].rows.size(), 1u);
        }
    }
}

}  // namespace
