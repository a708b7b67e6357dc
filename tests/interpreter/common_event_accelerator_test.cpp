#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/common_event.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/database_builder.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::BindLiterals;
using dunro_test::Cmd;
using dunro_test::Increment;

constexpr int32_t kV = 2000000;  // normal variable 0

std::vector<int32_t> Jumps(const EventCommand& c) { return dunro_test::JumpsOf(c.links); }

// Variable operation word: assignment a, calculation c.
int32_t Op(int32_t a, int32_t c) { return (a << 8) | (c << 12); }

class AcceleratorTest : public dunro_test::InterpreterFixture {
protected:
    AcceleratorTest() : InterpreterFixture({.commonEvents = 3, .variables = 20}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        g_TestPlay = 0;
        g_SystemDb = Database();
        g_VariantDb = Database();
        g_UserDb = Database();
    }
    void TearDown() override {
        InterpreterFixture::TearDown();
        g_TestPlay = 0;
        g_SystemDb = Database();
        g_VariantDb = Database();
        g_UserDb = Database();
        for (auto& index : g_DbTypeNameIndex) index.clear();
    }
    // Accelerates `list` as common event 0 and returns the rewritten list.
    static CommandList& Accelerate(CommandList list) {
        g_CommonEvents[0].commands = std::move(list);
        AccelerateCommonEvents();
        return g_CommonEvents[0].commands;
    }
    static int32_t& V(size_t i) { return g_Variables.variableSets[0][i]; }
    // Common event `index` holds `expected`'s codes, arguments and jump lines.
    static void ExpectLists(std::initializer_list<std::pair<int, const CommandList*>> lists) {
        for (auto [index, expected] : lists) {
            const CommandList& list = g_CommonEvents[index].commands;
            ASSERT_EQ(list.size(), expected->size());
            for (size_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(list[i].args, (*expected)[i].args) << index << ":" << i;
                EXPECT_EQ(Jumps(list[i]), Jumps((*expected)[i])) << index << ":" << i;
            }
        }
    }
    static void Run(CommandList& list, int32_t commonEvent = 0) {
        Game_Interpreter interp;
        interp.Start(&list, -1, commonEvent);
        RunFrames(interp, 5);
    }
};

TEST_F(AcceleratorTest, CommentRunsBecomeOneJump) {
    CommandList& list = Accelerate({Cmd(103), Cmd(103), Cmd(103), Cmd(0), Cmd(103), Cmd(-1)});
    EXPECT_EQ(list[0].args[0], 103000);
    EXPECT_EQ(Jumps(list[0]), std::vector<int32_t>{2});
    EXPECT_EQ(list[4].args[0], 103);
    EXPECT_TRUE(list[4].jumpLines().empty());

    // Outside test play debug texts count as comments; a "MessageBox:" one survives only alone.
    CommandList& debug = Accelerate({Cmd(106, {}, {"MessageBox:x"}), Cmd(103), Cmd(0),
                                     Cmd(106, {}, {"trace"}), Cmd(0), Cmd(106, {}, {"MessageBox:y"}), Cmd(-1)});
    EXPECT_EQ(debug[0].args[0], 103000);
    EXPECT_EQ(debug[3].args[0], 103);
    EXPECT_EQ(debug[5].args[0], 106);
}

