#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/data_file_header.h"
#include "data/files/data_read_cursor.h"
#include "os/scoped_game_folder.h"
#include "state/game_state.h"
#include "support/archive_writer.h"
#include "support/data_file_writer.h"
#include "text/text_convert.h"

using dunro_test::BuildDataFile;
using dunro_test::DataBodyWriter;
using dunro_test::DataFileFixture;
using dunro_test::WriteBytesFile;

namespace {

std::vector<uint8_t> Body(size_t size) {
    std::vector<uint8_t> body(size);
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(i * 31 + 7);
    return body;
}

uint8_t Sum(const std::vector<uint8_t>& bytes, size_t from) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin() + static_cast<long>(from), bytes.end(), 0u));
}

// What a reader of a 10-byte-header file does: header, the whole body as bytes, the check.
void ReadWholeBody(const std::string& path, const DataFileLayout& layout) {
    ASSERT_EQ(LoadReadBuffer(path.c_str()), ReadOutcome::kRead);
    DataFileHeaderInfo info;
    ASSERT_TRUE(BeginDataFileBody(layout, path, info));
    while (ReadCursorRemaining() > 0) ReadCursorByte();
    VerifyDataFileBody(layout, info, path);
    FreeReadBuffer();
}

class DataFileSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileLayerForTest();
        g_GameState = GameState{};
    }
    void TearDown() override { ResetFileLayerForTest(); }
    ScopedGameFolder game_{"scheme"};
};

}  // namespace

TEST(Scrambler, HandComputedPasses) {
    // Keys 1, 0 and 0x80 (-128): pass 1 over every byte, pass 2 (srand(0)) every 2nd, pass 3
    // every 3rd, each XORing the low byte of successive rand() results.
    std::vector<uint8_t> buffer(7, 0);
    const uint8_t keys[3] = {1, 0, 0x80};
    ScrambleDataBuffer(buffer.data(), buffer.size(), 0, 7, 3, keys, 0, nullptr, "");
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0x8b, 0x23, 0x99, 0x77, 0x17, 0x6c, 0xb3}));
}

TEST(Scrambler, RoundTripAndCheckByte) {
    const std::vector<uint8_t> plain = Body(1000);
    std::vector<uint8_t> buffer = plain;
    const uint8_t keys[3] = {7, 0x80, 200};
    uint8_t check = 0;
    ScrambleDataBuffer(buffer.data(), buffer.size(), 10, 1000, 3, keys, -1, &check, "");
    EXPECT_EQ(check, Sum(plain, 10));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, plain.begin()));
    EXPECT_NE(buffer, plain);
    ScrambleDataBuffer(buffer.data(), buffer.size(), 10, 1000, 3, keys, 0, nullptr, "");
    EXPECT_EQ(buffer, plain);
    ScrambleDataBuffer(buffer.data(), buffer.size(), 10, 1000, 0, nullptr, 1, &check, "");  // matches: returns

    // All-zero keys: nothing at all, not even the check byte.
    const uint8_t zero[3] = {0, 0, 0};
    uint8_t untouched = 0x55;
    ScrambleDataBuffer(buffer.data(), buffer.size(), 10, 1000, 3, zero, -1, &untouched, "");
    EXPECT_EQ(buffer, plain);
    EXPECT_EQ(untouched, 0x55);
    // Ranges are clamped to the buffer.
    ScrambleDataBuffer(buffer.data(), 20, -5, 1 << 30, 3, keys, 0, nullptr, "");
    EXPECT_TRUE(std::equal(buffer.begin() + 20, buffer.end(), plain.begin() + 20));
}

