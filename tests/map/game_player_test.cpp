// The player's frame: key input and what holds it, the triggers it starts, the camera and the
// wrap around looping maps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "input/input_manager.h"
#include "support/character_fixture.h"
#include "support/event_command_writer.h"

namespace {

using dunro_test::CharacterFixture;

// Positions are in half tiles, and realX uses 64 units per half tile. The player stands at (10,
// 10) on the fixture's map.
class PlayerTest : public CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        g_InputManager = InputManager();
        Stand(g_Player, 10, 10);
    }
    void TearDown() override {
        g_SystemState.mainInterpreter = Game_Interpreter();
        g_InputManager = InputManager();
        CharacterFixture::TearDown();
    }
    // One frame as newer data run it: the update before the interpreter, the input after it.
    static void Frame() {
        g_Player.Update(0, 1);
        g_Player.Update(1, 0);
    }
    static void RunFrames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // A map event of one page with that trigger, standing on half-tile (x, y).
    static Game_Event& AddTrigger(int32_t id, int32_t x, int32_t y, int32_t trigger, bool graphic,
                                  uint8_t rangeX = 0, uint8_t rangeY = 0) {
        // extraBytes[1] and [2] hold the trigger's horizontal and vertical range, as the range
        // cases show.
        MapEventData record;
        record.id = id;
        EventPage& page = record.pages[0];
        page.conditions.trigger = static_cast<uint8_t>(trigger);
        page.extraBytes = {0, rangeX, rangeY};
        if (graphic) page.graphicFile = "CharaChip/E.png";
        Game_Event& e = g_Map.events.emplace_back(g_Map.mapId, record);
        // What choosing that page gives the event.
        e.pageIndex = 0;
        e.trigger = trigger;
        e.through = 0;
        if (graphic) e.SetCharaChipFile(page.graphicFile);
        Stand(e, x, y);
        // Cleared, so a test sees only what the player's checks start.
        e.starting = false;
        return e;
    }
    // A two-command list for the main interpreter, so that "an event runs" while it is active.
    CommandList running_ = {dunro_test::MakeEventCommand({0}), dunro_test::MakeEventCommand({-1})};
};

TEST_F(PlayerTest, KeysStepByTheDirectionTableAndItsEnables) {
    struct Case {
        const char* what;
        int directions;  // movement-direction setting
        int dir8, dir4;
        bool upOk, downOk, leftOk, rightOk;
        bool wallBelow;
        int expectedX, expectedY;
    };
    // Setting 8 reads dir8 as keypad digits: 1 is down-left, 9 is up-right, 2 is down and 6 is
    // right. A diagonal with one direction disabled, or blocked, steps on the other axis. Setting
    // 4 reads dir4, and setting 6 takes no input.
    const Case cases[] = {
        {"down-left steps diagonally", 8, 1, 0, true, true, true, true, false, 9, 11},
        {"down-left against a wall below slides left", 8, 1, 0, true, true, true, true, true, 9, 10},
        {"down-left with down disabled steps left", 8, 1, 0, true, false, true, true, false, 9, 10},
        {"down-left with left disabled steps down", 8, 1, 0, true, true, false, true, false, 10, 11},
        {"up-right with up disabled steps right", 8, 9, 0, false, true, true, true, false, 11, 10},
        {"up-right with both disabled stays", 8, 9, 0, false, true, true, false, false, 10, 10},
        {"down disabled", 8, 2, 2, true, false, true, true, false, 10, 10},
        {"four directions read the 4-way value", 4, 1, 6, true, true, true, true, false, 11, 10},
        {"... and their enables", 4, 0, 8, false, true, true, true, false, 10, 10},
        {"another setting takes no input", 6, 6, 6, true, true, true, true, false, 10, 10},
    };
    for (const Case& c : cases) {
        // A fresh map each time, so the walls of one case cannot block the next.
        UseMap(20, 15);
        if (c.wallBelow) {
            Wall(4, 6);  // the rows below the player's feet, under both columns it could reach
            Wall(5, 6);
        }
        g_BasicData.settingBytes[kBasicMoveDirections] = static_cast<int8_t>(c.directions);
        g_Player = Game_Player();
        Stand(g_Player, 10, 10);
        g_InputManager.dir8 = c.dir8;
        g_InputManager.dir4 = c.dir4;
        g_InputManager.ctlUp = c.upOk;
        g_InputManager.ctlDown = c.downOk;
        g_InputManager.ctlLeft = c.leftOk;
        g_InputManager.ctlRight = c.rightOk;
        g_Player.Update(1, 0);
        EXPECT_EQ(g_Player.x, c.expectedX) << c.what;
        EXPECT_EQ(g_Player.y, c.expectedY) << c.what;
    }
}

