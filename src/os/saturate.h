#pragma once

#include <cstdint>

// Game data can ask for any int32; sums and products are taken wide and then pinned to the
// int32 range instead of wrapping.  NaN becomes 0.
inline int32_t SaturateToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Records that keep a value in 16 bits (tone and flash durations) hold the nearest value they can.
inline int16_t SaturateToInt16(int64_t v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(v);
}

inline int32_t SaturateToInt32(__int128 v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncates toward zero like a C cast, without the undefined behaviour beyond the range.
inline int32_t SaturateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int64_t SaturateToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.0e18) return 9000000000000000000;
    if (v <= -9.0e18) return -9000000000000000000;
    return static_cast<int64_t>(v);
}
