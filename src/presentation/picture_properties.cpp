// What events can ask of a picture: its place, size, look, whether the mouse is over it, whether
// it is shown, its text's end, its corners and its movie's time.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "data/files/basic_data.h"
#include "input/input_manager.h"
#include "kit/movie.h"
#include "map/game_map.h"
#include "presentation/game_picture.h"
#include "presentation/picture_change.h"

using namespace picture_change;

namespace {

// Turns the tenths-of-degree angle into radians.
constexpr double kPi = 3.1415926535;
// A point inside a closed outline sees it turn by a full circle; outside, by about nothing.
constexpr double kFullTurn = 6.233185307;

// Vector from the mouse to one corner.
struct Vec {
    double x, y;
};

// The angles between successive vectors of a closed chain, added up; -1 when a vector has no
// length (the cursor sits on a corner, which counts as over).
double TurnAround(const Vec* v, size_t n) {
    // Inside a convex outline the unsigned angles add up to 2π and outside they add up to less,
    // and kFullTurn sits just below 2π. Lengths are cut to whole numbers, so a corner less than
    // one pixel from the mouse counts as zero and gives -1.
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const Vec& a = v[i];
        const Vec& b = v[(i + 1) % n];
        const auto la = static_cast<int64_t>(std::sqrt(a.x * a.x + a.y * a.y));
        const auto lb = static_cast<int64_t>(std::sqrt(b.x * b.x + b.y * b.y));
        if (la == 0 || lb == 0) return -1;
        // The clamp keeps acos in its range when cut lengths and rounding push the cosine past ±1.
        const double cosine = (a.x * b.x + a.y * b.y) / (static_cast<double>(la) * static_cast<double>(lb));
        sum += std::acos(std::clamp(cosine, -1.0, 1.0));
    }
    return sum;
}

bool Encloses(const Vec* v, size_t n) {
    const double turn = TurnAround(v, n);
    return turn < 0 || turn > kFullTurn;
}

// A picture that does not scroll with the map gets 0; otherwise the map scroll is divided by 4.
int64_t ScrollX(const Game_Picture& p) { return p.scrollsWithMap ? g_Map.scrollX / 4 : 0; }
int64_t ScrollY(const Game_Picture& p) { return p.scrollsWithMap ? g_Map.scrollY / 4 : 0; }

}  // namespace

bool Game_Picture::MouseOver() {
    if (erased) return false;
    // Draw(false) runs before lastDrawRect and drawnQuadX/Y are read below.
    Draw(false);
    const Progress t(*this);
    // 1800 tenths make π, so an angle of 900 gives π/2.
    const double theta = (t.Int(angle, angleStart) + EvaluateEffects().angle) * kPi / 1800;
    const double mx = g_InputManager.mouseX, my = g_InputManager.mouseY;
    const auto& r = lastDrawRect;  // x1, x2, y1, y2
    // Data version 230 or later checks the exact rotated or transformed shape, except for window
    // frames; every other case falls back to boxes.
    if (GameDataVersion() >= 230 && !isWindowFrame && (freeTransform || theta != 0)) {
        if (freeTransform) {
            auto at = [&](size_t k) { return Vec{drawnQuadX[k] - mx, drawnQuadY[k] - my}; };
            const Vec a = at(0), b = at(1), c = at(3), d = at(2);  // top-left, top-right, bottom-right, bottom-left
            // The diagonals a–c and b–d each split the quad into two triangles. The mouse is over
            // it when any of the four triangles holds it, which also covers a concave or crossed
            // quad wherever one of its triangles reaches.
            const Vec triangles[4][3] = {{a, c, d}, {a, b, c}, {b, c, d}, {d, a, b}};
            for (const auto& tri : triangles) {
                if (Encloses(tri, 3)) return true;
            }
            return false;
        }
        // The rectangle turns by theta about its centre, with the centre cut to whole values.
        const double cx = std::trunc((r[0] + r[1]) / 2), cy = std::trunc((r[2] + r[3]) / 2);
        const double ca = std::cos(theta), sa = std::sin(theta);
        const double px[4] = {r[0], r[1], r[1], r[0]}, py[4] = {r[2], r[2], r[3], r[3]};
        Vec v[4];
        for (size_t k = 0; k < 4; ++k) {
            const double dx = px[k] - cx, dy = py[k] - cy;
            v[k] = {cx + dx * ca - dy * sa - mx, cy + dx * sa + dy * ca - my};
        }
        return Encloses(v, 4);
    }
    // Older data and window frames test the drawn quad's bounding box, edges included.
    if (freeTransform) {
        int x1 = SaturateToInt32(drawnQuadX[0]), x2 = x1, y1 = SaturateToInt32(drawnQuadY[0]), y2 = y1;
        for (size_t k = 1; k < 4; ++k) {
            x1 = std::min(x1, SaturateToInt32(drawnQuadX[k]));
            x2 = std::max(x2, SaturateToInt32(drawnQuadX[k]));
            y1 = std::min(y1, SaturateToInt32(drawnQuadY[k]));
            y2 = std::max(y2, SaturateToInt32(drawnQuadY[k]));
        }
        return x1 <= mx && mx <= x2 && y1 <= my && my <= y2;
    }
    // min and max handle a flipped rectangle, and both edges count as inside.
    return std::min(r[0], r[1]) <= mx && mx <= std::max(r[0], r[1]) && std::min(r[2], r[3]) <= my &&
           my <= std::max(r[2], r[3]);
}

