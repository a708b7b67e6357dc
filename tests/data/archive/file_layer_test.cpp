#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "os/scoped_game_folder.h"
#include "support/archive_writer.h"
#include "support/fifo_deadline.h"
#include "support/memory_limit.h"

using dunro_test::ArchiveFixtureFile;
using dunro_test::ArchiveFixtureOptions;
using dunro_test::WriteArchive;

namespace {

// The whole file through the program's calls; "<none>" when it cannot be opened.
std::string Read(const std::string& path) {
    const int64_t size = GetDataFileSize(path.c_str());
    const int handle = OpenDataFile(path.c_str(), 0);
    if (handle == 0 || size < 0) {
        if (handle != 0) DxCloseFile(handle);
        return handle == 0 && size == -1 ? "<none>" : "<open and size disagree>";
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    const int64_t read = ReadDataFile(bytes.data(), size, handle);
    EXPECT_EQ(DxCloseFile(handle), 0);
    return read == size ? bytes : "<short read>";
}

std::set<std::string> Find(const std::string& pattern) {
    std::set<std::string> names;
    DataFileInfo info;
    const intptr_t search = FindFirstDataFile(pattern.c_str(), &info);
    if (search == -1) return names;
    do names.insert(info.name + (info.isDirectory ? "/" : ""));
    while (FindNextDataFile(search, &info) == 0);
    EndDataFileSearch(search);
    return names;
}

class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileLayerForTest();
        SetArchiveExtension("yorb");
    }
    void TearDown() override { ResetFileLayerForTest(); }

    void Plain(const std::string& relative, const std::string& bytes) { WriteFixtureFile(game_ / relative, bytes); }
    void Archive(const std::string& relative, const std::vector<ArchiveFixtureFile>& files,
                 const ArchiveFixtureOptions& options = {}) {
        WriteArchive(game_ / relative, files, options);
    }

    ScopedGameFolder game_{"layer"};
};

}  // namespace

TEST_F(FileLayerTest, ArchiveBeforePlainFileAndFallBackPerEntry) {
    Archive("Data.yorb", {{"BasicData/Game.dat", "from archive"}});
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "from archive");
    EXPECT_EQ(DataFileSource("Data/BasicData/Game.dat"), 1);

    Plain("Data/BasicData/Game.dat", "from folder");
    Plain("Data/BasicData/Only.dat", "only in the folder");
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "from archive");
    EXPECT_EQ(Read("Data/BasicData/Only.dat"), "only in the folder");
    EXPECT_EQ(DataFileSource("Data/BasicData/Only.dat"), 0);
    EXPECT_EQ(Read("Data/BasicData/Missing.dat"), "<none>");
    EXPECT_EQ(DataFileSource("Data/BasicData/Missing.dat"), -1);

    SetArchivePriority(1);
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "from folder");
    SetUseArchives(0);
    SetArchivePriority(0);
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "from folder");
    SetUseArchives(1);
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "from archive");
}

TEST_F(FileLayerTest, AnySeparatorAndLetterCase) {
    for (const char* archiveName : {"Data.yorb", "DATA.YORB", "data.yorb"}) {
        SCOPED_TRACE(archiveName);
        ResetFileLayerForTest();
        SetArchiveExtension("yorb");
        ScopedGameFolder game("case");
        WriteArchive(game / archiveName, {{"BasicData/Game.dat", "archived"}});
        EXPECT_EQ(Read("data\\basicdata\\GAME.DAT"), "archived");
        EXPECT_EQ(Read("Data/BasicData/Game.dat"), "archived");
        EXPECT_EQ(Read(game.path().string() + "/DATA/./x/../BasicData//game.dat"), "archived");
    }
    ResetFileLayerForTest();
    ScopedGameFolder game("plain");
    WriteFixtureFile(game / "data/basicdata/game.dat", "plain");
    EXPECT_EQ(Read("data\\basicdata\\GAME.DAT"), "plain");
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "plain");
}

TEST_F(FileLayerTest, OuterArchiveHidesInnerArchives) {
    Archive("Data.yorb", {{"BasicData/Game.dat", "outer"}});
    Archive("Data/BasicData.yorb", {{"Game.dat", "inner"}, {"Inner.dat", "inner only"}});
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "outer");
    EXPECT_EQ(Read("Data/BasicData/Inner.dat"), "<none>");
    EXPECT_EQ(Read("Data/BasicData.yorb").substr(0, 2), "DX");  // the archive file itself is a plain file
}

