// The player's frame: key input, its own update and routes, the camera, the loop wrap and the
// triggers that its moves and the decision key start.
#include "map/game_player.h"

#include <algorithm>
#include <array>

#include "input/input_manager.h"
#include "map/character_settings.h"
#include "map/game_map.h"
#include "map/map_geometry.h"
#include "os/saturate.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// The scale counts as at least 1, so a zero scale cannot divide by zero. The result is the view in
// unscaled pixels: 640 wide at scale 2 gives 320.
int32_t ViewWidth() { return g_ScreenWidth / std::max(1, g_ScreenScale); }
int32_t ViewHeight() { return g_ScreenHeight / std::max(1, g_ScreenScale); }

// A map smaller than the screen stays at 0.
int64_t CentredScroll(int64_t target, bool loops, int32_t sizeTiles, int32_t view) {
    // Scroll values are in quarter pixels. A looping map is never clamped, since it has no edge to
    // stop at.
    if (loops) return target;
    // The upper bound is the map's pixel length minus the view, times four. For example, 40 tiles
    // of 16 pixels with a 320-pixel view allow up to (640 − 320) × 4 = 1280.
    const int64_t limit = std::max<int64_t>(0, (int64_t{sizeTiles} * g_TileSize - view) * 4);
    return std::clamp<int64_t>(target, 0, limit);
}

}  // namespace

// Each follower is marked passable (through) and as an ally.
Game_Player::Game_Player() : Game_Character(-2) {
    ApplySystemSettings();
    charaChipFile.clear();  // the layout stays
    // With leader set, WrapAroundLoopingMap shifts the camera together with the player instead of
    // wrapping the position alone.
    leader = 1;
    slideAlways = 1;
    TakeShadowSetting();
    // Empty step and pixel histories leave the followers nothing to replay until the player has
    // moved.
    stepRecorded = 0;
    stepHistory.clear();
    route.commands.clear();
    for (int i = 0; i < 5; ++i) {
        followers[static_cast<size_t>(i)].id = -3 - i;
        followers[static_cast<size_t>(i)].through = 1;
        followers[static_cast<size_t>(i)].ally = 1;
    }
    pixelHistoryX.clear();
    pixelHistoryY.clear();
}

void Game_Player::Refresh() {
    // Only how the player is drawn is reset: fully opaque, blend mode 0. Position and graphics are
    // left alone.
    opacity = 255;
    blendMode = 0;
}

void Game_Player::MoveTo(int32_t px, int32_t py) {
    // Placement comes first. The camera is then centred on the same half-tile coordinates,
    // whatever it showed before.
    PlaceAt(px, py, 1);
    CenterCameraOn(px, py);
}

void CenterCameraOn(int32_t x, int32_t y) {
    const int64_t t = g_TileSize;
    const std::array<int, 2>& fix = g_SystemState.playerCentreFix;
    // The target is in quarter pixels. Half-tile x + 1, the centre of a one-tile body, is (2x +
    // 2)·t; half the view (2 × width) and the correction (pixels × 4) are subtracted. With t = 16,
    // x = 40 and a 320-pixel view this gives 82 × 16 − 640 = 672, a scroll of 168 pixels, 160 left
    // of the centre at 328.
    const int64_t sx = (int64_t{2} * x + 2) * t - int64_t{2} * ViewWidth() - int64_t{4} * fix[0];
    const int64_t sy = (int64_t{2} * y + 2) * t - int64_t{2} * ViewHeight() - int64_t{4} * fix[1];
    // Clamping happens in 64 bits before narrowing, so large half-tile values cannot wrap around.
    g_Map.scrollX = SaturateToInt32(CentredScroll(sx, g_Map.loopX != 0, g_Map.GetWidth(), ViewWidth()));
    g_Map.scrollY = SaturateToInt32(CentredScroll(sy, g_Map.loopY != 0, g_Map.GetHeight(), ViewHeight()));
}

