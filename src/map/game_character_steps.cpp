// Collision, the eight steps with wall sliding, the composite moves, jumps, placement and turns.
// A step changes only the cell; the drawn position follows in the update.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "localisation/localize.h"
#include "map/character_settings.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "map/map_geometry.h"
#include "os/format.h"
#include "os/saturate.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/random.h"
#include "services/startup_state.h"

namespace {

// Multiplies in 64 bits and truncates to int32; a unit of -1 with a width of 2 gives -2.
int32_t Offset(int32_t unit, int32_t width) { return static_cast<int32_t>(int64_t{unit} * width); }

// Taken as unsigned so that the `%` picks below never see a negative value.
uint32_t Random() { return static_cast<uint32_t>(NextRandom(0)); }

// Mirrors a keypad direction through the centre (1↔9, 2↔8, 3↔7, 4↔6). Anything else gives 0, which
// MoveInDirection ignores.
int32_t Opposite(int32_t d) {
    switch (d) {
    case 1: return 9;
    case 2: return 8;
    case 3: return 7;
    case 4: return 6;
    case 6: return 4;
    case 7: return 3;
    case 8: return 2;
    case 9: return 1;
    default: return 0;
    }
}

// The shortest of dx, x - 2W - target and dx + 2W; ties keep the earlier.
int64_t Shortest(int64_t from, int64_t target, int64_t span) {
    // Example with from 1, target 19 and span 20: the direct difference is -18, the alternatives
    // are -38 and 2, so the result is 2. The strict < keeps the direct difference on ties.
    int64_t best = from - target;
    for (int64_t candidate : {from - span - target, from - target + span}) {
        if (std::llabs(candidate) < std::llabs(best)) best = candidate;
    }
    return best;
}

// A quarter turn by direction: with eight directions a diagonal moves on a diagonal, with four
// it stays put. Other values are kept.
struct TurnTables {
    int32_t eight[10];
    int32_t four[10];
};

int32_t Turned(const TurnTables& tables, int32_t d, bool eightDirections) {
    // Values outside 0..9 come back unchanged instead of indexing past the tables.
    if (d < 0 || d > 9) return d;
    return eightDirections ? tables.eight[d] : tables.four[d];
}

}  // namespace

// ---- Collision ----

bool Game_Character::CanMove(int32_t fromX, int32_t fromY, int32_t d) const {
    if (!CanMovePass(fromX, fromY, d)) return false;
    // A tall half-stepper also needs the half-row above it.
    if (tall != 0 && stepWidth == 1) return fromY != INT32_MIN && CanMovePass(fromX, fromY - 1, d);
    return true;
}

