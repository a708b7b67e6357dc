/*
 * Tests that the global DataFormatSettings change how archives open, how ScrambleDataBuffer
 * scrambles, how key lists decode, and how DataFormat.ini is parsed. SetUp saves the current
 * settings and TearDown puts them back with SetDataFormatSettings, since every test replaces them
 * process-wide. The file layer is reset and the archive extension is set to "yorb" at both ends,
 * and again inside a test after the settings change, so archives are opened afresh under the new
 * values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/archive/archive_probe.h"
#include "data/archive/file_layer.h"
#include "data/data_format_settings.h"
#include "data/files/data_file_header.h"
#include "kit/kit.h"
#include "os/scoped_game_folder.h"
#include "support/archive_writer.h"
#include "support/key_list_writer.h"
#include "support/memory_limit.h"

namespace {

class DataFormatSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GetDataFormatSettings();
        ResetFileLayerForTest();
        SetArchiveExtension("yorb");
    }
    void TearDown() override {
        SetDataFormatSettings(saved_);
        ResetFileLayerForTest();
    }
    std::string Read(const char* path) {
        std::vector<uint8_t> bytes;
        return ReadWholeDataFile(path, bytes, 1 << 20) == ReadOutcome::kRead ? std::string(bytes.begin(), bytes.end()) : "<none>";
    }
    DataFormatSettings saved_;
    ScopedGameFolder game_{"settings"};
};

}  // namespace

TEST_F(DataFormatSettingsTest, TheDefaultKeyTextDecidesWhichArchivesOpen) {
    // Made without a key text, so with the default one; the table is packed, so a wrong key shows.
    dunro_test::ArchiveFixtureOptions options;
    options.noKey = false;
    options.plainTable = false;
    dunro_test::WriteArchive(game_ / "Data.yorb", {{"a.txt", "archived"}}, options);
    EXPECT_EQ(Read("Data/a.txt"), "archived");

    DataFormatSettings other = saved_;
    other.defaultKeyText = "ZZZZZZZZ";
    SetDataFormatSettings(other);
    // The file layer is reset and the extension set again so that Data.yorb is opened once more,
    // this time under the new default key text.
    ResetFileLayerForTest();
    SetArchiveExtension("yorb");
    EXPECT_EQ(Read("Data/a.txt"), "<none>");
    // An archive made under the new setting opens under it.
    dunro_test::WriteArchive(game_ / "Data2.yorb", {{"a.txt", "made under ZZZ"}}, options);
    EXPECT_EQ(Read("Data2/a.txt"), "made under ZZZ");
}

TEST_F(DataFormatSettingsTest, ScramblerAndKeyListSettingsTakeEffect) {
    // The same keys run over the same 64 zero bytes before and after stride 2 and randShift are
    // changed, so differing output shows both settings reach the scrambler.
    std::vector<uint8_t> a(64, 0), b(64, 0);
    const uint8_t keys[3] = {5, 6, 7};
    ScrambleDataBuffer(a.data(), a.size(), 0, 64, 3, keys, 0, nullptr, "");
    DataFormatSettings other = saved_;
    other.scrambleStrides[1] = 5;
    other.randShift = 4;
    SetDataFormatSettings(other);
    ScrambleDataBuffer(b.data(), b.size(), 0, 64, 3, keys, 0, nullptr, "");
    EXPECT_NE(a, b);

    // A key list written with the defaults does not read under another layout, and one written
    // under that layout does.
    SetDataFormatSettings(saved_);
    const std::vector<uint8_t> oldLayout = dunro_test::BuildKeyList({});
    other = saved_;
    other.keyListMarkerOffset = 250;
    other.keyListMarkerValue = 0xA5;
    other.keyListKeyStart = 20;
    SetDataFormatSettings(other);
    const std::vector<uint8_t> newLayout = dunro_test::BuildKeyList({});
    std::string key, extension;
    EXPECT_FALSE(DecodeArchiveKeyList(oldLayout.data(), oldLayout.size(), key, extension));
    ASSERT_TRUE(DecodeArchiveKeyList(newLayout.data(), newLayout.size(), key, extension));
    EXPECT_EQ(key, "KEYTEXT");
}

// The file mixes CRLF and LF endings, a # comment and spaces around "=". A later empty
// DefaultKeyText does not replace the earlier one, a 0x value is read as hex, and junk leaves
// KeyListMinSize at 256. With SignExtendSeeds=0, the seed 0x80 stays 0x80.
TEST_F(DataFormatSettingsTest, ReadFromTheSettingsFile) {
    WriteFixtureFile(game_ / "DataFormat.ini",
                     "# comment\r\nScrambleStride2 = 4\r\nDefaultKeyText=ABCDEFGH\nRuntimeKeyText=run\n"
                     "KeyListMarkerValue=0x33\nRandShift=9\nRandBits=8\nScrambleStride1=0\nSignExtendSeeds=0\n"
                     "DefaultKeyText=\nKeyListMinSize=junk\n");
    ASSERT_TRUE(LoadDataFormatSettings());
    const DataFormatSettings& s = GetDataFormatSettings();
    EXPECT_EQ(s.scrambleStrides[1], 4);
    EXPECT_EQ(s.scrambleStrides[0], 1);  // 0 is out of range: the default stays
    EXPECT_EQ(s.defaultKeyText, "ABCDEFGH");  // an empty text is refused
    EXPECT_EQ(s.runtimeKeyText, "run");
    EXPECT_EQ(s.keyListMarkerValue, 0x33);
    EXPECT_EQ(s.randShift, 0);  // 9 + 8 bits would pass bit 15 of rand()
    EXPECT_EQ(s.keyListMinSize, 256);
    EXPECT_FALSE(s.signExtendSeeds);
    EXPECT_EQ(s.Seed(0x80), 0x80u);
}

// A settings file past its 64 KiB is no settings file: the defaults stay, and nothing of it is read.
TEST_F(DataFormatSettingsTest, ASettingsFileLargerThanItsBoundIsNotRead) {
    const std::string path = (game_ / "DataFormat.ini").string();
    // The sparse file claims 3 GiB and starts with a valid setting. The load must fail and
    // randShift must still equal a default-built value, so not even the first line is applied.
    ASSERT_TRUE(dunro_test::MakeSparseFile(path.c_str(), int64_t{3} << 30, "RandShift=3\r\n"));
    EXPECT_TRUE(dunro_test::RefusesUnread(path.c_str(), [] {
        return !LoadDataFormatSettings() && GetDataFormatSettings().randShift == DataFormatSettings{}.randShift;
    }));
}

// Logging is turned on and stderr is captured while the archive is read with the right key string
// and then, after a reset, with a wrong one. The file handles are then dumped, and none of the
// four key texts may appear in the output.
TEST_F(DataFormatSettingsTest, KeyTextsAreNeverLoggedOrShown) {
    DataFormatSettings other = saved_;
    other.defaultKeyText = "DefaultSecret";
    other.runtimeKeyText = "RuntimeSecret";
    SetDataFormatSettings(other);
    dunro_test::ArchiveFixtureOptions options;
    options.noKey = false;
    options.keyString = "ArchiveSecret";
    dunro_test::WriteArchive(game_ / "Data.yorb", {{"a.txt", "x"}}, options);
    DxSetLogEnabled(1);
    testing::internal::CaptureStderr();
    SetArchiveKeyString("ArchiveSecret");
    Read("Data/a.txt");
    SetArchiveKeyString("WrongSecret");
    ResetFileLayerForTest();
    SetArchiveKeyString("WrongSecret");
    Read("Data/a.txt");
    DxDumpFileHandles();
    const std::string log = testing::internal::GetCapturedStderr();
    DxSetLogEnabled(0);
    for (const char* secret : {"DefaultSecret", "RuntimeSecret", "ArchiveSecret", "WrongSecret"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}
