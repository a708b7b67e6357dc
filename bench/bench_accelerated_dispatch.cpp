// One common event's counted loop of variable arithmetic and a numeric branch, run as loaded
// (plain handlers) and as the accelerator rewrites it (fast forms with the cell-layout check), in
// interpreter steps per second. A second loop adds one variable-database row per pass, in a common
// event of some length, to show what a growing database costs the fast forms.
//   build/bench/bench_accelerated_dispatch --benchmark_format=json
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "state/game_state.h"

namespace {

constexpr int32_t kV = 2000000;  // normal variable 0
constexpr int32_t kPasses = 400000;

EventCommand Command(int32_t code, std::vector<int32_t> rest = {}, int8_t indent = 0) {
    EventCommand c;
    c.args = {code};
    c.args.insert(c.args.end(), rest.begin(), rest.end());
    c.indent = indent;
    return c;
}

// kPasses times: V1 += 1; V2 += V1; if (V1 & 1) == 1 { V3 += 1 }.
CommandList MakeLoop() {
    const int32_t add = 1 << 8;  // assignment +=, calculation +
    return {
        Command(179, {kPasses}),
        Command(121, {kV + 1, 1, 0, add}, 1),
        Command(121, {kV + 2, kV + 1, 0, add}, 1),
        Command(111, {1, kV + 1, 1, 6 | 0x10}, 1),
        Command(401, {1}, 1),
        Command(121, {kV + 3, 1, 0, add}, 2),
        Command(499, {}, 1),
        Command(498),
        Command(-1),
    };
}

void RunLoop(benchmark::State& state, bool accelerated) {
    g_GameState = GameState{};
    g_GameState.mainLoopState = 1;
    g_Map.mapId = 1;
    g_CommonEvents = CommonEventList();
    g_Variables = VariableStore();
    g_Variables.variableSets[0].assign(10, 0);
    g_CommonEvents[0].commands = MakeLoop();
    if (accelerated) AccelerateCommonEvents();
    Game_Interpreter interp;
    interp.Setup(false);
    int64_t steps = 0;
    for (auto _ : state) {
        g_GameState.commandsPerFrame = 0;
        interp.Start(&g_CommonEvents[0].commands, -1, 0);
        interp.Update();
        steps += g_GameState.commandsPerFrame;
        if (interp.IsRunning()) state.SkipWithError("the loop did not finish under the step cap");
    }
    benchmark::DoNotOptimize(g_Variables.variableSets[0][2]);
    state.SetItemsProcessed(steps);
}

constexpr int32_t kRowPasses = 9000;
constexpr int kTailCommands = 200;

// kRowPasses times: V1 += 1; variable database type 0, row V1, field 0 = V1 (a new row each pass);
// then a tail of variable operations that runs once.
CommandList MakeGrowingLoop() {
    const int32_t add = 1 << 8;
    CommandList list = {
        Command(179, {kRowPasses}),
        Command(121, {kV + 1, 1, 0, add}, 1),
        Command(250, {0, kV + 1, 0, 0, kV + 1}, 1),  // write, operator =, the variable database
        Command(498),
    };
    for (int i = 0; i < kTailCommands; ++i) list.push_back(Command(121, {kV + 2, 1, 0, add}));
    list.push_back(Command(-1));
    return list;
}

void BM_AcceleratedRowPerPass(benchmark::State& state) {
    g_GameState = GameState{};
    g_GameState.mainLoopState = 1;
    g_Map.mapId = 1;
    g_CommonEvents = CommonEventList();
    g_Variables = VariableStore();
    g_Variables.variableSets[0].assign(10, 0);
    g_VariantDb = Database();
    DbType type;
    type.fieldKinds = {kDbIntKind};
    type.rows.assign(1, DbData{{0}, {}});
    g_VariantDb.types.push_back(type);
    g_VariantDb.typeDefs.push_back(DbTypeDef{});
    g_CommonEvents[0].commands = MakeGrowingLoop();
    AccelerateCommonEvents();
    if (g_CommonEvents[0].commands[2].args[0] != 250100) state.SkipWithError("the write was not accelerated");
    Game_Interpreter interp;
    interp.Setup(false);
    int64_t steps = 0;
    for (auto _ : state) {
        g_VariantDb.SetDataCount(0, 1);
        g_Variables.variableSets[0][1] = 0;
        g_GameState.commandsPerFrame = 0;
        interp.Start(&g_CommonEvents[0].commands, -1, 0);
        interp.Update();
        steps += g_GameState.commandsPerFrame;
        if (interp.IsRunning()) state.SkipWithError("the loop did not finish under the step cap");
    }
    if (g_VariantDb.GetDataCount(0) != kRowPasses + 1) state.SkipWithError("the rows were not added");
    state.SetItemsProcessed(steps);
    g_VariantDb = Database();
}

void BM_PlainLoop(benchmark::State& state) { RunLoop(state, false); }
void BM_AcceleratedLoop(benchmark::State& state) { RunLoop(state, true); }
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcceleratedLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcceleratedRowPerPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
