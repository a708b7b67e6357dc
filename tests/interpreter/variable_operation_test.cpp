// The variable operation command (121): calculations, assignments, limits, runs, indirection, the
// string form and the accelerated form.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "services/random.h"
#include "state/game_state.h"
#include "support/database_builder.h"
#include "support/interpreter_fixture.h"

namespace {

// Variable codes: kV0 names normal variable 0 and kS0 names string variable 0. The tests add an
// index to reach the next ones, so kV0 + 3 is Var(3).
constexpr int32_t kV0 = 2000000;
constexpr int32_t kS0 = 3000000;
// Flag bits of the fourth argument. Bit 0 limits results to 999999, bit 1 computes with real
// numbers, bits 2 and 3 take the left and right operands as literal numbers rather than codes,
// bits 4 and 5 read the target or left operand indirectly, and bit 16 repeats the operation over a
// run of targets.
constexpr int32_t kClamp = 1 << 0;
constexpr int32_t kReal = 1 << 1;
constexpr int32_t kLeftNumber = 1 << 2;
constexpr int32_t kRightNumber = 1 << 3;
constexpr int32_t kNumbers = kLeftNumber | kRightNumber;
constexpr int32_t kIndirectTarget = 1 << 4;
constexpr int32_t kIndirectLeft = 1 << 5;
constexpr int32_t kRun = 1 << 16;

// Packs the assignment kind into bits 8..11 and the calculation into bits 12 and up, so Op(3, 3)
// is 0x3300. Callers OR the flag bits into the result.
constexpr int32_t Op(int assignment, int calculation) { return assignment << 8 | calculation << 12; }

class VariableOperationTest : public dunro_test::InterpreterFixture {
protected:
    // Ten normal variables, because the run test compares all ten cells of set 0. Five string
    // variables, because the text test uses string variables 1..3.
    VariableOperationTest() : InterpreterFixture({.variables = 10, .strings = 5}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        g_Map.needsRefresh = 0;
        // Two rows of common self variables, with 100 numbers and 5 texts each. The run test
        // writes row 1 through code 1600003, so that row must exist.
        g_Variables.commonSelfValues.assign(2, std::vector<int32_t>(100, 0));
        g_Variables.commonSelfStrings.assign(2, std::vector<std::string>(5));
        interp.Setup(false);
    }
    void TearDown() override {
        InterpreterFixture::TearDown();
        g_Map.needsRefresh = 0;
    }
    // Builds a two-command list: command 121 followed by args, then a -1 terminator. It then calls
    // the handler directly on the first command. Jumps and cells fill the tables the accelerated
    // form reads; with both empty the plain form runs, which every other test relies on.
    void Run(std::initializer_list<int32_t> args, std::vector<int32_t> jumps = {},
             std::vector<int32_t*> cells = {}) {
        list.assign(2, EventCommand{});
        list[0].args = {121};
        list[0].args.insert(list[0].args.end(), args);
        list[0].links.SetJumpLines(jumps);
        list[0].links.SetOperandCells(cells);
        list[1].args = {-1};
        // The list is started before currentCommand points at its first entry. The handler must
        // return true on every call, including calls that report an error.
        interp.Start(&list, -1, 1);
        interp.currentCommand = &list[0];
        EXPECT_TRUE(interp.CommandVariableOperation());
    }
    // Returns a reference into set 0, so tests both seed and read normal variables through it.
    static int32_t& Var(int i) { return g_Variables.variableSets[0][static_cast<size_t>(i)]; }

