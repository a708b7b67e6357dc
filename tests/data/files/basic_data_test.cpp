/*
 * Tests that Game.dat loads through LoadBasicData and ParseBasicData. Each test builds a file from
 * a GameDatFixture with BuildGameDat, writes it into a scoped game folder and loads it. It then
 * checks g_BasicData, the globals g_TextCodePage and g_UiLanguage, or the error log and stderr.
 * The fixture resets the file layer and g_BasicData around every test and restores the two text
 * globals, because loading a file overwrites them. The damage tests patch single 4-byte fields of
 * a good file, or cut it at every length, and expect the load to fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "localisation/localize.h"
#include "os/scoped_game_folder.h"
#include "state/game_state.h"
#include "support/data_file_writer.h"
#include "support/game_dat_writer.h"
#include "text/text_convert.h"

using dunro_test::BuildGameDat;
using dunro_test::DefaultGameDatBytes;
using dunro_test::DefaultGameDatShorts;
using dunro_test::GameDatFixture;
using dunro_test::WriteBytesFile;

namespace {

const char kPath[] = "Data/BasicData/Game.dat";

class BasicDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileLayerForTest();
        g_BasicData.SetDefaults();
        savedCodePage_ = g_TextCodePage;
        savedLanguage_ = g_UiLanguage;
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
    }
    void TearDown() override {
        g_TextCodePage = savedCodePage_;
        g_UiLanguage = savedLanguage_;
        g_BasicData.SetDefaults();
        ResetFileLayerForTest();
    }

    // Every call writes the file at kPath again, so a second Load in the same test replaces the
    // first file before it is read.
    bool Load(const GameDatFixture& fixture, bool showMessages = false) {
        WriteBytesFile(game_ / kPath, BuildGameDat(fixture));
        return LoadBasicData(kPath, showMessages);
    }
    // Damage reports are written to this log file in the game folder, not to stderr.
    std::string ErrorLog() { return ReadFixtureFile(game_ / "Game_ErrorLog.txt"); }

    ScopedGameFolder game_{"gamedat"};
    int savedCodePage_ = 1;
    int savedLanguage_ = 1;
};

}  // namespace

// Each of the three header forms is tried with nonzero keys, so the scrambled forms must read back
// exactly like the plain one. g_BasicData is reset on every pass so no value carries over from the
// previous form.
TEST_F(BasicDataTest, ReadsEveryPartInEveryForm) {
    for (DataFileForm form : {DataFileForm::kPlain, DataFileForm::kNewer, DataFileForm::kOlder}) {
        SCOPED_TRACE(static_cast<int>(form));
        g_BasicData.SetDefaults();
        GameDatFixture f;
        f.form = form;
        f.keys = {0x11, 0x80, 0xF3};
        f.bytes = DefaultGameDatBytes();
        f.bytes[4] = 30;
        f.strings = {"My Quest", "reserve", "", "Font A"};
        f.shorts = DefaultGameDatShorts();
        f.shorts[18] = 250;
        // The length of 12 keeps the embedded NUL. The check at strings[2] shows this block lands
        // in the third string slot, whose fixture text is empty, and keeps every byte.
        f.spread = std::string("spread\0bytes", 12);
        ASSERT_TRUE(Load(f));
        EXPECT_EQ(g_BasicData.IsUtf8(), 1);
        EXPECT_EQ(g_BasicData.settingBytes[kBasicFrameRate], 30);
        EXPECT_EQ(g_BasicData.strings[kBasicTitle], "My Quest");
        EXPECT_EQ(g_BasicData.strings[kBasicFontSlot1], "Font A");
        EXPECT_EQ(g_BasicData.strings[2], std::string("spread\0bytes", 12));
        EXPECT_EQ(g_BasicData.strings[kBasicWindowTitle2], "");  // not in the file: default kept
        EXPECT_EQ(g_BasicData.settingShorts[kBasicEditorVersion], 250);
        EXPECT_EQ(g_BasicData.settingShorts[kBasicDataVersion], 10000);
    }
}

// DefaultGameDatBytes holds 35 entries, and the loop appends values 35 through 39, so the array
// grows to 40 with entry i holding i. The entries the file does not set keep their defaults.
TEST_F(BasicDataTest, ArraysOnlyGrowAndKeepWhatTheFileLacks) {
    GameDatFixture f;
    f.bytes = DefaultGameDatBytes();
    for (int i = 35; i < 40; ++i) f.bytes.push_back(static_cast<int8_t>(i));
    f.bytes[0] = 48;
    ASSERT_TRUE(Load(f));
    ASSERT_EQ(g_BasicData.settingBytes.size(), 40u);
    EXPECT_EQ(g_BasicData.settingBytes[39], 39);
    EXPECT_EQ(g_BasicData.settingBytes[kBasicTileSize], 48);
    EXPECT_EQ(g_BasicData.settingBytes[kBasicWalkAllPatterns], 0);

    // A later file with fewer entries overwrites only those.
    GameDatFixture shorter;
    // This file holds only two bytes and two shorts. The array stays at 40, and entries past the
    // file's end keep the values from the first load, for example byte 37 still 37 and short 3
    // still 2.
    shorter.bytes = {16, 4};
    shorter.shorts = {0, 9};
    ASSERT_TRUE(Load(shorter));
    EXPECT_EQ(g_BasicData.settingBytes.size(), 40u);
    EXPECT_EQ(g_BasicData.settingBytes[kBasicTileSize], 16);
    EXPECT_EQ(g_BasicData.settingBytes[kBasicCharacterDirections], 4);
    EXPECT_EQ(g_BasicData.settingBytes[37], 37);
    EXPECT_EQ(g_BasicData.settingShorts[1], 9);
    EXPECT_EQ(g_BasicData.settingShorts[3], 2);
}

TEST_F(BasicDataTest, LocaleAndLanguage) {
    struct Case {
        int locale, language;
        int expectCodePage, expectLanguage;
    };
    // Locale 0 maps to code page 1, and -3 also gives 1, while 2 and 5 are kept. For example,
    // Case{5, 0, 5, 1} keeps code page 5 and turns the stored language 0 into 1, while with locale
    // 0 or -3 a language of 0 is kept.
    for (const Case& c : {Case{0, 1, 1, 1}, Case{0, 0, 1, 0}, Case{1, 7, 1, 7}, Case{5, 0, 5, 1}, Case{2, 0, 2, 1},
                          Case{-3, 0, 1, 0}}) {
        GameDatFixture f;
        f.bytes = DefaultGameDatBytes();
        f.bytes[kBasicTextLocale] = static_cast<int8_t>(c.locale);
        f.bytes[kBasicUiLanguage] = static_cast<int8_t>(c.language);
        ASSERT_TRUE(Load(f));
        EXPECT_EQ(g_TextCodePage, c.expectCodePage) << c.locale;
        EXPECT_EQ(g_UiLanguage, c.expectLanguage) << c.locale;
    }
}

// The byte block comes before the strings in the file, so the locale read from this same file is
// already in place when the title is converted from the code page.
TEST_F(BasicDataTest, CodePageStringsUseTheLocaleJustRead) {
    GameDatFixture f;
    f.utf8 = false;
    f.bytes = DefaultGameDatBytes();
    f.bytes[kBasicTextLocale] = 2;  // Korean, 949
    f.strings = {"\xc7\xd1\xb1\xdb"};  // "한글" in 949
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(g_BasicData.IsUtf8(), 0);
    EXPECT_EQ(g_BasicData.strings[kBasicTitle], "한글");
    EXPECT_EQ(g_BasicData.settingShorts[kBasicDataVersion], 229);  // code-page data of version 10000
}

// Setting shorts are signed: a stored 32768 or more is a negative, old version, which the code-page
// rule (10000 and up becomes 229) leaves alone.
TEST_F(BasicDataTest, DataVersionIsReadSigned) {
    struct Case {
        bool utf8;
        int stored, version;
    };
    // A stored 40000 becomes the int16 -25536 and is kept in both forms. Under a code page, 10000
    // and 32767 both become 229, while UTF-8 keeps 10000.
    for (const Case& c : {Case{false, 10000, 229}, Case{false, 32767, 229}, Case{false, 40000, 40000 - 65536},
                          Case{true, 40000, 40000 - 65536}, Case{true, 10000, 10000}}) {
        GameDatFixture f;
        f.utf8 = c.utf8;
        f.shorts = DefaultGameDatShorts();
        f.shorts[kBasicDataVersion] = static_cast<int16_t>(c.stored);
        ASSERT_TRUE(Load(f));
        EXPECT_EQ(GameDataVersion(), c.version) << c.stored << (c.utf8 ? " UTF-8" : " code page");
    }
}

TEST_F(BasicDataTest, ScreenSizeRules) {
    struct Case {
        int tile, custom, width, height;
        int expectWidth, expectHeight;
    };
    // Without a custom size, the tile size alone decides the screen: 16 gives 320x240 and 32 gives
    // 640x480, whatever the file stores. With a custom size, width 3000 is lowered to 1920, height
    // 50 is raised to 100, and height 2000 is lowered to 1440.
    for (const Case& c : {Case{16, 0, 800, 600, 320, 240}, Case{32, 0, 3000, 50, 640, 480},
                          Case{16, 1, 3000, 50, 1920, 100}, Case{16, 1, 800, 2000, 800, 1440}}) {
        GameDatFixture f;
        f.bytes = DefaultGameDatBytes();
        f.bytes[kBasicTileSize] = static_cast<int8_t>(c.tile);
        f.bytes[kBasicCustomScreenSize] = static_cast<int8_t>(c.custom);
        f.shorts = DefaultGameDatShorts();
        f.shorts[kBasicScreenWidth] = static_cast<int16_t>(c.width);
        f.shorts[kBasicScreenHeight] = static_cast<int16_t>(c.height);
        f.shorts[5] = 0;  // a speed below 1
        ASSERT_TRUE(Load(f));
        EXPECT_EQ(g_BasicData.settingShorts[kBasicScreenWidth], c.expectWidth);
        EXPECT_EQ(g_BasicData.settingShorts[kBasicScreenHeight], c.expectHeight);
        EXPECT_EQ(g_BasicData.settingShorts[5], 1);
    }
}

// With messages on, the missing file's path is printed, and an editor version of 314 prints "3.14"
// next to "3.13". With messages off, the same failure prints nothing.
TEST_F(BasicDataTest, MessagesWhenAsked) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadBasicData("Data/BasicData/Missing.dat", true));
    GameDatFixture f;
    f.shorts = DefaultGameDatShorts();
    f.shorts[kBasicEditorVersion] = 314;
    EXPECT_TRUE(Load(f, true));
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Data/BasicData/Missing.dat"), std::string::npos);
    EXPECT_NE(shown.find("3.14"), std::string::npos);
    EXPECT_NE(shown.find("3.13"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadBasicData("Data/BasicData/Missing.dat", false));
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
}

// With end byte 0xC4 the load fails and Game.dat is named in the error log, yet the title parsed
// before the end check stays in g_BasicData. With 0xC3 the same file loads.
TEST_F(BasicDataTest, WrongEndByteIsReported) {
    GameDatFixture f;
    f.endByte = 0xC4;
    f.strings = {"Read Before The Damage"};
    EXPECT_FALSE(Load(f));
    EXPECT_NE(ErrorLog().find("Game.dat"), std::string::npos);
    EXPECT_EQ(g_BasicData.strings[kBasicTitle], "Read Before The Damage");
    f.endByte = 0xC3;
    EXPECT_TRUE(Load(f));
}

TEST_F(BasicDataTest, DamagedOffsetsAndCountsAreReported) {
    GameDatFixture f;
    f.strings = {"t"};
    const std::vector<uint8_t> good = BuildGameDat(f);
    // Body fields from offset 10: n, 35 bytes, m, string (4 + 2), E, L, k, 22 shorts, A, B.
    const size_t e = 10 + 4 + 35 + 4 + 6;
    const size_t a = e + 12 + 44;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    for (const Case& c : {Case{"end offset", e, 100000}, Case{"negative end offset", e, 0xFFFFFFF0},
                          Case{"spread length", e + 4, 0x7FFFFFFF}, Case{"short count", e + 8, 1000000},
                          Case{"array A", a, 0xFFFF0}, Case{"array B", a + 4, static_cast<uint32_t>(good.size())},
                          Case{"byte count", 10, 0x40000000}, Case{"string count", 10 + 4 + 35, 5000}}) {
        std::vector<uint8_t> bad = good;
        // The value is written little-endian over the 4 bytes at c.at. Each case starts from a
        // fresh copy of good, so only one field is damaged at a time.
        for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        WriteBytesFile(game_ / kPath, bad);
        EXPECT_FALSE(LoadBasicData(kPath, false)) << c.what;
    }
    // A P + Q pair pointing past the file: P[0] and Q[0] both 0x7FFF.
    std::vector<uint8_t> bad = good;
    // p lies just past the A and B ints, and q lies six 2-byte shorts after p.
    const size_t p = a + 8, q = p + 2 * 6;
    bad[p] = 0xFF, bad[p + 1] = 0x7F, bad[q] = 0xFF, bad[q + 1] = 0x7F;
    WriteBytesFile(game_ / kPath, bad);
    EXPECT_FALSE(LoadBasicData(kPath, false));
}

// Every strict prefix of a newer-form file, from empty up to one byte short, must fail, and only
// the whole file parses. SetDefaults runs before each cut so a partial parse cannot carry over.
TEST_F(BasicDataTest, EveryTruncationIsReported) {
    GameDatFixture f;
    f.form = DataFileForm::kNewer;
    f.keys = {1, 2, 3};
    f.strings = {"title", "x"};
    const std::vector<uint8_t> full = BuildGameDat(f);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        g_BasicData.SetDefaults();
        EXPECT_FALSE(ParseBasicData(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)), kPath, false))
            << cut;
    }
    EXPECT_TRUE(ParseBasicData(full, kPath, false));
}

// These setters write g_BasicData directly, without loading a file.
TEST_F(BasicDataTest, SettingReadersKeepTheirSignAndDefaults) {
    g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(40000);
    EXPECT_EQ(GameDataVersion(), 40000 - 65536);  // signed: past 32767 it is an old version
    g_BasicData.settingBytes[kBasicTextLocale] = static_cast<int8_t>(-105);
    g_BasicData.settingBytes[kBasicLoadingFade] = 7;
    EXPECT_EQ(GameSettingByte(kBasicTextLocale), -105);  // signed
    EXPECT_EQ(GameSettingByte(kBasicLoadingFade), 7);
    EXPECT_EQ(GameSettingByte(-1), 0);
    EXPECT_EQ(GameSettingByte(static_cast<int>(g_BasicData.settingBytes.size())), 0);

    // Cutting the shorts to kBasicDataVersion entries drops the version slot itself, so the reader
    // falls back to 10000.
    g_BasicData.settingShorts.resize(kBasicDataVersion);
    EXPECT_EQ(GameDataVersion(), 10000);  // no version held: the newest
}