TEST_F(PlayerTest, InputWaitsForWindowsEventsRoutesTheStepAndTheTransferTransition) {
    struct Case {
        const char* what;
        void (*arrange)(CommandList&);
        bool moves;
    };
    // A transfer request stops input only once its transition is running or its flag byte is set.
    // A transition alone, with no request, does not stop it.
    const Case cases[] = {
        {"free", [](CommandList&) {}, true},
        {"a message window is shown", [](CommandList&) { g_GameState.windowOpen = 1; }, false},
        {"an event runs", [](CommandList& l) { g_SystemState.mainInterpreter.Start(&l, -1, 0); }, false},
        {"a forced route runs", [](CommandList&) { g_Player.forcedRoute = 1; }, false},
        {"the last step is still being walked", [](CommandList&) { g_Player.realX -= 8; }, false},
        {"a transfer asked for a transition that has not begun", [](CommandList&) { g_GameState.captureRequested = 1; },
         true},
        {"... which is running",
         [](CommandList&) {
             g_GameState.captureRequested = 1;
             g_GameState.transitionActive = 1;
         },
         false},
        {"... which holds its flag byte",
         [](CommandList&) {
             g_GameState.captureRequested = 1;
             g_GameState.windowBytes[3] = 1;
         },
         false},
        {"a transition without a transfer request", [](CommandList&) { g_GameState.transitionActive = 1; }, true},
    };
    for (const Case& c : cases) {
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_SystemState.mainInterpreter = Game_Interpreter();
        g_Player = Game_Player();
        Stand(g_Player, 10, 10);
        c.arrange(running_);
        g_InputManager.dir8 = 6;
        g_Player.Update(1, 0);
        EXPECT_EQ(g_Player.x != 10, c.moves) << c.what;
    }
}

TEST_F(PlayerTest, AStepOntoATouchEventStartsItOnTheFrameTheMoveEnds) {
    // Trigger 3, with the player stepping onto its cell from one half tile to the left.
    Game_Event& e = AddTrigger(1, 12, 10, 3, false);
    Stand(g_Player, 11, 10);
    g_InputManager.dir8 = 6;
    Frame();
    g_InputManager.dir8 = 0;
    // x jumps to the target cell in the input frame, while realX is still walking toward it.
    ASSERT_EQ(g_Player.x, 12);
    int frames = 1;
    while (!e.starting && frames < 100) {
        EXPECT_TRUE(g_Player.IsMoving()) << "started before the move ended, frame " << frames;
        Frame();
        ++frames;
    }
    EXPECT_TRUE(e.starting);
    EXPECT_EQ(g_Player.realX, 12 * 64) << "the frame that started it ended the move";
    // 64 units at 8 a frame is 8 frames, plus the frame that took the input: 9.
    EXPECT_EQ(frames, 1 + 64 / 8);  // half a tile at 8 quarter pixels a frame

    e.starting = false;
    RunFrames(3);
    EXPECT_FALSE(e.starting) << "a player-touch event starts only on arrival";
}

TEST_F(PlayerTest, StandingOnAnEventTouchEventStartsItWheneverNoEventRuns) {
    Game_Event& e = AddTrigger(1, 10, 10, 4, false);
    Frame();
    EXPECT_TRUE(e.starting);
    e.starting = false;
    // A running main interpreter holds off the trigger-4 start; once it is replaced by an idle
    // interpreter, the event starts again.
    g_SystemState.mainInterpreter.Start(&running_, 1, -1);
    Frame();
    EXPECT_FALSE(e.starting);
    g_SystemState.mainInterpreter = Game_Interpreter();
    Frame();
    EXPECT_TRUE(e.starting);
}

