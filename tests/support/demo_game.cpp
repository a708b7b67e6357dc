/*
 * Writes a small playable game folder for tests. WriteDemoGame creates Data/BasicData and writes
 * Game.dat, three database pairs, CommonEvent.dat, TileSetData.dat and each map. It then adds the
 * built-in PNGs and any extra images and files from the options. Success flags are combined with
 * &=, so every step runs even after one fails. When `packed` is set and all writes succeeded, the
 * Data folder is packed into Data.yorb and then removed.
 */
#include "support/demo_game.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/files/data_file_header.h"
#include "support/archive_writer.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/database_files.h"
#include "support/event_command_writer.h"
#include "support/game_dat_writer.h"
#include "support/image_files.h"
#include "support/map_writer.h"
#include "support/tileset_writer.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

// SysDataBase gets exactly this many types, 0 to 24, each built either by a case of the switch or
// by the default case.
constexpr int kSystemTypes = 25;  // the variable sets are sized from types 14..23

std::vector<DemoMap> MapsOf(const DemoGameOptions& options) {
    // With no maps given, one default DemoMap is used, both for the map list and for the map
    // files.
    return options.maps.empty() ? std::vector<DemoMap>{DemoMap{}} : options.maps;
}

bool WritePng(const fs::path& path, const RgbaImage& image) {
    fs::create_directories(path.parent_path());
    return WritePngFile(path.string(), image);
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    WriteBytesFile(path, bytes);
    // Success is judged by the file existing afterwards, since WriteBytesFile reports nothing; a
    // file already at that path would also count.
    return fs::exists(path);
}

// Every image the data names: a tileset (grass and a wall), a character sheet (3 patterns x 4
// directions), a window skin, and the loading screen's background and gauge.
bool WriteImages(const fs::path& data) {
    bool ok = true;
    ok &= WritePng(data / "MapChip/Demo.png", MakeImage(256, 64, [](int x, int y) {
        // Columns 32 to 63 form the wall chip; elsewhere, lines every 32 pixels give the grass
        // chips darker edges.
        bool wall = x >= 32 && x < 64;
        bool edge = x % 32 == 0 || y % 32 == 0;
        if (wall) return Rgba{120, 100, 90, 255};
        return edge ? Rgba{40, 120, 40, 255} : Rgba{60, 160, 60, 255};
    }));
    ok &= WritePng(data / "CharaChip/Hero.png", MakeImage(96, 128, [](int x, int y) {
        // Each 32x32 cell holds a disc of radius 12 (144 = 12 * 12), transparent outside. Its
        // colour depends on row and column: row 1, column 2 gives red 160 and blue 180.
        int cx = x % 32 - 16, cy = y % 32 - 16;
        if (cx * cx + cy * cy > 144) return Rgba{0, 0, 0, 0};
        return Rgba{static_cast<uint8_t>(200 - 40 * (y / 32)), 60, static_cast<uint8_t>(80 + 50 * (x / 32)), 255};
    }));
    ok &= WritePng(data / "SystemFile/Window.png", MakeImage(64, 64, [](int x, int y) {
        bool frame = x < 4 || y < 4 || x >= 60 || y >= 60;
        return frame ? Rgba{230, 230, 240, 255} : Rgba{20, 30, 90, 200};
    }));
    ok &= WritePng(data / "SystemFile/Cursor.png", MakeImage(32, 32, [](int, int) { return Rgba{255, 255, 255, 120}; }));
    ok &= WritePng(data / "SystemFile/Loading.png", MakeImage(640, 480, [](int x, int y) {
        return Rgba{static_cast<uint8_t>(x * 60 / 640), static_cast<uint8_t>(y * 40 / 480), 70, 255};
    }));
    ok &= WritePng(data / "SystemFile/Gauge.png", MakeImage(400, 16, [](int x, int) {
        return Rgba{static_cast<uint8_t>(80 + x * 150 / 400), 140, 220, 255};
    }));
    return ok;
}

std::vector<std::string> GameDatStrings(const DemoGameOptions& options) {
    // Twelve strings: the title in 0 and the player graphic in 7. With loadingImages set, the
    // background goes in 9 and the gauge in 10; the rest stay empty.
    std::vector<std::string> strings(12);
    strings[0] = options.title;
    strings[7] = options.playerGraphic;
    if (options.loadingImages) {
        strings[9] = "SystemFile/Loading.png";
        strings[10] = "SystemFile/Gauge<LIGHT>.png";
    }
    return strings;
}

