// The move commands of one picture: position (or corners), pattern, opacity, blend, zoom, angle and
// colour change over a number of frames; the content stays.
#include <algorithm>
#include <cmath>

#include "presentation/game_picture.h"
#include "presentation/picture_change.h"
#include "services/startup_state.h"

using namespace picture_change;

namespace {

// The picture's rectangle as it is shown now becomes its four corners.
void TakeCornersFromRectangle(Game_Picture& p) {
    // Current cell size sets the target rectangle, and the previous cell size sets the start one.
    // The half pixel is added to the right and bottom edges only at screen scale 1.
    const double w = p.cellWidth, h = p.cellHeight, wp = p.previousCellWidth, hp = p.previousCellHeight;
    const double half = g_ScreenScale == 1 ? 0.5 : 0;
    double left = 0, top = 0;
    float zx = 0, zy = 0;
    // framesLeft -1 means no move is running, so the target values alone give the rectangle.
    // Otherwise the left, top and zoom values are blended between start and target at the current
    // progress.
    if (p.framesLeft == -1) {
        left = p.x - PictureAnchorX(p.anchor) * w * p.zoomX / 100;
        top = p.y - PictureAnchorY(p.anchor) * h * p.zoomY / 100;
        zx = static_cast<float>(p.zoomX);
        zy = static_cast<float>(p.zoomY);
    } else {
        const Progress now = Progress::Unclamped(p);
        const double l1 = p.x - PictureAnchorX(p.anchor) * w * p.zoomX / 100;
        const double l0 = p.xStart - PictureAnchorX(p.anchorStart) * wp * p.zoomXStart / 100;
        const double t1 = p.y - PictureAnchorY(p.anchor) * h * p.zoomY / 100;
        const double t0 = p.yStart - PictureAnchorY(p.anchorStart) * hp * p.zoomYStart / 100;
        left = now.Real(l1, l0);
        top = now.Real(t1, t0);
        zx = now.Single(static_cast<float>(p.zoomX), static_cast<float>(p.zoomXStart));
        zy = now.Single(static_cast<float>(p.zoomY), static_cast<float>(p.zoomYStart));
    }
    // With x 100, anchor offset 0, width 64 and zoom 100, left is 100 and right is 164, plus the
    // half pixel at scale 1.
    const int l = SaturateToInt32(left), r = SaturateToInt32(left + w * zx / 100 + half);
    const int t = SaturateToInt32(top), b = SaturateToInt32(top + h * zy / 100 + half);
    // The draw rectangle is ordered x1, x2, y1, y2, but the corners are x,y pairs in the order
    // top-left, top-right, bottom-left, bottom-right.
    p.lastDrawRect = {static_cast<double>(l), static_cast<double>(r), static_cast<double>(t), static_cast<double>(b)};
    p.cornerTarget = {static_cast<double>(l), static_cast<double>(t), static_cast<double>(r), static_cast<double>(t),
                      static_cast<double>(l), static_cast<double>(b), static_cast<double>(r), static_cast<double>(b)};
    // Start and target corners are equal, so the picture does not jump when it turns into corners.
    p.cornerStart = p.cornerTarget;
}

}  // namespace

// A delay of one frame or more queues the whole move to be replayed after that many frames and
// changes nothing now.
void Game_Picture::Move(const PictureMove& move) {
    if (move.delay >= 1) {
        Enqueue(*this, {.framesLeft = move.delay, .opcode = kMove, .show = {}, .move = move, .text = {}, .trace = {}}, 1);
        return;
    }
    const int x = move.x, y = move.y, pattern = move.pattern, opacity = move.opacity, blend = move.blend;
    const int duration = move.duration, zoomX = move.zoomX, zoomY = move.zoomY, angle = move.angle;
    const int colour = move.colour;
    const bool relative = move.relative;
    CountDownTime();
    Rebase(*this, true, freeTransform);
    anchorStart = anchor;
    if (freeTransform) {
        // An absolute move shifts the corners so that their centre lands on (x, y). With a centre
        // of (150, 80) and a target of (200, 100), every start corner gains 50 on x and 20 on y. A
        // relative move adds x and y directly.
        int64_t dx = x, dy = y;
        if (!relative) {
            const auto cx = static_cast<int64_t>(0.25 * (cornerStart[0] + cornerStart[2] + cornerStart[4] +
                                                         cornerStart[6]));
            const auto cy = static_cast<int64_t>(0.25 * (cornerStart[1] + cornerStart[3] + cornerStart[5] +
                                                         cornerStart[7]));
            dx -= cx;
            dy -= cy;
        }
        for (size_t k = 0; k < 8; ++k) cornerTarget[k] = Coordinate(cornerStart[k] + static_cast<double>(k % 2 == 0 ? dx : dy));
    } else {
        // A relative move counts from the start position that Rebase has just set.
        this->x = Coordinate(x + (relative ? xStart : 0));
        this->y = Coordinate(y + (relative ? yStart : 0));
    }
    SetCommonTargets(*this, pattern, opacity, blend, angle, colour);
    SetZoomTargets(*this, zoomX, zoomY, true);
    // Text pictures are measured again on each move, and their cell size follows the text.
    if (isText) {
        int w = 0, h = 0;
        text.Measure(w, h);
        cellWidth = w;
        cellHeight = h;
    }
    // Text and window frames skip the pattern check. When it fails, the targets written above stay
    // but framesLeft and duration keep their old values.
    if (!isText && !isWindowFrame && PatternTooLarge(*this)) return;
    framesLeft = this->duration = duration;
}

// Moves by eight corner values, making the picture a free-transform one if it is not already.
void Game_Picture::MoveExtended(const PictureMove& move) {
    if (move.delay >= 1) {
        Enqueue(*this,
                {.framesLeft = move.delay, .opcode = kMoveCorners, .show = {}, .move = move, .text = {}, .trace = {}}, 1);
        return;
    }
    const std::array<int, 8>& corners = move.corners;
    // Text and window frames cannot take corners, so they get a plain move to the first corner.
    if (isText || isWindowFrame) {
        PictureMove toFirstCorner = move;
        toFirstCorner.x = corners[0];
        toFirstCorner.y = corners[1];
        Move(toFirstCorner);
        return;
    }
    const int pattern = move.pattern, opacity = move.opacity, blend = move.blend, duration = move.duration;
    const int zoomX = move.zoomX, zoomY = move.zoomY, angle = move.angle, colour = move.colour;
    const bool relative = move.relative;
    // A rectangle picture first turns its current shape into corners so the move starts from where
    // it stands.
    if (!freeTransform) TakeCornersFromRectangle(*this);
    CountDownTime();
    Rebase(*this, false, true);
    anchorStart = anchor;
    // Absolute corners are used as given; relative ones are added to the start corners.
    for (size_t k = 0; k < 8; ++k) cornerTarget[k] = Coordinate(corners[k] + (relative ? cornerStart[k] : 0));
    SetCommonTargets(*this, pattern, opacity, blend, angle, colour);
    SetZoomTargets(*this, zoomX, zoomY, true);
    if (PatternTooLarge(*this)) return;
    framesLeft = this->duration = duration;
    // Free transform is switched on only once the pattern check has passed.
    freeTransform = true;
}
