// Whole-program runs of games whose map events do the work: the player walks by simulated keys into
// events that write what they see to a file, save and load.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/files/map_data.h"
#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVar = 2000000;        // normal variable n
constexpr int32_t kStr = 3000000;        // string variable n
constexpr int32_t kSysValue = 9000000;   // system value k
constexpr int32_t kEventInfo = 9100000;  // + 10 x event + item
constexpr int32_t kPartyInfo = 9180000;  // + 10 x member + item
constexpr int32_t kHalfX = 2;            // character items: position in half tiles
constexpr int32_t kHalfY = 3;

constexpr int32_t kRightPlain = 0x8;
constexpr int32_t Assign(int op) { return op << 8; }

enum Trigger : uint8_t { kActionKey = 0, kAutoStart = 1, kParallel = 2, kPlayerTouch = 3, kEventTouch = 4 };

// variable = value of `code` (plus 0).
EventCommand Copy(int32_t variable, int32_t code) { return Cmd(121, {variable, code, 0, kRightPlain}); }
EventCommand Increment(int32_t variable) { return Cmd(121, {variable, 1, 0, 0x4 | kRightPlain | Assign(1)}); }
EventCommand Set(int32_t variable, int32_t value) {
    return Cmd(121, {variable, value, 0, 0x4 | kRightPlain | Assign(0)});
}
// Normal variables 10, 11... take the codes' values, then one line of them, joined by "|", goes to
// `file`; the escapes expand when the text is set.
void WriteValues(Commands& list, const std::vector<int32_t>& codes, const std::string& file) {
    std::string text;
    for (size_t i = 0; i < codes.size(); ++i) {
        list.push_back(Copy(kVar + 10 + static_cast<int32_t>(i), codes[i]));
        text += (i == 0 ? "" : "|") + std::string("\\v[") + std::to_string(10 + i) + "]";
    }
    list.push_back(Cmd(122, {kStr + 0, 0, 0}, {text}));
    list.push_back(MakeEventCommand({122, kStr + 0, 0x600, 0}, {file}));
}

// An event at tile (x, y) of one page without a graphic.
MapEventData Event(int32_t id, int32_t x, int32_t y, uint8_t trigger, Commands commands) {
    MapEventData event;
    event.id = id;
    event.name = "event" + std::to_string(id);
    event.x = x;
    event.y = y;
    EventPage& page = event.pages[0];
    page.conditions.trigger = trigger;
    page.commands = std::move(commands);
    page.commands.push_back(Cmd(0));
    return event;
}

// Holds the right key on every frame: a simulated key lasts for the next input reading.
CommonEvent RightKeyHeld() { return MakeCommonEvent("Right", 0x03, {Cmd(125, {0x40})}); }

fs::path MakeGame(const std::string& stem, const DemoGameOptions& options) {
    fs::path dir = MakeScratchDir(stem);
    EXPECT_TRUE(WriteDemoGame(dir.string(), options));
    return dir;
}

// The player starts on half tile (10, 8). The key simulated on frame 1 is read on frame 2, whose
// input phase starts the first step; at speed 3 a half-tile step takes 8 frames, so the sixth step
// (onto the goal, half tile 16, no graphic) ends on frame 50, which starts the goal and runs it.
// The parallel page counts one pass per frame plus the one of the map change's update: 51.
// The pacer (half tile 22, frequency 1: moves after 20 ticks of standing) is blocked on its right
// by the counter, which is not through: its 21st update skips the step right, its 42nd steps left
// to 21, and the route's end comes only on the 62nd. Without the skip flag it would stay on 22.
TEST(MapEventE2eTest, PlayerWalksByTheKeysIntoATouchEvent) {
    constexpr int32_t kPacer = 3;
    Commands goal;
    WriteValues(goal,
                {kSysValue + 28, kPartyInfo + kHalfX, kVar + 5, kEventInfo + 10 * kPacer + kHalfX},
                "walk.txt");
    goal.push_back(Cmd(175));

    MapEventData pacer = Event(kPacer, 11, 12, kActionKey, {});
    MoveRoute& route = pacer.pages[0].route;
    route.moveType = 1;
    route.moveFrequency = 1;
    route.moveSpeed = 6;     // one tick a half tile
    route.routeFlags = 0x3;  // repeat, skip blocked steps
    route.commands = {MoveCommand{2, {}, {}}, MoveCommand{1, {}, {}}};

    DemoMap map;
    map.events = {Event(1, 8, 4, kPlayerTouch, std::move(goal)), Event(2, 12, 12, kParallel, {Increment(kVar + 5)}),
                  pacer};
    DemoGameOptions options;
    options.maps = {map};
    options.commonEvents = {RightKeyHeld()};
    fs::path dir = MakeGame("walk", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "walk.txt"), "50|16|51|21");
}

// The first touch event on the way (half tile 14) saves with variable 2 = 1 and then clears it;
// the second (half tile 18) loads. The loaded game's auto-start event (variable 2 = 1) finds the
// player and the first follower where the save left them: the player on 14, and the follower,
// gathered on 10 and one step behind from the leader's second step on, on 13 (its step there
// started a frame after the leader's and has not ended yet, which changes no cell).
TEST(MapEventE2eTest, ALoadedGameRestoresThePlayerAndItsFollowers) {
    Commands save{Set(kVar + 2, 1), Cmd(220, {0, 1}), Set(kVar + 2, 0)};
    Commands load{Cmd(220, {1, 1})};
    Commands report;
    WriteValues(report,
                {kPartyInfo + kHalfX, kPartyInfo + kHalfY, kPartyInfo + 10 + kHalfX, kPartyInfo + 10 + kHalfY},
                "party.txt");
    report.push_back(Cmd(175));
    MapEventData afterLoad = Event(3, 2, 12, kAutoStart, std::move(report));
    PageConditions& when = afterLoad.pages[0].conditions;
    when.flags[0] = 0x20 | 1;  // equal, slot used
    when.leftCodes[0] = kVar + 2;
    when.rightCodes[0] = 1;

    DemoMap map;
    map.events = {Event(1, 7, 4, kPlayerTouch, std::move(save)), Event(2, 9, 4, kPlayerTouch, std::move(load)),
                  afterLoad};
    DemoGameOptions options;
    options.maps = {map};
    options.commonEvents = {RightKeyHeld()};
    fs::path dir = MakeGame("party", options);

    ExpectCleanEnd(dir, RunGame(dir));
    EXPECT_EQ(ReadAll(dir / "party.txt"), "14|8|13|8");
}

}  // namespace
}  // namespace dunro_test