void Game_Player::FollowWithCamera(int64_t oldRealX, int64_t oldRealY, int64_t rx, int64_t ry) {
    // While the screen scroll is locked the camera stays put, both for key steps and for pixel
    // moves reported through OnPixelMove.
    if (g_SystemState.screenScroll != 0) return;
    const int64_t t = g_TileSize;
    // sx and sy are the player's top-left on screen, in pixels.
    int64_t sx = rx / 4 - g_Map.scrollX / 4;
    int64_t sy = ry / 4 - g_Map.scrollY / 4;
    const int64_t spanX = int64_t{g_Map.GetWidth()} * t;
    const int64_t spanY = int64_t{g_Map.GetHeight()} * t;
    // On a looping map the player can lie left of or above the scroll origin. Adding whole map
    // lengths brings a negative screen position into 0..span−1: −10 with span 320 becomes 310.
    if (g_Map.loopX != 0 && sx < 0 && spanX > 0) sx += (-sx + spanX - 1) / spanX * spanX;
    if (g_Map.loopY != 0 && sy < 0 && spanY > 0) sy += (-sy + spanY - 1) / spanY * spanY;
    const int64_t viewW = ViewWidth();
    const int64_t viewH = ViewHeight();
    const int64_t cx = g_SystemState.playerCentreFix[0];
    const int64_t cy = g_SystemState.playerCentreFix[1];
    // Each test compares the body's centre (top-left plus t/2) with the view centre shifted by the
    // correction. With viewH 240, t 16 and cy 0 the camera moves down only once sy exceeds 112. It
    // then scrolls by the same quarter-pixel distance the player moved, so the player stays on
    // that line.
    if (ry > oldRealY && 4 * sy > 2 * (viewH + 2 * cy - t)) g_Map.ScrollDown(SaturateToInt32(ry - oldRealY));
    if (rx < oldRealX && 4 * sx < 2 * (viewW + 2 * cx - t)) g_Map.ScrollLeft(SaturateToInt32(oldRealX - rx));
    if (rx > oldRealX && 4 * sx > 2 * (viewW + 2 * cx - t)) g_Map.ScrollRight(SaturateToInt32(rx - oldRealX));
    if (ry < oldRealY && 4 * sy < 2 * (viewH + 2 * cy - t)) g_Map.ScrollUp(SaturateToInt32(oldRealY - ry));
}

// ---- Frame ----

void Game_Player::TakeShadowSetting() {
    if (extraBytes.empty()) extraBytes.resize(1);
    extraBytes[0] = static_cast<uint8_t>(g_SystemState.playerShadow);
}

void Game_Player::Update(int inputPhase, int updatePhase) {
    const Game_Map::TrackedPositions tracked(g_Map);
    // These are captured before the input step and the update, so that movedThisFrame and
    // CheckTriggersAfterUpdate see what changed over this whole frame.
    const bool wasMoving = IsMoving();
    const int32_t x0 = x;
    const int32_t y0 = y;

    if (inputPhase == 1 && MayTakeInput()) StepByInput();

    if (updatePhase == 1) {
        if (extraBytes.empty()) extraBytes.resize(1);
        // The shadow byte is retaken only when the system setting differs from lastShadowLoaded.
        if (g_SystemState.playerShadow != lastShadowLoaded) TakeShadowSetting();
        // The old drawn position is saved before the character update, so the camera follows
        // exactly this frame's movement.
        const int64_t oldRealX = realX;
        const int64_t oldRealY = realY;
        if (x != x0 || y != y0) movedThisFrame = 1;
        Game_Character::Update();
        // This must run before UpdateAllies, which replays a pixel step only when this call
        // recorded one.
        RecordPlayerPixelStep(pixelStepX, pixelStepY);
        UpdateAllies();
        FollowWithCamera(oldRealX, oldRealY, realX, realY);
        // Wrapping after the camera follow keeps the jump out of the scroll delta; the wrap shifts
        // the scroll itself.
        WrapAroundLoopingMap();

        // The player's own route runs only when events cannot hold it (auto-move is allowed or no
        // main interpreter runs), a step is due and the move type is 1.
        if ((g_SystemState.autoMoveWhileEvents != 0 || !g_SystemState.mainInterpreter.IsRunning()) && IsStepDue() &&
            moveType == 1) {
            RunMoveRoute();
        }
        // Outside the condition above: a route the interpreter waits for must go on while it waits.
        if (forcedRoute != 0) RunMoveRoute();

        // The touch check reads pixelTotalX/Y and the trigger check reads cellChangedByPixels, so
        // both must run before the resets below.
        CheckPixelTouches();
        CheckTriggersAfterUpdate(wasMoving);
        // These pixel values are per frame; clearing them here makes the next frame accumulate
        // from zero.
        pixelMoving = 0;
        cellChangedByPixels = 0;
        pixelTotalX = pixelTotalY = 0;
        pixelStepX = pixelStepY = 0;
    }

    // The decision key starts type-0 events, first on the player's own cell and then on the one it
    // faces. It is checked after the update phase, so it uses the position reached this frame.
    if (inputPhase == 1 && MayTakeInput() && g_InputManager.ctlDecision != 0 && g_InputManager.decisionPressed != 0) {
        TriggerEnables decision{};
        decision[0] = 1;
        CheckTriggerHere(decision);
        CheckTriggerThere(decision);
    }
}

