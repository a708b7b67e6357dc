#include "os/zip_extract.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "os/scoped_game_folder.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, bytes ("" for a folder)

// A zip made with minizip's writer; names go in as bytes.
void WriteZip(const std::filesystem::path& path, const Entries& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0),
                  ZIP_OK);
        if (!bytes.empty()) zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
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
    WriteZip(game / "m.zip", {{"d/x.txt", "first"}, {"D/X.TXT", "second"}, {"y.txt", "y"}});
    const std::string bytes = ReadFixtureFile(game / "m.zip");
    std::filesystem::remove(game / "m.zip");
    ASSERT_TRUE(ExtractZipBytesToFolder(bytes, "out", 932));
    // The later entry of a name wins, under the spelling the name first had.
    EXPECT_EQ(FilesUnder(game.path()), (std::vector<std::string>{"out/d/x.txt", "out/y.txt"}));
    EXPECT_EQ(ReadFixtureFile(game / "out/d/x.txt"), "second");
    EXPECT_FALSE(ExtractZipBytesToFolder(bytes.substr(0, bytes.size() - 10), "out2", 932));
    EXPECT_FALSE(ExtractZipBytesToFolder("", "out2", 932));
}

TEST(ZipExtract, SymlinkedTargetFolderCannotLeadOutside) {
    ScopedGameFolder game("zip_link");
    const auto outside = dunro_test::MakeScratchDir("zip_outside");
    std::filesystem::create_directory_symlink(outside, game / "link");
    WriteZip(game / "s.zip", {{"link/f.txt", "x"}});
    EXPECT_FALSE(ExtractZipToFolder("s.zip", "", 932));
    EXPECT_FALSE(std::filesystem::exists(outside / "f.txt"));
}

}  // namespace
