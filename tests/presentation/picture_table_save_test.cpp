/*
 * Checks that a PictureTable survives Save and Load through the global save buffer. Written
 * captures the bytes Save produces, and StartSaveReading feeds them back to Load. The cases check
 * that erased pictures are dropped, that records come back sorted by number, that short or damaged
 * input fails and sets g_SaveOverrun, and that the record count is capped at 32767.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/save/save_buffer.h"
#include "presentation/picture_table.h"
#include "support/save_buffer_fixture.h"

namespace {

using dunro_test::StartSaveReading;

class PictureTableSaveTest : public dunro_test::SaveBufferFixture {
protected:
    static std::vector<uint8_t> Written(const PictureTable& table) {
        return dunro_test::SaveWritten([&] { EXPECT_TRUE(table.Save()); });
    }
    // Numbers rise by 3 from -10, so they start negative and ascend. Every erasedEvery-th picture
    // is erased, counting from index 0. An erasedEvery of 0 erases none.
    static PictureTable Numbered(int count, int erasedEvery) {
        PictureTable table;
        for (int i = 0; i < count; ++i) {
            Game_Picture p;
            p.number = i * 3 - 10;
            p.imageFile = "p" + std::to_string(i) + ".png";
            p.erased = erasedEvery > 0 && i % erasedEvery == 0;
            table.pictures.push_back(p);
        }
        return table;
    }
};

TEST_F(PictureTableSaveTest, RoundTripDropsErasedPictures) {
    const PictureTable table = Numbered(40, 7);
    StartSaveReading(Written(table));
    PictureTable back;
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(g_SavePos, g_SaveSize);
    std::vector<int> expected, numbers;
    for (const Game_Picture& p : table.pictures) {
        if (!p.erased) expected.push_back(p.number);
    }
    for (const Game_Picture& p : back.pictures) numbers.push_back(p.number);
    EXPECT_EQ(numbers, expected);
    // Index 0 is erased when erasedEvery is 7, so the first picture loaded is p1.
    EXPECT_EQ(back.At(0).imageFile, "p1.png");
}

TEST_F(PictureTableSaveTest, ShortOrDamagedBlocksFailWithoutKeepingHalfRecords) {
    // A single byte cannot hold the count, so Load fails, marks the overrun and leaves the read
    // position at 0.
    StartSaveReading({0});
    PictureTable table;
    EXPECT_FALSE(table.Load(false));
    EXPECT_EQ(g_SaveOverrun, 1);
    EXPECT_EQ(g_SavePos, 0);

    // A count above what the bytes could hold sizes nothing.
    StartSaveReading({0xFF, 0x7F, 0, 0, 0, 0});
    EXPECT_FALSE(table.Load(false));
    EXPECT_EQ(g_SaveOverrun, 1);
    EXPECT_EQ(table.Count(), 0);

    // The second of three records is cut short: the load stops there and says so.
    std::vector<uint8_t> bytes = Written(Numbered(3, 0));
    // (size - 2) / 3 is one record's length after the two-byte count. Removing it and 20 more
    // bytes ends the data inside the second record.
    bytes.resize(bytes.size() - (bytes.size() - 2) / 3 - 20);
    StartSaveReading(bytes);
    PictureTable cut;
    EXPECT_FALSE(cut.Load(false));
    EXPECT_EQ(g_SaveOverrun, 1);

    // A count with its top bit set is refused.
    StartSaveReading({0x00, 0x80});
    EXPECT_FALSE(table.Load(false));
}

TEST_F(PictureTableSaveTest, RecordsOutOfOrderAreSortedByNumber) {
    PictureTable table = Numbered(3, 0);
    // Swapping puts -4 first and -10 last in the saved order.
    std::swap(table.pictures[0], table.pictures[2]);
    StartSaveReading(Written(table));
    PictureTable back;
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(back.At(0).number, -10);
    EXPECT_EQ(back.At(2).number, -4);
}

// 40000 records are written but only 32767 are read back, the lowest numbers. The read position
// still reaches the end of the data.
TEST_F(PictureTableSaveTest, ATableTooLargeForTheCountKeepsItsLowestNumbers) {
    const PictureTable table = Numbered(40000, 0);
    StartSaveReading(Written(table));
    PictureTable back;
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(g_SavePos, g_SaveSize);
    ASSERT_EQ(back.Count(), 32767);
    EXPECT_EQ(back.At(32766).number, table.pictures[32766].number);
}

}  // namespace
