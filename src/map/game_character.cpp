// The character record: construction from the game's settings and the position queries the
// sprites and the draw order read.
#include "map/game_character.h"

#include <algorithm>
#include <cstdlib>

#include "map/character_settings.h"
#include "map/game_map.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// d / 4 rounded toward plus infinity, for negative d too.
int64_t QuarterCeil(int64_t d) { return d >= 0 ? (d + 3) / 4 : -((-d) / 4); }

// The first visible row may be far above the map (or not drawn yet), so the limit is kept in
// 64 bits until it is compared.
int64_t TopLimit() {
    // Without extended zoom drawing the limit is 0. Otherwise it is four times the tile size per
    // row up to the first visible row, capped at 0: tile size 16 and first row -3 give 4*16*(-2) =
    // -128.
    if (g_SystemState.extendedZoomDrawing < 1) return 0;
    const int64_t firstRow = g_GameState.renderCache[1];
    return std::min<int64_t>(0, int64_t{4} * g_TileSize * (firstRow + 1));
}

// Adds `span` until v is at least `limit`, in one step.
int64_t RaiseTo(int64_t v, int64_t limit, int64_t span) {
    if (span <= 0 || v >= limit) return v;
    // Rounds the shortfall up to whole spans: v -50, limit 0 and span 320 give (50+319)/320 = 1
    // span, so v becomes 270.
    return v + (limit - v + span - 1) / span * span;
}

int32_t ToInt32(int64_t v) { return static_cast<int32_t>(v); }

}  // namespace

Game_Character::Game_Character() {
    eightDirections = GameSettingByte(kBasicCharacterDirections, 8) == 8 ? 1 : 0;
    pattern = CharacterPatternCount() == 5 ? 2 : 1;
    SetCharaChipFile(std::string());
    extraBytes.assign(1, 0);
    ApplySystemSettings();
}

Game_Character::Game_Character(int32_t characterId) : Game_Character() { id = characterId; }

void Game_Character::ApplySystemSettings() {
    tall = GameSettingByte(kBasicTallCollision) == 1 ? 1 : 0;
    stepWidth = GameSettingByte(kBasicWholeTileStep) == 1 ? 2 : 1;
    const int patterns = CharacterPatternCount();
    if (patterns == 3) standingPattern = animationBase = 1;
    if (patterns == 5) standingPattern = animationBase = 2;
}

bool Game_Character::IsMoving() {
    // A half-tile cell is 2*g_TileSize quarter pixels and a pixel offset is 4: tile size 16, x 3
    // and offset 5 give 96+20 = 116.
    const int64_t targetX = int64_t{x} * g_TileSize * 2 + int64_t{pixelOffsetX} * 4;
    const int64_t targetY = int64_t{y} * g_TileSize * 2 + int64_t{pixelOffsetY} * 4;
    const bool result = realX != ToInt32(targetX) || realY != ToInt32(targetY);
    // Stores the result in moving as well, which WasMovingRecently reads.
    moving = result ? 1 : 0;
    return result;
}

void Game_Character::ResetAnimation() {
    if (walkAnimation != 0 || idleAnimation != 0) pattern = standingPattern;
    savedDirection = 0;
    animationClock = 0.0;
}

int32_t Game_Character::GetScreenX(bool loopAware) const {
    const int64_t span = int64_t{g_TileSize} * g_Map.GetWidth();
    // The quarter-pixel distance from the scroll, rounded up to pixels, plus half a tile to reach
    // the sprite's centre.
    int64_t sx = QuarterCeil(int64_t{realX} - g_Map.scrollX) + g_TileSize / 2;
    if (g_Map.loopX != 0) {
        if (loopAware) sx = RaiseTo(sx, 0, span);
        const int64_t view = g_ScreenWidth / std::max(1, g_ScreenScale);
        const int64_t margin = (span - view) / 2;
        // Past the view plus half the unseen width, the character is drawn one lap left: span 640,
        // view 320 and margin 160 turn sx 500 into -140.
        if (sx > view + std::max<int64_t>(margin, 0)) sx -= span;
    }
    return ToInt32(sx + shakeX);
}

int32_t Game_Character::GetScreenY(bool loopAware) const {
    const int64_t left = jumpFramesLeft;
    const int64_t half = jumpHalf;
    const int64_t distance = std::llabs(left - half);
    // The lift is 0 when left equals 0 or 2*half and is highest midway: half 10, left 10 and tile
    // 16 give 3*(0-100)/10 = -30 pixels.
    const int64_t lift = 3 * (distance * distance - half * half) / std::max(1, 160 / std::max(1, g_TileSize));
    int64_t sy = lift + QuarterCeil(int64_t{realY} - g_Map.scrollY) + g_TileSize - height;
    const int64_t top = TopLimit();
    if (g_Map.loopY != 0) {
        const int64_t span = int64_t{g_TileSize} * g_Map.GetHeight();
        if (loopAware) sy = RaiseTo(sy, top, span);
        if (sy > span) sy -= span;
        if (sy <= top) sy += span;
    }
    return ToInt32(sy + shakeY);
}

int32_t Game_Character::GetSortY() const {
    int64_t s = g_TileSize + QuarterCeil(int64_t{realY} - g_Map.scrollY);
    const int64_t top = TopLimit();
    if (g_Map.loopY != 0) {
        const int64_t span = int64_t{g_TileSize} * g_Map.GetHeight();
        s = RaiseTo(s, top, span);
        // A row below span minus a quarter of scrollY is moved one lap up.
        if (span - g_Map.scrollY / 4 < s) s -= span;
        if (s <= top) s += span;
        if (s > span) s -= span;
    }
    return ToInt32(s + shakeY);
}

int32_t Game_Character::GetTerrainTag() const { return g_Map.GetTagAt(x, y); }