bool WriteGameDat(const fs::path& data, const DemoGameOptions& options) {
    GameDatFixture game;
    game.bytes = DefaultGameDatBytes();
    game.bytes[0] = 32;   // tile size
    game.bytes[1] = static_cast<int8_t>(options.graphicDirections);
    game.bytes[2] = static_cast<int8_t>(options.moveDirections);
    game.bytes[8] = options.wholeTileSteps ? 1 : 0;
    game.bytes[3] = 0;    // no MIDI
    game.bytes[4] = 60;   // frames per second
    game.bytes[20] = 1;   // messages in English
    game.bytes[33] = 3;   // the loading screen fades in and out
    game.shorts = DefaultGameDatShorts();
    // These four values equal Loading.png's 640x480 size, the 120 position and Gauge.png's
    // 400-pixel width.
    game.shorts[16] = 640;
    game.shorts[17] = 480;
    game.shorts[19] = 120;  // gauge position
    game.shorts[20] = 400;
    game.strings = GameDatStrings(options);
    return WriteFile(data / "BasicData/Game.dat", BuildGameDat(game));
}

DbFileRow& Row(DbFileSet& set, int type, int data) {
    // The indices are not checked, so the type and its rows must already have been added; each use
    // follows its AddDbFileType.
    return set.types[static_cast<size_t>(type)].rows[static_cast<size_t>(data)];
}

bool WriteDatabases(const fs::path& data, const DemoGameOptions& options) {
    DbFileSet system;
    for (int t = 0; t < kSystemTypes; ++t) {
        switch (t) {
        case 0: {  // map list: file name, BGM, BGS, loop mode, far view, three file texts
            const std::vector<DemoMap> maps = MapsOf(options);
            // Each map's row then gets four strings and four ints, which replace the values
            // AddDbFileType generated.
            AddDbFileType(system, {2, 1, 1, 1, 1, 2, 2, 2}, static_cast<int>(maps.size()), "Maps");
            for (size_t id = 0; id < maps.size(); ++id) {
                const DemoMap& m = maps[id];
                Row(system, 0, static_cast<int>(id)).strings = {m.file, m.bgmText, m.bgsText, m.farViewText};
                Row(system, 0, static_cast<int>(id)).ints = {m.bgm, m.bgs, m.loop, m.farView};
            }
            break;
        }
        case 1:
        case 2:
        case 3:  // BGM, BGS, SE: file, volume, pitch, loop; the last ten rows take sounds named by file
            AddDbFileType(system, {2, 1, 1, 1}, 10, "Sounds" + std::to_string(t));
            // Only the first ten given files are used; rows past them keep their generated values.
            // Each filled row gets the ints 100, 100, 0.
            for (size_t row = 0; row < options.soundFiles[static_cast<size_t>(t - 1)].size() && row < 10; ++row) {
                Row(system, t, static_cast<int>(row)).strings = {options.soundFiles[static_cast<size_t>(t - 1)][row]};
                Row(system, t, static_cast<int>(row)).ints = {100, 100, 0};
            }
            break;
        case 7:  // start position: map, x, y
            AddDbFileType(system, {1, 1, 1}, 1, "Start");
            Row(system, 7, 0).ints = {options.startMap, options.startX, options.startY};
            break;
        case 9:  // shadow graphics: none, so characters cast no shadow
            AddDbFileType(system, {2}, 1, "Shadows");
            Row(system, 9, 0).strings = {""};
            break;
        case 10:  // window skin: message frame, choice frame, cursor
            AddDbFileType(system, {2, 1}, 3, "Windows");
            Row(system, 10, 0).strings = {options.messageCursorImage};
            Row(system, 10, 1).strings = {"SystemFile/Window.png"};
            Row(system, 10, 2).strings = {"SystemFile/Cursor.png"};
            // Each of the three window rows gets 1 in its single int field.
            for (int d = 0; d < 3; ++d) Row(system, 10, d).ints = {1};
            break;
        case 12:  // text colours: red, green, blue
            AddDbFileType(system, {1, 1, 1}, 4, "Text colours");
            Row(system, 12, 0).ints = {255, 255, 255};
            Row(system, 12, 1).ints = {255, 80, 80};
            Row(system, 12, 2).ints = {80, 160, 255};
            Row(system, 12, 3).ints = {255, 230, 80};
            break;
        case 13:  // far view and fog images: image, X speed, Y speed, parallax; row 0 shows none
            AddDbFileType(system, {2, 1, 1, 1}, 1 + static_cast<int>(options.farViews.size()), "Far views and fogs");
            Row(system, 13, 0).strings = {""};
            Row(system, 13, 0).ints = {0, 0, 0};
            for (size_t i = 0; i < options.farViews.size(); ++i) {
                const DemoFarViewRow& row = options.farViews[i];
                Row(system, 13, static_cast<int>(i + 1)).strings = {row.image};
                Row(system, 13, static_cast<int>(i + 1)).ints = {row.speedX, row.speedY, row.parallax};
            }
            break;
        case 14:  // the normal variables
            // A hundred rows of a single string field.
            AddDbFileType(system, {2}, 100, "Variables");
            break;
        default:
            // Types with no case (4 to 6, 8, 11, 15 to 24) get one row of a string and an int
            // field, so every later type keeps its index.
            AddDbFileType(system, {2, 1}, 1, "T" + std::to_string(t));
            break;
        }
    }
    DbFileSet user;
    AddDbFileType(user, {2, 1}, 2, "Heroes");
    DbFileSet variant;
    // CDataBase's type puts its int field first and passes two zero defaults.
    AddDbFileType(variant, {1, 2}, 2, "Items", {0, 0});
    const std::string base = (data / "BasicData").string();
    WriteDbFiles(base + "/SysDataBase", system);
    WriteDbFiles(base + "/DataBase", user);
    WriteDbFiles(base + "/CDataBase", variant);
    // Only three of the six written files are checked for existence.
    return fs::exists(base + "/SysDataBase.dat") && fs::exists(base + "/DataBase.project") &&
           fs::exists(base + "/CDataBase.dat");
}