TEST_F(DataFileSchemeTest, HeaderFormsAndWhichFilesAreVerified) {
    const std::vector<uint8_t> body = Body(300);
    struct Case {
        DataFileForm form;
        std::array<uint8_t, 3> keys;
        int checkDelta;
    };
    // A wrong check byte only matters when a key byte is set (plain files included); these all read.
    for (const Case& c : {Case{DataFileForm::kPlain, {0, 0, 0}, 1}, Case{DataFileForm::kOlder, {0, 0, 0}, 1},
                          Case{DataFileForm::kPlain, {9, 0, 0}, 0}, Case{DataFileForm::kNewer, {7, 0x80, 200}, 0},
                          Case{DataFileForm::kOlder, {0, 3, 0}, 0}}) {
        DataFileFixture f;
        f.form = c.form;
        f.keys = c.keys;
        f.checkDelta = c.checkDelta;
        f.newerExtra = "0123456789";
        const std::vector<uint8_t> file = BuildDataFile(kCommonEventLayout, f, body);
        SetReadBuffer(file);
        DataFileHeaderInfo info;
        ASSERT_TRUE(BeginDataFileBody(kCommonEventLayout, "x", info));
        EXPECT_EQ(info.form, c.form);
        // Only the newer form has the extra block; its first byte is handed back (a database's seed).
        const bool newer = c.form == DataFileForm::kNewer;
        EXPECT_EQ(info.extraSize, newer ? 10 : 0);
        EXPECT_EQ(info.extraFirstByte, newer ? '0' : 0);
        std::vector<uint8_t> read;
        while (ReadCursorRemaining() > 0) read.push_back(static_cast<uint8_t>(ReadCursorByte()));
        EXPECT_EQ(read, body);
        VerifyDataFileBody(kCommonEventLayout, info, "x");  // would end the process on a mismatch
    }
    // A map header is plain only with "YORBM" at 10..14.
    std::vector<uint8_t> map(20, 0);
    EXPECT_EQ(ClassifyDataFileHeader(map.data(), map.size(), kMapFileLayout), DataFileForm::kOlder);
    map[10] = 'Y', map[11] = 'O', map[12] = 'R', map[13] = 'B', map[14] = 'M';
    EXPECT_EQ(ClassifyDataFileHeader(map.data(), map.size(), kMapFileLayout), DataFileForm::kPlain);
    // Too short for its header: the reader's damage case, nothing read.
    SetReadBuffer(std::vector<uint8_t>(9, 0));
    DataFileHeaderInfo info;
    EXPECT_FALSE(BeginDataFileBody(kDatabaseLayout, "x", info));
    // A newer-form extra block longer than the file.
    DataFileFixture newer;
    newer.form = DataFileForm::kNewer;
    std::vector<uint8_t> cut = BuildDataFile(kDatabaseLayout, newer, Body(4));
    cut.resize(10 + 5 + 4 + 2);
    SetReadBuffer(cut);
    EXPECT_FALSE(BeginDataFileBody(kDatabaseLayout, "x", info));
}

TEST_F(DataFileSchemeTest, CursorReadsAreBounded) {
    DataBodyWriter w;
    w.Byte(0xFE).Short(-2).Int(-70000).String("").String("abc").Int(1 << 30);
    SetReadBuffer(w.Bytes());
    g_ReadTextIsUtf8 = 1;
    EXPECT_EQ(ReadCursorByte(), 0xFE);
    EXPECT_EQ(ReadCursorShort(), -2);
    EXPECT_EQ(ReadCursorInt(), -70000);
    EXPECT_EQ(ReadCursorString(), "");
    EXPECT_EQ(ReadCursorString(), "abc");
    EXPECT_FALSE(g_ReadOverrun);
    SetReadBuffer(w.Bytes());
    SeekReadCursor(static_cast<int64_t>(w.Size()) - 4);
    EXPECT_EQ(ReadCursorString(), "");  // a length far past the end
    EXPECT_TRUE(g_ReadOverrun);
    EXPECT_EQ(ReadCursorInt(), 0);
    EXPECT_FALSE(SeekReadCursor(static_cast<int64_t>(w.Size()) + 1));
}

