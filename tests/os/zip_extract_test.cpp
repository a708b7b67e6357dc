#include "os/zip_extract.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/child_run.h"
#include "os/disk_space.h"
#include "os/game_path.h"
#include "os/game_placement.h"
#include "os/placement_kill.h"
#include "os/scoped_game_folder.h"
#include "os/unpack_steps.h"
#include "support/checked_build.h"
#include "support/processor_time.h"
#include "support/scratch.h"
#include "support/zip_writer.h"

namespace {

using Entries = dunro_test::ZipEntries;

void WriteZip(const std::filesystem::path& path, const Entries& entries) {
    ASSERT_TRUE(dunro_test::WriteZipFile(path, entries));
}

TEST(ZipExtract, FoldersFilesAndReplacement) {
    ScopedGameFolder game("zip_ok");
    WriteZip(game / "a.zip", {{"a/", ""}, {"a/b.txt", "in a"}, {"x\\y/z.txt", "deep"}, {"top.txt", "new"}});
    WriteFixtureFile(game / "out/top.txt", "old and longer");
    ASSERT_TRUE(ExtractZipToFolder("a.zip", "out", 932));
    EXPECT_EQ(ReadFixtureFile(game / "out/a/b.txt"), "in a");
    EXPECT_EQ(ReadFixtureFile(game / "out/x/y/z.txt"), "deep");
    EXPECT_EQ(ReadFixtureFile(game / "out/top.txt"), "new");
}

TEST(ZipExtract, CodePageNamesConvertAndUtf8NamesStay) {
    ScopedGameFolder game("zip_names");
    WriteZip(game / "n.zip", {{"\x82\xa0.txt", "sjis"}, {"\xe3\x81\x84.txt", "utf8"}});
    ASSERT_TRUE(ExtractZipToFolder("n.zip", "", 932));
    EXPECT_EQ(ReadFixtureFile(game / "\xe3\x81\x82.txt"), "sjis");
    EXPECT_EQ(ReadFixtureFile(game / "\xe3\x81\x84.txt"), "utf8");
}

TEST(ZipExtract, EscapingNamesRefuseTheWholeArchive) {
    for (const std::string bad : {"../evil", "/abs", "a/../../evil", "..\\evil", "C:/x", "a/.."}) {
        SCOPED_TRACE(bad);
        ScopedGameFolder game("zip_bad");
        WriteZip(game / "b.zip", {{"first.txt", "x"}, {bad, "evil"}});
        EXPECT_FALSE(ExtractZipToFolder("b.zip", "out", 932));
        EXPECT_FALSE(std::filesystem::exists(game / "out/first.txt"));
        EXPECT_FALSE(std::filesystem::exists(game.path().parent_path() / "evil"));
    }
}

// An entry under a name the program keeps for itself (a work folder with a journal the next start
// would take for its own, a temporary), at any depth and in any letter case, is as unsafe as "..":
// the whole archive is refused with the names, before any entry is written, and no work folder stays.
TEST(ZipExtract, NamesTheProgramKeepsRefuseTheWholeArchive) {
    const Entries cases[] = {
        {{".dunro-work.tmp-Crft01/journal", "journal 2"}, {".dunro-work.tmp-Crft01/b", "b"}, {"ok.txt", "ok"}},
        {{"ok.txt", "ok"}, {".save.TMP-Zq3x9a", "hidden"}},
        {{"ok.txt", "ok"}, {"sub/.DUNRO-WORK.TMP-abcdef/x", "x"}},
        {{"ok.txt", "ok"}, {"sub/.x.tmp-abc12\u212A", "folds into a temporary's name"}},
    };
    for (const Entries& entries : cases) {
        SCOPED_TRACE(entries[1].first);
        ScopedGameFolder game("zip_reserved");
        WriteZip(game / "r.zip", entries);
        std::atomic<int> steps{0};
        {
            const ScopedStepHook hook([&steps](UnpackStep step, const std::atomic<bool>*) {
                if (step != UnpackStep::kReadName) ++steps;
            });
            EXPECT_FALSE(ExtractZipToFolder("r.zip", "", 932));
        }
        EXPECT_EQ(steps, 0) << "an entry was written before the names were checked";
        EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"r.zip"});
    }
}

