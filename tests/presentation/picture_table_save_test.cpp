#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/save/save_buffer.h"
#include "presentation/picture_table.h"

namespace {

class PictureTableSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_SaveBuffer.clear();
        g_SavePos = 0;
        g_SaveSize = 0;
        g_SaveCountOnly = 0;
        g_SaveOverrun = 0;
        g_SaveTextIsUtf8 = 1;
        g_SaveVersion = 139;
    }
    static std::vector<uint8_t> Written(const PictureTable& table) {
        g_SaveBuffer.clear();
        g_SavePos = 0;
        EXPECT_TRUE(table.Save());
        return g_SaveBuffer;
    }
    static void StartReading(std::vector<uint8_t> bytes) {
        g_SaveBuffer = std::move(bytes);
        g_SaveSize = static_cast<int32_t>(g_SaveBuffer.size());
        g_SavePos = 0;
        g_SaveOverrun = 0;
    }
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
    StartReading(Written(table));
    PictureTable back;
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(g_SavePos, g_SaveSize);
    std::vector<int> expected, numbers;
    for (const Game_Picture& p : table.pictures) {
        if (!p.erased) expected.push_back(p.number);
    }
    for (const Game_Picture& p : back.pictures) numbers.push_back(p.number);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(back.At(0).imageFile, "p1.png");
}

TEST_F(PictureTableSaveTest, ShortOrDamagedBlocksFailWithoutKeepingHalfRecords) {
    StartReading({0});
    PictureTable table;
    EXPECT_FALSE(table.Load(false));
    EXPECT_EQ(g_SaveOverrun, 1);
    EXPECT_EQ(g_SavePos, 0);

    // A count above what the bytes could hold sizes nothing.
    StartReading({0xFF, 0x7F, 0, 0, 0, 0});
    EXPECT_FALSE(table.Load(false));
    EXPECT_EQ(g_SaveOverrun, 1);
    EXPECT_EQ(table.Count(), 0);

    // The second of three records is cut short: the load stops there and says so.
    std::vector<uint8_t> bytes = Written(Numbered(3, 0));
    bytes.resize(bytes.size() - (bytes.size() - 2) / 3 - 20);
    StartReading(bytes);
    PictureTable cut;
    EXPECT_FALSE(cut.Load(false));
    EXPECT_EQ(g_SaveOverrun, 1);

    // A count with its top bit set is refused.
    StartReading({0x00, 0x80});
    EXPECT_FALSE(table.Load(false));
}

TEST_F(PictureTableSaveTest, RecordsOutOfOrderAreSortedByNumber) {
    PictureTable table = Numbered(3, 0);
    std::swap(table.pictures[0], table.pictures[2]);
    StartReading(Written(table));
    PictureTable back;
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(back.At(0).number, -10);
    EXPECT_EQ(back.At(2).number, -4);
}

TEST_F(PictureTableSaveTest, ATableTooLargeForTheCountKeepsItsLowestNumbers) {
    const PictureTable table = Numbered(40000, 0);
    StartReading(Written(table));
    PictureTable back;
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(g_SavePos, g_SaveSize);
    ASSERT_EQ(back.Count(), 32767);
    EXPECT_EQ(back.At(32766).number, table.pictures[32766].number);
}

}  // namespace