TEST_F(AcceleratorTest, LoopsGetTheirTargets) {
    CommandList& list = Accelerate({Cmd(170), Cmd(171, {}, {}, 1), Cmd(176, {}, {}, 1), Cmd(179, {3}, {}, 1),
                                    Cmd(176, {}, {}, 2), Cmd(498, {}, {}, 1), Cmd(498), Cmd(171), Cmd(176), Cmd(-1)});
    EXPECT_EQ(list[6].args[0], 498000);
    EXPECT_EQ(Jumps(list[6]), std::vector<int32_t>{0});
    EXPECT_EQ(list[5].args[0], 498001);
    EXPECT_EQ(Jumps(list[5]), std::vector<int32_t>{3});
    EXPECT_EQ(list[1].args[0], 171000);
    EXPECT_EQ(Jumps(list[1]), std::vector<int32_t>{6});
    EXPECT_EQ(list[2].args[0], 176000);
    EXPECT_EQ(Jumps(list[2]), (std::vector<int32_t>{0, 6}));
    EXPECT_EQ(Jumps(list[4]), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(list[3].args[0], 179);  // a count other than a literal 0 stays
    // Outside any loop break and continue stay plain.
    EXPECT_EQ(list[7].args[0], 171);
    EXPECT_EQ(list[8].args[0], 176);
}

TEST_F(AcceleratorTest, LiteralZeroCountJumpsPastItsLoopEnd) {
    CommandList& list = Accelerate({Cmd(179, {0}), Increment(&V(1), 1), Cmd(498), Increment(&V(2), 0), Cmd(-1)});
    BindLiterals(list);
    EXPECT_EQ(list[0].args[0], 179000);
    EXPECT_EQ(Jumps(list[0]), std::vector<int32_t>{2});
    Game_Interpreter interp;
    interp.Start(&list, -1, 0);
    interp.ExecuteCommands();
    EXPECT_EQ(V(1), 0);
    EXPECT_EQ(V(2), 1);
    EXPECT_TRUE(interp.loops.empty());

    // Without a loop end there is nothing to jump to: it stays plain.
    CommandList& open = Accelerate({Cmd(179, {0}), Cmd(-1)});
    EXPECT_EQ(open[0].args[0], 179);
    EXPECT_TRUE(open[0].jumpLines().empty());
}

TEST_F(AcceleratorTest, VariableOperationsThatQualify) {
    struct Case {
        const char* name;
        std::vector<int32_t> args;  // target, x, y, word
        int32_t code;               // expected code
        bool lists;                 // lists filled
    };
    const std::vector<Case> cases = {
        {"a1 c0 literals", {kV + 1, 5, 0, Op(1, 0)}, 210010, true},
        {"a0 c2 variables", {kV + 1, kV + 2, kV + 3, Op(0, 2)}, 210002, true},
        {"a3 c1 self variable", {1600003, kV + 2, 7, Op(3, 1)}, 210031, true},
        {"a4 literal divisor", {kV + 1, 5, 2, Op(4, 1)}, 210041, true},
        {"a4 divisor 0", {kV + 1, 3, -3, Op(4, 0)}, 121, true},
        {"a4 variable divisor", {kV + 1, kV + 2, 1, Op(4, 0)}, 121, true},
        {"c5 kept with lists", {kV + 1, kV + 2, 3, Op(0, 5)}, 121, true},
        {"range bit 16", {kV + 1, 5, 0, Op(1, 0) | 0x10000}, 121, false},
        {"variable database cell 0", {1100000000, 5, 0, Op(1, 0)}, 121, false},
        {"flag bits", {kV + 1, 5, 0, Op(1, 0) | 0x01}, 121, false},
        {"random operand", {kV + 1, 8000005, 0, Op(0, 0)}, 121, false},
        {"string operand", {kV + 1, 3000000, 0, Op(0, 0)}, 121, false},
        {"target without a cell", {kV + 50, 5, 0, Op(0, 0)}, 121, false},
    };
    for (const Case& k : cases) {
        EventCommand cmd = Cmd(121);
        cmd.args.insert(cmd.args.end(), k.args.begin(), k.args.end());
        CommandList& list = Accelerate({cmd, Cmd(-1)});
        EXPECT_EQ(list[0].args[0], k.code) << k.name;
        EXPECT_EQ(!list[0].jumpLines().empty(), k.lists) << k.name;
        if (!k.lists) continue;
        EXPECT_EQ(list[0].jumpLines()[1], (k.args[3] >> 8) & 15) << k.name;
        EXPECT_EQ(list[0].jumpLines()[2], (k.args[3] >> 12) & 15) << k.name;
        // Literal operands point at the command's own arguments.
        if (k.args[1] < 1000000) {
            EXPECT_EQ(list[0].operandCells()[1], &list[0].args[2]) << k.name;
        }
    }
    // jumps[0] = 2: a sum or difference with a literal 0 is the first operand itself.
    CommandList& two = Accelerate({Cmd(121, {kV + 1, kV + 2, 0, Op(1, 1)}), Cmd(-1)});
    EXPECT_EQ(two[0].jumpLines()[0], 2);
}

TEST_F(AcceleratorTest, FastArithmeticWrapsWhereThePlainFormClamps) {
    V(1) = 2147483647;
    CommandList& list = Accelerate({Cmd(121, {kV + 1, 1, 0, Op(1, 0)}), Cmd(121, {kV + 2, kV + 3, 6, Op(0, 2)}),
                                    Cmd(-1)});
    V(3) = 7;
    Run(list);
    EXPECT_EQ(V(1), -2147483647 - 1);
    EXPECT_EQ(V(2), 42);
}

TEST_F(AcceleratorTest, OneConditionBranches) {
    // Case 1 when V1 == 5, else.
    auto branch = [](int32_t comparison) {
        return CommandList{Cmd(111, {1, kV + 1, 5, comparison}), Cmd(401, {1}), Increment(&V(2), 1),
                           Cmd(420, {0}), Increment(&V(3), 1), Cmd(499), Increment(&V(4), 0), Cmd(-1)};
    };
    CommandList& list = Accelerate(branch(2));
    BindLiterals(list);
    ASSERT_EQ(list[0].args[0], 111002);
    EXPECT_EQ(list[0].jumpLines()[6], 1);
    EXPECT_EQ(list[0].jumpLines()[10], 3);
    EXPECT_EQ(Jumps(list[1]), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(list[3].args[0], 420);
    EXPECT_EQ(Jumps(list[3]), (std::vector<int32_t>{2, 5}));

    V(1) = 5;
    Game_Interpreter interp;
    interp.Start(&list, -1, 0);
    interp.line = 0;
    interp.ExecuteCommands();
    EXPECT_EQ(V(2), 1);
    EXPECT_EQ(V(3), 0);
    EXPECT_EQ(V(4), 1);
    EXPECT_EQ(interp.branchStates[0], -100);

    V(1) = 4;
    Run(list);
    EXPECT_EQ(V(2), 1);
    EXPECT_EQ(V(3), 1);
    EXPECT_EQ(V(4), 2);

    // Comparison nibble 7: a code that enters neither the case nor the else.
    CommandList& never = Accelerate(branch(7));
    BindLiterals(never);
    EXPECT_EQ(never[0].args[0], 111007);
    Run(never);
    EXPECT_EQ(V(2), 1);
    EXPECT_EQ(V(3), 1);
    EXPECT_EQ(V(4), 3);

    // A left operand without a cell keeps the plain branch and the plain labels.
    CommandList plain = branch(2);
    plain[0].args[2] = 9000001;
    CommandList& kept = Accelerate(plain);
    EXPECT_EQ(kept[0].args[0], 111);
    EXPECT_TRUE(kept[0].jumpLines().empty());
    EXPECT_EQ(Jumps(kept[1]), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(kept[3].args[0], 420000);
}

TEST_F(AcceleratorTest, RerunGivesTheSameLists) {
    CommandList source = {Cmd(103), Cmd(103), Cmd(170), Cmd(111, {1, kV + 1, 5, 2}, {}, 1), Cmd(401, {1}, {}, 1),
                          Cmd(171, {}, {}, 2), Cmd(420, {0}, {}, 1), Cmd(176, {}, {}, 2), Cmd(499, {}, {}, 1),
                          Cmd(121, {kV + 1, 1, 0, Op(1, 0)}, {}, 1), Cmd(498), Cmd(179, {0}), Cmd(498), Cmd(-1)};
    CommandList once = Accelerate(source);
    AccelerateCommonEvents();
    const CommandList& twice = g_CommonEvents[0].commands;
    ASSERT_EQ(once.size(), twice.size());
    for (size_t i = 0; i < once.size(); ++i) {
        EXPECT_EQ(once[i].args, twice[i].args) << i;
        // The epoch slot of a fast form is the one entry allowed to differ.
        std::vector<int32_t> a = Jumps(once[i]);
        std::vector<int32_t> b = Jumps(twice[i]);
        if (a.size() == 12 || a.size() == 8) {
            a.back() = 0;
            b.back() = 0;
        }
        EXPECT_EQ(a, b) << i;
    }
}

TEST_F(AcceleratorTest, ValWatchInTestPlayLeavesEveryListAsLoaded) {
    g_TestPlay = 1;
    const CommandList first = {Cmd(121, {kV + 1, 1, 0, Op(1, 0)}), Cmd(103), Cmd(103), Cmd(-1)};
    const CommandList second = {Cmd(170), Cmd(106, {}, {"ValWatch: V1"}), Cmd(498), Cmd(-1)};
    g_CommonEvents[0].commands = first;
    g_CommonEvents[2].commands = second;
    AccelerateCommonEvents();
    ExpectLists({{0, &first}, {2, &second}});
}

// A later run (after a ".common" file was added) that meets a "ValWatch:" text changes nothing: the
// lists an earlier run rewrote keep their fast forms, the new ones stay plain.
TEST_F(AcceleratorTest, ValWatchInALaterRunLeavesEveryListAsItStands) {
    g_TestPlay = 1;
    g_CommonEvents[0].commands = {Cmd(103), Cmd(103), Cmd(121, {kV + 1, 7, 0, Op(0, 0)}), Cmd(-1)};
    AccelerateCommonEvents();
    const CommandList before = g_CommonEvents[0].commands;
    ASSERT_EQ(before[0].args[0], 103000);
    ASSERT_NE(before[2].args[0], 121);
    const CommandList added = {Cmd(103), Cmd(103), Cmd(106, {}, {"ValWatch: V1"}), Cmd(-1)};
    g_CommonEvents[2].commands = added;
    AccelerateCommonEvents();
    ExpectLists({{0, &before}, {2, &added}});
    // The earlier fast form still runs (its cells are looked up again).
    Run(g_CommonEvents[0].commands);
    EXPECT_EQ(V(1), 7);
}

// Database operation word: operator, database (0 variable, 1 system, 2 user), direction.
int32_t DbWord(int32_t op, int32_t db, int32_t direction) { return (op << 4) | (db << 8) | (direction << 12); }

TEST_F(AcceleratorTest, DatabaseReadsAndWritesByNumber) {
    dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({2000, 1000, 1001}, 3).Defaults({0, 4, 9}));
    // Write V1 into system type 0, row 2, field 2 (int slot 1).
    CommandList& list = Accelerate({Cmd(250, {0, 2, 2, DbWord(1, 1, 0), kV + 1}), Cmd(-1)});
    ASSERT_EQ(list[0].args[0], 250100);
    ASSERT_GE(list[0].jumpLines().size(), 5u);
    EXPECT_EQ(std::vector<int32_t>(list[0].jumpLines().begin(), list[0].jumpLines().begin() + 5),
              (std::vector<int32_t>{1, 1, 1, 0, 1}));
    EXPECT_EQ(list[0].operandCells()[0], reinterpret_cast<int32_t*>(&g_SystemDb));
    EXPECT_EQ(list[0].operandCells()[1], &list[0].args[2]);
    EXPECT_EQ(list[0].operandCells()[2], &V(1));
    EXPECT_EQ(*list[0].operandCells()[3], 9);

    struct Case {
        const char* name;
        std::vector<int32_t> args;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"read into a variable", {0, 1, 1, DbWord(0, 1, 1), kV + 2}, 250101},
        {"read into a literal", {0, 1, 1, DbWord(0, 1, 1), 7}, 250},
        {"string field", {0, 1, 0, DbWord(0, 1, 0), kV + 2}, 250},
        {"field beyond the type", {0, 1, 3, DbWord(0, 1, 0), kV + 2}, 250},
        {"type beyond the database", {1, 1, 1, DbWord(0, 1, 0), kV + 2}, 250},
        {"mode bits", {0, 1, 1, DbWord(0, 1, 0) | 1, kV + 2}, 250},
        {"row by name", {0, 1, 1, DbWord(0, 1, 0) | 0x20000, kV + 2}, 250},
        {"variable without a cell", {0, 1, 1, DbWord(0, 1, 0), kV + 90}, 250},
    };
    for (const Case& k : cases) {
        EventCommand cmd = Cmd(250);
        cmd.args.insert(cmd.args.end(), k.args.begin(), k.args.end());
        CommandList& one = Accelerate({cmd, Cmd(-1)});
        EXPECT_EQ(one[0].args[0], k.code) << k.name;
        // A read into a literal never points its variable at the command's own argument.
        if (k.code == 250) {
            EXPECT_TRUE(one[0].operandCells().empty()) << k.name;
        }
    }
}

TEST_F(AcceleratorTest, DatabaseNamesResolveInPlace) {
    dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000}, 2));
    dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000, 1001}, 2));
    g_DbTypeNameIndex[1] = {{"Items", 1}};
    EventCommand cmd = Cmd(250, {0, 1, 1, DbWord(0, 1, 0) | 0x10000, kV + 1}, {"", "Items"});
    CommandList& list = Accelerate({cmd, Cmd(-1)});
    EXPECT_EQ(list[0].args[1], 1);
    EXPECT_EQ(list[0].args[0], 250100);
    EXPECT_EQ(list[0].args[4] & 0x10000, 0);

    // A row of -3 keeps the type name for run time, though the number is filled in.
    cmd.args[3] = -3;
    CommandList& kept = Accelerate({cmd, Cmd(-1)});
    EXPECT_EQ(kept[0].args[1], 1);
    EXPECT_NE(kept[0].args[4] & 0x10000, 0);
    EXPECT_EQ(kept[0].args[0], 250);
}

