// The effect command's operations on one picture: each starts, changes or resets one effect; the
// effect step and the draw carry them out.
#include <algorithm>
#include <cstdint>

#include "kit/kit.h"
#include "kit/movie.h"
#include "presentation/game_picture.h"
#include "presentation/picture_change.h"
#include "services/startup_state.h"
#include "state/system_state.h"

using picture_change::SaturateToInt;

namespace {

// Operand 0 packed into all three channels, as Pack gives it: each channel is 100. The reset sets
// the tone back to this value.
constexpr int kNeutralPacked = 100 * 65536 + 100 * 256 + 100;

// Percent-like operand (100 full strength) as a packed channel 0..200, 100 neutral.
int PackChannel(int v) { return std::clamp(100 + v / 2, 0, 200); }
// Red goes in the top byte and blue in the low byte. Pack(100, 0, -50) holds channels 150, 100 and
// 75. Each channel is 100 plus half the operand, cut to 0..200. v / 2 truncates toward zero, so an
// operand of -1 still gives 100.
int Pack(int r, int g, int b) { return PackChannel(r) * 65536 + PackChannel(g) * 256 + PackChannel(b); }

// The value a running effect change shows now.
int Current(int target, int start, int left, int duration) {
    // The value moves linearly from start, when left equals duration, to target, when left is 0.
    // With target 200, start 100, left 5 and duration 10: 200 + (-100) * 5 / 10 = 150. A negative
    // left counts as 0 and a duration below 1 counts as 1. The product is taken in 64 bits and
    // saturated to int only at the end.
    const int64_t l = std::max(left, 0), d = std::max(duration, 1);
    return SaturateToInt(target + (int64_t{start} - target) * l / d);
}

// The unsigned cast keeps the shift logical: shift 16 reads red, 8 reads green and 0 reads blue.
int Channel(int packed, int shift) { return (static_cast<uint32_t>(packed) >> shift) & 0xFF; }

}  // namespace

