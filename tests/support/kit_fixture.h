#pragma once
// The kit opened once per test process on an offscreen context, and a fixture that gives every
// test the default drawing state on a black screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/image_files.h"

namespace dunro_test {

constexpr int kKitScreenW = 160;
constexpr int kKitScreenH = 120;

class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A loaded image handle made from pixels (through a PNG in memory).
    int LoadImage(const RgbaImage& img, bool withAlpha = true);
    // The current draw target's pixels, straight alpha.
    RgbaImage Read(int x, int y, int w, int h);
    RgbaImage ReadScreen() { return Read(0, 0, kKitScreenW, kKitScreenH); }
};

void RegisterKitEnvironment();

// Compares with tests/kit/reference/<name>.png within `tolerance` per channel. With
// DUNRO_UPDATE_REFERENCES=1 it writes the reference instead (review it by eye before committing).
::testing::AssertionResult MatchesReference(const std::string& name, const RgbaImage& actual, int tolerance = 1);

}  // namespace dunro_test