TEST(ZipExtract, DamagedArchivesFail) {
    ScopedGameFolder game("zip_damaged");
    const std::string body(20000, 'q');
    WriteZip(game / "good.zip", {{"f.txt", body}});
    std::string bytes = ReadFixtureFile(game / "good.zip");

    WriteFixtureFile(game / "notzip.zip", "this is not a zip archive at all");
    EXPECT_FALSE(ExtractZipToFolder("notzip.zip", "o1", 932));
    EXPECT_FALSE(ExtractZipToFolder("missing.zip", "o1", 932));

    // Stored data changed after the header: the CRC check at the entry's end fails.
    std::string crc = bytes;
    crc[40] ^= 0x55;
    WriteFixtureFile(game / "crc.zip", crc);
    EXPECT_FALSE(ExtractZipToFolder("crc.zip", "o2", 932));

    WriteFixtureFile(game / "cut.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(ExtractZipToFolder("cut.zip", "o3", 932));

    // The last directory record says it is longer than what is left of the directory: its comment
    // would run into the end record. The count agrees, but the records do not end where it ends.
    WriteZip(game / "three.zip", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    std::string over = ReadFixtureFile(game / "three.zip");
    const size_t last = over.rfind("PK\1\2");
    ASSERT_NE(last, std::string::npos);
    over[last + 32] = 10;  // comment length
    WriteFixtureFile(game / "over.zip", over);
    EXPECT_FALSE(ExtractZipToFolder("over.zip", "o4", 932));
    EXPECT_FALSE(std::filesystem::exists(game / "o4"));
}

// Only stored and deflated entries are unpacked. One of any other method (bzip2, which minizip here
// would hand over as its compressed bytes, or LZMA), or an encrypted one, among good entries refuses
// the archive before anything of it is written.
TEST(ZipExtract, EntriesThatCannotBeDecodedRefuseTheArchiveBeforeAnyWrite) {
    // "hello from bzip2", compressed by bzip2 -9.
    const unsigned char bzip2[] = {0x42, 0x5a, 0x68, 0x39, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0x49, 0xdd, 0xdb, 0xb9,
                                   0x00, 0x00, 0x03, 0x19, 0x80, 0x40, 0x00, 0x10, 0x00, 0x13, 0x66, 0xd0, 0x10, 0x20,
                                   0x00, 0x22, 0x99, 0x31, 0x3d, 0x13, 0xf5, 0x42, 0x01, 0xa0, 0x05, 0x79, 0xc4, 0xd2,
                                   0x2f, 0x75, 0x80, 0x3e, 0x2e, 0xe4, 0x8a, 0x70, 0xa1, 0x20, 0x93, 0xbb, 0xb7, 0x72};
    const std::string plain = "hello from bzip2";
    const struct Case {
        const char* what;
        dunro_test::RawZipEntry raw;
    } cases[] = {
        {"bzip2", {"data/b.txt", std::string(std::begin(bzip2), std::end(bzip2)), plain, 12, 0}},
        // An LZMA header (version 9.20, property size 5) and properties, then some stream.
        {"LZMA", {"data/b.txt", std::string("\x09\x14\x05\x00\x5d\x00\x00\x10\x00\x00\x34\x19\x49", 13), plain, 14, 0}},
        // Stored, behind the twelve bytes of a traditional encryption header.
        {"encrypted", {"data/b.txt", std::string(12, '\x5a') + plain, plain, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("zip_methods");
        ASSERT_TRUE(dunro_test::WriteZipFileWithRawEntry(game / "m.zip",
                                                         {{"data/a.txt", "first"}, {"data/c.txt", "last"}}, 1, c.raw));
        WriteFixtureFile(game / "out/data/a.txt", "old a");
        int steps = 0;
        {
            const ScopedStepHook hook([&steps](UnpackStep step, const std::atomic<bool>*) {
                if (step != UnpackStep::kReadName) ++steps;
            });
            EXPECT_FALSE(ExtractZipToFolder("m.zip", "out", 932));
        }
        EXPECT_EQ(steps, 0) << "an entry was written before the archive was refused";
        EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"m.zip", "out", "out/data", "out/data/a.txt"}));
        EXPECT_EQ(ReadFixtureFile(game / "out/data/a.txt"), "old a");
    }
}

// The central directory is walked to its end whatever the end record's count, as long as that count
// agrees with it: minizip's writer (a zip64 count past 65,535), writers without zip64 that wrap a
// 16-bit count or write 65,535 for "more". A count that disagrees refuses the archive: placing the
// entries it names and leaving the rest would report a part as the whole. Each row is a test of its
// own: the large ones each unpack tens of thousands of entries twice.
struct CountRow {
    int entries;
    std::optional<uint16_t> stated;  // none: as minizip's writer ends it
    bool placed;
};

class EntryCount : public testing::TestWithParam<CountRow> {};

TEST_P(EntryCount, IsWalkedToTheDirectorysEnd) {
    const CountRow& row = GetParam();
    ScopedGameFolder game("zip_count");
    // Folder entries cost no file each; the last entry, a file, shows the walk reached the end.
    Entries entries(static_cast<size_t>(row.entries - 1), {"d/", ""});
    entries.emplace_back("d/last.txt", "last");
    ASSERT_TRUE(row.stated ? dunro_test::WriteZipFileStatingCount(game / "c.zip", entries, 0, *row.stated)
                           : dunro_test::WriteZipFile(game / "c.zip", entries, 0));
    if (!row.placed) {
        EXPECT_FALSE(ExtractZipToFolder("c.zip", "out", 932));
        EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"c.zip"});
        return;
    }
    ASSERT_TRUE(ExtractZipToFolder("c.zip", "out", 932));
    EXPECT_EQ(PathsUnder(game / "out"), (std::vector<std::string>{"d", "d/last.txt"}));
    // Only the directory's end ends the walk: a damaged last entry refuses the archive.
    std::string bytes = ReadFixtureFile(game / "c.zip");
    bytes[bytes.rfind("PK\1\2") + 3] = '\7';
    WriteFixtureFile(game / "d.zip", bytes);
    EXPECT_FALSE(ExtractZipToFolder("d.zip", "out2", 932));
}