    Game_Interpreter interp;
    CommandList list;
};

TEST_F(VariableOperationTest, CalculationsAndAssignments) {
    struct Case {
        const char* name;
        int32_t old, x, y, flags;
        int32_t expected;
    };
    // Each case runs target = or op= (x calc y) with both operands literal. Results past
    // ±2000000000 are cut to that limit, so 100000 * 100000 gives 2000000000. Dividing by 0 yields
    // x, and a remainder by 0 yields 0. Assignment 9 stores the angle of (x, y) in tenths of a
    // degree, so (0, -1) gives 2700 rather than -900. Sin and cos give 1000 times the value.
    const Case cases[] = {
        {"1.5e9 + 1.5e9 is limited", 0, 1500000000, 1500000000, Op(0, 0), 2000000000},
        {"with bit 0, six digits", 0, 1500000000, 1500000000, Op(0, 0) | kClamp, 999999},
        {"-1.5e9 - 1.5e9", 0, -1500000000, 1500000000, Op(0, 1), -2000000000},
        {"product limited", 0, 100000, 100000, Op(0, 2), 2000000000},
        {"7 / 0 gives 7", 0, 7, 0, Op(0, 3), 7},
        {"-7 / 2 truncates", 0, -7, 2, Op(0, 3), -3},
        {"7 mod 0 gives 0", 5, 7, 0, Op(0, 4), 0},
        {"-7 mod 3 keeps the sign", 0, -7, 3, Op(0, 4), -1},
        {"and", 0, 12, 10, Op(0, 5), 8},
        {"calculation 9 gives 0", 5, 7, 3, Op(0, 9), 0},
        {"+= limited", 1900000000, 200000000, 0, Op(1, 0), 2000000000},
        {"-=", 10, 3, 0, Op(2, 0), 7},
        {"*=", 10, 3, 0, Op(3, 0), 30},
        {"/= 0 keeps the target", 55, 0, 0, Op(4, 0), 55},
        {"mod= 0 stores 0", 55, 0, 0, Op(5, 0), 0},
        {"max", 55, 60, 0, Op(6, 0), 60},
        {"min", 55, 60, 0, Op(7, 0), 55},
        {"abs", 55, -60, 0, Op(8, 0), 60},
        {"angle (0, 1)", 0, 0, 1, Op(9, 0), 900},
        {"angle (1, 0)", 5, 1, 0, Op(9, 0), 0},
        {"angle (0, -1)", 0, 0, -1, Op(9, 0), 2700},
        {"angle not limited by bit 0", 0, 0, -1, Op(9, 0) | kClamp, 2700},
        {"sin 900", 0, 900, 0, Op(10, 0), 1000},
        {"cos 900", 0, 900, 0, Op(11, 0), 0},
        {"cos 0 with bit 0", 0, 0, 0, Op(11, 0) | kClamp, 1000},
        {"assignment 12 stores nothing", 55, 1, 0, Op(12, 0), 55},
        {"INT_MIN / -1", 0, INT_MIN, -1, Op(0, 3), 2000000000},
        {"INT_MIN mod -1", 5, INT_MIN, -1, Op(0, 4), 0},
        {"INT_MIN /= -1", INT_MIN, -1, 0, Op(4, 0), 2000000000},
        {"INT_MIN mod= -1", INT_MIN, -1, 0, Op(5, 0), 0},
        {"abs INT_MIN", 0, INT_MIN, -1, Op(8, 5), 2000000000},
        {"real 7 / 2", 0, 7, 2, Op(0, 3) | kReal, 3},
        {"real 10 *= 5 / 2", 10, 5, 2, Op(3, 3) | kReal, 25},
        {"real 10 / 0.5 is x / y first", 10, 1, 2, Op(4, 3) | kReal, 20},
        {"real product at the limit", 0, 100000, 100000, Op(0, 2) | kReal, 2000000000},
        {"real 7 mod 0", 3, 7, 0, Op(0, 4) | kReal, 0},
        {"real calculation 6 gives 0", 3, 7, 9, Op(0, 6) | kReal, 0},
    };
    // Worked case "abs INT_MIN": calculation 5 gives INT_MIN & -1 = INT_MIN. Its absolute value,
    // 2147483648, is cut to 2000000000. With bit 1, "10 /= 1 / 2" divides by 0.5 and gives 20,
    // where integer 1 / 2 = 0 would keep 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var(0) = c.old;
        Run({kV0, c.x, c.y, c.flags | kNumbers});
        EXPECT_EQ(Var(0), c.expected);
    }
    // SetUp cleared the flag, so the 1 here comes from the plain form marking the map for refresh.
    EXPECT_EQ(g_Map.needsRefresh, 1);
}

TEST_F(VariableOperationTest, RandomCoversBothEndsOfASwappedRange) {
    bool seen5 = false, seen10 = false;
    // Fixes the random seed, so the 300 draws repeat from run to run. With x = 10 and y = 5
    // reversed, every draw must still land in 5..10, and both ends must come up.
    NextRandom(2, 777);
    for (int i = 0; i < 300; ++i) {
        Run({kV0, 10, 5, Op(0, 6) | kNumbers});
        ASSERT_GE(Var(0), 5);
        ASSERT_LE(Var(0), 10);
        seen5 = seen5 || Var(0) == 5;
        seen10 = seen10 || Var(0) == 10;
    }
    EXPECT_TRUE(seen5);
    EXPECT_TRUE(seen10);
}