bool Game_Character::CanMovePass(int32_t fromX, int32_t fromY, int32_t d) const {
    const int32_t w = stepWidth;
    const int64_t spanX = int64_t{2} * g_Map.GetWidth();
    const int64_t spanY = int64_t{2} * g_Map.GetHeight();
    // The target is computed in 64 bits as the origin plus the keypad offset times the step width.
    // A tall character with step width 1 must also have row ty + 1 inside the map.
    int64_t tx = int64_t{fromX} + int64_t{KeypadOffset(d).dx} * w;
    int64_t ty = int64_t{fromY} + int64_t{KeypadOffset(d).dy} * w;
    const int32_t k = tall != 0 && w == 1 ? 1 : 0;
    if (tx < INT32_MIN || tx > INT32_MAX || ty + k < INT32_MIN || ty + k > INT32_MAX) return false;
    // The bounds test uses the unwrapped target. Wrapping onto a looping axis happens only after
    // the target passes it.
    if (!g_Map.IsInside(static_cast<int32_t>(tx), static_cast<int32_t>(ty + k))) return false;
    if (g_Map.loopX != 0) tx = WrapIndex(tx + spanX, spanX);
    if (g_Map.loopY != 0) ty = WrapIndex(ty + spanY, spanY);
    // A through character skips map passability and every event or player test, but not the bounds
    // test.
    if (through != 0) return true;
    // Both ends must agree: the origin must let the character leave toward d, and the target must
    // let it enter from 10 - d, the opposite side (d = 4 checks the target with 6).
    if (!g_Map.CanPass(fromX, fromY, d, w)) return false;
    if (!g_Map.CanPass(static_cast<int32_t>(tx), static_cast<int32_t>(ty), 10 - d, w)) return false;

    // An event blocks from its row or, when tall, from the row below: in the three columns around
    // the target.
    const bool party = leader != 0 || ally != 0;
    const auto blocks = [&](size_t slot, bool fromBelow) {
        const Game_Event& event = g_Map.events[slot];
        return event.id != id && (!fromBelow || event.tall != 0) && event.through == 0 &&
               (!party || event.HasGraphic());
    };
    const EventCellIndex& cells = g_Map.EventCells();
    for (int64_t column = tx - 1; column <= tx + 1; ++column) {
        if (cells.AnyAt(column, ty, [&](size_t slot) { return blocks(slot, false); }) ||
            cells.AnyAt(column, ty + 1, [&](size_t slot) { return blocks(slot, true); })) {
            return false;
        }
    }
    // Columns are compared after wrapping, so a player on the far side of a looping seam still
    // counts as adjacent.
    const auto nearColumn = [&](int64_t otherX) {
        const int64_t c = WrapIndex(otherX, spanX);
        return c == WrapIndex(tx - 1, spanX) || c == WrapIndex(tx, spanX) || c == WrapIndex(tx + 1, spanX);
    };
    // Only non-leaders are blocked by the player: when the player stands on the target row (or is
    // tall and one row below it), sits within the three columns, is not through, and this
    // character has a graphic.
    if (leader == 0) {
        const Game_Player& player = g_Player;
        const bool sameRow = WrapIndex(player.y, spanY) == ty || (player.tall != 0 && WrapIndex(int64_t{player.y} - 1, spanY) == ty);
        if (sameRow && nearColumn(player.x) && player.through == 0 && HasGraphic()) return false;
    }
    return true;
}

// Uses the player's id and leader flag, so it answers whether the player could stand at (x, y):
// events on row y block, and tall events on row y - 1 block too.
bool IsPositionFreeOfEvents(int32_t x, int32_t y) {
    const int64_t spanX = int64_t{2} * g_Map.GetWidth();
    const int64_t spanY = int64_t{2} * g_Map.GetHeight();
    const auto blocks = [&](size_t slot, bool fromBelow) {
        const Game_Event& event = g_Map.events[slot];
        return event.id != g_Player.id && (!fromBelow || event.tall != 0) && event.through == 0 &&
               (g_Player.leader == 0 || event.HasGraphic());
    };
    // The tall event's row and the second column are compared unwrapped: on a map with rows (or
    // columns) they match only inside it.
    const auto inside = [](int64_t v, int64_t span) { return span <= 0 || (v >= 0 && v < span); };
    const EventCellIndex& cells = g_Map.EventCells();
    for (const int64_t column : {int64_t{x} - 1, int64_t{x}}) {
        // Only column x is range-checked; column x - 1 is always looked up, even when it is
        // negative.
        if (column == x && !inside(column, spanX)) continue;
        if (cells.AnyAt(column, y, [&](size_t slot) { return blocks(slot, false); })) return false;
        if (inside(int64_t{y} - 1, spanY) &&
            cells.AnyAt(column, int64_t{y} - 1, [&](size_t slot) { return blocks(slot, true); })) {
            return false;
        }
    }
    return true;
}

// ---- Steps ----

