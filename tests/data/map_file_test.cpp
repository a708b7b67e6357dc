/*
 * Tests loading map files through MapData::Load and LoadFromMemory. Each test case starts from a
 * fresh "Data/" folder made in SetUp, writes a file either built by the test helpers or typed out
 * byte by byte, and loads it with stderr captured so the error boxes can be checked. Cases cover
 * both header forms and text encodings, event sorting, layer sizing and its limits, refused names,
 * format bytes, truncation, defaults, and events shared between copies of a MapData until one copy
 * edits them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/files/data_file_header.h"
#include "data/files/map_data.h"
#include "localisation/localize.h"
#include "services/startup_state.h"
#include "support/data_file_writer.h"
#include "support/event_command_writer.h"
#include "support/event_data_files.h"
#include "support/map_writer.h"
#include "text/text_convert.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::DataFileFixture;
using dunro_test::MapFileBody;
using dunro_test::MapFileFixture;

// The tail of the message every damaged or wrong-format load shows; tests search the captured
// stderr for it rather than comparing whole boxes.
constexpr char kFormatMessage[] = "is corrupted\nor is not in the correct format.";

class MapFileTest : public ::testing::Test {
protected:
    // The file layer and the folder globals are reset first, so a path fixed by an earlier test
    // cannot leak into this one.
    void SetUp() override {
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        // Pinned here so that text conversion and messages do not depend on what an earlier test
        // left in these globals.
        g_TextCodePage = 1;
        g_UiLanguage = 1;
        // Deleting what earlier tests wrote makes a missing file really missing, which
        // MissingEmptyAndRefusedNames relies on.
        fs::remove_all("Data");
    }
    // The body is wrapped in the map layout's header by BuildDataFile; a default fixture gives the
    // default form, keys and encoding.
    static void Write(const std::string& name, const std::vector<uint8_t>& body, const DataFileFixture& fixture = {}) {
        dunro_test::WriteBytesFile("Data/" + name, dunro_test::BuildDataFile(kMapFileLayout, fixture, body));
    }
    // Returns true only for kLoaded, so every other DataFileLoad result counts as failure, and
    // hands back everything printed to stderr during the load.
    static bool Load(MapData& map, const std::string& name, std::string& boxes) {
        ::testing::internal::CaptureStderr();
        const bool ok = map.Load(name) == DataFileLoad::kLoaded;
        boxes = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    // Only id and name are set; every other field keeps MapEventData's defaults, which
    // DefaultsAndClear shows include one page.
    static MapEventData Event(int32_t id, const std::string& name) {
        MapEventData e;
        e.id = id;
        e.name = name;
        return e;
    }
    // Two events, the second with two pages, a route and a longer program.
    static MapFileFixture Sample() {
        MapFileFixture f;
        f.map.info.name = "sample";
        f.map.info.tileSetId = 3;
        f.map.info.width = 2;
        f.map.info.height = 3;
        // Layers are sized from width and height before being filled: 3 layers of 2 x 3 gives 18
        // cells.
        f.map.ResizeLayers();
        // Cell i holds i * 7 (0, 7, ... 119), so every cell differs and a cell read into the wrong
        // place shows up.
        for (size_t i = 0; i < f.map.layers.size(); ++i) f.map.layers[i] = static_cast<int32_t>(i * 7);
        MapEventData a = Event(1, "a");
        MapEventData b = Event(2, "b");
        b.pageCount = 2;
        b.pages.resize(2);
        b.pages[1].graphicFile = "hero.png";
        b.pages[1].route.commands.resize(1);
        b.pages[1].route.commands[0].SetArgs({1, 2});
        // The second command is the page's last; after a load it is read back with args[0] of -1,
        // as checked below.
        b.pages[1].commands = {dunro_test::MakeEventCommand({101}, {"hello"}), dunro_test::MakeEventCommand({0})};
        b.extraBytes = {1, 2, 3, 4};
        f.map.events = {a, b};
        return f;
    }
};

// Written byte by byte from the file's tables: a plain header, a 1 x 2 map, one event, one page.
TEST_F(MapFileTest, HandMadePlainMapFile) {
    // The six cell ints are three layers of two cells each. The page's single extra byte comes
    // before the page end marker.
    const std::vector<uint8_t> file = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'Y', 'O', 'R', 'B', 'M', 0, 'U', 0, 0, 0,  // header
        0, 0, 0, 0, 'e',                                                          // unused int, format
        2, 0, 0, 0, 'm', 0,                                                       // name "m"
        2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,  // tileset 2, width 1, height 2, one event
        1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0,  // the six cells
        0x6F, 0, 0, 0, 0, 4, 0, 0, 0,                    // event marker, unused int, id 4
        3, 0, 0, 0, 'e', 'v', 0, 0, 0, 0, 0, 1, 0, 0, 0,  // name "ev", x 0, y 1
        1, 0, 0, 0, 0, 0, 0, 0,                          // one page, no extra bytes
        0x79, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0,     // page marker, tile -1, empty file
        8, 1, 255, 0, 1, 0x21, 0x20, 0x20, 0x20,         // direction .. blend, trigger 1, flags
        5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // left codes
        6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // right codes
        3, 3, 3, 0, 3, 2, 0, 0, 0, 0,                    // route without commands
        1, 0, 0, 0, 1, 0x65, 0, 0, 0, 0, 0, 0,           // one command, code 101
        1, 0, 0, 0, 9, 0x7A,                             // extra byte 9, page end
        0x70, 0x66};                                     // event end, map end
    // Written directly rather than through Write, because the bytes already include their own
    // header.
    dunro_test::WriteBytesFile("Data/MapData/tiny.mps", file);
    MapData map;
    std::string boxes;
    ASSERT_TRUE(Load(map, "MapData/tiny.mps", boxes)) << boxes;
    EXPECT_EQ(map.info.name, "m");
    EXPECT_EQ(map.info.tileSetId, 2);
    EXPECT_EQ(map.info.width, 1);
    EXPECT_EQ(map.info.height, 2);
    // The layers are stored one after another: Cell(2, 0, 1) reads index 2 * 2 + 1 = 5 of the six
    // stored ints, which holds 6.
    EXPECT_EQ(map.Cell(0, 0, 0), 1);
    EXPECT_EQ(map.Cell(0, 0, 1), 2);
    EXPECT_EQ(map.Cell(1, 0, 0), 3);
    EXPECT_EQ(map.Cell(2, 0, 1), 6);
    ASSERT_EQ(map.events.size(), 1u);
    const MapEventData& e = map.events[0];
    EXPECT_EQ(e.id, 4);
    EXPECT_EQ(e.name, "ev");
    EXPECT_EQ(e.y, 1);
    ASSERT_EQ(e.pages.size(), 1u);
    const EventPage& p = e.pages[0];
    EXPECT_EQ(p.tileId, -1);
    EXPECT_EQ(p.direction, 8);
    EXPECT_EQ(p.opacity, 255);
    EXPECT_EQ(p.conditions.trigger, 1);
    EXPECT_EQ(p.conditions.flags[0], 0x21);
    EXPECT_EQ(p.conditions.leftCodes[0], 5);
    EXPECT_EQ(p.conditions.rightCodes[0], 6);
    ASSERT_EQ(p.commands.size(), 1u);
    // The page's only command, and so its last, was stored with 101 but is read back as -1.
    EXPECT_EQ(p.commands[0].args[0], -1);
    // A single stored extra byte comes back padded with zeros to three; PagesAndExtraBytes shows
    // that five stored bytes stay five.
    EXPECT_EQ(p.extraBytes, (std::vector<uint8_t>{9, 0, 0}));
}

TEST_F(MapFileTest, EveryFormReadsTheSame) {
    const MapFileFixture sample = Sample();
    // Two forms times two encodings give four files with the same body and the same keys; each
    // must load to the same sample.
    for (DataFileForm form : {DataFileForm::kPlain, DataFileForm::kOlder}) {
        for (bool utf8 : {true, false}) {
            DataFileFixture fixture;
            fixture.form = form;
            fixture.keys = {9, 0, 0x90};
            fixture.utf8 = utf8;
            // The same file name is rewritten each round, so each load reads the file written just
            // before it.
            Write("m.mps", MapFileBody(sample), fixture);
            MapData map;
            std::string boxes;
            ASSERT_TRUE(Load(map, "m.mps", boxes)) << boxes;
            EXPECT_EQ(map.info.name, "sample");
            EXPECT_EQ(map.layers, sample.map.layers);
            ASSERT_EQ(map.events.size(), 2u);
            const MapEventData& b = map.events[1];
            EXPECT_EQ(b.extraBytes, (std::vector<uint8_t>{1, 2, 3, 4}));
            ASSERT_EQ(b.pages.size(), 2u);
            EXPECT_EQ(b.pages[1].graphicFile, "hero.png");
            EXPECT_TRUE(std::ranges::equal(b.pages[1].route.commands[0].Args(), std::vector<int32_t>{1, 2}));
            EXPECT_EQ(b.pages[1].commands[0].texts[0], "hello");
            EXPECT_EQ(b.pages[1].commands[1].args[0], -1);
        }
    }
}

TEST_F(MapFileTest, CodePageTextsAreConverted) {
    MapFileFixture f = Sample();
    // With utf8 off, these bytes are stored as they are and read in the code page set in SetUp;
    // Edit(0) gives a writable record of the event list.
    f.map.info.name = "\x83\x65";
    f.map.events.Edit(0).name = "\x83\x65";
    DataFileFixture fixture;
    fixture.utf8 = false;
    Write("m.mps", MapFileBody(f), fixture);
    MapData map;
    std::string boxes;
    ASSERT_TRUE(Load(map, "m.mps", boxes));
    EXPECT_EQ(map.info.name, "テ");
    EXPECT_EQ(map.events[0].name, "テ");
}

TEST_F(MapFileTest, LayersStoredAsMinusOneStayEmpty) {
    MapFileFixture f = Sample();
    // The fixture stores -1 where the layers would go, instead of the cells.
    f.layersAsMinusOne = true;
    Write("m.mps", MapFileBody(f));
    MapData map;
    std::string boxes;
    ASSERT_TRUE(Load(map, "m.mps", boxes)) << boxes;
    // All 18 cells come back as kEmptyCell, not as the sample's stored values.
    EXPECT_EQ(map.layers, std::vector<int32_t>(2 * 3 * 3, MapData::kEmptyCell));
    // Reading went on 4 bytes later: the events are whole.
    ASSERT_EQ(map.events.size(), 2u);
    EXPECT_EQ(map.events[1].pages[1].graphicFile, "hero.png");
}

TEST_F(MapFileTest, EventsSortedByIdEqualIdsInFileOrder) {
    MapFileFixture f = Sample();
    // Two events share id 2; the sort must be stable and keep "first two" ahead of "second two".
    f.map.events = {Event(5, "five"), Event(2, "first two"), Event(9, "nine"), Event(2, "second two")};
    Write("m.mps", MapFileBody(f));
    MapData map;
    std::string boxes;
    ASSERT_TRUE(Load(map, "m.mps", boxes));
    ASSERT_EQ(map.events.size(), 4u);
    const char* names[] = {"first two", "second two", "five", "nine"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(map.events[i].name, names[i]) << i;
    // A duplicated id resolves to the first of its events (index 0, not 1); an absent id such as 3
    // gives -1.
    EXPECT_EQ(map.FindEventIndex(2), 0);
    EXPECT_EQ(map.FindEventIndex(9), 3);
    EXPECT_EQ(map.FindEventIndex(3), -1);
}

TEST_F(MapFileTest, PagesAndExtraBytes) {
    MapFileFixture f = Sample();
    // With pageCount 0 no page is stored, yet the loaded record still holds one default page.
    MapEventData none = Event(1, "no pages");
    none.pageCount = 0;
    none.extraBytes = {8};
    MapEventData one = Event(2, "one byte");
    one.pages[0].extraBytes = {7};
    one.pages[0].conditions.trigger = 3;
    MapEventData many = Event(3, "five bytes");
    many.pages[0].extraBytes = {1, 2, 3, 4, 5};
    f.map.events = {none, one, many};
    Write("m.mps", MapFileBody(f));
    MapData map;
    std::string boxes;
    ASSERT_TRUE(Load(map, "m.mps", boxes));
    // at(0) throws if there are no pages, so a missing default page fails the test instead of
    // reading out of range.
    const EventPage& fresh = map.events[0].pages.at(0);
    EXPECT_EQ(map.events[0].pages.size(), 1u);
    EXPECT_EQ(map.events[0].pageCount, 0);
    EXPECT_EQ(fresh.conditions.trigger, 0);
    // 0x20 is the value the page-condition tests treat as a free first slot, so the default page
    // has no conditions.
    EXPECT_EQ(fresh.conditions.flags[0], 0x20);
    ASSERT_EQ(fresh.commands.size(), 1u);
    EXPECT_EQ(fresh.commands[0].args, std::vector<int32_t>{0});
    EXPECT_EQ(map.events[0].extraBytes, std::vector<uint8_t>{8});
    // One stored byte is padded to three, like the hand-made file's.
    EXPECT_EQ(map.events[1].pages[0].extraBytes, (std::vector<uint8_t>{7, 0, 0}));
    EXPECT_EQ(map.events[1].pages[0].conditions.trigger, 3);
    EXPECT_EQ(map.events[2].pages[0].extraBytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(MapFileTest, FormatBytes) {
    // Only 'e' and 'f' load. Case matters, so 'E' is refused, as are 'g' and 0.
    for (int format : {int('e'), int('f'), int('g'), int('E'), 0}) {
        MapFileFixture f = Sample();
        f.format = format;
        Write("m.mps", MapFileBody(f));
        MapData map;
        std::string boxes;
        const bool ok = Load(map, "m.mps", boxes);
        // A refused format shows the map-move box and names the file together with the format
        // message.
        EXPECT_EQ(ok, format == 'e' || format == 'f') << format;
        if (!ok) {
            EXPECT_NE(boxes.find("[Map move error]"), std::string::npos) << boxes;
            EXPECT_NE(boxes.find("Error: Map Data m.mps " + std::string(kFormatMessage)), std::string::npos) << boxes;
        }
    }
}

// The name comes from a database cell events can write: names leading out of the game folder are
// refused like missing files.
TEST_F(MapFileTest, MissingEmptyAndRefusedNames) {
    // The file sits in the parent of the working folder, outside the game folder. The process id
    // in the name keeps parallel runs from clashing.
    const fs::path outside = fs::current_path().parent_path() / ("dunro-outside-" + std::to_string(getpid()) + ".mps");
    dunro_test::WriteBytesFile(outside, dunro_test::BuildDataFile(kMapFileLayout, {}, MapFileBody(Sample())));
    fs::create_directories("Data");
    // A link inside Data that points outside it must be refused like a missing file, even though
    // its target is a valid map.
    fs::create_symlink(outside, "Data/link.mps");
    Write("good.mps", MapFileBody(Sample()));

    MapData map;
    std::string boxes;
    // An empty name gets its own read-error box, separate from the "not present" message below.
    EXPECT_FALSE(Load(map, "", boxes));
    EXPECT_NE(boxes.find("[Read Error]"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Attemtped to move to map without map file name."), std::string::npos) << boxes;
    // These are a missing file, a link out, a relative climb out, and a path that enters MapData
    // and then climbs above Data. The last one is refused even though Data/good.mps exists.
    for (const std::string& name : {std::string("none.mps"), std::string("link.mps"),
                                   "../../" + outside.filename().string(), std::string("MapData/../../good.mps")}) {
        map.info.name = "kept";
        EXPECT_FALSE(Load(map, name, boxes)) << name;
        EXPECT_NE(boxes.find("Map file name "), std::string::npos) << boxes;
        EXPECT_NE(boxes.find(name + " not present"), std::string::npos) << boxes;
        // A refused name changes nothing, unlike a damaged file, which EveryTruncationFails shows
        // is reset.
        EXPECT_EQ(map.info.name, "kept");  // nothing read, nothing reset
    }
    // The good file still loads afterwards, so the refusals above come from the names and not from
    // a broken setup.
    EXPECT_TRUE(Load(map, "good.mps", boxes));
    fs::remove(outside);
}

// The layers are sized from the file before anything is read: sides beyond the cap, or stored
// layers larger than the bytes left, are damage.
TEST_F(MapFileTest, ImpossibleSizesAreRefusedBeforeAllocating) {
    // A side of 10001 is refused, while 10000 x 400 with 4-byte layers loads. 10000 x 10000 is
    // refused although both sides are within the cap. 100 x 100 stored in full needs 3 * 100 * 100
    // * 4 = 120,000 bytes that the emptied layers never wrote.
    struct Case {
        int32_t width;
        int32_t height;
        bool minusOne;
        bool ok;
    } cases[] = {{1000000, 1000000, true, false}, {1000000, 1000000, false, false}, {10001, 1, true, false},
                 {10000, 10000, true, false},     {-1, 5, true, false},             {5, -1, false, false},
                 {100, 100, false, false},        {10000, 400, true, true},         {0, 0, false, true}};
    for (const Case& k : cases) {
        MapFileFixture f;
        f.map.info.width = k.width;
        f.map.info.height = k.height;
        f.map.layers.clear();
        f.layersAsMinusOne = k.minusOne;
        Write("m.mps", MapFileBody(f));
        MapData map;
        std::string boxes;
        // Each case rewrites m.mps, and the failures must all show the format message.
        EXPECT_EQ(Load(map, "m.mps", boxes), k.ok) << k.width << " x " << k.height;
        if (!k.ok) {
            EXPECT_NE(boxes.find(kFormatMessage), std::string::npos) << boxes;
        }
    }
}

TEST_F(MapFileTest, EveryTruncationFails) {
    const std::vector<uint8_t> whole = dunro_test::BuildDataFile(kMapFileLayout, {}, MapFileBody(Sample()));
    // Every prefix shorter than the whole file, from 0 bytes up, must fail; no prefix may be taken
    // for a complete map.
    for (size_t size = 0; size < whole.size(); ++size) {
        dunro_test::WriteFilePrefix("Data/m.mps", whole, size);
        MapData map;
        std::string boxes;
        EXPECT_FALSE(Load(map, "m.mps", boxes)) << size;
        EXPECT_NE(boxes.find(kFormatMessage), std::string::npos) << size;
        // Left empty, with layers that match its size.
        EXPECT_TRUE(map.events.empty()) << size;
        // Whatever width and height the partial read left in info, layers hold exactly 3 * width *
        // height cells, so cell reads stay in range.
        EXPECT_EQ(map.layers.size(), static_cast<size_t>(3 * map.info.width * map.info.height)) << size;
    }
}

// The fuzzer reads maps from memory: that form must give what the game's path form gives, for
// whole files and damaged ones, messages included.
TEST_F(MapFileTest, PathAndMemoryFormsAgree) {
    DataFileFixture keyed;
    keyed.keys = {9, 0, 0x90};
    MapFileFixture otherFormat = Sample();
    otherFormat.format = 'g';
    std::vector<std::vector<uint8_t>> files = {dunro_test::BuildDataFile(kMapFileLayout, keyed, MapFileBody(Sample())),
                                               dunro_test::BuildDataFile(kMapFileLayout, {}, MapFileBody(otherFormat))};
    const std::vector<uint8_t> whole = dunro_test::BuildDataFile(kMapFileLayout, {}, MapFileBody(Sample()));
    // Prefixes of 0, 7, 14, ... bytes are added; the loop goes on while size <= whole.size().
    for (size_t size = 0; size <= whole.size(); size += 7) files.emplace_back(whole.begin(), whole.begin() + size);
    for (size_t n = 0; n < files.size(); ++n) {
        dunro_test::WriteBytesFile("Data/m.mps", files[n]);
        MapData fromPath, fromMemory;
        std::string pathBoxes;
        const bool pathOk = Load(fromPath, "m.mps", pathBoxes);
        // Only the first file, the keyed whole one, must load. The others may pass or fail, as
        // long as both forms agree.
        if (n == 0) {
            ASSERT_TRUE(pathOk) << pathBoxes;  // the keyed whole file
        }
        ::testing::internal::CaptureStderr();
        // The same name is passed, so the memory form's messages can match the path form's
        // exactly.
        const bool memoryOk = fromMemory.LoadFromMemory("m.mps", files[n]);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), pathBoxes) << n;
        ASSERT_EQ(memoryOk, pathOk) << n;
        EXPECT_EQ(fromMemory.info.name, fromPath.info.name) << n;
        EXPECT_EQ(fromMemory.info.width, fromPath.info.width) << n;
        EXPECT_EQ(fromMemory.layers, fromPath.layers) << n;
        ASSERT_EQ(fromMemory.events.size(), fromPath.events.size()) << n;
        for (size_t e = 0; e < fromPath.events.size(); ++e) {
            EXPECT_EQ(fromMemory.events[e].id, fromPath.events[e].id) << n;
            ASSERT_EQ(fromMemory.events[e].pages.size(), fromPath.events[e].pages.size()) << n;
            // Only the last page's command count is compared for each event.
            EXPECT_EQ(fromMemory.events[e].pages.back().commands.size(), fromPath.events[e].pages.back().commands.size());
        }
    }
}

TEST_F(MapFileTest, DefaultsAndClear) {
    MapData map;
    EXPECT_EQ(map.info.name, "No");  // the localised "なし"
    // A fresh map is 20 x 15 with 3 * 20 * 15 = 900 empty cells.
    EXPECT_EQ(map.info.width, 20);
    EXPECT_EQ(map.info.height, 15);
    EXPECT_EQ(map.layers, std::vector<int32_t>(3 * 20 * 15, MapData::kEmptyCell));
    map.events.emplace_back();
    map.info.width = 2;
    // Clear gives back 900 cells although width was just set to 2; 3 * 2 * 15 would have been 90.
    map.Clear();
    EXPECT_TRUE(map.events.empty());
    EXPECT_EQ(map.layers.size(), 3u * 20 * 15);
    MapEventData e;
    EXPECT_EQ(e.id, -1);
    ASSERT_EQ(e.pages.size(), 1u);
    // A default record has id -1 and one page, with three zero extra bytes, tile -1 and pattern 1.
    EXPECT_EQ(e.pages[0].extraBytes, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(e.pages[0].tileId, -1);
    EXPECT_EQ(e.pages[0].pattern, 1);
}

// Copies of a map (a save's snapshot, the map events) share its events; a change through one copy
// gives it its own, and a record held past the list still reads.
TEST_F(MapFileTest, CopiesShareTheEventsUntilOneChangesThem) {
    MapData map;
    map.events.push_back(MapEventData());
    MapData copy = map;
    // Comparing addresses proves the two lists share storage, not just equal values.
    EXPECT_EQ(&copy.events[0], &map.events[0]);
    // Edit gives the copy its own record, so the original keeps id -1.
    copy.events.Edit(0).id = 5;
    EXPECT_EQ(map.events[0].id, -1);
    EXPECT_EQ(copy.events[0].id, 5);
    // Share hands out ownership of the record, so it outlives the clear of both lists below and
    // still reads id 5 with its one page.
    const std::shared_ptr<const MapEventData> held = copy.events.Share(0);
    copy.events.clear();
    map.Clear();
    EXPECT_EQ(held->id, 5);
    EXPECT_EQ(held->pages.size(), 1u);
}

}  // namespace
