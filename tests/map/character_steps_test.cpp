// Collision, steps, slides, turns, jumps, placement and forced routes on small maps.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "services/random.h"
#include "support/character_fixture.h"

namespace {

using dunro_test::CharacterFixture;

class CharacterStepsTest : public CharacterFixture {};

// Each case rebuilds a 20 x 15 map, in half-tile units, so columns run 0 to 39. It puts a wall,
// the player, an optional obstacle event and one mover in place, then asks the mover whether it
// may step from where it stands. Every case fills all its fields in declaration order, so the
// defaults only document the usual values.
TEST_F(CharacterStepsTest, CanMoveTable) {
    struct Case {
        const char* what;
        int mover;         // 0 an event with a graphic, 1 one without, 2 the player, 3 an ally
        bool tall = false;
        bool through = false;
        bool loop = false;
        // d is a keypad direction: 6 right, 4 left, 2 down. For an event mover the first half-tile
        // step right from x 4 targets x 5.
        int fromX = 4, fromY = 4, d = 6;
        int eventX = -100, eventY = 0;  // -100: no obstacle event
        bool eventGraphic = true;
        int playerX = -100, playerY = 0;  // -100: the player stands far away
        bool expected = true;
    };
    const Case cases[] = {
        {"a graphic-less event blocks an event", 0, false, false, false, 4, 4, 6, 6, 4, false, -100, 0, false},
        {"... and an event without a graphic", 1, false, false, false, 4, 4, 6, 6, 4, false, -100, 0, false},
        {"... not the player", 2, false, false, false, 4, 4, 6, 6, 4, false, -100, 0, true},
        {"... not an ally", 3, false, false, false, 4, 4, 6, 6, 4, false, -100, 0, true},
        {"an event with a graphic blocks the player", 2, false, false, false, 4, 4, 6, 6, 4, true, -100, 0, false},
        {"three columns around the target", 0, false, false, false, 4, 4, 6, 6, 4, true, -100, 0, false},
        {"but not four", 0, false, false, false, 4, 4, 6, 7, 4, true, -100, 0, true},
        {"the player never blocks a graphic-less event", 1, false, false, false, 4, 4, 6, -100, 0, true, 6, 4, true},
        {"the player blocks an event with a graphic", 0, false, false, false, 4, 4, 6, -100, 0, true, 6, 4, false},
        {"the player blocks an ally", 3, false, false, false, 4, 4, 6, -100, 0, true, 6, 4, false},
        {"a tall half-stepper is blocked half a row above its target", 0, true, false, false, 4, 4, 2, 5, 4, true,
         -100, 0, false},
        {"a short one is not", 0, false, false, false, 4, 4, 2, 5, 4, true, -100, 0, true},
        {"looping x = 0 leftward tests 2W - 1", 0, false, false, true, 0, 4, 4, 39, 4, true, -100, 0, false},
        {"... and not 2W - 3", 0, false, false, true, 0, 4, 4, 37, 4, true, -100, 0, true},
        {"through stops at the edge", 0, false, true, false, 0, 4, 4, -100, 0, true, -100, 0, false},
        {"through passes events", 0, false, true, false, 4, 4, 6, 6, 4, true, -100, 0, true},
        {"a wall", 0, false, false, false, 6, 10, 6, -100, 0, true, -100, 0, false},
    };
    for (const Case& c : cases) {
        // A fresh map each case keeps the events of earlier cases from blocking later ones.
        UseMap(20, 15, c.loop);
        Wall(4, 5);  // half-columns 8 and 9 of half-rows 9 and 10
        // Resets the player so that a position or a graphic given in an earlier case cannot carry
        // into this one.
        g_Player = Game_Player();
        // With playerX at -100 the player is put at (30, 20), far from the mover, and playerY is
        // not read.
        Stand(g_Player, c.playerX == -100 ? 30 : c.playerX, c.playerX == -100 ? 20 : c.playerY);
        if (c.eventX != -100) AddEvent(2, c.eventX, c.eventY, c.eventGraphic);
        // The mover's id 1 differs from the obstacle's id 2, so the obstacle is never taken for
        // the mover itself.
        Game_Event mover(1);
        Game_Character* who = &mover;
        if (c.mover == 0) mover.SetCharaChipFile("CharaChip/M.png");
        if (c.mover == 2) who = &g_Player;
        if (c.mover == 3) who = &g_Player.followers[0];
        // Only mover 1 ends up with an empty graphic name. The player and the ally get a graphic
        // too, which the "player blocks an ally" case depends on.
        who->SetCharaChipFile(c.mover == 1 ? "" : "CharaChip/M.png");
        who->tall = c.tall ? 1 : 0;
        who->through = c.through ? 1 : 0;
        Stand(*who, c.fromX, c.fromY);
        // Examples. With the mover at x 4 stepping right, the target is x 5 and columns 4 to 6 are
        // tested, so an event at 6 blocks and one at 7 does not. On the looping map a step left
        // from x 0 targets -1, which wraps to 39; its neighbours are 38, 39 and 0, so 39 blocks
        // and 37 does not. A tall mover also tests the step from the row above: a step down from
        // (4, 3) targets (4, 4), whose columns reach the event at x 5.
        EXPECT_EQ(who->CanMove(c.fromX, c.fromY, c.d), c.expected) << c.what;
    }
}

TEST_F(CharacterStepsTest, PositionFreeOfEventsLooksAtTwoColumnsAndTallEvents) {
    // The queries read an event as covering its own column and the column to its right. An event
    // at 6 therefore makes 6 and 7 occupied but leaves 5 free.
    AddEvent(1, 6, 4);
    Game_Event& tall = AddEvent(2, 10, 4);
    tall.tall = 1;
    AddEvent(3, 14, 4, false).through = 1;
    EXPECT_FALSE(IsPositionFreeOfEvents(6, 4));
    EXPECT_FALSE(IsPositionFreeOfEvents(7, 4));
    EXPECT_TRUE(IsPositionFreeOfEvents(5, 4)) << "x + 1 is not looked at";
    EXPECT_FALSE(IsPositionFreeOfEvents(10, 5)) << "a tall event reaches the row below its own";
    EXPECT_TRUE(IsPositionFreeOfEvents(14, 4)) << "through";
}

// The player slides whenever a diagonal is blocked. With half-tile steps of 2, a step down-right
// from (4, 4) targets (6, 6), where the event stands. The straight parts (4, 6) and (6, 4) stay
// open, so a slide is always possible.
TEST_F(CharacterStepsTest, BlockedDiagonalsSlideAlternatelyOnlyWithSlideFlags) {
    Game_Player& p = g_Player;  // slides always
    p.stepWidth = 2;
    AddEvent(1, 6, 6);  // on the diagonal's target only
    // The slides alternate, starting with down. Each run reads the alternation kept by the player,
    // not its position, because the player is put back at (4, 4) every time.
    int expected[] = {2, 6, 2};
    for (int d : expected) {
        Stand(p, 4, 4);
        p.MoveDownRight(false);
        EXPECT_EQ(p.lastStepDirection, d);
        EXPECT_EQ(p.x, d == 6 ? 6 : 4);
        EXPECT_EQ(p.y, d == 2 ? 6 : 4);
        EXPECT_EQ(p.direction, 3) << "a slide faces the diagonal";
    }

    // An event into a corner: no slide, and no turn unless asked to turn first.
    Game_Event e(5);
    e.SetCharaChipFile("CharaChip/M.png");
    Stand(e, 10, 10);
    // The events at (10, 9) and (11, 10) block the way up, the way right and, through the
    // three-column rule, the diagonal target (11, 9).
    AddEvent(2, 10, 9);
    AddEvent(3, 11, 10);
    // Without a slide flag the blocked event stays put and keeps its starting direction 2. With
    // true it turns to 9 even though it cannot move.
    e.MoveUpRight(false);
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 10);
    EXPECT_EQ(e.direction, 2);
    e.MoveUpRight(true);
    EXPECT_EQ(e.direction, 9);
    EXPECT_EQ(e.x, 10);
}

