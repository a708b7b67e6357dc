#include "presentation/mask_screen.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskScreenTest, AFillStartsANewRecordThatTheResetClears) {
    MaskScreen& mask = g_MaskScreen;
    mask.operations.push_back(MaskScreen::Operation{"m.png", 3, 4, 1, 1});
    mask.Fill(7);  // any value other than 0 hides everything
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_TRUE(mask.operations[0].file.empty());
    EXPECT_EQ(mask.operations[0].value, 1);
    ResetMaskScreen();
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_EQ(mask.operations[0].value, 0);
    InitGlobalMaskScreen();
    EXPECT_TRUE(g_MaskScreen.operations.empty());
}

}  // namespace
