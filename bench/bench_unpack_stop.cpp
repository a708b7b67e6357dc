// What a stop costs at points of an unpack of 20,000 one-file folders into the game folder: the
// time from the stop to the unpack's return, which is what a quit waits for at the program's end.
// The argument is the point: 0 half the entries staged, 1 all of them staged and flushed (at the
// first folder), 2 half the folders made, 3 half the files moved into place, 4 every file in place
// (at the sync that comes before the journal goes; the archive stays placed). Counters:
//   cleanup_steps  removals and put-backs the worker took after the stop (its clean-up report)
//   flush_ms       the one flush of the staged files before the folders are made (points 1 to 3)
//   left_files     files of work folders left for the next start's sweep
//   sweep_ms       that sweep, which also checks that the game folder is as it was (at point 4,
//                  that the archive is placed)
// Real time on a scratch folder in the temporary folder; run it beside a writer (a parallel build,
// or `stress-ng --hdd 2`) to see a loaded disk.
//   build/bench/bench_unpack_stop
// On 2026-12-16 (8 cores at load 8-16, ext4 mounted with discard): a stop half way through staging
// costs 0.2-0.3 s (the staged files are not yet written out, so removing them waits for nothing);
// once the flush has written them out, a stop cost 72 s while the work folder was emptied one file
// at a time (20,003 clean-up steps, about 3.6 ms each) and costs 2.5 s with eight removers, 20.9 s
// beside `stress-ng --hdd 2`. Later that day (load 6-20), with the change's folders made in the
// work folder too (40,003 steps), points 1 and 3 cost 3.7 s and 4.5 s at load 7, 12.3 s and 11.6 s
// beside `stress-ng --hdd 2`, 20.8 s and 16.9 s beside `stress-ng --hdd 4 --cpu 8`: a folder's
// removal frees it while the folder it is in stays locked, so removals in one folder waited one
// after the other however many threads made them. Each folder held open while it is removed, and
// the undo's files and folders removed side by side: 1.5 s and 1.3 s, 8.0 s and 4.8 s, 5.8 s and
// 6.2 s. Point 4 is one sync of the file system: 0.5 s, 0.7 s, 0.9 s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "brief.h"
#include "os/game_placement.h"
#include "os/path_resolver.h"
#include "os/unpack_steps.h"
#include "os/zip_extract.h"
#include "scratch_game.h"
#include "support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kEntries = static_cast<int>(bench_brief::Sized(20000, 1000));

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int64_t WorkFilesUnder(const fs::path& game) {
    int64_t files = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(game, ec)) {
        if (!e.path().filename().string().starts_with(".dunro-work")) continue;
        for (const auto& f : fs::directory_iterator(e.path(), ec)) {
            (void)f;
            ++files;
        }
    }
    return files;
}

// Whether the game folder holds the archive and, once it is placed, the folder it went to; no work
// folder either way.
bool HoldsOnly(const fs::path& game, bool placed) {
    std::error_code ec;
    int entries = 0;
    for (const auto& e : fs::directory_iterator(game, ec)) {
        const std::string name = e.path().filename().string();
        if (name != "many.zip" && !(placed && name == "out")) return false;
        ++entries;
    }
    return !ec && entries == (placed ? 2 : 1) && (!placed || fs::exists(game / "out/f0/a.txt"));
}

void BM_StopDuringUnpack(benchmark::State& state) {
    const ScratchGame scratch("unpack-stop");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
    const auto entries = dunro_test::NumberedZipEntries(
        kEntries, [](int i) { return "f" + std::to_string(i) + "/a.txt"; },
        [](int i) { return "entry " + std::to_string(i) + std::string(100, 'x'); });
    if (!dunro_test::WriteZipFile(game / "many.zip", entries, 1)) {
        state.SkipWithError("no archive");
        return;
    }
    const int point = static_cast<int>(state.range(0));
    const UnpackStep stopAt[] = {UnpackStep::kStageEntry, UnpackStep::kMakeFolder, UnpackStep::kMakeFolder,
                                 UnpackStep::kMoveFile, UnpackStep::kSyncFolder};
    const int stopAtCount[] = {kEntries / 2 + 1, 1, kEntries / 2 + 1, kEntries / 2 + 1, 1};
    const bool placed = point == 4;

    double flushMs = 0;
    double sweepMs = 0;
    int64_t leftFiles = 0;
    uint64_t steps = 0;
    std::error_code ec;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        int seen = 0;
        Clock::time_point stoppedAt{};
        Clock::time_point lastStaged{};
        bool flushed = false;
        SetUnpackStepHookForTest([&](UnpackStep step, const std::atomic<bool>*) {
            const auto now = Clock::now();
            if (step == UnpackStep::kStageEntry) lastStaged = now;
            if (step == UnpackStep::kMakeFolder && !flushed) {
                flushed = true;
                flushMs += MsBetween(lastStaged, now);
            }
            if (step == stopAt[point] && ++seen == stopAtCount[point]) {
                stoppedAt = now;
                stop = true;
            }
        });
        std::atomic<uint64_t> cleanUpSteps{0};
        bool result = true;
        {
            const CleanUpReport report(cleanUpSteps);
            result = ExtractZipToFolder("many.zip", "out", 932, &stop);
        }
        const auto ended = Clock::now();
        SetUnpackStepHookForTest({});
        if (result != placed || !stop) {
            state.SkipWithError("the unpack was not stopped where it should be");
            break;
        }
        state.SetIterationTime(MsBetween(stoppedAt, ended) / 1000);
        steps += cleanUpSteps.load();
        leftFiles += WorkFilesUnder(game);
        const auto sweep = Clock::now();
        SweepGameWorkFolders();
        sweepMs += MsBetween(sweep, Clock::now());
        if (!HoldsOnly(game, placed)) {
            state.SkipWithError("the game folder is not as it should be");
            break;
        }
        // A placed archive goes for the next round, behind the path cache's back.
        fs::remove_all(game / "out", ec);
        InvalidateFolderListingsUnder(game.string());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cleanup_steps"] = static_cast<double>(steps) / n;
    state.counters["flush_ms"] = flushMs / n;
    state.counters["left_files"] = static_cast<double>(leftFiles) / n;
    state.counters["sweep_ms"] = sweepMs / n;
}
BENCHMARK(BM_StopDuringUnpack)
    ->DenseRange(0, 4)
    ->Iterations(bench_brief::Sized(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