TEST_F(CharacterStepsTest, StraightStepsTurnMoveAndKeepPixelOffsetsInReach) {
    Game_Character c;
    Stand(c, 4, 4);
    c.MoveRight(false);
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.direction, 6);
    EXPECT_EQ(c.lastStepDirection, 6);
    // The cell changes at once, while the drawn position still has to catch up. That lag is what
    // IsMoving reports.
    EXPECT_TRUE(c.IsMoving());

    c.direction = 8;
    // Facing up, a backward step goes down to y 5. The face stays, and directionFix is left at 0
    // once the step is done.
    c.MoveBackward();
    EXPECT_EQ(c.y, 5);
    EXPECT_EQ(c.direction, 8) << "backward keeps the face";
    EXPECT_EQ(c.directionFix, 0);

    // A failed left step still drops the left offset; a failed right one leaves it.
    Stand(c, 0, 4);
    c.pixelOffsetX = 5;
    c.MoveLeft(false);
    EXPECT_EQ(c.pixelOffsetX, 0);
    // A step right from 38 would leave the map.
    Stand(c, 38, 4);  // the last half-column pair of a 20-tile map
    c.pixelOffsetX = 5;
    c.MoveRight(false);
    EXPECT_EQ(c.pixelOffsetX, 5);
    // A step right that leaves no room further right drops the offset.
    Stand(c, 37, 4);
    c.MoveRight(false);
    EXPECT_EQ(c.x, 38);
    EXPECT_EQ(c.pixelOffsetX, 0);
}

