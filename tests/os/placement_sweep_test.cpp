// The start-up sweep of work folders a killed run left: what it costs for the journals it reads,
// which records it refuses, that it never follows a link, and what it says about a folder it keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "os/child_run.h"
#include "os/error_output.h"
#include "os/game_placement.h"
#include "os/journal_fixture.h"
#include "os/path_resolver.h"
#include "os/placement_kill.h"
#include "os/scoped_game_folder.h"
#include "os/stop_signals.h"
#include "os/unpack_steps.h"
#include "support/allocation_peak.h"
#include "support/checked_build.h"
#include "support/processor_time.h"
#include "support/scratch.h"
#include "support/fifo_deadline.h"

namespace {

namespace fs = std::filesystem;

// The largest journal the sweep reads.
constexpr size_t kJournalBound = 16 << 20;
// The journals of the shapes below fill it, or, with the sanitizers' checks (several times slower), a
// sixteenth of it.
constexpr size_t kFilledBytes = dunro_test::kCheckedBuild ? kJournalBound / 16 : kJournalBound;
// The most memory a sweep takes for a journal, for each of its bytes.
constexpr double kMemoryPerJournalByte = 2.5;
// Processor time for a sweep of a journal at the bound, in a build that optimises without the
// sanitizers' checks: of a few thousand deep records, and of a few million tiny ones (which this
// sweep takes in well under a second, the one before it in 5 s and more).
#if defined(NDEBUG) && !defined(DUNRO_TEST_CHECKED_BUILD)
constexpr double kSlower = 1;
#else
constexpr double kSlower = 10;
#endif
constexpr double kSweepSeconds = 1.5 * kSlower;
constexpr double kTinyRecordsSeconds = 2.5 * kSlower;
// The print all placed files carry ("size seconds nanoseconds").
const std::string kPlacedPrint = "6 1600000000 0";

// A game file as a placement leaves it: 6 bytes with the time 1600000000.0.
std::string PlacedFile(const fs::path& path) {
    WriteFixtureFile(path, "placed");
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return kPlacedPrint;
}

// A killed run's work folder, nobody's now, holding `journal` and a file of each name in `files`.
fs::path LeftWorkFolder(const ScopedGameFolder& game, const std::string& suffix, const std::string& journal,
                        const std::vector<std::string>& files = {}) {
    const fs::path work = game / (".dunro-work.tmp-" + suffix);
    WriteFixtureFile(work / "journal", journal);
    for (const std::string& file : files) WriteFixtureFile(work / file, "old " + file);
    return work;
}

// Makes `names` (each a path relative to `at`, whose folders exist) below a path too long for the
// system calls that take a whole path.
void MakeFoldersIn(const fs::path& game, const std::string& at, const std::vector<std::string>& names) {
    int fd = open(game.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 0; start < at.size() && fd >= 0;) {
        const size_t end = at.find('/', start);
        const int next = openat(fd, at.substr(start, end - start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        start = end + 1;
    }
    for (const std::string& name : names) mkdirat(fd, name.c_str(), 0755);
    if (fd >= 0) close(fd);
}

using dunro_test::ChildRun;
using dunro_test::MeasuredWork;
using dunro_test::MeasureProcessorTime;
using dunro_test::Refusing;
using dunro_test::RunInChild;

// How a sweep is run: in this process (with openat2), or in a child where openat2 is refused.
struct Mode {
    const char* what;
    int refused;  // what openat2 answers, or 0
};
constexpr Mode kModes[] = {{"openat2", 0}, {"no openat2", ENOSYS}, {"openat2 refused", EPERM}};

// One sweep in `mode`, its processor time and what it said; in this process, also its memory.
struct Swept {
    double seconds = 0;
    double scale = 1;  // how much a limit stretches on this machine as it is now
    std::string said;
    int64_t peak = -1;
    bool ran = false;
};

// What `work` costs; with the sanitizers' checks, whose own cost swamps the sweep's (and makes the
// calibration beside it take seconds), it is only run.
template <class Work>
MeasuredWork MeasuredUnlessChecked(Work&& work) {
    if constexpr (dunro_test::kCheckedBuild) {
        work();
        return {};
    } else {
        return MeasureProcessorTime(work);
    }
}

// The processor time a sweep took within `seconds`, stretched as the machine is now; measured in an
// optimised build only.
void ExpectSweptWithin(const Swept& swept, double seconds) {
    if (dunro_test::kCheckedBuild) return;
    // Processor time, which a loaded machine stretches far less than real time.
    EXPECT_LT(swept.seconds, seconds * swept.scale) << "limits stretched " << swept.scale << " times";
}

Swept Sweep(const Mode& mode, const std::function<void()>& during = {}) {
    Swept swept;
    // The thread beside the sweep spins all along: its processor time is taken out of the sweep's.
    double besideSeconds = 0;
    const auto sweep = [&during, &besideSeconds] {
        std::thread beside;
        std::atomic<bool> done{false};
        std::atomic<bool> begun{false};
        if (during) {
            beside = std::thread([&] {
                for (; !done; begun = true) during();
                timespec spent{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
                besideSeconds = static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
            });
            while (!begun) std::this_thread::yield();
        }
        SweepGameWorkFolders();
        done = true;
        if (beside.joinable()) beside.join();
        return true;
    };
    if (mode.refused == 0) {
        testing::internal::CaptureStderr();
        const MeasuredWork measured = MeasuredUnlessChecked([&] { swept.peak = dunro_test::AllocationPeakOf(sweep); });
        swept.said = testing::internal::GetCapturedStderr();
        swept.seconds = measured.seconds - besideSeconds;
        swept.scale = measured.scale;
        swept.ran = true;
        return swept;
    }
    // The sweep's own time in the child, not that of its start and end.
    auto* const measured = static_cast<MeasuredWork*>(
        mmap(nullptr, sizeof(MeasuredWork), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (measured == MAP_FAILED) return swept;
    const ChildRun run = RunInChild(Refusing({SYS_openat2}, mode.refused), [&] {
        *measured = MeasuredUnlessChecked(sweep);
        measured->seconds -= besideSeconds;
        return true;
    });
    swept.ran = run.exit == 0;
    swept.seconds = measured->seconds;
    swept.scale = measured->scale;
    swept.said = run.said;
    munmap(measured, sizeof(MeasuredWork));
    return swept;
}

// Records until the journal reaches the bound: record(i) for i = 0, 1, ...; `records` counts them.
std::string FilledJournal(std::string journal, const std::function<std::string(int)>& record, const std::string& last,
                          uint64_t* records = nullptr) {
    for (int i = 0;; ++i) {
        const std::string next = record(i);
        if (journal.size() + next.size() + last.size() > kFilledBytes) break;
        journal += next;
        if (records != nullptr) ++*records;
    }
    return journal + last;
}

// The records that must look into a folder for its names to be read once for a name filter.
constexpr uint64_t kRecordsForAFilter = 64;

// The look-ups (a record's folder opened, a name looked at) a shape's sweep makes, by its fixture:
// those of folders and names that exist, and those a name filter can spare, of names no folder holds.
struct LookUps {
    uint64_t needed = 0;
    uint64_t ruledOut = 0;  // 0: not counted
};

// What a shape's journal undoes, as real paths below the game folder.
struct ShapeJournal {
    std::string journal;
    std::vector<std::string> backups;  // that its work folder holds
    std::string removed;               // a placed file it removes
    std::string restored;              // a file it puts back ("old b0"), or empty
    LookUps lookUps = {};
};

// A count that a sweep in a child process adds to as well.
class SharedCount {
public:
    SharedCount()
        : value_(static_cast<uint64_t*>(
              mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
    ~SharedCount() {
        if (ok()) munmap(value_, sizeof(uint64_t));
    }
    SharedCount(const SharedCount&) = delete;
    SharedCount& operator=(const SharedCount&) = delete;
    bool ok() const { return value_ != MAP_FAILED; }
    void Add() { ++*value_; }
    uint64_t value() const { return *value_; }

private:
    uint64_t* value_;
};

// Deep chains of the longest depth a target's path allows, h<i>/a/.../a, swept in turn with a target
// at every depth of each, the deepest first. Were the folders put in order by their paths' length
// alone, the walk would go from one chain to the next at each depth, and from the game folder down
// each time: every record would cost its whole depth. The journal's size bounds that at about a name
// for every two of its bytes, which with the kernel walking costs only a few times what the sweep
// itself does, so processor time alone cannot tell it on a busy machine; the names walked can.
constexpr int kChains = 4;
constexpr int kChainDepth = 2040;

// The steps the chains' sweep may take: one walk down each chain name by name (four steps a name),
// and for the rest a twenty-fourth of the journal's bytes. In order, a sweep of the chains takes
// about two thirds of that; walked from the game folder for every record, over ten times as much.
uint64_t DeepChainsSteps(size_t journalBytes) { return 4 * kChains * kChainDepth + journalBytes / 24; }

ShapeJournal DeepChainsInTurn(const ScopedGameFolder& game) {
    for (int i = 0; i < kChains; ++i) {
        fs::create_directory(game / ("h" + std::to_string(i)));
        MakeChain(game / ("h" + std::to_string(i)), "a", kChainDepth - 1);
    }
    PlacedFile(game / "h2/x");
    return {FilledJournal(
                Journal(""),
                [](int i) {
                    const int depth = kChainDepth - (i / kChains) % kChainDepth;
                    std::string target = "h" + std::to_string(i % kChains) + "/";
                    for (int d = 1; d < depth; ++d) target += "a/";
                    return JournalFields({"n", "w", "", target + "x", "0 0 0"});
                },
                JournalFields({"n", "w", "", "h2/x", kPlacedPrint})),
            {}, "h2/x", ""};
}

// Forty folders at the end of one chain, each reached from the chain's end the walk holds open: the
// chain is walked once (four steps a name when walked name by name, twice over for room), and each
// record takes some fifteen steps for its 3.8 KB. Were the held folders not taken up again, each of
// the forty would walk the whole chain anew: 2.5 times the steps with the kernel walking, over 6
// times without.
constexpr int kFortyBelowDepth = 1900;
uint64_t FortyBelowOneChainSteps(size_t journalBytes) { return 2 * 4 * (kFortyBelowDepth + 40) + journalBytes / 256; }

// Forty folders at the top of the game folder, k0 to k39.
void FortyFolders(const ScopedGameFolder& game) {
    for (int i = 0; i < 40; ++i) fs::create_directory(game / ("k" + std::to_string(i)));
}

struct SweepShape {
    const char* name;  // of its tests
    ShapeJournal (*make)(const ScopedGameFolder& game);  // its folders and placed files, and its journal
    double seconds;
    uint64_t (*steps)(size_t journalBytes) = nullptr;  // the sweep's work allowed, if not as it counts it
};

// What the rows catch, each of the sweep's savings switched off in turn, by work they count (which
// neither load nor the machine's speed moves): the walk put in order by its paths' length alone, the
// chains (their work budget); held folders not taken up again, the chains and the forty folders below
// one chain (their budgets); the name filter off, every shape but the chains and the earliest smallest
// records (their look-ups: a name no folder holds then costs one each time); a repeated record done
// again, the tiny records round forty folders with their backup held and the deep targets round forty
// folders (the backup looked up again for every record). The earliest smallest records guard none of
// these: they hold what every row holds, its results and, with openat2, the memory bound, which their
// records cost most for. The processor-time bound catches only a sweep several times slower (as the
// one before this one was).
const SweepShape kSweepShapes[] = {
    {"DeepTargetsBetweenTwoFolders",
     [](const ScopedGameFolder& game) -> ShapeJournal {
         const std::string a = MakeChain(game.path(), "a", 1900);
         const std::string c = MakeChain(game.path(), "c", 1000);
         PlacedFile(game / a / "x");
         PlacedFile(game / c / "x");
         uint64_t records = 0;
         std::string journal = FilledJournal(
             Journal(""),
             [&](int i) {
                 return JournalFields({"n", "w", "b", (i % 2 == 0 ? a : c) + "f" + std::to_string(i), kPlacedPrint});
             },
             JournalFields({"n", "w", "", a + "x", kPlacedPrint}) + JournalFields({"n", "w", "b0", c + "x", kPlacedPrint}),
             &records);
         // The two folders opened; each record's backup b, which the work folder holds; x in each
         // folder and the backup b0. Each record's target is looked for twice (to undo it, and
         // before its backup may go), and neither folder holds it.
         return {std::move(journal), {"b", "b0"}, a + "x", c + "x", {2 + records + 3, 2 * records}};
     },
     kSweepSeconds},
    {"DeepChainsInTurn", DeepChainsInTurn, kSweepSeconds, DeepChainsSteps},
    {"DeepTargetsRoundFortyFolders",
     [](const ScopedGameFolder& game) -> ShapeJournal {
         const std::string a = MakeChain(game.path(), "a", kFortyBelowDepth);
         std::vector<std::string> forty;
         for (int i = 0; i < 40; ++i) forty.push_back("k" + std::to_string(i));
         MakeFoldersIn(game.path(), a, forty);
         PlacedFile(game / a / "k7/x");
         uint64_t records = 0;
         std::string journal = FilledJournal(
             Journal(""),
             [&](int i) { return JournalFields({"n", "w", "b", a + "k" + std::to_string(i % 40) + "/x", kPlacedPrint}); },
             JournalFields({"n", "w", "", a + "k7/x", kPlacedPrint}), &records);
         // Each folder's one record, written over and over, is done once: the folder opened and the
         // backup looked at; its target x looked for twice, which only k7 holds (and there once more,
         // for the record that removes it). With the sanitizers' checks the journal is too small for
         // each folder's names to be read for a filter, and nothing is counted.
         const LookUps lookUps = records / 40 >= kRecordsForAFilter ? LookUps{40 * 2 + 3, 39 * 2} : LookUps{};
         return {std::move(journal), {"b"}, a + "k7/x", "", lookUps};
     },
     kSweepSeconds, FortyBelowOneChainSteps},
    {"TinyRecordsRoundFortyFoldersBackupsHeld",
     [](const ScopedGameFolder& game) -> ShapeJournal {
         FortyFolders(game);
         PlacedFile(game / "k3/x");
         // Each folder's one record, written over and over, is done once: the folder opened and
         // the backup looked at (and x in k3); its target t, which no folder holds, looked for twice.
         return {FilledJournal(
                     Journal(""),
                     [](int i) { return JournalFields({"n", "w", "b", "k" + std::to_string(i % 40) + "/t", "0 0 0"}); },
                     JournalFields({"n", "w", "", "k3/x", kPlacedPrint})),
                 {"b"}, "k3/x", "", {40 * 2 + 1, 40 * 2}};
     },
     kTinyRecordsSeconds},
    {"EarlierTinyRecordsRoundFortyFolders",
     [](const ScopedGameFolder& game) -> ShapeJournal {
         FortyFolders(game);
         PlacedFile(game / "k5/x");
         // Each folder opened once (and x in k5); its one record's target t, no folder's, looked for once.
         return {FilledJournal(
                     "", [](int i) { return JournalFields({"1", "", "k" + std::to_string(i % 40) + "/t"}); },
                     JournalFields({InodeOf(game / "k5/x"), "", "k5/x"})),
                 {}, "k5/x", "", {40 + 1, 40}};
     },
     kTinyRecordsSeconds},
    {"EarlierTinyRecordsEachInAFolderOfItsOwn",
     [](const ScopedGameFolder& game) -> ShapeJournal {
         PlacedFile(game / "k9/x");
         uint64_t records = 0;
         std::string journal = FilledJournal(
             "", [](int i) { return JournalFields({"1", "", "m" + std::to_string(i) + "/t"}); },
             JournalFields({InodeOf(game / "k9/x"), "", "k9/x"}), &records);
         // k9 opened and x looked at; no record's own folder exists.
         return {std::move(journal), {}, "k9/x", "", {2, records}};
     },
     kTinyRecordsSeconds},
    {"EarlierTinyRecordsEachOfATargetOfItsOwnInOneFolder",
     [](const ScopedGameFolder& game) -> ShapeJournal {
         PlacedFile(game / "k11/x");
         uint64_t records = 0;
         std::string journal = FilledJournal(
             "", [](int i) { return JournalFields({"1", "", "k11/t" + std::to_string(i)}); },
             JournalFields({InodeOf(game / "k11/x"), "", "k11/x"}), &records);
         // k11 opened and x looked at; k11 holds no record's own target.
         return {std::move(journal), {}, "k11/x", "", {2, records}};
     },
     kTinyRecordsSeconds},
    {"EarliestSmallestRecordsOneTarget",
     [](const ScopedGameFolder& game) -> ShapeJournal {
         PlacedFile(game / "y");
         return {FilledJournal("", [](int) { return JournalFields({"1", "", "t"}); }, JournalFields({InodeOf(game / "y"), "", "y"})),
                 {}, "y", ""};
     },
     kTinyRecordsSeconds},
};

struct ShapeRow {
    const SweepShape* shape;
    const Mode* mode;
};
void PrintTo(const ShapeRow& row, std::ostream* out) { *out << row.shape->name << ", " << row.mode->what; }

// Each shape with openat2 and without; refused in one way or another, openat2 leaves the same walk,
// so its refusal by EPERM is one row. A row is a test of its own: each sweeps a journal at the bound.
std::vector<ShapeRow> ShapeRows() {
    std::vector<ShapeRow> rows;
    for (const SweepShape& shape : kSweepShapes) {
        for (const Mode& mode : kModes) {
            if (mode.refused != EPERM || &shape == &kSweepShapes[0]) rows.push_back({&shape, &mode});
        }
    }
    return rows;
}

// A journal at the size bound, of any shape within it (thousands of deep targets that go back and
// forth between two folders or round forty, or down deep chains in turn, where the sweep before this
// one walked every folder from the game folder again: 4 s, and 40 s without openat2; tiny records written over and over, in forty folders or
// one, each in a folder of its own or each of a target of its own; of either version), is swept in a
// small part of what the sweep before this one took (which looked up each record's whole path again
// once more than 32 folders went round, took a system call for every record and every folder, and
// walked each path name by name without openat2: 2 s to 80 s a start), and in memory in proportion
// to its size; with the kernel walking the paths or, where it cannot, name by name. Each journal
// ends with records that undo something, which shows it was read to the end. With the sanitizers'
// checks the journals are smaller and the sweep's processor time is not measured (their own cost
// swamps it); its work and look-ups are counted all the same.
class JournalAtTheBound : public testing::TestWithParam<ShapeRow> {};

TEST_P(JournalAtTheBound, OfAnyShapeIsSweptInTime) {
    // The limits are for a disk of the kernel's own: through FUSE (a FAT-family disk), each look-up
    // waits for the driver, and the journals' writes alone outlast a test's time.
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk is of the FAT family";
    const SweepShape& shape = *GetParam().shape;
    const Mode& mode = *GetParam().mode;
    ScopedGameFolder game("placement_sweep_shapes");
    const ShapeJournal made = shape.make(game);
    ASSERT_GT(made.journal.size(), kFilledBytes - 8192);
    const fs::path work = LeftWorkFolder(game, "Shape1", made.journal, made.backups);

    // Work the sweep counts (names walked, records passed over) and its look-ups, which no load
    // stretches.
    SharedCount lookUps;
    ASSERT_TRUE(lookUps.ok());
    const ScopedPlacementSeam seam({.sweepSteps = shape.steps != nullptr ? shape.steps(made.journal.size()) : 0,
                                    .lookedUp = [&lookUps] { lookUps.Add(); }});
    const Swept swept = Sweep(mode);
    ASSERT_TRUE(swept.ran);
    if (made.lookUps.ruledOut > 0) {
        // A name filter lets through one name in forty it does not hold, at most: of the look-ups at
        // names no folder holds, it spares far more than half.
        EXPECT_GE(lookUps.value(), made.lookUps.needed);
        EXPECT_LE(lookUps.value(), made.lookUps.needed + made.lookUps.ruledOut / 2)
            << made.lookUps.ruledOut << " look-ups a name filter can spare";
    }
    ExpectSweptWithin(swept, shape.seconds);
    if (swept.peak >= 0 && dunro_test::AllocationPeakAvailable()) {
        EXPECT_LE(swept.peak, static_cast<int64_t>(kMemoryPerJournalByte * static_cast<double>(made.journal.size())));
    }
    EXPECT_EQ(swept.said, "");
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(game / made.removed));
    if (!made.restored.empty()) {
        EXPECT_EQ(ReadFixtureFile(game / made.restored), "old b0");
    }
    // The chains' thousands of folders take a loaded disk longer to remove than the row itself.
    dunro_test::RemoveTreeLater(game.path());
}

INSTANTIATE_TEST_SUITE_P(GamePlacement, JournalAtTheBound, testing::ValuesIn(ShapeRows()),
                         [](const testing::TestParamInfo<ShapeRow>& info) {
                             const int refused = info.param.mode->refused;
                             return std::string(info.param.shape->name) +
                                    (refused == 0 ? "_openat2" : refused == ENOSYS ? "_no_openat2" : "_openat2_refused");
                         });

// The program writes down no target through a link, so a record whose target lies through one is no
// change of its own: whatever its link (one inside the game folder, an absolute one back into it in
// front of a path 1,990 folders deep, one out of it, hundreds of them into one folder of thousands of
// files), it is never followed. The folder is kept, named once, what the journal's other records
// name is undone, and nothing outside the game folder changes; at a cost in proportion to the
// journal (the sweep before this one followed such links through the general resolver: minutes, and
// gigabytes).
TEST(GamePlacement, ARecordThroughALinkIsNeverFollowedAndKeepsItsFolder) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("placement_sweep_links");
    const fs::path outside = dunro_test::MakeScratchDir("placement_sweep_links_outside");
    const std::string deep = MakeChain(game.path(), "a", 1900);
    MakeFoldersIn(game.path(), deep, {"k0", "k1", "k2", "k3"});
    fs::create_directories(game / "sub");
    fs::create_directories(game / "big/s");
    for (int i = 0; i < 5000; ++i) WriteFixtureFile(game / "big" / ("f" + std::to_string(i)), "");
    fs::create_directory_symlink("sub", game / "inner");
    fs::create_directory_symlink(game.path(), game / "P");
    fs::create_directory_symlink(outside, game / "away");
    for (int i = 0; i < 300; ++i) fs::create_directory_symlink(game / "big", game / ("B" + std::to_string(i)));
    struct Row {
        const char* what;
        std::function<std::string(int)> target;  // of the i-th record through the link
        int records;
    } rows[] = {
        {"a link inside the game folder", [](int) { return std::string("inner/x"); }, 1},
        {"an absolute link back into the game folder, in front of a deep path",
         [&](int i) { return "P/" + deep + "k" + std::to_string(i % 4) + "/x"; }, 100},
        {"a link out of the game folder", [](int) { return std::string("away/secret"); }, 1},
        {"hundreds of links into one folder of thousands of files",
         [](int i) { return "B" + std::to_string(i) + "/s/x"; }, 300},
    };
    for (const Row& row : rows) {
        for (const Mode& mode : kModes) {
            if (mode.refused == EPERM) continue;
            SCOPED_TRACE(std::string(row.what) + ", " + mode.what);
            PlacedFile(game / "sub/x");
            PlacedFile(outside / "secret");
            PlacedFile(game / deep / "k1/x");
            PlacedFile(game / "big/s/x");
            PlacedFile(game / "undone.txt");
            std::string records;
            for (int i = 0; i < row.records; ++i) records += JournalFields({"n", "w", "", row.target(i), kPlacedPrint});
            records += JournalFields({"n", "w", "", "undone.txt", kPlacedPrint});
            const fs::path work = LeftWorkFolder(game, "Link12", Journal(records));

            const Swept swept = Sweep(mode);
            ASSERT_TRUE(swept.ran);
            ExpectSweptWithin(swept, kSweepSeconds);
            if (swept.peak >= 0 && dunro_test::AllocationPeakAvailable()) {
                EXPECT_LE(swept.peak, 1 << 20);
            }
            EXPECT_TRUE(fs::exists(work / "journal"));
            EXPECT_EQ(std::count(swept.said.begin(), swept.said.end(), '\n'), 1) << swept.said;
            EXPECT_NE(swept.said.find(work.filename().string()), std::string::npos) << swept.said;
            EXPECT_NE(swept.said.find("lies through a link"), std::string::npos) << swept.said;
            EXPECT_FALSE(fs::exists(game / "undone.txt"));
            for (const fs::path& placed : {game / "sub/x", outside / "secret", game / deep / "k1/x", game / "big/s/x"}) {
                EXPECT_EQ(ReadFixtureFile(placed), "placed") << placed;
            }
            EXPECT_EQ(PathsUnder(outside), std::vector<std::string>{"secret"});
            fs::remove_all(work);
        }
    }
}

// The names, types, sizes and times of everything under a folder.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        tree[e.path().lexically_relative(folder).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
    }
    return tree;
}

// A folder of the game swapped while the sweep runs for a link, into another folder of the game or
// out of it, each holding files of the placed print, leads nowhere: no file is made, moved or removed
// through the link (the sweep before this one checked a folder, then opened it again by its path:
// hundreds of files made and all the prints removed outside at each start). A record met while the
// link is there is one through a link, and keeps the folder; met while the folder is, it is undone
// there.
TEST(GamePlacement, ALinkSwappedDuringTheSweepLeadsNothingOut) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("placement_sweep_swap");
    const fs::path outside = dunro_test::MakeScratchDir("placement_sweep_swap_outside");
    std::string records;
    std::vector<std::string> backups;
    // Folders of a parent each, so that each is walked to from the game folder, not from a folder
    // held for its siblings: a thousand chances to meet a link (a fifth with the sanitizers' checks).
    constexpr int kFolders = dunro_test::kCheckedBuild ? 200 : 1000;
    for (int i = 0; i < kFolders; ++i) {
        const std::string k = "k" + std::to_string(i) + "/d";
        fs::create_directories(game / "flip" / k);
        PlacedFile(outside / k / "victim");
        PlacedFile(game / "inside" / k / "victim");
    }
    for (int i = 0; i < 4 * kFolders; ++i) {
        const std::string k = "k" + std::to_string(i % kFolders) + "/d";
        if (i % 2 == 0) {
            backups.push_back("b" + std::to_string(i));
            records += JournalFields({"a", "w", backups.back(), "flip/" + k + "/new" + std::to_string(i), kPlacedPrint});
        } else {
            records += JournalFields({"n", "w", "", "flip/" + k + "/victim", kPlacedPrint});
        }
    }
    // A link the kernel's walk keeps below the game folder whether or not it follows links, and one
    // out of it.
    fs::create_directory_symlink("inside", game / "flap");
    fs::create_directory_symlink(outside, game / "flop");
    const std::map<std::string, std::string> outsideBefore = TreeOf(outside);
    const std::map<std::string, std::string> insideBefore = TreeOf(game / "inside");
    for (const Mode& mode : kModes) {
        if (mode.refused == EPERM) continue;
        SCOPED_TRACE(mode.what);
        const fs::path work = LeftWorkFolder(game, "Swap12", Journal(records), backups);
        const std::string flip = (game / "flip").string();
        const std::string flap = (game / "flap").string();
        const std::string flop = (game / "flop").string();
        int swaps = 0;
        // Each pair of exchanges puts the folder back; the sweep meets it or either link.
        const Swept swept = Sweep(mode, [&] {
            const std::string& link = (swaps++ / 2) % 2 == 0 ? flap : flop;
            renameat2(AT_FDCWD, flip.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        ASSERT_TRUE(swept.ran);
        // The swaps ran in a child without openat2: the folder is put back by where it lies.
        for (const std::string& link : {flap, flop}) {
            if (fs::is_directory(fs::symlink_status(link))) renameat2(AT_FDCWD, flip.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        }
        ASSERT_TRUE(fs::is_directory(fs::symlink_status(game / "flip")));
        ExpectSweptWithin(swept, kSweepSeconds);
        EXPECT_EQ(TreeOf(outside), outsideBefore);
        EXPECT_EQ(TreeOf(game / "inside"), insideBefore);
        EXPECT_LE(std::count(swept.said.begin(), swept.said.end(), '\n'), 1) << swept.said;
        if (!swept.said.empty()) {
            EXPECT_TRUE(fs::exists(work / "journal"));
            EXPECT_NE(swept.said.find("lies through a link"), std::string::npos) << swept.said;
        }
        fs::remove_all(work);
    }
}

// A journal whose work passes what its size allows (here a budget made small) is not followed to
// its end: its folder is kept and named once.
TEST(GamePlacement, AJournalAskingMoreThanItsSizeAllowsKeepsItsFolder) {
    ScopedGameFolder game("placement_sweep_budget");
    std::string records;
    for (int i = 0; i < 200; ++i) {
        PlacedFile(game / ("f" + std::to_string(i)) / "x");
        records += JournalFields({"n", "w", "", "f" + std::to_string(i) + "/x", kPlacedPrint});
    }
    const fs::path work = LeftWorkFolder(game, "Budg12", Journal(records));
    const ScopedPlacementSeam seam({PlacementMove::kExchange, {}, 100});
    testing::internal::CaptureStderr();
    SweepGameWorkFolders();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(work / "journal"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("more work than its size allows"), std::string::npos) << said;
    int left = 0;
    for (int i = 0; i < 200; ++i) left += fs::exists(game / ("f" + std::to_string(i)) / "x") ? 1 : 0;
    EXPECT_GT(left, 150);
}

// A record whose work or backup name no folder could hold is not one of this program's: it is
// refused as it is read, its target is left alone, and the rest of the journal is undone and its
// folder removed (not kept, without a word, to cost every start again).
TEST(GamePlacement, ARecordNamingWhatCannotExistIsRefusedAndTheRestUndone) {
    const std::string longName(300, 'b');
    struct Case {
        const char* what;
        std::string work, backup;
    } cases[] = {
        {"a backup name longer than a folder holds", "w", longName},
        {"a work name longer than a folder holds", longName, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("placement_sweep_names");
        const std::string print = PlacedFile(game / "kept.txt");
        PlacedFile(game / "placed.txt");
        const fs::path work = LeftWorkFolder(game, "Name01",
                                             Journal(JournalFields({"n", c.work, c.backup, "kept.txt", print}) +
                                                     JournalFields({"n", "w", "", "placed.txt", print})));
        testing::internal::CaptureStderr();
        SweepGameWorkFolders();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ReadFixtureFile(game / "kept.txt"), "placed");
        EXPECT_FALSE(fs::exists(game / "placed.txt"));
        EXPECT_FALSE(fs::exists(work));
    }
}

// A journal read at the size bound takes memory in proportion to its bytes, whatever its records are
// like: the smallest records of each kind cost most for their size. Each journal ends with a record
// that undoes something, which shows it was read to the end.
TEST(GamePlacement, AJournalAtTheBoundTakesMemoryInProportionToItsSize) {
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "allocations are not counted in this build";
    struct Shape {
        const char* what;
        bool earlier;                               // of the earlier version, which wrote no version field
        std::function<std::string(size_t)> record;  // the i-th record (targets in a missing folder)
        std::function<std::string(size_t, const fs::path&)> last;
        const char* undone;  // what the last record removes
    } shapes[] = {
        {"folder records", false,
         [](size_t i) {
             return JournalFields({"d", "d" + std::to_string(i), "", "gone/t", ""});
         },
         [](size_t i, const fs::path&) {
             return JournalFields({"d", "d" + std::to_string(i), "", "made", ""});
         },
         "made"},
        {"file records", false,
         [](size_t) {
             return JournalFields({"n", "w", "", "gone/t", "0 0 0"});
         },
         [](size_t, const fs::path& game) {
             return JournalFields({"n", "w", "", "placed.txt", PlacedFile(game / "placed.txt")});
         },
         "placed.txt"},
        {"records of the earlier version", true,
         [](size_t) {
             return JournalFields({"1", "", "gone/t"});
         },
         [](size_t, const fs::path& game) {
             PlacedFile(game / "placed.txt");
             return JournalFields({InodeOf(game / "placed.txt"), "", "placed.txt"});
         },
         "placed.txt"},
        {"records of the earlier version, each in a folder of its own", true,
         [](size_t i) {
             return JournalFields({"1", "", "m" + std::to_string(i) + "/t"});
         },
         [](size_t, const fs::path& game) {
             PlacedFile(game / "placed.txt");
             return JournalFields({InodeOf(game / "placed.txt"), "", "placed.txt"});
         },
         "placed.txt"},
        {"the smallest records, of the earlier version", true,
         [](size_t) {
             return JournalFields({"1", "", "t"});
         },
         [](size_t, const fs::path& game) {
             PlacedFile(game / "placed.txt");
             return JournalFields({InodeOf(game / "placed.txt"), "", "placed.txt"});
         },
         "placed.txt"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        ScopedGameFolder game("placement_sweep_memory");
        fs::create_directory(game / "made");
        std::string journal = shape.earlier ? "" : Journal("");
        size_t count = 0;
        for (std::string record; journal.size() + (record = shape.record(count)).size() + 64 <= kJournalBound;
             ++count) {
            journal += record;
        }
        journal += shape.last(count, game.path());
        LeftWorkFolder(game, "Mem123", journal);
        const int64_t peak = dunro_test::AllocationPeakOf([] { SweepGameWorkFolders(); });
        EXPECT_FALSE(fs::exists(game / shape.undone));
        EXPECT_LE(peak, static_cast<int64_t>(kMemoryPerJournalByte * static_cast<double>(journal.size())))
            << "journal " << journal.size() << " bytes, " << count << " records";
    }
}

// A folder the sweep keeps is named on the error output, with why, once a sweep: each of its records
// whose backup stays would otherwise say so again. The lines are charged to the error output's budget.
TEST(GamePlacement, AKeptFolderIsNamedOnceASweepWithWhy) {
    ScopedGameFolder game("placement_sweep_kept");
    WriteFixtureFile(game / "a.txt", "new a");
    WriteFixtureFile(game / "b.txt", "new b");
    struct Kept {
        fs::path folder;
        const char* why;
    };
    const std::vector<Kept> kept = {
        // Backups an earlier version told by inode stay, whatever their targets hold now.
        {LeftWorkFolder(game, "Old123",
                        JournalFields({"a", "e0.old", "a.txt"}) + JournalFields({"a", "e1.old", "b.txt"}),
                        {"e0.old", "e1.old"}),
         "could not be put back"},
        {LeftWorkFolder(game, "Big123", std::string(kJournalBound + 1, '\0')), "larger than any change writes"},
    };
    for (int sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE("sweep " + std::to_string(sweep + 1));
        const int64_t before = ErrorOutputBytes();
        testing::internal::CaptureStderr();
        SweepGameWorkFolders();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ErrorOutputBytes() - before, static_cast<int64_t>(said.size()));
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), static_cast<std::ptrdiff_t>(kept.size())) << said;
        for (const Kept& k : kept) {
            EXPECT_TRUE(fs::exists(k.folder / "journal"));
            const size_t at = said.find(k.folder.filename().string());
            ASSERT_NE(at, std::string::npos) << said;
            EXPECT_NE(said.substr(at, said.find('\n', at) - at).find(k.why), std::string::npos) << said;
        }
    }
}

// What a user other than root meets (root looks into any folder and removes from any): run as nobody
// where the tests run as root. A target that cannot be looked at keeps its folder, as does a new file
// that can be neither moved nor removed (its folder read-only): the journal stays for it; a journal
// that cannot be removed (its work folder made read-only) is named, after its change was undone,
// rather than read again at every start without a word.
TEST(GamePlacement, AFolderKeptForWhatItsUserMayNotDoIsNamed) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no modes";
    constexpr uid_t kNobody = 65534;
    const bool root = geteuid() == 0;
    const auto asUser = [root] {
        return !root || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
    };
    struct Row {
        const char* what;
        std::function<fs::path(const ScopedGameFolder&)> leave;  // the work folder, as left
        const char* why;
        const char* undone;  // what the sweep still removes
    } rows[] = {
        {"a target that cannot be looked at",
         [](const ScopedGameFolder& game) {
             const std::string print = PlacedFile(game / "locked/deep/x");
             PlacedFile(game / "undone.txt");
             const fs::path work = LeftWorkFolder(game, "Lck123",
                                                  Journal(JournalFields({"x", "e0", "e0", "locked/deep/x", print}) +
                                                          JournalFields({"n", "w", "", "undone.txt", print})),
                                                  {"e0"});
             chmod((game / "locked").c_str(), 0);
             return work;
         },
         "could not be looked at", "undone.txt"},
        {"a journal that cannot be removed",
         [](const ScopedGameFolder& game) {
             const fs::path work =
                 LeftWorkFolder(game, "Ro1234", Journal(JournalFields({"n", "w", "", "undone.txt", PlacedFile(game / "undone.txt")})));
             chmod(work.c_str(), 0555);
             return work;
         },
         "could not be removed", "undone.txt"},
        {"a new file that can be neither moved nor removed",
         [](const ScopedGameFolder& game) {
             const std::string print = PlacedFile(game / "ro/x");
             PlacedFile(game / "undone.txt");
             const fs::path work = LeftWorkFolder(game, "Stk123",
                                                  Journal(JournalFields({"n", "w", "", "ro/x", print}) +
                                                          JournalFields({"n", "w", "", "undone.txt", print})));
             chmod((game / "ro").c_str(), 0555);
             return work;
         },
         "could not be taken back", "undone.txt"},
    };
    // The scratch folders let nobody in; the game folder is nobody's.
    const fs::perms scratch = fs::status(dunro_test::ScratchRoot()).permissions();
    if (root) fs::permissions(dunro_test::ScratchRoot(), scratch | fs::perms::others_exec);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedGameFolder game("placement_sweep_user");
        const fs::path work = row.leave(game);
        if (root) {
            for (const auto& e : fs::recursive_directory_iterator(game.path())) lchown(e.path().c_str(), kNobody, kNobody);
            lchown(game.path().c_str(), kNobody, kNobody);
        }
        const ChildRun run = RunInChild(asUser, [] {
            SweepGameWorkFolders();
            return true;
        });
        ASSERT_EQ(run.exit, 0);
        EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
        EXPECT_NE(run.said.find(work.filename().string()), std::string::npos) << run.said;
        EXPECT_NE(run.said.find(row.why), std::string::npos) << run.said;
        EXPECT_TRUE(fs::exists(work / "journal"));
        EXPECT_FALSE(fs::exists(game / row.undone));
        chmod((game / "locked").c_str(), 0755);
        chmod((game / "ro").c_str(), 0755);
        chmod(work.c_str(), 0755);
    }
    if (root) fs::permissions(dunro_test::ScratchRoot(), scratch);
}

// An undo whose syncs fail (a failing disk) is not taken as durable: the journal stays with its
// folder, named, for the next start, rather than go before the moves it covers are on the disk.
TEST(GamePlacement, AnUndoThatCannotBeMadeDurableKeepsItsJournal) {
    ScopedGameFolder game("placement_sweep_sync");
    const fs::path work = LeftWorkFolder(game, "Sync12", Journal(JournalFields({"n", "w", "", "placed.txt", PlacedFile(game / "placed.txt")})));
    const ChildRun run = RunInChild(Refusing({SYS_fsync, SYS_fdatasync, SYS_syncfs}, EIO), [] {
        SweepGameWorkFolders();
        return true;
    });
    ASSERT_EQ(run.exit, 0);
    EXPECT_FALSE(fs::exists(game / "placed.txt"));
    EXPECT_TRUE(fs::exists(work / "journal"));
    EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
    EXPECT_NE(run.said.find("could not be made durable"), std::string::npos) << run.said;
    // With the disk well again, the next start takes it.
    SweepGameWorkFolders();
    EXPECT_FALSE(fs::exists(work));
}

// The start after a kill that came once every file of a large unpack was in place puts them back
// into the work folder and empties it side by side, as the worker's own clean-up does: removed where
// they lay, one after the other, each removal waited for the disk (65,534 files took 12 s, and over a
// minute beside a busy writer).
TEST(GamePlacement, ASweepAfterAKillEmptiesTheWorkFolderSideBySide) {
    ScopedGameFolder game("placement_sweep_side");
    constexpr int kFiles = 600;
    WriteFixtureFile(game / "kz/old.txt", "old");
    const std::vector<std::string> before = PathsUnder(game.path());
    const KilledRun run = RunKilledAtStep(PlacementMove::kExchange, 1 << 30, [] {
        // Left to the process's end, which runs no destructor: its change stays open. The unpack's
        // own batch of listings: each new name would read its folder again otherwise.
        const FolderListingBatch batch;
        auto* work = new GameWorkFolder;
        auto* placement = new GamePlacement(*work);
        if (!work->Create()) return false;
        std::vector<PlacementFile> files = {{"e", "kz/old.txt"}};
        for (int i = 0; i < kFiles; ++i) files.push_back({"e" + std::to_string(i), "kz/new/f" + std::to_string(i)});
        for (const PlacementFile& file : files) {
            const int fd = work->CreateFile(file.name);
            if (fd < 0 || write(fd, "new", 3) != 3) return false;
            close(fd);
        }
        if (!placement->Begin({"kz/new"}, files) || !placement->MakeFolders("kz/new")) return false;
        for (const PlacementFile& file : files) {
            if (!placement->Place(file.name, file.target)) return false;
        }
        return true;
    });
    ASSERT_EQ(run, KilledRun::kFinished);
    ASSERT_EQ(ReadFixtureFile(game / "kz/old.txt"), "new");
    std::mutex mutex;
    std::map<std::thread::id, int> removalsByThread;
    {
        const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>*) {
            if (step != UnpackStep::kRemoveWorkEntry) return;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++removalsByThread[std::this_thread::get_id()];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the disk's wait
        });
        SweepGameWorkFolders();
    }
    int removals = 0;
    int mostOnOneThread = 0;
    for (const auto& [thread, count] : removalsByThread) {
        removals += count;
        mostOnOneThread = std::max(mostOnOneThread, count);
    }
    // Every placed file and the journal (and where the old file was exchanged back, the file that
    // replaced it).
    EXPECT_GE(removals, kFiles + 1);
    EXPECT_LE(mostOnOneThread, removals / 2);
    EXPECT_EQ(PathsUnder(game.path()), before);
    EXPECT_EQ(ReadFixtureFile(game / "kz/old.txt"), "old");
}

// A stop (SIGTERM) during the sweep is heard at the next record: the journal stays as it was, with
// what it names still to undo, nothing is said, and the next start's sweep finishes the job to the
// same end as one never stopped (old files back, placed ones gone, the work folder with them).
TEST(GamePlacement, AStopDuringTheSweepLeavesTheJournalWholeForTheNextStart) {
    ScopedGameFolder game("placement_sweep_stop");
    constexpr int kFolders = 6;
    constexpr int kFiles = 120;  // each folder's
    constexpr int kStopAt = 100;  // records undone before the stop
    std::string records;
    std::vector<std::string> backups;
    std::vector<std::string> expected;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "s" + std::to_string(f) + "/t";
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = folder + "/f" + std::to_string(i);
            if (i % 2 == 0) {
                // An old file stepped aside, to come back.
                backups.push_back("b" + std::to_string(f) + "_" + std::to_string(i));
                records += JournalFields({"a", "w", backups.back(), name, kPlacedPrint});
                expected.push_back(name);
            } else {
                PlacedFile(game / name);
                records += JournalFields({"n", "w", "", name, kPlacedPrint});
            }
        }
    }
    const std::string journal = Journal(records);
    const fs::path work = LeftWorkFolder(game, "Stop12", journal, backups);

    const dunro_test::ChildRun stopped = RunInChild(dunro_test::AsItIs, [] {
        InstallStopSignalHandlers();
        int undone = 0;
        const ScopedPlacementSeam seam({PlacementMove::kExchange, [&] {
                                            if (++undone == kStopAt) raise(SIGTERM);
                                        }});
        SweepGameWorkFolders();
        return undone == kStopAt;
    });
    EXPECT_EQ(stopped.exit, 0) << "the sweep went on after the stop";
    EXPECT_EQ(stopped.said, "");
    EXPECT_EQ(ReadFixtureFile(work / "journal"), journal);
    int backupsLeft = 0;
    for (const std::string& backup : backups) backupsLeft += fs::exists(work / backup) ? 1 : 0;
    EXPECT_GT(backupsLeft, 0);

    testing::internal::CaptureStderr();
    SweepGameWorkFolders();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(work));
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(game.path())) {
        if (e.is_regular_file()) files.push_back(e.path().lexically_relative(game.path()).string());
    }
    for (size_t i = 0; i < backups.size(); ++i) EXPECT_EQ(ReadFixtureFile(game / expected[i]), "old " + backups[i]);
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