INSTANTIATE_TEST_SUITE_P(ZipExtract, EntryCount,
                         testing::Values(CountRow{65534, {}, true}, CountRow{65535, {}, true},
                                         CountRow{65536, {}, true}, CountRow{65536, 0xFFFF, true},
                                         CountRow{70000, 70000 % 65536, true}, CountRow{65536, 0, true},
                                         CountRow{10, 10, true}, CountRow{10, 5, false}, CountRow{10, 12, false},
                                         CountRow{70000, 70000 % 65536 + 1, false}),
                         [](const testing::TestParamInfo<CountRow>& info) {
                             const CountRow& row = info.param;
                             return std::to_string(row.entries) + "_stated_" +
                                    (row.stated ? std::to_string(*row.stated) : std::string("by_minizip"));
                         });

// A count that promises more entries than follow, whether a number or the 65,535 minizip takes for
// "not known", refuses the archive.
TEST(ZipExtract, ACountPromisingMoreEntriesRefusesTheArchive) {
    for (const uint16_t count : {uint16_t{4}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(count);
        ScopedGameFolder game("zip_count_short");
        WriteZip(game / "src.zip", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
        std::string bytes = ReadFixtureFile(game / "src.zip");
        std::filesystem::remove(game / "src.zip");
        // The end record's two counts: entries on this disk and in all.
        for (const size_t at : {bytes.size() - 22 + 8, bytes.size() - 22 + 10}) {
            bytes[at] = static_cast<char>(count & 0xFF);
            bytes[at + 1] = static_cast<char>(count >> 8);
        }
        WriteFixtureFile(game / "z.zip", bytes);
        EXPECT_FALSE(ExtractZipToFolder("z.zip", "out", 932));
        EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"z.zip"});
    }
}

// The number of reads a thread has made (read, pread and the like), or -1 where the kernel keeps none.
int64_t ThreadReadCalls() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") return value;
    }
    return -1;
}

// minizip asks for the archive a field at a time; the disk is read a block at a time, far fewer
// times than there are entries.
TEST(ZipExtract, TheArchiveIsReadABlockAtATime) {
    if (ThreadReadCalls() < 0) GTEST_SKIP() << "the kernel counts no reads";
    ScopedGameFolder game("zip_reads");
    constexpr int kEntries = 500;
    WriteZip(game / "r.zip", dunro_test::NumberedZipEntries(
                                 kEntries, [](int i) { return "e/" + std::to_string(i) + ".txt"; },
                                 [](int i) { return std::string(100, static_cast<char>('a' + i % 26)); }));
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(game / "r.zip"));
    const int64_t before = ThreadReadCalls();
    ASSERT_TRUE(ExtractZipToFolder("r.zip", "out", 932));
    const int64_t reads = ThreadReadCalls() - before;
    EXPECT_EQ(ReadFixtureFile(game / "out/e/499.txt"), std::string(100, 'a' + 499 % 26));
    // Two passes over the central directory and one over the entries, a 16 KiB block at most per
    // read, and a few to find the archive's end.
    EXPECT_LE(reads, 3 * bytes / (16 * 1024) + 16) << bytes << " bytes";
}

// A stop while the names are read, the first pass over an archive of many entries, ends the walk at
// the next name: nothing is staged or made.
TEST(ZipExtract, AStopWhileTheNamesAreReadEndsTheWalkThere) {
    ScopedGameFolder game("zip_stop_names");
    constexpr int kEntries = 20000;
    constexpr int kStopAt = 5000;
    ASSERT_TRUE(dunro_test::WriteZipFile(
        game / "n.zip",
        dunro_test::NumberedZipEntries(
            kEntries, [](int i) { return "d" + std::to_string(i % 100) + "/f" + std::to_string(i); },
            [](int) { return std::string(); }),
        0));
    std::atomic<bool> stop{false};
    int names = 0;
    int otherSteps = 0;
    {
        const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>*) {
            if (step != UnpackStep::kReadName) {
                ++otherSteps;
            } else if (++names == kStopAt) {
                stop = true;
            }
        });
        EXPECT_FALSE(ExtractZipToFolder("n.zip", "out", 932, &stop));
    }
    EXPECT_EQ(names, kStopAt);
    EXPECT_EQ(otherSteps, 0);
    EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"n.zip"});
}

