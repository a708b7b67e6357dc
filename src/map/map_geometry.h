#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
