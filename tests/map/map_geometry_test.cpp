/*
 * Tests two helpers: WrapIndex, which folds any 64-bit value into 0 to n-1, and KeypadOffset,
 * which maps a numeric-keypad digit to a one-step move. For example INT64_MIN is -8 modulo 40, so
 * it lands on 32, and -41 lands on 39.
 */
#include "map/map_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MapGeometryTest, WrapIndexLandsInsideThePositiveSpanWhateverTheSign) {
    struct Case {
        int64_t v, n, expected;
    };
    const Case cases[] = {
        {0, 40, 0},   {39, 40, 39},   {40, 40, 0},   {-1, 40, 39},
        {-40, 40, 0}, {-41, 40, 39},  {85, 40, 5},   {INT64_MIN, 40, 32},
        {7, 1, 0},    {-7, 1, 0},     {INT64_MAX, 8, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapIndex(c.v, c.n), c.expected) << c.v << " % " << c.n;
}

// A zero or negative span has no range to wrap into, so the value comes back unchanged.
TEST(MapGeometryTest, WrapIndexLeavesTheValueForAnEmptySide) {
    EXPECT_EQ(WrapIndex(-13, 0), -13);
    EXPECT_EQ(WrapIndex(13, 0), 13);
    EXPECT_EQ(WrapIndex(-13, -4), -13);
}

// Digits outside 1 to 9, and 5 in the middle, give a zero step.
TEST(MapGeometryTest, OnlyTheEightKeypadDirectionsMove) {
    for (int32_t d : {-1, 0, 5, 10, 100}) {
        const KeypadStep s = KeypadOffset(d);
        EXPECT_EQ(s.dx, 0) << d;
        EXPECT_EQ(s.dy, 0) << d;
    }
    // Each direction and its opposite cancel, and the diagonals are the sum of their two sides.
    for (int32_t d : {1, 2, 3, 4, 6, 7, 8, 9}) {
        // On the keypad, 10 - d is the opposite key: 1 and 9, 2 and 8, 3 and 7, 4 and 6.
        const KeypadStep s = KeypadOffset(d), o = KeypadOffset(10 - d);
        EXPECT_EQ(s.dx + o.dx, 0) << d;
        EXPECT_EQ(s.dy + o.dy, 0) << d;
    }
    EXPECT_EQ(KeypadOffset(1).dx, KeypadOffset(4).dx);
    EXPECT_EQ(KeypadOffset(1).dy, KeypadOffset(2).dy);
    EXPECT_EQ(KeypadOffset(9).dx, KeypadOffset(6).dx);
    EXPECT_EQ(KeypadOffset(9).dy, KeypadOffset(8).dy);
    // These fix the axes: key 2 moves y by +1 and key 4 moves x by -1.
    EXPECT_EQ(KeypadOffset(2).dy, 1);
    EXPECT_EQ(KeypadOffset(4).dx, -1);
}

}  // namespace
