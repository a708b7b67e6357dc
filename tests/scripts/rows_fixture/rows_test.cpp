// Rows of the suites Kept and Other, as a stage names them: a plain row, one that skips itself,
// rows of a parameterised suite instantiated under Kept's name, and one that fails when asked.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Kept, Runs) { SUCCEED(); }

TEST(Kept, SkipsItself) { GTEST_SKIP() << "as a row that needs what the disk lacks"; }

class Shapes : public ::testing::TestWithParam<int> {};
TEST_P(Shapes, Row) { EXPECT_GT(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(Kept, Shapes, ::testing::Values(1, 2));

TEST(Other, FailsWhenAsked) { EXPECT_EQ(std::getenv("ROWS_FIXTURE_FAIL"), nullptr); }
