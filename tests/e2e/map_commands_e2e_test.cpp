// A whole-program run whose auto-start common event moves the player to a second map, rewrites a
// chip, changes the party and edits the variable database, reading each change back through the
// information operation, system strings and database reads, then writes what it read to a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/image_files.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;

// The information operation's flag word: mode and, for positions, the kind.
constexpr int32_t Info(int mode, int kind = 0) { return mode << 12 | kind << 16; }
// The database commands' flag word: source kind, calculation, database, mode.
constexpr int32_t Db(int kind, int calc, int db, int mode) { return kind | calc << 4 | db << 8 | mode << 12; }

TEST(MapCommandsE2eTest, TransferChipPartyAndDatabaseAreReadBack) {
    const Commands list{
        // To map 1 at tile (3, 4) behind transition mode 1; the interpreter pauses while the map changes.
        Cmd(130, {-1, 3, 4, 1, 1 << 4}),
        Cmd(124, {kVar + 1, Info(3), 0}),      // map id
        Cmd(124, {kVar + 2, Info(1), -2, 0}),  // the player's tile X
        Cmd(124, {kVar + 3, Info(1), -2, 1}),  // and tile Y
        // Chip index 40 from a variable into layer 1 at (7, 6), read back as the layer's chip there.
        Cmd(121, {kVar + 5, 40, 0, 0x4 | 0x8}),
        Cmd(242, {1, 7, 6, 1, 1, kVar + 5}),
        Cmd(124, {kVar + 4, Info(2, 5), 7, 6}),
        // Party member 2 (the first follower) gets a graphic.
        Cmd(270, {2, 2, 0}, {"CharaChip/Friend.png"}),
        // The demo's variable database: type 0 "Items", an int and a string field, two rows.
        Cmd(250, {0, 19, 0, Db(0, 0, 0, 0), 5}),                  // row 19 = 5: grows to 20 rows
        Cmd(250, {0, 20, 0, Db(0, 0, 0, 0), 7}),                  // row 20 = 7: 21 rows
        Cmd(250, {0, 20, 1, Db(2, 0, 0, 0), 0}, {"Twenty"}),      // its text field from a typed text
        Cmd(252, {0, 0, 0, Db(0, 0, 0, 0), 1}),                   // one row inserted at 0
        Cmd(251, {0, 20, 0, Db(0, 0, 0, 1), 5}, {"Save/db.csv"}),  // rows 20 and 21 exist
        Cmd(250, {0, -1, 0, Db(0, 0, 0, 1), kVar + 6}),           // data count
        Cmd(250, {0, 0, -1, Db(0, 0, 0, 1), kVar + 7}),           // field count
        Cmd(250, {0, -3, -3, Db(0, 0, 0, 1), kStr + 2}),          // type name
        Cmd(250, {0, 1, -3, Db(0, 0, 0, 1), kStr + 3}),           // name of data 1
        Cmd(250, {0, -3, 1, Db(0, 0, 0, 1), kStr + 4}),           // name of field 1
        Cmd(122, {kStr + 1, 0, 0}, {"\\v[1],\\v[2],\\v[3],\\v[4],\\sysS[11],\\v[6],\\v[7],\\s[2],\\s[3],\\s[4]"}),
        Cmd(122, {kStr + 1, 0x600, 0}, {"out.txt"}),
        Cmd(175),
    };
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Map commands", list)};
    DemoMap second;
    second.file = "MapData/Second.mps";
    options.maps = {DemoMap{}, second};
    const RgbaImage friendSheet = MakeImage(96, 128, [](int x, int y) {
        const int cx = x % 32 - 16, cy = y % 32 - 16;
        return cx * cx + cy * cy > 144 ? Rgba{0, 0, 0, 0} : Rgba{60, 180, 200, 255};
    });
    const std::vector<uint8_t> png = EncodePng(friendSheet);
    options.dataFiles = {{"CharaChip/Friend.png", std::string(png.begin(), png.end())}};
    const fs::path dir = MakeScratchDir("map_commands_e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "out.txt"), "1,3,4,40,CharaChip/Friend.png,22,2,Items,ItemsD0,ItemsF1");
    // The inserted row moved rows 19 and 20 to 20 and 21.
    EXPECT_EQ(ReadAll(dir / "Save/db.csv"), "\xEF\xBB\xBF\"ItemsF0\",\"ItemsF1\",\r\n5,\"\",\r\n7,\"Twenty\",\r\n");
}

}  // namespace
}  // namespace dunro_test