TEST_F(FileLayerTest, ArchivesAboveOrOutsideTheGameFolderAreNeverRead) {
    // An archive named after the game folder sits beside it: it would cover every game path if
    // probing started at the root.
    const std::filesystem::path stray = game_.path().string() + ".yorb";
    WriteArchive(stray, {{"Data/BasicData/Game.dat", "stray"}});
    Plain("Data/BasicData/Game.dat", "game");
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "game");
    // Files outside the game folder are not read at all.
    WriteFixtureFile(game_.path().parent_path() / "outside.txt", "outside");
    EXPECT_EQ(Read((game_.path().parent_path() / "outside.txt").string()), "<none>");
    EXPECT_EQ(Read("../outside.txt"), "<none>");
    std::filesystem::remove(stray);
}

TEST_F(FileLayerTest, FindInAnArchivedFolderListsOnlyTheArchive) {
    Archive("Data.yorb", {{"Picture/a.png", "1"}, {"Picture/b.png", "2"}});
    Plain("Data/Picture/plain.png", "3");
    Plain("Other/c.png", "4");
    EXPECT_EQ(Find("Data/Picture/*.png"), (std::set<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(Find("data/picture/*"), (std::set<std::string>{"a.png", "b.png", "./", "../"}));
    EXPECT_TRUE(Find("Data/Picture/plain.png").empty());
    EXPECT_EQ(Find("Other/*.PNG"), (std::set<std::string>{"c.png"}));
    // Plain searches use the desktop's wildcards: "?" may match nothing before the dot.
    Plain("Other/icon1.png", "5");
    EXPECT_EQ(Find("Other/icon???.png"), (std::set<std::string>{"icon1.png"}));
    EXPECT_EQ(Find("Other/*"), (std::set<std::string>{"./", "../", "c.png", "icon1.png"}));
}

TEST_F(FileLayerTest, ExtensionSetting) {
    Archive("Data.pak", {{"x.txt", "pak"}});
    Archive("Data.DXA", {{"x.txt", "dxa"}});
    SetArchiveExtension("pak");
    EXPECT_EQ(Read("Data/x.txt"), "pak");
    ResetFileLayerForTest();
    SetArchiveExtension(std::string(64, 'e').c_str());  // too long: the default applies
    EXPECT_EQ(Read("Data/x.txt"), "dxa");
}

TEST_F(FileLayerTest, PreloadedArchivesReadFromMemory) {
    std::vector<ArchiveFixtureFile> files = {{"a.txt", std::string(5000, 'a'), true, true}, {"b.txt", "bee"}};
    ArchiveFixtureOptions options;
    options.noKey = false;
    Archive("Data.yorb", files, options);
    const std::string disk = Read("Data/a.txt");
    EXPECT_EQ(ReleasePreloadedArchive("Data.yorb"), 0);  // never preloaded: nothing happens
    ASSERT_EQ(PreloadArchive("Data.yorb"), 0);
    ResetFileLayerForTest();  // the disk-backed archive from the read above is gone
    SetArchiveExtension("yorb");
    ASSERT_EQ(PreloadArchive("data.YORB"), 0);
    WriteFixtureFile(game_ / "Data.yorb", "no longer an archive");
    EXPECT_EQ(Read("Data/a.txt"), disk);
    EXPECT_EQ(Read("Data/b.txt"), "bee");
    EXPECT_EQ(PreloadArchive("Missing.yorb"), -1);

    // Released while a file still reads from it: the archive stays until that file is closed.
    const int handle = OpenDataFile("Data/b.txt");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(ReleasePreloadedArchive("Data.yorb"), 0);
    EXPECT_EQ(ReleasePreloadedArchive("Data.yorb"), 0);
    char buffer[3];
    EXPECT_EQ(ReadDataFile(buffer, 3, handle), 3);
    EXPECT_EQ(std::string(buffer, 3), "bee");
    DxCloseFile(handle);
}

TEST_F(FileLayerTest, OpenFileLimitAndHandleChecks) {
    Archive("Data.yorb", {{"f.txt", "x"}});
    ASSERT_EQ(PreloadArchive("Data.yorb"), 0);  // memory entries need no descriptor each
    std::vector<int> handles;
    for (int i = 0; i < kMaxOpenArchiveFiles; ++i) {
        const int h = OpenDataFile("Data/f.txt");
        if (h == 0) break;
        handles.push_back(h);
    }
    ASSERT_EQ(handles.size(), static_cast<size_t>(kMaxOpenArchiveFiles));
    DxSetLogEnabled(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenDataFile("Data/f.txt"), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    DxSetLogEnabled(0);
    EXPECT_NE(log.find("同時に開けるファイルの数が限界を超えました"), std::string::npos);
    // Closing any file frees a place.
    DxCloseFile(handles[100]);
    const int again = OpenDataFile("Data/f.txt");
    EXPECT_NE(again, 0);
    for (int h : handles) DxCloseFile(h);
    DxCloseFile(again);
    EXPECT_EQ(CountOpenArchiveFiles(), 0);
    // A closed handle is invalid, even once its place is taken again.
    const int reused = OpenDataFile("Data/f.txt");
    char c;
    EXPECT_EQ(ReadDataFile(&c, 1, handles[0]), -1);
    EXPECT_EQ(ReadDataFile(&c, 1, 0), -1);
    EXPECT_EQ(ReadDataFile(&c, 1, reused), 1);
    DxCloseFile(reused);
}

// A data file that is a FIFO is no file: it neither opens nor has a size nor reaches the kit's
// reader; none of them opens it, though a writer waits at its other end.
TEST_F(FileLayerTest, AFifoIsNoDataFile) {
    if (!dunro_test::MakeFifo(game_ / "Data/BasicData/Game.dat")) GTEST_SKIP() << "the scratch disk makes no FIFOs";
    const dunro_test::FifoDeadline deadline;
    const dunro_test::FifoPeer writer(game_ / "Data/BasicData/Game.dat", dunro_test::FifoPeer::Waits::kForReader);
    EXPECT_EQ(OpenDataFile("Data/BasicData/Game.dat", 0), 0);
    EXPECT_EQ(Read("Data/BasicData/Game.dat"), "<none>");
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadWholeDataFile("Data/BasicData/Game.dat", bytes, 1 << 20), ReadOutcome::kFailed);
    EXPECT_FALSE(writer.Met()) << "the FIFO was opened";
}

TEST_F(FileLayerTest, SeekTellAndEndOfFile) {
    Archive("Data.yorb", {{"ten.txt", "0123456789"}});
    Plain("Plain/ten.txt", "0123456789");
    for (const char* path : {"Data/ten.txt", "Plain/ten.txt"}) {
        SCOPED_TRACE(path);
        const int h = OpenDataFile(path);
        ASSERT_NE(h, 0);
        char buf[16];
        EXPECT_EQ(SeekDataFile(h, -3, 2), 0);
        EXPECT_EQ(TellDataFile(h), 7);
        EXPECT_EQ(ReadDataFile(buf, 16, h), 3);
        EXPECT_EQ(DataFileEof(h), 0);
        EXPECT_EQ(ReadDataFile(buf, 16, h), 0);
        EXPECT_EQ(DataFileEof(h), -1);
        SeekDataFile(h, 100, 0);
        EXPECT_EQ(TellDataFile(h), 10);
        SeekDataFile(h, -100, 1);
        EXPECT_EQ(TellDataFile(h), 0);
        DxCloseFile(h);
    }
}

TEST_F(FileLayerTest, TheKitsReaderSeesArchives) {
    Archive("Data.yorb", {{"Picture/p.png", "not really a picture"}});
    std::vector<uint8_t> out;
    InitFileLayer();  // installs the reader
    ASSERT_TRUE(kit::ReadWholeFile("Data/Picture/p.png", out, 1 << 20));
    EXPECT_EQ(std::string(out.begin(), out.end()), "not really a picture");
    EXPECT_FALSE(kit::ReadWholeFile("Data/Picture/q.png", out, 1 << 20));
}

namespace {

// Plain reads that fail once the given number of reads has been served.
int g_ReadsBeforeFailure = 0;
int64_t FailingRead(void* buffer, int64_t size, int64_t count, intptr_t stream) {
    if (g_ReadsBeforeFailure-- <= 0) return 0;
    return PlainFileStreamFunctions().read(buffer, size, count, stream);
}

}  // namespace

// A read that fails part way gives nothing: a cut file must not reach a decoder as if whole.
TEST_F(FileLayerTest, AWholeReadFailsWhenAReadFailsPartWay) {
    SetUseArchives(0);
    const size_t size = 5u << 20;  // read in more than one piece
    Plain("Data/Picture/big.png", std::string(size, 'x'));
    StreamFunctions failing = PlainFileStreamFunctions();
    failing.read = FailingRead;
    SetStreamFunctions(&failing);
    std::vector<uint8_t> out;
    for (const int reads : {0, 1, 2}) {
        g_ReadsBeforeFailure = reads;
        EXPECT_EQ(ReadWholeDataFile("Data/Picture/big.png", out, size), ReadOutcome::kFailed) << reads;
        EXPECT_TRUE(out.empty());
    }
    g_ReadsBeforeFailure = 100;
    EXPECT_EQ(ReadWholeDataFile("Data/Picture/big.png", out, size), ReadOutcome::kRead);
    EXPECT_EQ(out.size(), size);
    SetStreamFunctions(nullptr);
}

// The whole-file read takes the reader's bound: a data file past it is refused before a byte of it
// is read; one at it is read whole.
TEST_F(FileLayerTest, AWholeReadOfAFileLargerThanItsBoundIsRefusedUnread) {
    Plain("Data/Picture/ten.png", "0123456789");
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadWholeDataFile("Data/Picture/ten.png", out, 10), ReadOutcome::kRead);
    EXPECT_EQ(ReadWholeDataFile("Data/Picture/ten.png", out, 9), ReadOutcome::kTooLarge);
    // The same through a file already open, from its start wherever it was read to.
    const int handle = OpenDataFile("Data/Picture/ten.png", 0);
    ASSERT_NE(handle, 0);
    char first[3] = {};
    ASSERT_EQ(ReadDataFile(first, 3, handle), 3);
    EXPECT_EQ(ReadOpenDataFile(handle, out, 9), ReadOutcome::kTooLarge);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(ReadOpenDataFile(handle, out, 10), ReadOutcome::kRead);
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
    DxCloseFile(handle);
    const std::string huge = (game_ / "Data/Picture/huge.png").string();
    ASSERT_TRUE(dunro_test::MakeSparseFile(huge.c_str(), int64_t{3} << 30));
    EXPECT_TRUE(dunro_test::RefusesUnread(huge.c_str(), [] {
        std::vector<uint8_t> bytes;
        return ReadWholeDataFile("Data/Picture/huge.png", bytes, uint64_t{512} << 20) == ReadOutcome::kTooLarge;
    }));
}

TEST_F(FileLayerTest, FullPaths) {
    const std::string root = DxGetCurrentDirectoryText();
    EXPECT_EQ(root, game_.path().string());
    struct Case {
        const char* in;
        std::string out;
    };
    for (const Case& c : {Case{"a\\b/c", root + "/a/b/c"}, Case{"./a//b/../c", root + "/a/c"}, Case{"/x/./y", "/x/y"},
                          Case{"\\x\\..\\..\\y", "/y"}, Case{"", root}, Case{"/", "/"}}) {
        EXPECT_EQ(MakeFullPath(c.in), c.out) << c.in;
    }
    std::filesystem::create_directories(game_ / "Sub");
    ASSERT_EQ(DxSetCurrentDirectory("sub"), 0);
    EXPECT_EQ(MakeFullPath("f"), root + "/Sub/f");
    EXPECT_EQ(DxSetCurrentDirectory("Missing"), -1);
    EXPECT_EQ(DxSetCurrentDirectory("/"), -1);  // outside the game folder
}

// The last-used archive stands for its folder until another search succeeds: a later path inside
// that folder goes straight to it, even once an outer archive would win a fresh search.
TEST_F(FileLayerTest, LastUsedArchiveServesItsFolderWithoutASearch) {
    Archive("Data/Sub.yorb", {{"a.txt", "inner a"}, {"b.txt", "inner b"}});
    EXPECT_EQ(Read("Data/Sub/a.txt"), "inner a");
    Archive("Data.yorb", {{"Sub/b.txt", "outer b"}, {"c.txt", "outer c"}});
    EXPECT_EQ(Read("DATA/sub/B.TXT"), "inner b");
    // Outside the cached folder the search runs and finds the outer archive, which is cached next.
    EXPECT_EQ(Read("Data/c.txt"), "outer c");
    EXPECT_EQ(Read("Data/Sub/b.txt"), "outer b");
}

// A cached archive that no longer opens gives no archive for the path: the plain file is read, and
// no other archive is searched for.
TEST_F(FileLayerTest, CachedArchiveThatFailsToOpenFallsBackToThePlainFile) {
    Archive("Data/Sub.yorb", {{"a.txt", "inner a"}});
    EXPECT_EQ(Read("Data/Sub/a.txt"), "inner a");
    Archive("Data.yorb", {{"Sub/a.txt", "outer a"}});
    CloseUnusedArchives(true);
    Plain("Data/Sub.yorb", "no longer an archive");
    Plain("Data/Sub/a.txt", "plain a");
    EXPECT_EQ(Read("Data/Sub/a.txt"), "plain a");
    EXPECT_EQ(Read("Data/Sub/missing.txt"), "<none>");
}

// The cached folder matches only whole folder names: "Data" is no prefix of "Data2" or "DataX".
TEST_F(FileLayerTest, CachedFolderIsNoPrefixOfALongerFolderName) {
    Archive("Data.yorb", {{"x.txt", "in Data"}});
    Archive("DataX.yorb", {{"x.txt", "in DataX"}});
    Plain("Data2/x.txt", "plain Data2");
    EXPECT_EQ(Read("Data/x.txt"), "in Data");
    EXPECT_EQ(Read("Data2/x.txt"), "plain Data2");
    EXPECT_EQ(Read("Data/x.txt"), "in Data");
    EXPECT_EQ(Read("datax/x.txt"), "in DataX");
    EXPECT_EQ(Read("Data/x.txt"), "in Data");
}
