// Map events: page choice and refresh, triggers, the erase fade, parallel pages, loop wrap, event
// calls and the main interpreter's pick of a starting event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "support/event_fixture.h"

namespace {

using dunro_test::Cmd;
using dunro_test::EventFixture;
using dunro_test::MakePage;
using dunro_test::Move;
using dunro_test::Route;

// Base id of the variables these commands change; kV + n is the variable read back as Variable(n).
constexpr int32_t kV = dunro_test::kVariable0;
constexpr int32_t kAdd = 1 << 8;  // variable operation "+="

class GameEventTest : public EventFixture {
protected:
    // Zeroes the per-frame command count before each main interpreter update, so each frame counts
    // its commands from zero.
    static void RunMain(int frames) {
        for (int i = 0; i < frames; ++i) {
            g_GameState.commandsPerFrame = 0;
            MainInterpreter()->Update();
        }
    }
};

TEST_F(GameEventTest, RefreshPicksTheHighestPageWhoseConditionsHold) {
    struct Case {
        const char* what;
        int32_t v0, v1;
        int expectedPage;
    };
    // Page 0 depends on variable 0 and page 1 on variable 1; when both conditions hold, the higher
    // page wins.
    const Case cases[] = {
        {"none holds", 0, 0, -1},
        {"only page 0", 1, 0, 0},
        {"pages 0 and 1: the higher wins", 1, 1, 1},
        {"only page 1", 0, 1, 1},
    };
    for (const Case& c : cases) {
        UseMap(20, 15);
        SetVariable(0, c.v0);
        SetVariable(1, c.v1);
        // The triggers 3 and 4 show which page was picked, since the checks expect the trigger to
        // be the page index plus 3.
        std::vector<EventPage> pages = {MakePage(3, {Cmd(0)}, true, 0, 1), MakePage(4, {Cmd(0)}, true, 1, 1)};
        Game_Event& e = AddMapEvent(1, 3, 3, pages);
        EXPECT_EQ(e.pageIndex, c.expectedPage) << c.what;
        // With no page, the event has no graphic, walks through everything, has trigger 0 and has
        // no commands.
        if (c.expectedPage < 0) {
            EXPECT_FALSE(e.HasGraphic()) << c.what;
            EXPECT_EQ(e.through, 1) << c.what;
            EXPECT_EQ(e.trigger, 0) << c.what;
            EXPECT_TRUE(e.Commands().empty()) << c.what;
        } else {
            EXPECT_EQ(e.trigger, c.expectedPage + 3) << c.what;
            EXPECT_EQ(e.Commands().size(), 2u) << c.what;
            EXPECT_EQ(e.through, 0) << c.what;
        }
    }
}

TEST_F(GameEventTest, RefreshKeepsTheSamePageAndTurnsOnlyForANewPageDirection) {
    SetVariable(0, 0);
    EventPage first = MakePage(0, {Cmd(0)});
    first.route.moveType = 1;
    first.route.commands = {Move(2), Move(2), Move(2)};
    EventPage second = MakePage(0, {Cmd(0)}, true, 0, 1);  // same page direction (down)
    EventPage third = MakePage(0, {Cmd(0)}, true, 0, 2);
    third.direction = 8;
    Game_Event& e = AddMapEvent(1, 3, 3, {first, second, third});
    ASSERT_EQ(e.pageIndex, 0);
    // Turning left gives direction 4, and route position 2 is set by hand. A refresh that kept the
    // page can then be told from one that reset it.
    e.TurnLeft();
    e.routePosition = 2;
    e.Start();
    ASSERT_TRUE(e.starting);

    // The same page stays chosen, so direction, route position and the starting flag are all kept.
    e.Refresh();
    EXPECT_EQ(e.direction, 4);
    EXPECT_EQ(e.routePosition, 2);
    EXPECT_TRUE(e.starting);

    SetVariable(0, 1);
    // A new page resets the route position and clears starting. The direction stays 4 because page
    // 1's direction matches page 0's.
    e.Refresh();
    EXPECT_EQ(e.pageIndex, 1);
    EXPECT_EQ(e.direction, 4) << "the page direction did not change";
    EXPECT_EQ(e.routePosition, 0);
    EXPECT_FALSE(e.starting);

    // A page whose direction differs does turn it.
    SetVariable(0, 2);
    e.Refresh();
    EXPECT_EQ(e.direction, 8);
}

TEST_F(GameEventTest, RefreshDuringAForcedRoutePutsThePageRouteAside) {
    EventPage page = MakePage(0);
    page.route.commands = {Move(8), Move(9)};
    Game_Event& e = AddMapEvent(1, 3, 3, {page, MakePage(0, {}, true, 0, 1)});
    // The forced route's first command has code 36, and its second carries the argument 100.
    e.StartForcedMoveRoute(Route({Move(36), Move(47, {100})}));
    ASSERT_EQ(e.forcedRoute, 1);
    SetVariable(0, 1);
    // Changing to page 1 mid-route keeps the forced route running. Page 1's route, which has no
    // commands, is stored as the saved route.
    e.Refresh();
    EXPECT_EQ(e.forcedRoute, 1);
    EXPECT_EQ(e.route.commands.size(), 2u);
    EXPECT_EQ(e.route.commands[0].code, 36) << "the forced route goes on";
    EXPECT_TRUE(e.savedRoute.commands.empty()) << "page 1's route (empty) is the saved one";
}

TEST_F(GameEventTest, AutoStartNeedsAPageAndNoFade) {
    // Trigger 1 starts the event as soon as its page is chosen.
    Game_Event& e = AddMapEvent(1, 3, 3, {MakePage(1)});
    EXPECT_TRUE(e.starting) << "the refresh that chose the page starts it";
    e.ClearStarting();
    e.Update();
    EXPECT_TRUE(e.starting) << "every update starts it again";

    e.ClearStarting();
    e.StartErase(30);
    e.Update();
    EXPECT_FALSE(e.starting) << "not while it fades out";

    EventPage noCommands = MakePage(1);
    noCommands.commands.clear();
    Game_Event& empty = AddMapEvent(2, 5, 3, {noCommands});
    empty.ClearStarting();
    empty.Update();
    EXPECT_FALSE(empty.starting) << "no commands";
}

TEST_F(GameEventTest, EventTouchByOverlapWithoutGraphicAndByWalkingIntoThePlayer) {
    Stand(g_Player, 8, 6);
    // Map coordinates are doubled here, so the event at (4, 3) stands on the player's (8, 6).
    // Without a graphic it starts by overlap.
    Game_Event& ghost = AddMapEvent(1, 4, 3, {MakePage(4, {}, false)});
    EXPECT_TRUE(ghost.starting) << "the player stands on it";

    EventPage walker = MakePage(4);
    walker.route.moveType = 1;
    walker.route.moveFrequency = 1;
    walker.route.commands = {Move(0)};  // step down
    // Steps down each time a step is due; setting framesSinceStep to 21 makes the next one due.
    Game_Event& e = AddMapEvent(2, 4, 2, {walker});  // (8, 4)
    Stand(g_Player, 8, 4);
    e.Update();
    EXPECT_FALSE(e.starting) << "an event with a graphic does not start by overlap";
    Stand(g_Player, 8, 5);  // one half row below
    e.framesSinceStep = 21;
    ASSERT_TRUE(e.IsStepDue());
    e.Update();
    // The player at (8, 5) is in the way, so the event stays at (8, 4) and starts because it
    // walked into the player.
    EXPECT_EQ(e.y, 4) << "the player blocks the step";
    EXPECT_EQ(e.x, 8);
    EXPECT_TRUE(e.starting) << "walking into the player";

    // While the main interpreter runs, nothing starts.
    e.ClearStarting();
    CommandList busy = {Cmd(0), Cmd(-1)};
    // With the main interpreter running a list, the same blocked step no longer starts the event.
    MainInterpreter()->Start(&busy, -1, -1);
    e.framesSinceStep = 21;
    e.routePosition = 0;
    e.Update();
    EXPECT_FALSE(e.starting);
}

TEST_F(GameEventTest, EraseCommandFadesOutAndErasesOnTheThirtyFirstUpdate) {
    Game_Event& e = AddMapEvent(7, 3, 3, {MakePage(0)});
    // Command 173 with 7 and 30 fades event 7 out over 30 updates.
    CommandList list = {Cmd(173, {7, 30}), Cmd(-1)};
    MainInterpreter()->Start(&list, -1, -1);
    RunMain(1);
    ASSERT_EQ(e.eraseDuration, 30);
    std::vector<int> opacities;
    for (int update = 1; update <= 30; ++update) {
        e.Update();
        opacities.push_back(e.opacity);
        EXPECT_EQ(e.erased, 0) << update;
    }
    // The opacity follows 255 * frames left / 30, so the first update gives 246 and the thirtieth
    // gives 0.
    EXPECT_EQ(opacities.front(), 255 * 29 / 30);
    EXPECT_EQ(opacities.back(), 0);
    e.Update();
    EXPECT_EQ(e.erased, 1);
    EXPECT_EQ(e.pageIndex, -1);
    EXPECT_FALSE(e.HasGraphic());
    // The thirty-first update erases the event, clears its page and takes 255 / 30 = 8 off once
    // more, leaving -8.
    EXPECT_EQ(e.opacity, -8) << "one subtraction past the end";

    // A fade of 0 frames hides at once.
    Game_Event& quick = AddMapEvent(8, 5, 3, {MakePage(0)});
    // A duration of 0 sets opacity 0 at once, and the next update erases.
    quick.StartErase(0);
    EXPECT_EQ(quick.opacity, 0);
    quick.Update();
    EXPECT_EQ(quick.erased, 1);
}

TEST_F(GameEventTest, ParallelPageRestartsFromTheTopAlsoOffScreen) {
    // An 80 by 60 map with the event at (75, 55) keeps it off the screen, yet its parallel page
    // still runs.
    UseMap(80, 60);
    // Line 0 counts starts, line 1 waits a tick, line 2 counts ends.
    CommandList page = {Cmd(121, {kV + 1, 1, 0, kAdd}), Cmd(180, {1}), Cmd(121, {kV + 2, 1, 0, kAdd})};
    Game_Event& e = AddMapEvent(1, 75, 55, {MakePage(2, page)});
    // Trigger 2 gives the event one interpreter of its own, marked parallel and not main.
    ASSERT_EQ(e.interpreters.size(), 1u);
    EXPECT_EQ(e.interpreters.front().isParallel, 1);
    EXPECT_EQ(e.interpreters.front().isMain, 0);
    for (int frame = 0; frame < 6; ++frame) {
        g_GameState.commandsPerFrame = 0;
        e.Update();
    }
    // Six frames allow at least two passes. Starts may run ahead of ends by at most the pass in
    // progress.
    EXPECT_GE(Variable(1), 2);
    EXPECT_GE(Variable(2), 2);
    EXPECT_LE(Variable(1) - Variable(2), 1) << "each start runs to its end";

    // A page that is not parallel has no interpreter.
    Game_Event& plain = AddMapEvent(2, 3, 3, {MakePage(0, page)});
    EXPECT_TRUE(plain.interpreters.empty());
}

TEST_F(GameEventTest, ACopiedParallelEventRunsItsOwnCommands) {
    CommandList page = {Cmd(180, {2}), Cmd(121, {kV + 3, 1, 0, kAdd})};
    // Built straight from a record, so the original can be freed while its copies go on running.
    auto original = std::make_unique<Game_Event>(1, [&] {
        MapEventData record;
        record.id = 1;
        record.pages = {MakePage(2, page)};
        return record;
    }());
    // The first update starts the page, which then waits 2 frames.
    original->Update();
    ASSERT_TRUE(original->interpreters.front().IsRunning());

    Game_Event copy(*original);
    Game_Event assigned(5);
    assigned = *original;
    original.reset();
    for (Game_Event* e : {&copy, &assigned}) {
        // Each copy's interpreter points at its own commands, not at the freed original's.
        EXPECT_EQ(e->interpreters.front().commands, &e->Commands());
        for (int frame = 0; frame < 4; ++frame) {
            g_GameState.commandsPerFrame = 0;
            e->Update();
        }
    }
    // Each copy adds 1 once its wait ends, giving 2 in all.
    EXPECT_EQ(Variable(3), 2) << "both copies went on from the wait";
}

TEST_F(GameEventTest, LoopingMapWrapsAnEventSteppingOffTheLeftEdge) {
    UseMap(20, 15, true);
    Game_Event& e = AddMapEvent(1, 0, 3, {MakePage(0)});
    // Stepping left from x 0 sets x to -1; the next update wraps it.
    e.MoveLeft(false);
    ASSERT_EQ(e.x, -1);
    e.Update();
    // A 20-tile map spans 40 half tiles, so -1 wraps to 39, and realX moves by 20 * 32 * 4 = 2560
    // quarter pixels.
    EXPECT_EQ(e.x, 39);
    const int32_t eased = 0 - 8;  // speed 3 eases 8 quarter pixels a tick
    EXPECT_EQ(e.realX, eased + 20 * 32 * 4);

    // Vertically only once the drawn position has arrived.
    Game_Event& v = AddMapEvent(2, 3, 0, {MakePage(0)});
    v.MoveUp(false);
    v.Update();
    EXPECT_EQ(v.y, -1);
    // The y wrap waits until realY reaches its target, so updates repeat until y is no longer
    // negative, at most 8 times.
    for (int i = 0; i < 8 && v.y < 0; ++i) v.Update();
    // 15 tiles give 30 half rows, so -1 wraps to 29, and realY settles at 29 * 64.
    EXPECT_EQ(v.y, 29);
    EXPECT_EQ(v.realY, 29 * 64);
}

TEST_F(GameEventTest, PageCallsAndReservationsReachRealPages) {
    CommandList zero = {Cmd(121, {kV + 4, 1, 0, kAdd})};
    CommandList one = {Cmd(121, {kV + 5, 10, 0, kAdd})};
    // Page 1's condition value of 99 keeps page 0 active.
    Game_Event& e = AddMapEvent(3, 3, 3, {MakePage(0, zero), MakePage(0, one, true, 0, 99)});
    ASSERT_EQ(e.pageIndex, 0);

    // Command 210 calls a page of event 3, and 211 sets the event starting. The wait keeps the
    // list from ending within the frame.
    CommandList list = {Cmd(210, {3, 1}), Cmd(210, {3, -1}), Cmd(210, {3, 2}), Cmd(211, {3, 1}), Cmd(180, {5}),
                        Cmd(-1)};
    MainInterpreter()->Start(&list, -1, -1);
    RunMain(1);
    // Pages count from 0, so 210 with page 1 adds 10 through page 1's commands.
    EXPECT_EQ(Variable(5), 10) << "page 1 although page 0 is active";
    // Page -1 runs page 0 once. Page 2 is past the two pages and adds nothing, as variable 4
    // shows.
    EXPECT_EQ(Variable(4), 1) << "a negative page is the current one";
    EXPECT_TRUE(e.starting) << "211 with a page in range";

    e.ClearStarting();
    // Page 2 of event 3 and any page of event 4, which this map does not have, leave the starting
    // flag clear.
    CommandList outOfRange = {Cmd(211, {3, 2}), Cmd(211, {4, 0}), Cmd(-1)};
    MainInterpreter()->Start(&outOfRange, -1, -1);
    RunMain(1);
    EXPECT_FALSE(e.starting);
}

TEST_F(GameEventTest, MainInterpreterTakesTheFirstStartingEvent) {
    // The player at (6, 12) is below event 2 at (6, 2), so facing the player means direction 2.
    Stand(g_Player, 6, 12);
    CommandList counted = {Cmd(121, {kV + 6, 1, 0, kAdd}), Cmd(180, {5})};
    CommandList held = {Cmd(121, {kV + 6, 10, 0, kAdd}), Cmd(180, {1000})};
    Game_Event& fading = AddMapEvent(1, 3, 3, {MakePage(0, counted)});
    Game_Event& action = AddMapEvent(2, 3, 1, {MakePage(0, counted)});
    Game_Event& autoStart = AddMapEvent(3, 5, 1, {MakePage(1, held)});
    // Event 1 is starting but fading out, so the interpreter skips it and takes event 2.
    fading.Start();
    fading.StartErase(10);
    fading.starting = true;
    action.Start();
    action.direction = 8;

    RunMain(1);
    // Only event 2 has run so far: its first command added 1, and its wait of 5 holds.
    EXPECT_EQ(Variable(6), 1);
    EXPECT_EQ(MainInterpreter()->mapEventId, 2);
    EXPECT_FALSE(action.starting);
    EXPECT_EQ(action.direction, 2) << "faces the player while it runs";
    EXPECT_TRUE(fading.starting) << "a fading event is passed over";

    RunMain(10);
    EXPECT_EQ(action.direction, 8) << "turned back when it ended";
    // After event 2 ends, event 3 runs and adds 10, then waits 1000 frames.
    EXPECT_EQ(Variable(6), 11);
    EXPECT_EQ(MainInterpreter()->mapEventId, 3);
    EXPECT_TRUE(autoStart.starting) << "an auto-start event keeps its flag";
}

TEST_F(GameEventTest, HalfTileShiftComesFromPageZero) {
    EventPage shifted = MakePage(0);
    shifted.route.options = 0xC0;  // half a tile up and left
    // Page 1 cannot be chosen, so page 0 holds both the shift and the active state. x 4 and y 5
    // would be 8 and 10; half a tile up and left gives 7 and 9, with realY following at 9 * 64.
    Game_Event& e = AddMapEvent(1, 4, 5, {shifted, MakePage(0, {}, true, 0, 99)});
    EXPECT_EQ(e.x, 7);
    EXPECT_EQ(e.y, 9);
    EXPECT_EQ(e.realY, 9 * 64);

    EventPage other = MakePage(0);
    other.route.options = 0xC0;
    // Here page 1 is chosen and carries the shift, but page 0 has none, so x stays 8.
    Game_Event& f = AddMapEvent(2, 4, 5, {MakePage(0), other});
    EXPECT_EQ(f.pageIndex, 1);
    EXPECT_EQ(f.x, 8) << "page 1 is active, but page 0 places it";
}

}  // namespace