void Game_Character::StepStraight(int32_t d, bool turnFirst) {
    // With turnFirst the character turns even when the step is then blocked.
    if (turnFirst) TurnToward(d);
    // A blocked step left or up clears the pixel offset on that axis; a blocked step right or down
    // leaves it.
    if (!CanMove(x, y, d)) {
        if (d == 4) pixelOffsetX = 0;
        if (d == 8) pixelOffsetY = 0;
        return;
    }
    TurnToward(d);
    // Moves by stepWidth cells. Only the cell changes here; realX and realY are left to the
    // update.
    SetCell(x + Offset(KeypadOffset(d).dx, stepWidth), y + Offset(KeypadOffset(d).dy, stepWidth));
    framesSinceStep = 0;
    if (leader != 0) RecordStep(d);
    lastStepDirection = d;
    // After a step down or right with a positive offset on that axis, the offset is cleared if a
    // further step in the same direction would be blocked.
    if (d == 2 && pixelOffsetY >= 1 && !CanMove(x, y, 2)) pixelOffsetY = 0;
    if (d == 6 && pixelOffsetX >= 1 && !CanMove(x, y, 6)) pixelOffsetX = 0;
}

void Game_Character::MoveDown(bool turnFirst) { StepStraight(2, turnFirst); }
void Game_Character::MoveLeft(bool turnFirst) { StepStraight(4, turnFirst); }
void Game_Character::MoveRight(bool turnFirst) { StepStraight(6, turnFirst); }
void Game_Character::MoveUp(bool turnFirst) { StepStraight(8, turnFirst); }

void Game_Character::StepDiagonal(int32_t d, bool turnFirst) {
    // Splits the diagonal into its parts; d = 7 gives vertical 8 and side 4.
    const int32_t vertical = d <= 3 ? 2 : 8;
    const int32_t side = d == 1 || d == 7 ? 4 : 6;
    const int32_t dy = Offset(KeypadOffset(vertical).dy, stepWidth);
    const int32_t dx = Offset(KeypadOffset(side).dx, stepWidth);
    const auto recheckX = [this] {
        if (pixelOffsetX >= 1 && !CanMove(x, y, 6)) pixelOffsetX = 0;
    };
    const auto recheckY = [this] {
        if (pixelOffsetY >= 1 && !CanMove(x, y, 2)) pixelOffsetY = 0;
    };
    const auto step = [&](int32_t stepped, int32_t moveX, int32_t moveY) {
        lastStepDirection = stepped;
        // Even a slide turns the character toward the full diagonal d, while lastStepDirection and
        // the recorded step name the part that was taken.
        TurnToward(d);
        SetCell(x + moveX, y + moveY);
        framesSinceStep = 0;
        if (leader != 0) RecordStep(stepped);
    };

    if (turnFirst) TurnToward(d);
    // The diagonal needs all four routes open: vertical then side, and side then vertical, each
    // checked from the intermediate cell, so a corner blocked on either side stops it.
    if (CanMove(x, y, vertical) && CanMove(x, y + dy, side) && CanMove(x, y, side) && CanMove(x + dx, y, vertical)) {
        step(d, dx, dy);
        // After a diagonal, offsets are rechecked only on axes that point down or right: Y for 1,
        // both for 3, X for 9, none for 7.
        if (d == 1) recheckY();
        if (d == 3) {
            recheckX();
            recheckY();
        }
        if (d == 9) recheckX();
        return;
    }
    // Without a slide flag, a blocked diagonal does nothing beyond the optional first turn.
    if (slideAlways == 0 && slideThisMove == 0) return;
    const auto slideVertically = [&] {
        step(vertical, 0, dy);
        if (d == 1) {
            pixelOffsetX = 0;
            recheckY();
        }
        if (d == 3) recheckY();
        if (d == 7 || d == 9) pixelOffsetX = 0;
    };
    // The vertical slide comes first unless the last step was that same one, so slides alternate.
    if (lastStepDirection != vertical && CanMove(x, y, vertical)) {
        slideVertically();
    } else if (CanMove(x, y, side)) {
        step(side, dx, 0);
        if (d == 1 || d == 7) pixelOffsetY = 0;
        if (d == 3) recheckX();
        if (d == 9) {
            pixelOffsetY = 0;
            recheckX();
        }
    } else if (CanMove(x, y, vertical)) {
        slideVertically();
    }
}

