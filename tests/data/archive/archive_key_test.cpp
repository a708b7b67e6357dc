/*
 * Checks the archive key helpers: CRC-32 against its standard check value, the seven-byte key
 * derived from a text, how short texts are lengthened with the default key text, that the bulk XOR
 * matches a byte-by-byte XOR indexed by absolute position modulo 7, and that CrtSrand and CrtRand
 * replay a fixed sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/archive/archive_key.h"
#include "data/data_format_settings.h"
#include "os/crt_random.h"

TEST(ArchiveKey, FromCrcOfEvenAndOddBytes) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    const ArchiveKey expected{0x91, 0x7c, 0x6e, 0x47, 0xf1, 0xba, 0x27};
    EXPECT_EQ(MakeArchiveKey("ABCD"), expected);
}

TEST(ArchiveKey, ShortTextsTakeTheDefaultKeyText) {
    const std::string fallback = GetDataFormatSettings().defaultKeyText;
    EXPECT_EQ(MakeArchiveKey(""), MakeArchiveKey(fallback));
    // "AB" is short enough to get the default text appended, so both calls give one key, while
    // "ABCD" is used as given.
    EXPECT_EQ(MakeArchiveKey("AB"), MakeArchiveKey("AB" + fallback));
    EXPECT_NE(MakeArchiveKey("ABCD"), MakeArchiveKey("ABCD" + fallback));
}

TEST(ArchiveKey, XorFollowsTheKeyPositionAcrossTheBulkPath) {
    const ArchiveKey key = MakeArchiveKey("SOMEKEY");
    std::vector<uint8_t> bulk(500), bytewise(500);
    for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = bytewise[i] = static_cast<uint8_t>(i * 13);
    // Start 5 shifts the key phase, and 1 << 40 checks positions beyond 32 bits; the data begins
    // at offset 3 so the bulk path starts unaligned.
    for (uint64_t start : {uint64_t{0}, uint64_t{5}, uint64_t{1} << 40}) {
        XorWithArchiveKey(bulk.data() + 3, 480, start, key);
        for (size_t i = 0; i < 480; ++i) bytewise[3 + i] ^= key[(start + i) % 7];
        EXPECT_EQ(bulk, bytewise) << start;
    }
}

TEST(CrtRandom, ReproducesTheRunTimeSequence) {
    CrtSrand(1);
    std::vector<int> first;
    for (int i = 0; i < 5; ++i) first.push_back(CrtRand());
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    // A key byte 0x80 seeds as the signed char -128.
    CrtSrand(GetDataFormatSettings().Seed(0x80));
    std::vector<int> low;
    for (int i = 0; i < 4; ++i) low.push_back(CrtRand() & 0xFF);
    EXPECT_EQ(low, (std::vector<int>{132, 243, 224, 220}));
}
