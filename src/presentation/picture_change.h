#pragma once
// What the show, move and erase commands share: keep values, colour parameters, the current value
// of a running change, the rebase onto it, the map-follow conversion and the delayed-command queue.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "os/saturate.h"
#include "presentation/game_picture.h"

namespace picture_change {

inline constexpr int kKeep = -1000000;  // pattern, opacity, zoom, angle
inline constexpr int kKeepBlend = 15;
inline constexpr int kKeepColour = 1 << 24;

// Queue opcodes.
enum Opcode : int { kShowFile = 0, kShowText = 1, kMove = 2, kErase = 3, kShowSized = 4, kShowCorners = 5,
                    kMoveCorners = 6 };

// A colour percentage channel (100 unchanged) as the colour value: (c - 100) x 2.55, exactly.
int ColourChannelValue(int percent);
// The three channel values of a packed colour parameter (R x 65536 + G x 256 + B).
std::array<int, 3> ColourValues(int packed);

// How far a running change has come, for the picture's own change and for every effect timer:
// `left` of `dur` frames still to go. Left 0 shows the target and left == dur the start; a count
// below 0 reads as 0, a duration below 1 as 1.
struct Progress {
    int64_t left;
    int64_t dur;
    Progress(int framesLeft, int duration);
    explicit Progress(const Game_Picture& p);
    // The count as it stands, below 0 included, so that the value runs on past the target: how
    // a move to four corners takes the rectangle of a picture counted past its end.
    static Progress Unclamped(const Game_Picture& p);
    // The integer steps truncate toward the target.
    int64_t Wide(int64_t target, int64_t start) const { return target + (start - target) * left / dur; }
    int Int(int target, int start) const { return SaturateToInt32(Wide(target, start)); }
    double Real(double target, double start) const { return target + (start - target) * left / dur; }
    // The plain rectangle's zoom is taken in single precision.
    float Single(float target, float start) const {
        return target + (start - target) * static_cast<float>(left) / static_cast<float>(dur);
    }
};

// Current corner k (0..7, x and y of top-left, top-right, bottom-left, bottom-right), truncated.
int CurrentCorner(const Game_Picture& p, size_t k);

// After CountDownTime: a running change restarts from what the picture shows now (a move also
// takes the opacity; corners replace the position); an ended one starts from its targets.
void Rebase(Game_Picture& p, bool takeOpacity, bool corners);

// Bit 8 of the blend flags: coordinates follow the map. Shifts the given coordinates by the
// scroll when they become map coordinates, or back for a relative call that leaves the map.
void ConvertForMap(Game_Picture& p, int blendFlags, bool relative, std::initializer_list<int64_t*> xs,
                   std::initializer_list<int64_t*> ys);

// Anchor a's offset into a cell of w x h.
void AnchorOffset(int anchor, int w, int h, int& ox, int& oy);

// Appends one command; kind is the watch line's kind (0 new, 1 move, 2 delete).
void Enqueue(Game_Picture& p, DelayedPictureCommand command, int kind);

// The keep-aware targets a show or move sets.
void SetCommonTargets(Game_Picture& p, int pattern, int opacity, int blend, int angle, int colour);
void SetZoomTargets(Game_Picture& p, int zoomX, int zoomY, bool bothNeeded);

// Reports a pattern past the last cell; true when the command must stop there.
bool PatternTooLarge(const Game_Picture& p);

// A position as stored: kept within int, where every reader (drawing, the save) truncates it.
double Coordinate(double v);

}  // namespace picture_change