// Each case rewrites the fields of one effect. Codes with no case here, such as 15 and 16, change
// nothing.
void Game_Picture::ChangeColour(int op, int p1, int p2, int p3, int frames) {
    // Durations arrive in 1/60-second ticks and are kept in frames.
    const int f = frames >= 2 ? frames / std::max(g_FrameStep, 1) : frames;
    switch (op) {
    case 0:
        flashColour = Pack(p1, p2, p3);
        flashDuration = flashLeft = f;
        break;
    case 1: {
        int now = 0;
        for (int shift : {16, 8, 0}) {
            // The tone shown now is read channel by channel, red first, and becomes the new start.
            // A change made mid-way then continues from what is on screen. Clamping to 0..200
            // keeps each channel inside its byte.
            const int c = Current(Channel(toneColour, shift), Channel(toneStart, shift), toneLeft, toneDuration);
            now = now * 256 + std::clamp(c, 0, 200);
        }
        toneStart = now;
        toneColour = Pack(p1, p2, p3);
        toneDuration = toneLeft = f;
        break;
    }
    case 2:
        // Both starts read the old offsetLeft and offsetDuration, so they must be taken before the
        // counters are restarted.
        offsetXStart = Current(offsetX, offsetXStart, offsetLeft, offsetDuration);
        offsetYStart = Current(offsetY, offsetYStart, offsetLeft, offsetDuration);
        offsetX = p1;
        offsetY = p2;
        offsetDuration = offsetLeft = f;
        break;
    case 3:
        shakeX = p1;
        shakeY = p2;
        shakeCount = p3;
        // Kept at least 1 so the swing's divisor is never 0. The counter starts at a whole period,
        // which is two halves.
        shakeHalf = std::max(f, 1);
        shakeCounter = SaturateToInt(2 * int64_t{shakeHalf});
        break;
    case 4: {
        const int percent = Current(scalePercent, scalePercentStart, scaleLeft, scaleDuration);
        // When nothing is scaled right now, the new centre becomes its own start. Otherwise the
        // centre shown now becomes the start.
        if (percent == 100) {
            scaleCentreXStart = p1;
            scaleCentreYStart = p2;
        } else {
            scaleCentreXStart = Current(scaleCentreX, scaleCentreXStart, scaleLeft, scaleDuration);
            scaleCentreYStart = Current(scaleCentreY, scaleCentreYStart, scaleLeft, scaleDuration);
        }
        scalePercentStart = percent;
        scaleCentreX = p1;
        scaleCentreY = p2;
        scalePercent = p3;
        scaleDuration = scaleLeft = f;
        break;
    }
    case 5:
    case 6:
        blinkColour = Pack(p1, p2, p3);
        blinkFrames = f;
        blinkCounter = 0;
        // Cases 5 and 6 give blink modes 0 and 1, and the blink counter restarts at 0.
        blinkMode = op - 5;
        break;
    case 7:
        zoomPulseX = p1;
        zoomPulseY = p2;
        zoomPulsePause = p3;
        zoomPulseHalf = f;
        zoomPulseCounter = SaturateToInt(2 * int64_t{f});
        break;
    case 8:
    case 9:
    case 10:
        animFirst = p1;
        animLast = p2;
        animCountdown = animInterval = f;
        // Ops 8, 9 and 10 give animation modes 0, 1 and 2. The pattern starts at p1 and the
        // countdown at one full interval.
        animMode = op - 8;
        animPattern = p1;
        break;
    case 11:
        pivotXStart = Current(pivotX, pivotXStart, pivotLeft, pivotDuration);
        pivotYStart = Current(pivotY, pivotYStart, pivotLeft, pivotDuration);
        pivotX = p1;
        pivotY = p2;
        pivotDuration = pivotLeft = f;
        break;
    case 12:
        zoomFactorXStart = Current(zoomFactorX, zoomFactorXStart, zoomFactorLeft, zoomFactorDuration);
        zoomFactorYStart = Current(zoomFactorY, zoomFactorYStart, zoomFactorLeft, zoomFactorDuration);
        zoomFactorX = p1;
        zoomFactorY = p2;
        zoomFactorDuration = zoomFactorLeft = f;
        break;
    case 13:
        extraAngleStart = Current(extraAngle, extraAngleStart, extraAngleLeft, extraAngleDuration);
        extraAngle = p1;
        extraAngleDuration = extraAngleLeft = f;
        break;
    case 14:
        extraOpacityStart = Current(extraOpacity, extraOpacityStart, extraOpacityLeft, extraOpacityDuration);
        extraOpacity = p1;
        extraOpacityDuration = extraOpacityLeft = f;
        break;
    case 17:
        pulseColour = Pack(p1, p2, p3);
        pulseDuration = pulseLeft = f;
        break;
    case 18:
        if (p1 > 0) {
            // p1 is a percent of normal speed, so 150 plays at 1.5. Zero or a negative value
            // pauses the movie instead.
            DxSetMoviePlaySpeed(imageHandle, p1 * 0.01);
            DxPlayMovie(imageHandle, 1, 0);
            movieSpeed = p1;
            moviePlaying = 1;
        } else {
            DxPauseMovie(imageHandle, 0);
            movieSpeed = 0;
            moviePlaying = 0;
        }
        break;
    case 19:
        DxSeekMovie(imageHandle, p1);
        moviePosition = p1;
        break;
    case 20:
        // The kit volume is worked out from the operand together with the first master volume.
        DxSetMovieVolume(PictureMovieKitVolume(p1, g_SystemState.masterVolumes[0]), imageHandle);
        movieVolume = p1;
        break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
        // Pictures with isText set, a shapeKind of 0 or more, or isMovie equal to 1 take no
        // filter. A filter record holds op - 21 (so 26 gives 5), the three operands and the frame
        // count. It is appended to filters and applied at once.
        if (isText || shapeKind >= 0 || isMovie == 1) break;
        filters.push_back({op - 21, p1, p2, p3, f});
        ApplyFilter(filters.back());
        break;
    case 25: {
        // Every effect back to rest; the movie and the filters stay as they are.
        flashColour = flashDuration = flashLeft = 0;
        pulseColour = pulseDuration = pulseLeft = 0;
        toneColour = toneStart = kNeutralPacked;
        toneDuration = toneLeft = 0;
        offsetX = offsetXStart = offsetY = offsetYStart = offsetDuration = offsetLeft = 0;
        shakeX = shakeY = shakeCount = shakeHalf = shakeCounter = 0;
        scaleCentreX = scaleCentreXStart = scaleCentreY = scaleCentreYStart = 0;
        scalePercent = scalePercentStart = 100;
        scaleDuration = scaleLeft = 0;
        blinkColour = blinkFrames = blinkCounter = blinkMode = 0;
        zoomPulseX = zoomPulseY = zoomPulseCounter = zoomPulseHalf = zoomPulsePause = 0;
        animFirst = animLast = animCountdown = animInterval = animMode = animPattern = 0;
        pivotX = pivotXStart = pivotY = pivotYStart = pivotDuration = pivotLeft = 0;
        zoomFactorX = zoomFactorXStart = zoomFactorY = zoomFactorYStart = 100;
        zoomFactorDuration = zoomFactorLeft = 0;
        extraAngle = extraAngleStart = extraAngleDuration = extraAngleLeft = 0;
        extraOpacity = extraOpacityStart = extraOpacityDuration = extraOpacityLeft = 0;
        zoomFactorActive = extraActive = pivotActive = false;
        break;
    }
    case 27:
        if (filteredImage == -1) break;
        ReleaseImages();
        // The cells are cut again only when none remain and there is an image handle. They are cut
        // divX across and divY down, row by row.
        if (cells.empty() && imageHandle != 0) {
            for (int r = 0; r < divY; ++r) {
                for (int c = 0; c < divX; ++c) {
                    // Cell (c, r) starts at (c * cellWidth, r * cellHeight): with cells 32 wide,
                    // the third cell of a row starts at x 64.
                    cells.push_back(DxCreateSubImage(c * cellWidth, r * cellHeight, cellWidth, cellHeight, imageHandle));
                }
            }
        }
        break;
    default:
        break;
    }
}