// Gives party members 2.. their sheets once, at the start of the game.
CommonEventRecordFixture PartyEvent(const std::vector<std::string>& followers) {
    CommonEventRecordFixture record = NamedCommonEvent("Party");
    CommonEvent& event = record.event;
    event.trigger = 0x21;  // auto start while the variable is 0
    event.conditionCode = 2000000 + kPartySetVariable;
    event.commands.clear();
    for (size_t i = 0; i < followers.size(); ++i) {
        // One 270 command per follower, with member index i + 2 and the follower's sheet name. The
        // 121 command that follows names the same variable as the trigger condition, and the 0
        // command ends the list.
        event.commands.push_back(MakeEventCommand({270, 2, static_cast<int32_t>(i) + 2}, {followers[i]}));
    }
    event.commands.push_back(MakeEventCommand({121, 2000000 + kPartySetVariable, 1, 0, 0}));
    event.commands.push_back(MakeEventCommand({0}));
    return record;
}

bool WriteCommonEvents(const fs::path& data, const DemoGameOptions& options) {
    std::vector<CommonEventRecordFixture> records;
    // The party event is appended last, so its id is its position, one after the other records.
    auto write = [&] {
        if (!options.followers.empty()) {
            records.push_back(PartyEvent(options.followers));
            records.back().event.id = static_cast<int32_t>(records.size() - 1);
        }
        return WriteFile(data / "BasicData/CommonEvent.dat",
                         BuildDataFile(kCommonEventLayout, DataFileFixture{}, CommonEventDatBody(records)));
    };
    // Given common events replace the demo pair entirely; each keeps its fields except its id,
    // which becomes its position.
    if (!options.commonEvents.empty()) {
        for (const CommonEvent& event : options.commonEvents) {
            records.push_back(NamedCommonEvent(event.name));
            records.back().event = event;
            records.back().event.id = static_cast<int32_t>(records.size() - 1);
        }
        return write();
    }
    records.push_back(NamedCommonEvent("Demo"));
    records.back().event.id = 0;
    // With endAfterFrames set, the demo event auto-starts and runs 180 with the frame count, then
    // 175, then the end command 0.
    if (options.endAfterFrames > 0) {
        CommonEvent& ending = records.back().event;
        ending.trigger = 0x21;  // auto start while variable 0 == 0
        ending.commands = {MakeEventCommand({180, options.endAfterFrames}), MakeEventCommand({175}),
                           MakeEventCommand({0})};
    }
    records.push_back(NamedCommonEvent("Unused"));
    records.back().event.id = 1;
    return write();
}

