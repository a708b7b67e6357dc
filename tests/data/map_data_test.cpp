#include <gtest/gtest.h>

#include <vector>

#include "data/files/map_data.h"
#include "data/files/variable_compare.h"
#include "interpreter/event_conditions.h"

namespace {

TEST(PageConditions, OperandRebasing) {
    struct Case {
        int32_t code;
        int32_t eventId;
        int32_t left;
        int32_t right;
    } cases[] = {
        {1000015, 7, 1000075, 1000015},  // another event's self variable: this event's only on the left
        {1100005, 7, 1000075, 1000075},  // this event's self variable
        {1199999, 3, 1000039, 1000039},
        {1000000, 0, 1000000, 1000000},
        {9190003, 7, 9100073, 9100073},  // this event's information
        {9199999, 12, 9100129, 9100129},
        {999999, 7, 999999, 999999},
        {1200000, 7, 1200000, 1200000},
        {9189999, 7, 9189999, 9189999},
        {9200000, 7, 9200000, 9200000},
        {2000005, 7, 2000005, 2000005},
        {-5, 7, -5, -5},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(RebaseLeftConditionCode(k.code, k.eventId), k.left) << k.code;
        EXPECT_EQ(RebaseRightConditionCode(k.code, k.eventId), k.right) << k.code;
    }
}

TEST(PageConditions, ComparisonNibbles) {
    struct Case {
        int nibble;
        int32_t v;
        int32_t c;
        bool result;
    } cases[] = {
        {0, 5, 4, true},  {0, 5, 5, false}, {1, 5, 5, true},  {1, 4, 5, false}, {2, 5, 5, true},
        {2, 5, 6, false}, {3, 5, 5, true},  {3, 6, 5, false}, {4, 4, 5, true},  {4, 5, 5, false},
        {5, 4, 5, true},  {5, 5, 5, false}, {6, 7, 5, true},  {6, 6, 5, false}, {6, -1, INT32_MIN, true},
        {0, -1, -2, true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CompareVariableValues(k.nibble, k.v, k.c), k.result) << k.nibble << " " << k.v << " " << k.c;
    }
    for (int nibble = 7; nibble <= 15; ++nibble) {
        for (int32_t v : {-1, 0, 5}) EXPECT_FALSE(CompareVariableValues(nibble, v, v)) << nibble;
    }
}

// The value reader records the codes it is asked for, and answers from a small table.
struct Reader {
    std::vector<int32_t> asked;
    int32_t operator()(int32_t code) {
        asked.push_back(code);
        return code == 1000075 ? 3 : code == 9100073 ? 40 : code;
    }
};

TEST(PageConditions, SlotsAreTestedInOrderUntilTheFirstFreeOne) {
    PageConditions c;
    EXPECT_TRUE(PageConditionsAreMet(c, 1));  // no slot used

    c.flags = {0x21, 0x21, 0x20, 0x21};
    c.leftCodes = {1000015, 9190003, 0, 1};
    c.rightCodes = {3, 40, 0, 2};
    Reader reader;
    EXPECT_TRUE(c.AreMetWith(7, std::ref(reader)));
    // Slot 2 is free: slot 3, which would fail, is never read.
    EXPECT_EQ(reader.asked, (std::vector<int32_t>{1000075, 3, 9100073, 40}));

    // A false slot makes the result false.
    c.flags = {0x21, 0x01, 0x21, 0x21};
    EXPECT_FALSE(c.AreMetWith(7, Reader()));
    // A free first slot ends the test even when a later used slot would be false.
    c.flags = {0x20, 0x01, 0x21, 0x21};
    EXPECT_TRUE(c.AreMetWith(7, Reader()));
}

TEST(PageConditions, LiveVariablesReadLiterals) {
    PageConditions c;
    c.flags = {0x11, 0x41, 0x51, 0x61};
    c.leftCodes = {5, -3, 8, 7};
    c.rightCodes = {5, 0, 9, 5};
    EXPECT_TRUE(PageConditionsAreMet(c, 2));
    c.rightCodes[3] = 8;
    EXPECT_FALSE(PageConditionsAreMet(c, 2));
}

}  // namespace
