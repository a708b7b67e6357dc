#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/net_download.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "os/game_folder.h"
#include "services/debug_log_window.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/http_test_server.h"
#include "support/interpreter_fixture.h"
#include "support/scratch.h"

namespace {

using dunro_test::BindLiterals;
using dunro_test::Cmd;
using dunro_test::Increment;

class DispatchTest : public dunro_test::InterpreterFixture {
protected:
    // Fixes the literal operands after the list stops moving, then runs one dispatch.
    bool Run(CommandList& list) {
        BindLiterals(list);
        interp.Start(&list, -1, -1);
        return interp.ExecuteCommands();
    }
    Game_Interpreter interp;
};

TEST_F(DispatchTest, CommentsAndLabelsRunToTheEndInOneDispatch) {
    CommandList list = {Cmd(0), Cmd(103), Cmd(212), Cmd(255), Cmd(265), Cmd(-5), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_FALSE(interp.IsRunning());
    EXPECT_EQ(interp.line, -1);
    EXPECT_EQ(g_GameState.commandsPerFrame, 6);

    // A list without the end marker ends where it stops.
    CommandList open = {Cmd(0)};
    EXPECT_TRUE(Run(open));
    EXPECT_FALSE(interp.IsRunning());
}

TEST_F(DispatchTest, CountedLoopsRunTheirBodyNTimes) {
    for (const auto& [count, passes] : {std::pair{3, 3}, {1, 1}, {0, 0}, {-2, 0}}) {
        int32_t n = 0;
        CommandList list = {Cmd(179, {count}), Increment(&n, 1), Cmd(498), Cmd(-1)};
        EXPECT_TRUE(Run(list));
        EXPECT_EQ(n, passes) << count;
        EXPECT_TRUE(interp.loops.empty()) << count;
    }
}

// A count read from a variable can be any int: the lowest one leaves the loop like 0 does.
TEST_F(DispatchTest, ACountOfIntMinSkipsTheBody) {
    g_Variables.variableSets[0].assign(1, INT_MIN);
    int32_t n = 0;
    CommandList list = {Cmd(179, {2000000}), Increment(&n, 1), Cmd(498), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(interp.loops.empty());

    // With no loop end of its indent the entry stays, and a stray loop end leaves it rather than
    // counting down two billion passes.
    CommandList open = {Cmd(179, {2000000}), Cmd(498, {}, {}, 1), Increment(&n, 0), Cmd(-1)};
    EXPECT_TRUE(Run(open));
    EXPECT_EQ(n, 1);
}

TEST_F(DispatchTest, BreakAndContinue) {
    int32_t n = 0;
    int32_t after = 0;
    CommandList endless = {Cmd(170), Increment(&n, 1), Cmd(171, {}, {}, 1), Cmd(498), Increment(&after, 0), Cmd(-1)};
    EXPECT_TRUE(Run(endless));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(after, 1);

    // Continue restarts the body; in the last pass it leaves the loop.
    int32_t skipped = 0;
    n = 0;
    CommandList counted = {Cmd(179, {2}), Increment(&n, 1), Cmd(176, {}, {}, 1), Increment(&skipped, 1), Cmd(498),
                           Cmd(-1)};
    EXPECT_TRUE(Run(counted));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(skipped, 0);
    EXPECT_TRUE(interp.loops.empty());

    // Break and loop end with no open loop do nothing.
    CommandList stray = {Cmd(171), Cmd(176), Cmd(498), Increment(&after, 0), Cmd(-1)};
    EXPECT_TRUE(Run(stray));
    EXPECT_EQ(after, 2);

    // Break stops at any code of the loop end's internal range, before a plain loop end further on.
    int32_t past = 0;
    after = 0;
    CommandList wide = {Cmd(170),          Increment(&n, 1),     Cmd(171, {}, {}, 1), Cmd(498500),
                        Increment(&after, 0), Cmd(498),         Increment(&past, 0), Cmd(-1)};
    EXPECT_TRUE(Run(wide));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(past, 1);
}

TEST_F(DispatchTest, CaseLabelsEnterOnlyTheChosenCase) {
    for (const auto& [chosen, expectA, expectB, expectElse] : {std::tuple{1, 1, 0, 0}, {2, 0, 1, 0}, {0, 0, 0, 1}}) {
        int32_t a = 0, b = 0, other = 0, end = 0;
        CommandList list = {Cmd(401, {1}), Increment(&a, 1),     Cmd(401, {2}), Increment(&b, 1),
                            Cmd(420, {0}), Increment(&other, 1), Cmd(499),         Increment(&end, 0),
                            Cmd(-1)};
        interp.branchStates[0] = chosen;
        BindLiterals(list);
        interp.commands = &list;
        interp.line = 0;
        EXPECT_TRUE(interp.ExecuteCommands());
        EXPECT_EQ(a, expectA);
        EXPECT_EQ(b, expectB);
        EXPECT_EQ(other, expectElse);
        EXPECT_EQ(end, 1);
        EXPECT_EQ(interp.branchStates[0], -100);
    }

    // A negative indent uses its own entry inside the table.
    CommandList neg = {Cmd(499, {}, {}, -1), Cmd(-1)};
    EXPECT_TRUE(Run(neg));
    EXPECT_EQ(interp.branchStates[255], -100);
}

TEST_F(DispatchTest, ReturningCommandsEndTheDispatch) {
    CommandList wait = {Cmd(180, {4}), Cmd(-1)};
    EXPECT_TRUE(Run(wait));
    EXPECT_EQ(interp.waitCounter, 4);
    EXPECT_EQ(interp.line, 0);
    EXPECT_TRUE(interp.IsRunning());
    CommandList negative = {Cmd(180, {-3}), Cmd(-1)};
    EXPECT_TRUE(Run(negative));
    EXPECT_EQ(interp.waitCounter, 0);

    CommandList title = {Cmd(174), Cmd(-1)};
    g_RestartKind = 0;
    EXPECT_TRUE(Run(title));
    EXPECT_EQ(g_GameState.mainLoopState, 0);
    EXPECT_EQ(g_RestartKind, 2);
    EXPECT_FALSE(interp.IsRunning());
    g_RestartKind = 0;
    g_GameState.mainLoopState = 1;

    CommandList quit = {Cmd(175), Cmd(-1)};
    EXPECT_TRUE(Run(quit));
    EXPECT_EQ(g_GameState.mainLoopState, -1);
    EXPECT_FALSE(interp.IsRunning());

    CommandList abort = {Cmd(1002), Cmd(-1)};
    EXPECT_TRUE(Run(abort));
    EXPECT_EQ(interp.line, 0);

    // The effect command hands control back once it has run.
    CommandList effect = {Cmd(0), Cmd(290), Cmd(-1)};
    EXPECT_TRUE(Run(effect));
    EXPECT_EQ(interp.line, 1);
}

TEST_F(DispatchTest, StepBudgetEndsTheDispatch) {
    int32_t n = 0;
    CommandList list = {Increment(&n, 0), Increment(&n, 0), Cmd(-1)};
    g_GameState.commandsPerFrame = 4999999;
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(interp.line, 0);
    EXPECT_TRUE(Run(list));  // at the budget nothing runs
    EXPECT_EQ(n, 1);
    EXPECT_EQ(interp.line, -1);
}

TEST_F(DispatchTest, FastArithmeticWraps) {
    int32_t target = INT_MAX;
    int32_t x = INT_MIN;
    int32_t y = 0;
    EventCommand add = Cmd(250001, {1});
    EventCommand divide = Cmd(210040);  // target /= (x + y)
    CommandList list = {add, divide, Cmd(-1)};
    list[0].links.SetOperandCells({&target, &list[0].args[1]});
    list[1].links.SetOperandCells({&target, &x, &y});
    interp.Start(&list, -1, -1);
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(target, 1);  // INT_MAX + 1 wraps to INT_MIN, then INT_MIN / INT_MIN

    target = INT_MIN;
    x = -1;
    list[0].args[0] = 0;
    interp.Start(&list, -1, -1);
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(target, INT_MIN);  // INT_MIN / -1 wraps instead of trapping

    EventCommand mul = Cmd(210032);  // target *= x * y
    CommandList product = {mul, Cmd(-1)};
    target = 3;
    x = 65536;
    y = 65536;
    product[0].links.SetOperandCells({&target, &x, &y});
    interp.Start(&product, -1, -1);
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(target, 0);
}

}  // namespace

namespace {

TEST_F(DispatchTest, ErasingItselfInACommonEventReportsOnceAndStepsPast) {
    CommandList list = {Cmd(173, {-1, 0}), Cmd(172), Cmd(-1)};
    interp.Start(&list, -1, 2);
    EXPECT_FALSE(interp.ExecuteCommands());
    EXPECT_FALSE(g_GameState.lastErrorText.empty());
    EXPECT_EQ(interp.line, 1);  // the next frame goes on after the command
    g_GameState.lastErrorText.clear();
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_FALSE(interp.IsRunning());
    EXPECT_TRUE(g_GameState.lastErrorText.empty());

    // Erasing another event (here event 4, named through a variable) goes on only next frame.
    g_Map.events = {Game_Event(4)};
    CommandList other = {Cmd(173, {4, 10}), Cmd(172), Cmd(-1)};
    interp.Start(&other, 4, -1);
    EXPECT_FALSE(interp.ExecuteCommands());
    EXPECT_EQ(interp.line, 1);
    EXPECT_TRUE(interp.IsRunning());
    g_Map.events.clear();

    // A map event that started on another map just ends.
    interp.Start(&list, 4, -1);
    g_Map.mapId = 2;
    EXPECT_FALSE(interp.ExecuteCommands());
    EXPECT_FALSE(interp.IsRunning());

    // A list of neither a map event nor a common event stays on the command, silently.
    interp.Start(&list, -1, -1);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_FALSE(interp.ExecuteCommands());
        EXPECT_EQ(interp.line, 0);
    }
    EXPECT_TRUE(interp.IsRunning());
    EXPECT_TRUE(g_GameState.lastErrorText.empty());
}

}  // namespace

namespace {

// A fast database form as the accelerator makes it: cells of the database, the row, the variable
// and the field default; jump lines [1, int slot, operator, direction, row known].
EventCommand DbForm(bool read, Database& db, int32_t type, int32_t slot, int op, int rowKnown, int32_t* row,
                    int32_t* variable, int32_t* fieldDefault) {
    EventCommand c = Cmd(read ? 250101 : 250100, {type});
    c.links.SetJumpLines({1, slot, op, read ? 1 : 0, rowKnown});
    c.links.SetOperandCells({reinterpret_cast<int32_t*>(&db), row, variable, fieldDefault});
    return c;
}

class FastDbTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        dunro_test::AddDbType(db, dunro_test::DbTypeSketch({1000, 1001}, 3).Defaults({7, 9}));
    }
    int32_t& CellAt(int32_t row, int32_t slot) { return db.types[0].rows[static_cast<size_t>(row)].intValues()[static_cast<size_t>(slot)]; }
    Database db;
};