// A stop that comes while the sweep reads a large parent's listing for its name filter ends the read
// there (a folder of a million names took 11 s to read twice), and the sweep with it: the journal
// stays whole for the next start, which finishes the job.
TEST(GamePlacement, AStopDuringTheNameFiltersReadEndsTheSweepThere) {
    ScopedGameFolder game("placement_sweep_filter_stop");
    constexpr int kFolders = 6000;  // more than one piece of the listing between looks at the stop
    std::string records;
    std::vector<std::string> made;
    for (int i = 0; i < kFolders; ++i) made.push_back("m" + std::to_string(i));
    MakeFoldersIn(game.path(), "", made);
    for (const std::string& folder : made) records += JournalFields({"1", "", folder + "/t"});
    const fs::path work = LeftWorkFolder(game, "Filt12", records);

    const ChildRun stopped = RunInChild(dunro_test::AsItIs, [] {
        InstallStopSignalHandlers();
        int looks = 0;
        const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>*) {
            if (step == UnpackStep::kSweepListingPiece && ++looks == 1) raise(SIGTERM);
        });
        SweepGameWorkFolders();
        // Not one more piece of any listing once the stop was heard.
        return looks == 1;
    });
    EXPECT_EQ(stopped.exit, 0) << "the listing was read on after the stop";
    EXPECT_EQ(stopped.said, "");
    EXPECT_EQ(ReadFixtureFile(work / "journal"), records);

    SweepGameWorkFolders();
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::is_directory(game / "m0"));
}