bool Game_Player::MayTakeInput() {
    // Input is refused while a step is in progress, the main interpreter runs, a forced route is
    // active or a window is open.
    if (IsMoving() || g_SystemState.mainInterpreter.IsRunning() || forcedRoute != 0) return false;
    if (g_GameState.windowOpen != 0) return false;
    // A transfer's transition holds the player only while one of its two stages is in progress.
    const bool transitionRuns = g_GameState.transitionActive != 0 || g_GameState.windowBytes[3] != 0;
    // A capture request alone does not block input; input is refused only when a transition stage
    // is also running.
    return g_GameState.captureRequested == 0 || !transitionRuns;
}

void Game_Player::StepByInput() {
    // With a fixed direction the step does not turn first.
    const bool turnFirst = directionFix == 0;
    const InputManager& in = g_InputManager;
    const bool up = in.ctlUp != 0;
    const bool down = in.ctlDown != 0;
    const bool left = in.ctlLeft != 0;
    const bool right = in.ctlRight != 0;
    // The character's direction count picks the input: 4 reads dir4, 8 reads dir8, and any other
    // count takes no step. Directions use keypad numbers (2 down, 4 left, 6 right, 8 up, 1/3/7/9
    // the diagonals), and a step happens only while that key's control flag is set.
    const int directions = CharacterMoveDirections();
    if (directions == 4) {
        switch (in.dir4) {
        case 2: if (down) StepDown(turnFirst); break;
        case 4: if (left) StepLeft(turnFirst); break;
        case 6: if (right) StepRight(turnFirst); break;
        case 8: if (up) StepUp(turnFirst); break;
        default: break;
        }
        return;
    }
    if (directions != 8) return;
    // A diagonal whose vertical key is disabled steps sideways; one whose side is disabled steps
    // vertically.
    const auto diagonal = [&](bool vertical, bool side, void (Game_Player::*both)(bool),
                              void (Game_Player::*verticalOnly)(bool), void (Game_Player::*sideOnly)(bool)) {
        if (vertical) {
            (this->*(side ? both : verticalOnly))(turnFirst);
        } else if (side) {
            (this->*sideOnly)(turnFirst);
        }
    };
    // For example, dir8 = 7 with up disabled but left enabled steps left only; with both disabled
    // nothing happens.
    switch (in.dir8) {
    case 1: diagonal(down, left, &Game_Player::StepDownLeft, &Game_Player::StepDown, &Game_Player::StepLeft); break;
    case 2: if (down) StepDown(turnFirst); break;
    case 3: diagonal(down, right, &Game_Player::StepDownRight, &Game_Player::StepDown, &Game_Player::StepRight); break;
    case 4: if (left) StepLeft(turnFirst); break;
    case 6: if (right) StepRight(turnFirst); break;
    case 7: diagonal(up, left, &Game_Player::StepUpLeft, &Game_Player::StepUp, &Game_Player::StepLeft); break;
    case 8: if (up) StepUp(turnFirst); break;
    case 9: diagonal(up, right, &Game_Player::StepUpRight, &Game_Player::StepUp, &Game_Player::StepRight); break;
    default: break;
    }
}

// Player and camera jump together, so the view does not change.
void Game_Player::WrapAroundLoopingMap() {
    const int64_t t = g_TileSize;
    const auto wrap = [&](int32_t& cell, int32_t& real, int32_t& scroll, int32_t sizeTiles) {
        const int64_t span = int64_t{2} * sizeTiles;
        // Nothing happens when the map has no size, the cell already lies in 0..span−1, or the
        // drawn position is not exactly on the cell (mid-step, real ≠ cell × 2t). In that last
        // case the wrap waits until the step ends.
        if (span <= 0 || (cell >= 0 && cell < span) || int64_t{real} != int64_t{cell} * t * 2) return;
        // A non-leader, or any character while the screen scroll is locked, wraps only its own
        // position; the camera is not moved.
        if (leader == 0 || g_SystemState.screenScroll != 0) {
            cell = static_cast<int32_t>(WrapIndex(cell, span));
            real = SaturateToInt32(int64_t{cell} * t * 2);
            return;
        }
        // Whole map lengths at once: a far pixel move may leave the cell many lengths away.
        const int64_t shift = 4 * t * sizeTiles;
        const int64_t c = cell;
        // turns counts the whole map lengths needed: with span 40, cell 85 gives −2 (cell 5) and
        // cell −3 gives 1 (cell 37). Each turn moves real and scroll by shift = 4t × sizeTiles
        // quarter pixels, which equals span × 2t, so real stays equal to cell × 2t.
        const int64_t turns = c >= span ? -(c / span) : (-c + span - 1) / span;
        cell = static_cast<int32_t>(c + turns * span);
        real = SaturateToInt32(int64_t{real} + turns * shift);
        scroll = SaturateToInt32(int64_t{scroll} + turns * shift);
    };
    if (g_Map.loopX != 0) wrap(x, realX, g_Map.scrollX, g_Map.GetWidth());
    if (g_Map.loopY != 0) wrap(y, realY, g_Map.scrollY, g_Map.GetHeight());
}