TEST_F(CharacterStepsTest, RandomMovesAndTurnsFollowTheirTables) {
    struct Case {
        int directions;
        bool turn;
        const int* table;
        int count;
    };
    // Move and turn tables in keypad codes. With four directions only the first four entries are
    // used.
    static const int kMoves[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    static const int kTurns[8] = {8, 6, 4, 2, 1, 3, 7, 9};
    for (const Case& c : {Case{8, false, kMoves, 8}, Case{4, false, kMoves, 4}, Case{8, true, kTurns, 8},
                          Case{4, true, kTurns, 4}}) {
        // Sets the number of directions random moves and turns may use.
        g_BasicData.settingBytes[kBasicMoveDirections] = static_cast<int8_t>(c.directions);
        for (int seed : {1, 77, 12345, 999999}) {
            // Seeds, reads the value r the character is about to draw, then seeds again with the
            // same number. The character's call therefore draws that same r.
            NextRandom(2, seed);
            const int r = NextRandom(0);
            NextRandom(2, seed);
            Game_Character ch;
            Stand(ch, 10, 10);
            if (c.turn) {
                ch.TurnRandom();
            } else {
                ch.MoveRandom();
            }
            // Example: if r % 8 is 5, an eight-direction move uses kMoves[5] = 3 (down-right), so
            // the expected position is (11, 11).
            const int d = c.table[r % c.count];
            EXPECT_EQ(ch.direction, d) << seed;
            if (!c.turn) {
                // Keypad column: 3, 6 and 9 are right; 1, 4 and 7 are left. Keypad row: 1 to 3 is
                // down; 7 to 9 is up.
                const int dx = d % 3 == 0 ? 1 : d % 3 == 1 ? -1 : 0;
                const int dy = d <= 3 ? 1 : d >= 7 ? -1 : 0;
                EXPECT_EQ(ch.x, 10 + dx) << seed;
                EXPECT_EQ(ch.y, 10 + dy) << seed;
            }
        }
    }
    // A setting of 6 is neither 4 nor 8. The character is expected to stay at x 0 and keep
    // direction 2.
    g_BasicData.settingBytes[kBasicMoveDirections] = 6;
    Game_Character idle;
    idle.MoveRandom();
    idle.TurnRandom();
    EXPECT_EQ(idle.x, 0);
    EXPECT_EQ(idle.direction, 2);
}

// The pixel offsets after a diagonal step or either slide, per direction. The map's edges make
// the moves that must fail: on a 20 x 15 map a half-tile step right fails from x 38 and a step down
// from y 28. Every case starts with both offsets at 5.
TEST_F(CharacterStepsTest, DiagonalStepsAndSlidesKeepOrClearThePixelOffsets) {
    struct Case {
        const char* what;
        int32_t d, x, y;
        int32_t endX, endY, offsetX, offsetY;
    } cases[] = {
        {"1 diagonal: re-check y", 1, 10, 27, 9, 28, 5, 0},
        {"1 slide S: y cleared", 1, 10, 28, 9, 28, 5, 0},
        {"1 slide V: x cleared, re-check y", 1, 0, 27, 0, 28, 0, 0},
        {"1 slide V, y kept", 1, 0, 10, 0, 11, 0, 5},
        {"3 diagonal: re-check x and y", 3, 37, 27, 38, 28, 0, 0},
        {"3 diagonal, both kept", 3, 10, 10, 11, 11, 5, 5},
        {"3 slide S: re-check x", 3, 37, 28, 38, 28, 0, 5},
        {"3 slide V: re-check y", 3, 38, 27, 38, 28, 5, 0},
        {"3 slide V, y kept", 3, 38, 10, 38, 11, 5, 5},
        {"7 diagonal: none", 7, 10, 10, 9, 9, 5, 5},
        {"7 slide S: y cleared", 7, 10, 0, 9, 0, 5, 0},
        {"7 slide V: x cleared", 7, 0, 10, 0, 9, 0, 5},
        {"9 diagonal: re-check x", 9, 37, 10, 38, 9, 0, 5},
        {"9 slide S: y cleared, re-check x", 9, 37, 0, 38, 0, 0, 0},
        {"9 slide S, x kept", 9, 10, 0, 11, 0, 5, 0},
        {"9 slide V: x cleared", 9, 38, 10, 38, 9, 0, 5},
    };
    for (const Case& k : cases) {
        // Id 99 matches no event on the map.
        Game_Character c(99);
        c.stepWidth = 1;
        // Half-tile steps with slideAlways, so a blocked diagonal slides instead of stopping.
        // Worked case: "1 slide V, y kept" from (0, 10) cannot go left. It slides down to (0, 11),
        // clears the x offset as a failed left step does, and keeps y's 5 because rows below
        // remain.
        c.slideAlways = 1;
        Stand(c, k.x, k.y);
        c.pixelOffsetX = 5;
        c.pixelOffsetY = 5;
        switch (k.d) {
        case 1: c.MoveDownLeft(false); break;
        case 3: c.MoveDownRight(false); break;
        case 7: c.MoveUpLeft(false); break;
        default: c.MoveUpRight(false); break;
        }
        EXPECT_EQ(c.x, k.endX) << k.what;
        EXPECT_EQ(c.y, k.endY) << k.what;
        EXPECT_EQ(c.pixelOffsetX, k.offsetX) << k.what;
        EXPECT_EQ(c.pixelOffsetY, k.offsetY) << k.what;
    }
}

// Across the seam of a looping map both turns measure the same differences: the wrapped way round
// goes to the player's cell without its pixel adjustment.
TEST_F(CharacterStepsTest, TurnsMeasureTheSameWayRoundALoopingMap) {
    UseMap(20, 15, true);
    Game_Character c;
    Stand(c, 0, 10);
    // Across the seam the player's column 38 sits at 38 - 40 = -2, with dy = 15 - 10 = 5. Toward
    // is therefore down-left (1) and away is up-right (9).
    Stand(g_Player, 38, 15);
    g_Player.pixelOffsetX = 8;  // a quarter tile: the direct target is x 39
    c.TurnAwayFromPlayer();
    EXPECT_EQ(c.direction, 9);
    c.TurnTowardPlayer();
    EXPECT_EQ(c.direction, 1);
}

TEST_F(CharacterStepsTest, TurnsTowardAndAwayFromThePlayer) {
    Game_Character c;
    Stand(c, 10, 10);
    Stand(g_Player, 12, 11);
    // dx 2, dy 1 toward the player gives down-right (3); away gives up-left (7). With data version
    // 219 the away turn uses only the longer axis, x, giving 4.
    c.TurnTowardPlayer();
    EXPECT_EQ(c.direction, 3);
    c.TurnAwayFromPlayer();
    EXPECT_EQ(c.direction, 7);
    g_BasicData.settingShorts[kBasicDataVersion] = 219;  // older data turn away on one axis only
    c.TurnAwayFromPlayer();
    EXPECT_EQ(c.direction, 4);
    Stand(g_Player, 10, 6);
    c.TurnTowardPlayer();
    EXPECT_EQ(c.direction, 8);

    // Event start and end: turned once, restored once.
    c.direction = 4;
    // Saves direction 4 and faces the player above (8). A second call while already turned neither
    // saves nor turns. RestoreDirection brings back 4 and clears the turned state.
    c.FacePlayerTemporarily();
    EXPECT_EQ(c.direction, 8);
    c.direction = 6;
    c.FacePlayerTemporarily();
    EXPECT_EQ(c.direction, 6) << "already turned";
    c.RestoreDirection();
    EXPECT_EQ(c.direction, 4);
    EXPECT_FALSE(c.IsTurnedToPlayer());
}

TEST_F(CharacterStepsTest, TurnTable) {
    struct Case {
        const char* what;
        bool eight;
        int facing;
        int turn;  // 1..9 the Turn operation of that direction, 10 right 90, 11 left 90
        int expected;
    };
    // In four-direction cases a diagonal turn takes the component on the axis already faced.
    // Facing right (6), down-left gives 4; facing up (8), it gives 2. Right 90 with diagonals
    // turns 45 degrees clockwise (2 to 1). In four directions it turns 90 degrees (2 to 4) and
    // leaves a diagonal facing unchanged.
    const Case cases[] = {
        {"down-left with diagonals", true, 6, 1, 1},
        {"down-left facing right", false, 6, 1, 4},
        {"down-left facing up", false, 8, 1, 2},
        {"down-right facing left", false, 4, 3, 6},
        {"up-left facing right", false, 6, 7, 4},
        {"up-right facing down", false, 2, 9, 8},
        {"right 90 by 45 degrees", true, 2, 10, 1},
        {"right 90 from 3", true, 3, 10, 2},
        {"right 90 by 90 degrees", false, 2, 10, 4},
        {"right 90 leaves a diagonal", false, 3, 10, 3},
        {"left 90 by 45 degrees", true, 2, 11, 3},
        {"left 90 by 90 degrees", false, 8, 11, 4},
    };
    for (const Case& c : cases) {
        Game_Character ch;
        ch.eightDirections = c.eight ? 1 : 0;
        ch.direction = static_cast<int16_t>(c.facing);
        // A non-zero count shows that every turn resets framesSinceStep to 0.
        ch.framesSinceStep = 50;
        switch (c.turn) {
        case 1: ch.TurnDownLeft(); break;
        case 3: ch.TurnDownRight(); break;
        case 7: ch.TurnUpLeft(); break;
        case 9: ch.TurnUpRight(); break;
        case 10: ch.TurnRight90(); break;
        default: ch.TurnLeft90(); break;
        }
        EXPECT_EQ(ch.direction, c.expected) << c.what;
        EXPECT_EQ(ch.framesSinceStep, 0) << c.what;
        // With directionFix set, a later turn must leave the direction alone.
        ch.directionFix = 1;
        ch.TurnDown();
        EXPECT_EQ(ch.direction, c.expected) << c.what << ": direction fix";
    }

    struct Offset {
        int dx, dy, expected;
    };
    // Offsets map to directions. (0, 0) gives 8 rather than keeping the starting 4. (-2, 5) is
    // steep enough for straight down. (-3, 3) is an exact diagonal, 1. (-5, 2) is left, 4.
    // (INT_MIN, INT_MIN) must still give up-left without overflowing.
    for (const Offset& o : {Offset{0, 0, 8}, Offset{1, 0, 6}, Offset{3, 3, 3}, Offset{-1, -1, 7}, Offset{-2, 5, 2}, Offset{-3, 3, 1}, Offset{-5, 2, 4},
                            Offset{0, 9, 2}, Offset{10, -1, 6}, Offset{INT_MIN, INT_MIN, 7}}) {
        Game_Character ch;
        ch.direction = 4;
        ch.TurnTowardOffset(o.dx, o.dy);
        EXPECT_EQ(ch.direction, o.expected) << o.dx << ", " << o.dy;
    }
    Game_Character four;
    four.eightDirections = 0;
    // With eightDirections cleared the character keeps its starting direction 2, even for a plain
    // offset to the right.
    four.TurnTowardOffset(1, 0);
    EXPECT_EQ(four.direction, 2) << "only with diagonal graphics";
}

TEST_F(CharacterStepsTest, ApproachAndFlee) {
    Game_Event e(1);
    Stand(e, 10, 10);
    Stand(g_Player, 14, 14);
    // The player is down-right, so the event steps diagonally to (11, 11) and marks the move as a
    // slide. Fleeing then steps it back to (10, 10).
    e.MoveTowardPlayer();
    EXPECT_EQ(e.x, 11);
    EXPECT_EQ(e.y, 11);
    EXPECT_EQ(e.slideThisMove, 1);
    e.MoveAwayFromPlayer();
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 10);

    // Four directions: the longer axis first, the other when the first is blocked.
    g_BasicData.settingBytes[kBasicMoveDirections] = 4;
    Stand(e, 10, 10);
    Stand(g_Player, 16, 12);
    AddEvent(2, 12, 10);  // blocks the step right
    // The player is 6 right and 2 down, so x is the longer axis. The step right targets x 11,
    // whose columns 10 to 12 reach the event at 12. The event steps down to (10, 11) instead.
    e.MoveTowardPlayer();
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 11);

    // Targets that do not exist leave the character standing.
    g_BasicData.settingBytes[kBasicMoveDirections] = 8;
    Stand(e, 4, 4);
    for (int id : {-1, -8, 99}) {
        e.MoveTowardTarget(true, id, 0);
        EXPECT_FALSE(e.IsMoving()) << id;
    }
    // Toward follower 1 at (0, 0), the event steps diagonally from (4, 4) to (3, 3). With false
    // the target is read in tiles, so (1, 1) becomes (2, 2) and one more step lands there.
    e.MoveTowardTarget(true, -3, 0);  // follower 1 stands at 0, 0
    EXPECT_EQ(e.x, 3);
    e.MoveTowardTarget(false, 1, 1);  // tile (1, 1) is half-tile (2, 2)
    EXPECT_EQ(e.x, 2);
    EXPECT_EQ(e.y, 2);
}

