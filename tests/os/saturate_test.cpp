/*
 * Checks that SaturateToInt32 and SaturateToInt64 pin out-of-range inputs to a bound instead of
 * wrapping, for 64-bit and 128-bit integers and for doubles.
 */
#include "os/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Saturate, IntegersPinToTheInt32Range) {
    const struct {
        int64_t in;
        int32_t out;
    } cases[] = {
        {0, 0},
        {INT32_MAX, INT32_MAX},
        {int64_t{INT32_MAX} + 1, INT32_MAX},
        {INT32_MIN, INT32_MIN},
        {int64_t{INT32_MIN} - 1, INT32_MIN},
        {INT64_MAX, INT32_MAX},
        {INT64_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaturateToInt32(c.in), c.out) << c.in;
    }
    EXPECT_EQ(SaturateToInt32(static_cast<__int128>(-7)), -7);
    // INT64_MAX * 4 is past what int64_t holds, so this pins only if the clamp works on the
    // 128-bit value itself.
    EXPECT_EQ(SaturateToInt32(static_cast<__int128>(INT64_MAX) * 4), INT32_MAX);
    EXPECT_EQ(SaturateToInt32(static_cast<__int128>(INT64_MIN) * 4), INT32_MIN);
}

TEST(Saturate, DoublesTruncateTowardZeroAndNaNIsZero) {
    const struct {
        double in;
        int32_t out32;
        // For 1e300 and infinity the 64-bit bound this table expects is 9000000000000000000, not
        // INT64_MAX.
        int64_t out64;
    } cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {2147483647.5, INT32_MAX, 2147483647},
        {-2147483648.9, INT32_MIN, -2147483648},
        {1e300, INT32_MAX, 9000000000000000000},
        {-1e300, INT32_MIN, -9000000000000000000},
        {std::numeric_limits<double>::infinity(), INT32_MAX, 9000000000000000000},
        {std::nan(""), 0, 0},
    };
    for (const auto& c : cases) {
        // The same input goes through both widths, so each row checks truncation toward zero and
        // the NaN-to-zero rule twice.
        EXPECT_EQ(SaturateToInt32(c.in), c.out32) << c.in;
        EXPECT_EQ(SaturateToInt64(c.in), c.out64) << c.in;
    }
}
