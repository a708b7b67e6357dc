// A whole-program run whose auto-start common event writes, grows, inserts, exports and reads the
// variable database, then writes what it read to a file and ends the game.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;

// The database commands' flag word: source kind, calculation, database, mode.
constexpr int32_t Db(int kind, int calc, int db, int mode) { return kind | calc << 4 | db << 8 | mode << 12; }

// Appends the decimal digits of a number below 100 to a text, as a game would: each digit is cut
// from the front of "0123456789" after skipping as many characters as its value. Uses variable 90
// and strings 90 and 91.
void AppendTwoDigits(std::vector<EventCommand>& list, int32_t out, int32_t number) {
    const int32_t digit = kVar + 90, digits = kStr + 90, character = kStr + 91;
    for (int32_t power : {10, 1}) {
        list.push_back(Cmd(121, {digit, number, power, 0x8 | 3 << 12}));  // number / power
        list.push_back(Cmd(121, {digit, 10, 0, 0x4 | 0x8 | 5 << 8}));     // mod 10
        list.push_back(Cmd(122, {digits, 0, 0}, {"0123456789"}));
        list.push_back(Cmd(179, {digit}));
        list.push_back(Cmd(122, {character, 0x400 | 0x1, digits}, {""}, 1));
        list.push_back(Cmd(498));
        list.push_back(Cmd(122, {character, 0x400 | 0x1, digits}, {""}));
        list.push_back(Cmd(122, {out, 0x100 | 0x1, character}, {""}));
    }
}

TEST(DatabaseE2eTest, RowsWrittenInsertedExportedAndReadBack) {
    // The demo's variable database: type 0 "Items", an int and a string field, two rows.
    std::vector<EventCommand> list;
    list.push_back(Cmd(250, {0, 20, 0, Db(0, 0, 0, 0), 7}));               // row 20 = 7: grows to 21 rows
    list.push_back(Cmd(250, {0, 3, 1, Db(2, 0, 0, 0), 0}, {"Nine"}));     // a text field from a typed text
    list.push_back(Cmd(252, {0, 0, 0, Db(0, 0, 0, 0), 2}));               // two rows inserted at 0
    list.push_back(Cmd(251, {0, 20, 0, Db(0, 0, 0, 1), 5}, {"Save/db.csv"}));  // rows 20..22 exist
    list.push_back(Cmd(250, {0, -1, 0, Db(0, 0, 0, 1), kVar + 1}));       // data count
    list.push_back(Cmd(250, {0, 0, -1, Db(0, 0, 0, 1), kVar + 2}));       // field count
    list.push_back(Cmd(250, {0, 22, 0, Db(0, 0, 0, 1), kVar + 3}));       // the 7, two rows further
    list.push_back(Cmd(250, {0, -3, -3, Db(0, 0, 0, 1), kStr + 2}));      // the type name
    list.push_back(Cmd(250, {0, 5, 1, Db(0, 1, 0, 1), kStr + 2}));        // "Nine", appended
    list.push_back(Cmd(122, {kStr + 1, 0, 0}, {""}));
    for (int32_t v : {kVar + 1, kVar + 2, kVar + 3}) {
        AppendTwoDigits(list, kStr + 1, v);
        list.push_back(Cmd(122, {kStr + 1, 0x100, 0}, {","}));
    }
    list.push_back(Cmd(122, {kStr + 1, 0x100 | 0x1, kStr + 2}, {""}));
    list.push_back(MakeEventCommand({122, kStr + 1, 0x600, 0}, {"out.txt"}));
    list.push_back(Cmd(175));
    list.push_back(Cmd(0));

    CommonEvent event;
    event.name = "Database";
    event.trigger = 0x21;  // auto-start while variable 0 is 0
    event.commands = list;
    DemoGameOptions options;
    options.commonEvents = {event};
    const fs::path dir = MakeScratchDir("database_e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    EXPECT_EQ(RunGame(dir), 0) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "Game_ErrorLog.txt")) << ReadAll(dir / "Game_ErrorLog.txt");
    EXPECT_EQ(ReadAll(dir / "out.txt"), "23,02,07,ItemsNine");
    const std::string csv = ReadAll(dir / "Save/db.csv");
    ASSERT_GE(csv.size(), 3u);
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "0,\"\",\r\n0,\"\",\r\n7,\"\",\r\n");
}

}  // namespace
}  // namespace dunro_test
