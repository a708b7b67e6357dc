// Loading maps by id, the far view and loop settings, the layer reload and the map's save block,
// on map files written into the scratch game folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_services.h"
#include "app/map_scene.h"
#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "data/files/data_file_header.h"
#include "data/save/save_buffer.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/data_file_writer.h"
#include "support/database_builder.h"
#include "support/database_files.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/save_buffer_fixture.h"
#include "support/scratch.h"
#include "support/map_writer.h"

namespace {

namespace fs = std::filesystem;

// The text that the setup's error box must contain in the captured stderr when a map file cannot
// be used.
constexpr char kDamaged[] = "is corrupted";

// Little-endian save-body bytes made by hand.
struct Block {
    // The bytes in the order they were added; each call appends, so a chain of calls builds one
    // block.
    std::vector<uint8_t> out;
    // Writes v `times` times, each as four bytes with the low byte first. The cast to uint32_t
    // makes negative values shift without sign bits: -1 gives FF FF FF FF, and 0x01020304 gives 04
    // 03 02 01.
    Block& I32(int32_t v, int times = 1) {
        for (int t = 0; t < times; ++t) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
        return *this;
    }
    Block& U8(int v) {
        out.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The length prefix counts the closing zero byte. For example, "auto" writes 5 and then a, u,
    // t, o, 0, which is nine bytes in all.
    Block& Text(const std::string& text, int times = 1) {
        for (int t = 0; t < times; ++t) {
            I32(static_cast<int32_t>(text.size()) + 1);
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
        }
        return *this;
    }
};

// Returns exactly the bytes that map.Save writes, as captured by SaveWritten, so tests can count
// and compare them.
std::vector<uint8_t> SaveBlock(const Game_Map& map) { return dunro_test::SaveWritten([&] { map.Save(); }); }

// Points the save reader at `bytes` as a save of `version`, then returns Load's result. With
// `setup` true the tests expect the map file on disk to be read as well, for events and, later,
// tiles.
bool LoadBlock(Game_Map& map, const std::vector<uint8_t>& bytes, int version, bool setup) {
    dunro_test::StartSaveReading(bytes, version);
    return map.Load(setup);
}

class MapSetupTest : public ::testing::Test {
protected:
    // The file layer is reset before the game folder is set, and "Data" is removed so that each
    // test sees only the maps it writes. The folder listings are then invalidated so that a cached
    // listing cannot still show removed files.
    void SetUp() override {
        ResetFileLayerForTest();
        SetGameFolderForTest(fs::current_path().string() + "/");
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        fs::remove_all("Data");
        InvalidateFolderListingsUnder(g_GameFolder);
        // The real database is kept here and put back in TearDown, since every test replaces
        // g_SystemDb.
        keptDb_ = g_SystemDb;
        g_SystemDb = Database();
        // One database type with eight fields and four records, ids 0 to 3. The tests use field 0
        // as the map file path, 3 as the loop mode, 4 as the far-view setting and 7 as the
        // far-view text.
        dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003}, 4));
        for (int id = 0; id < 4; ++id) {
            // Record `id` names the file that WriteMap(id, ...) writes, so Setup(id) finds it.
            g_SystemDb.SetString(0, id, 0, "MapData/M" + std::to_string(id) + ".mps");
            g_SystemDb.SetInt(0, id, 1, -2);  // music keeps playing
            g_SystemDb.SetInt(0, id, 2, -2);
            g_SystemDb.SetInt(0, id, 4, -2);  // far view unchanged
        }
        // Tests read a mainLoopState of -1 as the frame loop quitting, so each one starts from 1.
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_SystemState = SystemState();
        g_UiLanguage = 1;
        // Two tilesets. Entry 33 gets 0xF + t, so a map on tileset 1 shows 0x10 there. Every
        // terrain tag equals the tileset number, which shows which tileset the map took.
        map.tileSets.Items().assign(2, TileSet());
        for (int t = 0; t < 2; ++t) {
            TileSet& set = map.tileSets[t];
            const std::string n = std::to_string(t);
            set.chipFiles = {"MapChip/Base" + n + ".png", "MapChip/Auto" + n + ".png"};
            set.chipAttributes.assign(48, 0);
            set.chipAttributes[33] = 0xF + t;
            set.terrainTags.assign(48, static_cast<uint8_t>(t));
        }
    }
    // Restores the database and clears every global a test may have changed, so nothing leaks into
    // the next test.
    void TearDown() override {
        g_SystemDb = keptDb_;
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_CommonEvents = CommonEventList();
        g_SaveBuffer.clear();
    }
    // Map file `id`: w x h cells of value (x + 100 y + 1000 layer), the events given.
    static void WriteMap(int id, int w, int h, const std::vector<MapEventData>& events = {}, int tileSet = 0) {
        // Each cell's value encodes its place. For example, layer 2 at x 9, y 9 holds 9 + 900 +
        // 2000 = 2909, and layer 1 at (1, 1) holds 1101.
        dunro_test::MapFileFixture fixture;
        fixture.map.info.tileSetId = tileSet;
        fixture.map.info.width = w;
        fixture.map.info.height = h;
        fixture.map.ResizeLayers();
        for (int layer = 0; layer < 3; ++layer) {
            for (int x = 0; x < w; ++x) {
                for (int y = 0; y < h; ++y) fixture.map.Cell(layer, x, y) = x + 100 * y + 1000 * layer;
            }
        }
        fixture.map.events = events;
        // Written under the path that record `id` names. The listings are invalidated afterwards
        // so that the new or rewritten file is seen.
        dunro_test::WriteBytesFile("Data/MapData/M" + std::to_string(id) + ".mps",
                                   dunro_test::BuildDataFile(kMapFileLayout, {}, dunro_test::MapFileBody(fixture)));
        InvalidateFolderListingsUnder(g_GameFolder);
    }
    static MapEventData Event(int32_t id, const std::string& name) {
        MapEventData e;
        e.id = id;
        e.name = name;
        return e;
    }

    // This test's own map object, separate from the global g_Map that the MapChangeTest tests use.
    Game_Map map;
    Database keptDb_;
};