// Rows from a variable without a code of their own (10,000 and up) give what the plain command
// gives, on both the write and the read form.
TEST_F(AcceleratorTest, FastDatabaseFormsPastTheLastRowAgreeWithThePlainForm) {
    for (const int32_t row : {10000, 10001, INT_MAX}) {
        for (const int32_t direction : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", direction " << direction);
            std::vector<int32_t> results[2];
            for (const bool accelerated : {false, true}) {
                g_VariantDb = Database();
                dunro_test::AddDbType(g_VariantDb, dunro_test::DbTypeSketch({1000, 1001}, 3).Defaults({7, 9}));
                dunro_test::AddDbType(g_VariantDb, dunro_test::DbTypeSketch({1000, 1001}, 2));
                g_VariantDb.types[1].rows[0].SetInts({55, 66});
                V(0) = row;
                V(1) = 42;
                g_GameState.lastErrorText.clear();
                const CommandList program = {Cmd(250, {0, kV, 1, DbWord(0, 0, direction), kV + 1}), Cmd(-1)};
                CommandList& list = accelerated ? Accelerate(program) : (g_CommonEvents[0].commands = program);
                if (accelerated) {
                    EXPECT_EQ(list[0].args[0], 250100 + direction);
                }
                Run(list);
                results[accelerated ? 1 : 0] = {V(1), g_VariantDb.GetDataCount(0), g_VariantDb.GetDataCount(1),
                                                g_VariantDb.types[1].rows[0].intValues()[1],
                                                g_GameState.lastErrorText.empty() ? 0 : 1};
            }
            EXPECT_EQ(results[0], results[1]);
        }
    }
}

