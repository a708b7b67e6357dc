// Look-ups frame after frame in a large game folder, against the same frames in a plain one (the
// argument: how many empty folders the large folder holds, 0 for the plain game). Each frame begins
// a listing generation, as the frame loop does.
//   build/bench/bench_lookups
// A miss used to read its folder once in every frame it came in: 100 missing names a frame in a
// folder of 100,000 took 353 ms a frame, and 100 reads a frame of a file in Data with 100,000
// folders in the root 257 ms (every read misses "Data.DXA" in the root) against 26 ms. A folder whose
// times have not moved is not read again, so either stays within twice the plain game's frame.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "brief.h"
#include "data/archive/file_layer.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "scratch_game.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLookUpsAFrame = 100;
constexpr int kFrames = 20;

void MakeFolders(const fs::path& in, int64_t count) {
    fs::create_directories(in);
    for (int64_t i = 0; i < count; ++i) ::mkdir((in / ("m" + std::to_string(i))).c_str(), 0755);
}

// Waits out the timestamps' granularity after making the fixture, as a game folder made before
// the start is, so its first listing read may hold.
void LetTheFolderSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

void ReportFrames(benchmark::State& state) {
    state.counters["s_per_frame"] =
        benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 100 names a frame that Data lacks, Data holding the argument's count of folders.
void BM_MissesAFrameInALargeFolder(benchmark::State& state) {
    const ScratchGame scratch("lookups_misses");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    MakeFolders(scratch.game() / "Data", state.range(0));
    LetTheFolderSettle();
    InvalidateFolderListingsUnder("/");
    // The start reads the folder once, as the old rule did too; the frames after it are timed.
    benchmark::DoNotOptimize(GamePathIsFile("Data/none.png"));
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            BeginFolderListingGeneration();
            for (int i = 0; i < kLookUpsAFrame; ++i) {
                benchmark::DoNotOptimize(GamePathIsFile("Data/none" + std::to_string(frame * kLookUpsAFrame + i) + ".png"));
            }
        }
    }
    ReportFrames(state);
}
BENCHMARK(BM_MissesAFrameInALargeFolder)->Arg(0)->Arg(bench_brief::Sized(100000, 2000))->Iterations(bench_brief::Sized(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);

// 100 reads a frame of a file in Data through the file layer (which looks for an archive beside
// each folder of the path), the root holding the argument's count of folders.
void BM_DataReadsAFrameWithALargeRoot(benchmark::State& state) {
    const ScratchGame scratch("lookups_reads");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    MakeFolders(scratch.game(), state.range(0));
    fs::create_directories(scratch.game() / "Data");
    std::ofstream(scratch.game() / "Data/exists.txt") << "here";
    LetTheFolderSettle();
    const fs::path before = fs::current_path();
    fs::current_path(scratch.game());
    InvalidateFolderListingsUnder("/");
    std::vector<uint8_t> bytes;
    if (ReadWholeDataFile("Data/exists.txt", bytes, 1 << 20) != ReadOutcome::kRead) {
        state.SkipWithError("not read");
        fs::current_path(before);
        return;
    }
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            BeginFolderListingGeneration();
            for (int i = 0; i < kLookUpsAFrame; ++i) {
                if (ReadWholeDataFile("Data/exists.txt", bytes, 1 << 20) != ReadOutcome::kRead) {
                    state.SkipWithError("the file was not read");
                    fs::current_path(before);
                    return;
                }
            }
        }
    }
    fs::current_path(before);
    ReportFrames(state);
}
BENCHMARK(BM_DataReadsAFrameWithALargeRoot)->Arg(0)->Arg(bench_brief::Sized(100000, 2000))->Iterations(bench_brief::Sized(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