TEST_F(MapSetupTest, SetupTakesTheFileTilesetAndEvents) {
    // A 4 x 3 map on tileset 1, where two events share the name "door" with ids 1 and 5.
    WriteMap(2, 4, 3, {Event(1, "door"), Event(2, "sign"), Event(5, "door")}, 1);
    // A stale scroll, so the test can check that Setup clears it.
    map.scrollX = 99;
    map.autotileNames.fill("stale");  // names the tileset does not store are cleared
    map.Setup(2);
    ASSERT_EQ(g_GameState.mainLoopState, 1);
    EXPECT_EQ(map.mapId, 2);
    EXPECT_EQ(map.GetWidth(), 4);
    EXPECT_EQ(map.scrollX, 0);
    // The image name comes from chipFiles[0] of tileset 1 and autotileNames[0] from chipFiles[1].
    // Every later name is empty because the tileset stores only two files.
    EXPECT_EQ(map.tilesetImageName, "MapChip/Base1.png");
    EXPECT_EQ(map.autotileNames[0], "MapChip/Auto1.png");
    EXPECT_EQ(map.autotileNames[1], "");
    EXPECT_EQ(map.autotileNames[30], "");
    // 0xF + 1 = 0x10, the value from tileset 1.
    EXPECT_EQ(map.chipAttributes[33], 0x10);
    EXPECT_EQ(map.tilesetChipAttributes, map.chipAttributes);
    EXPECT_EQ(map.terrainTags[0], 1);
    ASSERT_EQ(map.events.size(), 3u);
    EXPECT_EQ(map.events[1].id, 2);
    EXPECT_EQ(map.events[1].mapId, 2);
    EXPECT_EQ(map.events[1].data->name, "sign");
    EXPECT_EQ(map.eventNameIndex.at("door"), 5);  // of equal names the later id
    EXPECT_EQ(map.scrollRequest, (std::array<int32_t, 6>{0, 0, 0, 0, 4, 4}));
}

