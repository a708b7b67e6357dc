// Conditional branches on numbers (111) and texts (112), plain and accelerated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "services/random.h"
#include "state/game_state.h"
#include "support/interpreter_fixture.h"

namespace {

// These are the codes of string variables 0 and 1. The string test writes its left text into
// stringVariables[0] and names it as kS0.
constexpr int32_t kS0 = 3000000, kS1 = 3000001;

// A condition for command 111. rightIsNumber sets bit 0x10 of the comparison word, so the right
// operand is taken as a literal instead of being read as a variable code.
struct Condition {
    int32_t left;
    int32_t right;
    int comparison;
    bool rightIsNumber;
};

// Lays out command 111 as its code and the condition count, then a left, a right and a flagged
// comparison for each condition.
EventCommand NumberBranch(const std::vector<Condition>& conditions, int8_t indent = 2) {
    EventCommand c;
    c.args = {111, static_cast<int32_t>(conditions.size())};
    for (const Condition& k : conditions) {
        c.args.push_back(k.left);
        c.args.push_back(k.right);
        c.args.push_back(k.comparison | (k.rightIsNumber ? 0x10 : 0));
    }
    c.indent = indent;
    return c;
}

class BranchCommandsTest : public dunro_test::InterpreterFixture {
protected:
    BranchCommandsTest() : InterpreterFixture({.variables = 10, .strings = 5}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        interp.Setup(false);
    }
    // Runs the single command as the dispatcher would and returns the branch state of its indent.
    int32_t RunOne(EventCommand cmd) {
        // An end marker with code -1 closes the list.
        list = {std::move(cmd), EventCommand{}};
        list.back().args = {-1};
        interp.Start(&list, -1, -1);
        // Every branch slot starts at 77. A handler that failed to write its slot then shows up as
        // 77 instead of passing as 0.
        interp.branchStates.fill(77);
        // The branch handlers are called directly rather than through ExecuteCommands, so the
        // current command is set by hand.
        interp.currentCommand = &list[0];
        if (list[0].args[0] == 111) {
            interp.CommandBranchNumber();
        } else {
            interp.CommandBranchString();
        }
        return interp.branchStates[BranchIndex(list[0].indent)];
    }

    Game_Interpreter interp;
    CommandList list;
};

// The indent's slot gets the 1-based number of the first condition that holds, or 0 if none holds.
// Comparison 6 holds when every bit of the right is set in the left: 6 has bit 4 but not bit 1,
// and any left, here -7, has all the bits of 0.
TEST_F(BranchCommandsTest, NumberBranchRecordsTheFirstConditionThatHolds) {
    constexpr int32_t kV1 = 2000001;
    struct Case {
        const char* name;
        std::vector<Condition> conditions;
        int32_t expected;
    };
    const Case cases[] = {
        {"no conditions", {}, 0},
        {"5 > 3, 5 = 5", {{5, 3, 0, true}, {5, 5, 2, true}}, 1},
        {"5 < 3, 5 = 5", {{5, 3, 4, true}, {5, 5, 2, true}}, 2},
        {"none holds", {{1, 2, 0, true}, {1, 2, 1, true}, {2, 1, 3, true}}, 0},
        {">=, <=, !=", {{2, 2, 1, true}}, 1},
        {"bits 6 of 4", {{6, 4, 6, true}}, 1},
        {"bits 6 of 1", {{6, 1, 6, true}}, 0},
        {"bits x of 0", {{-7, 0, 6, true}}, 1},
        {"comparison 9 never", {{1, 1, 9, true}}, 0},
        {"right from a variable", {{40, kV1, 2, false}}, 1},
        {"right as a number, not a code", {{kV1, kV1, 2, true}}, 0},
    };
    // Variable 1 holds 40. With the literal flag clear, right kV1 reads that variable, so 40 = 40
    // holds. With the flag set, left kV1 still reads 40, and 40 = 2000001 fails.
    g_Variables.variableSets[0][1] = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunOne(NumberBranch(c.conditions)), c.expected);
    }
}