void Game_Player::CheckPixelTouches() {
    // These are this frame's accumulated pixel moves; when there were none, nothing is touched or
    // turned.
    const int32_t dx = pixelTotalX;
    const int32_t dy = pixelTotalY;
    if (dx == 0 && dy == 0) return;
    // Moving left or up, the neighbour is one cell back only while the pixel offset is below 1;
    // otherwise the player's own cell index is checked.
    const int32_t xl = pixelOffsetX < 1 ? x - 1 : x;
    const int32_t yu = pixelOffsetY < 1 ? y - 1 : y;
    if (dx > 0) {
        // The touch is checked in the cell adjacent or diagonal in the move direction, with its
        // keypad code: moving right and down checks (x+1, y+1) with 3.
        if (dy > 0) CheckTouchAt(x + 1, y + 1, 3);
        if (dy < 0) CheckTouchAt(x + 1, yu, 9);
        if (dy == 0) CheckTouchAt(x + 1, y, 6);
    } else if (dx < 0) {
        if (dy > 0) CheckTouchAt(xl, y + 1, 1);
        if (dy < 0) CheckTouchAt(xl, yu, 7);
        if (dy == 0) CheckTouchAt(xl, y, 4);
    } else {
        if (dy > 0) CheckTouchAt(x, y + 1, 2);
        if (dy < 0) CheckTouchAt(x, yu, 8);
    }
    // The player then faces the way it moved.
    TurnTowardOffset(dx, dy);
}

void Game_Player::CheckTriggersAfterUpdate(bool wasMoving) {
    const bool byPixels = cellChangedByPixels != 0;
    // While still moving between cells nothing triggers, unless a pixel move already changed the
    // cell.
    if (IsMoving() && !byPixels) return;
    TriggerEnables enabled{};
    // Type 4 is checked on every stop. Type 3 is checked only if the player was moving at frame
    // start, stepped to a new cell this frame, or changed cell by pixels. Clearing movedThisFrame
    // makes one move trigger type 3 once.
    enabled[4] = 1;
    if (wasMoving || movedThisFrame != 0 || byPixels) {
        movedThisFrame = 0;
        enabled[3] = 1;
    }
    CheckTriggerHere(enabled);
}

// ---- Steps by the keys ----

void Game_Player::StepInDirection(int32_t d, bool turnFirst) {
    // The touch check runs before the move, so events that cannot be stepped on start even if the
    // step then fails. Direction 0 adds no pixel-offset widening in CheckTouchAt.
    const HalfCell ahead = StepAhead(x, y, d, stepWidth);
    CheckTouchAt(ahead.x, ahead.y, 0);
    MoveInDirection(d, turnFirst);
}

// Each wrapper passes its keypad direction: 2, 4, 6 and 8, and 1, 3, 7 and 9 for the diagonals.
void Game_Player::StepDown(bool turnFirst) { StepInDirection(2, turnFirst); }
void Game_Player::StepLeft(bool turnFirst) { StepInDirection(4, turnFirst); }
void Game_Player::StepRight(bool turnFirst) { StepInDirection(6, turnFirst); }
void Game_Player::StepUp(bool turnFirst) { StepInDirection(8, turnFirst); }
void Game_Player::StepDownLeft(bool turnFirst) { StepInDirection(1, turnFirst); }
void Game_Player::StepDownRight(bool turnFirst) { StepInDirection(3, turnFirst); }
void Game_Player::StepUpLeft(bool turnFirst) { StepInDirection(7, turnFirst); }
void Game_Player::StepUpRight(bool turnFirst) { StepInDirection(9, turnFirst); }