TEST_F(MapSetupTest, FarViewSettings) {
    WriteMap(0, 2, 2);
    struct Case {
        int32_t setting;
        const char* text;
        const char* file;
        std::array<int, 3> view;  // number, X speed, Y speed
        int divisor;
        uint8_t changed;
    };
    // The "-3" text is split on line breaks into file, X speed, Y speed and divisor: "bg.png", 2,
    // -1, 3. A text that starts with digits, 123, gives 123 for both speeds and the divisor. An
    // empty text gives number -1 and zeros with no change flag. A plain number such as 4 replaces
    // only the view number.
    const Case cases[] = {
        {-3, "bg.png\r\n2\r\n-1\r\n3", "bg.png", {7, 2, -1}, 3, 1},
        {-3, "", "", {-1, 0, 0}, 0, 0},
        {-3, "123bg.png", "123bg.png", {7, 123, 123}, 123, 1},
        {-2, "bg.png\n1\n1\n1", "old.png", {7, 5, 6}, 9, 0},  // -2 keeps the previous map's
        {4, "", "old.png", {4, 5, 6}, 9, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from the same known values (7, 5, 6 / 9 / "old.png"), so the values a
        // case keeps can be recognised.
        g_SystemState.farView = {7, 5, 6};
        g_SystemState.farViewValue = 9;
        g_SystemState.farViewFile = "old.png";
        g_GameState.bgLayerChanged = 0;
        g_SystemDb.SetInt(0, 0, 4, c.setting);
        g_SystemDb.SetString(0, 0, 7, c.text);
        map.Setup(0);
        EXPECT_EQ(g_SystemState.farViewFile, c.file) << c.text;
        EXPECT_EQ(g_SystemState.farView, c.view) << c.text;
        EXPECT_EQ(g_SystemState.farViewValue, c.divisor) << c.text;
        EXPECT_EQ(g_GameState.bgLayerChanged, c.changed) << c.text;
    }
}

TEST_F(MapSetupTest, LoopModes) {
    WriteMap(0, 2, 2);
    struct Case { int mode; uint8_t x, y; };
    // Mode 1 loops only X, 2 only Y and 3 both. Modes 0 and 4 loop neither.
    for (Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 0, 1}, Case{3, 1, 1}, Case{4, 0, 0}}) {
        g_SystemDb.SetInt(0, 0, 3, c.mode);
        map.Setup(0);
        EXPECT_EQ(map.loopX, c.x) << c.mode;
        EXPECT_EQ(map.loopY, c.y) << c.mode;
    }
}

TEST_F(MapSetupTest, HoldersSurviveMapChangesAndStartWhenTheirConditionTurnsTrue) {
    WriteMap(0, 2, 2);
    WriteMap(1, 3, 3);
    g_CommonEvents = CommonEventList();
    // Indexes 1 and 2 are set up as parallel events; index 2 also needs variable 0 to equal 1.
    g_CommonEvents.Resize(3);
    g_CommonEvents[1].trigger = 0x03;  // parallel always
    g_CommonEvents[2].trigger = 0x22;  // parallel while variable 0 = 1
    g_CommonEvents[2].conditionCode = 2000000;
    g_CommonEvents[2].conditionValue = 1;
    g_Variables = VariableStore();
    g_Variables.variableSets[0].resize(4);
    map.Setup(0);
    // One holder per parallel common event. Only the unconditional one has an interpreter running
    // after setup.
    ASSERT_EQ(map.parallelCommonEvents.size(), 2u);
    ASSERT_EQ(map.parallelCommonEvents[0].interpreters.size(), 1u);
    // Kept by address, so the test can check that the map change reuses the same interpreter
    // object.
    const Game_Interpreter* running = &map.parallelCommonEvents[0].interpreters.front();
    EXPECT_TRUE(map.parallelCommonEvents[1].interpreters.empty());
    map.Setup(1);
    ASSERT_EQ(map.parallelCommonEvents.size(), 2u);
    EXPECT_EQ(&map.parallelCommonEvents[0].interpreters.front(), running);

    // The condition now holds. Update then runs the requested refresh, which starts the second
    // holder's interpreter.
    g_Variables.variableSets[0][0] = 1;
    map.needsRefresh = 1;
    map.Update();
    EXPECT_EQ(map.parallelCommonEvents[1].interpreters.size(), 1u);
    g_Variables = VariableStore();
}

// A tileset the list does not hold and a side of 0 are damage: the frame loop quits.
TEST_F(MapSetupTest, UnusableMapsEndTheGame) {
    struct Case { int w, h, tileSet; };
    // Tileset 9 and tileset -1 fall outside the two-entry list, and the other two cases have a
    // zero side. After each failure the map still reports a width above zero.
    for (Case c : {Case{2, 2, 9}, Case{2, 2, -1}, Case{0, 3, 0}, Case{3, 0, 0}}) {
        WriteMap(3, c.w, c.h, {}, c.tileSet);
        g_GameState.mainLoopState = 1;
        ::testing::internal::CaptureStderr();
        map.Setup(3);
        const std::string boxes = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_GameState.mainLoopState, -1) << c.tileSet;
        EXPECT_NE(boxes.find(kDamaged), std::string::npos) << boxes;
        EXPECT_GT(map.GetWidth(), 0);
    }
    g_GameState.mainLoopState = 1;
    ::testing::internal::CaptureStderr();
    // Record 1 points at M1.mps, which this test never writes.
    map.Setup(1);  // no such file
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_GameState.mainLoopState, -1);
}