// A folder holding more names than its records (and a few) is not read for a name filter, which then
// knows nothing of it: every name its records give is looked up, and each record undone.
TEST(GamePlacement, AFolderTooLargeForItsNameFilterHasEveryNameLookedUp) {
    ScopedGameFolder game("placement_sweep_unread");
    constexpr int kOthers = 3000;
    constexpr int kRecords = 100;  // enough for their folder to be read, were it small
    for (int i = 0; i < kOthers; ++i) WriteFixtureFile(game / "big" / ("f" + std::to_string(i)), "other");
    std::string records;
    for (int i = 0; i < kRecords; ++i) {
        const std::string target = "big/p" + std::to_string(i);
        PlacedFile(game / target);
        records += JournalFields({"n", "w", "", target, kPlacedPrint});
    }
    const fs::path work = LeftWorkFolder(game, "Many12", Journal(records));
    testing::internal::CaptureStderr();
    SweepGameWorkFolders();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(work));
    int left = 0;
    for (int i = 0; i < kRecords; ++i) left += fs::exists(game / ("big/p" + std::to_string(i))) ? 1 : 0;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(PathsUnder(game / "big").size(), static_cast<size_t>(kOthers));
}

// A "journal" that is no file this program wrote (a FIFO) holds the start up for nothing: it is read
// as no records, and the folder goes like any other without a journal.
TEST(GamePlacement, AJournalThatIsAFifoIsNoJournal) {
    ScopedGameFolder game("placement_sweep_fifo");
    const fs::path work = game / ".dunro-work.tmp-Fifo12";
    if (!dunro_test::MakeFifo(work / "journal")) GTEST_SKIP() << "the scratch disk makes no FIFOs";
    WriteFixtureFile(work / "e0", "staged");
    {
        const dunro_test::FifoDeadline deadline;
        SweepGameWorkFolders();
    }
    EXPECT_FALSE(fs::exists(work));
}

}  // namespace
