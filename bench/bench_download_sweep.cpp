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
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brief.h"
#include "os/game_path.h"
#include "os/game_placement.h"
#include "os/journal_fixture.h"
#include "os/path_resolver.h"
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
        if (!MakeLeftover(game, records)) {
            state.SkipWithError("the leftover could not be made");
            break;
        }
        state.ResumeTiming();
        SweepGameWorkFolders();
        state.PauseTiming();
        if (fs::exists(game / ".dunro-work.tmp-Bench1") || fs::exists(game / "qz/d0")) {
            state.SkipWithError("the sweep left the run's change");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_SweepLeftoverJournal)
    ->Arg(bench_brief::Sized(10000, 500))
    ->Arg(bench_brief::Sized(20000, 1000))
    ->Iterations(bench_brief::Sized(3, 1))
   ->UseRealTime()->Unit(benchmark::kMillisecond);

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
            break;
        }
        state.ResumeTiming();
        SweepGameWorkFolders();
    }
}
BENCHMARK(BM_SweepNulJournal)->Arg(16)->Arg(32)->Iterations(bench_brief::Sized(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);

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

// One timed sweep, called with the timing paused: the most the resident size grew over its runs,
// and whether the last one kept the work folder.
struct MeasuredSweep {
    double growth = 0;
    bool kept = false;

    void Run(benchmark::State& state, const fs::path& work) {
        const bool measured = RestartResidentPeak();
        const int64_t before = StatusBytes("VmRSS");
        state.ResumeTiming();
        SweepGameWorkFolders();
        state.PauseTiming();
        if (measured && before >= 0) growth = std::max(growth, static_cast<double>(StatusBytes("VmHWM") - before));
        kept = fs::exists(work);
    }
    void Report(benchmark::State& state, int64_t journalBytes) const {
        state.counters["journal_bytes"] = static_cast<double>(journalBytes);
        state.counters["peak_growth_x"] = journalBytes > 0 ? growth / static_cast<double>(journalBytes) : 0;
        state.counters["kept"] = kept ? 1 : 0;
    }
};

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
    MeasuredSweep sweep;
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteDeepJournal(work, static_cast<int>(state.range(0)), bytes)) {
            state.SkipWithError("the journal could not be written");
            break;
        }
        sweep.Run(state, work);
        state.ResumeTiming();
    }
    sweep.Report(state, bytes);
}
BENCHMARK(BM_SweepDeepJournal)->Arg(1)->Arg(300)->Iterations(bench_brief::Sized(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);

// Journals of the shapes that cost the sweep before the one that follows no link minutes or
// gigabytes, one work folder each, in a game folder that holds what they name (the argument):
//   0  20 records through an absolute link back into the game folder ("P"), in front of a path
//      1,990 folders deep, round forty folders at its end
//   1  200 records of forty links each: "L" (a link to the end of a chain 1,000 deep) and "R" (a
//      link from there back to the game folder) in turn, twenty times, round forty folders
//   2  300 records, each through its own absolute link to a folder of 50,000 files
//   3  a journal at the size bound of 4,187 records 1,990 folders deep round forty folders, each
//      with a backup the work folder holds
//   4  a journal at the size bound of records of the earlier version of 8 or 9 bytes round forty
//      folders
//   5  the same of this version's records of 17 or 18 bytes, each with a backup the work folder holds
//   6  a journal at the size bound of the earlier version's smallest records (5 bytes), one target
//   7  a journal at the size bound of records of the earlier version, each in a folder of its own
//      that does not exist (about 12 bytes each)
//   8  the same, each of a target of its own in one folder
//   9  four chains 2,040 folders deep, h<i>/a/.../a, a journal at the size bound of one record
//      (nothing there to undo) for every depth of each chain, the chains in turn, the deepest first
// Counters: journal_bytes; kept (1 when the folder stays: every shape through a link); and
// peak_growth_x, the growth of the resident size while it ran over the journal's size. Without
// openat2 (as an older kernel, or a seccomp filter that refuses it), each name is looked up on its
// own: DUNRO_BENCH_REFUSE_OPENAT2=ENOSYS (or EPERM) runs every row so.
//   build/bench/bench_download_sweep --benchmark_filter=Shape
// On 2026-12-16 (Release, 8 cores at load 5 to 14), each shape swept once, with openat2 (without):
// 0 to 2 took 0.5 to 14 ms (2 to 4 ms), each folder kept and named; 3 0.23 to 0.51 s (0.32 to 0.60 s);
// 4 0.52 to 1.40 s (0.66 to 1.24 s); 5 0.36 to 0.91 s; 6 0.45 to 0.92 s (0.67 to 1.07 s); 7 0.53 to
// 1.10 s (0.87 to 1.34 s); 8 0.33 s; the resident size grew by 1.0 to 2.1 times the journal. The
// sweep before this one, on the same journals: 142 s, 25 s, 43 s (and 1.68 GB), 3.4 s (94 s),
// 15.1 s (10.8 s), 16.4 s (13.3 s), 6.4 s (7.0 s), 8.7 s (7.1 s), 4.2 s.
// Once the folders were sorted by their paths' text (RelWithDebInfo, load 10 to 19), beside the sweep
// before it: 3 0.49 s (0.42 s) against 0.36 s (0.31 s); 4 0.92 s (1.04 s) against 0.65 s (0.90 s); 5
// 0.77 s (0.78 s) against 0.71 s (0.62 s); 6 0.97 s (1.05 s) against 1.21 s (0.64 s); 7 0.95 to
// 1.97 s (2.27 s) against 0.62 to 1.48 s (0.73 s), in 2.3 times the journal's size; 8 0.50 s (0.63 s)
// against 0.89 s (0.61 s); 9 0.39 to 0.73 s (0.59 s) against 1.8 to 3.0 s (39 s).
constexpr const char* kPrint = "6 1600000000 0";

std::vector<std::string> Forty() {
    std::vector<std::string> k;
    for (int i = 0; i < 40; ++i) k.push_back("k" + std::to_string(i));
    return k;
}

std::string AtTheBound(std::string journal, const std::function<std::string(int)>& record) {
    for (int i = 0;; ++i) {
        const std::string next = record(i);
        if (journal.size() + next.size() > (16 << 20)) return journal;
        journal += next;
    }
}

// The game folder a shape needs, and its journal.
std::string MakeShape(const fs::path& game, int shape) {
    std::error_code ec;
    const std::string version("journal 2", 10);
    std::string journal = version;
    switch (shape) {
    case 0: {
        const std::string chain = MakeChain(game, "a", 1990, Forty());
        fs::create_directory_symlink(game, game / "P", ec);
        for (int i = 0; i < 20; ++i) {
            journal += JournalFields({"n", "w", "b", "P/" + chain + "k" + std::to_string(i % 40) + "/x", kPrint});
        }
        return journal;
    }
    case 1: {
        const std::string chain = MakeChain(game, "a", 1000, Forty());
        std::string back;
        for (int i = 0; i < 1000; ++i) back += i == 0 ? ".." : "/..";
        fs::create_directory_symlink(chain.substr(0, chain.size() - 1), game / "L", ec);
        fs::create_directory_symlink(back, game / chain / "R", ec);
        std::string via;
        for (int i = 0; i < 20; ++i) via += "L/R/";
        for (int i = 0; i < 200; ++i) journal += JournalFields({"n", "w", "b", via + "k" + std::to_string(i % 40) + "/x", kPrint});
        return journal;
    }
    case 2: {
        fs::create_directories(game / "big/s", ec);
        for (int i = 0; i < 50000; ++i) std::ofstream(game / "big" / ("f" + std::to_string(i)));
        for (int i = 0; i < 300; ++i) {
            fs::create_directory_symlink(game / "big", game / ("B" + std::to_string(i)), ec);
            journal += JournalFields({"n", "w", "b", "B" + std::to_string(i) + "/s/x", kPrint});
        }
        return journal;
    }
    case 3: {
        const std::string chain = MakeChain(game, "a", 1990, Forty());
        return AtTheBound(journal, [&](int i) {
            return JournalFields({"n", "w", "b", chain + "k" + std::to_string(i % 40) + "/x", kPrint});
        });
    }
    case 4:
        for (const std::string& k : Forty()) fs::create_directories(game / k, ec);
        return AtTheBound("", [](int i) { return JournalFields({"1", "", "k" + std::to_string(i % 40) + "/t"}); });
    case 5:
        for (const std::string& k : Forty()) fs::create_directories(game / k, ec);
        return AtTheBound(journal, [](int i) {
            return JournalFields({"n", "w", "b", "k" + std::to_string(i % 40) + "/t", "0 0 0"});
        });
    case 6:
        return AtTheBound("", [](int) { return JournalFields({"1", "", "t"}); });
    case 7:
        return AtTheBound("", [](int i) { return JournalFields({"1", "", "m" + std::to_string(i) + "/t"}); });
    case 8:
        fs::create_directories(game / "k", ec);
        return AtTheBound("", [](int i) { return JournalFields({"1", "", "k/t" + std::to_string(i)}); });
    default:
        for (int i = 0; i < 4; ++i) {
            fs::create_directories(game / ("h" + std::to_string(i)), ec);
            MakeChain(game / ("h" + std::to_string(i)), "a", 2039);
        }
        return AtTheBound(journal, [](int i) {
            std::string target = "h" + std::to_string(i % 4) + "/";
            for (int d = 1; d < 2040 - (i / 4) % 2040; ++d) target += "a/";
            return JournalFields({"n", "w", "", target + "x", "0 0 0"});
        });
    }
}

void BM_SweepShape(benchmark::State& state) {
    const ScratchGame scratch("shape");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
    const std::string journal = MakeShape(game, static_cast<int>(state.range(0)));
    const fs::path work = game / ".dunro-work.tmp-Shape1";
    MeasuredSweep sweep;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::create_directories(work, ec);
        std::ofstream(work / "b") << "a backup";
        std::ofstream(work / "journal", std::ios::binary) << journal;
        sweep.Run(state, work);
        state.ResumeTiming();
    }
    sweep.Report(state, static_cast<int64_t>(journal.size()));
}
BENCHMARK(BM_SweepShape)->DenseRange(0, 9)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Tiny records of the earlier version, each in a folder of its own that exists (the game folder
// holding the argument's count of folders): what the sweep costs for each such record, one look at
// its target in its folder. Counter s_per_record.
//   build/bench/bench_download_sweep --benchmark_filter=RecordsInFolders
void BM_SweepRecordsInFoldersThatExist(benchmark::State& state) {
    const ScratchGame scratch("in_folders");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
    const auto count = static_cast<int>(state.range(0));
    std::string journal;
    for (int i = 0; i < count; ++i) {
        const std::string folder = "m" + std::to_string(i);
        ::mkdir((game / folder).c_str(), 0755);
        journal += JournalFields({"1", "", folder + "/t"});
    }
    const fs::path work = game / ".dunro-work.tmp-Fold12";
    MeasuredSweep sweep;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::create_directories(work, ec);
        std::ofstream(work / "journal", std::ios::binary) << journal;
        sweep.Run(state, work);
        state.ResumeTiming();
    }
    sweep.Report(state, static_cast<int64_t>(journal.size()));
    state.counters["s_per_record"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SweepRecordsInFoldersThatExist)
    ->Arg(bench_brief::Sized(100000, 2000))
    ->Iterations(1)
   ->UseRealTime()->Unit(benchmark::kMillisecond);

// A start's look-ups in a game folder of the argument's count of folders: names it lacks (settings,
// archives, fonts, saves), asked over and over before the first frame, then once more a frame later.
// Each read the whole folder again before (82 reads of 100,000 names, 20 s); now one read a generation.
//   build/bench/bench_download_sweep --benchmark_filter=StartLookUps
void BM_StartLookUpsInALargeGameFolder(benchmark::State& state) {
    const ScratchGame scratch("start_lookups");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
    for (int64_t i = 0; i < state.range(0); ++i) ::mkdir((game / ("m" + std::to_string(i))).c_str(), 0755);
    for (auto _ : state) {
        state.PauseTiming();
        InvalidateFolderListingsUnder("/");
        state.ResumeTiming();
        for (int frame = 0; frame < 2; ++frame) {
            BeginFolderListingGeneration();
            for (int i = 0; i < 41; ++i) {
                benchmark::DoNotOptimize(GamePathExists("Data" + std::to_string(i) + ".yorb"));
                benchmark::DoNotOptimize(GamePathIsFile("Game" + std::to_string(i) + ".ini"));
            }
        }
    }
}
BENCHMARK(BM_StartLookUpsInALargeGameFolder)
    ->Arg(bench_brief::Sized(100000, 2000))
    ->Iterations(bench_brief::Sized(3, 1))
   ->UseRealTime()->Unit(benchmark::kMillisecond);

// The start after a kill that came once every file of an unpack into "kz" was in place (the
// argument: how many), the staged files flushed as an unpack flushes them: the sweep puts each placed
// file back into the work folder and empties it. Real time; run it beside a writer (a parallel build,
// or a `dd` loop) to see a loaded disk.
//   build/bench/bench_download_sweep --benchmark_filter=KilledUnpack
// On 2026-12-16 (Release, 8 cores at load 7 to 10, ext4 mounted with discard): 20,000 files 3.1 to
// 4.0 s, 65,534 files 6.3 to 7.9 s. The sweep before this one, which removed each placed file where
// it lay, one after the other (at load 14): 6.5 s and 29.5 s.
bool KillAfterPlacing(int files) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Left to the process's end, which runs no destructor, as a kill leaves it. The unpack's own
        // batch of listings: each new name would read its folder again otherwise.
        const FolderListingBatch batch;
        auto* work = new GameWorkFolder;
        auto* placement = new GamePlacement(*work);
        if (!work->Create()) _exit(1);
        std::vector<PlacementFile> placed;
        for (int i = 0; i < files; ++i) {
            placed.push_back({"e" + std::to_string(i), "kz/f" + std::to_string(i)});
            const int fd = work->CreateFile(placed.back().name);
            if (fd < 0 || write(fd, "x", 1) != 1) _exit(1);
            close(fd);
        }
        if (syncfs(work->fd()) != 0 || !placement->Begin({"kz"}, placed) || !placement->MakeFolders("kz")) _exit(1);
        for (const PlacementFile& file : placed) {
            if (!placement->Place(file.name, file.target)) _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SweepAfterKilledUnpack(benchmark::State& state) {
    const ScratchGame scratch("killed");
    if (!scratch.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path& game = scratch.game();
    for (auto _ : state) {
        state.PauseTiming();
        if (!KillAfterPlacing(static_cast<int>(state.range(0)))) {
            state.SkipWithError("the unpack could not be placed");
            break;
        }
        state.ResumeTiming();
        SweepGameWorkFolders();
        state.PauseTiming();
        if (fs::exists(game / "kz") || std::distance(fs::directory_iterator(game), {}) != 0) {
            state.SkipWithError("the sweep left the run's change");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SweepAfterKilledUnpack)
    ->Arg(bench_brief::Sized(20000, 500))
    ->Arg(bench_brief::Sized(65534, 1000))
    ->Iterations(bench_brief::Sized(2, 1))
   ->UseRealTime()->Unit(benchmark::kMillisecond);

// Makes openat2 answer `error` in this process from now on.
bool RefuseOpenat2(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* refused = std::getenv("DUNRO_BENCH_REFUSE_OPENAT2"); refused != nullptr && *refused != '\0') {
        if (!RefuseOpenat2(std::strcmp(refused, "EPERM") == 0 ? EPERM : ENOSYS)) {
            std::fprintf(stderr, "bench_download_sweep: DUNRO_BENCH_REFUSE_OPENAT2=%s: the seccomp filter that refuses "
                         "openat2 could not be set: %s\n", refused, std::strerror(errno));
            return 2;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