// A database number past the three has no name index: nothing is found and the names stay.
TEST_F(AcceleratorTest, DatabaseNumbersPastTheThreeFindNoNames) {
    g_DbTypeNameIndex[2] = {{"Items", 1}};
    for (const int32_t db : {3, 9, 15}) {
        const EventCommand cmd = Cmd(250, {0, 1, 1, DbWord(0, db, 0) | 0x70000, kV + 1}, {"", "Items", "r", "f"});
        CommandList& list = Accelerate({cmd, Cmd(-1)});
        EXPECT_EQ(list[0].args, cmd.args) << db;
        EXPECT_TRUE(list[0].jumpLines().empty()) << db;
    }
}

// An else label stored with only its code reads its case number as 0 on both paths.
TEST_F(AcceleratorTest, AnElseLabelWithoutItsCaseNumberReadsZero) {
    const CommandList program = {Cmd(420), Increment(&V(1), 1), Cmd(499), Increment(&V(2), 0), Cmd(-1)};
    for (const bool accelerated : {false, true}) {
        V(1) = 0;
        V(2) = 0;
        CommandList& list = accelerated ? Accelerate(program) : (g_CommonEvents[0].commands = program);
        BindLiterals(list);
        EXPECT_EQ(list[0].args[0], accelerated ? 420000 : 420);
        Run(list);
        EXPECT_EQ(V(1), 1) << accelerated;  // the branch state of a fresh indent is 0: entered
        EXPECT_EQ(V(2), 1) << accelerated;
    }
}

