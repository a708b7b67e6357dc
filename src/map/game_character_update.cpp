// The per-frame update of a character (easing, jumps, patterns, sprite effects, forced routes),
// the effect setters, the graphic file with its layout, overlays and pixel moves.
#include <algorithm>
#include <cstdlib>

#include "map/character_settings.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "os/saturate.h"
#include "services/startup_state.h"
#include "state/system_state.h"

std::array<int32_t, 7> g_AnimationIntervals{0, 6, 10, 16, 24, 60, 84};

namespace {

bool g_AnimationIntervalsAdjusted = false;

// Five-pattern graphics cycle eight steps instead of four, so their intervals shrink, once.
void AdjustIntervalsForFivePatterns() {
    if (g_AnimationIntervalsAdjusted || CharacterPatternCount() != 5) return;
    g_AnimationIntervalsAdjusted = true;
    for (int i = 1; i <= 4; ++i) g_AnimationIntervals[static_cast<size_t>(i)] /= 2;
    g_AnimationIntervals[5] = g_AnimationIntervals[5] * 2 / 3;
    g_AnimationIntervals[6] = g_AnimationIntervals[6] * 3 / 4;
}

// A pixel move on a looping axis that has walked a whole lap without a stop cannot stop before
// its distance runs out: every cell of the lap was tried. The laps still ahead are taken at once
// (all but the last, which walks as usual), so the cost is bounded by the map, not by the
// distance. They are counted in the cell and drawn position while the move's end fits the drawn
// position's range; beyond it they are dropped, which on a looping axis changes nothing seen.
void SkipWholeLaps(int32_t& cell, int64_t& real, int64_t& rest, int64_t half, int64_t span) {
    const int64_t lap = span * half;
    const int64_t laps = std::llabs(rest) / lap - 1;
    if (laps <= 0) return;
    const int64_t sign = rest > 0 ? 1 : -1;
    const int64_t endReal = real + rest * 4;
    const int64_t endCell = int64_t{cell} + sign * (laps + 2) * span;
    rest -= sign * laps * lap;
    if (endReal < INT32_MIN || endReal > INT32_MAX || endCell < INT32_MIN + 1 || endCell > INT32_MAX - 1) return;
    cell = static_cast<int32_t>(cell + sign * laps * span);
    real += sign * laps * lap * 4;
}

// One axis of a pixel move.
struct PixelAxis {
    int32_t& cell;
    int32_t& offset;  // pixels into the cell
    int64_t& real;
    int64_t half;  // pixels in a cell
    int64_t span;  // cells in a lap when the map loops this way, else 0
};

// Moves `rest` pixels along the axis, a cell at a time, until `blocked(forward)` stops it; true when
// the cell changed. The loop keeps the sign it started with: after a cell advance the rest may turn
// negative and is then taken back within the new cell.
template <class Blocked>
bool MoveAlongAxis(PixelAxis axis, int64_t rest, Blocked blocked) {
    const bool forward = rest > 0;
    bool changed = false;
    int64_t clear = 0;
    for (;;) {
        if (blocked(forward)) {
            if (forward) {
                axis.real -= int64_t{axis.offset} * 4;
                axis.offset = 0;
            } else {
                const int64_t c = std::max<int64_t>(rest, -axis.offset);
                axis.real += c * 4;
                axis.offset = static_cast<int32_t>(axis.offset + c);
            }
            return changed;
        }
        const int64_t n = axis.offset + rest;
        if (forward ? n < axis.half : n >= 0) {
            axis.offset = static_cast<int32_t>(n);
            axis.real += rest * 4;
            return changed;
        }
        axis.cell += forward ? 1 : -1;
        changed = true;
        axis.real += (forward ? axis.half : -axis.half) * 4;
        rest += forward ? -axis.half : axis.half;
        if (rest == 0) return changed;
        if (axis.span > 0 && ++clear >= axis.span) {
            SkipWholeLaps(axis.cell, axis.real, rest, axis.half, axis.span);
            clear = 0;
        }
    }
}

int32_t CellToReal(int32_t cell, int32_t pixels) {
    return static_cast<int32_t>(int64_t{cell} * g_TileSize * 2 + int64_t{pixels} * 4);
}

// One swing rises from 0 to the full amplitude and falls back.
int32_t SwingFactor(int32_t amplitude, int32_t counter, int32_t length) {
    const int64_t a = amplitude;
    const int64_t c = counter;
    const int64_t l = std::max(1, length);
    return static_cast<int32_t>(c >= l ? a - a * (c - l) / l : c * a / l);
}

}  // namespace

void ResetAnimationIntervalsForTest() {
    g_AnimationIntervals = {0, 6, 10, 16, 24, 60, 84};
    g_AnimationIntervalsAdjusted = false;
}

int32_t Game_Character::SpeedPerTick() const { return CharacterSpeedTableEntry(leader != 0 || ally != 0, speed); }

