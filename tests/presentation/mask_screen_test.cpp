#include "presentation/mask_screen.h"

#include <gtest/gtest.h>

namespace {

// The record is what a replay draws again: a fill replaces everything before it, with any value
// other than 0 hiding everything, and the reset leaves one clearing fill.
TEST(MaskScreenTest, AFillStartsANewRecordThatTheResetClears) {
    MaskScreen& mask = g_MaskScreen;
    MaskScreen::Operation drawn;
    drawn.file = "m.png";
    drawn.x = 3;
    mask.operations.push_back(drawn);
    mask.Fill(7);
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_TRUE(mask.operations[0].file.empty());
    EXPECT_NE(mask.operations[0].value, 0);
    ResetMaskScreen();
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_TRUE(mask.operations[0].file.empty());
    EXPECT_EQ(mask.operations[0].value, 0);
    InitGlobalMaskScreen();
    EXPECT_TRUE(g_MaskScreen.operations.empty());
}

}  // namespace
