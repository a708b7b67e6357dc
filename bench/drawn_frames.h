// Timing of drawn frames for the drawing benchmarks: the drawing thread's CPU time for issuing a
// frame, and the whole frame until the GPU has finished it (llvmpipe when there is no GPU).
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>

#include "kit/kit.h"

namespace bench_frames {

inline double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Totals {
    double cpuMicros = 0;
    int64_t frames = 0;
};

// Runs `warmUp` untimed frames first (the driver compiles its shader variants and grows its buffers
// then), then one frame per iteration: `prepare` untimed, `draw` timed. Sets the items processed
// and the counters cpu_us_per_frame, frame_ms, draw_calls_per_frame (the kit's batches) and
// presents_per_frame (a frame that draws what the window shows is neither drawn nor presented).
template <typename Prepare, typename Draw>
Totals RunDrawnFrames(benchmark::State& state, int warmUp, Prepare prepare, Draw draw) {
    uint8_t pixel[4];
    for (int i = 0; i < warmUp; ++i) {
        prepare();
        draw();
        DxReadDrawTargetPixels(0, 0, 1, 1, pixel);
    }
    Totals totals;
    double frameMillis = 0;
    const int64_t drawCallsBefore = DxGetDrawCallCount();
    const int64_t presentsBefore = DxGetPresentCount();
    for (auto _ : state) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMicros();
        draw();
        const double cpuEnd = ThreadCpuMicros();
        DxReadDrawTargetPixels(0, 0, 1, 1, pixel);  // waits for the GPU
        const auto done = std::chrono::steady_clock::now();
        totals.cpuMicros += cpuEnd - cpuStart;
        frameMillis += std::chrono::duration<double, std::milli>(done - start).count();
        ++totals.frames;
    }
    state.SetItemsProcessed(totals.frames);
    state.counters["cpu_us_per_frame"] = totals.cpuMicros / static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frameMillis / static_cast<double>(state.iterations());
    state.counters["draw_calls_per_frame"] =
        static_cast<double>(DxGetDrawCallCount() - drawCallsBefore) / static_cast<double>(state.iterations());
    state.counters["presents_per_frame"] =
        static_cast<double>(DxGetPresentCount() - presentsBefore) / static_cast<double>(state.iterations());
    return totals;
}

}  // namespace bench_frames