// ---- The save block ----

TEST_F(MapSetupTest, BlockRoundTripsByteForByte) {
    WriteMap(0, 3, 2);
    map.Setup(0);
    map.scrollX = 12;
    map.scrollY = -4;
    map.mapData.Cell(1, 2, 1) = 77;  // edited by a tile command
    // The zoom is started and one update run, so zoomTween holds a state that the round trip must
    // carry over.
    map.StartZoom(5, 6, 150, 8);
    map.Update();
    for (int notSaved : {0, 1}) {
        g_SystemState.mapTilesNotSaved = notSaved;
        const std::vector<uint8_t> written = SaveBlock(map);
        // Five ints, the layers, 32 texts (two not empty), 48 attributes, no events, zoom, no extras.
        const size_t texts = 32 * 5 + map.tilesetImageName.size() + map.autotileNames[0].size();
        // With tiles, the layers take 3 x 2 cells x 3 layers x 4 bytes = 72; without them a single
        // int takes their place. The 44 zoom bytes are eleven ints.
        EXPECT_EQ(written.size(), 20 + (notSaved != 0 ? 4u : 72u) + texts + 4 + 48 * 4 + 4 + 44 + 4);
        Game_Map copy;
        // Version 139 is the layout that every current-block load in this file uses.
        ASSERT_TRUE(LoadBlock(copy, written, 139, false));
        EXPECT_EQ(SaveBlock(copy), written);
        EXPECT_EQ(copy.zoomTween, map.zoomTween);
    }
}

// Each map event's character block follows the count; the edited map decides how many events
// there are when the save is loaded.
TEST_F(MapSetupTest, EventBlocksRoundTripAndMeetEditedMaps) {
    // The saved block holds two events; later the file is rewritten with one, two or three events.
    WriteMap(0, 3, 2, {Event(1, "a"), Event(2, "b")});
    map.Setup(0);
    ASSERT_EQ(map.events.size(), 2u);
    map.events[1].x = 5;
    map.events[1].SetCharaChipFile("CharaChip/B.png");
    map.events[1].SetOverlayChip(2, "Over.png");
    const std::vector<uint8_t> written = SaveBlock(map);
    Game_Map copy;
    ASSERT_TRUE(LoadBlock(copy, written, 139, false));
    EXPECT_EQ(SaveBlock(copy), written);
    EXPECT_TRUE(g_GameState.lastErrorText.empty()) << "a record read never warns";

    struct Case {
        const char* what;
        std::vector<MapEventData> nowOnMap;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"fewer events", {Event(1, "a")}, true},
        {"the same events", {Event(1, "a"), Event(2, "b")}, false},
        {"more events", {Event(1, "a"), Event(2, "b"), Event(3, "c")}, false},
    };
    for (const Case& c : cases) {
        WriteMap(0, 3, 2, c.nowOnMap);
        g_GameState.lastErrorText.clear();
        Game_Map loaded;
        // Load with setup reads the map file, which needs the tilesets that the fixture map holds.
        loaded.tileSets = map.tileSets;
        ASSERT_TRUE(LoadBlock(loaded, written, 139, true)) << c.what;
        EXPECT_EQ(!g_GameState.lastErrorText.empty(), c.warns) << c.what;
        // The count is the larger of the saved count (2) and the file's count. The saved state of
        // event index 1 reaches the loaded event in every case.
        ASSERT_EQ(loaded.events.size(), std::max<size_t>(2, c.nowOnMap.size())) << c.what;
        EXPECT_EQ(loaded.events[1].x, 5) << c.what;
        EXPECT_EQ(loaded.events[1].charaChipFile, "CharaChip/B.png") << c.what;
        EXPECT_EQ(loaded.events[1].overlayChips, (std::vector<std::string>{"", "Over.png"})) << c.what;
        if (c.nowOnMap.size() == 3) {
            EXPECT_EQ(loaded.events[2].id, 3) << "a new event keeps its fresh state";
            EXPECT_EQ(loaded.events[2].x, 0);
        }
    }
}