// The staged files' flush cannot be cut short, and a busy disk makes it last seconds: a stop while it
// runs goes on to the clean-up at once, rather than waiting for the disk first.
TEST(ZipExtract, AStopWhileTheStagedFilesAreFlushedGoesOnToTheCleanUp) {
    ScopedGameFolder game("zip_stop_flush");
    WriteZip(game / "f.zip", dunro_test::NumberedZipEntries(
                                 200, [](int i) { return "f/" + std::to_string(i); },
                                 [](int i) { return std::to_string(i); }));
    std::atomic<bool> stop{false};
    std::atomic<int> removals{0};
    std::atomic<bool> cleanedUpMeanwhile{false};
    {
        const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>*) {
            if (step == UnpackStep::kRemoveWorkEntry) ++removals;
            if (step != UnpackStep::kFlushStaged) return;
            // The flush is held here, as by a busy disk, until the clean-up has begun (or long enough
            // to show that it will not).
            stop = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (removals == 0 && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            cleanedUpMeanwhile = removals > 0;
        });
        EXPECT_FALSE(ExtractZipToFolder("f.zip", "out", 932, &stop));
    }
    EXPECT_TRUE(cleanedUpMeanwhile);
    EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"f.zip"});
}

// Each look-up of a folder not read yet checks where the path really leads once, not once per
// folder along it with a walk of its own: a thousand folders deep cost the cube of that.
TEST(ZipExtract, ADeepArchiveCostsAboutItsDepth) {
    ScopedGameFolder game("zip_deep");
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "d/";
    WriteZip(game / "deep.zip", {{deep + "f.txt", "bottom"}, {"top.txt", "top"}});
    bool extracted = false;
    const auto extract = [&] { extracted = ExtractZipToFolder("deep.zip", "out", 932); };
    // Measured without the sanitizers' checks only: their own cost swamps the walk's.
    const dunro_test::MeasuredWork measured =
        dunro_test::kCheckedBuild ? (extract(), dunro_test::MeasuredWork{}) : dunro_test::MeasureProcessorTime(extract);
    ASSERT_TRUE(extracted);
    EXPECT_EQ(ReadFixtureFile(game / "out" / (deep + "f.txt")), "bottom");
    if (!dunro_test::kCheckedBuild) {
        EXPECT_LT(measured.seconds, 5.0 * measured.scale) << "processor time; limits stretched " << measured.scale << " times";
    }
}

// A deep chain of new folders is made a stretch of levels at a time, and a stop is heard between
// stretches, not only once the whole chain stands.
TEST(ZipExtract, AStopWhileADeepChainIsMadeIsHeardWithinAStretch) {
    ScopedGameFolder game("zip_stop_deep");
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "d/";
    WriteZip(game / "deep.zip", {{deep + "f.txt", "bottom"}});
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};  // made or undone on disk by the placement
    std::vector<int> changesAtStep;
    int stepsAfterStop = 0;
    {
        const ScopedPlacementSeam seam({PlacementMove::kExchange, [&] { ++changes; }});
        const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>*) {
            if (step != UnpackStep::kMakeFolder) return;
            if (stop) {
                ++stepsAfterStop;
                return;
            }
            changesAtStep.push_back(changes);
            if (changesAtStep.size() == 3) stop = true;
        });
        EXPECT_FALSE(ExtractZipToFolder("deep.zip", "out", 932, &stop));
    }
    ASSERT_EQ(changesAtStep.size(), 3u);
    // One stretch of levels between two steps.
    EXPECT_GT(changesAtStep[2], changesAtStep[1]);
    EXPECT_LE(changesAtStep[2] - changesAtStep[1], 64);
    EXPECT_EQ(stepsAfterStop, 0);
    EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"deep.zip"});
}

// Files a test wrote, and nothing else: no hidden temporary may be left beside them.
std::vector<std::string> FilesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ZipExtract, OverlongNamesRefuseTheArchiveAndWriteNothing) {
    // 512 bytes and more once over-read a fixed name buffer; a component longer than a file name
    // can be here, or a path longer than a path can be, refuses the whole archive.
    const std::string component(100, 'n');
    std::string deep;
    for (int i = 0; i < 45; ++i) deep += component + "/";
    for (const std::string& bad : {std::string(600, 'a'), std::string(512, 'b'), std::string(256, 'c'), deep + "f"}) {
        SCOPED_TRACE(bad.size());
        ScopedGameFolder game("zip_long");
        WriteZip(game / "l.zip", {{"first.txt", "x"}, {bad, "long"}});
        EXPECT_FALSE(ExtractZipToFolder("l.zip", "out", 932));
        EXPECT_EQ(FilesUnder(game.path()), std::vector<std::string>{"l.zip"});
    }
    // Long names that fit are kept whole.
    ScopedGameFolder game("zip_long_ok");
    const std::string nested = std::string(255, 'k') + "/" + std::string(200, 'm');
    WriteZip(game / "k2.zip", {{nested, "fits"}});
    ASSERT_TRUE(ExtractZipToFolder("k2.zip", "", 932));
    EXPECT_EQ(ReadFixtureFile(game / nested), "fits");
}