// --- Cell layout ---

// After each change that moves cells, the next fast command reads and writes the cell the plain
// path would.
TEST_F(AcceleratorTest, FastFormsFollowCellsThatMoved) {
    dunro_test::AddDbType(g_VariantDb, dunro_test::DbTypeSketch({1000}, 2));
    const int32_t dbCell = 1100000000 + 100;  // type 0, row 1, field 0
    auto cell = [] { return g_VariantDb.GetInt(0, 1, 0); };
    V(1) = 40;
    CommandList& list = Accelerate({Cmd(121, {dbCell, kV + 1, 2, Op(1, 0)}), Cmd(-1)});
    ASSERT_EQ(list[0].args[0], 210010);

    // The variable database grows: its rows move.
    g_VariantDb.SetDataCount(0, 5000);
    ASSERT_TRUE(EnsureAcceleratedCells(list, 0, 0));
    Run(list);
    EXPECT_EQ(cell(), 42);

    // A list copied before a reset replaced the store and the common events (which runs the
    // accelerator again) resolves its cells anew, its literals against its own arguments.
    CommandList copy = list;
    g_Variables = VariableStore();
    g_Variables.variableSets[0].assign(5, 0);
    V(1) = 40;
    g_CommonEvents[0].commands = {Cmd(-1)};
    AccelerateCommonEvents();
    ASSERT_TRUE(EnsureAcceleratedCells(copy, 0, 0));
    EXPECT_EQ(copy[0].operandCells()[1], &V(1));
    EXPECT_EQ(copy[0].operandCells()[2], &copy[0].args[3]);
    Run(copy);
    EXPECT_EQ(cell(), 84);

    // The cell is gone: the command goes back to its plain form.
    g_VariantDb.SetDataCount(0, 1);
    EXPECT_FALSE(EnsureAcceleratedCells(copy, 0, 0));
    EXPECT_EQ(copy[0].args[0], 121);
    EXPECT_TRUE(copy[0].jumpLines().empty());
    EXPECT_TRUE(copy[0].operandCells().empty());
}