TEST_F(VariableOperationTest, OperandsFromVariablesAndTexts) {
    Var(1) = 30;
    g_Variables.stringVariables[0] = "  12abc";
    // No literal bits are set. kV0 + 1 reads Var(1) = 30, and kS0 reads string 0 as 12, skipping
    // the leading spaces and stopping at the first letter, so 30 + 12 = 42.
    Run({kV0, kV0 + 1, kS0, Op(0, 0)});
    EXPECT_EQ(Var(0), 42) << "a text counts as the number it begins with";
}

TEST_F(VariableOperationTest, RunWritesEveryTargetAndSkipsTexts) {
    // The fifth argument counts targets after the first. A count of 4 writes V0..V4, five cells,
    // and leaves V5..V9 at 0.
    Run({kV0, 4, 0, Op(0, 0) | kNumbers | kRun, 4});
    EXPECT_EQ(g_Variables.variableSets[0], (std::vector<int32_t>{4, 4, 4, 4, 4, 0, 0, 0, 0, 0}));

    // This common event's self variables 3..7: 5..7 are texts.
    g_Variables.commonSelfStrings[1][0] = "keep";
    // Code 1600003 names self slot 3 of the running common event, which the test expects in row 1.
    // The run covers slots 3..7 but writes only 3 and 4, leaving the text behind string index 0
    // untouched.
    Run({1600003, 8, 0, Op(0, 0) | kNumbers | kRun, 4});
    EXPECT_EQ(g_Variables.commonSelfValues[1][3], 8);
    EXPECT_EQ(g_Variables.commonSelfValues[1][4], 8);
    EXPECT_EQ(g_Variables.commonSelfStrings[1][0], "keep");
}

TEST_F(VariableOperationTest, IndirectTargetsAndTheirErrors) {
    // With bit 4, V0 is read for the code to write. It holds kV0 + 3, so 9 goes to Var(3), and V0
    // keeps its code with no error.
    Var(0) = kV0 + 3;
    Run({kV0, 9, 0, Op(0, 0) | kNumbers | kIndirectTarget});
    EXPECT_EQ(Var(3), 9);
    EXPECT_EQ(Var(0), kV0 + 3);
    EXPECT_TRUE(g_GameState.lastErrorText.empty());

    struct Case {
        const char* name;
        int32_t flags;
        int32_t left;
    };
    // Each case makes the code 5 or 9 serve as a cell, which is too low to name one. An error is
    // reported, V0 keeps 5, and the two-target run stops, so V1 keeps 6.
    const Case errors[] = {
        {"D: the target holds a low code", kIndirectTarget, 9},
        {"right 1 names a low code", kIndirectLeft, 9},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.name);
        g_GameState.lastErrorText.clear();
        Var(0) = 5;
        Var(1) = 6;
        Run({kV0, c.left, 0, Op(0, 0) | kNumbers | c.flags | kRun, 1});
        EXPECT_FALSE(g_GameState.lastErrorText.empty());
        EXPECT_EQ(Var(0), 5);
        EXPECT_EQ(Var(1), 6) << "no further target after the error";
    }
}

TEST_F(VariableOperationTest, VariableDatabaseCellNamedByItsParts) {
    // Both databases are swapped for small fresh ones and restored at the end. Every check before
    // the restore is an EXPECT, so the restore always runs.
    const Database savedVariant = g_VariantDb;
    const Database savedUser = g_UserDb;
    g_VariantDb = Database();
    g_UserDb = Database();
    // Two types go into the variant database and one into the user database, each with three data
    // rows, so variant type 1, data 2 exists.
    dunro_test::AddDbType(g_VariantDb, {{1000, 1000}, 3});
    dunro_test::AddDbType(g_VariantDb, {{1000, 1000}, 3});
    dunro_test::AddDbType(g_UserDb, {{1000, 1000}, 3});
    Var(0) = 2;
    // Code 1100000000 takes its cell from the three extra arguments. The middle one, kV0, is read
    // as Var(0) = 2.
    Run({1100000000, 41, 0, Op(0, 0) | kNumbers, 1, kV0, 1});
    EXPECT_EQ(g_VariantDb.GetInt(1, 2, 1), 41) << "type 1, data V0 = 2, field 1";

    // Negative parts lead where the arithmetic leads: type -100 is cell (0, 0, 0) of the user
    // database. A code past int32 is no cell at all: nothing is written and the code is reported.
    Run({1100000000, 43, 0, Op(0, 0) | kNumbers, -100, 0, 0});
    EXPECT_EQ(g_UserDb.GetInt(0, 0, 0), 43);
    g_GameState.lastErrorText.clear();
    // Parts whose code passes the int32 range write nothing anywhere, not even to the cell a
    // wrapped code would reach. The error text must contain 2147483647.
    Run({1100000000, 44, 0, Op(0, 0) | kNumbers, 4294, 9672, 96});  // 32-bit wrapping would give (0, 0, 0)
    EXPECT_EQ(g_VariantDb.GetInt(0, 0, 0), 0);
    EXPECT_EQ(g_UserDb.GetInt(0, 0, 0), 43);
    EXPECT_NE(g_GameState.lastErrorText.find("2147483647"), std::string::npos) << g_GameState.lastErrorText;
    g_VariantDb = savedVariant;
    g_UserDb = savedUser;
}