void Game_Character::Update() {
    AdjustIntervalsForFivePatterns();
    if (jumpFramesLeft > 0) {
        UpdateJump();
    } else if (IsMoving() || pixelMoving != 0) {
        UpdateMove();
    } else {
        UpdateIdle();
    }

    if (toneFramesLeft > 0) --toneFramesLeft;
    if (flashPeriod > 0) {
        if (flashMode == 0) flashPhase = static_cast<int32_t>((int64_t{flashPhase} + 1) % (int64_t{2} * flashPeriod));
        if (flashMode == 1) flashPhase = static_cast<int32_t>((int64_t{flashPhase} + 1) % flashPeriod);
    }
    if (shakeSwings > 0) {
        const int32_t sign = shakeSwings % 2 == 1 ? 1 : -1;
        shakeX = static_cast<int32_t>(sign * int64_t{SwingFactor(shakeAmplitudeX, shakeCounter, shakeSwingLength)});
        shakeY = static_cast<int32_t>(sign * int64_t{SwingFactor(shakeAmplitudeY, shakeCounter, shakeSwingLength)});
        if (--shakeCounter <= 0) {
            // An endless shake steps back up before each even swing ends, so it never runs out.
            if (shakeSwings >= 100000 && shakeSwings % 2 == 0) shakeSwings += 2;
            --shakeSwings;
            shakeCounter = static_cast<int32_t>(std::min<int64_t>(int64_t{2} * shakeSwingLength, INT32_MAX));
        }
    } else {
        shakeX = shakeY = 0;
    }
    if (opacityFadeFramesLeft > 0) --opacityFadeFramesLeft;

    const int32_t interval = g_AnimationIntervals[static_cast<size_t>(std::clamp<int32_t>(animationSpeed, 0, 6))];
    if (animationClock > interval) {
        if (idleAnimation == 0 && framesSinceStep > g_FrameStep && animateInPlace == 0) {
            pattern = standingPattern;
            animationStep = 0;
        } else {
            const int count = CharacterPatternCount();
            const int base = animationBase;
            if (GameSettingByte(kBasicWalkAllPatterns) != 0) {
                // A count below 1 (damaged data) has no cycle: the pattern stays.
                if (count >= 1) {
                    animationStep = static_cast<int16_t>((animationStep + 1) % count);
                    pattern = static_cast<int16_t>((base + animationStep) % count);
                }
            } else if (count == 3) {
                animationStep = static_cast<int16_t>((animationStep + 1) % 4);
                pattern = static_cast<int16_t>(animationStep < 2 ? base + animationStep : base - animationStep + 2);
            } else if (count == 5) {
                animationStep = static_cast<int16_t>((animationStep + 1) % 8);
                pattern = static_cast<int16_t>(animationStep < 5 ? base - std::abs(2 - animationStep) + 2
                                                                 : base + std::abs(6 - animationStep) - 2);
            }
        }
        animationClock = 0.0;
    }

    if (routeWait > 0) {
        routeWait -= g_FrameStep;
    } else if (leader == 0 && forcedRoute != 0) {
        RunMoveRoute();
    }

    movedTwoFramesAgo = movedLastFrame;
    movedLastFrame = moving;
    pixelStepX2 = pixelStepX1;
    pixelStepY2 = pixelStepY1;
    pixelStepX1 = pixelStepX;
    pixelStepY1 = pixelStepY;
}

void Game_Character::UpdateJump() {
    const int64_t n = std::max<int64_t>(0, int64_t{jumpFramesLeft} - g_FrameStep);
    jumpFramesLeft = static_cast<int32_t>(n);
    const int64_t targetX = CellToReal(x, pixelOffsetX);
    const int64_t targetY = CellToReal(y, pixelOffsetY);
    realX = static_cast<int32_t>((realX * n + targetX) / (n + 1));
    realY = static_cast<int32_t>((realY * n + targetY) / (n + 1));
}

void Game_Character::UpdateMove() {
    const int64_t e = int64_t{SpeedPerTick()} * g_FrameStep;
    const int64_t tx = CellToReal(x, pixelOffsetX);
    const int64_t ty = CellToReal(y, pixelOffsetY);
    const auto part = [e](int64_t percent) { return std::max<int64_t>(1, e * percent / 100); };
    const int64_t px = g_SystemState.diagonalMoveFix[0];
    const int64_t py = g_SystemState.diagonalMoveFix[1];
    int64_t rx = realX;
    int64_t ry = realY;
    // Each axis looks at the other as it stands at that moment.
    if (ty > ry) ry = std::min(ry + (rx == tx ? e : part(py)), ty);
    if (tx < rx) rx = std::max(rx - (ry == ty ? e : part(px)), tx);
    if (tx > rx) rx = std::min(rx + (ry == ty ? e : part(px)), tx);
    if (ty < ry) ry = std::max(ry - (rx == tx ? e : part(py)), ty);
    realX = static_cast<int32_t>(rx);
    realY = static_cast<int32_t>(ry);

    if (int64_t{x} * g_TileSize * 2 < rx - int64_t{pixelOffsetX} * 4 &&
        ry - int64_t{pixelOffsetY} * 4 == int64_t{y} * g_TileSize * 2) {
        slideThisMove = 0;
    }
    if (rx == tx && ry == ty) framesSinceStep = SaturateToInt32(int64_t{framesSinceStep} + g_FrameStep);
    if (walkAnimation != 0) {
        animationClock += g_FrameStep;
    } else if (idleAnimation != 0) {
        animationClock += 0.75 * g_FrameStep;
    }
}

