// The map events the player starts: those around its cell, the one it faces (also across a
// counter) and those it walks into. Worked in 64 bits: positions and ranges come from saves.
#include "map/game_map.h"
#include "map/game_player.h"
#include "map/map_geometry.h"
#include "state/system_state.h"

namespace {

bool MainInterpreterRuns() { return g_SystemState.mainInterpreter.IsRunning(); }

// Types outside 0..7 are never enabled.
bool Enabled(const TriggerEnables& enabled, int32_t type) {
    return type >= 0 && type < static_cast<int32_t>(enabled.size()) && enabled[static_cast<size_t>(type)] != 0;
}

// Both ends are inclusive.
bool Within(int64_t low, int64_t v, int64_t high) { return low <= v && v <= high; }

}  // namespace

bool Game_Player::CheckTriggerHere(const TriggerEnables& enabled) {
    // No event starts while the main interpreter runs.
    if (MainInterpreterRuns()) return false;
    const int64_t px = x;
    const int64_t py = y;
    const int64_t pt = tall != 0 ? 1 : 0;
    bool started = false;
    for (Game_Event& e : g_Map.events) {
        const int64_t rV = e.GetTriggerRange(true);
        const int64_t rH = e.GetTriggerRange(false);
        // The vertical window is in half rows: a tall player reaches one row higher and a tall
        // event one row lower. For example, y 10 with range 0, a tall player and a normal event
        // accepts event y 9 or 10.
        const bool vertical = Within(py - rV - pt, e.y, py + rV + (e.tall != 0 ? 1 : 0));
        if (!vertical || e.IsJumping() || !Enabled(enabled, e.trigger)) continue;
        // Type 4 reaches one half column further sideways: range 0 accepts x − 1..x + 1 instead of
        // x only. Only types up to 4 start, and every match starts, not just the first.
        const int64_t reach = e.trigger == 4 ? rH + 1 : rH;
        if (e.trigger <= 4 && Within(px - reach, e.x, px + reach)) {
            e.Start();
            started = true;
        }
    }
    return started;
}

bool Game_Player::CheckTriggerThere(const TriggerEnables& enabled) {
    if (MainInterpreterRuns()) return false;
    const int32_t d = direction;
    // The target is one step ahead, scaled by the step width.
    const int64_t w = stepWidth;
    const int64_t pt = tall != 0 ? 1 : 0;
    int64_t bx = x;
    int64_t by = y;
    const KeypadStep step = KeypadOffset(d);
    bx += step.dx * w;
    // A tall player reaches two half rows up whatever its step width.
    by += step.dy < 0 && pt != 0 ? -2 : step.dy * w;
    // Facing left or up, a pixel offset of at least 1 moves the target one half cell back.
    if (step.dx < 0 && pixelOffsetX >= 1) bx += 1;
    if (step.dy < 0 && pixelOffsetY >= 1) by += 1;
    // Each axis folds by its own loop flag.
    const int64_t spanX = int64_t{2} * g_Map.GetWidth();
    const int64_t spanY = int64_t{2} * g_Map.GetHeight();
    if (g_Map.loopX != 0) {
        // For example, with a 20-tile width (span 40), bx 39 becomes 0 and bx −1 becomes 39.
        if (bx >= spanX - 1) bx = bx + 1 - spanX;
        else if (bx <= -1) bx += spanX;
    }
    if (g_Map.loopY != 0) {
        if (by >= spanY - 1) by = by + 1 - spanY;
        else if (by <= -1) by += spanY;
    }

    // Facing sideways (or 5), a tall player reaches one half row higher. Pixel offsets widen the
    // window by one on the cross axis, and events count up to rH + 1 half cells to either side.
    const int64_t o = d == 4 || d == 5 || d == 6 ? pt : 0;
    const int64_t ey = (d == 4 || d == 6) && pixelOffsetY > 0 ? 1 : 0;
    const int64_t ex = (d == 2 || d == 8) && pixelOffsetX > 0 ? 1 : 0;
    for (Game_Event& e : g_Map.events) {
        const int64_t rV = e.GetTriggerRange(true);
        const int64_t rH = e.GetTriggerRange(false);
        const int64_t tallE = e.tall != 0 ? 1 : 0;
        // Only the first matching event starts; jumping events and events that can be stepped on
        // are skipped.
        if (Enabled(enabled, e.trigger) && Within(bx - rH - 1, e.x, bx + rH + 1 + ex) &&
            Within(by - o - rV, e.y, by + rV + ey + tallE) && !e.IsJumping() && !e.CanBeSteppedOn()) {
            e.Start();
            return true;
        }
    }

    // The 64-bit target must fit 32-bit coordinates before the counter lookup.
    if (bx < INT32_MIN || bx > INT32_MAX || by < INT32_MIN || by > INT32_MAX) return false;
    if (!g_Map.IsCounterAt(static_cast<int32_t>(bx), static_cast<int32_t>(by))) return false;
    // Across a counter the target moves one more tile (two half cells) ahead; this search has no
    // pixel-offset or tall-player widening.
    bx += 2 * step.dx;
    const int64_t cy = by + 2 * step.dy;
    for (Game_Event& e : g_Map.events) {
        const int64_t rV = e.GetTriggerRange(true);
        const int64_t rH = e.GetTriggerRange(false);
        const int64_t tallE = e.tall != 0 ? 1 : 0;
        if (Enabled(enabled, e.trigger) && Within(bx - rH - 1, e.x, bx + rH + 1) &&
            Within(cy - rV, e.y, cy + rV + tallE) && !e.IsJumping() && !e.CanBeSteppedOn()) {
            e.Start();
            return true;
        }
    }
    return false;
}

bool Game_Player::CheckTouchAt(int32_t tx, int32_t ty, int32_t d) {
    if (MainInterpreterRuns()) return false;
    const int64_t pt = tall != 0 ? 1 : 0;
    // Direction 0, as StepInDirection passes it, adds neither widening.
    const int64_t a = (d == 4 || d == 6) && pixelOffsetY > 0 ? 1 : 0;
    const int64_t b = (d == 2 || d == 8) && pixelOffsetX > 0 ? 1 : 0;
    bool started = false;
    for (Game_Event& e : g_Map.events) {
        // Both touch types react; no enable list filters them here.
        if (e.trigger != 3 && e.trigger != 4) continue;
        const int64_t rV = e.GetTriggerRange(true);
        const int64_t rH = e.GetTriggerRange(false);
        const int64_t tallE = e.tall != 0 ? 1 : 0;
        // Unlike the facing check, every matching event starts here.
        if (Within(int64_t{ty} - pt - rV, e.y, int64_t{ty} + rV + a + tallE) &&
            Within(int64_t{tx} - rH - 1, e.x, int64_t{tx} + rH + 1 + b) && !e.IsJumping() && !e.CanBeSteppedOn()) {
            e.Start();
            started = true;
        }
    }
    return started;
}
