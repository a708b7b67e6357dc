// One picture's frame: interpolating its change, anchoring, turning, following the map, then the
// kit calls for its image, window frame, shape or text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "data/files/basic_data.h"
#include "map/game_map.h"
#include "presentation/game_picture.h"
#include "presentation/picture_change.h"
#include "presentation/picture_kit.h"
#include "services/startup_state.h"
#include "state/system_state.h"

using picture_change::Progress;

namespace {

// Angles are in tenths of a degree, with 3600 as one full turn, so 900 becomes about pi / 2.
constexpr double kTenthDegreeToRadian = 3.1415926535 / 1800;

// Plain rectangles round toward minus infinity (for values above -10,000, as drawn).
double RoundDown(double v) { return static_cast<double>(SaturateToInt64(v + 10000.0) - 10000); }

// C remainder, 0 where the divisor is 0 (a frame image under 3 pixels has empty cells).
int TileOffset(int64_t span, int cell) {
    const int64_t period = 2 * int64_t{cell};
    // Half the C remainder of span over two cells, which centres the tiles; for example, span 10
    // and cell 4 give 10 % 8 / 2 = 1. A negative span gives a negative or zero offset.
    return period == 0 ? 0 : static_cast<int>((span % period) / 2);
}

// A logical coordinate as the kit's integer screen pixels: truncated, then scaled. A zoom or an
// effect of any size can reach here, so both steps saturate.
int ScreenInt(double v, int scale) { return SaturateToInt32(int64_t{SaturateToInt32(v)} * scale); }

// The renderer places a text's glyphs in int pixels: a text picture placed or zoomed beyond this
// is not drawn.
constexpr double kMostTextPixels = 1 << 30;

// The map scroll (quarter pixels) in logical pixels. A text's origin lies in screen pixels, so its
// quarters are dropped only after the screen scale.
double ScrollPixels(int scroll, int scale, bool text) {
    // Integer division toward zero: scroll 6 at scale 1 is 1 pixel. For text at scale 2 it becomes
    // 6 x 2 / 4 = 3 screen pixels, which is 1.5 logical pixels, so the half pixel survives.
    if (!text || scale <= 1) return scroll / 4;
    return static_cast<double>(int64_t{scroll} * scale / 4) / scale;
}

// Draw picks the first that applies: text, sized (window frame or shape), four corners, plain when
// no turn is involved, otherwise rotated.
enum class Form { Plain, Rotated, Corners, Sized, Text };

struct Geometry {
    Form form = Form::Plain;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // rectangle (plain, sized) or unturned bounds
    double cx = 0, cy = 0;                   // rotated: the image centre
    std::array<double, 4> qx{}, qy{};        // corners: top-left, top-right, bottom-left, bottom-right
    double angle = 0;                        // radians
};

// Moves the points by the map's pixel size while the wrap point lies off the looping map's side.
void WrapAxis(bool loops, double& key, std::initializer_list<double*> points, int& offset, int screen,
              int mapTiles) {
    if (!loops) return;
    const int mapPixels = mapTiles * g_TileSize;
    // When the map is narrower than the screen, the test range starts at minus half the gap
    // instead of 0; with a 320-pixel screen and a 256-pixel map, low is -32.
    const int margin = (screen - mapPixels) / 2;
    const int low = margin >= 0 ? -margin : 0;
    // Two passes bring back a key that lies up to two map widths outside the range. Each shift
    // also moves the points and is added to offset, so the caller learns the total shift.
    for (int pass = 0; pass < 2; ++pass) {
        int shift = 0;
        // For example, with screen 320 and map 320, a key of -10 is shifted by +320 to 310.
        if (key < low) {
            shift = mapPixels;
        } else if (key > screen) {
            shift = -mapPixels;
        }
        if (shift == 0) continue;
        key += shift;
        for (double* p : points) *p += shift;
        offset += shift;
    }
}

}  // namespace

