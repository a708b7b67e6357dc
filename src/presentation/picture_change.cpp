/*
 * Helpers shared by the show, move and erase commands for turning command parameters into picture
 * fields. Progress interpolates from a start value to a target by the frames left, and Rebase uses
 * it to copy what is shown now into the start fields, so that a new change begins from there.
 * ConvertForMap shifts coordinates by the map scroll when a picture enters or leaves map
 * coordinates. SetCommonTargets and SetZoomTargets write targets but skip keep values, Enqueue
 * appends a delayed command, and PatternTooLarge reports a pattern past the last cell.
 */
#include "presentation/picture_change.h"

#include <algorithm>
#include <cmath>

#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"
#include "presentation/picture_table.h"
#include "services/debug_log_window.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"

namespace picture_change {

// NaN is the only value unequal to itself, so NaN becomes 0 and every other value is clamped to
// the int range; for example, 3e9 becomes 2147483647.
double Coordinate(double v) { return v == v ? std::clamp(v, -2147483648.0, 2147483647.0) : 0; }

int ColourChannelValue(int percent) {
    // 2.55 as 255 / 100 in integers: in double 100 x 2.55 falls just short of 255.
    return static_cast<int>((int64_t{percent} - 100) * 255 / 100);
}

std::array<int, 3> ColourValues(int packed) {
    // Reading the value as unsigned makes the shifts fill with zeros even for a negative packed
    // value. Only the low 24 bits are read, so the keep bit is ignored here; for example, 0x646464
    // gives three channels of 100, which is {0, 0, 0}.
    const auto u = static_cast<uint32_t>(packed);
    return {ColourChannelValue(static_cast<int>((u >> 16) & 0xFF)), ColourChannelValue(static_cast<int>((u >> 8) & 0xFF)),
            ColourChannelValue(static_cast<int>(u & 0xFF))};
}

// A framesLeft of -3 gives left 0 and a duration of 0 gives dur 1, so the interpolation never
// divides by zero.
Progress::Progress(int framesLeft, int duration) : left(std::max(framesLeft, 0)), dur(std::max(duration, 1)) {}

Progress::Progress(const Game_Picture& p) : Progress(p.framesLeft, p.duration) {}

Progress Progress::Unclamped(const Game_Picture& p) {
    Progress t(p);
    // The duration keeps its clamp, but the negative count is restored; with left -2 and dur 10,
    // Real runs 20% of the span past the target.
    t.left = p.framesLeft;
    return t;
}

int CurrentCorner(const Game_Picture& p, size_t k) {
    const Progress t(p);
    // Corners are stored as doubles and saturated to int before interpolating; with target 100,
    // start 0, left 5 and dur 10 the result is 100 - 100 x 5 / 10 = 50.
    return t.Int(SaturateToInt32(p.cornerTarget[k]), SaturateToInt32(p.cornerStart[k]));
}

void Rebase(Game_Picture& p, bool takeOpacity, bool corners) {
    if (p.framesLeft > 0) {
        const Progress t(p);
        // A corner picture takes its current corners as the start, and its position start is left
        // as it was.
        if (corners) {
            std::array<double, 8> now{};
            for (size_t k = 0; k < 8; ++k) now[k] = CurrentCorner(p, k);
            p.cornerStart = now;
        } else {
            // Positions are truncated like the integer values, so a start of 10 moving to 15
            // halfway becomes 12, not 12.5.
            p.xStart = std::trunc(t.Real(p.x, p.xStart));
            p.yStart = std::trunc(t.Real(p.y, p.yStart));
            if (takeOpacity) p.opacityStart = t.Int(p.opacity, p.opacityStart);
        }
        p.zoomXStart = t.Real(p.zoomX, p.zoomXStart);
        p.zoomYStart = t.Real(p.zoomY, p.zoomYStart);
        p.angleStart = t.Int(p.angle, p.angleStart);
        for (size_t k = 0; k < 3; ++k) p.colourStart[k] = t.Int(p.colour[k], p.colourStart[k]);
        // Pattern and blend mode are not rebased while a change runs; they keep their old start
        // values.
        return;
    }
    // With the change over, each start equals its target, so Progress yields the target for any
    // count.
    p.xStart = p.x;
    p.yStart = p.y;
    p.patternStart = p.pattern;
    p.opacityStart = p.opacity;
    p.blendModeStart = p.blendMode;
    p.zoomXStart = p.zoomX;
    p.zoomYStart = p.zoomY;
    p.angleStart = p.angle;
    p.colourStart = p.colour;
    p.cornerStart = p.cornerTarget;
}

void ConvertForMap(Game_Picture& p, int blendFlags, bool relative, std::initializer_list<int64_t*> xs,
                   std::initializer_list<int64_t*> ys) {
    // The scroll is kept in quarter pixels; for example, scrollX 400 shifts by 100 pixels.
    const int64_t sx = g_Map.scrollX / 4, sy = g_Map.scrollY / 4;
    int sign = 0;
    if ((blendFlags & 0x100) != 0) {
        // Absolute coordinates always gain the scroll. Relative ones gain it only when the picture
        // was not already following the map, because otherwise they are already map coordinates.
        if (!p.scrollsWithMap || !relative) sign = 1;
        p.scrollsWithMap = true;
    } else if (p.scrollsWithMap) {
        p.scrollsWithMap = false;
        // Leaving the map shifts only relative values back; absolute ones are taken as screen
        // coordinates as they stand.
        if (relative) sign = -1;
    }
    if (sign == 0) return;
    for (int64_t* v : xs) *v += sign * sx;
    for (int64_t* v : ys) *v += sign * sy;
}

// Anchors 0 (and any unknown value) top-left, 1 centre, 2 bottom-left, 3 top-right, 4
// bottom-right, 5 top-centre, 6 bottom-centre; this matches PictureAnchorX and PictureAnchorY.
// Halves truncate, so a width of 5 gives 2.
void AnchorOffset(int anchor, int w, int h, int& ox, int& oy) {
    ox = oy = 0;
    switch (anchor) {
    case 1: ox = w / 2; oy = h / 2; break;
    case 2: oy = h; break;
    case 3: ox = w; break;
    case 4: ox = w; oy = h; break;
    case 5: ox = w / 2; break;
    case 6: ox = w / 2; oy = h; break;
    default: break;
    }
}

void Enqueue(Game_Picture& p, DelayedPictureCommand command, int kind) {
    // The watch line is formatted before the push, so it records the picture as it was when the
    // command was queued, and only in test play with the debug log shown.
    if (g_TestPlay == 1 && DebugLogWindowShown()) command.trace = FormatPictureWatchLine(p, kind);
    p.delayedCommands.push_back(std::move(command));
}

void SetCommonTargets(Game_Picture& p, int pattern, int opacity, int blend, int angle, int colour) {
    if (pattern != kKeep) p.pattern = pattern;
    if (opacity != kKeep) p.opacity = opacity;
    if (blend != kKeepBlend) p.blendMode = blend;
    if (angle != kKeep) p.angle = angle;
    // Bit 24 set means keep; otherwise only the low 24 bits are decoded.
    if ((colour & kKeepColour) == 0) p.colour = ColourValues(colour);
}

void SetZoomTargets(Game_Picture& p, int zoomX, int zoomY, bool bothNeeded) {
    if (bothNeeded) {
        // When both are needed and either one is keep, neither zoom changes.
        if (zoomX == kKeep || zoomY == kKeep) return;
    }
    if (zoomX != kKeep) p.zoomX = zoomX;
    if (zoomY != kKeep) p.zoomY = zoomY;
}

bool PatternTooLarge(const Game_Picture& p) {
    // An empty cell list or a pattern up to the cell count passes; for example, pattern 5 with 4
    // cells is reported and returns true, while pattern 0 passes here.
    if (p.cells.empty() || static_cast<int64_t>(p.cells.size()) >= p.pattern) return false;
    ReportError(FormatString(LocalizeText("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"), p.number,
                             p.pattern, static_cast<int>(p.cells.size())),
                LocalizeText("※ディレイが設定されていた場合は、↓の位置とは異なります"), BuildProcessingPointText());
    return true;
}

}  // namespace picture_change
