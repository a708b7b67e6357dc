// Move routes: the runner's timing, skips, repeats and ends, argument rewriting, the commands with
// edge values, and the random and approach movements of map events.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "services/random.h"
#include "support/event_fixture.h"

namespace {

using dunro_test::EventFixture;
using dunro_test::MakePage;
using dunro_test::Move;
using dunro_test::Route;

// Flag bits for the second argument of Route. With the repeat bit a forced route goes back to
// command 0 after its last one and never ends by itself. With the skip bit a blocked step is
// passed over instead of being tried again on each update.
constexpr uint8_t kRepeat = 1;
constexpr uint8_t kSkip = 2;

class MoveRouteTest : public EventFixture {
protected:
    // An idle event with a graphic on an open map, standing on half-tile (8, 8).
    static Game_Event& Idle(int32_t id = 1) {
        // AddMapEvent takes tile coordinates, and the event's x and y come out in half tiles, so
        // tile (4, 4) gives the (8, 8) that the tests below check.
        Game_Event& e = AddMapEvent(id, 4, 4, {MakePage(0)});
        return e;
    }
    // Updates until `done` holds; the number of updates, or -1 after `limit`.
    template <typename Done>
    static int UpdatesUntil(Game_Event& e, Done done, int limit = 200) {
        // Counting starts at 1, so the result is the number of Update calls up to and including
        // the one after which `done` first held. For example, 31 means it held after the 31st
        // update.
        for (int n = 1; n <= limit; ++n) {
            e.Update();
            if (done()) return n;
        }
        return -1;
    }
};

TEST_F(MoveRouteTest, WaitThenStepStartsOnTheFrameAfterTheWait) {
    Game_Event& e = Idle();
    // StartForcedMoveRoute runs the wait command itself, so the 30 frames are already set before
    // any update. The 30 updates count it down, and the step runs on the 31st.
    e.StartForcedMoveRoute(Route({Move(47, {30}), Move(0)}));
    EXPECT_EQ(e.routeWait, 30) << "the wait starts at once";
    EXPECT_EQ(UpdatesUntil(e, [&] { return e.y != 8; }), 31);
}

TEST_F(MoveRouteTest, SettingsRunInTheFrameOfTheMovementAndTheNextStepFollowsArrival) {
    Game_Event& e = Idle();
    // The three settings and the first step all run inside StartForcedMoveRoute, which stops at
    // the first movement. That is why x is already 9 before any update.
    e.StartForcedMoveRoute(Route({Move(29, {5}), Move(35), Move(2), Move(2)}));
    EXPECT_EQ(e.speed, 5);
    EXPECT_EQ(e.walkAnimation, 0);
    EXPECT_EQ(e.x, 9) << "the first step in the same call";
    const int n = UpdatesUntil(e, [&] { return e.x == 10; });
    ASSERT_GT(n, 0);
    // When x turns 10, realX is still at 9 * 64, the second step's starting point. So the second
    // step began in the same frame in which realX reached the first step's end.
    EXPECT_EQ(e.realX, 9 * 64) << "the second step starts in the frame the first one ends";
}

TEST_F(MoveRouteTest, BlockedStepsWithAndWithoutTheSkipFlag) {
    struct Case {
        const char* what;
        uint8_t flags;
    };
    // Each case calls UseMap again, so the wall and event of one case start over in the next.
    for (const Case& c : {Case{"skip", kSkip}, Case{"no skip", 0}}) {
        UseMap(20, 15);
        Wall(5, 4);  // half-columns 10 and 11 of rows 8 and 9
        Game_Event& e = Idle();
        e.route = Route({Move(8), Move(9), Move(10)});
        // A custom route stands at position 2 before the forced route starts. The skip case then
        // checks that it comes back with the same position and commands, and that savedRoute is
        // empty again.
        e.routePosition = 2;
        e.StartForcedMoveRoute(Route({Move(2), Move(2)}, c.flags));
        // With skip, the first blocked step is passed over during the start call, leaving position
        // 1. Each later update handles one more command, and the forced route ends after the
        // second.
        if (c.flags == kSkip) {
            EXPECT_EQ(e.routePosition, 1) << "one command per frame";
            e.Update();
            EXPECT_EQ(e.forcedRoute, 1);
            e.Update();
            EXPECT_EQ(e.forcedRoute, 0) << c.what;
            EXPECT_EQ(e.routePosition, 2) << "the custom route resumes where it was";
            EXPECT_EQ(e.route.commands.size(), 3u);
            EXPECT_TRUE(e.savedRoute.commands.empty());
            EXPECT_EQ(e.x, 8);
        } else {
            for (int i = 0; i < 5; ++i) e.Update();
            EXPECT_EQ(e.routePosition, 0) << c.what;
            EXPECT_EQ(e.forcedRoute, 1);
            // Without skip, five updates left the route still on command 0. Emptying the wall's
            // layer-0 cell opens the way, and the retried step succeeds on the very next update.
            g_Map.mapData.Cell(0, 5, 4) = MapData::kEmptyCell;
            e.Update();
            EXPECT_EQ(e.x, 9) << "moves as soon as the way is free";
            EXPECT_EQ(e.routePosition, 1);
        }
    }
}

TEST_F(MoveRouteTest, RepeatingRouteRestartsInTheFrameAfterItsLastMovement) {
    Game_Event& e = Idle();
    e.StartForcedMoveRoute(Route({Move(2)}, kRepeat));
    ASSERT_EQ(e.x, 9);
    // Arrival is the frame in which realX reaches x * 64 for the new x of 9.
    const int arrived = UpdatesUntil(e, [&] { return e.realX == 9 * 64; });
    ASSERT_GT(arrived, 0);
    EXPECT_EQ(e.x, 9) << "the arrival frame only goes back to command 0";
    EXPECT_EQ(e.routePosition, 0);
    e.Update();
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.forcedRoute, 1) << "a repeating forced route never ends by itself";
}