// The anchor's share of the width taken from the left edge: 0 left, 0.5 centre, 1 right, using the
// same anchor numbers as AnchorOffset.
double PictureAnchorX(int anchor) {
    if (anchor == 3 || anchor == 4) return 1;
    if (anchor == 1 || anchor == 5 || anchor == 6) return 0.5;
    return 0;
}

double PictureAnchorY(int anchor) {
    if (anchor == 1) return 0.5;
    if (anchor == 2 || anchor == 4 || anchor == 6) return 1;
    return 0;
}

void Game_Picture::Draw(bool draw) {
    if (erased || blank) return;
    // The clamp is written back to the member, so every Progress taken from this picture sees at
    // least 1.
    if (duration < 1) duration = 1;
    // An erasing picture holds its position, zoom, angle and corners at their targets, so only the
    // opacity fades (see the param choice below).
    if (erasing) {
        xStart = x;
        yStart = y;
        zoomXStart = zoomX;
        zoomYStart = zoomY;
        angleStart = angle;
        cornerStart = cornerTarget;
    }
    const PictureEffectValues fx = EvaluateEffects();
    // The effects' zoom and angle change both ends of the running change.
    const double zoomXT = zoomX * fx.zoomFactorX + fx.zoomX, zoomXS = zoomXStart * fx.zoomFactorX + fx.zoomX;
    const double zoomYT = zoomY * fx.zoomFactorY + fx.zoomY, zoomYS = zoomYStart * fx.zoomFactorY + fx.zoomY;
    const int64_t angleT = int64_t{angle} + fx.angle, angleS = int64_t{angleStart} + fx.angle;
    // Every current value below is computed from this one Progress, with left clamped at 0.
    const Progress t(*this);
    const int s = g_ScreenScale;
    // The screen size in logical pixels, with the scale treated as at least 1 for the division.
    const int screenW = g_ScreenWidth / std::max(s, 1);
    const int screenH = g_ScreenHeight / std::max(s, 1);
    const bool sized = isWindowFrame;
    // A window frame with a shape kind of 0 or more draws a shape rather than nine cells.
    const bool shape = sized && shapeKind >= 0;

    const double zx = t.Real(zoomXT, zoomXS);
    const double zy = t.Real(zoomYT, zoomYS);
    // Angles are interpolated in 64 bits because the effects' angle is added to both ends.
    const int64_t angleNow = t.Wide(angleT, angleS);
    Geometry g;
    g.angle = static_cast<double>(angleNow) * kTenthDegreeToRadian;
    const int w = cellWidth, h = cellHeight, w0 = previousCellWidth, h0 = previousCellHeight;

    if (isText) {
        g.form = Form::Text;
        const double ca = std::cos(g.angle), sa = std::sin(g.angle);
        // The anchor offset, scaled by zoom and turned by the angle, is taken off the position, so
        // the anchor point stays at (x, y) while the text turns about it. For example, anchor 1
        // with w 100, zoom 100 and angle 0 gives an origin 50 left of x.
        auto origin = [&](double px, double py, int anchorValue, int ww, int hh, double zzx, double zzy, double* ox,
                          double* oy) {
            const double dx = PictureAnchorX(anchorValue) * ww * zzx / 100;
            const double dy = PictureAnchorY(anchorValue) * hh * zzy / 100;
            *ox = px - (dx * ca - dy * sa);
            *oy = py - (dx * sa + dy * ca);
        };
        double tx, ty, sx0, sy0;
        origin(x, y, anchor, w, h, zoomXT, zoomYT, &tx, &ty);
        // Each end uses its own anchor and cell size, and the two origins are then interpolated,
        // so a change of text or anchor glides.
        origin(xStart, yStart, anchorStart, w0, h0, zoomXS, zoomYS, &sx0, &sy0);
        g.x1 = t.Real(tx, sx0);
        g.y1 = t.Real(ty, sy0);
        g.x2 = g.x1 + w * zx / 100;
        g.y2 = g.y1 + h * zy / 100;
    } else if (sized) {
        g.form = Form::Sized;
        // Window frames interpolate their position as integers, truncating toward the target.
        const double px = t.Int(SaturateToInt32(x), SaturateToInt32(xStart));
        const double py = t.Int(SaturateToInt32(y), SaturateToInt32(yStart));
        const double spanX = divX * zx / 100, spanY = divY * zy / 100;
        g.x1 = RoundDown(px - PictureAnchorX(anchor) * spanX);
        g.y1 = RoundDown(py - PictureAnchorY(anchor) * spanY);
        g.x2 = RoundDown(px - PictureAnchorX(anchor) * spanX + spanX);
        g.y2 = RoundDown(py - PictureAnchorY(anchor) * spanY + spanY);
        // Only frames swap edges into order. Shapes keep x1 and y1 as the start side, which sets
        // the triangle direction and where a gradient begins.
        if (!shape) {
            if (g.x1 > g.x2) std::swap(g.x1, g.x2);
            if (g.y1 > g.y2) std::swap(g.y1, g.y2);
        }
    } else if (freeTransform) {
        g.form = Form::Corners;
        // The centre is the integer mean of the four corners. Each corner is turned about it,
        // truncated, then scaled by the zoom about the same centre; for a 0..100 square at zoom
        // 200, corner 0 moves to -50.
        int64_t sumX = 0, sumY = 0;
        std::array<int, 8> c{};
        for (size_t k = 0; k < 8; ++k) {
            c[k] = picture_change::CurrentCorner(*this, k);
            (k % 2 == 0 ? sumX : sumY) += c[k];
        }
        const double mx = static_cast<double>(sumX / 4), my = static_cast<double>(sumY / 4);
        const double ca = std::cos(g.angle), sa = std::sin(g.angle);
        for (size_t k = 0; k < 4; ++k) {
            const double dx = c[2 * k] - mx, dy = c[2 * k + 1] - my;
            const double rx = std::trunc(dx * ca - dy * sa + mx), ry = std::trunc(dy * ca + dx * sa + my);
            g.qx[k] = (rx - mx) * zx / 100 + mx;
            g.qy[k] = (ry - my) * zy / 100 + my;
        }
    } else if (angleT == angleS && angleT % 3600 == 0) {
        g.form = Form::Plain;
        const float zxf = t.Single(static_cast<float>(zoomXT), static_cast<float>(zoomXS));
        const float zyf = t.Single(static_cast<float>(zoomYT), static_cast<float>(zoomYS));
        const double tlx = x - PictureAnchorX(anchor) * w * zoomXT / 100;
        const double tly = y - PictureAnchorY(anchor) * h * zoomYT / 100;
        const double slx = xStart - PictureAnchorX(anchorStart) * w0 * zoomXS / 100;
        const double sly = yStart - PictureAnchorY(anchorStart) * h0 * zoomYS / 100;
        g.x1 = t.Real(tlx, slx);
        g.y1 = t.Real(tly, sly);
        // The width comes from the single-precision current zoom and the target cell size, while
        // the top-left interpolates between the anchored ends.
        g.x2 = g.x1 + zxf * w / 100;
        g.y2 = g.y1 + zyf * h / 100;
        g.x1 = RoundDown(g.x1);
        g.y1 = RoundDown(g.y1);
        g.x2 = RoundDown(g.x2);
        g.y2 = RoundDown(g.y2);
    } else {
        g.form = Form::Rotated;
        // The centre is the position plus (0.5 - anchor share) of the scaled size; for anchor 0, w
        // 64 and zoom 100 it lies 32 right of x.
        const double tcx = x + (0.5 - PictureAnchorX(anchor)) * w * zoomXT / 100;
        const double tcy = y + (0.5 - PictureAnchorY(anchor)) * h * zoomYT / 100;
        const double scx = xStart + (0.5 - PictureAnchorX(anchorStart)) * w0 * zoomXS / 100;
        const double scy = yStart + (0.5 - PictureAnchorY(anchorStart)) * h0 * zoomYS / 100;
        g.cx = t.Real(tcx, scx);
        g.cy = t.Real(tcy, scy);
        // The bounds are the current zoomed size around the interpolated centre, unturned.
        g.x1 = g.cx - w * zx / 200;
        g.x2 = g.cx + w * zx / 200;
        g.y1 = g.cy - h * zy / 200;
        g.y2 = g.cy + h * zy / 200;
    }

    // The pivot moves the picture itself; following the map; then the effects' scale about a point
    // and offset, which four-corner pictures take before their wrap test.
    const double shiftX = fx.pivotX - (scrollsWithMap ? ScrollPixels(g_Map.scrollX, s, isText) : 0);
    const double shiftY = fx.pivotY - (scrollsWithMap ? ScrollPixels(g_Map.scrollY, s, isText) : 0);
    // Every point gets the shift, including ones the chosen form does not use.
    for (double* v : {&g.x1, &g.x2, &g.cx}) *v += shiftX;
    for (double* v : {&g.y1, &g.y2, &g.cy}) *v += shiftY;
    for (size_t k = 0; k < 4; ++k) {
        g.qx[k] += shiftX;
        g.qy[k] += shiftY;
    }
    // Each coordinate moves by the truncated (v - centre) x (size - 100) / 100 plus the offset;
    // for example, size 150 with centre 0 takes 10 to 15.
    auto scaleAndOffset = [&fx](std::initializer_list<double*> xs, std::initializer_list<double*> ys) {
        const double p = fx.sizeFactor - 100.0;
        for (double* v : xs) *v += (p != 0 ? std::trunc((*v - fx.scaleCentreX) * p / 100) : 0) + fx.offsetX;
        for (double* v : ys) *v += (p != 0 ? std::trunc((*v - fx.scaleCentreY) * p / 100) : 0) + fx.offsetY;
    };
    if (g.form == Form::Corners) {
        scaleAndOffset({&g.qx[0], &g.qx[1], &g.qx[2], &g.qx[3]}, {&g.qy[0], &g.qy[1], &g.qy[2], &g.qy[3]});
    }
    if (scrollsWithMap) {
        // The offsets are reset every frame, so they hold only this frame's wrap shift.
        wrapOffsetX = wrapOffsetY = 0;
        const bool loopsX = g_Map.loopX != 0, loopsY = g_Map.loopY != 0;
        if (g.form == Form::Corners) {
            // Four-corner pictures wrap on the integer mean of their corners, rotated pictures on
            // their centre, and the rest on their left and top edges.
            double mx = static_cast<double>(SaturateToInt64(g.qx[0] + g.qx[1] + g.qx[2] + g.qx[3]) / 4);
            double my = static_cast<double>(SaturateToInt64(g.qy[0] + g.qy[1] + g.qy[2] + g.qy[3]) / 4);
            WrapAxis(loopsX, mx, {&g.qx[0], &g.qx[1], &g.qx[2], &g.qx[3]}, wrapOffsetX, screenW, g_Map.GetWidth());
            WrapAxis(loopsY, my, {&g.qy[0], &g.qy[1], &g.qy[2], &g.qy[3]}, wrapOffsetY, screenH, g_Map.GetHeight());
        } else if (g.form == Form::Rotated) {
            double key = g.cx;
            WrapAxis(loopsX, key, {&g.cx, &g.x1, &g.x2}, wrapOffsetX, screenW, g_Map.GetWidth());
            key = g.cy;
            WrapAxis(loopsY, key, {&g.cy, &g.y1, &g.y2}, wrapOffsetY, screenH, g_Map.GetHeight());
        } else {
            double key = g.x1;
            WrapAxis(loopsX, key, {&g.x1, &g.x2}, wrapOffsetX, screenW, g_Map.GetWidth());
            key = g.y1;
            WrapAxis(loopsY, key, {&g.y1, &g.y2}, wrapOffsetY, screenH, g_Map.GetHeight());
        }
    }
    // The other forms take the effects' scale only after the wrap test.
    if (g.form != Form::Corners) scaleAndOffset({&g.x1, &g.x2, &g.cx}, {&g.y1, &g.y2, &g.cy});
    if (g.form == Form::Corners) {
        drawnQuadX = g.qx;
        drawnQuadY = g.qy;
        // A four-corner picture records its corners and reports their bounding box as its
        // rectangle.
        g.x1 = *std::min_element(g.qx.begin(), g.qx.end());
        g.x2 = *std::max_element(g.qx.begin(), g.qx.end());
        g.y1 = *std::min_element(g.qy.begin(), g.qy.end());
        g.y2 = *std::max_element(g.qy.begin(), g.qy.end());
    }
    // The rectangle is stored as {x1, x2, y1, y2} before any culling, so it is updated even for a
    // picture that is not drawn.
    lastDrawRect = {g.x1, g.x2, g.y1, g.y2};

    const bool imagePicture = !isText && !sized;
    int shownPattern = pattern;
    // An animating effect replaces the pattern, capped at the cell count.
    if (fx.animating) shownPattern = std::min(fx.pattern, static_cast<int>(cells.size()));
    if (imagePicture && shownPattern < 1) return;
    // An opacity addition is an event value of any size.
    const int64_t opacityNow = int64_t{t.Int(opacity, opacityStart)} + fx.opacity;
    // Clamping to -1 keeps any sum at or below zero below 1, and the return below then skips the
    // picture.
    const int o = static_cast<int>(std::clamp<int64_t>(opacityNow, -1, INT32_MAX));
    if (o < 1) return;
    // Plain pictures wholly off the screen are skipped; the top edge allows 10 pixels above it.
    if (g.form == Form::Plain && (std::min(g.x1, g.x2) > screenW || std::min(g.y1, g.y2) > screenH ||
                                  std::max(g.x1, g.x2) < 0 || std::max(g.y1, g.y2) < -10)) {
        return;
    }
    // With draw false, only the geometry and rectangle above are updated; drawnOpacity and the kit
    // stay untouched.
    if (!draw) return;

    PictureKit& kit = *g_PictureKit;
    // Mask, filter, blend and brightness are kit state, and they are set back at the end.
    kit.EnableMask(maskEnabled != 0);
    if (nearestNeighbour == 1) kit.SetScaleFilter(0);
    // Bits above the blend's own values reach here from the show commands; they draw as mode 0.
    const int kitBlend = kPictureBlendModes[blendMode >= 0 && blendMode <= 4 ? static_cast<size_t>(blendMode) : 0];
    // The blend parameter interpolates the opacity in double before truncating, unlike o, which
    // uses integer steps.
    int param = SaturateToInt32(int64_t{SaturateToInt32(t.Real(opacity, opacityStart))} + fx.opacity);
    // An erasing picture fades from its opacity to nothing.
    if (erasing) param = SaturateToInt32(t.Real(0, opacity));
    drawnOpacity = o;

    std::array<int, 3> tone{255, 255, 255};
    // Pictures numbered below 0 take the screen tone when the data version is 306 or later. Only
    // tone values below 1 darken: -55 gives 200.
    if (number < 0 && GameDataVersion() >= 306) {
        for (size_t k = 0; k < 3; ++k) {
            const int v = g_SystemState.toneCurrent[k];
            tone[k] = v < 1 ? 255 + v : 255;
        }
    }
    std::array<int, 3> c{};
    bool additive = false;
    for (size_t k = 0; k < 3; ++k) {
        // The effects' colour is an event value of any size.
        c[k] = SaturateToInt32(int64_t{SaturateToInt32(t.Real(colour[k], colourStart[k]))} + fx.colour[k]);
        // A second, additive pass is needed when either end of the colour, with the effects, is
        // above 0.
        if (int64_t{colour[k]} + fx.colour[k] > 0 || int64_t{colourStart[k]} + fx.colour[k] > 0) additive = true;
    }
    // The first pass can only darken: a channel of -100 gives 155 and +50 gives 255, scaled by the
    // tone. The positive part comes from the second pass.
    const auto lit = [&c, &tone](size_t k) { return static_cast<int>(std::min<int64_t>(255, 255 + int64_t{c[k]}) * tone[k] / 255); };

    const double sizeFactor = fx.sizeFactor / 100.0;
    auto drawKind = [&]() {
        if (isText) {
            // The text scale is the current zoom times the effects' size.
            const double rx = zx * 0.01 * sizeFactor, ry = zy * 0.01 * sizeFactor;
            // Room for the glyph margins around the measured text.
            const double extent = std::max({w, h, w0, h0, 0}) + 256.0;
            // The text is skipped when its origin or its scaled extent would reach 2^30 screen
            // pixels.
            if (!(std::abs(g.x1 * s) < kMostTextPixels && std::abs(g.y1 * s) < kMostTextPixels &&
                  std::max(std::abs(rx), std::abs(ry)) * extent * s < kMostTextPixels)) {
                return;
            }
            text.originX = static_cast<float>(g.x1 * s);
            text.originY = static_cast<float>(g.y1 * s);
            // While erasing, the text turns by its target angle with the effects' angle added.
            const double a = erasing ? static_cast<double>(angleT) * kTenthDegreeToRadian : g.angle;
            text.Draw(true, a, rx, ry);
            return;
        }
        if (shape) {
            const int white = 0xFFFFFF;
            const int x1 = ScreenInt(g.x1, s), y1 = ScreenInt(g.y1, s);
            const int x2 = ScreenInt(g.x2, s), y2 = ScreenInt(g.y2, s);
            // Midpoints and half spans of two ints always fit an int.
            const int mx = static_cast<int>((int64_t{x1} + x2) / 2), my = static_cast<int>((int64_t{y1} + y2) / 2);
            // 0 box, 1 line, 2 ellipse from its centre and half spans, 3 triangle pointing as
            // shapeParam 1..4 says, 4 and 5 gradients; other kinds draw nothing.
            switch (shapeKind) {
            case 0: kit.DrawBox(x1, y1, x2, y2, white, filled); break;
            case 1: kit.DrawLine(x1, y1, x2, y2, white, filled); break;
            case 2: kit.DrawEllipse(mx, my, static_cast<int>(std::llabs(int64_t{x2} - x1) / 2),
                                    static_cast<int>(std::llabs(int64_t{y2} - y1) / 2), white, filled);
                break;
            case 3:
                if (shapeParam == 1) kit.DrawTriangle(x1, y1, x2, y1, mx, y2, white, filled);
                if (shapeParam == 2) kit.DrawTriangle(x2, y1, x2, y2, x1, my, white, filled);
                if (shapeParam == 3) kit.DrawTriangle(x1, y1, x1, y2, x2, my, white, filled);
                if (shapeParam == 4) kit.DrawTriangle(x1, y2, x2, y2, mx, y1, white, filled);
                break;
            case 4:
            case 5: {
                std::array<int, 6> d{};
                int64_t digits = std::llabs(static_cast<int64_t>(shapeParam));
                // The last six decimal digits of shapeParam become a start colour (the first
                // three) and an end colour (the last three), each digit times 29 capped at 255, so
                // 9 gives 255 and 0 gives 0.
                for (size_t k = 6; k-- > 0;) {
                    d[k] = std::min(255, static_cast<int>(digits % 10) * 29);
                    digits /= 10;
                }
                const bool across = shapeKind == 4;
                const int64_t step = std::max(s, 1);
                const int64_t from = across ? x1 : y1;
                const int64_t span = across ? std::llabs(int64_t{x2} - x1) : std::llabs(int64_t{y2} - y1);
                // Stripes are one screen scale thick. When the span is under one step, count is 0
                // and the loop below is empty, so channel never divides by zero.
                const int64_t count = span / step;
                // Only the stripes that reach the screen are drawn, so a huge zoom costs no more
                // than the screen holds.
                const int64_t screen = across ? g_ScreenWidth : g_ScreenHeight;
                const int64_t first = std::max<int64_t>(0, -from / step - 1);
                const int64_t last = std::min(count, (screen - from) / step + 2);
                for (int64_t i = first; i < last; ++i) {
                    // Each channel runs linearly from the start digit to the end digit across the
                    // stripes, truncating toward the start.
                    const auto channel = [&](size_t k) { return static_cast<int>(d[k] - (d[k] - d[k + 3]) * i / count); };
                    const int colourValue = (channel(0) << 16) | (channel(1) << 8) | channel(2);
                    const int a = SaturateToInt32(from + i * step), b = SaturateToInt32(from + (i + 1) * step);
                    if (across) {
                        kit.DrawBox(a, y1, b, y2, colourValue, 1);
                    } else {
                        kit.DrawBox(x1, a, x2, b, colourValue, 1);
                    }
                }
                const int endColour = (d[3] << 16) | (d[4] << 8) | d[5];
                // The end colour fills what the whole stripes leave, from the last stripe's end to
                // the far edge.
                const int end = SaturateToInt32(from + count * step);
                if (across) {
                    kit.DrawBox(end, y1, x2, y2, endColour, 1);
                } else {
                    kit.DrawBox(x1, end, x2, y2, endColour, 1);
                }
                break;
            }
            default: break;
            }
            return;
        }
        if (sized) {
            // Cells 0..8 are the frame in row order; with fewer than nine, nothing is drawn.
            if (cells.size() < 9) return;
            const double cw = cellWidth, ch = cellHeight;
            const double x1 = g.x1, y1 = g.y1, x2 = g.x2, y2 = g.y2;
            struct Part { int cell; double a, b, c, d; };
            // Corners keep the cell size, while edges and centre fill the space between them.
            const Part corners[] = {{0, x1, y1, x1 + cw, y1 + ch}, {2, x2 - cw, y1, x2, y1 + ch},
                                    {6, x1, y2 - ch, x1 + cw, y2}, {8, x2 - cw, y2 - ch, x2, y2}};
            const Part rest[] = {{1, x1 + cw, y1, x2 - cw, y1 + ch}, {7, x1 + cw, y2 - ch, x2 - cw, y2},
                                 {3, x1, y1 + ch, x1 + cw, y2 - ch}, {5, x2 - cw, y1 + ch, x2, y2 - ch},
                                 {4, x1 + cw, y1 + ch, x2 - cw, y2 - ch}};
            for (const Part& p : corners) {
                kit.DrawStretchedF(static_cast<float>(p.a * s), static_cast<float>(p.b * s),
                                   static_cast<float>(p.c * s), static_cast<float>(p.d * s), cells[static_cast<size_t>(p.cell)]);
            }
            const int64_t spanX = SaturateToInt64(x2 - x1), spanY = SaturateToInt64(y2 - y1);
            for (const Part& p : rest) {
                if (!tileFrame) {
                    kit.DrawStretchedF(static_cast<float>(p.a * s), static_cast<float>(p.b * s),
                                       static_cast<float>(p.c * s), static_cast<float>(p.d * s), cells[static_cast<size_t>(p.cell)]);
                    continue;
                }
                // Top and bottom edges tile across, side edges tile down, and the centre tiles
                // both ways and alone takes the angle.
                const bool across = p.cell == 1 || p.cell == 7 || p.cell == 4;
                const bool down = p.cell == 3 || p.cell == 5 || p.cell == 4;
                kit.DrawTiled(SaturateToInt32(p.a * s), SaturateToInt32(p.b * s), SaturateToInt32(p.c * s),
                              SaturateToInt32(p.d * s),
                              across ? TileOffset(spanX - cellWidth, cellWidth) : 0,
                              down ? TileOffset(spanY - cellHeight, cellHeight) : 0, s,
                              p.cell == 4 ? g.angle : 0.0, cells[static_cast<size_t>(p.cell)]);
            }
            return;
        }
        // Patterns count from 1, so pattern 1 draws cells[0].
        if (shownPattern > static_cast<int>(cells.size())) return;
        int cell = cells[static_cast<size_t>(shownPattern - 1)];
        const bool cut = cutEnabled != 0;
        // The cut image is made on each draw and deleted after it.
        if (cut) cell = kit.CreateSubImage(cutX, cutY, cutWidth, cutHeight, cell);
        switch (g.form) {
        case Form::Plain:
            kit.DrawStretched(ScreenInt(g.x1, s), ScreenInt(g.y1, s), ScreenInt(g.x2, s), ScreenInt(g.y2, s), cell);
            break;
        case Form::Rotated:
            // Data versions below 230 turn the image with a single scale: the X zoom, or the Y
            // zoom when X is 100. For example, X 100 and Y 150 give 150.
            if (GameDataVersion() < 230) {
                const double zoomTarget = zoomXT == 100 ? zoomYT : zoomXT;
                const double zoomStart = zoomXS == 100 ? zoomYS : zoomXS;
                const double scale = t.Real(zoomTarget, zoomStart) * sizeFactor * 0.01 * s;
                kit.DrawRotatedF(static_cast<float>(g.cx * s), static_cast<float>(g.cy * s), scale, g.angle, cell);
            } else {
                kit.DrawRotated3Fast(static_cast<float>(g.cx * s), static_cast<float>(g.cy * s),
                                     static_cast<float>(w / 2), static_cast<float>(h / 2),
                                     static_cast<float>(zx * 0.01 * s * sizeFactor),
                                     static_cast<float>(zy * 0.01 * s * sizeFactor), static_cast<float>(g.angle),
                                     cell);
            }
            break;
        case Form::Corners:
            // The corners are passed top-left, top-right, bottom-right, bottom-left, which is why
            // indices 3 and 2 are swapped.
            kit.DrawQuadF(static_cast<float>(g.qx[0] * s), static_cast<float>(g.qy[0] * s),
                          static_cast<float>(g.qx[1] * s), static_cast<float>(g.qy[1] * s),
                          static_cast<float>(g.qx[3] * s), static_cast<float>(g.qy[3] * s),
                          static_cast<float>(g.qx[2] * s), static_cast<float>(g.qy[2] * s), cell);
            break;
        default: break;
        }
        if (cut) kit.DeleteHandle(cell);
    };

    kit.SetBlendMode(kitBlend, param);
    kit.SetDrawBrightness(lit(0), lit(1), lit(2));
    // The first pass draws with the picture's blend and the darkening brightness; the second adds
    // the positive colour parts in kit blend mode 2.
    drawKind();
    if (additive) {
        kit.SetDrawBrightness(std::max(0, c[0]), std::max(0, c[1]), std::max(0, c[2]));
        kit.SetBlendMode(2, param);
        drawKind();
    }
    // Blend, brightness and, when it was changed, the scale filter return to their defaults, so
    // the next picture starts from a known state.
    kit.SetBlendMode(0, 255);
    kit.SetDrawBrightness(255, 255, 255);
    if (nearestNeighbour == 1) kit.SetScaleFilter(g_ScaleFilter);
}
