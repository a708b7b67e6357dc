// Runs the kit smoke program as a separate process, headless, and checks what it saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/image_files.h"

namespace dunro_test {
namespace {

TEST(KitSmokeTest, DrawsEveryKindAndSavesTheScreen) {
    std::string command = std::string(DUNRO_TOOLS_DIR) + "/kit_smoke smoke.png > smoke.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    RgbaImage shot;
    ASSERT_TRUE(DecodePngFile("smoke.png", shot));
    EXPECT_EQ(shot.w, 320);
    EXPECT_EQ(shot.h, 240);
    Rgba backdrop = shot.At(2, 230), box = shot.At(30, 150), mark = shot.At(10, 10);
    EXPECT_EQ(backdrop.r, 40);
    EXPECT_EQ(backdrop.b, 70);
    EXPECT_EQ(box.r, 200);
    EXPECT_EQ(box.g, 60);
    EXPECT_EQ(mark.r, 240) << "the sprite's corner mark";
    EXPECT_EQ(mark.g, 20);
}

}  // namespace
}  // namespace dunro_test
