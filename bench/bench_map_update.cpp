// A busy map frame: n map events with graphics on a map with walls and counters, one event per 50
// tiles (200 events on 100 x 100 tiles), half on repeating custom routes that skip blocked steps and
// half moving at random (frequencies 1-3, speeds 3-4, triggers 0, 3 and 4). The player walks a
// repeating forced route with five followers one step apart; the main interpreter stays idle and the
// random sequence starts from a fixed seed. One iteration is one frame as newer data run it: the map
// update, the player's update phase, then its input phase. The goal is under 0.2 ms of CPU a frame
// with 200 events (items_per_second >= 5,000 on one core), and a cost that grows with the number of
// events, not its square: ten times the events at most fifteen times the time.
//   build/bench/bench_map_update --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "data/files/basic_data.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/event_fixture.h"

namespace {

using dunro_test::MakePage;
using dunro_test::Move;
using dunro_test::Route;

int mapSide = 100;  // tiles
constexpr int kWallChip = 40;
constexpr int kCounterChip = 41;
constexpr uint8_t kRepeatAndSkip = 3;

void SetTile(int tx, int ty, int chip) { g_Map.mapData.Cell(0, tx, ty) = chip - 32; }
bool IsBlockedTile(int tx, int ty) { return g_Map.mapData.Cell(0, tx, ty) != MapData::kEmptyCell; }

// The border, a pillar every eight tiles, a short wall after every fourth pillar and a counter
// row in every block of 16 x 16 tiles.
void BuildMap() {
    g_Map = Game_Map();
    g_Map.mapId = 1;
    g_Map.mapData.info.width = mapSide;
    g_Map.mapData.info.height = mapSide;
    g_Map.mapData.ResizeLayers();
    g_Map.chipAttributes.assign(48, 0);
    g_Map.chipAttributes[kWallChip] = kChipImpassable;
    g_Map.chipAttributes[kCounterChip] = kChipCounter | kChipImpassable;
    g_Map.terrainTags.assign(48, 0);
    for (int i = 0; i < mapSide; ++i) {
        SetTile(i, 0, kWallChip);
        SetTile(i, mapSide - 1, kWallChip);
        SetTile(0, i, kWallChip);
        SetTile(mapSide - 1, i, kWallChip);
    }
    for (int ty = 4; ty < mapSide - 1; ty += 8) {
        for (int tx = 4; tx < mapSide - 1; tx += 8) {
            SetTile(tx, ty, kWallChip);
            if ((tx + ty) % 32 == 0 && tx + 2 < mapSide - 1) {
                SetTile(tx + 1, ty, kWallChip);
                SetTile(tx + 2, ty, kWallChip);
            }
        }
    }
    for (int by = 0; by + 16 < mapSide; by += 16) {
        for (int bx = 0; bx + 16 < mapSide; bx += 16) {
            for (int k = 0; k < 3; ++k) SetTile(bx + 10 + k, by + 12, kCounterChip);
        }
    }
}

// Even events walk a square on their page's route, odd ones move at random.
EventPage EventPageFor(int i) {
    static constexpr uint8_t kTriggers[] = {0, 3, 4};
    EventPage page = MakePage(kTriggers[(i / 2) % 3]);
    page.direction = 2;
    page.route.moveType = i % 2 == 0 ? 1 : 2;
    page.route.moveFrequency = static_cast<uint8_t>(1 + i % 3);
    page.route.moveSpeed = static_cast<uint8_t>(3 + (i / 3) % 2);
    page.route.options = 3;  // standing and walking animation
    if (page.route.moveType == 1) {
        const MoveRoute square = Route({Move(2), Move(2), Move(2), Move(0), Move(0), Move(0), Move(1), Move(1),
                                        Move(1), Move(3), Move(3), Move(3)},
                                       kRepeatAndSkip);
        page.route.routeFlags = square.routeFlags;
        page.route.commands = square.commands;
    }
    return page;
}

// The side of a map that holds n events at one per 50 tiles.
int SideFor(int n) { return static_cast<int>(std::lround(std::sqrt(50.0 * n))); }

void AddEvents(int n) {
    g_Map.events.reserve(static_cast<size_t>(n));
    g_Map.mapData.events.reserve(static_cast<size_t>(n));
    const int columns = mapSide / 5;
    for (int i = 0; i < n; ++i) {
        // Rows of events five tiles apart, the rows ten tiles apart, moved off walls and counters.
        int tx = 2 + (i % columns) * 5;
        int ty = 2 + (i / columns) * 10;
        while (IsBlockedTile(tx, ty)) ++tx;
        MapEventData record;
        record.id = i + 1;
        record.x = tx;
        record.y = ty;
        record.pages = {EventPageFor(i)};
        record.pageCount = 1;
        g_Map.mapData.events.push_back(record);
        g_Map.events.emplace_back(g_Map.mapId, record);
    }
}

void PlacePlayer() {
    g_Player = Game_Player();
    g_Player.x = 2 * (mapSide / 2) + 1;  // half tiles, between two event rows
    g_Player.y = 2 * (mapSide / 2 - 3);
    g_Player.realX = g_Player.x * g_TileSize * 2;
    g_Player.realY = g_Player.y * g_TileSize * 2;
    g_Player.SetCharaChipFile("CharaChip/P.png");
    g_Player.speed = 4;
    g_SystemState.partyDisplay = 1;
    g_SystemState.partySeparation = 1;
    for (Game_Character& ally : g_Player.followers) ally.SetCharaChipFile("CharaChip/A.png");
    g_Player.GatherAllies();
    CenterCameraOn(g_Player.x, g_Player.y);
    g_Player.StartForcedMoveRoute(Route({Move(2), Move(2), Move(2), Move(2), Move(2), Move(2), Move(0), Move(0),
                                         Move(0), Move(0), Move(1), Move(1), Move(1), Move(1), Move(1), Move(1),
                                         Move(3), Move(3), Move(3), Move(3)},
                                        kRepeatAndSkip));
}

void Frame() {
    g_Map.Update();
    g_Player.Update(0, 1);
    g_Player.Update(1, 0);
}

void BM_MapFrame(benchmark::State& state) {
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    g_SystemState = SystemState();
    NextRandom(2, 12345);
    const int n = static_cast<int>(state.range(0));
    mapSide = SideFor(n);
    BuildMap();
    AddEvents(n);
    PlacePlayer();

    std::vector<int32_t> startX;
    for (const Game_Event& e : g_Map.events) startX.push_back(e.x * 1000 + e.y);
    // Spreads the events' waits and steps out of their common start.
    int playerSteps = 0;
    for (int i = 0; i < 600; ++i) {
        const int32_t px = g_Player.x;
        const int32_t py = g_Player.y;
        Frame();
        if (g_Player.x != px || g_Player.y != py) ++playerSteps;
    }
    int moved = 0;
    for (size_t i = 0; i < g_Map.events.size(); ++i) {
        if (g_Map.events[i].x * 1000 + g_Map.events[i].y != startX[i]) ++moved;
    }
    // A scene that stands still measures nothing.
    if (moved < n / 2 || playerSteps < 20 || g_SystemState.mainInterpreter.IsRunning() || g_Player.forcedRoute == 0) {
        state.SkipWithError("the scene is not moving as built");
        return;
    }

    int64_t frames = 0;
    for (auto _ : state) {
        Frame();
        ++frames;
    }
    state.SetItemsProcessed(frames);
    state.counters["events_moved_in_warm_up"] = moved;
    state.counters["player_steps_in_warm_up"] = playerSteps;

    g_Map = Game_Map();
    g_Player = Game_Player();
}

BENCHMARK(BM_MapFrame)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    g_TileSize = 32;
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    g_ScreenScale = 1;
    g_FrameStep = 1;
    g_BasicData.SetDefaults();
    g_BasicData.settingBytes[kBasicCharacterDirections] = 8;
    g_BasicData.settingBytes[kBasicMoveDirections] = 8;
    g_BasicData.settingBytes[kBasicAnimationPatterns] = 3;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