// A save without tiles gets zeros and the flag; the restart takes the file's cells, with the file's
// size even when the file was made smaller since.
TEST_F(MapSetupTest, TilesNotSavedComeFromTheFileWithItsSize) {
    // Saved at 20 x 15 without tiles, then the file is rewritten at 10 x 10 before the load.
    WriteMap(0, 20, 15);
    map.Setup(0);
    g_SystemState.mapTilesNotSaved = 1;
    const std::vector<uint8_t> written = SaveBlock(map);
    WriteMap(0, 10, 10);
    Game_Map loaded;
    loaded.tileSets = map.tileSets;
    ASSERT_TRUE(LoadBlock(loaded, written, 139, true));
    EXPECT_EQ(g_GameState.mapLoadedByte, 1);
    EXPECT_EQ(loaded.GetWidth(), 20);
    // The load keeps the saved size but fills the cells with zeros; mapLoadedByte marks that they
    // still have to come from the file.
    EXPECT_EQ(loaded.mapData.Cell(2, 19, 14), 0);
    loaded.ReloadLayers(loaded.mapId);
    EXPECT_EQ(loaded.GetWidth(), 10);
    EXPECT_EQ(loaded.GetHeight(), 10);
    // Read from the rewritten file: 9 + 100 x 9 + 1000 x 2 = 2909.
    EXPECT_EQ(loaded.mapData.Cell(2, 9, 9), 2909);
    // 39 wraps on the 10-cell size of the file, not on the saved 20, and lands on cell (9, 9). The
    // chip index is the cell value plus 32.
    EXPECT_EQ(loaded.GetChipIndex(39, 39, 2), 2909 + 32);  // wraps on the file's size

    g_SystemState.mapTilesNotSaved = 0;
    // A block saved with tiles loads with mapLoadedByte back at 0.
    ASSERT_TRUE(LoadBlock(loaded, SaveBlock(loaded), 139, true));
    EXPECT_EQ(g_GameState.mapLoadedByte, 0);
}

// An older block: id 0, scroll, size and layers from 105, names, N attributes, no events, zoom from
// 114, no extras.
Block OldBlock(int version, const std::vector<int32_t>& attributes, int names) {
    // The first three ints are the map id, scroll X 8 and scroll Y 16. From version 105 on, a 1 x
    // 1 size follows, with three layer cells of 5.
    Block b;
    b.I32(0).I32(8).I32(16);
    if (version >= 105) b.I32(1).I32(1).I32(5, 3);
    // The image name comes first, then `names` copies of "auto", which fill autotileNames from
    // index 0.
    b.Text("Saved.png").Text("auto", names);
    b.I32(static_cast<int32_t>(attributes.size()));
    for (int32_t a : attributes) {
        // Up to version 99 each attribute is one byte; later versions use four.
        if (version <= 99) {
            b.U8(a);
        } else {
            b.I32(a);
        }
    }
    b.I32(0);
    // The zoom takes eleven ints, which is 44 bytes, and a version below 114 leaves it out.
    if (version >= 114) b.I32(0, 4).I32(100, 2).I32(0, 4).I32(100);
    b.I32(0);
    return b;
}

