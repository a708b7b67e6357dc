#include "os/zip_extract.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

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

TEST(ZipExtract, SymlinkedTargetFolderCannotLeadOutside) {
    ScopedGameFolder game("zip_link");
    const auto outside = dunro_test::MakeScratchDir("zip_outside");
    std::filesystem::create_directory_symlink(outside, game / "link");
    WriteZip(game / "s.zip", {{"link/f.txt", "x"}});
    EXPECT_FALSE(ExtractZipToFolder("s.zip", "", 932));
    EXPECT_FALSE(std::filesystem::exists(outside / "f.txt"));
}

}  // namespace
