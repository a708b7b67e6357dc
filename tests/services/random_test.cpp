/*
 * Checks the seeded generator behind NextRandom: mode 2 sets the seed, mode 0 steps it by the
 * Park-Miller rule and returns the new seed, and modes 1 and 7 only read it. A zero seed, whether
 * given or reached by a step, is replaced by a value from the tick source, which these tests swap
 * for g_FakeTick through SetTickSourceForTest.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "os/clock.h"
#include "services/random.h"

namespace {

uint32_t g_FakeTick = 0;
uint32_t FakeTick() { return g_FakeTick; }

class RandomTest : public ::testing::Test {
protected:
    // Drops the fake tick source so that no later test reads g_FakeTick.
    void TearDown() override { SetTickSourceForTest(nullptr); }
};

TEST_F(RandomTest, SeedOneDrawsTheParkMillerSequence) {
    // The tenth draw is a raw step above 2,000,000,000 that is stepped again before it is returned.
    const std::vector<int> expected = {16807,      282475249,  1622650073, 984943658,  1144108930,
                                       470211272,  101027544,  1457850878, 1458777923, 823564440};
    EXPECT_EQ(NextRandom(2, 1), 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(NextRandom(0), expected[i]) << "draw " << i + 1;
    }
    EXPECT_EQ(NextRandom(1), 823564440) << "the returned number is also the new seed";
}

TEST_F(RandomTest, QueryDoesNotAdvance) {
    NextRandom(2, 12345);
    EXPECT_EQ(NextRandom(1), 12345);
    EXPECT_EQ(NextRandom(1), 12345);
    int drawn = NextRandom(0);
    EXPECT_NE(drawn, 12345);
    EXPECT_EQ(NextRandom(7), drawn);
}

TEST_F(RandomTest, ZeroSeedIsReplacedByTheTickReducedIntoRange) {
    SetTickSourceForTest(FakeTick);
    struct Case {
        uint32_t tick;
        int expected;
    };
    // Each expected value is the tick's remainder by 2,000,000,000, with a remainder of 0 taken as
    // 2,000,000,000; for example, 3,000,000,123 leaves 1,000,000,123.
    const Case cases[] = {
        {1234, 1234},
        {2000000000u, 2000000000},
        {2000000001u, 1},
        {3000000123u, 1000000123},  // a negative int if returned raw
        {4000000000u, 2000000000},
        {0, 2000000000},
    };
    for (const Case& c : cases) {
        g_FakeTick = c.tick;
        EXPECT_EQ(NextRandom(2, 0), c.expected) << "tick " << c.tick;
        EXPECT_EQ(NextRandom(1), c.expected) << "the reduced tick becomes the seed";
    }
}

TEST_F(RandomTest, SeedThatStepsToZeroTakesTheTick) {
    SetTickSourceForTest(FakeTick);
    g_FakeTick = 777;
    NextRandom(2, 2147483647);  // the modulus itself: its next step is 0
    EXPECT_EQ(NextRandom(0), 777);
    // 777 × 16807 = 13,059,039 stays below the modulus, so the seed taken from the tick then steps
    // normally.
    EXPECT_EQ(NextRandom(0), 777 * 16807);
}

}  // namespace