TEST_F(PlayerTest, TriggersAroundThePlayerReachByTypeAndRange) {
    struct Case {
        const char* what;
        int trigger;
        int dx, dy;     // event cell relative to the player's
        int rangeX, rangeY;
        bool eventTall, playerTall;
        bool started;
    };
    // Trigger 3 needs the event on the player's cell unless a range widens it. Trigger 4 also
    // reaches one column beside. A tall event reaches one row further down, and a tall player one
    // row further up. Trigger 1 is not enabled in these enables.
    const Case cases[] = {
        {"touch on the cell", 3, 0, 0, 0, 0, false, false, true},
        {"touch one column beside", 3, 1, 0, 0, 0, false, false, false},
        {"event touch one column beside", 4, -1, 0, 0, 0, false, false, true},
        {"event touch two columns beside", 4, 2, 0, 0, 0, false, false, false},
        {"horizontal range 2", 3, -2, 0, 2, 0, false, false, true},
        {"vertical range 1 above", 3, 0, -1, 0, 1, false, false, true},
        {"vertical range 1 below", 3, 0, 1, 0, 1, false, false, true},
        {"one row below", 3, 0, 1, 0, 0, false, false, false},
        {"a tall event reaches one row further down", 3, 0, 1, 0, 0, true, false, true},
        {"a tall player one row further up", 3, 0, -1, 0, 0, false, true, true},
        {"auto start is not enabled here", 1, 0, 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        g_Map.events.clear();
        Game_Event& e = AddTrigger(1, 10 + c.dx, 10 + c.dy, c.trigger, false, static_cast<uint8_t>(c.rangeX),
                                   static_cast<uint8_t>(c.rangeY));
        e.tall = c.eventTall;
        g_Player.tall = c.playerTall;
        TriggerEnables enabled{};
        // Enables are indexed by trigger type; only types 3 and 4 are on here.
        enabled[3] = enabled[4] = 1;
        EXPECT_EQ(g_Player.CheckTriggerHere(enabled), c.started) << c.what;
        EXPECT_EQ(e.starting, c.started) << c.what;
    }
}

TEST_F(PlayerTest, EveryEventAroundStartsButOnlyTheFirstInFront) {
    AddTrigger(1, 10, 10, 4, false);
    AddTrigger(2, 11, 10, 4, false);
    TriggerEnables touch{};
    touch[4] = 1;
    EXPECT_TRUE(g_Player.CheckTriggerHere(touch));
    // Trigger 4 reaches both the player's own cell and the column beside it, so both events start.
    EXPECT_TRUE(g_Map.events[0].starting && g_Map.events[1].starting);

    g_Map.events.clear();
    AddTrigger(3, 11, 10, 0, true);
    AddTrigger(4, 12, 10, 0, true);
    g_Player.direction = 6;
    TriggerEnables decision{};
    decision[0] = 1;
    // The check in front stops at the first event it starts: 11 starts and 12 does not.
    EXPECT_TRUE(g_Player.CheckTriggerThere(decision));
    EXPECT_TRUE(g_Map.events[0].starting);
    EXPECT_FALSE(g_Map.events[1].starting);
}

TEST_F(PlayerTest, TheDecisionKeyReachesAcrossACounter) {
    struct Case {
        const char* what;
        bool counter;
        bool keyEnabled;
        bool started;
    };
    const Case cases[] = {
        {"across a counter", true, true, true},
        {"no counter in front", false, true, false},
        {"the key disabled", true, false, false},
    };
    for (const Case& c : cases) {
        UseMap(20, 15);
        g_Map.chipAttributes[41] = kChipCounter;
        // Cell value 9 is chip 41 (41 - 32), marked as a counter. It is placed under half tiles 10
        // to 13 of row 10, which are cells 5 and 6.
        if (c.counter) g_Map.mapData.Cell(0, 5, 5) = g_Map.mapData.Cell(0, 6, 5) = 41 - 32;
        g_Player = Game_Player();
        Stand(g_Player, 10, 10);
        g_Player.direction = 6;
        // Half tile 14 is cell 7, beyond the counter.
        Game_Event& clerk = AddTrigger(1, 14, 10, 0, true);  // two half tiles past the front cell's reach
        g_InputManager.ctlDecision = c.keyEnabled;
        g_InputManager.decisionPressed = 1;
        g_Player.Update(1, 0);
        EXPECT_EQ(clerk.starting, c.started) << c.what;
    }
}

TEST_F(PlayerTest, TheFrontCellFollowsDirectionStepWidthAndHeight) {
    struct Case {
        const char* what;
        int direction;
        bool tall;
        int stepWidth;
        int eventX, eventY;
        bool started;
    };
    // Facing up looks one row ahead, or two for a tall player. Facing left with whole steps
    // reaches columns 8 and 7 but not 6. Facing down-right looks at (11, 11).
    const Case cases[] = {
        {"facing up, half steps: one row up", 8, false, 1, 10, 9, true},
        {"... not two", 8, false, 1, 10, 8, false},
        {"a tall player facing up checks two rows up", 8, true, 1, 10, 8, true},
        {"... not one", 8, true, 1, 10, 9, false},
        {"whole steps, tall, facing up: two rows up", 8, true, 2, 10, 8, true},
        {"facing left, whole steps", 4, false, 2, 8, 10, true},
        {"facing left reaches one column beyond the front", 4, false, 2, 7, 10, true},
        {"... not two", 4, false, 2, 6, 10, false},
        {"facing down-right", 3, false, 1, 11, 11, true},
    };
    for (const Case& c : cases) {
        g_Map.events.clear();
        Game_Event& e = AddTrigger(1, c.eventX, c.eventY, 0, true);
        g_Player.direction = static_cast<int16_t>(c.direction);
        g_Player.tall = c.tall;
        g_Player.stepWidth = c.stepWidth;
        TriggerEnables decision{};
        decision[0] = 1;
        EXPECT_EQ(g_Player.CheckTriggerThere(decision), c.started) << c.what;
        EXPECT_EQ(e.starting, c.started) << c.what;
    }
}

TEST_F(PlayerTest, FacingAcrossTheEdgeOfALoopingMapFoldsTheFrontCell) {
    UseMap(20, 15, true);
    Stand(g_Player, 0, 10);
    g_Player.direction = 4;
    // On a looping map 20 cells wide there are 40 half tiles. Left of 0 the front folds to the
    // last whole column, 38.
    Game_Event& e = AddTrigger(1, 38, 10, 0, true);  // the last whole column
    TriggerEnables decision{};
    decision[0] = 1;
    EXPECT_TRUE(g_Player.CheckTriggerThere(decision));
    EXPECT_TRUE(e.starting);
}

TEST_F(PlayerTest, WalkingIntoAnEventStartsTouchEventsThatCannotBeSteppedOn) {
    // All three events share cell 12: a touch event with a graphic, an event-touch one without a
    // graphic, and a decision event with a graphic.
    AddTrigger(1, 12, 10, 3, true);
    AddTrigger(2, 12, 10, 4, false);
    AddTrigger(3, 12, 10, 0, true);
    Stand(g_Player, 10, 10);
    g_Player.StepRight(true);
    EXPECT_TRUE(g_Map.events[0].starting);
    EXPECT_FALSE(g_Map.events[1].starting) << "one that can be stepped on starts by overlap";
    EXPECT_FALSE(g_Map.events[2].starting) << "only the touch types";
    EXPECT_EQ(g_Player.x, 10) << "the event blocked the step";
}

// The cell ahead is pinned to the int range, as an event's own touch check pins it.
TEST_F(PlayerTest, TheTouchAheadAtTheEndOfTheIntRangeStaysThere) {
    Game_Event& e = AddTrigger(1, 0, 10, 3, true);
    // The event sits just below the player at the top of the int range, so the cell ahead cannot
    // be computed by plain addition.
    e.x = INT32_MAX - 1;
    g_Player.x = INT32_MAX;
    g_Player.StepRight(true);
    EXPECT_TRUE(e.starting);
    EXPECT_EQ(g_Player.x, INT32_MAX);
}

TEST_F(PlayerTest, APixelMoveAgainstAnEventTouchesItAndTurnsThePlayer) {
    struct Case {
        const char* what;
        int dx, dy;
        int eventX, eventY;
        int direction;  // afterwards
        bool started;
    };
    // The move turns the player to face it: 6 for right, 4 for left and 2 for down. With no move,
    // the fresh player's facing of 2 stays.
    const Case cases[] = {
        {"right", 4, 0, 12, 10, 6, true},
        {"left", -4, 0, 8, 10, 4, true},
        {"down", 0, 4, 10, 11, 2, true},
        {"right, the event below", 4, 0, 10, 12, 6, false},
        {"no pixel move", 0, 0, 12, 10, 2, false},
    };
    for (const Case& c : cases) {
        g_Map.events.clear();
        Game_Event& e = AddTrigger(1, c.eventX, c.eventY, 4, true);
        g_Player = Game_Player();
        Stand(g_Player, 10, 10);
        g_Player.MoveByPixels(c.dx, c.dy);
        g_Player.Update(0, 1);
        EXPECT_EQ(e.starting, c.started) << c.what;
        EXPECT_EQ(g_Player.direction, c.direction) << c.what;
        // The whole pixel move is used up within the frame, whether or not it touched an event.
        EXPECT_EQ(g_Player.pixelTotalX, 0) << c.what;
        EXPECT_EQ(g_Player.pixelMoving, 0) << c.what;
    }
}

TEST_F(PlayerTest, WalkingOffALoopingMapReappearsWithoutMovingTheView) {
    UseMap(20, 15, true);
    // 37 half tiles is near the right edge of the 40 on this map.
    Stand(g_Player, 37, 10);
    CenterCameraOn(37, 10);
    g_InputManager.dir8 = 6;
    bool wrapped = false;
    for (int frame = 0; frame < 60 && !wrapped; ++frame) {
        const int64_t screenBefore = int64_t{g_Player.realX} - g_Map.scrollX;
        Frame();
        wrapped = g_Player.x < 10;
        const int64_t screenAfter = int64_t{g_Player.realX} - g_Map.scrollX;
        // On each frame the player's place on the screen changes by at most one 8-unit step, even
        // at the wrap, so the view wraps together with the player.
        EXPECT_LE(std::llabs(screenAfter - screenBefore), 8) << "frame " << frame;
    }
    ASSERT_TRUE(wrapped);
    // Wrapped on arrival at 2W, then the held key stepped on from the left edge.
    EXPECT_EQ(g_Player.x, 1);
    // x is 1 and realX 0: the player was put back at 0 on reaching 40, and the held key has
    // started the next step.
    EXPECT_EQ(g_Player.realX, 0);
}

// A pixel move of two billion on a looping map: the frame ends with the player inside the map and
// the view where the same move less whole laps leaves them (a looping scroll shows the same view
// whole map widths apart).
TEST_F(PlayerTest, AHugePixelMoveOnALoopingMapEndsInsideTheMap) {
    for (int32_t d : {2000000000, -2000000000}) {
        int32_t x[2], realX[2], offset[2];
        int64_t view[2];
        for (int way = 0; way < 2; ++way) {
            UseMap(20, 15, true);
            g_Player = Game_Player();
            Stand(g_Player, 10, 10);
            CenterCameraOn(10, 10);
            // The second way moves the remainder plus or minus one lap of 640. For 2,000,000,000
            // the remainder is 0, so it moves exactly +640, and for -2,000,000,000 exactly -640.
            g_Player.MoveByPixels(way == 0 ? d : d % 640 + (d > 0 ? 640 : -640), 0);
            Frame();
            x[way] = g_Player.x;
            realX[way] = g_Player.realX;
            offset[way] = g_Player.pixelOffsetX;
            view[way] = int64_t{g_Player.realX} - g_Map.scrollX;
        }
        EXPECT_GE(x[0], 0) << d;
        EXPECT_LT(x[0], 40) << d;
        EXPECT_EQ(x[0], x[1]) << d;
        EXPECT_EQ(realX[0], realX[1]) << d;
        EXPECT_EQ(offset[0], offset[1]) << d;
        // 20 cells x 32 x 4 = 2,560 units is one map width.
        EXPECT_EQ((view[0] - view[1]) % (20 * 32 * 4), 0) << d << ": the same view, whole map widths apart";
    }
}

TEST_F(PlayerTest, TheCameraCentresOnACellWithinTheMap) {
    struct Case {
        const char* what;
        bool loop;
        int x, y;
        int centreFixX;
        int scrollX, scrollY;
    };
    // Middle: 40 half tiles x 64 = 2,560, less 1,216, gives 1,344, and 30 x 64 = 1,920, less 896,
    // gives 1,024. At 78 this gives 3,776, which is clamped to 2,560, the map's 5,120 less one
    // 2,560 screen width. A looping map keeps -1,216. A centre fix of 10 takes off 40, which is 10
    // x 4.
    const Case cases[] = {
        {"top-left corner", false, 0, 0, 0, 0, 0},
        {"middle", false, 40, 30, 0, 1344, 1024},
        {"bottom-right corner stops at the map's end", false, 78, 58, 0, 2560, 1920},
        {"a looping map is not clamped", true, 0, 0, 0, -1216, -896},
        {"the centring correction shifts it by pixels", false, 40, 30, 10, 1304, 1024},
    };
    for (const Case& c : cases) {
        UseMap(40, 30, c.loop);
        g_SystemState.playerCentreFix = {c.centreFixX, 0};
        CenterCameraOn(c.x, c.y);
        EXPECT_EQ(g_Map.scrollX, c.scrollX) << c.what;
        EXPECT_EQ(g_Map.scrollY, c.scrollY) << c.what;
    }
    UseMap(10, 8);  // smaller than the screen
    CenterCameraOn(18, 14);
    EXPECT_EQ(g_Map.scrollX, 0);
    EXPECT_EQ(g_Map.scrollY, 0);
}

TEST_F(PlayerTest, TheCameraFollowsTheWalkingPlayerUnlessTheScrollIsLocked) {
    for (int locked : {0, 1}) {
        UseMap(40, 30);
        g_SystemState.screenScroll = locked;
        g_Player = Game_Player();
        // The player is placed in the middle of the 40 x 30 map, away from the clamped edges.
        g_Player.MoveTo(40, 30);
        const int32_t before = g_Map.scrollX;
        g_InputManager.dir8 = 6;
        Frame();
        g_InputManager.dir8 = 0;
        RunFrames(8);
        EXPECT_EQ(g_Player.x, 41);
        EXPECT_FALSE(g_Player.IsMoving());
        // One half-tile step is 64 units, and the view follows by the same amount unless the
        // scroll is locked.
        EXPECT_EQ(g_Map.scrollX - before, locked != 0 ? 0 : 64) << "locked " << locked;
    }
}

// The player's own route waits until its standing time passes frequency² x 20 ticks and, like an
// event's, only while no event runs (or auto-move allows it); a forced route runs every frame, as
// an event may wait for it. The standing frame of the update adds one tick before the test.
TEST_F(PlayerTest, ItsOwnRouteRunsWhenDueAndAForcedOneAlways) {
    struct Case {
        const char* what;
        int frequency;
        int32_t standing;  // ticks before the update
        bool forced;
        bool eventRuns;
        bool autoMove;
        bool steps;
    };
    // Frequency 1 needs more than 1 x 1 x 20 = 20 ticks, so 19 + 1 does not run and 20 + 1 does.
    // Frequency 2 needs more than 80. With 32767, 32767² x 20 is past the int range and the route
    // never runs.
    const Case cases[] = {
        {"frequency 1 after 20 ticks", 1, 19, false, false, false, false},
        {"... after 21", 1, 20, false, false, false, true},
        {"frequency 2 after 80", 2, 79, false, false, false, false},
        {"... after 81", 2, 80, false, false, false, true},
        {"a raw frequency past the int range is never due", 32767, INT32_MAX - 1, false, false, false, false},
        {"not while an event runs", 1, 20, false, true, false, false},
        {"... unless auto-move is allowed", 1, 20, false, true, true, true},
        {"a forced route while an event runs", 1, 0, true, true, false, true},
    };
    for (const Case& c : cases) {
        Stand(g_Player, 10, 10);
        g_Player.route = MoveRoute();
        g_Player.route.commands = {MoveCommand{2, {}, {}}};  // one step right
        g_Player.routePosition = 0;
        g_Player.forcedRoute = c.forced ? 1 : 0;
        // A forced route runs with move type 0; the player's own route needs type 1.
        g_Player.moveType = c.forced ? 0 : 1;
        g_Player.frequency = static_cast<int16_t>(c.frequency);
        g_Player.framesSinceStep = c.standing;
        g_SystemState.autoMoveWhileEvents = c.autoMove ? 1 : 0;
        g_SystemState.mainInterpreter = Game_Interpreter();
        if (c.eventRuns) g_SystemState.mainInterpreter.Start(&running_, 1, -1);
        g_Player.Update(0, 1);
        EXPECT_EQ(g_Player.x, c.steps ? 11 : 10) << c.what;
    }
    g_Player.moveType = 0;
    g_Player.forcedRoute = 0;
    g_SystemState.autoMoveWhileEvents = 0;
}

TEST_F(PlayerTest, TheShadowFollowsTheSystemValue) {
    g_SystemState.playerShadow = 260;
    g_Player.Update(0, 1);
    // 260 is 256 + 4, so the low byte is 4.
    EXPECT_EQ(g_Player.extraBytes[0], 4) << "its low byte";
    // While lastShadowLoaded matches the system value, the update leaves the sprite's byte as it
    // is.
    g_Player.lastShadowLoaded = 260;
    g_Player.extraBytes[0] = 9;
    g_Player.Update(0, 1);
    EXPECT_EQ(g_Player.extraBytes[0], 9) << "unchanged while the sprite has it";
}

}  // namespace
