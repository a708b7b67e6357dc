// A move route run on a small map, forced on a map event and on the player and kept as the
// event's own page route, for a fixed number of frames. The route's commands come from the input.
//
// Input: byte 0 holds the options (bit 0 and 1: the map loops across and down; bit 2: routes
// repeat; bit 3: blocked steps are skipped; bit 4: the route option that runs a step at once;
// bit 5: frame step 2; bit 6: half-tile steps; bit 7: the event passes through). Then commands:
// code, argument count (taken modulo 3) and four little-endian bytes per argument.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/files/basic_data.h"
#include "data/files/map_data.h"
#include "data/files/move_route.h"
#include "fuzz_seeds.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_character.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

constexpr int kFrames = 48;
constexpr size_t kMostCommands = 512;
constexpr int kWidth = 12;
constexpr int kHeight = 10;

MoveRoute RouteFrom(const uint8_t* data, size_t size, uint8_t options) {
    MoveRoute route;
    route.routeFlags = static_cast<uint8_t>(((options >> 2) & 1) | (options & 8 ? 2 : 0));
    size_t at = 1;
    while (at + 2 <= size && route.commands.size() < kMostCommands) {
        const int32_t code = data[at];
        const int count = data[at + 1] % 3;
        at += 2;
        std::vector<int32_t> args;
        for (int i = 0; i < count && at + 4 <= size; ++i, at += 4) {
            const uint32_t v = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (uint32_t{data[at + 3]} << 24);
            args.push_back(static_cast<int32_t>(v));
        }
        route.commands.emplace_back(code, std::move(args));
    }
    return route;
}

void BuildWorld(uint8_t options, const MoveRoute& route) {
    g_TileSize = 32;
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    g_ScreenScale = 1;
    g_FrameStep = (options & 0x20) != 0 ? 2 : 1;
    g_BasicData.SetDefaults();
    g_BasicData.settingBytes[kBasicCharacterDirections] = 8;
    g_BasicData.settingBytes[kBasicMoveDirections] = 8;
    g_BasicData.settingBytes[kBasicAnimationPatterns] = 3;
    g_BasicData.settingBytes[kBasicWholeTileStep] = (options & 0x40) != 0 ? 0 : 1;
    g_GameState = GameState();
    g_GameState.mainLoopState = 0;  // reports go to the log, never to a box
    g_SystemState = SystemState();
    g_SystemState.moveRouteOption = (options & 0x10) != 0 ? 1 : 0;
    g_Variables = VariableStore();
    g_Variables.variableSets[0].resize(100);

    g_Map = Game_Map();
    g_Map.mapId = 1;
    g_Map.mapData.info.width = kWidth;
    g_Map.mapData.info.height = kHeight;
    g_Map.mapData.ResizeLayers();
    g_Map.chipAttributes.assign(48, 0);
    g_Map.chipAttributes[40] = kChipImpassable;
    g_Map.terrainTags.assign(48, 0);
    g_Map.loopX = options & 1;
    g_Map.loopY = (options >> 1) & 1;
    for (int x = 3; x < 9; ++x) g_Map.mapData.Cell(0, x, 2) = 40 - 32;  // a wall to walk into

    g_Player = Game_Player();
    g_Player.MoveTo(6, 12);

    // The route's own event, a blocker beside it and a touch-started one on the path down.
    g_Map.events.reserve(3);
    for (int i = 0; i < 3; ++i) {
        MapEventData record;
        record.id = i;
        record.x = 3 + 2 * i;
        record.y = 4 + i;
        EventPage& page = record.pages[0];
        page.graphicFile = "CharaChip/E.png";
        page.conditions.trigger = static_cast<uint8_t>(i == 2 ? 3 : 0);
        if (i == 0) {
            page.route = route;
            page.route.moveType = 1;
            page.route.moveFrequency = 1;
            page.route.options = (options & 0x80) != 0 ? 8 : 0;
        }
        g_Map.mapData.events.push_back(record);
        g_Map.events.emplace_back(g_Map.mapId, record);
    }
}

void Run(const uint8_t* data, size_t size) {
    const uint8_t options = size > 0 ? data[0] : 0;
    const MoveRoute route = RouteFrom(data, size, options);
    BuildWorld(options, route);
    g_Map.events[0].StartForcedMoveRoute(route);
    g_Player.StartForcedMoveRoute(route);
    for (int frame = 0; frame < kFrames; ++frame) {
        g_Player.Update(0, 1);
        for (Game_Event& e : g_Map.events) e.Update();
        g_Player.Update(1, 0);
    }
    // Back to the start state: memory kept from one run to the next looks like a leak.
    g_Map = Game_Map();
    g_Player = Game_Player();
    g_Variables = VariableStore();
}

std::vector<uint8_t> Seed(uint8_t options, std::initializer_list<std::vector<uint8_t>> commands) {
    std::vector<uint8_t> out{options};
    for (const auto& command : commands) out.insert(out.end(), command.begin(), command.end());
    return out;
}

fuzz_seeds::Seeds MakeSeeds() {
    // Steps, turns and settings; a jump and a variable change with arguments; a long run of
    // settings; a route on a looping map that approaches the player.
    return {
        Seed(0x08, {{0, 0}, {2, 0}, {3, 0}, {5, 0}, {9, 0}, {26, 0}, {27, 0}, {48, 0}, {6, 0}, {19, 0}}),
        Seed(0x14, {{29, 1, 5, 0, 0, 0}, {21, 2, 2, 0, 0, 0, 1, 0, 0, 0}, {28, 2, 1, 0, 0, 0, 7, 0, 0, 0},
                    {55, 2, 1, 0, 0, 0, 3, 0, 0, 0}, {47, 1, 4, 0, 0, 0}, {1, 0}}),
        Seed(0x03, {{17, 0}, {17, 0}, {18, 0}, {16, 0}, {53, 1, 0xFE, 0xFF, 0xFF, 0xFF}, {20, 0}}),
        Seed(0x6C, {{42, 0}, {36, 0}, {38, 0}, {58, 1, 8, 0, 0, 0}, {45, 1, 128, 0, 0, 0}, {7, 0}, {4, 0}}),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    g_GameState.mainLoopState = 0;
    if (!seedFolder.empty()) {
        const fuzz_seeds::Seeds seeds = MakeSeeds();
        for (const auto& seed : seeds) Run(seed.data(), seed.size());
        fuzz_seeds::WriteAndExit(seedFolder, seeds);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
