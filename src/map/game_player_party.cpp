// The followers: they repeat the leader's recorded steps and pixel moves, a fixed number of steps
// behind, and the party's block of a save body.
#include <algorithm>

#include "data/save/save_buffer.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "map/map_geometry.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// Zero entries move nobody, since StepTo ignores direction 0.
constexpr size_t kGatheredHistory = 100;

// This turns a keypad direction into a move that turns the follower first; 0, 5 and any other
// value leave it where it is.
void StepTo(Game_Character& c, int32_t d) {
    switch (d) {
    case 1: c.MoveDownLeft(true); break;
    case 2: c.MoveDown(true); break;
    case 3: c.MoveDownRight(true); break;
    case 4: c.MoveLeft(true); break;
    case 6: c.MoveRight(true); break;
    case 7: c.MoveUpLeft(true); break;
    case 8: c.MoveUp(true); break;
    case 9: c.MoveUpRight(true); break;
    default: break;
    }
}

// Followers never scroll the view: they simply re-enter the map on the other side.
void WrapFollower(int32_t& cell, int32_t& real, int32_t sizeTiles) {
    const int64_t span = int64_t{2} * sizeTiles;
    // As for the player, only a follower standing exactly on its cell and outside 0..span−1 is
    // moved. Its drawn position is recomputed from the wrapped cell.
    if (span <= 0 || (cell >= 0 && cell < span) || int64_t{real} != int64_t{cell} * g_TileSize * 2) return;
    cell = static_cast<int32_t>(WrapIndex(cell, span));
    real = static_cast<int32_t>(int64_t{cell} * g_TileSize * 2);
}

}  // namespace

// The newest move goes to the front, so index k is the move from k recorded moves ago. The flag is
// cleared on every call, so UpdateAllies replays pixel moves only in frames where the player
// actually moved.
void RecordPlayerPixelStep(int32_t dx, int32_t dy) {
    Game_Player& p = g_Player;
    p.pixelStepRecorded = 0;
    if (dx == 0 && dy == 0) return;
    p.pixelHistoryX.insert(p.pixelHistoryX.begin(), dx);
    p.pixelHistoryY.insert(p.pixelHistoryY.begin(), dy);
    p.pixelStepRecorded = 1;
}

void Game_Player::RecordStep(int32_t d) {
    // Shared stepping skips the history: sharedStep keeps only the latest direction, and
    // stepRecorded tells UpdateAllies to apply it to every follower this frame.
    if (alliesStepTogether == 0) {
        Game_Character::RecordStep(d);
        return;
    }
    sharedStep = d;
    stepRecorded = 1;
}

void Game_Player::GatherAllies() {
    // Cell, drawn position and pixel offsets are copied together, so each follower stands settled
    // on the player's cell.
    for (Game_Character& ally : followers) {
        ally.x = x;
        ally.y = y;
        ally.realX = realX;
        ally.realY = realY;
        ally.pixelOffsetX = pixelOffsetX;
        ally.pixelOffsetY = pixelOffsetY;
    }
    // Clearing the pixel histories stops the followers from replaying moves made before the
    // gathering.
    stepHistory.assign(kGatheredHistory, 0);
    pixelHistoryX.clear();
    pixelHistoryY.clear();
}

