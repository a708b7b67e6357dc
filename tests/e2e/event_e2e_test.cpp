// Whole-program runs of generated games whose common events do the work and write what they see to
// files, so each test checks the files, the exit code and the error log.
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
#include "support/sound_files.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;   // normal variable n
constexpr int32_t kStr = 3000000;   // string variable n
constexpr int32_t kSelf = 1600000;  // self variable n of the running common event

// Variable operation flags.
constexpr int32_t kLeftPlain = 0x4;
constexpr int32_t kRightPlain = 0x8;
constexpr int32_t Assign(int op) { return op << 8; }
constexpr int32_t Calc(int op) { return op << 12; }

// String operation flags: source kind in the low bits, the operation above.
constexpr int32_t kFromVariable = 0x1;
constexpr int32_t kAppend = 0x100;
constexpr int32_t kCutFirstChar = 0x400;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;
constexpr int32_t kListFolder = 0x700;

EventCommand SetText(int32_t target, const std::string& text, int indent = 0) {
    return Cmd(122, {target, 0, 0}, {text}, indent);
}
EventCommand AppendText(int32_t target, const std::string& text, int indent = 0) {
    return Cmd(122, {target, kAppend, 0}, {text}, indent);
}
EventCommand CopyText(int32_t target, int32_t source, int indent = 0) {
    return Cmd(122, {target, kFromVariable, source}, {""}, indent);
}
EventCommand AppendVariable(int32_t target, int32_t source, int indent = 0) {
    return Cmd(122, {target, kAppend | kFromVariable, source}, {""}, indent);
}
// Writes the target's text to `name`; with `bom` the command carries args[4] = 1.
EventCommand WriteTextFile(int32_t target, const std::string& name, bool bom = false, int indent = 0) {
    std::vector<int32_t> args{122, target, kWriteFile, 0};
    if (bom) args.push_back(1);
    return MakeEventCommand(args, {name}, indent);
}
EventCommand ReadTextFile(int32_t target, const std::string& name, int indent = 0) {
    return Cmd(122, {target, kReadFile, 0}, {name}, indent);
}

// Appends the decimal digits of the number in `number` (0 .. 10^places - 1) to the text of `out`,
// with the commands a game has for this: the digit is cut off "0123456789" after skipping as
// many characters as its value. Uses normal variable 90 and string variables 90 and 91.
void AppendDigits(Commands& list, int32_t out, int32_t number, int places, int indent = 0) {
    const int32_t digit = kVar + 90, digits = kStr + 90, character = kStr + 91;
    int32_t power = 1;
    for (int p = 1; p < places; ++p) power *= 10;
    for (; power >= 1; power /= 10) {
        list.push_back(Cmd(121, {digit, number, power, kRightPlain | Calc(3)}, {}, indent));  // number / power
        list.push_back(Cmd(121, {digit, 10, 0, kLeftPlain | kRightPlain | Assign(5)}, {}, indent));  // mod 10
        list.push_back(SetText(digits, "0123456789", indent));
        list.push_back(Cmd(179, {digit}, {}, indent));
        list.push_back(Cmd(122, {character, kCutFirstChar | kFromVariable, digits}, {""}, indent + 1));
        list.push_back(Cmd(498, {}, {}, indent));
        list.push_back(Cmd(122, {character, kCutFirstChar | kFromVariable, digits}, {""}, indent));
        list.push_back(AppendVariable(out, character, indent));
    }
}

CommonEvent CallOnly(const std::string& name, Commands commands, int32_t returnSelfIndex) {
    CommonEvent event;
    event.name = name;
    event.trigger = 0x20;
    event.commands = std::move(commands);
    event.commands.push_back(Cmd(0));
    event.returnSelfIndex = returnSelfIndex;
    return event;
}

fs::path MakeGame(const std::string& stem, DemoGameOptions options) {
    fs::path dir = MakeScratchDir(stem);
    EXPECT_TRUE(WriteDemoGame(dir.string(), options));
    return dir;
}

TEST(EventE2eTest, CountedLoopWritesItsCountAndEndsTheGame) {
    Commands list;
    list.push_back(Cmd(179, {3}));
    list.push_back(Cmd(121, {kVar + 1, 1, 0, kLeftPlain | kRightPlain | Assign(1)}, {}, 1));  // += 1
    list.push_back(Cmd(498));
    AppendDigits(list, kStr + 0, kVar + 1, 1);
    list.push_back(WriteTextFile(kStr + 0, "count.txt"));
    list.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Count", list)};
    fs::path dir = MakeGame("loop", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "count.txt"), "3");
}

