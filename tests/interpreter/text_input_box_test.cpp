/*
 * Tests TextInputPaletteColours. It reads three RGB colours from data 10 to 12, fields 0 to 2, of
 * system database type 12, and packs them with DxGetColorValue. The fixture saves g_SystemDb and
 * restores it, and clears g_DbReadError afterwards.
 */
#include "interpreter/text_input_box.h"

#include <gtest/gtest.h>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "kit/kit.h"
#include "support/database_builder.h"

namespace {

class TextInputBoxTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_SystemDb; }
    void TearDown() override {
        g_SystemDb = saved_;
        g_DbReadError = 0;
    }
    Database saved_;
};

TEST_F(TextInputBoxTest, PaletteEntriesTenToTwelveWithNegativeChannelsAsZero) {
    g_SystemDb = Database();
    g_SystemDb.kind = 2;
    // Types 0 to 12 are added so that type 12 exists.
    for (int type = 0; type <= 12; ++type) {
        dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000, 1001, 1002}, 13));
    }
    auto set = [](int data, int r, int g, int b) {
        g_SystemDb.SetInt(12, data, 0, r);
        g_SystemDb.SetInt(12, data, 1, g);
        g_SystemDb.SetInt(12, data, 2, b);
    };
    set(9, 1, 1, 1);
    set(10, -5, 20, 30);
    set(11, 40, -1, 60);
    set(12, 70, 80, 90);
    // Data 9 is filled but must not appear; the negative channels -5 and -1 come out as 0.
    const std::array<int, 3> colours = TextInputPaletteColours();
    EXPECT_EQ(colours[0], DxGetColorValue(0, 20, 30));
    EXPECT_EQ(colours[1], DxGetColorValue(40, 0, 60));
    EXPECT_EQ(colours[2], DxGetColorValue(70, 80, 90));
}

TEST_F(TextInputBoxTest, MissingPaletteDrawsBlackWithoutAReport) {
    g_SystemDb = Database();
    g_DbReadError = 0;
    // An empty database gives three zero colours and sets no read error.
    const std::array<int, 3> colours = TextInputPaletteColours();
    EXPECT_EQ(colours, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(g_DbReadError, 0);
}

}  // namespace
