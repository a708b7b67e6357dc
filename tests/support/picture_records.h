// Show and move records from their values in one line, in the order the picture command gives
// them, so that a table of cases stays one row per case.
#pragma once
#include <array>
#include <initializer_list>
#include <vector>

#include "presentation/game_picture.h"

namespace dunro_test {

inline PictureShow ShowRecord(int divX, int divY, int x, int y, int pattern, int opacity, int blendFlags, int duration,
                              int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative) {
    PictureShow s;
    s.divX = divX;
    s.divY = divY;
    s.x = x;
    s.y = y;
    s.pattern = pattern;
    s.opacity = opacity;
    s.blendFlags = blendFlags;
    s.duration = duration;
    s.zoomX = zoomX;
    s.zoomY = zoomY;
    s.angle = angle;
    s.anchor = anchor;
    s.colour = colour;
    s.delay = delay;
    s.relative = relative;
    return s;
}

inline PictureShow CornerShowRecord(int divX, int divY, const std::array<int, 8>& corners, int pattern, int opacity,
                                    int blendFlags, int duration, int zoomX, int zoomY, int angle, int anchor,
                                    int colour, int delay, bool relative) {
    // x and y are fixed at 0 and the eight corner values are set afterwards, so a case gives
    // corners in place of a position.
    PictureShow s = ShowRecord(divX, divY, 0, 0, pattern, opacity, blendFlags, duration, zoomX, zoomY, angle, anchor,
                               colour, delay, relative);
    // Every field the arguments do not name keeps PictureShow's default.
    s.corners = corners;
    return s;
}

inline PictureShow TextShowRecord(int x, int y, int pattern, int opacity, int blendFlags, int duration, int zoomX,
                                  int zoomY, int angle, int anchor, int colour, int delay, bool relative) {
    // The text form fixes divX and divY at 1 and otherwise passes everything through unchanged.
    return ShowRecord(1, 1, x, y, pattern, opacity, blendFlags, duration, zoomX, zoomY, angle, anchor, colour, delay,
                      relative);
}

inline PictureMove MoveRecord(int x, int y, int pattern, int opacity, int blend, int duration, int zoomX, int zoomY,
                              int angle, int colour, int delay, bool relative) {
    PictureMove m;
    m.x = x;
    m.y = y;
    m.pattern = pattern;
    m.opacity = opacity;
    m.blend = blend;
    m.duration = duration;
    m.zoomX = zoomX;
    m.zoomY = zoomY;
    m.angle = angle;
    m.colour = colour;
    m.delay = delay;
    m.relative = relative;
    return m;
}

inline PictureMove CornerMoveRecord(const std::array<int, 8>& corners, int pattern, int opacity, int blend,
                                    int duration, int zoomX, int zoomY, int angle, int colour, int delay,
                                    bool relative) {
    // As with the corner show record, the position is 0, 0 and the corners are added after.
    PictureMove m = MoveRecord(0, 0, pattern, opacity, blend, duration, zoomX, zoomY, angle, colour, delay, relative);
    m.corners = corners;
    return m;
}

// Queued commands that wait the given frames each; what they would run does not matter.
inline std::vector<DelayedPictureCommand> WaitingCommands(std::initializer_list<int> framesLeft) {
    // The queue is sized first and then filled by index, and only framesLeft is set.
    // WaitingCommands({3, 0}) gives two commands, waiting 3 and 0 frames.
    std::vector<DelayedPictureCommand> queue(framesLeft.size());
    size_t i = 0;
    for (int frames : framesLeft) queue[i++].framesLeft = frames;
    return queue;
}

}  // namespace dunro_test