// The first run finds no marker, writes it and restarts; only a run that found the marker at its
// start writes the result. A restart that did not replace the process would reach the 175 after it
// and end with no result; one that only ended the event would start it again in the same process,
// where the pass count (variable 2) would read 2.
TEST(EventE2eTest, RestartedProgramFindsTheMarkerOfItsFirstRun) {
    Commands list;
    list.push_back(Cmd(121, {kVar + 2, 1, 0, kLeftPlain | kRightPlain | Assign(1)}));  // passes += 1
    list.push_back(Cmd(122, {kVar + 1, kReadFile, 0}, {"<<GET_FILE_EXIST>>marker.txt"}));  // numeric: 0 or 1
    list.push_back(Cmd(111, {1, kVar + 1, 0, 0x10 | 2}));  // case 1: no marker
    list.push_back(Cmd(401, {1}));
    list.push_back(SetText(kStr + 0, "first run", 1));
    list.push_back(WriteTextFile(kStr + 0, "marker.txt", false, 1));
    list.push_back(Cmd(1001, {}, {}, 1));
    list.push_back(Cmd(175, {}, {}, 1));
    list.push_back(Cmd(499));
    list.push_back(SetText(kStr + 1, "second run, pass "));
    AppendDigits(list, kStr + 1, kVar + 2, 1);
    list.push_back(WriteTextFile(kStr + 1, "result.txt"));
    list.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Restart", list)};
    fs::path dir = MakeGame("restart", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "marker.txt"), "first run");
    EXPECT_EQ(ReadAll(dir / "result.txt"), "second run, pass 1");
}

// The speed mode an event sets (system value 33) outlives a return to the title and is what
// "Game.ini" keeps at shut-down.
TEST(EventE2eTest, SpeedModeSurvivesARestartAndIsSavedAtShutDown) {
    constexpr int32_t kSpeedMode = 9000033;
    Commands list;
    list.push_back(Cmd(111, {1, kSpeedMode, 0, 0x10 | 2}));  // case 1: speed mode 0, the first pass
    list.push_back(Cmd(401, {1}));
    list.push_back(Cmd(121, {kSpeedMode, 2, 0, kLeftPlain | kRightPlain | Assign(0)}, {}, 1));
    list.push_back(Cmd(174, {}, {}, 1));
    list.push_back(Cmd(499));
    list.push_back(SetText(kStr + 0, "speed "));
    AppendDigits(list, kStr + 0, kSpeedMode, 1);
    list.push_back(WriteTextFile(kStr + 0, "speed.txt"));
    list.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Speed", list)};
    fs::path dir = MakeGame("speed", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "speed.txt"), "speed 2");
    const std::string ini = ReadAll(dir / "Game.ini");
    EXPECT_NE(ini.find("FrameSkip=2\r\n"), std::string::npos) << ini;
}

// The callee multiplies its two numbers and returns its text argument with the product, as a text
// self variable.
TEST(EventE2eTest, CalledCommonEventReturnsFromItsArguments) {
    constexpr int32_t kTwoNumbersOneLiteralText = 0x2 | 0x10 | 0x1000;
    constexpr int32_t kWantsReturn = 0x1000000;
    Commands caller;
    caller.push_back(Cmd(210, {500001, kTwoNumbersOneLiteralText | kWantsReturn, 7, 5, 0, kStr + 0}, {"ab"}));
    caller.push_back(WriteTextFile(kStr + 0, "call.txt"));
    caller.push_back(Cmd(175));

    Commands callee;
    callee.push_back(Cmd(121, {kSelf + 2, kSelf + 0, kSelf + 1, Calc(2)}));  // self 2 = self 0 * self 1
    callee.push_back(CopyText(kSelf + 6, kSelf + 5));
    callee.push_back(AppendText(kSelf + 6, ":"));
    AppendDigits(callee, kSelf + 6, kSelf + 2, 2);

    DemoGameOptions options;
    options.commonEvents = {AutoStart("Caller", caller), CallOnly("Product", callee, 6)};
    fs::path dir = MakeGame("call", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "call.txt"), "ab:35");
}