void Game_Character::MoveDownLeft(bool turnFirst) { StepDiagonal(1, turnFirst); }
void Game_Character::MoveDownRight(bool turnFirst) { StepDiagonal(3, turnFirst); }
void Game_Character::MoveUpLeft(bool turnFirst) { StepDiagonal(7, turnFirst); }
void Game_Character::MoveUpRight(bool turnFirst) { StepDiagonal(9, turnFirst); }

void Game_Character::StepToward(int32_t d, bool turnFirst) {
    // When the stepThrough_ hook is set, it replaces the normal dispatch entirely.
    if (stepThrough_ != nullptr) {
        stepThrough_(*this, d, turnFirst);
    } else {
        MoveInDirection(d, turnFirst);
    }
}

void Game_Character::MoveInDirection(int32_t d, bool turnFirst) {
    switch (d) {
    case 1: MoveDownLeft(turnFirst); break;
    case 2: MoveDown(turnFirst); break;
    case 3: MoveDownRight(turnFirst); break;
    case 4: MoveLeft(turnFirst); break;
    case 6: MoveRight(turnFirst); break;
    case 7: MoveUpLeft(turnFirst); break;
    case 8: MoveUp(turnFirst); break;
    case 9: MoveUpRight(turnFirst); break;
    default: break;
    }
}

