// Dispatcher speed in interpreter steps per second: one interpreter runs a counted loop of fast
// variable arithmetic and fast branches, as the accelerator makes them, that ends just under the
// per-frame step cap. The goal is 5,000,000 steps within one 60 Hz frame (300 M steps/s).
//   build-bench/bench/bench_interpreter --benchmark_format=json
#include <benchmark/benchmark.h>

#include <cstdint>

#include "interpreter/game_interpreter.h"
#include "state/game_state.h"

namespace {

EventCommand Command(int32_t code, std::vector<int32_t> rest = {}) {
    EventCommand c;
    c.args = {code};
    c.args.insert(c.args.end(), rest.begin(), rest.end());
    return c;
}

// 179 passes: a += 1; d += a; if (a & 1) == 1 { e += 1 }; loop end. 6 steps on odd passes, 4 on even.
CommandList MakeLoop(int32_t passes, int32_t* a, int32_t* d, int32_t* e) {
    CommandList list;
    list.push_back(Command(179, {passes}));     // pushes the loop counter
    list.push_back(Command(210010, {1, 0}));    // a += 1 + 0
    list.push_back(Command(210010, {0}));       // d += a + 0
    list.push_back(Command(111006, {1}));       // (a & 1) == 1
    list.push_back(Command(210010, {1, 0}));    // e += 1 + 0
    list.push_back(Command(103000));            // end of the true body
    list.push_back(Command(498001));            // loop end
    list.push_back(Command(-1));
    list[1].links.SetOperandCells({a, &list[1].args[1], &list[1].args[2]});
    list[2].links.SetOperandCells({d, a, &list[2].args[1]});
    list[3].links.SetOperandCells({a, &list[3].args[1]});
    list[3].links.SetJumpLines(std::vector<int32_t>(11, 0));
    list[3].links.MutableJumpLines()[6] = 3;   // true: the body at 4
    list[3].links.MutableJumpLines()[10] = 5;  // false: the loop end at 6
    list[3].indent = 1;
    list[4].links.SetOperandCells({e, &list[4].args[1], &list[4].args[2]});
    list[5].links.SetJumpLines({5});
    list[6].links.SetJumpLines({0});
    return list;
}

void BM_DispatchFastLoop(benchmark::State& state) {
    g_GameState = GameState{};
    g_GameState.mainLoopState = 1;
    int32_t a = 0, d = 0, e = 0;
    // 5 steps a pass on average, plus the loop start and the run-loop turns.
    CommandList list = MakeLoop(999990, &a, &d, &e);
    Game_Interpreter interp;
    interp.Setup(false);
    int64_t steps = 0;
    for (auto _ : state) {
        g_GameState.commandsPerFrame = 0;
        interp.Start(&list, -1, -1);
        interp.Update();
        steps += g_GameState.commandsPerFrame;
        if (interp.IsRunning()) state.SkipWithError("the loop did not finish under the cap");
    }
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(e);
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_DispatchFastLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
