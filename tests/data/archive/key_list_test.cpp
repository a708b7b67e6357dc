/*
 * Tests how archive key lists are found and decoded, and how the head of an archive file is
 * checked. The fixture gives each test its own game folder, and Write stores a key list built from
 * a KeyListFixture under a chosen name. FindArchiveKeyFile searches by mode, returns the key text
 * and sets the extension only on success. DecodeArchiveKeyList is also tested on raw buffers, and
 * IsVersion8ArchiveFile is tested on written archives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/archive_probe.h"
#include "os/scoped_game_folder.h"
#include "support/archive_writer.h"
#include "support/data_file_writer.h"
#include "support/key_list_writer.h"

using dunro_test::BuildKeyList;
using dunro_test::KeyListFixture;
using dunro_test::WriteBytesFile;

namespace {

class KeyListTest : public ::testing::Test {
protected:
    // Members are initialized before the constructor body, so game_ already exists when
    // FixDataFolderPath runs.
    KeyListTest() { FixDataFolderPath(); }
    void Write(const std::string& name, const KeyListFixture& f) { WriteBytesFile(game_ / name, BuildKeyList(f)); }
    std::string Find(int mode, std::string& extension) { return FindArchiveKeyFile(mode, extension); }
    ScopedGameFolder game_{"keylist"};
};

}  // namespace

// List.data is written first, yet Game.yorb's key wins, so the file order comes from the base name
// and not from the write order.
TEST_F(KeyListTest, BaseNamesComeBeforeExtensions) {
    KeyListFixture first, second;
    first.keyText = "FromGameYorb";
    second.keyText = "FromListData";
    Write("List.data", second);
    Write("Game.yorb", first);
    std::string extension = "unchanged";
    EXPECT_EQ(Find(-1, extension), "FromGameYorb");
    EXPECT_EQ(extension, ".yorb");
    // The data folder is searched with mode 0 only.
    first.keyText = "InData";
    // The test shows that extension index 2 gives ".pak".
    first.extensionIndex = 2;
    Write("Data/GameFile.bin", first);
    // Game.yorb is still present, yet mode 0 returns the data folder's key.
    EXPECT_EQ(Find(0, extension), "InData");
    EXPECT_EQ(extension, ".pak");
    // Under mode 3 neither the game folder's files nor the data folder's file yields a key.
    EXPECT_EQ(Find(3, extension), "");
}

TEST_F(KeyListTest, DamagedFilesGiveNoKeyAndLeaveTheExtension) {
    struct Case {
        const char* what;
        KeyListFixture fixture;
    };
    // Each fixture breaks one rule: the marker, the 256-byte minimum, an extension index of 8, or
    // a key one character over the 128 that LayoutEdges accepts.
    KeyListFixture wrongMarker, shortFile, badIndex, tooMany;
    wrongMarker.rightMarker = false;
    shortFile.size = 255;
    badIndex.extensionIndex = 8;
    tooMany.keyText = std::string(129, 'k');
    for (const Case& c : {Case{"wrong marker", wrongMarker}, Case{"255 bytes", shortFile},
                          Case{"extension index 8", badIndex}, Case{"129 characters", tooMany}}) {
        // A fresh folder for each case keeps an earlier case's file from being found.
        ScopedGameFolder game("keylist-bad");
        WriteBytesFile(game / "Game.yorb", BuildKeyList(c.fixture));
        std::string extension = "unchanged";
        EXPECT_EQ(FindArchiveKeyFile(-1, extension), "") << c.what;
        EXPECT_EQ(extension, "unchanged") << c.what;
    }
    // The first file that exists is the one read, even when it is unusable.
    ScopedGameFolder game("keylist-first");
    WriteBytesFile(game / "Game.yorb", BuildKeyList(wrongMarker));
    // Game.data holds a valid list, but Game.yorb is tried first and stops the search.
    WriteBytesFile(game / "Game.data", BuildKeyList(KeyListFixture{}));
    std::string extension;
    EXPECT_EQ(FindArchiveKeyFile(-1, extension), "");
}

TEST_F(KeyListTest, LayoutEdges) {
    KeyListFixture longest, empty, padded;
    longest.keyText = std::string(128, 'x');
    // A distinct last character shows that the 128th byte is kept and not cut off.
    longest.keyText[127] = 'Z';
    empty.keyText = "";
    // Index 7 maps to ".resource", and an empty key still decodes successfully.
    empty.extensionIndex = 7;
    padded.size = 300;  // bytes after 256 are ignored
    padded.keyText = "Padded";
    std::string key, extension;
    std::vector<uint8_t> bytes = BuildKeyList(longest);
    ASSERT_TRUE(DecodeArchiveKeyList(bytes.data(), bytes.size(), key, extension));
    EXPECT_EQ(key, longest.keyText);
    bytes = BuildKeyList(empty);
    ASSERT_TRUE(DecodeArchiveKeyList(bytes.data(), bytes.size(), key, extension));
    EXPECT_EQ(key, "");
    EXPECT_EQ(extension, ".resource");
    bytes = BuildKeyList(padded);
    // Flipping the last byte of a 300-byte file leaves the key unchanged, because only the first
    // 256 bytes are read.
    bytes[299] ^= 0xFF;
    ASSERT_TRUE(DecodeArchiveKeyList(bytes.data(), bytes.size(), key, extension));
    EXPECT_EQ(key, "Padded");
    // Every truncation below the minimum size fails.
    for (size_t cut = 0; cut < 256; ++cut) EXPECT_FALSE(DecodeArchiveKeyList(bytes.data(), cut, key, extension));
}

TEST_F(KeyListTest, ArchiveHeadProbe) {
    const std::string archive = dunro_test::BuildArchive({{"a", "b"}});
    WriteFixtureFile(game_ / "Data.yorb", archive);
    std::string old = archive;
    // With byte 2 set to 7 the probe rejects the file.
    old[2] = 7;
    WriteFixtureFile(game_ / "Old.yorb", old);
    // A two-byte file is too short to hold a full head.
    WriteFixtureFile(game_ / "Tiny.yorb", "DX");
    EXPECT_TRUE(IsVersion8ArchiveFile("Data.yorb"));
    // The file was written as Data.yorb, so the name lookup ignores case.
    EXPECT_TRUE(IsVersion8ArchiveFile("data.YORB"));
    EXPECT_FALSE(IsVersion8ArchiveFile("Old.yorb"));
    EXPECT_FALSE(IsVersion8ArchiveFile("Tiny.yorb"));
    EXPECT_FALSE(IsVersion8ArchiveFile("Missing.yorb"));
}