// Texts built, written with a byte-order mark, the folder listed, a file held only in the archive
// and a written file read back, all gathered into one file.
TEST(EventE2eTest, TextFilesFoldersAndArchiveReadsMeetInOneFile) {
    Commands list;
    list.push_back(SetText(kStr + 0, "alpha"));
    list.push_back(AppendText(kStr + 0, "\nbeta"));
    list.push_back(WriteTextFile(kStr + 0, "out/a.txt", true));
    list.push_back(SetText(kStr + 1, "gamma"));
    list.push_back(WriteTextFile(kStr + 1, "out/b.txt", true));
    list.push_back(Cmd(122, {kStr + 2, kListFolder, 0}, {"out"}));
    list.push_back(ReadTextFile(kStr + 3, "Data/Extra/inside.txt"));
    list.push_back(ReadTextFile(kStr + 4, "out/a.txt"));
    list.push_back(CopyText(kStr + 5, kStr + 2));
    for (int32_t part : {kStr + 3, kStr + 4}) {
        list.push_back(AppendText(kStr + 5, "|"));
        list.push_back(AppendVariable(kStr + 5, part));
    }
    list.push_back(WriteTextFile(kStr + 5, "result.txt"));
    list.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Files", list)};
    options.dataFiles = {{"Extra/inside.txt", "packed line"}};
    options.packed = true;
    fs::path dir = MakeGame("files", options);
    ASSERT_FALSE(fs::exists(dir / "Data"));

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "out/a.txt"), "\xEF\xBB\xBF" "alpha\r\nbeta");
    EXPECT_EQ(ReadAll(dir / "out/b.txt"), "\xEF\xBB\xBF" "gamma");
    // The read-back's carriage return is dropped when the text is expanded, and the text-mode write
    // turns the line feed back into CR LF.
    EXPECT_EQ(ReadAll(dir / "result.txt"), "a.txt\r\nb.txt|packed line|alpha\r\nbeta");
}

}  // namespace
}  // namespace dunro_test

namespace dunro_test {
namespace {

// Texts that events build pass through escape expansion; a file written from them turns the
// parameterless sequences back into escapes and keeps colour sequences as they are.
TEST(EventE2eTest, ExpandedTextsAreWrittenWithTheirEscapes) {
    Commands list;
    list.push_back(Cmd(121, {kVar + 1, -15, 0, kLeftPlain | kRightPlain | Assign(0)}));
    list.push_back(SetText(kStr + 0, "\\v[1]/\\udb[0:0]"));
    list.push_back(WriteTextFile(kStr + 0, "first.txt"));
    list.push_back(SetText(kStr + 1, "\\E\\c[2]x"));
    list.push_back(WriteTextFile(kStr + 1, "second.txt"));
    list.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Texts", list)};
    fs::path dir = MakeGame("texts", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "first.txt"), "-15/HeroesD0");
    EXPECT_EQ(ReadAll(dir / "second.txt"), std::string("\\E\x01\x06\x02\x0e\x0e\x10\x01x", 10));
}

// The start map's settings and events as events see them, written before a save; the load
// restores the scroll that was saved, with the tiles taken from the map file.
TEST(EventE2eTest, MapQueriesAndScrollSurviveASaveAndLoad) {
    constexpr int32_t kSysValue = 9000000;
    constexpr int32_t kSysString = 9900000;
    Commands first;
    for (const char* query : {"<<GET_TILE_FILENAME>>0", "<<GET_MAPEVENT_ID_FROM_NAME>>door",
                              "<<GET_MAPEVENT_NAME_FROM_ID>>2"}) {
        first.push_back(Cmd(122, {kStr + 1, kReadFile, 0}, {query}));
        first.push_back(AppendVariable(kStr + 0, kStr + 1));
        first.push_back(AppendText(kStr + 0, "|"));
    }
    for (int32_t k : {30, 33}) {
        first.push_back(AppendVariable(kStr + 0, kSysString + k));
        first.push_back(AppendText(kStr + 0, "|"));
    }
    // Values offset by 1000, so that the digits show negative ones too.
    for (int32_t k : {67, 68, 95}) {
        first.push_back(Cmd(121, {kVar + 3, kSysValue + k, 1000, kRightPlain | Calc(0)}));
        AppendDigits(first, kStr + 0, kVar + 3, 4);
        first.push_back(AppendText(kStr + 0, "|"));
    }
    first.push_back(Cmd(121, {kSysValue + 104, 5000, 0, kLeftPlain | kRightPlain | Assign(0)}));
    AppendDigits(first, kStr + 0, kSysValue + 104, 4);
    first.push_back(WriteTextFile(kStr + 0, "map.txt"));
    first.push_back(Cmd(121, {kVar + 0, 1, 0, kLeftPlain | kRightPlain | Assign(0)}));
    first.push_back(Cmd(121, {kSysValue + 127, 1, 0, kLeftPlain | kRightPlain | Assign(0)}));
    first.push_back(Cmd(220, {0, 1}));
    first.push_back(Cmd(121, {kSysValue + 104, 0, 0, kLeftPlain | kRightPlain | Assign(0)}));
    first.push_back(Cmd(220, {1, 1}));

    Commands second;
    second.push_back(ReadTextFile(kStr + 2, "map.txt"));
    second.push_back(AppendText(kStr + 2, "|"));
    AppendDigits(second, kStr + 2, kSysValue + 104, 4);
    second.push_back(WriteTextFile(kStr + 2, "map.txt"));
    second.push_back(Cmd(175));
    CommonEvent afterLoad = AutoStart("AfterLoad", second);
    afterLoad.conditionValue = 1;

    DemoMap start;
    start.width = 30;
    start.bgm = -3;
    start.bgmText = "bgm.wav\n80";
    start.loop = 3;
    start.farView = -3;
    start.farViewText = "bg.png\r\n2\r\n-1\r\n3";
    MapEventData door;
    door.id = 1;
    door.name = "door";
    door.x = 3;
    MapEventData sign;
    sign.id = 2;
    sign.name = "sign";
    start.events = {door, sign};

    DemoGameOptions options;
    options.commonEvents = {AutoStart("Probe", first), afterLoad};
    options.maps = {start};
    const std::vector<uint8_t> wav = EncodeWav(MakeSine(22050, 1, 440, 22050));
    options.dataFiles = {{"bgm.wav", std::string(wav.begin(), wav.end())}};
    fs::path dir = MakeGame("map", options);

    ExpectCleanEnd(dir, RunGame(dir));
    // The looping 30-tile map scrolls at most (30 - 10) x 32 pixels.
    EXPECT_EQ(ReadAll(dir / "map.txt"), "MapChip/Demo.png|1|sign|bg.png|bgm.wav|1002|0999|1080|0640|0640");
}

TEST(EventE2eTest, AMapOfAMissingTilesetEndsTheGame) {
    DemoMap start;
    start.tileSetId = 9;
    DemoGameOptions options;
    options.maps = {start};
    fs::path dir = MakeGame("tileset9", options);
    RunGame(dir);
    EXPECT_NE(ReadAll(dir / "err.txt").find("is corrupted"), std::string::npos) << ReadAll(dir / "err.txt");
}

}  // namespace
}  // namespace dunro_test