// A file entry whose name is a folder, one the archive makes (under any spelling) or one the game
// has, refuses the whole archive before anything moves: the other entries do not arrive either.
TEST(ZipExtract, AFileNamedLikeAFolderRefusesTheArchive) {
    struct Case {
        const char* what;
        Entries entries;
        bool gameFolder;  // "out/d/" stands in the game beforehand
    } cases[] = {
        {"a later entry makes it a folder", {{"a.txt", "new a"}, {"d", "file"}, {"D/in.txt", "inside"}}, false},
        {"an earlier entry makes it a folder", {{"d/", ""}, {"a.txt", "new a"}, {"d", "file"}}, false},
        {"the game has the folder", {{"a.txt", "new a"}, {"D", "file"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("zip_file_on_folder");
        WriteZip(game / "f.zip", c.entries);
        WriteFixtureFile(game / "out/a.txt", "old a");
        if (c.gameFolder) WriteFixtureFile(game / "out/d/keep.txt", "kept");
        std::vector<UnpackStep> placing;  // steps that make folders or move files
        {
            const ScopedStepHook hook([&placing](UnpackStep step, const std::atomic<bool>*) {
                if (step == UnpackStep::kMakeFolder || step == UnpackStep::kMoveFile) placing.push_back(step);
            });
            EXPECT_FALSE(ExtractZipToFolder("f.zip", "out", 932));
        }
        EXPECT_TRUE(placing.empty()) << placing.size() << " folders made or files moved before the refusal";
        EXPECT_EQ(ReadFixtureFile(game / "out/a.txt"), "old a");
        std::vector<std::string> expected = {"f.zip", "out/a.txt"};
        if (c.gameFolder) expected.push_back("out/d/keep.txt");
        EXPECT_EQ(FilesUnder(game.path()), expected);
    }
}

TEST(ZipExtract, AFailedArchiveChangesNoExistingFile) {
    const std::string body(20000, 'q');
    struct Case {
        const char* what;
        int cut;  // -1 cuts the archive inside its second entry
        bool flip;
    } cases[] = {{"second entry's data damaged", 0, true}, {"archive cut short", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("zip_all_or_nothing");
        WriteZip(game / "src.zip", {{"one.txt", "new one"}, {"sub/two.txt", body}, {"three.txt", "new three"}});
        std::string bytes = ReadFixtureFile(game / "src.zip");
        std::filesystem::remove(game / "src.zip");
        // The second entry's stored data starts after its local header (30 bytes and the name).
        const size_t second = bytes.find("sub/two.txt") + std::string("sub/two.txt").size();
        if (c.flip) bytes[second + 40] ^= 0x55;
        if (c.cut < 0) bytes.resize(second + 200);
        WriteFixtureFile(game / "z.zip", bytes);
        WriteFixtureFile(game / "out/one.txt", "precious one");
        WriteFixtureFile(game / "out/sub/two.txt", "precious two");
        EXPECT_FALSE(ExtractZipToFolder("z.zip", "out", 932));
        EXPECT_EQ(ReadFixtureFile(game / "out/one.txt"), "precious one");
        EXPECT_EQ(ReadFixtureFile(game / "out/sub/two.txt"), "precious two");
        EXPECT_EQ(FilesUnder(game.path()), (std::vector<std::string>{"out/one.txt", "out/sub/two.txt", "z.zip"}));
    }
}

TEST(ZipExtract, StopBetweenEntriesLeavesTheOldFiles) {
    ScopedGameFolder game("zip_stop");
    WriteZip(game / "s.zip", {{"a.txt", "new a"}, {"b.txt", "new b"}});
    WriteFixtureFile(game / "a.txt", "old a");
    std::atomic<bool> stop{true};
    EXPECT_FALSE(ExtractZipToFolder("s.zip", "", 932, &stop));
    EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
    EXPECT_EQ(FilesUnder(game.path()), (std::vector<std::string>{"a.txt", "s.zip"}));
    stop = false;
    EXPECT_TRUE(ExtractZipToFolder("s.zip", "", 932, &stop));
    EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "new a");
}

TEST(ZipExtract, ArchivesInMemoryAndRepeatedNames) {
    ScopedGameFolder game("zip_memory");
    // The later entry of a name wins, under the spelling the name first had; names are one whatever
    // their letter case, trailing dots and spaces or empty and "." names, in whichever order the
    // spellings come.
    const std::vector<Entries> orders = {
        {{"d/x.txt", "1"}, {"D/X.TXT", "2"}, {"d./x.txt ", "last"}, {"y.txt", "y"}},
        {{"d/x.txt", "1"}, {"d./x.txt ", "2"}, {"D/X.TXT", "last"}, {"y.txt", "y"}},
        {{"d/x.txt", "1"}, {"D/X.TXT", "2"}, {"d/x.txt.", "3"}, {"d/X.txt", "last"}, {"y.txt", "y"}},
        // Empty and "." names step nowhere: these are the same file too.
        {{"d/x.txt", "1"}, {"d//x.txt", "2"}, {"D/X.TXT", "last"}, {"y.txt", "y"}},
        {{"d/x.txt", "1"}, {"./d/x.txt", "2"}, {"d/x.txt", "last"}, {"y.txt", "y"}},
        {{"d/x.txt", "1"}, {"d/./x.txt", "2"}, {"D/x.txt", "last"}, {"y.txt", "y"}},
    };
    std::string bytes;
    for (size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string out = "out" + std::to_string(i);
        WriteZip(game / "m.zip", orders[i]);
        bytes = ReadFixtureFile(game / "m.zip");
        std::filesystem::remove(game / "m.zip");
        ASSERT_TRUE(ExtractZipBytesToFolder(bytes, out, 932));
        EXPECT_EQ(FilesUnder(game / out), (std::vector<std::string>{"d/x.txt", "y.txt"}));
        EXPECT_EQ(ReadFixtureFile(game / out / "d/x.txt"), "last");
    }
    EXPECT_FALSE(ExtractZipBytesToFolder(bytes.substr(0, bytes.size() - 10), "out2", 932));
    EXPECT_FALSE(ExtractZipBytesToFolder("", "out2", 932));
}

TEST(ZipExtract, SymlinkedTargetFolderCannotLeadOutside) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    ScopedGameFolder game("zip_link");
    const auto outside = dunro_test::MakeScratchDir("zip_outside");
    std::filesystem::create_directory_symlink(outside, game / "link");
    WriteZip(game / "s.zip", {{"link/f.txt", "x"}});
    EXPECT_FALSE(ExtractZipToFolder("s.zip", "", 932));
    EXPECT_FALSE(std::filesystem::exists(outside / "f.txt"));
}

// The free-space query runs on the unpacking thread at every chunk; tests use it to act in the
// middle of an unpack (a stop, a game write, a disk filling up) at a point they choose.
class DiskHook {
public:
    explicit DiskHook(std::function<int64_t(int call)> onCall) : onCall_(std::move(onCall)) {
        SetFreeDiskBytesForTest([this](const std::string&) { return onCall_(++calls); });
    }
    ~DiskHook() { SetFreeDiskBytesForTest({}); }
    int calls = 0;

private:
    std::function<int64_t(int)> onCall_;
};

constexpr int64_t kRoomy = int64_t{1} << 40;

TEST(ZipExtract, AStopInsideALongEntryEndsItAtOnce) {
    ScopedGameFolder game("zip_stop_inside");
    WriteZip(game / "big.zip", {{"big.bin", std::string(4 << 20, '\0')}});
    WriteFixtureFile(game / "big.bin", "old");
    std::atomic<bool> stop{false};
    int callsAtStop = 0;
    DiskHook hook([&](int call) {
        if (call == 3) {
            stop = true;
            callsAtStop = call;
        }
        return kRoomy;
    });
    EXPECT_FALSE(ExtractZipToFolder("big.zip", "", 932, &stop));
    // The entry has about fifty chunks; not one more is read once the stop is seen.
    EXPECT_EQ(hook.calls, callsAtStop);
    EXPECT_EQ(ReadFixtureFile(game / "big.bin"), "old");
    EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"big.bin", "big.zip"}));
}