TEST_F(MoveRouteTest, RouteGivenMidStepWaitsForTheStepUnlessNoWait) {
    for (int noWait : {0, 1}) {
        UseMap(20, 15);
        // With moveRouteOption 0 the route waits for the running step down to arrive before its
        // first command. With 1 that command runs inside StartForcedMoveRoute, even while the
        // event is still mid step.
        g_SystemState.moveRouteOption = noWait;
        Game_Event& e = Idle();
        e.MoveDown(false);
        e.Update();
        ASSERT_TRUE(e.IsMoving());
        e.StartForcedMoveRoute(Route({Move(2)}));
        EXPECT_EQ(e.x, noWait != 0 ? 9 : 8) << noWait;
        if (noWait == 0) {
            const int n = UpdatesUntil(e, [&] { return e.x == 9; });
            EXPECT_GT(n, 0);
            EXPECT_EQ(e.realY, 9 * 64) << "after the step down has arrived";
        }
    }
}

TEST_F(MoveRouteTest, ArgumentsNamingThisEventAreRewritten) {
    struct Case {
        const char* what;
        bool onPlayer;
        int32_t argument;
        int32_t expectedOpacity;
        bool reports;
    };
    const Case cases[] = {
        {"this event's self variable 3 on event 5", false, 1100003, 42, false},
        {"a common self variable", false, 1600001, 0, true},
        {"this event's self variable on the player", true, 1100000, 0, true},
    };
    for (const Case& c : cases) {
        UseMap(20, 15);
        Game_Event& e = Idle(5);
        g_Variables.SetValue(1000053, 42);
        g_GameState.lastErrorText.clear();
        // The conditional operator needs one type for both branches, so the player is cast to
        // Game_Character&.
        Game_Character& who = c.onPlayer ? static_cast<Game_Character&>(g_Player) : e;
        who.StartForcedMoveRoute(Route({Move(45, {c.argument})}));
        EXPECT_EQ(who.opacity, c.expectedOpacity) << c.what;
        // A case reports when lastErrorText is not empty. The inner block then clears it and
        // checks that a second run of the same command reports again.
        EXPECT_EQ(!g_GameState.lastErrorText.empty(), c.reports) << c.what;
        if (c.reports) {
            // Each run reports again.
            g_GameState.lastErrorText.clear();
            who.StartForcedMoveRoute(Route({Move(45, {c.argument})}));
            EXPECT_FALSE(g_GameState.lastErrorText.empty()) << c.what;
        }
    }

    // The target of 28 and 55 is rewritten too; 55 wraps at 32 bits.
    Game_Event& e = g_Map.events.back();
    g_Variables.SetValue(1000051, INT32_MAX);
    e.StartForcedMoveRoute(Route({Move(28, {1100002, 7}), Move(55, {1100001, 1})}));
    g_Map.needsRefresh = 0;
    EXPECT_EQ(g_Variables.GetValue(1000052), 7);
    // Adding 1 to INT32_MAX wraps to INT32_MIN instead of being undefined.
    EXPECT_EQ(g_Variables.GetValue(1000051), INT32_MIN);
}

