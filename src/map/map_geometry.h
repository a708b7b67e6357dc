#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "os/saturate.h"

// A value taken into 0 .. n - 1 whatever its sign (a looping map's column or row, a far view's
// offset). An empty side (n <= 0) leaves the value as it is instead of dividing by zero.
inline int64_t WrapIndex(int64_t v, int64_t n) {
    if (n <= 0) return v;
    const int64_t r = v % n;
    return r < 0 ? r + n : r;
}

// One step toward a keypad direction, in steps; 5 and anything outside 1..9 stay in place.
struct KeypadStep {
    int32_t dx;
    int32_t dy;
};

inline KeypadStep KeypadOffset(int32_t d) {
    static constexpr std::array<KeypadStep, 10> kSteps{{
        {0, 0}, {-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {0, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1},
    }};
    return d >= 0 && d <= 9 ? kSteps[static_cast<std::size_t>(d)] : KeypadStep{0, 0};
}

// A position in half tiles.
struct HalfCell {
    int32_t x;
    int32_t y;
};

// The position one step of `width` half tiles toward keypad direction d, pinned to the int range
// (a touch check one step ahead of a character at the far end of the range stays there).
inline HalfCell StepAhead(int32_t x, int32_t y, int32_t d, int32_t width) {
    const KeypadStep step = KeypadOffset(d);
    return {SaturateToInt32(int64_t{x} + int64_t{step.dx} * width), SaturateToInt32(int64_t{y} + int64_t{step.dy} * width)};
}
