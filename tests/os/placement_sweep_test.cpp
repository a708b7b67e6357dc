// The start-up sweep of work folders a killed run left: what it costs for the journals it reads,
// which records it refuses, and what it says about a folder it keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/error_output.h"
#include "os/game_placement.h"
#include "os/journal_fixture.h"
#include "os/scoped_game_folder.h"
#include "support/allocation_peak.h"
#include "support/fifo_deadline.h"

namespace {

namespace fs = std::filesystem;

// The largest journal the sweep reads.
constexpr size_t kJournalBound = 16 << 20;

// A game file as a placement leaves it: all such files carry one print ("size seconds nanoseconds").
std::string PlacedFile(const fs::path& path) {
    WriteFixtureFile(path, "placed");
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return "6 1600000000 0";
}

// A killed run's work folder, nobody's now, holding `journal` and a file of each name in `files`.
fs::path LeftWorkFolder(const ScopedGameFolder& game, const std::string& suffix, const std::string& journal,
                        const std::vector<std::string>& files = {}) {
    const fs::path work = game / (".dunro-work.tmp-" + suffix);
    WriteFixtureFile(work / "journal", journal);
    for (const std::string& file : files) WriteFixtureFile(work / file, "old " + file);
    return work;
}

// Folders `depth` deep below `game`, each named `name`: the path to the last, with a slash after it.
// Each is made in the one before (create_directories refuses such depths, and a path from the top
// for each would cost a disk through FUSE the square of the depth).
std::string MakeChain(const fs::path& game, const std::string& name, int depth) {
    std::string chain;
    int fd = open(game.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        chain += name + "/";
    }
    if (fd >= 0) close(fd);
    return chain;
}

double ProcessorSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `run` in a child process in which openat2 fails with `error`, as on a kernel without it or
// under a sandbox's seccomp filter, and adds the processor time the child took to `seconds`. The
// child's exit code: 0 when `run` answered true, 2 when the filter could not be set, 3 when openat2
// still answered.
int RunWithoutOpenat2(int error, const std::function<bool()>& run, double& seconds) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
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
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            _exit(2);
        }
        open_how how{};
        how.flags = O_PATH;
        if (syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how) >= 0 || errno != error) _exit(3);
        _exit(run() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    seconds += ProcessorSeconds(usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A journal at the size bound whose thousands of records go back and forth between two folders 1,000
// deep, each record with a backup the sweep must look at (where the sweep once walked a whole path
// twice for each record, 38 s and more on a loaded machine), is swept in a small part of that, and in
// little more memory than the journal's size, with the kernel walking the paths or, where it cannot,
// name by name. It still undoes what it names: the file placed in one of those folders goes, the one
// replaced in the other comes back; targets reached through links inside the game folder are undone,
// one through a link out of it is never touched.
TEST(GamePlacement, ADeepJournalThatGoesBackAndForthIsSweptInTime) {
    const bool links = dunro_test::ScratchMakesSymlinks();
    ScopedGameFolder game("placement_sweep_deep");
    const fs::path outside = dunro_test::MakeScratchDir("placement_sweep_outside");
    const std::string a = MakeChain(game.path(), "a", 1000);
    const std::string c = MakeChain(game.path(), "c", 1000);
    if (links) {
        fs::create_directory_symlink("a/a", game / "inner");
        fs::create_directory_symlink(game / "a", game / "absolute");
        fs::create_directory_symlink(outside, game / "away");
    }
    struct Row {
        const char* what;
        int refused;      // what openat2 answers, or 0 where it works
        bool atTheBound;  // else only the records that undo something
    } rows[] = {
        {"openat2", 0, true},
        {"no openat2", ENOSYS, true},
        {"openat2 refused", EPERM, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string print = PlacedFile(game / a / "x");
        PlacedFile(game / c / "x");
        ASSERT_EQ(ReadFixtureFile(game / c / "x"), "placed");
        std::string records =
            JournalFields({"n", "w", "", a + "x", print}) + JournalFields({"n", "w", "b0", c + "x", print});
        if (links) {
            PlacedFile(game / "a/a/y");
            PlacedFile(game / "a/z");
            PlacedFile(outside / "secret");
            for (const char* target : {"inner/y", "absolute/z", "away/secret"}) {
                records += JournalFields({"n", "w", "", target, print});
            }
        }
        const std::string version = Journal("");
        for (int i = 0; row.atTheBound; ++i) {
            const std::string record =
                JournalFields({"n", "w", "b", (i % 2 == 0 ? a : c) + "f" + std::to_string(i), print});
            if (version.size() + records.size() + record.size() > kJournalBound) break;
            records += record;
        }
        const std::string journal = version + records;
        if (row.atTheBound) {
            ASSERT_GT(journal.size(), kJournalBound - 4096);
        }
        const fs::path work = LeftWorkFolder(game, "Deep01", journal, {"b0", "b"});

        // Processor time, which a loaded machine stretches far less than real time: the walk of each
        // record's whole path took some 12 s of it on an idle machine, this sweep a few hundredths.
        double processor = 0;
        const auto start = std::chrono::steady_clock::now();
        if (row.refused == 0) {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            const int64_t peak = dunro_test::AllocationPeakOf([] { SweepGameWorkFolders(); });
            getrusage(RUSAGE_SELF, &after);
            processor = ProcessorSeconds(after) - ProcessorSeconds(before);
            if (dunro_test::AllocationPeakAvailable()) {
                EXPECT_LE(peak, static_cast<int64_t>(journal.size() + journal.size() / 16));
            }
        } else {
            ASSERT_EQ(RunWithoutOpenat2(
                          row.refused,
                          [] {
                              SweepGameWorkFolders();
                              return true;
                          },
                          processor),
                      0);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), 20.0) << "a hang, or a walk of the whole path for each record";
        EXPECT_LT(processor, 4.0) << "a walk of the whole path for each record";

        EXPECT_FALSE(fs::exists(work));
        EXPECT_FALSE(fs::exists(game / a / "x"));
        EXPECT_EQ(ReadFixtureFile(game / c / "x"), "old b0");
        if (links) {
            EXPECT_FALSE(fs::exists(game / "a/a/y"));
            EXPECT_FALSE(fs::exists(game / "a/z"));
            EXPECT_EQ(ReadFixtureFile(outside / "secret"), "placed");
        }
    }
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

// A journal read at the size bound takes little more memory than its own bytes, whatever its records
// are like: the smallest records of each kind cost most for their size. Each journal ends with a
// record that undoes something, which shows it was read to the end.
TEST(GamePlacement, AJournalAtTheBoundTakesLittleMoreMemoryThanItsSize) {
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
        EXPECT_LE(peak, static_cast<int64_t>(journal.size() + journal.size() / 16))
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
    std::vector<Kept> kept = {
        // Backups an earlier version told by inode stay, whatever their targets hold now.
        {LeftWorkFolder(game, "Old123",
                        JournalFields({"a", "e0.old", "a.txt"}) + JournalFields({"a", "e1.old", "b.txt"}),
                        {"e0.old", "e1.old"}),
         "could not be put back"},
        {LeftWorkFolder(game, "Big123", std::string(kJournalBound + 1, '\0')), "larger than any change writes"},
    };
    // Root looks into any folder: a target that cannot be looked at needs another user.
    if (geteuid() != 0 && dunro_test::ScratchKeepsModes()) {
        const std::string print = PlacedFile(game / "locked/deep/x");
        kept.push_back(
            {LeftWorkFolder(game, "Lck123", Journal(JournalFields({"x", "e0", "e0", "locked/deep/x", print})), {"e0"}),
             "could not be looked at"});
        chmod((game / "locked").c_str(), 0);
    }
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
    chmod((game / "locked").c_str(), 0755);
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