// A quit waits for the clean-up of a stopped unpack. Where each removal of a staged file waits for the
// disk (one it has written out, on a disk that discards what a removal frees), removing hundreds of
// them one after the other is what made the quit outlast its wait: they are removed side by side.
TEST(ZipExtract, AStopWhileStagingRemovesTheStagedFilesSideBySide) {
    ScopedGameFolder game("zip_stop_staging");
    constexpr int kStopAt = 513;  // the entry whose staging the stop prevents
    WriteZip(game / "s.zip", dunro_test::NumberedZipEntries(
                                 600, [](int i) { return "f" + std::to_string(i) + "/a.txt"; },
                                 [](int i) { return std::to_string(i); }));
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<std::thread::id, int> removalsByThread;
    int staged = 0;
    {
        const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>*) {
            if (step == UnpackStep::kStageEntry && ++staged == kStopAt) stop = true;
            if (step != UnpackStep::kRemoveWorkEntry) return;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++removalsByThread[std::this_thread::get_id()];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the disk's wait
        });
        EXPECT_FALSE(ExtractZipToFolder("s.zip", "out", 932, &stop));
    }
    int removals = 0;
    int mostOnOneThread = 0;
    for (const auto& [thread, count] : removalsByThread) {
        removals += count;
        mostOnOneThread = std::max(mostOnOneThread, count);
    }
    // Every staged file goes before the unpack returns, and no one thread waits for most of them.
    EXPECT_EQ(removals, kStopAt - 1);
    EXPECT_LE(mostOnOneThread, removals / 2);
    EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"s.zip"});
}