TEST_F(CharacterStepsTest, JumpsTurnTestTheTargetAndLastByDistance) {
    Game_Character c;
    Stand(c, 10, 10);
    c.speed = 3;
    // A jump lasts twice jumpHalf frames. At speed 3 a jump of distance 0 gives (0 - 3 + 15) / 2 =
    // 6, so 12 frames.
    c.Jump(0, 0);
    EXPECT_EQ(c.jumpHalf, 6);
    EXPECT_EQ(c.jumpFramesLeft, 12);
    int ticks = 0;
    while (c.IsJumping()) {
        c.Update();
        ++ticks;
    }
    EXPECT_EQ(ticks, 12);

    c.Jump(3, -4);  // five half tiles: (5 - 3 + 15) / 2
    // |dy| 4 beats |dx| 3, so the jump faces up.
    EXPECT_EQ(c.direction, 8);
    EXPECT_EQ(c.x, 13);
    EXPECT_EQ(c.y, 6);
    EXPECT_EQ(c.jumpHalf, 8);

    AddEvent(1, 16, 6);
    c.Jump(3, 0);
    EXPECT_EQ(c.x, 13) << "an occupied target is no jump";
    EXPECT_EQ(c.direction, 6) << "but the turn stays";

    // Far jumps on a looping map neither overflow nor wrap the position.
    UseMap(20, 15, true);
    c.through = 1;
    // The through flag skips collision. The sum of x and 1e9 stays unwrapped, and the distance
    // about 1414213562 (the root of 2e18, rounded down) goes through the same formula without
    // overflow.
    c.Jump(1000000000, 1000000000);
    EXPECT_EQ(c.x, 1000000013);
    EXPECT_EQ(c.jumpHalf, (1414213562 - 3 + 15) / 2);
}