void Game_Player::UpdateAllies() {
    // The separation counts as at least 1; s × order and 3s × order index the two histories below.
    const int64_t s = std::max<int64_t>(1, g_SystemState.partySeparation);
    const bool follow = g_SystemState.partyDisplay != 0;
    const std::vector<int>& shadows = g_SystemState.followerShadows;
    for (size_t i = 0; i < followers.size(); ++i) {
        Game_Character& ally = followers[i];
        if (follow) ally.speed = speed;

        // A follower's shadow comes from its list entry: a missing entry or −1 uses the player's
        // shadow setting, anything below −1 gives 255, and other values are used as they are.
        const int v = i < shadows.size() ? shadows[i] : -1;
        if (ally.extraBytes.empty()) ally.extraBytes.resize(1);
        const int own = v == -1 ? g_SystemState.playerShadow : v < -1 ? 255 : v;
        ally.extraBytes[0] = static_cast<uint8_t>(own);

        if (follow) {
            const int64_t order = static_cast<int64_t>(i) + 1;
            // Follower order k (1..5) replays the step recorded s × k entries back: with
            // separation 2 the first reads entry 2 and the fifth reads entry 10. An index past the
            // history gives 0, which is no step.
            if (stepRecorded != 0) {
                int32_t f = sharedStep;
                if (alliesStepTogether == 0) {
                    const int64_t at = s * order;
                    f = at < static_cast<int64_t>(stepHistory.size()) ? stepHistory[static_cast<size_t>(at)] : 0;
                }
                StepTo(ally, f);
            }
            // Pixel moves lag three times as far, at order × 3s: entries 6, 12 … 30 for s = 2.
            // Stepping together, each follower takes entry 0, but only once the history holds at
            // least two entries. Out of range, a zero move is still passed on.
            if (pixelStepRecorded != 0) {
                const size_t length = std::min(pixelHistoryX.size(), pixelHistoryY.size());
                int64_t at = -1;
                if (alliesStepTogether != 0) {
                    if (length >= 2) at = 0;
                } else {
                    at = order * std::max<int64_t>(1, 3 * s);
                }
                int32_t px = 0;
                int32_t py = 0;
                if (at >= 0 && at < static_cast<int64_t>(length)) {
                    px = pixelHistoryX[static_cast<size_t>(at)];
                    py = pixelHistoryY[static_cast<size_t>(at)];
                }
                ally.MoveByPixels(px, py);
                ally.TurnTowardOffset(px, py);
            }
        }

        // Every follower is updated and wrapped, even while the party is hidden and nothing was
        // replayed.
        ally.Update();
        if (g_Map.loopX != 0) WrapFollower(ally.x, ally.realX, g_Map.GetWidth());
        if (g_Map.loopY != 0) WrapFollower(ally.y, ally.realY, g_Map.GetHeight());
    }

    // One entry leaves the end of the step history for each separate recorded step.
    if (stepRecorded != 0 && alliesStepTogether == 0 && !stepHistory.empty()) stepHistory.pop_back();
    // Cut back also while the followers step together (they read only entry 0 then), so that
    // memory and saves stay bounded.
    if (pixelStepRecorded != 0 && static_cast<int64_t>(pixelHistoryX.size()) > 18 * s) pixelHistoryX.pop_back();
    if (pixelStepRecorded != 0 && static_cast<int64_t>(pixelHistoryY.size()) > 18 * s) pixelHistoryY.pop_back();
    // Both flags are per frame; clearing them stops the same step from being replayed next frame.
    pixelStepRecorded = 0;
    stepRecorded = 0;
}

// ---- Save block ----

bool Game_Player::Save() const {
    // The layout is: the character block, the follower count, five follower blocks, the two step
    // flags, the step count and entries, then the pixel pair count and interleaved x, y pairs.
    // Load reads in the same order. Only as many pairs as the shorter list are written.
    Game_Character::Save();
    SaveWriteI32(static_cast<int32_t>(followers.size()));
    for (const Game_Character& ally : followers) ally.Save();
    SaveWriteU8(alliesStepTogether);
    SaveWriteU8(stepRecorded);
    SaveWriteI32(static_cast<int32_t>(stepHistory.size()));
    for (int32_t d : stepHistory) SaveWriteI32(d);
    const size_t pixels = std::min(pixelHistoryX.size(), pixelHistoryY.size());
    SaveWriteI32(static_cast<int32_t>(pixels));
    for (size_t i = 0; i < pixels; ++i) {
        SaveWriteI32(pixelHistoryX[i]);
        SaveWriteI32(pixelHistoryY[i]);
    }
    return true;
}

bool Game_Player::Load() {
    // ok collects the character-block failures; reading goes on after them so that the following
    // fields stay aligned.
    bool ok = Game_Character::Load();
    int32_t count = 0;
    if (!SaveReadI32(count)) return false;
    // Every other part of the game indexes exactly five followers: another count is damage.
    if (count != static_cast<int32_t>(followers.size())) {
        g_SaveOverrun = 1;
        return false;
    }
    // ally.Load() is evaluated before ok, so every follower block is read even after an earlier
    // one failed.
    for (Game_Character& ally : followers) ok = ally.Load() && ok;
    if (!SaveReadU8(alliesStepTogether) || !SaveReadU8(stepRecorded)) return false;

    int32_t n = 0;
    // The count is checked against four bytes per entry before anything is allocated. Entries go
    // into a temporary, so a truncated block leaves the current history untouched.
    if (!SaveReadI32(n) || !SaveCountFits(n, 4)) return false;
    std::vector<int32_t> steps(static_cast<size_t>(n));
    for (int32_t& d : steps) {
        if (!SaveReadI32(d)) return false;
    }
    stepHistory = std::move(steps);

    // Older save versions have no pixel histories; the current lists are then kept as they are.
    if (g_SaveVersion >= 138) {
        int32_t m = 0;
        // Each x, y pair takes eight bytes.
        if (!SaveReadI32(m) || !SaveCountFits(m, 8)) return false;
        std::vector<int32_t> xs(static_cast<size_t>(m));
        std::vector<int32_t> ys(static_cast<size_t>(m));
        for (size_t i = 0; i < xs.size(); ++i) {
            if (!SaveReadI32(xs[i]) || !SaveReadI32(ys[i])) return false;
        }
        pixelHistoryX = std::move(xs);
        pixelHistoryY = std::move(ys);
    }
    // A failed character block marks the save as overrun, even though everything after it was
    // read.
    if (!ok) g_SaveOverrun = 1;
    return ok;
}