// Returns the value of property k as it stands at this frame's progress, and -1 for any k without
// a meaning.
int Game_Picture::GetProperty(int k) {
    const Progress t(*this);
    switch (k) {
    case 0:
    case 1: {
        const size_t axis = k == 0 ? 0 : 1;
        double value = 0;
        if (freeTransform) {
            int64_t sum = 0;
            for (size_t c = 0; c < 4; ++c) {
                // The four current corners are added with the total saturated at each step, and
                // the average is truncated toward zero.
                sum = SaturateToInt32(static_cast<double>(sum) + CurrentCorner(*this, 2 * c + axis));
            }
            value = static_cast<double>(sum / 4);
        } else {
            value = k == 0 ? t.Real(x, xStart) : t.Real(y, yStart);
        }
        // The wrap offset is added and the map scroll taken off, so the result is in screen terms.
        value += k == 0 ? wrapOffsetX - ScrollX(*this) : wrapOffsetY - ScrollY(*this);
        return SaturateToInt32(value);
    }
    // A window frame reports divX scaled by its zoom, so 200 at zoom 150 gives 300; other pictures
    // report their cell width.
    case 2: return isWindowFrame ? SaturateToInt32(divX * zoomX / 100) : cellWidth;
    case 3: return isWindowFrame ? SaturateToInt32(divY * zoomY / 100) : cellHeight;
    case 4: return pattern;
    case 5: return t.Int(opacity, opacityStart);
    case 6: return t.Int(angle, angleStart);
    case 7: {
        const double zx = t.Real(zoomX, zoomXStart);
        // Reports the horizontal zoom unless it is exactly 100, in which case it reports the
        // vertical zoom.
        return SaturateToInt32(zx == 100 ? t.Real(zoomY, zoomYStart) : zx);
    }
    case 8: return MouseOver() ? 1 : 0;
    // Counts as shown when not erased, and while erasing only as long as frames remain.
    case 9: return !erased && (!erasing || framesLeft > 0) ? 1 : 0;
    case 10: return isText ? (text.WillFinishThisFrame() ? 1 : 0) : -1;
    case 11: return SaturateToInt32(t.Real(zoomX, zoomXStart));
    case 12: return SaturateToInt32(t.Real(zoomY, zoomYStart));
    case 21:
    case 22: {
        // A picture that is no movie gets the kit's -1 frames, so its length is 0.
        const int64_t frames = DxGetMovieFrameCount(imageHandle);
        // The frame time is at least 1. With 300 frames and a frame time of 33333, the length is
        // 9999.
        const int64_t frameTime = std::max(DxGetMovieFrameTime(imageHandle), 1);
        const int length = SaturateToInt32(frames * frameTime / 1000);
        if (k == 22) return length;
        const int position = DxGetMovieTimeMs(imageHandle);
        // A stopped movie within 24 of its end reports its full length instead of its position.
        if (moviePlaying == 0 && length > 0 && int64_t{length} - position <= 24) return length;
        return position;
    }
    default:
        // Properties 13 to 20 are the eight current corner values, with the map scroll removed but
        // not the wrap offset; they are -1 without free transform.
        if (k >= 13 && k <= 20) {
            if (!freeTransform) return -1;
            const auto c = static_cast<size_t>(k - 13);
            return SaturateToInt32(CurrentCorner(*this, c) - (c % 2 == 0 ? ScrollX(*this) : ScrollY(*this)));
        }
        return -1;
    }
}
