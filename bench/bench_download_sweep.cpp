// The start-up sweep of a download's work folder that a quit or a kill left with its journal (the
// argument gives how many records). Half of the records name folders the run made, which the sweep
// removes; the other half name targets an undo had already removed, so they are missing. All of them
// lie in one folder that also holds as many of the game's own files, so a sweep that read that
// folder again for each missing target would cost the square of the records. The time is one whole
// sweep, as real time, on a scratch folder in the temporary folder; 20,000 records should cost at
// most about twice what 10,000 do.
//   build/bench/bench_download_sweep
// On 2026-12-15 (RelWithDebInfo, 8 cores at load 14, ext4 mounted with discard, where each folder
// removed waits about a millisecond): 10,000 records 2.00 s (0.44 s CPU), 20,000 records 4.63 s
// (0.99 s CPU), 2.3 times. Before the sweep looked targets up by their exact names, a start after
// a journal of 20,000 such records had not finished its sweep after 600 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/game_folder.h"
#include "os/game_placement.h"

namespace {

namespace fs = std::filesystem;

std::string Record(const std::string& id, const std::string& target) {
    std::string record = id;
    record += '\0';
    record += '\0';
    record += target;
    record += '\0';
    return record;
}

// The game folder as the killed run left it: qz/ with the game's files and the run's empty folders,
// and the run's work folder with its journal.
bool MakeLeftover(const fs::path& game, int records) {
    std::error_code ec;
    fs::create_directories(game / "qz", ec);
    std::string journal;
    for (int i = 0; i < records; ++i) {
        std::ofstream(game / "qz" / ("keep" + std::to_string(i) + ".txt")) << "the game's";
        if (i % 2 == 0) {
            const fs::path made = game / "qz" / ("d" + std::to_string(i));
            struct stat st {};
            if (!fs::create_directory(made, ec) || stat(made.c_str(), &st) != 0) return false;
            journal += Record("d" + std::to_string(st.st_ino), "qz/d" + std::to_string(i));
        } else {
            journal += Record("d1", "qz/gone" + std::to_string(i));
        }
    }
    const fs::path work = game / ".dunro-work.tmp-Bench1";
    fs::create_directory(work, ec);
    std::ofstream(work / "journal", std::ios::binary) << journal;
    return !ec;
}

void BM_SweepLeftoverJournal(benchmark::State& state) {
    std::string root = (fs::temp_directory_path() / "dunro-bench-sweep-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path game = fs::path(root) / "game";
    SetGameFolderForTest(game.string() + "/");
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(game, ec);
        if (!MakeLeftover(game, records)) state.SkipWithError("the leftover could not be made");
        state.ResumeTiming();
        SweepGameWorkFolders();
        state.PauseTiming();
        if (fs::exists(game / ".dunro-work.tmp-Bench1") || fs::exists(game / "qz/d0")) {
            state.SkipWithError("the sweep left the run's change");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_SweepLeftoverJournal)->Arg(10000)->Arg(20000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A start that finds a work folder whose journal is the argument's MiB of NUL bytes: at the size
// bound it is read through (no record in it), above it left unread. The journal is written a MiB at a
// time, so the run's maximum resident size (/usr/bin/time -v) is the sweep's, one argument at a time:
//   /usr/bin/time -v build/bench/bench_download_sweep --benchmark_filter='NulJournal/16/'
// On 2026-12-16 (RelWithDebInfo, 8 cores at load 11): 16 MiB 582-791 ms a sweep, 32 MiB 0.1 ms (not
// read); maximum resident size 5.3 MB either way, against 4.0 MB for a run that sweeps nothing.
bool WriteNulJournal(const fs::path& work, int64_t mebibytes) {
    std::error_code ec;
    fs::create_directories(work, ec);
    std::ofstream out(work / "journal", std::ios::binary);
    const std::string mebibyte(1 << 20, '\0');
    for (int64_t i = 0; i < mebibytes; ++i) out << mebibyte;
    return static_cast<bool>(out);
}

void BM_SweepNulJournal(benchmark::State& state) {
    std::string root = (fs::temp_directory_path() / "dunro-bench-nul-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path game = fs::path(root) / "game";
    SetGameFolderForTest(game.string() + "/");
    const fs::path work = game / ".dunro-work.tmp-Bench2";
    for (auto _ : state) {
        state.PauseTiming();
        if (!fs::exists(work / "journal") && !WriteNulJournal(work, state.range(0))) {
            state.SkipWithError("the journal could not be written");
        }
        state.ResumeTiming();
        SweepGameWorkFolders();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_SweepNulJournal)->Arg(16)->Arg(32)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
