// Frame pacing: how late DxWaitMs(16) returns and how much CPU a wait costs, with the window open
// (so every wait also pumps its events), then one idle frame's present.
//   overshoot_median_us, overshoot_p99_us: return time past the 16 ms deadline
//   cpu_us_per_wait: CPU time of the waiting thread per wait (a sleeping wait costs little)
//   cpu_us_per_present: CPU time of the whole process per present of an unchanged screen (the kit
//   presents only the first)
// BM_FrameTurn is the frame loop's idle turn: a pump, then the 16 ms wait (cpu_us_per_turn).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "brief.h"
#include "kit/kit.h"
#include "kit_start.h"

namespace {

int64_t CpuMicros(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void BM_Wait16(benchmark::State& state) {
    std::vector<int64_t> overshoot;
    int64_t cpu = 0;
    for (auto _ : state) {
        const int64_t cpuStart = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
        const int64_t start = DxGetTimeMicros(0);
        DxWaitMs(16);
        overshoot.push_back(DxGetTimeMicros(0) - start - 16000);
        cpu += CpuMicros(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    }
    std::sort(overshoot.begin(), overshoot.end());
    state.counters["overshoot_median_us"] = static_cast<double>(overshoot[overshoot.size() / 2]);
    state.counters["overshoot_p99_us"] = static_cast<double>(overshoot[overshoot.size() * 99 / 100]);
    state.counters["cpu_us_per_wait"] = static_cast<double>(cpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Wait16)->Unit(benchmark::kMillisecond)->Iterations(bench_brief::Sized(300, 10));

void BM_FrameTurn(benchmark::State& state) {
    int64_t cpu = 0;
    for (auto _ : state) {
        const int64_t cpuStart = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
        DxProcessMessages();
        DxWaitMs(16);
        cpu += CpuMicros(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    }
    state.counters["cpu_us_per_turn"] = static_cast<double>(cpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameTurn)->Unit(benchmark::kMillisecond)->Iterations(bench_brief::Sized(300, 10));

void BM_IdlePresent(benchmark::State& state) {
    DxClearScreen();
    int64_t cpu = 0;
    for (auto _ : state) {
        const int64_t cpuStart = CpuMicros(CLOCK_PROCESS_CPUTIME_ID);
        DxPresentScreen();
        cpu += CpuMicros(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    }
    state.counters["cpu_us_per_present"] = static_cast<double>(cpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdlePresent)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DxSetScreenMode(640, 480, 32, 60);
    if (!bench_kit::Start(argv[0])) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DxShutdown();
    return 0;
}