// A stop half way through the moves undoes them with the same overlap: each placed file goes back
// into the work folder, whose removal takes it side by side with the files still staged, and the
// folders the unpack made are removed side by side too, each counted as a clean-up step.
TEST(ZipExtract, AStopWhilePlacingUndoesItSideBySide) {
    ScopedGameFolder game("zip_stop_placing");
    constexpr int kEntries = 600;
    constexpr int kStopAt = 301;  // the move the stop prevents
    WriteZip(game / "s.zip", dunro_test::NumberedZipEntries(
                                 kEntries, [](int i) { return "f" + std::to_string(i) + "/a.txt"; },
                                 [](int i) { return std::to_string(i); }));
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<std::thread::id, int> removalsByThread;
    std::map<std::thread::id, int> undoStepsByThread;
    const auto count = [&](std::map<std::thread::id, int>& byThread) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++byThread[std::this_thread::get_id()];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the disk's wait
    };
    int moves = 0;
    std::atomic<uint64_t> cleanUpSteps{0};
    {
        const ScopedStepHook hook([&](UnpackStep step, const std::atomic<bool>*) {
            if (step == UnpackStep::kMoveFile && ++moves == kStopAt) stop = true;
            if (step == UnpackStep::kRemoveWorkEntry) count(removalsByThread);
        });
        const ScopedPlacementSeam seam({PlacementMove::kExchange, [&] {
                                           if (stop) count(undoStepsByThread);
                                       }});
        const CleanUpReport report(cleanUpSteps);
        EXPECT_FALSE(ExtractZipToFolder("s.zip", "out", 932, &stop));
    }
    const auto total = [](const std::map<std::thread::id, int>& byThread, int& mostOnOneThread) {
        int all = 0;
        for (const auto& [thread, n] : byThread) {
            all += n;
            mostOnOneThread = std::max(mostOnOneThread, n);
        }
        return all;
    };
    int mostRemovals = 0;
    int mostUndoSteps = 0;
    const int removals = total(removalsByThread, mostRemovals);
    const int undoSteps = total(undoStepsByThread, mostUndoSteps);
    // The placed files and those never moved all go through the work folder's removal.
    EXPECT_EQ(removals, kEntries);
    EXPECT_LE(mostRemovals, removals / 2);
    // One step for each placed file put back and for each folder made ("out" and one per entry).
    EXPECT_EQ(undoSteps, (kStopAt - 1) + kEntries + 1);
    EXPECT_LE(mostUndoSteps, undoSteps / 2);
    EXPECT_GE(cleanUpSteps.load(), static_cast<uint64_t>(removals + undoSteps));
    EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"s.zip"});
}

TEST(ZipExtract, AGameWriteDuringTheUnpackLeavesAllOrNothing) {
    ScopedGameFolder game("zip_game_write");
    WriteZip(game / "w.zip", {{"first.txt", "new first"}, {"a.txt", "new a"}, {"last.txt", std::string(300000, 'z')}});
    WriteFixtureFile(game / "out/first.txt", "old first");
    WriteFixtureFile(game / "out/a.txt", "old a");
    bool wrote = false;
    DiskHook hook([&](int call) {
        // While the last entry is written, the game replaces a file the archive also holds.
        if (call == 4) wrote = WriteGameFile("out/A.TXT", "game's own write");
        return kRoomy;
    });
    const bool placed = ExtractZipToFolder("w.zip", "out", 932);
    ASSERT_TRUE(wrote);
    if (placed) {
        EXPECT_EQ(ReadFixtureFile(game / "out/first.txt"), "new first");
        EXPECT_EQ(ReadFixtureFile(game / "out/a.txt"), "new a");
    } else {
        EXPECT_EQ(ReadFixtureFile(game / "out/first.txt"), "old first");
        EXPECT_EQ(ReadFixtureFile(game / "out/a.txt"), "game's own write");
    }
    EXPECT_EQ(FilesUnder(game.path()), (std::vector<std::string>{"out/a.txt", "out/first.txt", "out/last.txt", "w.zip"}));
}

TEST(ZipExtract, AMoveThatFailsPutsBackWhatWasReplaced) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    ScopedGameFolder game("zip_undo");
    WriteZip(game / "u.zip", {{"a.txt", "new a"}, {"fresh/new.txt", "new"}, {"sub/b.txt", "new b"}});
    WriteFixtureFile(game / "out/a.txt", "old a");
    WriteFixtureFile(game / "out/sub/b.txt", "old b");
    // Read-only once the files are staged: the last move is refused after the others were made.
    DiskHook hook([&](int call) {
        if (call == 1) chmod((game / "out/sub").c_str(), 0555);
        return kRoomy;
    });
    EXPECT_FALSE(ExtractZipToFolder("u.zip", "out", 932));
    chmod((game / "out/sub").c_str(), 0755);
    EXPECT_EQ(ReadFixtureFile(game / "out/a.txt"), "old a");
    EXPECT_EQ(ReadFixtureFile(game / "out/sub/b.txt"), "old b");
    // The folder it made for the new file goes too.
    EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"out", "out/a.txt", "out/sub", "out/sub/b.txt", "u.zip"}));
}