TEST_F(MapSetupTest, OlderBlocks) {
    WriteMap(0, 2, 2);
    // 104: no size or layers; the file's stay.
    ASSERT_TRUE(LoadBlock(map, OldBlock(104, {}, 7).out, 104, true));
    EXPECT_EQ(map.mapData.Cell(1, 1, 1), 1101);
    EXPECT_EQ(map.scrollY, 16);

    // 137: 48 entries become 64, sixteen zeros at 16.
    std::vector<int32_t> attributes(48);
    for (int i = 0; i < 48; ++i) attributes[static_cast<size_t>(i)] = i + 1;
    // Each value is its index plus one, so the move can be seen. Entry 15 keeps 16, entries 16 to
    // 31 become zero, and the old entry 16, with value 17, moves to index 32.
    ASSERT_TRUE(LoadBlock(map, OldBlock(137, attributes, 15).out, 137, true));
    ASSERT_EQ(map.chipAttributes.size(), 64u);
    EXPECT_EQ(map.chipAttributes[15], 16);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(map.chipAttributes[static_cast<size_t>(i)], 0);
    EXPECT_EQ(map.chipAttributes[32], 17);
    EXPECT_EQ(map.mapData.Cell(2, 0, 0), 5);

    // 110: seven names; the attributes come from the tileset again.
    map.tileSets[0].chipFiles.resize(9);
    map.tileSets[0].chipFiles[8] = "kept";  // set up from the tileset, not in the block
    ASSERT_TRUE(LoadBlock(map, OldBlock(110, {1, 2, 3}, 7).out, 110, true));
    EXPECT_EQ(map.autotileNames[6], "auto");
    EXPECT_EQ(map.autotileNames[7], "kept");
    EXPECT_EQ(map.tilesetImageName, "Saved.png");
    // In a version-110 block the loaded attributes (1, 2, 3) do not survive; the map takes the
    // tileset's attributes.
    EXPECT_EQ(map.chipAttributes, map.tileSets[0].chipAttributes);

    // 99: one byte each, replacing only the low byte (seen where no tileset is copied over it).
    Game_Map copy;
    // Tileset 5 does not exist in this map's empty list, so no tileset attributes overwrite the
    // loaded bytes.
    copy.mapData.info.tileSetId = 5;
    copy.chipAttributes = {0x1200, 0x3400};
    const std::vector<uint8_t> old = OldBlock(99, {0x05, 0x06, 0x07}, 7).out;
    ASSERT_TRUE(LoadBlock(copy, old, 99, false));
    // The reader stopped exactly at the end of the block.
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(old.size()));
    // Each byte replaces only the low byte of an existing entry (0x1200 becomes 0x1205). An entry
    // the map did not have takes the bare byte.
    EXPECT_EQ(copy.chipAttributes, (std::vector<int32_t>{0x1205, 0x3406, 0x07}));
}

TEST_F(MapSetupTest, ShortOrOversizedBlocksAreRefused) {
    Game_Map small;
    small.mapData.info.width = 1;
    small.mapData.info.height = 1;
    small.mapData.ResizeLayers();
    small.chipAttributes = {1, 2};
    const std::vector<uint8_t> whole = SaveBlock(small);
    // Every prefix shorter than the whole block has to fail and raise the overrun flag; a cut of 0
    // is the empty block.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        Game_Map target;
        EXPECT_FALSE(LoadBlock(target, std::vector<uint8_t>(whole.begin(), whole.begin() + cut), 139, false)) << cut;
        EXPECT_EQ(g_SaveOverrun, 1) << cut;
    }

    struct Case { const char* what; Block block; };
    std::vector<Case> cases;
    // 65,536 x 65,536 cells x 3 layers x 4 bytes claims far more than the 1,024 layer bytes
    // present.
    cases.push_back({"sides of 65,536 with 1 KiB of layers", Block().I32(0, 3).I32(65536, 2).I32(1, 256)});
    // 100 x 100 x 3 x 4 = 120,000 bytes claimed, which is more than the bytes that follow.
    cases.push_back({"100 x 100 with 1 KiB of layers", Block().I32(0, 3).I32(100, 2).I32(1, 256)});
    cases.push_back({"a zero side", Block().I32(0, 3).I32(0).I32(5).I32(-1)});
    // Counts of 0x7FFFFFFF have to be refused as too large for the bytes left.
    cases.push_back({"2^31 - 1 attributes", Block().I32(0, 3).I32(1, 2).I32(-1).Text("", 32).I32(0x7FFFFFFF)});
    cases.push_back({"2^31 - 1 events", Block().I32(0, 3).I32(1, 2).I32(-1).Text("", 32).I32(0).I32(0x7FFFFFFF)});
    for (Case& c : cases) {
        // Adds 1,200 zero bytes, so each block has data after its header but still far less than
        // its counts claim.
        c.block.I32(0, 300);
        Game_Map target;
        EXPECT_FALSE(LoadBlock(target, c.block.out, 139, false)) << c.what;
        EXPECT_EQ(g_SaveOverrun, 1) << c.what;
    }
}

// ---- The map change of the frame ----

class NoFrameServices : public FrameServices {
public:
    int NowMs() override { return 0; }
    int64_t NowMicros() override { return 0; }
    int WaitMs(int) override { return 0; }
    int ProcessMessages() override { return 0; }
    int PresentScreen() override { return 0; }
};

class MapChangeTest : public MapSetupTest {
protected:
    void SetUp() override {
        MapSetupTest::SetUp();
        // These tests work on the global map and player, so both are reset here and again in
        // TearDown, and the fixture's tilesets are copied in.
        g_Map = Game_Map();
        g_Map.tileSets = map.tileSets;
        g_Player = Game_Player();
    }
    void TearDown() override {
        g_Map = Game_Map();
        g_Player = Game_Player();
        MapSetupTest::TearDown();
    }
    // Sets the request fields that ChangeMapIfRequested reads.
    void Transfer(int id, int x, int y) {
        g_GameState.transferPending = 1;
        g_GameState.requestedMap = id;
        g_GameState.requestedX = x;
        g_GameState.requestedY = y;
    }
    NoFrameServices services;
};

