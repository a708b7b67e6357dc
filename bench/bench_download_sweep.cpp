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
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/game_placement.h"
#include "scratch_game.h"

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
    const ScratchGame scratch("sweep");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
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
    const ScratchGame scratch("nul");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
    const fs::path work = game / ".dunro-work.tmp-Bench2";
    for (auto _ : state) {
        state.PauseTiming();
        if (!fs::exists(work / "journal") && !WriteNulJournal(work, state.range(0))) {
            state.SkipWithError("the journal could not be written");
        }
        state.ResumeTiming();
        SweepGameWorkFolders();
    }
}
BENCHMARK(BM_SweepNulJournal)->Arg(16)->Arg(32)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A start that finds a work folder whose journal, at the size bound, holds some 8,300 records whose
// targets go back and forth between two folders 1,000 deep (a/a/.../a/x and c/c/.../c/x, each the
// game's own file), each record with the backup "b" that the work folder holds: the sweep looks at
// every record's target twice (to undo it, then to know whether its backup may go) and undoes
// nothing. The argument is the length of the first record's backup name: 1, or 300, which no folder
// can hold. Each sweep's real time is measured, and as counters the journal's size, the growth of
// the resident size while it ran (its peak, after freed memory went back to the system) as a
// multiple of the journal's size, and whether the folder was kept:
//   build/bench/bench_download_sweep --benchmark_filter=DeepJournal
// On 2026-12-16 (RelWithDebInfo, 8 cores at load 10 to 14; a journal of 16,776,552 bytes): 115 to
// 157 ms a sweep and 1.00 times the journal, with either argument. Before the records were parsed
// once and the folders reached kept open: 10.7 to 12.7 s and 2.97 times for 1; 5.3 to 5.8 s and 2.13
// times for 300, whose folder was then kept without a word, to cost every start as much again.
bool WriteDeepJournal(const fs::path& work, int firstBackupBytes, int64_t& bytes) {
    std::string a, c;
    for (int i = 0; i < 1000; ++i) {
        a += "a/";
        c += "c/";
    }
    std::string journal("journal 2", 10);  // with its NUL
    for (int i = 0;; ++i) {
        const std::string backup = i == 0 ? std::string(static_cast<size_t>(firstBackupBytes), 'b') : "b";
        std::string record;
        for (const std::string& field : {std::string("n"), std::string("w"), backup, (i % 2 == 0 ? a : c) + "x",
                                         std::string("6 1600000000 0")}) {
            record += field;
            record += '\0';
        }
        if (journal.size() + record.size() > (16 << 20)) break;
        journal += record;
    }
    std::error_code ec;
    fs::create_directories(work, ec);
    std::ofstream(work / "b") << "a backup";
    std::ofstream out(work / "journal", std::ios::binary | std::ios::trunc);
    out << journal;
    bytes = static_cast<int64_t>(journal.size());
    return static_cast<bool>(out) && !ec;
}

// A line of /proc/self/status, in bytes; -1 when it cannot be read.
int64_t StatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":")) return std::stoll(line.substr(key.size() + 1)) * 1024;
    }
    return -1;
}

// Starts a new peak of the resident size at what is resident now, freed memory given back first.
bool RestartResidentPeak() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

void BM_SweepDeepJournal(benchmark::State& state) {
    const ScratchGame scratch("deep");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
    std::error_code ec;
    std::string a, c;
    for (int i = 0; i < 1000; ++i) {
        a += "a/";
        c += "c/";
        // One at a time: create_directories refuses such depths.
        fs::create_directories(game / a, ec);
        fs::create_directories(game / c, ec);
    }
    std::ofstream(game / a / "x") << "the game's";
    std::ofstream(game / c / "x") << "the game's";
    if (!fs::exists(game / a / "x") || !fs::exists(game / c / "x")) {
        state.SkipWithError("the folders could not be made");
        return;
    }
    const fs::path work = game / ".dunro-work.tmp-Bench3";
    int64_t bytes = 0;
    double growth = 0;
    bool kept = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteDeepJournal(work, static_cast<int>(state.range(0)), bytes)) {
            state.SkipWithError("the journal could not be written");
        }
        const bool measured = RestartResidentPeak();
        const int64_t before = StatusBytes("VmRSS");
        state.ResumeTiming();
        SweepGameWorkFolders();
        state.PauseTiming();
        if (measured && before >= 0) growth = std::max(growth, static_cast<double>(StatusBytes("VmHWM") - before));
        kept = fs::exists(work);
        state.ResumeTiming();
    }
    state.counters["journal_bytes"] = static_cast<double>(bytes);
    state.counters["peak_growth_x"] = bytes > 0 ? growth / static_cast<double>(bytes) : 0;
    state.counters["kept"] = kept ? 1 : 0;
}
BENCHMARK(BM_SweepDeepJournal)->Arg(1)->Arg(300)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