void Game_Character::UpdateIdle() {
    if (animateInPlace == 1 && walkAnimation != 0) {
        animationClock += g_FrameStep;
    } else if (idleAnimation != 0) {
        animationClock += 0.75 * g_FrameStep;
    } else if (pattern != standingPattern) {
        animationClock += g_FrameStep;  // falls back to the standing pattern at the next change
    }
    framesSinceStep = SaturateToInt32(int64_t{framesSinceStep} + g_FrameStep);
}

// ---- Effects ----

void Game_Character::SetTone(int32_t packed, int32_t frames) {
    tone = packed;
    toneFramesLeft = toneDuration = frames;
}

void Game_Character::StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t swings, int32_t swingLength) {
    shakeAmplitudeX = amplitudeX;
    shakeAmplitudeY = amplitudeY;
    shakeSwings = swings;
    shakeSwingLength = std::max(1, swingLength);
    shakeCounter = static_cast<int32_t>(std::min<int64_t>(int64_t{2} * shakeSwingLength, INT32_MAX));
}

void Game_Character::StartFlash(int32_t colour, int32_t mode, int32_t period) {
    flashColour = colour;
    flashMode = mode;
    flashPeriod = period;
    flashPhase = 0;
}

void Game_Character::StartOpacityFade(int32_t target, int32_t frames) {
    const int64_t current = int64_t{opacityOffsetTarget} - (int64_t{opacityOffsetTarget} - opacityOffsetStart) *
                                                              opacityFadeFramesLeft / std::max(1, opacityFadeDuration);
    opacityOffsetTarget = target;
    opacityOffsetStart = static_cast<int32_t>(current);
    opacityFadeFramesLeft = opacityFadeDuration = frames;
}

void Game_Character::SetCharaChipFile(const std::string& name) {
    charaChipFile = name;
    layout = 0;
    const auto has = [&name](const char* text) { return name.find(text) != std::string::npos; };
    if (has("T.png") || has("T.PNG")) layout = 1;
    if (has("TX.png") || has("TX.PNG")) layout = 2;
    if (has("$.png") || has("$.PNG")) layout = -1;
}

void Game_Character::SetOverlayChip(int32_t slot, const std::string& name) {
    slot = std::clamp(slot, 1, 5);
    if (overlayChips.size() < static_cast<size_t>(slot)) overlayChips.resize(static_cast<size_t>(slot));
    overlayChips[static_cast<size_t>(slot - 1)] = name;
    overlayChanged = 1;
    while (!overlayChips.empty() && overlayChips.back().empty()) overlayChips.pop_back();
}

// ---- Pixel moves ----

void Game_Character::MoveByPixels(int32_t dx, int32_t dy) {
    const int32_t half = std::max(1, g_TileSize / 2);
    pixelTotalX = SaturateToInt32(int64_t{pixelTotalX} + dx);
    pixelTotalY = SaturateToInt32(int64_t{pixelTotalY} + dy);
    const int64_t spanX = g_Map.loopX != 0 ? int64_t{2} * g_Map.GetWidth() : 0;
    const int64_t spanY = g_Map.loopY != 0 ? int64_t{2} * g_Map.GetHeight() : 0;
    const int32_t keptStepWidth = stepWidth;
    stepWidth = 1;
    // Worked in 64 bits: a far position's drawn value may sit at the end of the int range.
    const int64_t oldRealX = realX;
    const int64_t oldRealY = realY;
    int64_t rx = realX;
    int64_t ry = realY;
    int32_t cellX = x;
    int32_t cellY = y;

    if (dx != 0) {
        pixelMoving = 1;
        const bool changed = MoveAlongAxis({cellX, pixelOffsetX, rx, half, spanX}, dx, [&](bool forward) {
            return !CanMove(cellX, cellY, forward ? 6 : 4) ||
                   (pixelOffsetY >= 1 && !CanMove(cellX + (forward ? 1 : -1), cellY, 2));
        });
        if (changed) cellChangedByPixels = 1;
    }
    if (dy != 0) {
        pixelMoving = 1;
        const bool changed = MoveAlongAxis({cellY, pixelOffsetY, ry, half, spanY}, dy, [&](bool forward) {
            return !CanMove(cellX, cellY, forward ? 2 : 8) ||
                   (pixelOffsetX >= 1 && !CanMove(cellX, cellY + (forward ? 1 : -1), 6));
        });
        if (changed) cellChangedByPixels = 1;
    }

    SetCell(cellX, cellY);
    realX = static_cast<int32_t>(rx);
    realY = static_cast<int32_t>(ry);
    pixelStepX = static_cast<int32_t>(pixelStepX + (rx - oldRealX) / 4);
    pixelStepY = static_cast<int32_t>(pixelStepY + (ry - oldRealY) / 4);
    stepWidth = keptStepWidth;

    OnPixelMove(oldRealX, oldRealY, rx, ry);
}