TEST_F(MapChangeTest, ATransferWithinTheMapKeepsEventsAndSprites) {
    WriteMap(0, 4, 4, {Event(1, "door"), Event(2, "sign")});
    MapScene scene(services);
    Transfer(0, 6, 2);
    // The first change builds one sprite per event, each pointing at that event of the live map.
    scene.ChangeMapIfRequested();
    ASSERT_EQ(g_Map.mapId, 0);
    ASSERT_EQ(scene.eventSprites.size(), 2u);
    EXPECT_EQ(scene.eventSprites[1].character, &g_Map.events[1]);
    EXPECT_EQ(g_GameState.transferPending, 0);
    EXPECT_EQ(g_Player.x, 6);
    const Game_Event* kept = &g_Map.events[0];

    // A transfer to the same map: the event objects and the sprites that point at them stay at the
    // same addresses.
    Transfer(0, 8, 4);
    scene.ChangeMapIfRequested();
    EXPECT_EQ(&g_Map.events[0], kept);
    EXPECT_EQ(scene.eventSprites[0].character, kept);
    EXPECT_EQ(g_Player.y, 4);
    EXPECT_EQ(g_Map.needsRefresh, 0);  // the change's update refreshed the pages
}

TEST_F(MapChangeTest, AMissingMapQuitsWithoutRebuildingTheSprites) {
    WriteMap(0, 4, 4, {Event(1, "door")});
    MapScene scene(services);
    Transfer(0, 0, 0);
    scene.ChangeMapIfRequested();
    ASSERT_EQ(scene.eventSprites.size(), 1u);
    // Map 3's file was never written, so this change fails.
    Transfer(3, 2, 2);
    ::testing::internal::CaptureStderr();
    scene.ChangeMapIfRequested();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_GameState.mainLoopState, -1);
    EXPECT_EQ(scene.eventSprites.size(), 1u);
    // The player is still at 0 from the first transfer.
    EXPECT_EQ(g_Player.x, 0);  // the change stopped before placing the player
}

// A door: the event that moved the player to another map ends there, and the records of the map it
// ran from go with it, not when some later event starts.
TEST_F(MapChangeTest, AnEventThatLeftItsMapLetsGoOfThatMapWhenItEnds) {
    MapEventData door = Event(1, "door");
    door.pages[0].conditions.trigger = 1;  // starts by itself
    door.pages[0].commands = {dunro_test::Cmd(130, {-1, 1, 1, 1}), dunro_test::Cmd(-1)};
    WriteMap(0, 4, 4, {door});
    WriteMap(1, 4, 4);
    MapScene scene(services);
    Transfer(0, 0, 0);
    scene.ChangeMapIfRequested();
    ASSERT_EQ(g_Map.events.size(), 1u);
    // A weak pointer, so it shows whether anything still holds the record of the map that was
    // left.
    const std::weak_ptr<const MapEventData> record = g_Map.events[0].data;
    for (int frame = 0; frame < 3; ++frame) {
        // The per-frame command count is cleared so that each frame can run the door's commands.
        g_GameState.commandsPerFrame = 0;
        scene.UpdateAndDrawFrame();
    }
    ASSERT_EQ(g_Map.mapId, 1);
    EXPECT_FALSE(g_SystemState.mainInterpreter.IsRunning());
    EXPECT_TRUE(record.expired()) << "the idle main interpreter still holds the map it left";
}

// A load whose save held no tiles takes the file's at the restart that completes it, and only then:
// a later restart (the test-play data reload) keeps tiles a command has rewritten since.
TEST_F(MapChangeTest, TilesOfATileLessLoadComeFromTheFileOnce) {
    WriteMap(0, 4, 4);
    g_Map.Setup(0);
    // The load left a zero here; the file holds 1 + 200 = 201.
    g_Map.mapData.Cell(0, 1, 2) = 0;  // what the load left
    g_GameState.mapLoadedByte = 1;
    MapScene scene(services);
    g_GameState.g_RestartPending = 1;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(g_Map.mapData.Cell(0, 1, 2), 201);
    EXPECT_EQ(g_GameState.mapLoadedByte, 0);

    // A command has rewritten the cell. The second restart finds mapLoadedByte at 0 and leaves the
    // cell as it is.
    g_Map.mapData.Cell(0, 1, 2) = 77;
    g_GameState.g_RestartPending = 1;
    scene.UpdateAndDrawFrame();
    EXPECT_EQ(g_Map.mapData.Cell(0, 1, 2), 77);
}