bool WriteTileSets(const fs::path& data, const DemoGameOptions& options) {
    if (!options.tileSets.empty()) {
        // Given tile sets are written as they are, passing the same 4 to TileSetDatBody as the
        // default set does.
        return WriteFile(data / "BasicData/TileSetData.dat",
                         BuildDataFile(kTileSetLayout, DataFileFixture{}, TileSetDatBody(4, options.tileSets)));
    }
    TileSetFixture set;
    set.name = "Demo";
    // The default tileset names only its first chip file among 32 file slots, with 48 zero
    // attribute and tag entries.
    set.chipFiles.assign(32, "");
    set.chipFiles[0] = "MapChip/Demo.png";
    set.chipAttributes.assign(48, 0);
    set.terrainTags.assign(48, 0);
    return WriteFile(data / "BasicData/TileSetData.dat",
                     BuildDataFile(kTileSetLayout, DataFileFixture{}, TileSetDatBody(4, {set})));
}

bool WriteMap(const fs::path& data, const DemoMap& map) {
    MapFileFixture fixture;
    fixture.map.info.name = map.name;
    fixture.map.info.tileSetId = map.tileSetId;
    fixture.map.info.width = map.width;
    fixture.map.info.height = map.height;
    // Layers are sized only after width and height are set, which is why this call follows them.
    fixture.map.ResizeLayers();
    for (int x = 0; x < map.width; ++x) {
        for (int y = 0; y < map.height; ++y) {
            if (map.fill) {
                // A fill function sets all three layers of every cell; without one, only layer 0
                // is set, to 1 on the border and 0 inside.
                for (int layer = 0; layer < 3; ++layer) fixture.map.Cell(layer, x, y) = map.fill(layer, x, y);
                continue;
            }
            bool border = x == 0 || y == 0 || x == map.width - 1 || y == map.height - 1;
            fixture.map.Cell(0, x, y) = border ? 1 : 0;  // stored chip v is chip index v + 32
        }
    }
    fixture.map.events = map.events;
    return WriteFile(data / map.file, BuildDataFile(kMapFileLayout, DataFileFixture{}, MapFileBody(fixture)));
}

bool PackDataFolder(const fs::path& folder, const fs::path& data, const DemoGameOptions& options) {
    std::vector<ArchiveFixtureFile> files;
    // Every regular file under Data is read whole and stored under its path relative to Data, with
    // forward slashes.
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.push_back({fs::relative(entry.path(), data).generic_string(), bytes.str()});
    }
    ArchiveFixtureOptions archive;
    // An empty archiveKey writes an archive with no key; otherwise that key string is used.
    archive.noKey = options.archiveKey.empty();
    if (!options.archiveKey.empty()) archive.keyString = options.archiveKey;
    WriteArchive(folder / "Data.yorb", files, archive);
    std::error_code ec;
    // Data is removed after packing; an error while removing makes the result false even though
    // the archive exists.
    fs::remove_all(data, ec);
    return !ec && fs::exists(folder / "Data.yorb");
}

}  // namespace

bool WriteDemoGame(const std::string& folder, const DemoGameOptions& options) {
    const fs::path data = fs::path(folder) / "Data";
    std::error_code ec;
    // The error code is not checked, because each later write creates its own folders.
    fs::create_directories(data / "BasicData", ec);
    bool ok = WriteGameDat(data, options);
    ok &= WriteDatabases(data, options);
    ok &= WriteCommonEvents(data, options);
    ok &= WriteTileSets(data, options);
    for (const DemoMap& map : MapsOf(options)) ok &= WriteMap(data, map);
    ok &= WriteImages(data);
    for (const auto& [path, image] : options.images) ok &= WritePng(data / path, image);
    for (const auto& [path, bytes] : options.dataFiles) {
        ok &= WriteFile(data / path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // Packing runs only when every earlier write succeeded, and its result then decides the return
    // value.
    if (ok && options.packed) ok = PackDataFolder(folder, data, options);
    return ok;
}

}  // namespace dunro_test
