/*
 * Tests the interpreter's call commands. Command 210 calls a common event by an absolute, relative
 * or variable-held target, or calls a map event page; 211 reserves a common event; 300 inserts a
 * common event by name or from a file; 213 jumps to a label set by 212. Each test builds a short
 * list in g_CommonEvents with SetList and runs its first command with RunFirst, so the caller's
 * commonEventId and g_GameState.currentInterpreter are set as in play. It then checks the child
 * pushed on interp.children, the callee's self variables and g_GameState.lastErrorText.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/common_event.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/parallel_common_events.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "os/game_folder.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/event_command_writer.h"
#include "support/interpreter_fixture.h"

namespace {

namespace fs = std::filesystem;

using dunro_test::BindLiterals;
using dunro_test::Cmd;
using dunro_test::Increment;

// Fixture with ten common events and twenty variables, so common event indexes 0 to 9 are the
// valid targets in every test below.
class EventCallTest : public dunro_test::InterpreterFixture {
protected:
    EventCallTest() : InterpreterFixture({.commonEvents = 10, .variables = 20}) {}
    // The file layer is reset before the base setup, and the name index and cache are cleared,
    // because inserted files append to the shared g_CommonEvents and register their names there.
    void SetUp() override {
        ResetFileLayerForTest();
        InterpreterFixture::SetUp();
        g_CommonEventNameIndex.clear();
        g_CommonEventNameCache.clear();
        g_TestPlay = 0;
        // UI language 1 is set so that report texts are produced in one fixed language for the
        // substring checks.
        g_UiLanguage = 1;
    }
    // Clears the name tables again after the base teardown so no inserted name reaches the next
    // suite; the UI language is left as set.
    void TearDown() override {
        InterpreterFixture::TearDown();
        g_CommonEventNameIndex.clear();
        g_CommonEventNameCache.clear();
        g_TestPlay = 0;
    }
    // Replaces common event c's commands; any list an interpreter was started on before is
    // overwritten in place.
    static void SetList(int c, CommandList list) { g_CommonEvents[c].commands = std::move(list); }
    // Runs the one command at the start of `c`'s list in `interp` (commonEventId c).
    static void RunFirst(Game_Interpreter& interp, int c) {
        // Start receives -1 as the map event, so only the common event index c is known to the
        // command, and relative targets count from c.
        interp.Start(&g_CommonEvents[c].commands, -1, c);
        g_GameState.currentInterpreter = &interp;  // as the run loop sets it
        // currentCommand and line are set by hand so ExecuteCommands begins at command 0.
        interp.currentCommand = &g_CommonEvents[c].commands[0];
        interp.line = 0;
        interp.ExecuteCommands();
    }
    // Returns the commonEventId of the first child, or -2 when nothing was called, a value that no
    // valid or refused target yields.
    static int CalledIndex(const Game_Interpreter& interp) {
        return interp.children.empty() ? -2 : interp.children.front().commonEventId;
    }
    // Frames until the interpreter ends (at most ten).
    static void RunToEnd(Game_Interpreter& interp) { RunFrames(interp, 10); }
};

// Relative targets from 600000 count from the caller, 7, with 600100 meaning the caller itself,
// and the result is kept within 0 to 9. 600099 gives 6; 600000 gives 7 - 100, raised to 0; 600500
// gives 7 + 400, lowered to 9. 500003 is the absolute index 3.
TEST_F(EventCallTest, RelativeTargetsCountFromTheCallersCommonEvent) {
    for (const auto& [target, called] : {std::pair{600100, 7}, {600099, 6}, {600000, 0}, {600500, 9}, {500003, 3}}) {
        SetList(7, {Cmd(210, {target, 0}), Cmd(-1)});
        Game_Interpreter interp;
        interp.Setup(false);
        // lastCalledCommonEvent is checked as well as the child, so both record the resolved
        // index.
        RunFirst(interp, 7);
        EXPECT_EQ(CalledIndex(interp), called) << target;
        EXPECT_EQ(interp.lastCalledCommonEvent, called) << target;
    }
    // A target from a variable is resolved the same way.
    g_Variables.variableSets[0][3] = 600101;
    SetList(7, {Cmd(210, {2000003, 0}), Cmd(-1)});
    Game_Interpreter interp;
    RunFirst(interp, 7);
    EXPECT_EQ(CalledIndex(interp), 8);
}

// The argument word's low four bits give the number count N and the next four bits the text count
// S. Numbers go to the callee's self values from 0 and texts to its self strings from 0, and
// variable codes among them are read first.
TEST_F(EventCallTest, ArgumentsBecomeTheCalleesSelfVariables) {
    g_Variables.variableSets[0][4] = 22;
    g_Variables.SetString(3000001, nullptr, "from a variable");
    // N = 2 (11 and variable 4), S = 2: text 0 a literal, text 1 from string variable 1.
    const int32_t word = 2 | (2 << 4) | (1 << 12);
    // Argument 2000004 is read as variable 4, which is 22. For the texts, 0 selects the literal
    // "literal" and 3000001 selects string variable 1.
    SetList(0, {Cmd(210, {500002, word, 11, 2000004, 0, 3000001}, {"literal"}), Cmd(-1)});
    Game_Interpreter interp;
    interp.isMain = 1;
    interp.depth = 3;
    interp.isParallel = 1;
    // isMain, depth and isParallel are set to non-default values so the test can show the child
    // inherits the first two flags and gets depth + 1.
    RunFirst(interp, 0);
    ASSERT_EQ(CalledIndex(interp), 2);
    EXPECT_EQ(g_Variables.commonSelfValues[2][0], 11);
    EXPECT_EQ(g_Variables.commonSelfValues[2][1], 22);
    EXPECT_EQ(g_Variables.commonSelfStrings[2][0], "literal");
    EXPECT_EQ(g_Variables.commonSelfStrings[2][1], "from a variable");
    const Game_Interpreter& child = interp.children.front();
    EXPECT_EQ(child.depth, 4);
    EXPECT_EQ(child.isMain, 1);
    EXPECT_EQ(child.isParallel, 1);
    EXPECT_EQ(child.parent, &interp);
    EXPECT_EQ(child.commands, &g_CommonEvents[2].commands);
    EXPECT_EQ(interp.returnDestination, 0);  // bit 24 clear
}

// The callee's returnSelfIndex picks the self slot copied back when it ends. Index 3 is number
// slot 3, which holds 42. Index 6 is text slot 1, which holds "returned", so self indexes from 5
// up name texts. The caller's destination then decides where the copy lands.
TEST_F(EventCallTest, ReturnValueIsCopiedAsTextOrNumberByItsSlot) {
    struct Case {
        int32_t returnIndex;
        int32_t destination;
    };
    for (const Case& k : {Case{6, 3000002}, Case{3, 2000005}, Case{3, 1600010}}) {
        g_CommonEvents[4].returnSelfIndex = k.returnIndex;
        g_Variables.commonSelfValues[4][3] = 42;
        g_Variables.commonSelfStrings[4][1] = "returned";
        // N = 1, S = 0, return wanted: the destination is args[4].
        SetList(1, {Cmd(210, {500004, 1 | (1 << 24), 5, k.destination}), Cmd(-1)});
        Game_Interpreter interp;
        interp.Setup(false);
        interp.Start(&g_CommonEvents[1].commands, -1, 1);
        // The run goes to the end, so the child finishes, its value is copied and
        // returnDestination is cleared back to 0.
        RunToEnd(interp);
        EXPECT_FALSE(interp.IsRunning());
        EXPECT_TRUE(interp.children.empty());
        EXPECT_EQ(interp.returnDestination, 0);
        if (k.returnIndex == 6) {
            // 3000002 is string variable 2.
            EXPECT_EQ(g_Variables.stringVariables.at(2), "returned");
        } else if (k.destination == 2000005) {
            EXPECT_EQ(g_Variables.variableSets[0][5], 42);
        } else {
            // 1600010 addresses self value 10 of the calling common event, 1, and not of the
            // callee.
            EXPECT_EQ(g_Variables.commonSelfValues[1][10], 42);  // the caller's own self variable
        }
    }
    // A this-map-event destination without a map event reports and arranges no return.
    g_CommonEvents[4].returnSelfIndex = 3;
    // 1100002 names a self variable of this map event, but the list runs with no map event (-1),
    // so the call still happens, the error names the code and no destination is kept.
    SetList(1, {Cmd(210, {500004, 1 << 24, 1100002}), Cmd(-1)});
    Game_Interpreter interp;
    RunFirst(interp, 1);
    EXPECT_EQ(CalledIndex(interp), 4);
    EXPECT_EQ(interp.returnDestination, 0);
    EXPECT_NE(g_GameState.lastErrorText.find("1100002"), std::string::npos);
}

// Depth 500 is the last depth from which a call still goes through, giving a child at 501. A
// caller at 501 is refused, and the report quotes the limit and the target's name in brackets.
TEST_F(EventCallTest, TheFiveHundredFirstNestedCallRunsAndTheNextIsRefused) {
    g_CommonEvents[5].name = "deep";
    SetList(0, {Cmd(210, {500005, 0}), Cmd(-1)});
    Game_Interpreter interp;
    interp.depth = 500;
    RunFirst(interp, 0);
    ASSERT_EQ(CalledIndex(interp), 5);
    EXPECT_EQ(interp.children.front().depth, 501);
    EXPECT_TRUE(g_GameState.lastErrorText.empty());

    Game_Interpreter deeper;
    deeper.depth = 501;
    RunFirst(deeper, 0);
    EXPECT_TRUE(deeper.children.empty());
    EXPECT_NE(g_GameState.lastErrorText.find("500"), std::string::npos);
    EXPECT_NE(g_GameState.lastErrorText.find("[deep]"), std::string::npos);
}

// Three targets are checked: 500010 is past the ten common events, 3 names a map event page while
// no map is loaded, and -1 names this map event while there is none. All of them call nothing, and
// a report is written only when g_TestPlay is set.
TEST_F(EventCallTest, MissingTargetsReportOnlyInTestPlay) {
    for (int testPlay : {0, 1}) {
        g_TestPlay = testPlay;
        for (int32_t target : {500010, 3, -1}) {
            g_GameState.lastErrorText.clear();
            SetList(0, {Cmd(210, {target, 0}), Cmd(-1)});
            Game_Interpreter interp;
            RunFirst(interp, 0);
            EXPECT_TRUE(interp.children.empty()) << target;
            EXPECT_EQ(g_GameState.lastErrorText.empty(), testPlay == 0) << target;
        }
    }
}

// Reserving stores the resolved common event index in g_GameState.reservedCommonEvent. Here 600101
// from caller 0 gives 1.
TEST_F(EventCallTest, ReserveTakesCommonEventsAndRefusesTheRunningMapEvent) {
    SetList(0, {Cmd(211, {600101, 0}), Cmd(-1)});
    Game_Interpreter interp;
    RunFirst(interp, 0);
    EXPECT_EQ(g_GameState.reservedCommonEvent, 1);

    // Out-of-range indexes are accepted when reserved.
    SetList(0, {Cmd(211, {500077, 0}), Cmd(-1)});
    RunFirst(interp, 0);
    EXPECT_EQ(g_GameState.reservedCommonEvent, 77);

    // The field is reset first so the check shows that a -1 target, the running map event, writes
    // nothing.
    g_GameState.reservedCommonEvent = -1;
    SetList(0, {Cmd(211, {-1, 0}), Cmd(-1)});
    RunFirst(interp, 0);
    EXPECT_EQ(g_GameState.reservedCommonEvent, -1);
}

// --- Labels ---

TEST_F(EventCallTest, JumpIntoACountedLoopEntersItWithCounterZero) {
    int32_t n = 0;
    int32_t after = 0;
    CommandList list = {Cmd(213, {}, {"L"}),          Cmd(179, {5}),      Cmd(212, {}, {"L"}, 1),
                        Increment(&n, 1),             Cmd(498),           Increment(&after, 0),
                        Cmd(-1)};
    // BindLiterals connects the Increment commands to the local counters before the list runs.
    BindLiterals(list);
    Game_Interpreter interp;
    interp.Start(&list, -1, -1);
    interp.ExecuteCommands();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(interp.loops.empty());
}

TEST_F(EventCallTest, JumpOutOfALoopPopsItAndTheFirstLabelBeforeWins) {
    // Inside an endless loop, the jump leaves it for the label before it; the label after is not
    // taken although it is nearer.
    CommandList list = {Cmd(212, {}, {"L"}), Cmd(0),   Cmd(179, {1}), Cmd(170, {}, {}, 1), Cmd(213, {}, {"L"}, 2),
                        Cmd(498, {}, {}, 1),  Cmd(498), Cmd(212, {}, {"L"}), Cmd(0), Cmd(-1)};
    Game_Interpreter interp;
    interp.Start(&list, -1, -1);
    interp.loops = {{0, 0}, {1, 2000000000}};
    interp.line = 4;
    interp.currentCommand = &list[4];
    interp.CommandJumpToLabel();
    EXPECT_EQ(interp.line, 0);
    EXPECT_TRUE(interp.loops.empty());

    // Without a label before it, the first one after it.
    list[0] = Cmd(212, {}, {"other"});
    interp.loops = {{0, 0}, {1, 2000000000}};
    interp.line = 4;
    interp.CommandJumpToLabel();
    EXPECT_EQ(interp.line, 7);
    EXPECT_TRUE(interp.loops.empty());

    // No label at all: nothing changes.
    list[7] = Cmd(212, {}, {"none"});
    interp.line = 4;
    interp.loops = {{0, 0}, {1, 5}};
    interp.CommandJumpToLabel();
    EXPECT_EQ(interp.line, 4);
    EXPECT_EQ(interp.loops.size(), 2u);
}

// The run-time search and the accelerator's precomputed pairs leave the same loop stack and line.
TEST_F(EventCallTest, RunTimeLabelSearchAndPrecomputedPairsAgree) {
    // Each layout lists commands, the line of the jump, 213, and the indents of the loops pushed
    // before the jump, to match the loops open at that line.
    struct Layout {
        const char* name;
        CommandList list;
        int32_t jumpLine;
        std::vector<int32_t> openIndents;  // loops open at the jump
    };
    std::vector<Layout> layouts = {
        {"into counted", {Cmd(213, {}, {"L"}), Cmd(179, {4}), Cmd(212, {}, {"L"}, 1), Cmd(498), Cmd(-1)}, 0, {}},
        {"into endless in counted",
         {Cmd(213, {}, {"L"}), Cmd(179, {4}), Cmd(170, {}, {}, 1), Cmd(212, {}, {"L"}, 2), Cmd(498, {}, {}, 1),
          Cmd(498), Cmd(-1)},
         0,
         {}},
        {"back out of two",
         {Cmd(212, {}, {"L"}), Cmd(170), Cmd(179, {3}, {}, 1), Cmd(213, {}, {"L"}, 2), Cmd(498, {}, {}, 1),
          Cmd(498), Cmd(-1)},
         3,
         {0, 1}},
        {"back into a closed loop",
         {Cmd(170), Cmd(212, {}, {"L"}, 1), Cmd(498), Cmd(179, {2}), Cmd(213, {}, {"L"}, 1), Cmd(498), Cmd(-1)},
         4,
         {0}},
        {"forward across a sibling loop",
         {Cmd(213, {}, {"L"}), Cmd(170), Cmd(171, {}, {}, 1), Cmd(498), Cmd(212, {}, {"L"}), Cmd(-1)},
         0,
         {}},
        {"missing", {Cmd(213, {}, {"L"}), Cmd(212, {}, {"M"}), Cmd(-1)}, 0, {}},
    };
    // AccelerateCommonEvents works on g_CommonEvents[0] in place, so that copy carries the
    // precomputed jump lines while layout.list keeps the plain form.
    for (Layout& layout : layouts) {
        g_CommonEvents[0].commands = layout.list;
        AccelerateCommonEvents();
        CommandList& fast = g_CommonEvents[0].commands;
        // Every layout except "missing" must get precomputed targets on its jump command;
        // "missing" must get none.
        EXPECT_EQ(fast[static_cast<size_t>(layout.jumpLine)].jumpLines().empty(), std::string(layout.name) == "missing")
            << layout.name;

        Game_Interpreter plain;
        Game_Interpreter precomputed;
        // Both interpreters get the same loop stack, start line and jump, so any difference comes
        // only from how the target is found.
        for (auto [interp, list] : {std::pair{&plain, &layout.list}, std::pair{&precomputed, &fast}}) {
            interp->Start(list, -1, 0);
            for (int32_t indent : layout.openIndents) {
                // The count 7 is arbitrary; only the entries that remain are compared.
                interp->PushLoop(indent, 7);
            }
            interp->line = layout.jumpLine;
            interp->currentCommand = &(*list)[static_cast<size_t>(layout.jumpLine)];
            interp->CommandJumpToLabel();
        }
        EXPECT_EQ(plain.line, precomputed.line) << layout.name;
        EXPECT_TRUE(plain.loops == precomputed.loops) << layout.name;
    }
}

// A page call of a map event with no current page runs an empty child: it ends at once and the
// caller goes on in the same frame.
TEST_F(EventCallTest, PageCallOfAnEmptyCurrentPageGoesOnAtOnce) {
    // A newly made Game_Event has pageIndex -1, meaning no current page.
    g_Map.events = {Game_Event(3)};
    ASSERT_EQ(g_Map.events[0].pageIndex, -1);
    int32_t after = 0;
    // The target 3 with page -1 calls map event 3's current page.
    CommandList list = {Cmd(210, {3, -1}), dunro_test::Increment(&after), Cmd(-1)};
    dunro_test::BindLiterals(list);
    Game_Interpreter interp;
    interp.Setup(false);
    interp.Start(&list, 3, -1);
    // A single Frame is enough: the child ends at once and the increment after the call runs in
    // the same frame.
    Frame(interp);
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(interp.IsRunning());
    EXPECT_TRUE(interp.children.empty());
    // The map's events are cleared so later tests start with no map events.
    g_Map.events.clear();
}

// --- Inserted common events (300) ---

class InsertCommonTest : public EventCallTest {
protected:
    // The game folder is set to the current directory because the files below are written with
    // relative paths. Any Common folder or x.common left from an earlier run is deleted first, so
    // the read happens fresh.
    void SetUp() override {
        EventCallTest::SetUp();
        // The files are written here; an earlier suite may have left the game folder elsewhere.
        SetGameFolderForTest(fs::current_path().string() + "/");
        fs::remove_all("Common");
        fs::remove("x.common");
    }
    // Writes a common event file with one record per name. cut removes that many bytes from the
    // end to produce a truncated file.
    static void WriteCommonFile(const std::string& path, std::vector<std::string> names, size_t cut = 0) {
        std::vector<dunro_test::CommonEventRecordFixture> records;
        for (const std::string& name : names) records.push_back(dunro_test::NamedCommonEvent(name, 0));
        std::vector<uint8_t> bytes = dunro_test::CommonFileBytes(records);
        if (cut > 0) bytes.resize(bytes.size() - cut);
        dunro_test::WriteBytesFile(fs::path(path), bytes);
    }
    // word is the argument word placed after the first argument 0, and name is the text that 300
    // resolves.
    static void RunInsert(Game_Interpreter& interp, const std::string& name, int32_t word = 0) {
        SetList(0, {Cmd(300, {0, word}, {name}), Cmd(-1)});
        RunFirst(interp, 0);
    }
};

// An expanded name is read as the common event sees it: no map event, even where one runs it.
TEST_F(InsertCommonTest, ExpandedNamesSeeNoMapEvent) {
    // With the name index rebuilt, event 3 answers to "3" and event 4 to "999990". A name read
    // from map event 5 would therefore call 3, and a name read with no map event calls 4.
    g_CommonEvents[3].name = "3";
    g_CommonEvents[4].name = "999990";  // self variable 0 of "no event" names the literal 999,990
    RebuildCommonEventNameIndex();
    // 1000000 + 10 * 5 is the code the test uses for map event 5's self variable 0, set to 3 so
    // that reading it through the map event would call event 3.
    g_Variables.SetValue(1000000 + 10 * 5, 3);  // map event 5's self variable 0
    // Bit 8 of the word has the name expanded before lookup.
    CommandList list = {Cmd(300, {0, 1 << 8}, {"\\self[0]"}), Cmd(-1)};
    Game_Interpreter interp;
    interp.isMain = 1;
    interp.Start(&list, 5, -1);
    g_GameState.currentInterpreter = &interp;
    interp.ExecuteCommands();
    EXPECT_EQ(CalledIndex(interp), 4);
}

// An unknown plain name calls nothing and, even on the main interpreter, writes no report.
TEST_F(InsertCommonTest, PlainNamesCallKnownEventsOnly) {
    g_CommonEvents[3].name = "three";
    RebuildCommonEventNameIndex();
    Game_Interpreter interp;
    interp.isMain = 1;
    RunInsert(interp, "unknown");
    EXPECT_TRUE(interp.children.empty());
    EXPECT_TRUE(g_GameState.lastErrorText.empty());

    // N = 1: the argument goes to the callee; literal text m is text m + 1.
    SetList(0, {Cmd(300, {0, 1 | (1 << 4) | (1 << 12), 31}, {"three", "arg text"}), Cmd(-1)});
    RunFirst(interp, 0);
    EXPECT_EQ(CalledIndex(interp), 3);
    EXPECT_EQ(g_Variables.commonSelfValues[3][0], 31);
    EXPECT_EQ(g_Variables.commonSelfStrings[3][0], "arg text");
    // A plain name only looks up existing events, so the list of ten is unchanged.
    EXPECT_EQ(g_CommonEvents.size(), 10);
}

// Unlike 210, an insert at depth 501 still creates the child at 502. It only adds a report, and
// only when the depth is above 500.
TEST_F(InsertCommonTest, AboveDepthFiveHundredItReportsAndStillCalls) {
    g_CommonEvents[3].name = "three";
    RebuildCommonEventNameIndex();
    for (int depth : {500, 501}) {
        g_GameState.lastErrorText.clear();
        Game_Interpreter interp;
        interp.isMain = 1;
        interp.depth = depth;
        RunInsert(interp, "three");
        ASSERT_EQ(CalledIndex(interp), 3) << depth;
        EXPECT_EQ(interp.children.front().depth, depth + 1);
        EXPECT_EQ(g_GameState.lastErrorText.find("Common instertion") != std::string::npos, depth > 500) << depth;
    }
}

// The file's two records are appended at indexes 10 and 11. The path is cached with the first new
// index, each record's name goes into the name index, and the self variable tables grow to twelve
// events of 100 values and 5 texts.
TEST_F(InsertCommonTest, CommonFileIsReadOnceThenServedFromTheCache) {
    WriteCommonFile("Common/x.common", {"first", "second"});
    Game_Interpreter interp;
    interp.isMain = 1;
    RunInsert(interp, "Common/x.common");
    ASSERT_EQ(g_CommonEvents.size(), 12);
    EXPECT_EQ(CalledIndex(interp), 10);
    EXPECT_EQ(g_CommonEventNameCache.at("Common/x.common"), 10);
    EXPECT_EQ(g_CommonEventNameIndex.at("second"), 11);
    ASSERT_EQ(g_Variables.commonSelfValues.size(), 12u);
    EXPECT_EQ(g_Variables.commonSelfValues[11].size(), 100u);
    EXPECT_EQ(g_Variables.commonSelfStrings[11].size(), 5u);

    // With the folder deleted, the second insert can only succeed through g_CommonEventNameCache,
    // and it must add no further events.
    fs::remove_all("Common");
    Game_Interpreter again;
    again.isMain = 1;
    RunInsert(again, "Common/x.common");
    EXPECT_EQ(g_CommonEvents.size(), 12);
    EXPECT_EQ(CalledIndex(again), 10);
}

// A read is refused when the interpreter is not main, the path leaves the folder, the file is
// missing, or it is cut 5 bytes short. In every case nothing is appended, called or cached, and
// only the non-main case reports.
TEST_F(InsertCommonTest, RefusedReadsDoNothing) {
    WriteCommonFile("Common/x.common", {"a"});
    WriteCommonFile("Common/cut.common", {"a", "b"}, 5);
    struct Case {
        const char* name;
        uint8_t isMain;
        bool reports;
    };
    for (const Case& k : {Case{"Common/x.common", 0, true}, Case{"../x.common", 1, false},
                          Case{"Common/missing.common", 1, false}, Case{"Common/cut.common", 1, false}}) {
        g_GameState.lastErrorText.clear();
        Game_Interpreter interp;
        interp.isMain = k.isMain;
        RunInsert(interp, k.name);
        EXPECT_EQ(g_CommonEvents.size(), 10) << k.name;
        EXPECT_TRUE(interp.children.empty()) << k.name;
        EXPECT_TRUE(g_CommonEventNameCache.empty()) << k.name;
        EXPECT_EQ(g_GameState.lastErrorText.empty(), !k.reports) << k.name;
    }
}

// Reading a file while interpreters run common events: every caller, parallel event and auto-start
// entry still points at a live list.
TEST_F(InsertCommonTest, RunningListsSurviveAnInsertedFile) {
    // Common event 2 calls 1, and 1 inserts the file, which adds an element to g_CommonEvents
    // while 2's list, the parallel event 3 and the auto-start entry for 4 all point into it.
    WriteCommonFile("Common/x.common", {"new"});
    int32_t parallelPasses = 0;
    int32_t callerAfter = 0;
    SetList(1, {Cmd(300, {0, 0}, {"Common/x.common"}), Cmd(-1)});
    SetList(2, {Cmd(210, {500001, 0}), Increment(&callerAfter, 0), Cmd(-1)});
    SetList(3, {Increment(&parallelPasses, 0), Cmd(-1)});
    BindLiterals(g_CommonEvents[2].commands);
    BindLiterals(g_CommonEvents[3].commands);
    g_CommonEvents[3].trigger = 0x03;
    g_CommonEvents[4].trigger = 0x01;

    Game_Interpreter main;
    main.Setup(true);
    // Only event 4 has trigger 0x01, which is collected as auto-start; event 3's 0x03 is not.
    ASSERT_EQ(main.autoStartEvents.size(), 1u);
    // The parallel event runs once before the insert and once after, so both passes must count.
    ParallelCommonEvent parallel(3);
    parallel.Update();
    main.Start(&g_CommonEvents[2].commands, -1, 2);
    RunToEnd(main);
    // The frame's command count is zeroed before the second update of the parallel event.
    g_GameState.commandsPerFrame = 0;
    parallel.Update();

    EXPECT_EQ(g_CommonEvents.size(), 11);
    EXPECT_EQ(callerAfter, 1);
    EXPECT_EQ(parallelPasses, 2);
    // After the growth, the auto-start entry must still equal the current address of event 4.
    EXPECT_EQ(main.autoStartEvents[0], &g_CommonEvents[4]);
}

}  // namespace