void Game_Character::MoveRandom() {
    static const int32_t kEight[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int directions = CharacterMoveDirections();
    // The first four entries are the straight directions, so % 4 never picks a diagonal. Any other
    // direction count does nothing.
    if (directions == 8) StepToward(kEight[Random() % 8], false);
    if (directions == 4) StepToward(kEight[Random() % 4], false);
}

void Game_Character::TargetDifferences(int32_t targetX, int32_t targetY, int32_t& dx, int32_t& dy) const {
    // The sign is from the character's side: a positive dx means the target lies to the left
    // (lower x). Results are saturated to int32.
    int64_t ddx = int64_t{x} - targetX;
    int64_t ddy = int64_t{y} - targetY;
    if (g_Map.loopX != 0) ddx = Shortest(x, targetX, int64_t{2} * g_Map.GetWidth());
    if (g_Map.loopY != 0) ddy = Shortest(y, targetY, int64_t{2} * g_Map.GetHeight());
    dx = SaturateToInt32(ddx);
    dy = SaturateToInt32(ddy);
}

void Game_Character::ApproachTarget(int32_t targetX, int32_t targetY) {
    int32_t dx = 0;
    int32_t dy = 0;
    TargetDifferences(targetX, targetY, dx, dy);
    if (dx == 0 && dy == 0) return;
    const int directions = CharacterMoveDirections();
    if (directions == 8) {
        slideThisMove = 1;
        if (dx != 0 && dy != 0) {
            // From (5, 5) toward (2, 3), dx = 3 and dy = 2, so it steps 7 (up-left). Setting
            // slideThisMove lets a blocked diagonal slide.
            StepToward(dx > 0 ? (dy > 0 ? 7 : 1) : (dy > 0 ? 9 : 3), true);
        } else if (dx != 0) {
            StepToward(dx > 0 ? 4 : 6, true);
        } else {
            StepToward(dy > 0 ? 8 : 2, true);
        }
        return;
    }
    if (directions != 4) return;
    StepAlongLonger(dx, dy, false);
}

void Game_Character::StepAlongLonger(int32_t dx, int32_t dy, bool away) {
    int64_t a = std::llabs(int64_t{dx});
    int64_t b = std::llabs(int64_t{dy});
    // Equal distances get one side lengthened at random, which breaks the tie toward horizontal or
    // vertical.
    if (a == b) (Random() % 2 == 1 ? b : a) += 1;
    const int32_t horizontal = (dx > 0) != away ? 4 : 6;
    const int32_t vertical = (dy > 0) != away ? 8 : 2;
    if (a > b) {
        StepToward(horizontal, true);
        // The second axis is tried only when the first step did not start a move and that axis has
        // a distance.
        if (!IsMoving() && dy != 0) StepToward(vertical, true);
    } else {
        StepToward(vertical, true);
        if (!IsMoving() && dx != 0) StepToward(horizontal, true);
    }
}

void Game_Character::MoveTowardPlayer() { ApproachTarget(g_Player.x, g_Player.y); }

void Game_Character::MoveTowardTarget(bool byCharacter, int32_t a, int32_t b) {
    if (!byCharacter) {
        // Here a and b are tile coordinates, doubled into cells with saturation.
        ApproachTarget(SaturateToInt32(int64_t{a} * 2), SaturateToInt32(int64_t{b} * 2));
        return;
    }
    // This check comes before the target is chosen, so on a map with no events even the player and
    // follower targets do nothing.
    if (g_Map.events.empty()) return;
    const Game_Character* target = nullptr;
    if (a >= 0) {
        const int index = g_Map.mapData.FindEventIndex(a);
        if (index >= 0 && static_cast<size_t>(index) < g_Map.events.size()) target = &g_Map.events[static_cast<size_t>(index)];
    } else if (a == -2) {
        target = &g_Player;
    } else if (a <= -3 && a >= -7) {
        // -3 to -7 select followers 0 to 4. -1 and other negatives select nothing.
        target = &g_Player.followers[static_cast<size_t>(-a - 3)];
    }
    if (target == nullptr) return;
    const int32_t quarter = g_TileSize / 4;
    // The target cell moves one forward on an axis whose pixel offset is at least a quarter tile;
    // with a tile size of 16, an offset of 4 counts.
    ApproachTarget(target->x + (target->pixelOffsetX >= quarter ? 1 : 0),
                   target->y + (target->pixelOffsetY >= quarter ? 1 : 0));
}

void Game_Character::MoveAwayFromPlayer() {
    int32_t dx = 0;
    int32_t dy = 0;
    TargetDifferences(g_Player.x, g_Player.y, dx, dy);
    if (dx == 0 && dy == 0) return;
    const int directions = CharacterMoveDirections();
    const int64_t a = std::llabs(int64_t{dx});
    const int64_t b = std::llabs(int64_t{dy});
    if (directions == 8 && GameDataVersion() >= 220) {
        slideThisMove = 1;
        // A diagonal is taken when neither distance is more than three times the other: a = 1, b =
        // 3 qualifies; a = 1, b = 4 steps straight down or up.
        if (a > 0 && b > 0 && 3 * a >= b && 3 * b >= a) {
            StepToward(dx > 0 ? (dy > 0 ? 3 : 9) : (dy > 0 ? 1 : 7), true);
        } else if (a > b || b == 0) {
            StepToward(dx > 0 ? 6 : 4, true);
        } else {
            StepToward(dy > 0 ? 2 : 8, true);
        }
        return;
    }
    // Eight directions on data older than 220 fall through to the four-direction rule below.
    if (directions != 8 && directions != 4) return;
    StepAlongLonger(dx, dy, true);
}

void Game_Character::MoveForward() { StepToward(direction, false); }

void Game_Character::MoveBackward() {
    const uint8_t fixed = directionFix;
    // Direction fix is forced on for the step so the character backs away still facing forward,
    // then it is restored.
    directionFix = 1;
    StepToward(Opposite(direction), false);
    directionFix = fixed;
}

void Game_Character::Jump(int32_t dx, int32_t dy) {
    const int64_t ax = int64_t{dx} * stepWidth;
    const int64_t ay = int64_t{dy} * stepWidth;
    if (ax != 0 || ay != 0) {
        if (std::llabs(ax) > std::llabs(ay)) {
            if (ax < 0) TurnLeft(); else TurnRight();
        } else {
            if (ay < 0) TurnUp(); else TurnDown();
        }
        const int64_t toX = x + ax;
        const int64_t toY = y + ay;
        if (toX < INT32_MIN || toX > INT32_MAX || toY < INT32_MIN || toY > INT32_MAX) return;
        // Any non-zero jump must fit int32 and pass CanMove with direction 0 at the landing cell.
        // A zero jump skips these checks and still starts a jump in place.
        if (!CanMove(static_cast<int32_t>(toX), static_cast<int32_t>(toY), 0)) return;
    }
    ResetAnimation();
    SetCell(static_cast<int32_t>(x + ax), static_cast<int32_t>(y + ay));
    framesSinceStep = 0;
    const double squares = static_cast<double>(ax) * static_cast<double>(ax) + static_cast<double>(ay) * static_cast<double>(ay);
    const auto distance = static_cast<int64_t>(std::sqrt(squares));
    // A jump of 2 cells with stepWidth 2 is 4 long; at speed 4 the half is (4 - 4 + 15) / 2 = 7,
    // giving 14 frames.
    const int64_t half = (distance - speed + 15) / 2;
    // The half is clamped to half the int32 range so that doubling it cannot overflow.
    jumpHalf = static_cast<int32_t>(std::clamp<int64_t>(half, INT32_MIN / 2, INT32_MAX / 2));
    jumpFramesLeft = 2 * jumpHalf;
}

// ---- Turns ----

void Game_Character::SetDirection(int32_t d) {
    // Direction fix blocks every turn. Any accepted call resets framesSinceStep, even when the
    // direction is the same.
    if (directionFix != 0) return;
    direction = static_cast<int16_t>(d);
    framesSinceStep = 0;
}

void Game_Character::TurnDown() { SetDirection(2); }
void Game_Character::TurnLeft() { SetDirection(4); }
void Game_Character::TurnRight() { SetDirection(6); }
void Game_Character::TurnUp() { SetDirection(8); }
// Without diagonal graphics only the horizontal part is shown, and only when it turns the
// character round from the opposite side.
void Game_Character::TurnDownLeft() { SetDirection(eightDirections != 0 ? 1 : direction == 6 ? 4 : 2); }
// With four directions, a character facing 4 turns to 6, and anyone else turns to 2.
void Game_Character::TurnDownRight() { SetDirection(eightDirections != 0 ? 3 : direction == 4 ? 6 : 2); }
void Game_Character::TurnUpLeft() { SetDirection(eightDirections != 0 ? 7 : direction == 6 ? 4 : 8); }
void Game_Character::TurnUpRight() { SetDirection(eightDirections != 0 ? 9 : direction == 4 ? 6 : 8); }

void Game_Character::TurnToward(int32_t d) {
    switch (d) {
    case 1: TurnDownLeft(); break;
    case 2: TurnDown(); break;
    case 3: TurnDownRight(); break;
    case 4: TurnLeft(); break;
    case 6: TurnRight(); break;
    case 7: TurnUpLeft(); break;
    case 8: TurnUp(); break;
    case 9: TurnUpRight(); break;
    default: break;
    }
}

void Game_Character::TurnRight90() {
    // The eight-direction table turns 45° clockwise (8 → 9), and the four-direction table turns
    // 90° clockwise (8 → 6), leaving diagonals unchanged.
    static constexpr TurnTables kRight = {{0, 4, 1, 2, 7, 5, 3, 8, 9, 6}, {0, 1, 4, 3, 8, 5, 2, 7, 6, 9}};
    SetDirection(Turned(kRight, direction, eightDirections != 0));
}

void Game_Character::TurnLeft90() {
    // The eight-direction table turns 45° counter-clockwise (8 → 7), and the four-direction table
    // turns 90° counter-clockwise (8 → 4).
    static constexpr TurnTables kLeft = {{0, 2, 3, 6, 1, 5, 9, 4, 7, 8}, {0, 1, 6, 3, 2, 5, 8, 7, 4, 9}};
    SetDirection(Turned(kLeft, direction, eightDirections != 0));
}

void Game_Character::TurnRandom90() {
    if (Random() % 2 == 1) {
        TurnLeft90();
    } else {
        TurnRight90();
    }
}

void Game_Character::TurnRandom() {
    static const int32_t kEight[8] = {8, 6, 4, 2, 1, 3, 7, 9};
    const int directions = CharacterMoveDirections();
    if (directions == 8) TurnToward(kEight[Random() % 8]);
    // As in MoveRandom, % 4 draws only from the four straight directions.
    if (directions == 4) TurnToward(kEight[Random() % 4]);
}

// Both turns toward and away from the player measure the same way: the direct difference to the
// pixel-adjusted cell, and on a looping axis the wrapped alternatives to the player's cell itself.
void Game_Character::PlayerDifferences(int64_t& dx, int64_t& dy) const {
    const int32_t quarter = g_TileSize / 4;
    const int64_t targetX = int64_t{g_Player.x} + (g_Player.pixelOffsetX >= quarter ? 1 : 0);
    const int64_t targetY = int64_t{g_Player.y} + (g_Player.pixelOffsetY >= quarter ? 1 : 0);
    dx = x - targetX;
    dy = y - targetY;
    if (g_Map.loopX != 0) {
        const int64_t span = int64_t{2} * g_Map.GetWidth();
        for (int64_t c : {int64_t{x} - span - g_Player.x, int64_t{x} + span - g_Player.x}) {
            if (std::llabs(c) < std::llabs(dx)) dx = c;
        }
    }
    if (g_Map.loopY != 0) {
        const int64_t span = int64_t{2} * g_Map.GetHeight();
        for (int64_t c : {int64_t{y} - span - g_Player.y, int64_t{y} + span - g_Player.y}) {
            if (std::llabs(c) < std::llabs(dy)) dy = c;
        }
    }
}

void Game_Character::TurnTowardPlayer() { TurnAboutPlayer(false); }

void Game_Character::TurnAwayFromPlayer() { TurnAboutPlayer(true); }

void Game_Character::TurnAboutPlayer(bool away) {
    int64_t dx = 0;
    int64_t dy = 0;
    PlayerDifferences(dx, dy);
    if (dx == 0 && dy == 0) return;
    const int64_t a = std::llabs(dx);
    const int64_t b = std::llabs(dy);
    // Turning away takes a diagonal only with eight directions on newer data.
    const bool diagonals = !away || (CharacterMoveDirections() == 8 && GameDataVersion() >= 220);
    // Where the character turns: toward the player, or the other way.
    const bool left = (dx > 0) != away;
    const bool up = (dy > 0) != away;
    // A diagonal is chosen when neither distance exceeds three times the other. Otherwise the
    // longer axis wins, and ties go vertical. With dx = -2 and dy = 7, turning toward the player
    // faces 8.
    if (diagonals && a > 0 && b > 0 && 3 * a >= b && 3 * b >= a) {
        TurnToward(left ? (up ? 7 : 1) : (up ? 9 : 3));
    } else if (a > b) {
        TurnToward(left ? 4 : 6);
    } else {
        TurnToward(up ? 8 : 2);
    }
}

void Game_Character::TurnTowardOffset(int32_t dx, int32_t dy) {
    // Only characters with eight-direction graphics and no direction fix turn here.
    if (directionFix != 0 || eightDirections == 0) return;
    // -dy as an integer: (0, 0) gives atan2(0, +0.0), which is up.
    const double angle = std::atan2(static_cast<double>(dx), static_cast<double>(-int64_t{dy}));
    // The angle is measured clockwise from up, in tenths of a degree, plus 3600 to keep it
    // positive. dx = 1, dy = 0 gives about 4500, which is 900 after % 3600, sector (900 + 225) /
    // 450 = 2, and so faces 6.
    const auto t = static_cast<int64_t>(angle / 3.1415926535 * 1800 + 3600);
    static const int32_t kSector[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
    const int64_t s = ((t % 3600) + 225) / 450;
    // Sector 8 covers the last half-sector before a full circle and maps back to 8, up.
    if (s >= 0 && s <= 8) TurnToward(kSector[s]);
}

// ---- Placement, forced routes, event facing ----

void Game_Character::PlaceAt(int32_t px, int32_t py, int32_t unit) {
    // Any unit other than 1 counts as 0. Unit 0 positions are in tiles and are doubled into cells;
    // unit 1 positions are already cells.
    unit = unit == 1 ? 1 : 0;
    const int32_t w = g_Map.GetWidth();
    const int32_t h = g_Map.GetHeight();
    const int32_t per = unit + 1;
    if (px / per >= w || py / per >= h) {
        ReportError(FormatString(LocalizeText("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                                 id, px, py, g_Map.mapId),
                    FormatString(LocalizeText("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"), w - 1,
                                 h - 1),
                    BuildProcessingPointText());
        // A half-tile call stays in half tiles, so it lands on the last tile, not mid-map.
        const int64_t lastX = unit == 1 ? int64_t{2} * w - 1 : int64_t{w} - 1;
        const int64_t lastY = unit == 1 ? int64_t{2} * h - 1 : int64_t{h} - 1;
        // Example with a width of 20: a unit 0 px of 25 becomes 19 and then cell 38; a unit 1 px
        // of 45 becomes 39 and stays cell 39.
        px = static_cast<int32_t>(std::min<int64_t>(px, lastX));
        py = static_cast<int32_t>(std::min<int64_t>(py, lastY));
    }
    // The C remainder: negative positions stay negative (the next update wraps them on a looping map).
    const int64_t spanX = int64_t{2} * w;
    const int64_t spanY = int64_t{2} * h;
    const int64_t cellX = (spanX > 0 ? px % spanX : px) * (2 - unit);
    const int64_t cellY = (spanY > 0 ? py % spanY : py) * (2 - unit);
    SetCell(static_cast<int32_t>(cellX), static_cast<int32_t>(cellY));
    // The drawn position is snapped to the cell, and the pixel offsets and saved facing are
    // cleared. Afterwards, RestoreDirection only clears its flag.
    realX = static_cast<int32_t>(int64_t{x} * g_TileSize * 2);
    realY = static_cast<int32_t>(int64_t{y} * g_TileSize * 2);
    pixelOffsetX = 0;
    pixelOffsetY = 0;
    savedDirection = 0;
}

void Game_Character::SetCell(int32_t cellX, int32_t cellY) {
    // OnCellChanged runs only when the cell actually differs.
    if (cellX == x && cellY == y) return;
    x = cellX;
    y = cellY;
    OnCellChanged();
}

void Game_Character::StartForcedMoveRoute(MoveRoute newRoute) {
    // The custom route is put aside once; a second forced route does not replace it.
    if (savedRoute.commands.empty()) {
        savedRoute = route;
        savedRoutePosition = routePosition;
    }
    route = std::move(newRoute);
    forcedRoute = 1;
    routePosition = 0;
    savedDirection = 0;
    routeWait = 0;
    // The new route starts at once rather than waiting for the next update.
    RunMoveRoute();
}

void Game_Character::FacePlayerTemporarily() {
    // Repeated calls keep the first saved direction instead of overwriting it with the direction
    // already turned to.
    if (turnedToPlayer != 0) return;
    savedDirection = direction;
    TurnTowardPlayer();
    turnedToPlayer = 1;
}

void Game_Character::RestoreDirection() {
    if (turnedToPlayer == 0) return;
    turnedToPlayer = 0;
    // The flag is always cleared. The facing is restored only without direction fix and when a
    // direction was saved; a 0 left by PlaceAt or StartForcedMoveRoute keeps the present facing.
    if (directionFix == 0 && savedDirection != 0) direction = static_cast<int16_t>(savedDirection);
}