TEST_F(AcceleratorTest, ABranchWhoseCellIsGoneEntersItsCasesPlainly) {
    dunro_test::AddDbType(g_UserDb, dunro_test::DbTypeSketch({1000}, 3));
    const int32_t dbCell = 1000000000 + 200;  // user type 0, row 2, field 0
    CommandList& list = Accelerate({Cmd(111, {1, dbCell, 0, 2}), Cmd(401, {1}), Cmd(0, {}, {}, 1), Cmd(499), Cmd(-1)});
    ASSERT_EQ(list[0].args[0], 111002);
    g_UserDb.SetDataCount(0, 1);
    EXPECT_FALSE(EnsureAcceleratedCells(list, 0, 0));
    EXPECT_EQ(list[0].args[0], 111);
    EXPECT_TRUE(list[0].jumpLines().empty());
    EXPECT_TRUE(list[1].jumpLines().empty());
}

}  // namespace

// --- Plain and accelerated lists give the same results ---

// Random programs of loops with break and continue, branches of one to four conditions with an
// else, comment runs, jumps to labels and variable operations over every calculation and
// assignment whose plain and fast forms agree.
class ProgramGenerator {
public:
    explicit ProgramGenerator(uint32_t seed) : rng_(seed) {}

    CommandList Make() {
        list_.clear();
        guard_ = 10;
        // A backward jump, limited by its own counter.
        Emit(Cmd(121, {kV + 19, 0, 0, Op(0, 0)}), 0);
        Emit(Cmd(212, {}, {"again"}), 0);
        Emit(Cmd(121, {kV + 19, 1, 0, Op(1, 0)}), 0);
        Block(0, 0, 0);
        Emit(Cmd(111, {1, kV + 19, 3, 4 | 0x10}), 0);
        Emit(Cmd(401, {1}), 0);
        Emit(Cmd(213, {}, {"again"}), 1);
        Emit(Cmd(499), 0);
        for (int k = 0; k < labels_; ++k) {
            Emit(Cmd(212, {}, {"L" + std::to_string(k)}), 0);
            Operation(0);
        }
        Emit(Cmd(-1), 0);
        return list_;
    }

private:
    int R(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    int32_t Target() { return R(0, 3) == 0 ? 1600000 + R(0, 4) : kV + R(0, 7); }
    int32_t Operand() {
        switch (R(0, 3)) {
            case 0: return kV + R(0, 7);
            case 1: return 1600000 + R(0, 4);
            default: return R(-20, 20);
        }
    }
    void Emit(EventCommand c, int indent) {
        c.indent = static_cast<int8_t>(indent);
        list_.push_back(std::move(c));
    }
    void Operation(int indent) {
        Emit(Cmd(121, {Target(), Operand(), Operand(), Op(R(0, 8), R(0, 5))}), indent);
    }
    void Condition(int indent, int32_t leftCode, int32_t right, int comparison, int32_t body) {
        Emit(Cmd(111, {1, leftCode, right, comparison | 0x10}), indent);
        Emit(Cmd(401, {1}), indent);
        Emit(Cmd(body), indent + 1);
        Emit(Cmd(499), indent);
    }
    void Branch(int indent, int depth, int loops) {
        const int n = R(1, 4);
        EventCommand cmd = Cmd(111, {n});
        for (int i = 0; i < n; ++i) {
            const bool literal = R(0, 1) == 0;
            // A literal on the left has no cell: that branch stays plain.
            const int32_t left = R(0, 5) == 0 ? R(-20, 20) : kV + R(0, 7);
            cmd.args.insert(cmd.args.end(), {left, literal ? R(-20, 20) : Operand(), R(0, 6) | (literal ? 0x10 : 0)});
        }
        Emit(cmd, indent);
        for (int i = 1; i <= n; ++i) {
            Emit(Cmd(401, {i}), indent);
            Block(indent + 1, depth + 1, loops);
        }
        if (R(0, 1) == 0) {
            Emit(Cmd(420, {0}), indent);
            Block(indent + 1, depth + 1, loops);
        }
        Emit(Cmd(499), indent);
    }
    void Block(int indent, int depth, int loops) {
        const int n = R(1, 4);
        for (int i = 0; i < n; ++i) {
            switch (R(0, depth >= 3 ? 1 : 8)) {
                case 0:
                case 1: Operation(indent); break;
                case 2:
                case 3: Branch(indent, depth, loops); break;
                case 4:
                    Emit(Cmd(179, {R(0, 3)}), indent);
                    Block(indent + 1, depth + 1, loops + 1);
                    Emit(Cmd(498), indent);
                    break;
                case 5: {
                    if (guard_ > 18) break;
                    // An endless loop that its own counter breaks.
                    const int32_t counter = kV + guard_++;
                    Emit(Cmd(121, {counter, 0, 0, Op(0, 0)}), indent);
                    Emit(Cmd(170), indent);
                    Emit(Cmd(121, {counter, 1, 0, Op(1, 0)}), indent + 1);
                    Condition(indent + 1, counter, R(1, 3), 1, 171);
                    Block(indent + 1, depth + 1, loops + 1);
                    Emit(Cmd(498), indent);
                    break;
                }
                case 6:
                    for (int k = R(1, 3); k > 0; --k) Emit(Cmd(103), indent);
                    break;
                case 7:
                    if (loops > 0) Condition(indent, kV + R(0, 7), R(-20, 20), R(0, 6), R(0, 1) == 0 ? 171 : 176);
                    break;
                case 8:
                    if (R(0, 3) == 0) Emit(Cmd(213, {}, {"L" + std::to_string(labels_++)}), indent);
                    break;
            }
        }
    }

    std::mt19937 rng_;
    CommandList list_;
    int guard_ = 10;
    int labels_ = 0;
};

TEST_F(AcceleratorTest, PlainAndAcceleratedListsAgree) {
    int compared = 0;
    std::set<int32_t> fastCodes;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const CommandList program = ProgramGenerator(seed).Make();
        std::vector<int32_t> start(20, 0);
        std::mt19937 values(seed);
        for (size_t i = 0; i < 8; ++i) start[i] = std::uniform_int_distribution<int>(-30, 30)(values);

        std::vector<int32_t> results[2];
        std::vector<int32_t> selves[2];
        for (int accelerated = 0; accelerated < 2; ++accelerated) {
            g_Variables.variableSets[0] = start;
            g_Variables.commonSelfValues[0].assign(100, 3);
            g_CommonEvents[0].commands = program;
            if (accelerated) {
                AccelerateCommonEvents();
                for (const EventCommand& c : g_CommonEvents[0].commands) {
                    if (!c.jumpLines().empty()) fastCodes.insert(c.args[0] >= 210000 && c.args[0] < 211000 ? 210000 : c.args[0]);
                }
            }
            Run(g_CommonEvents[0].commands);
            results[accelerated] = g_Variables.variableSets[0];
            selves[accelerated] = g_Variables.commonSelfValues[0];
        }
        // Values far from the plain form's limits: neither form clamped or wrapped.
        bool small = true;
        for (const auto* set : {&results[0], &selves[0]}) {
            for (int32_t v : *set) small = small && v > -100000000 && v < 100000000;
        }
        if (!small) continue;
        ++compared;
        EXPECT_EQ(results[0], results[1]) << "seed " << seed;
        EXPECT_EQ(selves[0], selves[1]) << "seed " << seed;
    }
    EXPECT_GE(compared, 30);
    // The programs reach every fast form they are meant to compare.
    for (int32_t code : {103000, 111, 111000, 121, 171000, 176000, 179000, 210000, 213, 401, 420000, 498000, 498001}) {
        EXPECT_TRUE(fastCodes.count(code) == 1 || (code == 111000 && fastCodes.count(111001) == 1)) << code;
    }
}

