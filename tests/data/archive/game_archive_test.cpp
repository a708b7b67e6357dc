#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/archive/archive_code_page.h"
#include "data/archive/game_archive.h"
#include "os/scoped_game_folder.h"
#include "support/allocation_peak.h"
#include "support/archive_writer.h"

using dunro_test::ArchiveFixtureFile;
using dunro_test::ArchiveFixtureOptions;
using dunro_test::BuildArchive;

namespace {

void Put(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A no-key archive with a plain table and one nested file, "Sub/A.txt" = "Hello", laid out field
// by field from the format's tables (not with the fixture writer).
std::string HandMadeArchive() {
    constexpr uint64_t kNone = ~0ull;
    std::string names;
    Put(names, 1, 2), Put(names, 0, 2), names.append(8, '\0');                          // 0: root, ""
    Put(names, 1, 2), Put(names, 'S' + 'U' + 'B', 2), names += std::string("SUB\0Sub\0", 8);  // 12
    Put(names, 2, 2), Put(names, 'A' + '.' + 'T' + 'X' + 'T', 2);                        // 24
    names += std::string("A.TXT\0\0\0A.txt\0\0\0", 16);
    auto entry = [](std::string& out, uint64_t name, uint64_t attributes, uint64_t address, uint64_t size,
                    uint64_t packed) {
        Put(out, name, 8), Put(out, attributes, 8), Put(out, 0, 8), Put(out, 0, 8), Put(out, 0, 8);
        Put(out, address, 8), Put(out, size, 8), Put(out, packed, 8), Put(out, packed, 8);
    };
    std::string files;
    entry(files, 0, 0x10, 0, 0, kNone);    // 0: the root's own entry
    entry(files, 12, 0x10, 32, 0, kNone);  // 72: Sub, folder record 32
    entry(files, 24, 0x20, 0, 5, kNone);   // 144: A.txt, data address 0, 5 bytes, plain
    std::string folders;
    Put(folders, 0, 8), Put(folders, kNone, 8), Put(folders, 1, 8), Put(folders, 72, 8);   // root
    Put(folders, 72, 8), Put(folders, 0, 8), Put(folders, 1, 8), Put(folders, 144, 8);     // Sub
    const std::string table = names + files + folders;
    const std::string data = "Hello";
    std::string header;
    Put(header, 0x5844, 2), Put(header, 8, 2), Put(header, table.size(), 4);
    Put(header, 64, 8), Put(header, 64 + data.size(), 8);
    Put(header, names.size(), 8), Put(header, names.size() + files.size(), 8);
    Put(header, 65001, 4), Put(header, 3, 4), header.push_back(static_cast<char>(255));
    header.append(15, '\0');
    return header + data + table;
}

std::string ReadAll(ArchiveEntryStream& s) {
    std::string out;
    char buffer[777];
    int64_t n;
    while ((n = ReadEntryStream(s, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

// Opens an entry of an archive image and reads it whole; "<missing>" when the entry cannot be opened.
std::string ReadEntry(GameArchive& archive, const std::string& utf8Path) {
    std::string inner;
    if (!Utf8ToArchiveText(utf8Path, archive.CodePage(), inner)) return "<unnamed>";
    ArchiveEntryStream s;
    if (OpenEntryStream(s, archive, inner, 0) != 0) return "<missing>";
    std::string out = ReadAll(s);
    CloseEntryStream(s);
    return out;
}

std::vector<std::string> List(GameArchive& archive, const std::string& utf8Pattern) {
    std::vector<std::string> names;
    std::string inner;
    if (!Utf8ToArchiveText(utf8Pattern, archive.CodePage(), inner)) return names;
    DataFileInfo info;
    ArchiveFindState* state = FindFirstInArchive(archive, inner, &info);
    if (state == nullptr) return names;
    do names.push_back(info.name + (info.isDirectory ? "/" : ""));
    while (FindNextInArchive(state, &info) == 0);
    EndArchiveFind(state);
    return names;
}

std::string Pattern(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        if (rng() % 3 == 0 || s.size() < 8) s.push_back(static_cast<char>('a' + rng() % 26));
        else s += s.substr(s.size() - 1 - rng() % std::min<size_t>(s.size(), 40), 1 + rng() % 8);
    }
    s.resize(size);
    return s;
}

class GameArchiveTest : public ::testing::Test {
protected:
    ScopedGameFolder folder_{"archive"};

    std::string Write(const std::string& name, const std::string& bytes) {
        WriteFixtureFile(folder_ / name, bytes);
        return (folder_ / name).string();
    }
};

}  // namespace

TEST_F(GameArchiveTest, HandMadeArchiveFromDiskAndMemory) {
    const std::string bytes = HandMadeArchive();
    ASSERT_EQ(bytes.size(), 393u);
    const std::string path = Write("Hand.yorb", bytes);
    GameArchive disk, memory;
    ASSERT_EQ(OpenArchiveFile(disk, path, "ignored: the archive has no key"), 0);
    ASSERT_EQ(OpenArchiveFileInMemory(memory, path, nullptr, 0), 0);
    for (GameArchive* a : {&disk, &memory}) {
        EXPECT_EQ(ReadEntry(*a, "Sub/A.txt"), "Hello");
        EXPECT_EQ(ReadEntry(*a, "sub\\a.TXT"), "Hello");
        EXPECT_EQ(ReadEntry(*a, "A.txt"), "<missing>");
        EXPECT_EQ(ReadEntry(*a, "Sub"), "<missing>");  // a folder is not a file
        EXPECT_EQ(List(*a, "*"), (std::vector<std::string>{"Sub/", "./"}));
        EXPECT_EQ(List(*a, "SUB/*"), (std::vector<std::string>{"A.txt", "./", "../"}));
    }
    uint64_t position = 0, size = 0;
    EXPECT_EQ(GetArchiveEntryInfo(disk, "Sub/A.txt", 65001, &position, &size), 0);
    EXPECT_EQ(position, 64u);
    EXPECT_EQ(size, 5u);
}

TEST_F(GameArchiveTest, PatternsDoNotBacktrack) {
    const std::string path = Write("P.yorb", BuildArchive({{"A.B.PNG", "1"}, {"C.PNG", "2"}, {"ABC", "3"}}));
    GameArchive a;
    ASSERT_EQ(OpenArchiveFile(a, path, nullptr), 0);
    EXPECT_EQ(List(a, "*.PNG"), (std::vector<std::string>{"C.PNG"}));
    EXPECT_EQ(List(a, "*PNG"), (std::vector<std::string>{"A.B.PNG", "C.PNG"}));
    EXPECT_EQ(List(a, "?BC"), (std::vector<std::string>{"ABC"}));
    EXPECT_EQ(List(a, "a*"), (std::vector<std::string>{"A.B.PNG", "ABC"}));
    EXPECT_EQ(List(a, "**.png"), (std::vector<std::string>{"C.PNG"}));
    EXPECT_TRUE(List(a, "Missing/*").empty());
}

TEST_F(GameArchiveTest, EntryKindsRoundTripFromDiskAndMemory) {
    std::vector<ArchiveFixtureFile> files;
    const std::string text = Pattern(70000, 1);
    for (bool lz : {false, true}) {
        for (bool huffman : {false, true}) {
            files.push_back({std::string("K/") + (lz ? "L" : "") + (huffman ? "H" : "") + ".bin", text, lz, huffman});
        }
    }
    files.push_back({"Empty.bin", "", true, true});
    for (bool plainTable : {true, false}) {
        for (int span : {255, 16, 0}) {
            SCOPED_TRACE(testing::Message() << "plain table " << plainTable << " span " << span);
            ArchiveFixtureOptions options;
            options.noKey = false;
            options.keyString = "KeyText";
            options.plainTable = plainTable;
            options.huffmanSpanKiB = span;
            const std::string path = Write("Kinds.yorb", BuildArchive(files, options));
            GameArchive disk, memory, image, keptKeyed;
            ASSERT_EQ(OpenArchiveFile(disk, path, "KeyText"), 0);
            ASSERT_EQ(OpenArchiveFileInMemory(memory, path, "KeyText", 0), 0);
            std::string bytes = BuildArchive(files, options);
            const std::string original = bytes;
            ASSERT_EQ(OpenArchiveImage(image, bytes.data(), bytes.size(), 0, 0, "KeyText", nullptr), 0);
            ASSERT_EQ(OpenArchiveImage(keptKeyed, original.data(), original.size(), 0, 1, "KeyText", nullptr), 0);
            for (GameArchive* a : {&disk, &memory, &image, &keptKeyed}) {
                EXPECT_EQ(ReadEntry(*a, "K/.bin"), text);
                EXPECT_EQ(ReadEntry(*a, "K/H.bin"), text);
                EXPECT_EQ(ReadEntry(*a, "K/L.bin"), text);
                EXPECT_EQ(ReadEntry(*a, "K/LH.bin"), text);
                EXPECT_EQ(ReadEntry(*a, "Empty.bin"), "");
            }
            // A caller's image is un-keyed in place while open and keyed again at close.
            EXPECT_NE(bytes, original);
            CloseArchive(image);
            EXPECT_EQ(bytes, original);
        }
    }
}

TEST_F(GameArchiveTest, HuffmanSpanDecidesWholeOrPartial) {
    // Span 1 KiB: 2048 bytes are coded whole; 2049 bytes code the first and last 1024 and store the
    // one middle byte after the stream. Span 0: the whole data follows an empty stream.
    std::string exact(2048, '\0'), plusOne(2049, '\0');
    for (size_t i = 0; i < plusOne.size(); ++i) plusOne[i] = static_cast<char>('A' + i % 7);
    std::copy(plusOne.begin(), plusOne.begin() + 2048, exact.begin());
    plusOne[1024] = '#';
    const std::string raw = Pattern(3000, 9);
    ArchiveFixtureOptions options;
    options.huffmanSpanKiB = 1;
    const std::string bytes = BuildArchive({{"Exact", exact, false, true}, {"PlusOne", plusOne, false, true}}, options);
    GameArchive a;
    ASSERT_EQ(OpenArchiveImage(a, bytes.data(), bytes.size(), 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ReadEntry(a, "Exact"), exact);
    EXPECT_EQ(ReadEntry(a, "PlusOne"), plusOne);
    // The middle byte is the entry's last stored byte, uncoded.
    ArchiveFileEntry e;
    uint64_t folder;
    ASSERT_TRUE(FindArchiveEntry(a, "PlusOne", e, folder));
    EXPECT_EQ(bytes[64 + e.dataAddress + e.huffmanSize], '#');

    options.huffmanSpanKiB = 0;
    const std::string zero = BuildArchive({{"Raw", raw, false, true}}, options);
    GameArchive z;
    ASSERT_EQ(OpenArchiveImage(z, zero.data(), zero.size(), 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ReadEntry(z, "Raw"), raw);
    EXPECT_NE(zero.find(raw), std::string::npos);
}

TEST_F(GameArchiveTest, SameNameInTwoFoldersGetsTwoKeys) {
    ArchiveFixtureOptions options;
    options.noKey = false;
    const std::string data(64, 'z');
    const std::string bytes = BuildArchive({{"X/Same.txt", data}, {"Y/Same.txt", data}}, options);
    GameArchive a;
    ASSERT_EQ(OpenArchiveImage(a, bytes.data(), bytes.size(), 0, 1, nullptr, nullptr), 0);
    ArchiveFileEntry x, y;
    uint64_t fx, fy;
    ASSERT_TRUE(FindArchiveEntry(a, "X/Same.txt", x, fx));
    ASSERT_TRUE(FindArchiveEntry(a, "Y/Same.txt", y, fy));
    EXPECT_EQ(BuildEntryKeyString(a, fx, x), "SAME.TXTX");
    EXPECT_EQ(BuildEntryKeyString(a, fy, y), "SAME.TXTY");
    EXPECT_NE(bytes.substr(64 + x.dataAddress, 64), bytes.substr(64 + y.dataAddress, 64));
    // Stored byte i carries key byte (D + i) mod 7 of the key made from the entry's key text.
    const ArchiveKey key = MakeArchiveKey("SAME.TXTX");
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(bytes[64 + x.dataAddress + i]), static_cast<uint8_t>('z' ^ key[(64 + i) % 7])) << i;
    }
    EXPECT_EQ(ReadEntry(a, "X/Same.txt"), data);
    EXPECT_EQ(ReadEntry(a, "Y/Same.txt"), data);
}

TEST_F(GameArchiveTest, KeyStringsDecideWhetherAKeyedArchiveOpens) {
    ArchiveFixtureOptions options;
    options.noKey = false;
    options.keyString = "AB";  // shorter than 4: extended with the default key text for hashing
    options.plainTable = false;
    const std::string path = Write("Keyed.yorb", BuildArchive({{"F.txt", "secret"}}, options));
    GameArchive right, wrong;
    ASSERT_EQ(OpenArchiveFile(right, path, "AB"), 0);
    EXPECT_EQ(ReadEntry(right, "F.txt"), "secret");
    EXPECT_EQ(OpenArchiveFile(wrong, path, "AC"), -1);

    // A no-key archive opens and reads under any key text.
    options.noKey = true;
    const std::string open = Write("Open.yorb", BuildArchive({{"F.txt", "plain"}}, options));
    GameArchive any;
    ASSERT_EQ(OpenArchiveFile(any, open, "whatever"), 0);
    EXPECT_EQ(ReadEntry(any, "F.txt"), "plain");
}

TEST_F(GameArchiveTest, ReadsSeeksAndTheEndOfAnEntry) {
    const std::string bytes = BuildArchive({{"Ten", "0123456789"}, {"Zero", ""}, {"PackedTen", "0123456789", true, true}});
    GameArchive a;
    ASSERT_EQ(OpenArchiveImage(a, bytes.data(), bytes.size(), 1, 0, nullptr, nullptr), 0);
    for (const char* name : {"Ten", "PackedTen"}) {
        ArchiveEntryStream s;
        ASSERT_EQ(OpenEntryStream(s, a, name, 0), 0);
        char buf[16] = {};
        EXPECT_EQ(SeekEntryStream(s, -5, 0), 0);
        EXPECT_EQ(s.position, 0u);
        SeekEntryStream(s, 100, 1);
        EXPECT_EQ(s.position, 10u);
        SeekEntryStream(s, -3, 2);
        EXPECT_EQ(ReadEntryStream(s, buf, 16), 3);
        EXPECT_EQ(std::string(buf, 3), "789");
        EXPECT_EQ(s.eof, 0);
        EXPECT_EQ(ReadEntryStream(s, buf, 16), 0);
        EXPECT_EQ(s.eof, 1);
        EXPECT_EQ(ReadEntryStream(s, buf, 16), 0);
        SeekEntryStream(s, 4, 0);
        EXPECT_EQ(s.eof, 0);
        EXPECT_EQ(ReadEntryStream(s, buf, 2), 2);
        EXPECT_EQ(std::string(buf, 2), "45");
        CloseEntryStream(s);
    }
    ArchiveEntryStream zero;
    ASSERT_EQ(OpenEntryStream(zero, a, "Zero", 0), 0);
    char c;
    EXPECT_EQ(ReadEntryStream(zero, &c, 1), 0);
    EXPECT_EQ(zero.eof, 1);
}

TEST_F(GameArchiveTest, CodePagesOfNames) {
    struct Case {
        uint32_t codePage;
        const char* name;
    };
    // "表" and "ソ" end in 0x5C in code page 932, "ヂ" in 0x61 ('a'): neither separators nor
    // letters to upper-case.
    for (const Case& c : {Case{932, "表示/ソ.txt"}, Case{932, "ヂ.txt"}, Case{1200, "日本/語.txt"}, Case{1201, "x/Ab"},
                          Case{32766, "a/ü.txt"}, Case{32767, "Q/草.txt"}, Case{65001, "dé/jà.txt"},
                          Case{1252, "Caf\xc3\xa9/x"}}) {
        SCOPED_TRACE(c.codePage);
        ArchiveFixtureOptions options;
        options.codePage = c.codePage;
        const std::string bytes = BuildArchive({{c.name, "found"}}, options);
        GameArchive a;
        ASSERT_EQ(OpenArchiveImage(a, bytes.data(), bytes.size(), 1, 0, nullptr, nullptr), 0);
        // Images are read as 932 whatever the header says; files use the header's code page.
        const std::string path = Write("cp.yorb", bytes);
        GameArchive file;
        ASSERT_EQ(OpenArchiveFile(file, path, nullptr), 0);
        EXPECT_EQ(file.CodePage(), static_cast<int>(c.codePage));
        EXPECT_EQ(ReadEntry(file, c.name), "found");
        std::string upperAscii = c.name;
        for (char& ch : upperAscii) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        }
        EXPECT_EQ(ReadEntry(file, upperAscii), "found");
        const std::string parent = std::string(c.name).substr(0, std::string(c.name).rfind('/') + 1);
        const std::vector<std::string> listed = List(file, parent + "*");
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(parent + listed[0], c.name);
    }
    // A trail byte 'a' is not upper-cased: "ア" (0x83 0x41) is another name than "ヂ" (0x83 0x61).
    ArchiveFixtureOptions sjis;
    sjis.codePage = 932;
    const std::string bytes = BuildArchive({{"ヂ.txt", "found"}}, sjis);
    const std::string path = Write("sjis.yorb", bytes);
    GameArchive a;
    ASSERT_EQ(OpenArchiveFile(a, path, nullptr), 0);
    EXPECT_EQ(ReadEntry(a, "ア.txt"), "<missing>");
}

TEST_F(GameArchiveTest, UnknownAndAsciiOnlyCodePages) {
    ArchiveFixtureOptions options;
    // Names written in 932, the header then naming 32765, which is not an accepted code page.
    options.codePage = 932;
    std::string bytes = BuildArchive({{"表.txt", "x"}}, options);
    bytes[40] = static_cast<char>(0xFD), bytes[41] = static_cast<char>(0x7F);
    const std::string path = Write("u.yorb", bytes);
    GameArchive a;
    ASSERT_EQ(OpenArchiveFile(a, path, nullptr), 0);
    EXPECT_EQ(a.CodePage(), 932);
    EXPECT_EQ(ReadEntry(a, "表.txt"), "x");

    options.codePage = 32764;
    const std::string ascii = Write("a.yorb", BuildArchive({{"Plain.txt", "y"}}, options));
    GameArchive b;
    ASSERT_EQ(OpenArchiveFile(b, ascii, nullptr), 0);
    EXPECT_EQ(ReadEntry(b, "plain.TXT"), "y");
    EXPECT_EQ(ReadEntry(b, "Pläin.txt"), "<unnamed>");
}

TEST_F(GameArchiveTest, EveryTruncationFailsToOpen) {
    ArchiveFixtureOptions options;
    options.noKey = false;
    for (bool plainTable : {true, false}) {
        options.plainTable = plainTable;
        const std::string full =
            BuildArchive({{"D/A.txt", Pattern(400, 3), true, true}, {"D/B.txt", "short"}}, options);
        for (size_t cut = 0; cut < full.size(); ++cut) {
            const std::string path = Write("cut.yorb", full.substr(0, cut));
            GameArchive a;
            EXPECT_EQ(OpenArchiveFile(a, path, nullptr), -1) << cut;
            GameArchive m;
            EXPECT_EQ(OpenArchiveImage(m, full.data(), cut, 1, 0, nullptr, nullptr), -1) << cut;
        }
    }
}

TEST_F(GameArchiveTest, DamagedEntriesFailToOpen) {
    // Entries whose fields point outside the archive or promise more than their bytes can give.
    const std::string bytes = HandMadeArchive();
    const size_t entry = 64 + 5 + 44 + 144;  // A.txt's file entry
    struct Case {
        const char* what;
        size_t field;
        uint64_t value;
    };
    for (const Case& c : {Case{"address past the end", 40, 1000}, Case{"size past the end", 48, 400},
                          Case{"huge size", 48, ~0ull >> 1}, Case{"lz size past the end", 56, 500},
                          Case{"huge packed size", 64, ~0ull - 1}}) {
        std::string damaged = bytes;
        for (int i = 0; i < 8; ++i) damaged[entry + c.field + i] = static_cast<char>((c.value >> (8 * i)) & 0xFF);
        GameArchive a;
        ASSERT_EQ(OpenArchiveImage(a, damaged.data(), damaged.size(), 1, 0, nullptr, nullptr), 0) << c.what;
        EXPECT_EQ(ReadEntry(a, "Sub/A.txt"), "<missing>") << c.what;
    }
    // A folder record whose entries run past the table.
    std::string past = bytes;
    past[64 + 5 + 44 + 216 + 32 + 16] = static_cast<char>(200);
    GameArchive a;
    ASSERT_EQ(OpenArchiveImage(a, past.data(), past.size(), 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ReadEntry(a, "Sub/A.txt"), "<missing>");
}

// A packed entry whose data size promises far more than its stored codes give is refused before
// an output of that size is made.
TEST_F(GameArchiveTest, PackedEntryPromisingMoreThanItsCodesGiveAllocatesNothingFirst) {
    std::mt19937 random(7);
    std::string data(600 * 1024, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::string bytes = BuildArchive({{"A.bin", data, true, false}});
    // The entry's data size, a plain 8-byte field of the table, raised to 1 GiB.
    std::string size(8, '\0');
    for (int i = 0; i < 8; ++i) size[i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    const size_t at = bytes.find(size, 64);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(size, at + 1), std::string::npos);
    GameArchive whole;
    ASSERT_EQ(OpenArchiveImage(whole, bytes.data(), bytes.size(), 1, 0, nullptr, nullptr), 0);
    ASSERT_EQ(ReadEntry(whole, "A.bin"), data);
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(i == 3 ? 0x40 : 0);  // 2^30

    GameArchive a;
    ASSERT_EQ(OpenArchiveImage(a, bytes.data(), bytes.size(), 1, 0, nullptr, nullptr), 0);
    std::string read;
    const int64_t peak = dunro_test::AllocationPeakOf([&] { read = ReadEntry(a, "A.bin"); });
    EXPECT_EQ(read, "<missing>");
    if (dunro_test::AllocationPeakAvailable()) {
        EXPECT_LE(peak, 16 * static_cast<int64_t>(bytes.size())) << "peak " << peak;
    }
}

TEST_F(GameArchiveTest, FolderLoopsEndTheWalks) {
    // A keyed archive whose folder "Sub" lists itself as its only entry and is its own parent:
    // removing the entry keys of the image and building key texts must still end.
    ArchiveFixtureOptions options;
    options.noKey = false;
    std::string bytes = BuildArchive({{"Sub/A.txt", "data"}}, options);
    auto u64 = [&bytes](size_t at) {  // header fields, never keyed
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    const size_t table = static_cast<size_t>(u64(16));
    const size_t sub = table + static_cast<size_t>(u64(32)) + 32;
    // The table is keyed from position 0, so a field is changed by XORing old ^ new into it. The
    // writer lays out the root's own entry at 0, the root's block (Sub) at 72, Sub's block at 144.
    auto patch = [&](size_t at, uint64_t oldValue, uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[at + i] ^= static_cast<char>(((oldValue ^ value) >> (8 * i)) & 0xFF);
    };
    patch(sub + 8, 0, 32);     // its own parent
    patch(sub + 24, 144, 72);  // its one entry is the root's block, which holds Sub itself
    GameArchive a;
    ASSERT_EQ(OpenArchiveImage(a, bytes.data(), bytes.size(), 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ReadEntry(a, "Sub/Sub/Sub/A.txt"), "<missing>");
    ArchiveFileEntry own;
    ASSERT_TRUE(a.FileEntryAt(72, own));
    EXPECT_EQ(BuildEntryKeyString(a, 32, own).size(), 2040u);
}