TEST_F(FastDbTest, WriteOperators) {
    struct Case {
        int op;
        int32_t cell, v, expected;
    };
    const Case cases[] = {
        {0, 10, 3, 3},     {1, 10, 3, 13},          {1, INT_MAX, 1, INT_MIN}, {2, 10, 3, 7},
        {3, 10, 3, 30},    {3, 65536, 65536, 0},    {4, 10, 3, 3},            {4, 10, 0, 10},
        {4, INT_MIN, -1, INT_MIN}, {5, 10, 3, 1},   {5, 10, 0, 1},            {5, INT_MIN, -1, 0},
        {6, 10, 30, 30},   {6, 10, 3, 10},          {7, 10, 3, 3},            {9, 10, 3, 10},
    };
    for (const Case& c : cases) {
        int32_t row = 1;
        int32_t v = c.v;
        int32_t def = 9;
        CellAt(1, 1) = c.cell;
        CommandList list = {DbForm(false, db, 0, 1, c.op, 1, &row, &v, &def), Cmd(-1)};
        EXPECT_TRUE(Run(list));
        EXPECT_EQ(CellAt(1, 1), c.expected) << "op " << c.op << " on " << c.cell << ", " << c.v;
    }
}

TEST_F(FastDbTest, WritePastTheEndGrowsTheType) {
    int32_t row = 5;
    int32_t v = 42;
    int32_t def = 9;
    CommandList list = {DbForm(false, db, 0, 1, 0, 0, &row, &v, &def), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(db.GetDataCount(0), 6);
    EXPECT_EQ(CellAt(5, 1), 42);
    EXPECT_EQ(CellAt(4, 1), 9);  // rows made on the way carry the defaults
}

TEST_F(FastDbTest, WritesGrowNoTypePastTenThousandRows) {
    int32_t def = 9;
    int32_t v = 42;
    for (int32_t far : {10000, INT_MAX}) {
        int32_t row = far;
        CommandList list = {DbForm(false, db, 0, 1, 0, 0, &row, &v, &def), Cmd(-1)};
        EXPECT_TRUE(Run(list));
        EXPECT_EQ(db.GetDataCount(0), 3) << far;
    }
    int32_t row = 9999;
    CommandList list = {DbForm(false, db, 0, 1, 0, 0, &row, &v, &def), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(db.GetDataCount(0), 10000);
    EXPECT_EQ(CellAt(9999, 1), 42);
}

TEST_F(FastDbTest, ReadGivesTheCellOrTheDefault) {
    int32_t def = 9;
    int32_t v = 100;
    int32_t row = 2;
    CellAt(2, 1) = 5;
    CommandList list = {DbForm(true, db, 0, 1, 2, 1, &row, &v, &def), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(v, 95);  // variable -= cell

    row = 8;
    v = 0;
    list[0].links.MutableJumpLines()[4] = 0;
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(v, -9);  // the default of a row that does not exist
    EXPECT_EQ(db.GetDataCount(0), 3);
}

TEST_F(FastDbTest, NegativeRowReportsAndGoesOn) {
    int32_t row = -1;
    int32_t v = 1;
    int32_t def = 9;
    int32_t after = 0;
    CommandList list = {DbForm(false, db, 0, 1, 0, 0, &row, &v, &def), Increment(&after, 0), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(db.GetDataCount(0), 3);
    EXPECT_NE(g_GameState.lastErrorText.find("=> "), std::string::npos);
    EXPECT_NE(g_GameState.lastErrorText.find("-1"), std::string::npos);
}

TEST_F(DispatchTest, AbortRequestReachesOnlyARunningMainInterpreter) {
    CommandList mainList = {Cmd(180, {5}), Cmd(-1)};
    CommandList abort = {Cmd(1002), Cmd(-1)};
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    EXPECT_TRUE(Run(abort));
    EXPECT_EQ(main.abortRequest, 0);  // idle: nothing to abort
    main.Start(&mainList, -1, 0);
    EXPECT_TRUE(Run(abort));
    EXPECT_EQ(main.abortRequest, 1);
    main.Clear();
    main.abortRequest = 0;
}

TEST_F(DispatchTest, FreezeAndResumeMapDrawing) {
    CommandList list = {Cmd(177), Cmd(178), Cmd(-1)};
    EXPECT_TRUE(Run(list));
    EXPECT_EQ(interp.line, 0);
    EXPECT_EQ(g_SystemState.liveMapDrawing, 0);
    interp.line = 1;
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(g_SystemState.liveMapDrawing, 1);
}

struct RestartRecord {
    std::vector<std::string> steps;
    bool workersEnd = true;
    int debugWindowAtShutDown = -1;
    std::string path;
    std::vector<std::string> argv;
};
RestartRecord g_restart;

// 1001 and extended command 14 alike. The workers are told to stop while the window is open and a
// clean-up is waited for only once the kit is down, as at the program's end; the debug window closes
// before the kit goes. A start that fails is logged and ends with 1: through the fatal exit, or at
// once when a worker's clean-up was already cut short, which the fatal exit would wait for again.
TEST_F(DispatchTest, RestartStartsTheProgramAgainWithItsCommandLine) {
    const RestartProgramHooks hooks{
        [] { g_restart.steps.emplace_back("stop workers"); },
        [] {
            g_restart.steps.emplace_back("kit down");
            g_restart.debugWindowAtShutDown = g_DebugWindowOpen;
        },
        [] {
            g_restart.steps.emplace_back("await workers");
            return g_restart.workersEnd;
        },
        [](const char* path, char* const argv[]) {
            g_restart.steps.emplace_back("exec");
            g_restart.path = path;
            for (int i = 0; argv[i] != nullptr; ++i) g_restart.argv.emplace_back(argv[i]);
        },
        [](int code) { g_restart.steps.push_back("fatal exit " + std::to_string(code)); },
        [](int code) { g_restart.steps.push_back("end now " + std::to_string(code)); },
    };
    for (const EventCommand& restart : {Cmd(1001), Cmd(10001, {14}, {""})}) {
        for (const bool workersEnd : {true, false}) {
            SCOPED_TRACE(std::to_string(restart.args[0]) + (workersEnd ? " workers ended" : " a clean-up cut short"));
            g_restart = RestartRecord();
            g_restart.workersEnd = workersEnd;
            const std::filesystem::path folder = dunro_test::MakeScratchDir("restart");
            const std::vector<std::string> savedLine = g_CommandLine;
            SetGameFolderForTest(folder.string() + "/");
            g_CommandLine = {"Test_Of_Main", "-f", "Alt Data/"};
            SetRestartProgramHooksForTest(&hooks);
            OpenDebugLogWindow();

            CommandList list = {restart, Cmd(-1)};
            Run(list);

            SetRestartProgramHooksForTest(nullptr);
            if (g_DebugWindowOpen != 0) CloseDebugLogWindow();
            SetGameFolderForTest(dunro_test::ScratchRoot().string() + "/");
            g_CommandLine = savedLine;
            const std::filesystem::path cwd = std::filesystem::current_path();
            ASSERT_EQ(chdir(dunro_test::ScratchRoot().c_str()), 0);

            EXPECT_EQ(cwd, folder);  // the game folder became the working folder
            EXPECT_EQ(g_restart.debugWindowAtShutDown, 0);
            EXPECT_EQ(g_restart.path, "/proc/self/exe");
            EXPECT_EQ(g_restart.argv, (std::vector<std::string>{"/proc/self/exe", "Test_Of_Main", "-f", "Alt Data/"}));
            EXPECT_TRUE(std::filesystem::exists(folder / "Game.ini"));
            // The exec hook came back, so the start failed.
            EXPECT_EQ(g_restart.steps, (std::vector<std::string>{"stop workers", "kit down", "await workers", "exec",
                                                                 workersEnd ? "fatal exit 1" : "end now 1"}));
            std::ifstream log(folder / "Game_ErrorLog.txt");
            std::stringstream text;
            text << log.rdbuf();
            EXPECT_NE(text.str().find("Restart failed"), std::string::npos);
        }
    }
}

// A download still running is stopped before the program starts again, not cut off by the exec.
TEST_F(DispatchTest, RestartStopsARunningDownloadFirst) {
    const std::filesystem::path served = dunro_test::MakeScratchDir("restart_served");
    dunro_test::HttpTestServer server(served);
    ASSERT_TRUE(server.ok());
    static int32_t statusAtExec;
    static bool workerLeftAtExec;
    static bool workFolderLeftAtExec;
    static std::filesystem::path folder;
    statusAtExec = 0;
    workerLeftAtExec = true;
    workFolderLeftAtExec = true;
    folder = dunro_test::MakeScratchDir("restart_download");
    const RestartProgramHooks hooks{
        StopDownloadsForExit,
        [] {},
        FinishDownloadsForExit,
        [](const char*, char* const[]) {
            statusAtExec = PublishedDownloadValue(48);
            workerLeftAtExec = !EndDownloadWorkers(0);  // true at once when none is left to end
            workFolderLeftAtExec = std::any_of(std::filesystem::directory_iterator(folder), {},
                                               [](const auto& e) { return e.path().filename().string()[0] == '.'; });
        },
        [](int) {},
        [](int) {},
    };
    SetGameFolderForTest(folder.string() + "/");
    g_ProxyHost = "NO";
    int32_t wait = 0;
    ASSERT_TRUE(StartDownload(server.Url("/slow"), "dl/", false, 0, &wait, false, "", true));
    SetRestartProgramHooksForTest(&hooks);
    CommandList list = {Cmd(10001, {14}, {""}), Cmd(-1)};
    Run(list);
    SetRestartProgramHooksForTest(nullptr);
    g_ProxyHost.clear();
    SetGameFolderForTest(dunro_test::ScratchRoot().string() + "/");
    ASSERT_EQ(chdir(dunro_test::ScratchRoot().c_str()), 0);
    EXPECT_EQ(statusAtExec, -1);
    EXPECT_FALSE(workerLeftAtExec);
    EXPECT_FALSE(workFolderLeftAtExec);
    EXPECT_EQ(wait, 0);
}

TEST_F(DispatchTest, FastFormsFollowCellsThatMoved) {
    const Database savedDb = g_VariantDb;
    g_VariantDb = Database();
    g_VariantDb.kind = 1;
    dunro_test::AddDbType(g_VariantDb, dunro_test::DbTypeSketch({1000}, 2));
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(1);
    const int32_t cell = 1100000000 + 100 * 1;  // variable database: type 0, row 1, field 0
    g_CommonEvents[0].commands = {Cmd(121, {cell, 5, 0, 0}), Cmd(-1)};
    AccelerateCommonEvents();
    CommandList& list = g_CommonEvents[0].commands;
    ASSERT_EQ(list[0].args[0], 210000);  // cell = 5 + 0, on a precomputed cell

    // An edit gives the row new storage: the precomputed cell is freed.
    g_VariantDb.types[0].rows[1].SetInts({0});
    g_VariantDb.NoteCellsMoved();
    interp.Start(&list, -1, 0);
    EXPECT_TRUE(interp.ExecuteCommands());
    EXPECT_EQ(g_VariantDb.types[0].rows[1].intValues()[0], 5);

    g_CommonEvents = CommonEventList();
    g_VariantDb = savedDb;
}

// Codes only the accelerator should write, as a data file may still hold them: without the lists
// the accelerator builds, each runs as an unknown code. INT32_MIN sits where a careless range check
// of the arithmetic forms would overflow.
TEST_F(DispatchTest, StoredInternalCodesRunAsUnknownCodes) {
    constexpr int32_t kVariable0 = 2000000;
    g_Variables.variableSets[0].assign(4, 0);
    for (const int32_t code : {103000, 111000, 111002, 111006, 111015, 171000, 176000, 179000, 210000, 210010,
                               210049, 250000, 250003, 250100, 250101, 420000, 498000, 498001, INT32_MIN}) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(testing::Message() << code << (full ? " with arguments" : " alone"));
            const EventCommand stored = full ? Cmd(code, {kVariable0, 7, 7, 0, 0, kVariable0}) : Cmd(code);
            int32_t after = 0;

            // Binds the counter's literal alone: the stored code may look like a form BindLiterals binds.
            auto bind = [](CommandList& list) { list[1].links.MutableOperandCells()[1] = &list[1].args[1]; };

            // A map event's page.
            CommandList page = {stored, Increment(&after), Cmd(-1)};
            bind(page);
            g_GameState.commandsPerFrame = 0;
            interp.Start(&page, 0, -1);
            EXPECT_TRUE(interp.ExecuteCommands());
            EXPECT_EQ(after, 1);
            EXPECT_EQ(g_GameState.commandsPerFrame, 2);
            EXPECT_EQ(g_Variables.variableSets[0][0], 0);
            EXPECT_FALSE(interp.IsRunning());

            // A common event, after the accelerator went over it.
            after = 0;
            g_CommonEvents[0].commands = {stored, Increment(&after), Cmd(-1)};
            AccelerateCommonEvents();
            CommandList& common = g_CommonEvents[0].commands;
            bind(common);
            interp.Start(&common, -1, 0);
            RunFrames(interp, 3);
            EXPECT_EQ(after, 1);
            EXPECT_FALSE(interp.IsRunning());
            g_Variables.variableSets[0][0] = 0;
        }
    }
}

}  // namespace
