/*
 * Tests the reading of the tile set data file and the two chip number conversions. Before each
 * test the fixture resets the file layer, points the data folder at "Data/", sets the text code
 * page and UI language to 1 and deletes the Data folder, so no earlier test's file is read. Write
 * wraps a tile set body in the tile set file layout and writes it to kPath. Load runs
 * LoadTileSetFile with stderr captured, because error boxes land there. The cases cover widening
 * of older versions, the file forms and texts, per-tile-set separator errors, failures that leave
 * the list as it was, every truncation, and chip numbering.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "data/files/data_file_header.h"
#include "data/files/tileset.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/game_folder.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/data_file_writer.h"
#include "support/event_data_files.h"
#include "support/tileset_writer.h"
#include "text/text_convert.h"
#include "support/text_count.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::DataFileFixture;
using dunro_test::TileSetDatBody;
using dunro_test::TileSetFixture;

constexpr char kPath[] = "Data/BasicData/TileSetData.dat";

class TileSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder name is set before FixDataFolderPath so that the fixed path is built
        // from "Data/".
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        g_TextCodePage = 1;
        g_UiLanguage = 1;
        // Removing the folder matters to FailuresAndTheirMessages, whose first Load expects no
        // file at all.
        fs::remove_all("Data");
    }
    static void Write(const std::vector<uint8_t>& body, const DataFileFixture& fixture = {}) {
        dunro_test::WriteBytesFile(kPath, dunro_test::BuildDataFile(kTileSetLayout, fixture, body));
    }
    static bool Load(TileSetList& list, std::string& boxes) {
        ::testing::internal::CaptureStderr();
        const bool ok = LoadTileSetFile(list);
        boxes = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    // Old chips 0..n-1 with tags 1..n and attributes from `attributes`.
    static TileSetFixture Chips(std::vector<int32_t> attributes) {
        TileSetFixture t;
        t.name = "set";
        t.chipFiles = {"base.png", "auto1.png"};
        // Tags 1..n let a moved chip be traced by its tag. For example, stored chip 8 carries tag
        // 9, which VersionOneIsWidened finds at index 32.
        for (size_t i = 0; i < attributes.size(); ++i) t.terrainTags.push_back(static_cast<uint8_t>(i + 1));
        t.chipAttributes = std::move(attributes);
        return t;
    }
};

TEST_F(TileSetTest, FreshTileSetAndList) {
    TileSet t;
    // Only the last of the 32 default tags is checked, and it holds 31.
    ASSERT_EQ(t.terrainTags.size(), 32u);
    EXPECT_EQ(t.terrainTags[31], 31);
    EXPECT_EQ(t.chipAttributes, std::vector<int32_t>(32, 0));
    EXPECT_EQ(TileSetList().GetCount(), 1);
}

// Version 1: one attribute byte per chip; old chip 8 moves to chip index 32 with 0x200 added, and
// indexes 8 to 31 are the inserted autotiles.
TEST_F(TileSetTest, VersionOneIsWidened) {
    std::vector<int32_t> attributes(12, 0);
    attributes[3] = 0x01;
    attributes[8] = 0x10;
    attributes[9] = 0x81;
    Write(TileSetDatBody(1, {Chips(attributes)}));
    TileSetList list;
    std::string boxes;
    ASSERT_TRUE(Load(list, boxes)) << boxes;
    EXPECT_EQ(g_TileSetDataVersion, 1);
    ASSERT_EQ(list.GetCount(), 1);
    const TileSet& t = list[0];
    EXPECT_EQ(t.name, "set");
    EXPECT_EQ(t.chipFiles[0], "base.png");
    EXPECT_EQ(t.chipFiles[1], "auto1.png");
    // 12 stored chips plus the 24 inserted autotile slots give 36.
    ASSERT_EQ(t.chipAttributes.size(), 36u);
    EXPECT_EQ(t.chipAttributes[3], 0x01);
    EXPECT_EQ(t.chipAttributes[32], 0x210);
    // Stored chip 9 (0x81) moves to 33 and gets nothing added.
    EXPECT_EQ(t.chipAttributes[33], 0x81);
    for (int i = 8; i < 32; ++i) {
        EXPECT_EQ(t.chipAttributes[i], 0) << i;
        EXPECT_EQ(t.terrainTags[i], 0) << i;
    }
    EXPECT_EQ(t.terrainTags[32], 9);
}

TEST_F(TileSetTest, LaterVersionsWidenLess) {
    struct Case {
        int version;
        size_t size;          // attributes after widening, from 20 stored
        size_t oldChip8At;    // where the stored chip 8 ends up
        size_t oldChip16At;
        int32_t chip8Value;   // stored 0x100
        size_t chipFiles;
    } cases[] = {{2, 44, 32, 40, 0x300, 8}, {3, 36, 8, 32, 0x100, 16}, {4, 20, 8, 16, 0x100, 32}};
    for (const Case& k : cases) {
        std::vector<int32_t> attributes(20, 0);
        attributes[8] = 0x100;
        attributes[16] = 0x7000;
        TileSetFixture t = Chips(attributes);
        t.chipFiles.assign(32, "");
        for (size_t i = 0; i < 32; ++i) t.chipFiles[i] = "f" + std::to_string(i);
        Write(TileSetDatBody(k.version, {t}));
        TileSetList list;
        std::string boxes;
        ASSERT_TRUE(Load(list, boxes)) << k.version;
        const TileSet& read = list[0];
        ASSERT_EQ(read.chipAttributes.size(), k.size) << k.version;
        ASSERT_EQ(read.terrainTags.size(), k.size) << k.version;
        EXPECT_EQ(read.chipAttributes[k.oldChip8At], k.chip8Value) << k.version;
        EXPECT_EQ(read.chipAttributes[k.oldChip16At], 0x7000) << k.version;
        // Stored chip 16 carried tag 17, so its tag moves with its attribute.
        EXPECT_EQ(read.terrainTags[k.oldChip16At], 17) << k.version;
        for (size_t i = 0; i < 32; ++i) {
            const std::string expected = i < k.chipFiles ? "f" + std::to_string(i) : "";
            EXPECT_EQ(read.ChipFile(static_cast<int>(i)), expected) << k.version << " " << i;
        }
    }
}

// Fewer stored chips than the insertion points: padded with zeros first.
TEST_F(TileSetTest, ShortVersionOneTileSetIsPaddedBeforeWidening) {
    Write(TileSetDatBody(1, {Chips({0x10, 0x02, 0x03})}));
    TileSetList list;
    std::string boxes;
    ASSERT_TRUE(Load(list, boxes));
    // Three stored chips are padded to 8 and then widened by 24, giving 32. As with chip 8 in
    // version one, the stored 0x10 reads back as 0x210.
    std::vector<int32_t> attributes(32, 0);
    attributes[0] = 0x210;
    attributes[1] = 0x02;
    attributes[2] = 0x03;
    EXPECT_EQ(list[0].chipAttributes, attributes);
    std::vector<uint8_t> tags(32, 0);
    tags[0] = 1, tags[1] = 2, tags[2] = 3;
    EXPECT_EQ(list[0].terrainTags, tags);
}

TEST_F(TileSetTest, FormsTextsAndTheMapsList) {
    for (DataFileForm form : {DataFileForm::kPlain, DataFileForm::kNewer, DataFileForm::kOlder}) {
        TileSetFixture a = Chips({1, 2});
        a.name = "\x83\x65";  // code page 932
        DataFileFixture fixture;
        fixture.form = form;
        fixture.keys = {3, 0, 250};
        fixture.utf8 = false;
        Write(TileSetDatBody(4, {a, Chips({3})}), fixture);
        // LoadTileSetFile without an argument fills g_Map.tileSets, so the list from the previous
        // form is cleared first.
        g_Map.tileSets = TileSetList();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(LoadTileSetFile()) << static_cast<int>(form);
        // No captured output means no error box in any of the three forms.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(g_Map.tileSets.GetCount(), 2);
        EXPECT_EQ(g_Map.tileSets[0].name, "テ");
        EXPECT_EQ(g_Map.tileSets[1].chipAttributes, std::vector<int32_t>{3});
    }
}

TEST_F(TileSetTest, WrongSeparatorReportsPerTileSetAndGoesOn) {
    TileSetFixture a = Chips({5});
    // Two of the three tile sets have a wrong separator. Two messages are expected, and the sets
    // after them are still read, so one bad set does not stop the file.
    a.separator = 0xFE;
    TileSetFixture b = Chips({6});
    b.separator = 0x00;
    Write(TileSetDatBody(4, {a, b, Chips({7})}));
    TileSetList list;
    std::string boxes;
    ASSERT_TRUE(Load(list, boxes));
    EXPECT_EQ(CountOf(boxes, "Failed to load tile set. The file may be corrupted."), 2u) << boxes;
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list[1].chipAttributes, std::vector<int32_t>{6});
    EXPECT_EQ(list[2].chipAttributes, std::vector<int32_t>{7});
}

TEST_F(TileSetTest, FailuresAndTheirMessages) {
    TileSetList list;
    list[0].name = "before";
    std::string boxes;
    // Missing file and unknown version: false, no message, the list untouched.
    EXPECT_FALSE(Load(list, boxes));
    EXPECT_EQ(boxes, "");
    for (int version : {0, 5}) {
        Write(TileSetDatBody(version, {Chips({1})}));
        EXPECT_FALSE(Load(list, boxes));
        EXPECT_EQ(boxes, "");
        EXPECT_EQ(list[0].name, "before");
    }
    // Wrong end byte: the message, false.
    Write(TileSetDatBody(4, {Chips({1})}, 0xD0));
    EXPECT_FALSE(Load(list, boxes));
    EXPECT_NE(boxes.find("[File read error]"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Failed to load tile set data."), std::string::npos) << boxes;
    // Damaged counts: the same message, the list as it was.
    list = TileSetList();
    list[0].name = "before";
    dunro_test::DataBodyWriter negative;
    // A tile set count of -1.
    negative.Byte(0xD2).Int(-1).Byte(0xCF);
    dunro_test::DataBodyWriter huge;
    // One tile set named "n" with eight empty strings, followed by a count of 0x7FFFFFFF that no
    // data follows.
    huge.Byte(0xD2).Int(1).String("n");
    for (int i = 0; i < 8; ++i) huge.String("");
    huge.Byte(0xFF).Int(0x7FFFFFFF).Byte(0xCF);
    for (const auto& body : {negative.Bytes(), huge.Bytes()}) {
        Write(body);
        EXPECT_FALSE(Load(list, boxes));
        EXPECT_NE(boxes.find("Failed to load tile set data."), std::string::npos) << boxes;
        // On each failure the list keeps its earlier contents.
        EXPECT_EQ(list[0].name, "before");
    }
}

// Opened by its full path, the file is still named from the game folder on, as the databases and
// common events are.
TEST_F(TileSetTest, DamagedFileIsNamedFromTheGameFolder) {
    DataFileFixture fixture;
    fixture.keys = {3, 0, 0};
    // A check delta of 1 makes the check byte wrong, and the run exits with code 1.
    fixture.checkDelta = 1;
    Write(TileSetDatBody(4, {Chips({1})}), fixture);
    const std::string savedFolder = g_GameFolder;
    // With the game folder set to the executable's folder, the data path becomes a full one, yet
    // the message names the file from Data/ on.
    g_GameFolder = GetExeFolder();
    FixDataFolderPath();
    EXPECT_EXIT(LoadTileSetFile(), ::testing::ExitedWithCode(1),
                "The file Data/BasicData/TileSetData\\.dat may be corrupted");
    // The folder is restored, since the exit ran in a child process and later tests read this
    // global.
    g_GameFolder = savedFolder;
    EXPECT_TRUE(fs::exists(std::string(kPath) + ".broken"));
}

TEST_F(TileSetTest, EveryTruncationFails) {
    for (int version = 1; version <= 4; ++version) {
        const std::vector<uint8_t> whole =
            dunro_test::BuildDataFile(kTileSetLayout, {}, TileSetDatBody(version, {Chips({1, 2, 3}), Chips({4})}));
        // Every prefix from 0 bytes up to one byte short of the whole file must fail, in each of
        // the four versions.
        for (size_t size = 0; size < whole.size(); ++size) {
            dunro_test::WriteFilePrefix(kPath, whole, size);
            TileSetList list;
            std::string boxes;
            EXPECT_FALSE(Load(list, boxes)) << version << " " << size;
        }
    }
}

TEST(ChipNumbers, TileCommandNumbers) {
    struct Case {
        int n;
        int index;
    } cases[] = {{0, 0}, {7, 7}, {-11, 8}, {-18, 15}, {-19, 16}, {-34, 31}, {8, 32}, {100, 124}};
    for (const Case& k : cases) EXPECT_EQ(ConvertTileChipNumber(k.n), k.index) << k.n;
}

TEST(ChipNumbers, NumbersThatNameNoChipAreReported) {
    g_GameState = GameState{};
    g_GameState.mainLoopState = 1;  // the reporter is silent outside the main loop
    // These numbers fall in the gap between -1 and -10, below -34, or at the integer limits. Each
    // returns 0 and is named in the error text.
    for (int n : {-5, -1, -10, -35, INT32_MIN, INT32_MAX}) {
        g_GameState.lastErrorText.clear();
        ::testing::internal::CaptureStderr();  // the headless error box
        EXPECT_EQ(ConvertTileChipNumber(n), 0) << n;
        ::testing::internal::GetCapturedStderr();
        EXPECT_NE(g_GameState.lastErrorText.find(std::to_string(n)), std::string::npos)
            << n << ": " << g_GameState.lastErrorText;
    }
    g_GameState = GameState{};
}

TEST(ChipNumbers, VariableNumbering) {
    const BasicData saved = g_BasicData;
    g_BasicData.settingShorts[kBasicDataVersion] = 229;
    g_BasicData.utf8Flag = 1;
    struct Case {
        int n;
        int direction;
        int result;
    } cases[] = {{20, 1, 36}, {15, 1, 15}, {16, 1, 32}, {20, -1, -1}, {31, -1, -1}, {40, -1, 24},
                 {32, -1, 16}, {15, -1, 15}, {20, 0, 20}, {20, 2, 20}};
    for (const Case& k : cases) EXPECT_EQ(ConvertChipNumber(k.n, k.direction), k.result) << k.n << " " << k.direction;
    // Version 230 and up with UTF-8 data: variables already hold chip indexes.
    g_BasicData.settingShorts[kBasicDataVersion] = 230;
    for (const Case& k : cases) EXPECT_EQ(ConvertChipNumber(k.n, k.direction), k.n);
    g_BasicData.utf8Flag = 0;
    // Version 230 without the UTF-8 flag still converts.
    EXPECT_EQ(ConvertChipNumber(20, 1), 36);
    // The saved basic data is restored so later tests see their own settings.
    g_BasicData = saved;
}

}  // namespace
