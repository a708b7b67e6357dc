/*
 * Tests the save buffer's little-endian writers and readers. A counting pass only advances
 * g_SavePos, and a storing pass grows g_SaveBuffer when it needs more room. Readers stop at
 * g_SaveSize or at the buffer end, whichever comes first; on failure they set g_SaveOverrun and
 * leave the target unchanged. Each text carries a length prefix that counts its terminating zero,
 * and reading converts code-page text to UTF-8 unless g_SaveTextIsUtf8 is set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/save/save_buffer.h"
#include "support/save_buffer_fixture.h"
#include "text/text_convert.h"

namespace {

using dunro_test::StartSaveReading;

class SaveBufferTest : public dunro_test::SaveBufferFixture {
protected:
    void WriteSample() {
        SaveWriteU8(0x6F);
        SaveWriteU16(0xBEEF);
        SaveWriteI32(-2);
        SaveWriteShortText("ab");
        SaveWriteLongText("");
        SaveWriteByteText("xyz");
    }
};

TEST_F(SaveBufferTest, MeasuringPassAdvancesLikeTheWritingPassWithoutStoring) {
    g_SaveCountOnly = 1;
    WriteSample();
    const int32_t measured = g_SavePos;
    EXPECT_TRUE(g_SaveBuffer.empty());

    g_SaveCountOnly = 0;
    g_SavePos = 0;
    // The 0xAA fill makes any byte the writer skips show up in the comparison below.
    g_SaveBuffer.assign(measured, 0xAA);
    WriteSample();
    EXPECT_EQ(g_SavePos, measured);
    // 0xBEEF is stored as EF BE and -2 as FE FF FF FF. "ab" gets a 16-bit length of 3, the empty
    // long text a 32-bit length of 1, and "xyz" a one-byte length of 4, for 22 bytes in all.
    const std::vector<uint8_t> expected = {0x6F, 0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 'a', 'b', 0,
                                           1,    0,    0,    0,    0,    4,    'x',  'y', 'z', 0};
    EXPECT_EQ(g_SaveBuffer, expected);
    EXPECT_EQ(g_SaveItemSize, 4);  // the last text, its zero included
}

TEST_F(SaveBufferTest, WritingPastTheBufferGrowsIt) {
    g_SaveBuffer.assign(2, 0);
    SaveWriteI32(0x01020304);
    EXPECT_EQ(g_SaveBuffer, (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST_F(SaveBufferTest, ReadsBackWhatWasWritten) {
    WriteSample();
    StartSaveReading(g_SaveBuffer);
    uint8_t marker = 0;
    uint16_t word = 0;
    int32_t value = 0;
    std::string a, b, c;
    ASSERT_TRUE(SaveReadU8(marker) && SaveReadU16(word) && SaveReadI32(value));
    ASSERT_TRUE(SaveReadShortText(a) && SaveReadLongText(b) && SaveReadByteText(c));
    EXPECT_EQ(marker, 0x6F);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(a, "ab");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "xyz");
    EXPECT_EQ(g_SaveOverrun, 0);
}

TEST_F(SaveBufferTest, ReadsStopAtTheSizeWithTheOverrunFlag) {
    StartSaveReading({1, 2, 3, 4, 5});
    g_SaveSize = 3;  // the file is shorter than the buffer holding it
    int32_t value = 77;
    // Four bytes are needed but only three are within the size, so the read fails without moving
    // the position.
    EXPECT_FALSE(SaveReadI32(value));
    EXPECT_EQ(value, 77);
    EXPECT_EQ(g_SavePos, 0);
    EXPECT_EQ(g_SaveOverrun, 1);

    // A size beyond the buffer is bounded by the buffer.
    StartSaveReading({1, 2});
    g_SaveSize = 100;
    uint16_t word = 0;
    // Both bytes lie inside the buffer, so this read succeeds despite the larger size; the next
    // byte does not.
    EXPECT_TRUE(SaveReadU16(word));
    uint8_t byte = 0;
    EXPECT_FALSE(SaveReadU8(byte));
    EXPECT_EQ(g_SaveOverrun, 1);
}

TEST_F(SaveBufferTest, TextLengthsThatDoNotFitAreOverruns) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // 0xFFFFFFFF reads as -1, 0x7FFFFFFF exceeds the bytes left, and a length of 3 needs one byte
    // more than the two present.
    const Case cases[] = {
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"huge", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}},
        {"one past", {3, 0, 0, 0, 'a', 0}},
    };
    for (const Case& c : cases) {
        StartSaveReading(c.bytes);
        std::string text = "kept";
        EXPECT_FALSE(SaveReadLongText(text)) << c.name;
        EXPECT_EQ(g_SaveOverrun, 1) << c.name;
        EXPECT_EQ(text, "kept") << c.name;
    }
}

TEST_F(SaveBufferTest, TextIsCutAtItsFirstZeroAndConvertedUnlessUtf8) {
    // The prefix 4 covers 'a', 0, 'b', 0: the text ends at the first zero, but the position still
    // moves past all four bytes to 6, leaving 'z' unread.
    StartSaveReading({4, 0, 'a', 0, 'b', 0, 'z'});
    std::string text;
    ASSERT_TRUE(SaveReadShortText(text));
    EXPECT_EQ(text, "a");
    EXPECT_EQ(g_SavePos, 6);
    EXPECT_EQ(g_SaveItemSize, 4);

    // Code-page text (932 at locale index 1) becomes UTF-8; control sequences pass unchanged.
    g_TextCodePage = 1;
    StartSaveReading({7, 0, 0x82, 0xA0, 0x01, 0x02, 0x05, 'x', 0});
    g_SaveTextIsUtf8 = 0;
    ASSERT_TRUE(SaveReadShortText(text));
    EXPECT_EQ(text, "\xE3\x81\x82\x01\x02\x05x");
}

TEST_F(SaveBufferTest, ShortTextTooLongForItsPrefixIsCutToMatch) {
    const std::string text(70000, 'q');
    SaveWriteShortText(text);
    StartSaveReading(g_SaveBuffer);
    std::string back;
    ASSERT_TRUE(SaveReadShortText(back));
    // 70000 cannot fit the 16-bit prefix, so at most 0xFFFF is stored, the zero included, which
    // leaves 0xFFFE characters.
    EXPECT_EQ(back.size(), 0xFFFEu);
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(g_SaveBuffer.size()));
}

}  // namespace