TEST_F(MoveRouteTest, SettingCommandsTakeTheirValues) {
    Game_Event& e = Idle();
    // Move(200) is not a known code and is passed over. Every other command is a setting, so all
    // of them run inside the start call and the route ends there.
    e.StartForcedMoveRoute(Route({Move(30, {32767}), Move(45, {300}), Move(49), Move(58, {12}), Move(36), Move(200),
                                  Move(38), Move(40), Move(31, {-5})}));
    EXPECT_EQ(e.frequency, 32767);
    EXPECT_EQ(e.opacity, 255) << "clamped";
    EXPECT_EQ(e.stepWidth, 2);
    EXPECT_EQ(e.height, 12);
    EXPECT_EQ(e.directionFix, 1);
    EXPECT_EQ(e.through, 1) << "an unknown code is passed over";
    EXPECT_EQ(e.alwaysOnTop, 1);
    EXPECT_EQ(e.animationSpeed, -5) << "stored raw";
    EXPECT_EQ(e.forcedRoute, 0) << "all settings: the route ends in the same call";

    // The largest frequency gives a threshold beyond int32: never due, and no overflow.
    e.moveType = 2;
    // With a frequency of 32767, the threshold that framesSinceStep is compared with lies beyond
    // int32. One frame short of INT32_MAX is therefore not due, and an update must neither step
    // nor overflow the counter.
    e.framesSinceStep = INT32_MAX - 1;
    EXPECT_FALSE(e.IsStepDue());
    const int32_t x = e.x;
    const int32_t y = e.y;
    e.Update();
    EXPECT_EQ(e.x, x);
    EXPECT_EQ(e.y, y);
}

// Routes read from files stop at 32,767 commands; one built longer, or a saved position off the
// route, must still never be read outside its list.
TEST_F(MoveRouteTest, APositionOffTheRouteIsNeverRead) {
    Game_Event& e = Idle();
    // 32,768 copies of the same setting without the repeat bit. Starting at 32,760, one run goes
    // through settings until the position passes the end of the list. The forced route must stay
    // active without a command being read past the list.
    e.route.commands.assign(32768, Move(42));
    e.route.routeFlags = 0;
    e.forcedRoute = 1;
    e.routePosition = 32760;
    e.RunMoveRoute();  // the setting at 32,767 carries the position past what 16 bits hold
    EXPECT_EQ(e.forcedRoute, 1);
    e.Update();
    EXPECT_EQ(e.forcedRoute, 1);

    // A negative position, or one past the single command, runs nothing. The event stays on row 8
    // and the position is left as it was.
    for (int16_t position : {int16_t{-1}, int16_t{3}, int16_t{INT16_MIN}}) {
        e.route = Route({Move(0)});
        e.routePosition = position;
        e.RunMoveRoute();
        EXPECT_EQ(e.y, 8) << position;
        EXPECT_EQ(e.routePosition, position);
    }
}

// Two random codes in one route command draw in argument order: the jump's x takes the first.
TEST_F(MoveRouteTest, RandomArgumentsDrawInArgumentOrder) {
    Game_Event& e = Idle();
    const int32_t x = e.x, y = e.y;
    // Reseeding, taking the two draws the jump will need, and then reseeding again lets the route
    // see the same sequence, so dx and dy show which argument drew first.
    NextRandom(2, 4242);
    const auto dx = static_cast<int32_t>(static_cast<uint32_t>(NextRandom(0)) % 4);
    const auto dy = static_cast<int32_t>(static_cast<uint32_t>(NextRandom(0)) % 4);
    ASSERT_NE(dx, dy) << "the seed must tell the orders apart";
    NextRandom(2, 4242);
    e.StartForcedMoveRoute(Route({Move(21, {8000003, 8000003})}));
    e.Update();
    EXPECT_EQ(e.x, x + dx * e.stepWidth);
    EXPECT_EQ(e.y, y + dy * e.stepWidth);
}

TEST_F(MoveRouteTest, ApproachInPageRouteStartsAnEventTouchEventButNotInAForcedRoute) {
    for (bool forced : {false, true}) {
        UseMap(20, 15);
        // The player stands a half row below the event's (8, 8), so the event's step toward it is
        // blocked.
        Stand(g_Player, 8, 9);
        EventPage page = MakePage(4);
        page.route.moveType = 1;
        page.route.moveFrequency = 1;
        page.route.commands = {Move(17)};
        Game_Event& e = AddMapEvent(1, 4, 4, {page});  // (8, 8), the player a half row below
        ASSERT_FALSE(e.starting);
        if (forced) {
            e.StartForcedMoveRoute(Route({Move(17)}));
        } else {
            // Setting the counter past the 20 ticks makes the page route's step due on this very
            // update.
            e.framesSinceStep = 21;
            e.Update();
        }
        EXPECT_EQ(e.starting, !forced) << forced;
        EXPECT_EQ(e.y, 8) << "the player blocks it";
    }
}