TEST_F(VariableOperationTest, TextTargetsAppendOrReplace) {
    // Each case targets string variable 1, which is reset to "ab" before the run. Literal bits
    // stay off unless a case sets kLeftNumber.
    constexpr int32_t kS1 = kS0 + 1, kS2 = kS0 + 2, kS3 = kS0 + 3;
    g_Variables.stringVariables[2] = "cd";
    g_Variables.stringVariables[3] = "ef";
    struct Case {
        const char* name;
        int32_t left, right, flags;
        std::string expected;
    };
    const Case cases[] = {
        {"replace", kS2, 0, Op(0, 0), "cd"},
        {"append", kS2, 0, Op(1, 0), "abcd"},
        {"both operands with calculation 0", kS2, kS3, Op(0, 0), "cdef"},
        {"right ignored with calculation 1", kS2, kS3, Op(0, 1), "cd"},
        {"a number on the left stores nothing", kV0, 0, Op(0, 0), "ab"},
        {"a literal on the left stores nothing", 5, 0, Op(0, 0) | kLeftNumber, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Variables.stringVariables[1] = "ab";
        g_GameState.lastErrorText.clear();
        Run({kS1, c.left, c.right, c.flags});
        EXPECT_EQ(g_Variables.stringVariables[1], c.expected);
        // An error is expected exactly when the text stayed "ab". Every case that changes the text
        // runs clean, and both number-on-the-left cases report an error.
        EXPECT_EQ(g_GameState.lastErrorText.empty(), c.expected != "ab");
    }
}

TEST_F(VariableOperationTest, AcceleratedFormWrapsAndSkipsLimits) {
    // The accelerated form works on the pointed cells: target, x and y, in the order they are
    // passed to Run.
    int32_t target = 0, x = 0, y = 0;
    struct Case {
        const char* name;
        std::vector<int32_t> jumps;
        int32_t old, x, y, expected;
    };
    // Table {1, assignment, calculation} runs target op= (x calc y). Table {2, assignment} sets
    // the target from x alone. Arithmetic wraps in 32 bits: 5 + 100000 * 100000 = 5 + 10000000000
    // - 2 * 4294967296 = 1410065413. The angle of (0, -1) comes out as 2699 because it is
    // truncated.
    const Case cases[] = {
        {"wrap on +", {1, 0, 0}, 0, INT_MAX, 1, INT_MIN},
        {"no six-digit or two-billion limit", {1, 1, 2}, 5, 100000, 100000, 1410065413},
        {"/ by 0 gives x", {1, 0, 3}, 0, 7, 0, 7},
        {"INT_MIN / -1", {1, 0, 3}, 0, INT_MIN, -1, INT_MIN},
        {"/= 0 keeps", {1, 4, 0}, 9, 0, 0, 9},
        {"mod= 0 gives 0", {1, 5, 0}, 9, 0, 0, 0},
        {"calculation 9 gives 0", {1, 0, 9}, 9, 3, 4, 0},
        {"angle truncated after adding 3600", {1, 9, 0}, 0, 0, -1, 2699},
        {"direct abs", {2, 8}, 0, -12, 0, 12},
        {"direct angle of (c1, 0)", {2, 9}, 0, -5, 0, 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target = c.old;
        x = c.x;
        y = c.y;
        Run({kV0, 0, 0, 0}, c.jumps, {&target, &x, &y});
        EXPECT_EQ(target, c.expected);
    }
    EXPECT_EQ(g_Map.needsRefresh, 0) << "the fast form sets no refresh flag";

    // A table the fast form cannot run falls back to the plain command.
    Run({kV0, 4, 0, Op(0, 0) | kNumbers}, {1, 0, 0}, {&target});
    EXPECT_EQ(Var(0), 4);
}

}  // namespace