// Every file in place says so before the syncs that make the change durable; when those fail (a
// failing disk: here every sync of a child process answers EIO from the first of them on), the
// change is undone and the unpack takes back that it was placed.
TEST(ZipExtract, AnUnpackWhoseSyncsFailTakesBackThatItWasPlaced) {
    ScopedGameFolder game("zip_sync_fails");
    WriteZip(game / "s.zip", {{"a.txt", "new a"}});
    WriteFixtureFile(game / "out/a.txt", "old a");
    const dunro_test::ChildRun run = dunro_test::RunInChild(dunro_test::AsItIs, [] {
        bool refusing = false;
        SetUnpackStepHookForTest([&refusing](UnpackStep step, const std::atomic<bool>*) {
            if (step == UnpackStep::kSyncFolder && !refusing) {
                refusing = dunro_test::Refusing({SYS_fsync, SYS_fdatasync, SYS_syncfs}, EIO)();
                if (!refusing) _exit(2);
            }
        });
        std::atomic<bool> placed{false};
        const bool whole = ExtractZipToFolder("s.zip", "out", 932, nullptr, &placed);
        return refusing && !whole && !placed;
    });
    EXPECT_EQ(run.exit, 0) << run.said;
    EXPECT_EQ(ReadFixtureFile(game / "out/a.txt"), "old a");
}

TEST(ZipExtract, TheDiskReserveIsKept) {
    struct Case {
        const char* what;
        int64_t room;    // free bytes beyond the reserve, at first
        int64_t shrink;  // what is left of it after the first chunk
    } cases[] = {
        {"the declared sizes cannot fit", 100000, 100000},
        {"the disk fills while it unpacks", 10000000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedGameFolder game("zip_reserve");
        WriteZip(game / "r.zip", {{"a.txt", "new a"}, {"sub/big.bin", std::string(1 << 20, 'b')}});
        WriteFixtureFile(game / "a.txt", "old a");
        DiskHook hook([&](int call) { return kDiskReserveBytes + (call <= 2 ? c.room : c.shrink); });
        EXPECT_FALSE(ExtractZipToFolder("r.zip", "", 932));
        EXPECT_EQ(ReadFixtureFile(game / "a.txt"), "old a");
        EXPECT_EQ(PathsUnder(game.path()), (std::vector<std::string>{"a.txt", "r.zip"}));
    }
}

TEST(ZipExtract, NamesUpToTheFileSystemLimitAndNoFoldersLeftByAFailure) {
    for (size_t length : {243u, 244u, 250u, 255u}) {
        SCOPED_TRACE(length);
        ScopedGameFolder game("zip_name_limit");
        const std::string name(length, 'n');
        WriteZip(game / "n.zip", {{name, "fits"}});
        ASSERT_TRUE(ExtractZipToFolder("n.zip", "", 932));
        EXPECT_EQ(ReadFixtureFile(game / name), "fits");
        EXPECT_TRUE(WriteGameFile(name, "written"));
        EXPECT_EQ(ReadFixtureFile(game / name), "written");
    }
    // A damaged entry after one in new folders: nothing of the archive stays, folders included.
    ScopedGameFolder game("zip_no_folders");
    WriteZip(game / "src.zip", {{"new/deep/a.txt", "a"}, {"b.txt", std::string(20000, 'q')}});
    std::string bytes = ReadFixtureFile(game / "src.zip");
    std::filesystem::remove(game / "src.zip");
    bytes[bytes.find("b.txt") + 5 + 40] ^= 0x55;
    WriteFixtureFile(game / "z.zip", bytes);
    EXPECT_FALSE(ExtractZipToFolder("z.zip", "out", 932));
    EXPECT_EQ(PathsUnder(game.path()), std::vector<std::string>{"z.zip"});
}

// An unpack killed at any step of its folders or its moves leaves, after the next start's sweep,
// the game folder as it was: none of the folders it made stay, and every old file is back.
TEST(ZipExtract, AKilledUnpackLeavesNoneOfItsFoldersAfterTheSweep) {
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        ScopedGameFolder game("zip_kill");
        WriteZip(game / "k.zip",
                 {{"top/", ""}, {"top/one/a.txt", "new a"}, {"two/three/b.txt", "new b"}, {"old.txt", "new old"}});
        WriteFixtureFile(game / "out/old.txt", "old");
        const std::vector<std::string> before = PathsUnder(game.path());
        const KilledRun run =
            RunKilledAtStep(PlacementMove::kExchange, killAt, [] { return ExtractZipToFolder("k.zip", "out", 932); });
        ASSERT_NE(run, KilledRun::kFailed);
        SweepGameWorkFolders();
        if (run == KilledRun::kKilled) {
            EXPECT_EQ(PathsUnder(game.path()), before);
            EXPECT_EQ(ReadFixtureFile(game / "out/old.txt"), "old");
            continue;
        }
        // Four folders and three files: every one of their steps was a place to die.
        EXPECT_GE(killAt, 14);
        EXPECT_EQ(ReadFixtureFile(game / "out/top/one/a.txt"), "new a");
        EXPECT_EQ(ReadFixtureFile(game / "out/two/three/b.txt"), "new b");
        EXPECT_EQ(ReadFixtureFile(game / "out/old.txt"), "new old");
        break;
    }
}

}  // namespace