namespace dunro_test {
namespace {

// The player as events see it: its graphic from Game.dat, cell writes that leave it walking there,
// a pixel move across two cells, a direction of a four-direction game and a shadow number.
TEST(EventE2eTest, EventsReadAndWriteThePlayer) {
    constexpr int32_t kSysValue = 9000000;
    constexpr int32_t kSysString = 9900000;
    constexpr int32_t kPlayer = 9180000;
    const auto set = [](int32_t target, int32_t value) {
        return Cmd(121, {target, value, 0, kLeftPlain | kRightPlain | Assign(0)});
    };
    Commands list;
    list.push_back(AppendVariable(kStr + 0, kSysString + 10));
    list.push_back(set(kPlayer + 0, 6));
    list.push_back(set(kPlayer + 1, 5));
    list.push_back(AppendText(kStr + 0, "|"));
    AppendDigits(list, kStr + 0, kSysValue + 35, 1);
    list.push_back(set(kPlayer + 7, 40));
    list.push_back(AppendText(kStr + 0, "|"));
    AppendDigits(list, kStr + 0, kPlayer + 2, 2);
    list.push_back(AppendText(kStr + 0, "|"));
    AppendDigits(list, kStr + 0, kPlayer + 7, 1);
    list.push_back(set(kPlayer + 6, 9));
    list.push_back(AppendText(kStr + 0, "|"));
    AppendDigits(list, kStr + 0, kPlayer + 6, 1);
    list.push_back(set(kPlayer + 5, 3));
    list.push_back(AppendText(kStr + 0, "|"));
    AppendDigits(list, kStr + 0, kSysValue + 36, 1);
    list.push_back(SetText(kSysString + 11, "aTX.png"));
    list.push_back(AppendText(kStr + 0, "|"));
    list.push_back(AppendVariable(kStr + 0, kSysString + 11));
    list.push_back(WriteTextFile(kStr + 0, "player.txt"));
    list.push_back(Cmd(175));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Player", list)};
    options.graphicDirections = 4;
    fs::path dir = MakeGame("player", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "player.txt"), "CharaChip/Hero.png|1|14|8|8|3|aTX.png");
}

}  // namespace
}  // namespace dunro_test
