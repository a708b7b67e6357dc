#include "services/random.h"

#include <cstdint>
#include <mutex>

#include "os/clock.h"

namespace {

constexpr uint64_t kModulus = 2147483647;  // 2^31 - 1
constexpr uint64_t kMultiplier = 16807;
constexpr uint32_t kMaxResult = 2000000000;

uint32_t g_RandomSeed = 0;
std::once_flag g_SeedOnce;

// The raw tick can be 0, above 2,000,000,000 or a negative int; callers take the result modulo
// N + 1, so it must stay in the same range as a normal draw.
uint32_t TickSeed() {
    uint32_t r = GetTickCount32() % kMaxResult;
    return r == 0 ? kMaxResult : r;
}

}  // namespace

int NextRandom(int mode, int value) {
    std::call_once(g_SeedOnce, [] { g_RandomSeed = GetTickCount32(); });

    uint32_t r;
    if (mode == 0) {
        uint64_t x = (uint64_t{g_RandomSeed} * kMultiplier) % kModulus;
        while (x > kMaxResult) {
            x = (x * kMultiplier) % kModulus;
        }
        r = static_cast<uint32_t>(x);
        g_RandomSeed = r;
    } else if (mode == 2) {
        r = static_cast<uint32_t>(value);
        g_RandomSeed = r;
    } else {
        r = g_RandomSeed;
    }
    if (r == 0) {
        r = TickSeed();
        g_RandomSeed = r;
    }
    return static_cast<int>(r);
}