// The differences the fast forms keep on purpose.
TEST_F(AcceleratorTest, KeptDifferencesFromThePlainForms) {
    // 32-bit wrapping where the plain form limits to two billion.
    for (int accelerated = 0; accelerated < 2; ++accelerated) {
        V(1) = 2147483647;
        g_CommonEvents[0].commands = {Cmd(121, {kV + 1, 1, 0, Op(1, 0)}), Cmd(-1)};
        if (accelerated) AccelerateCommonEvents();
        Run(g_CommonEvents[0].commands);
        EXPECT_EQ(V(1), accelerated ? -2147483647 - 1 : 2000000000);
    }
    // A comparison nibble 7..15 holds nowhere: the plain form enters the else, the fast one neither.
    for (int accelerated = 0; accelerated < 2; ++accelerated) {
        V(2) = 0;
        V(3) = 0;
        g_CommonEvents[0].commands = {Cmd(111, {1, kV + 1, 5, 9}),
                                      Cmd(401, {1}),
                                      Cmd(121, {kV + 2, 1, 0, Op(0, 0)}, {}, 1),
                                      Cmd(420, {0}),
                                      Cmd(121, {kV + 3, 1, 0, Op(0, 0)}, {}, 1),
                                      Cmd(499),
                                      Cmd(-1)};
        if (accelerated) AccelerateCommonEvents();
        Run(g_CommonEvents[0].commands);
        EXPECT_EQ(V(2), 0) << accelerated;
        EXPECT_EQ(V(3), accelerated ? 0 : 1) << accelerated;
    }
}