// Conditions are checked in order and checking stops at the first that holds. A random operand in
// the second condition is therefore drawn only when the first condition fails.
TEST_F(BranchCommandsTest, OperandsAreReadOnlyForConditionsReached) {
    constexpr int32_t kRandom = 8000100;
    struct Case {
        const char* name;
        Condition first;
        bool draws;
    };
    const Case cases[] = {
        {"first holds: the random operand is not drawn", {5, 3, 0, true}, false},
        {"first fails: it is drawn", {3, 5, 0, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NextRandom(2, 12345) puts the generator in a known state. NextRandom(1) then gives 12345
        // only if no draw happened in between.
        NextRandom(2, 12345);
        RunOne(NumberBranch({c.first, {kRandom, -1, 0, true}}));
        EXPECT_EQ(NextRandom(1) != 12345, c.draws);
    }
}

TEST_F(BranchCommandsTest, AcceleratedBranchJumpsAndConsumesTheState) {
    int32_t a = 5, b = 3, c = 9;
    auto fast = [&](int m, std::vector<int32_t> comparisons) {
        EventCommand cmd = NumberBranch({});
        cmd.links.SetJumpLines({0, m, 0, 0, 0, 0, 10, 20, 30, 40, 50});
        for (size_t j = 0; j < comparisons.size(); ++j) cmd.links.MutableJumpLines()[2 + j] = comparisons[j];
        cmd.links.SetOperandCells({&a, &b, &a, &c, &c, &c});
        return cmd;
    };
    struct Case {
        const char* name;
        int m;
        std::vector<int32_t> comparisons;
        int32_t line;
    };
    const Case cases[] = {
        {"first holds", 2, {0, 2}, 10},
        {"second holds", 2, {4, 4}, 20},
        {"third holds", 3, {4, 2, 2}, 30},
        {"none holds", 2, {4, 2}, 50},
        {"no conditions", 0, {}, 50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each jump leaves -100 in the slot rather than the number of the condition that held.
        EXPECT_EQ(RunOne(fast(k.m, k.comparisons)), -100);
        EXPECT_EQ(interp.line, k.line);
    }
}

// Command 112 packs each condition into one word: the left variable code, bit 24 to read the right
// text from a variable, and the comparison in bits 28 and up. The literal right texts go in texts.
TEST_F(BranchCommandsTest, StringBranchComparesLeftAsStoredAgainstRight) {
    auto branch = [](std::vector<std::pair<int, std::string>> conditions, bool rightFromVariable = false) {
        EventCommand c;
        const int32_t n = static_cast<int32_t>(conditions.size());
        c.args = {112, n};
        for (const auto& [comparison, right] : conditions) {
            c.args.push_back(kS0 | (rightFromVariable ? 1 << 24 : 0) | static_cast<int32_t>(comparison) << 28);
            c.texts.push_back(right);
        }
        // One right-side variable code follows for each condition. It is used only when bit 24 is
        // set, as the last check shows.
        for (int32_t i = 0; i < n; ++i) c.args.push_back(kS1);
        return c;
    };
    struct Case {
        const char* name;
        std::string left;
        std::vector<std::pair<int, std::string>> conditions;
        int32_t expected;
    };
    // Comparison 3 holds only when the right text starts the left: "bc" is inside "abc" but not at
    // its start. An empty right never satisfies 2 or 3, yet two empty texts are equal under 0.
    const Case cases[] = {
        {"equal", "abc", {{0, "abc"}}, 1},
        {"not equal", "abc", {{1, "abc"}, {1, "ab"}}, 2},
        {"contains", "abc", {{2, "bc"}}, 1},
        {"begins, not at 0", "abc", {{3, "bc"}, {3, "ab"}}, 2},
        {"empty right: contains and begins never hold", "abc", {{2, ""}, {3, ""}}, 0},
        {"two empty texts are equal", "", {{0, ""}}, 1},
        {"comparison 5 never holds", "abc", {{5, "abc"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Variables.stringVariables[0] = c.left;
        EXPECT_EQ(RunOne(branch(c.conditions)), c.expected);
    }
    g_Variables.stringVariables[0] = "same";
    g_Variables.stringVariables[1] = "same";
    EXPECT_EQ(RunOne(branch({{0, "other"}}, true)), 1) << "the right text comes from the variable";
}

}  // namespace