// A load or a data reload may come from a command of the very event or holder being updated: what
// they replace lives on until the next map update.
TEST_F(MapChangeTest, ReplacedEventsAndHoldersOutliveTheUpdateThatReplacedThem) {
    WriteMap(0, 4, 4, {Event(1, "door")});
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(2);
    g_CommonEvents[1].trigger = 0x03;
    g_Map.Setup(0);
    // Addresses are taken before the reset; the test then reads through them after the map has
    // been replaced.
    const Game_Event* event = &g_Map.events[0];
    const Game_Interpreter* interp = &g_Map.parallelCommonEvents[0].interpreters.front();
    g_Map.Reset();
    EXPECT_TRUE(g_Map.events.empty());
    g_Map = Game_Map();  // they belong to the live map object: a fresh map moved in keeps them
    g_Map.tileSets = map.tileSets;
    EXPECT_EQ(event->data->name, "door");  // still alive (the sanitizer build checks the reads)
    EXPECT_FALSE(interp->IsRunning());
    g_Map.Setup(0);
    g_Map.Update();  // nothing of the old ones runs now: they go
    EXPECT_EQ(g_Map.events.size(), 1u);
}

// The test-play reload reads the data again and sets the map up anew, where the player stands.
TEST_F(MapChangeTest, DataReloadKeepsTheScrollAndTheVariableDatabase) {
    const Database keptUser = g_UserDb;
    const Database keptVariant = g_VariantDb;
    const fs::path dir = dunro_test::MakeScratchDir("reload");
    dunro_test::DemoGameOptions options;
    CommonEvent parallel;
    parallel.trigger = 0x03;
    parallel.commands = {dunro_test::MakeEventCommand({0})};
    options.commonEvents = {parallel};
    // A demo game with one unconditional parallel common event, written into its own scratch
    // folder.
    ASSERT_TRUE(dunro_test::WriteDemoGame(dir.string(), options));
    SetGameFolderForTest(dir.string() + "/");
    FixDataFolderPath();
    InvalidateFolderListingsUnder(g_GameFolder);
    LoadAllDatabases(false);
    g_CommonEvents = CommonEventList();
    g_CommonEvents.EnsureOne();
    ASSERT_EQ(LoadCommonEventFile(), DataFileLoad::kLoaded);
    ASSERT_TRUE(LoadTileSetFile());
    g_Map.Setup(0);
    ASSERT_EQ(g_GameState.mainLoopState, 1);
    ASSERT_EQ(g_Map.parallelCommonEvents.size(), 1u);
    const Game_Interpreter* before = &g_Map.parallelCommonEvents[0].interpreters.front();
    g_Map.scrollX = 44;
    g_Map.scrollY = 12;
    // A variable-database value that the reload must not overwrite.
    g_VariantDb.SetInt(0, 1, 0, 4321);
    CommandList running = {dunro_test::MakeEventCommand({0}), dunro_test::MakeEventCommand({-1})};
    // The main interpreter is running when the reload starts; afterwards it must be stopped.
    g_SystemState.mainInterpreter.Start(&running, -1, 0);

    g_Map.ReloadGameData();
    EXPECT_EQ(g_GameState.mainLoopState, 1);
    EXPECT_EQ(g_Map.mapId, 0);
    EXPECT_EQ(g_Map.scrollX, 44);
    EXPECT_EQ(g_Map.scrollY, 12);
    EXPECT_EQ(g_VariantDb.GetInt(0, 1, 0), 4321);
    ASSERT_EQ(g_Map.parallelCommonEvents.size(), 1u);
    // The reload creates a new holder, at a different address from the one before.
    EXPECT_NE(&g_Map.parallelCommonEvents[0].interpreters.front(), before);
    EXPECT_FALSE(g_SystemState.mainInterpreter.IsRunning());
    g_Map.Update();  // the old holders go here
    // The user and variable databases are put back, since this test loaded the demo game's copies.
    g_UserDb = keptUser;
    g_VariantDb = keptVariant;
}

}  // namespace