TEST_F(MoveRouteTest, RandomMovementDecidesEveryTwentyTicksFourOneOne) {
    UseMap(200, 200);
    NextRandom(2, 12345);
    int random = 0, forward = 0, waits = 0;
    EventPage page = MakePage(0);
    page.route.moveType = 2;
    page.route.moveFrequency = 1;
    Game_Event& e = AddMapEvent(1, 100, 100, {page});
    for (int decision = 0; decision < 600; ++decision) {
        Stand(e, 200, 200);
        e.direction = 6;
        e.framesSinceStep = 0;
        // NextRandom(1) returns the current seed. Drawing once and reseeding with it lets the test
        // know the value r that the event will draw on its decision frame.
        const int seed = NextRandom(1);
        const int r = NextRandom(0) % 6;
        NextRandom(2, seed);
        // Twenty updates move nothing, and the 21st makes the decision. r mod 6 picks 0 to 3 for a
        // random step, 4 for a step forward (right, since the direction is 6) and 5 for a wait,
        // which resets framesSinceStep.
        for (int tick = 1; tick <= 20; ++tick) e.Update();
        ASSERT_EQ(e.x, 200) << "nothing before 20 ticks";
        ASSERT_EQ(e.y, 200);
        e.Update();
        const bool moved = e.x != 200 || e.y != 200;
        if (r == 5) {
            ++waits;
            EXPECT_FALSE(moved);
            EXPECT_EQ(e.framesSinceStep, 0);
        } else if (r == 4) {
            ++forward;
            EXPECT_EQ(e.x, 201);
            EXPECT_EQ(e.y, 200);
        } else {
            ++random;
            EXPECT_TRUE(moved);
        }
    }
    // About 400 : 100 : 100.
    EXPECT_NEAR(random, 400, 60);
    EXPECT_NEAR(forward, 100, 40);
    EXPECT_NEAR(waits, 100, 40);
}

TEST_F(MoveRouteTest, ApproachWithinNineteenHalfTilesWalksAtRandomFromTwenty) {
    // A seed whose first number both approaches (r mod 6 below 4) and, as a random step, goes
    // down-right (r mod 8 = 5): away from a player up-left.
    int seed = 1;
    // The search finds the first seed that meets both conditions, so one update shows which rule
    // moved the event.
    for (;; ++seed) {
        NextRandom(2, seed);
        const int r = NextRandom(0);
        if (r % 6 < 4 && r % 8 == 5) break;
    }
    struct Case {
        int playerX, playerY;
        int expectedX, expectedY;
    };
    // The event stands on (100, 100).
    for (const Case& c : {Case{90, 91, 99, 99}, Case{90, 90, 101, 101}}) {
        UseMap(200, 200);
        Stand(g_Player, c.playerX, c.playerY);
        EventPage page = MakePage(0);
        page.route.moveType = 3;
        page.route.moveFrequency = 1;
        Game_Event& e = AddMapEvent(1, 50, 50, {page});
        e.framesSinceStep = 21;
        NextRandom(2, seed);
        e.Update();
        EXPECT_EQ(e.x, c.expectedX) << c.playerX + c.playerY;
        EXPECT_EQ(e.y, c.expectedY);
    }
}

TEST_F(MoveRouteTest, LeaderStepsAreRecordedForTheFollowers) {
    // With three zeros to start, two steps leave a history of five entries: the two recorded steps
    // first, then zeros.
    g_Player.stepHistory.assign(3, 0);
    Stand(g_Player, 4, 4);
    g_Player.MoveRight(false);
    g_Player.MoveDown(false);
    EXPECT_EQ(g_Player.stepHistory, (std::vector<int32_t>{2, 6, 0, 0, 0}));
    EXPECT_EQ(g_Player.stepRecorded, 1);

    // When allies step together, the step is kept in sharedStep and the history does not grow.
    g_Player.alliesStepTogether = 1;
    g_Player.MoveLeft(false);
    EXPECT_EQ(g_Player.sharedStep, 4);
    EXPECT_EQ(g_Player.stepHistory.size(), 5u);
}

}  // namespace