// The one rule every reader sizes a list by: not negative, and no more entries than the bytes left
// can hold at their smallest.
TEST_F(DataFileSchemeTest, CountsFitTheBytesLeft) {
    struct Case {
        int64_t count, minBytesEach, bytesLeft;
        bool fits;
    } cases[] = {{0, 8, 0, true},        {-1, 8, 100, false},      {12, 8, 96, true},     {13, 8, 103, false},
                 {13, 8, 104, true},     {5, 0, 5, true},          {6, 0, 5, false},      {INT32_MAX, 8, INT32_MAX, false},
                 {INT32_MAX, 1, INT32_MAX, true}, {1, 1, -1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(CountFitsBytes(c.count, c.minBytesEach, c.bytesLeft), c.fits)
            << c.count << " of " << c.minBytesEach << " in " << c.bytesLeft;
    }

    // At the cursor: the count when it fits, else -1 (the bytes after the count are what is left).
    for (const int32_t stored : {3, 4, -1}) {
        DataBodyWriter w;
        w.Int(stored).Raw(std::string(12, '\0'));
        SetReadBuffer(w.Bytes());
        EXPECT_EQ(ReadCursorCount(4), stored == 3 ? 3 : -1) << stored;
        EXPECT_EQ(g_ReadOffset, 4);
    }
    SetReadBuffer({1, 0});
    EXPECT_EQ(ReadCursorCount(1), -1);
    EXPECT_TRUE(g_ReadOverrun);
}

TEST_F(DataFileSchemeTest, CodePageStringsAreConvertedAndUtf8IsNot) {
    const int saved = g_TextCodePage;
    g_TextCodePage = 1;  // 932
    DataBodyWriter w;
    w.String("\x93\xfa\x96\x7b").String("\xe6\x97\xa5");  // "日本" in 932; "日" in UTF-8
    SetReadBuffer(w.Bytes());
    g_ReadTextIsUtf8 = 0;
    EXPECT_EQ(ReadCursorString(), "日本");
    g_ReadTextIsUtf8 = 1;
    EXPECT_EQ(ReadCursorString(), "日");
    g_TextCodePage = saved;
}

TEST_F(DataFileSchemeTest, DamagedFileIsRenamedReportedAndEndsTheProgram) {
    DataFileFixture f;
    f.form = DataFileForm::kNewer;
    f.keys = {7, 0x80, 200};
    f.checkDelta = 1;
    const std::vector<uint8_t> damaged = BuildDataFile(kCommonEventLayout, f, Body(200));
    const std::filesystem::path file = game_ / "Data/BasicData/CommonEvent.dat";
    WriteBytesFile(file, damaged);
    EXPECT_EXIT(ReadWholeBody("Data/BasicData/CommonEvent.dat", kCommonEventLayout), testing::ExitedWithCode(1),
                "CommonEvent.dat");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".broken"));
    EXPECT_NE(ReadFixtureFile(game_ / "Game_ErrorLog.txt").find("Data/BasicData/CommonEvent.dat"), std::string::npos);

    // The name is taken: "x" is appended, and the file already there is left as it was.
    WriteBytesFile(file, damaged);
    EXPECT_EXIT(ReadWholeBody("data/basicdata/commonevent.dat", kCommonEventLayout), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(std::filesystem::exists(game_ / "Data/BasicData/commonevent.dat.brokenx"));
    EXPECT_EQ(ReadFixtureFile(file.string() + ".broken").size(), damaged.size());
    EXPECT_FALSE(std::filesystem::exists(file));

    // Every name up to 16 tries taken: the file stays, the report and the exit still happen.
    WriteBytesFile(file, damaged);
    std::string taken = file.string() + ".broken";
    for (int i = 0; i < 16; ++i, taken += "x") WriteFixtureFile(taken, "taken");
    EXPECT_EXIT(ReadWholeBody("Data/BasicData/CommonEvent.dat", kCommonEventLayout), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(DataFileSchemeTest, DamagedArchiveEntryIsNotRenamed) {
    SetArchiveExtension("yorb");
    DataFileFixture f;
    f.form = DataFileForm::kOlder;
    f.keys = {1, 2, 3};
    f.checkDelta = 5;
    const std::vector<uint8_t> damaged = BuildDataFile(kTileSetLayout, f, Body(50));
    dunro_test::WriteArchive(game_ / "Data.yorb", {{"BasicData/TileSetData.dat", std::string(damaged.begin(), damaged.end())}});
    EXPECT_EXIT(ReadWholeBody("Data/BasicData/TileSetData.dat", kTileSetLayout), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(std::filesystem::exists(game_ / "Data.yorb"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_.path()), std::filesystem::directory_iterator()),
              2);  // the archive and the error log
}