TEST_F(CharacterStepsTest, PlaceAtClampsOnTheMapInTheCallsUnit) {
    struct Case {
        int x, y, unit;
        int expectX, expectY;
        bool reported;
    };
    // Unit 0 takes tiles and doubles them, unit 1 takes half tiles. Tile x 20 doubles to 40, is
    // clamped to 38 and reported; half-tile x 45 is clamped to 39 and reported. Tile (3, 4)
    // becomes (6, 8) with no report. The negative tile case is expected to come out doubled, as
    // (-6, -2), with no report.
    for (const Case& c : {Case{20, 0, 0, 38, 0, true}, Case{3, 4, 0, 6, 8, false}, Case{45, 3, 1, 39, 3, true},
                          Case{39, 29, 1, 39, 29, false}, Case{-3, -1, 0, -6, -2, false}}) {
        // Cleared first so that each case's report, or its absence, is judged on its own.
        g_GameState.lastErrorText.clear();
        Game_Character ch;
        ch.pixelOffsetX = 4;
        ch.savedDirection = 6;
        ch.PlaceAt(c.x, c.y, c.unit);
        EXPECT_EQ(ch.x, c.expectX) << c.x;
        EXPECT_EQ(ch.y, c.expectY) << c.x;
        EXPECT_EQ(ch.realX, c.expectX * 64) << c.x;
        EXPECT_EQ(ch.pixelOffsetX, 0);
        EXPECT_EQ(ch.savedDirection, 0);
        EXPECT_EQ(!g_GameState.lastErrorText.empty(), c.reported) << c.x;
    }
}

TEST_F(CharacterStepsTest, ASecondForcedRouteKeepsTheFirstOnesSavedRoute) {
    Game_Character c;
    c.route.commands.resize(3);
    c.routePosition = 2;
    MoveRoute first;
    first.commands.resize(1);
    MoveRoute second;
    second.commands.resize(4);
    c.routeWait = 9;
    // The first forced route saves the running route (3 commands, position 2), marks the character
    // as forced and clears the wait. A second forced route replaces the running route but must not
    // overwrite that saved copy, so the original route can still be brought back.
    c.StartForcedMoveRoute(first);
    EXPECT_EQ(c.savedRoute.commands.size(), 3u);
    EXPECT_EQ(c.savedRoutePosition, 2);
    EXPECT_EQ(c.forcedRoute, 1);
    EXPECT_EQ(c.routeWait, 0);
    c.routePosition = 1;
    c.StartForcedMoveRoute(second);
    EXPECT_EQ(c.route.commands.size(), 4u);
    EXPECT_EQ(c.routePosition, 0);
    EXPECT_EQ(c.savedRoute.commands.size(), 3u);
    EXPECT_EQ(c.savedRoutePosition, 2);
}

}  // namespace