// Every change that moves cells, followed by a run through the dispatcher: the fast command reads
// and writes the cells the plain path would, in the list and in a copy made before the change.
TEST_F(AcceleratorTest, EveryCellMovingChangeIsFollowedByTheDispatcher) {
    struct Trigger {
        const char* name;
        void (*apply)();
    };
    const Trigger triggers[] = {
        {"variable database grows", [] { g_VariantDb.SetDataCount(0, 4000); }},
        {"variable database replaced", [] {
             Database loaded = g_VariantDb;
             loaded.SetDataCount(0, 3000);
             g_VariantDb = loaded;
         }},
        {"system database grows", [] { g_SystemDb.SetDataCount(0, 3000); }},
        {"user database grows", [] { g_UserDb.SetDataCount(0, 3000); }},
        {"store replaced by a reset", [] {
             g_Variables = VariableStore();
             g_Variables.variableSets[0].assign(30, 0);
             AccelerateCommonEvents();
         }},
        {"common events appended", [] {
             g_CommonEvents.Resize(g_CommonEvents.size() + 50);
             g_Variables.commonSelfValues.resize(static_cast<size_t>(g_CommonEvents.size()), std::vector<int32_t>(100));
             NoteCellLayoutChanged();
             AccelerateCommonEvents();
         }},
    };
    const int32_t variantCell = 1100000000 + 100;  // variable database type 0, row 1, field 0
    const int32_t systemCell = 1300000000 + 100;   // system database type 0, row 1, field 0
    const int32_t userCell = 1000000000 + 100;     // user database type 0, row 1, field 0
    for (const Trigger& trigger : triggers) {
        g_VariantDb = Database();
        g_SystemDb = Database();
        g_UserDb = Database();
        for (Database* db : {&g_VariantDb, &g_SystemDb, &g_UserDb}) {
            dunro_test::AddDbType(*db, dunro_test::DbTypeSketch({1000}, 2));
        }
        g_Variables = VariableStore();
        g_Variables.variableSets[0].assign(30, 0);
        // variable cell = V1 + self 3; system cell = V1 x 2; branch on the user cell.
        g_CommonEvents[0].commands = {Cmd(121, {variantCell, kV + 1, 1600003, Op(0, 0)}),
                                      Cmd(121, {systemCell, kV + 1, 2, Op(0, 2)}),
                                      Cmd(111, {1, userCell, 7, 2 | 0x10}),
                                      Cmd(401, {1}),
                                      Cmd(121, {kV + 3, 1, 0, Op(1, 0)}, {}, 1),
                                      Cmd(499),
                                      Cmd(-1)};
        AccelerateCommonEvents();
        ASSERT_EQ(g_CommonEvents[0].commands[0].args[0], 210000) << trigger.name;
        ASSERT_EQ(g_CommonEvents[0].commands[2].args[0], 111002) << trigger.name;
        CommandList copy = g_CommonEvents[0].commands;

        trigger.apply();
        for (CommandList* list : {&g_CommonEvents[0].commands, &copy}) {
            V(1) = 20;
            V(3) = 0;
            g_Variables.commonSelfValues[0][3] = 5;
            g_UserDb.SetInt(0, 1, 0, 7);
            Run(*list);
            EXPECT_EQ(g_VariantDb.GetInt(0, 1, 0), 25) << trigger.name;
            EXPECT_EQ(g_SystemDb.GetInt(0, 1, 0), 40) << trigger.name;
            EXPECT_EQ(V(3), 1) << trigger.name;
        }
    }
}
