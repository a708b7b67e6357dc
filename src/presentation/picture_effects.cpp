// Picture effects: the operations that start them, their per-frame timers and what they add to a
// draw. Colour terms are kept in 64-bit integers so that 2.55 is exactly 255 / 100 and full
// strength reaches +-255.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/kit.h"
#include "os/saturate.h"
#include "presentation/game_picture.h"
#include "presentation/picture_change.h"
#include "services/startup_state.h"
#include "state/system_state.h"

using picture_change::Progress;

namespace {

// The tone at rest: 100 in each channel, which is what Pack gives for operand 0.
constexpr int kNeutralTone = 100 * 65536 + 100 * 256 + 100;
// Angles are held in tenths of a degree: 1800 tenths are pi radians, so 900 is a quarter turn.
constexpr double kTenthDegreeToRadian = 3.1415926535 / 1800;

// Operand 100 packs to 150, -100 to 50 and 0 to 100. Operands past plus or minus 200 clamp to 200
// or 0.
int PackChannel(int p) { return std::clamp(100 + p / 2, 0, 200); }

// Pack(100, 0, -50) is 150 * 65536 + 100 * 256 + 75, with red in the top byte.
int Pack(int p1, int p2, int p3) { return PackChannel(p1) * 65536 + PackChannel(p2) * 256 + PackChannel(p3); }

// Channel 0 red, 1 green, 2 blue of a packed colour.
int Channel(int packed, int k) { return (packed >> (8 * (2 - k))) & 0xFF; }

// A change that starts from what the value shows now and runs towards `to`.
void Retarget(int& target, int& start, int left, int duration, int to) {
    // The shown value is read with the old target and start, so the target is overwritten only
    // after it.
    start = Progress(left, duration).Int(target, start);
    target = to;
}

// Twice the frames of a half, for the counters that run down over a whole period.
int Twice(int half) { return SaturateToInt32(int64_t{half} * 2); }

// Stops at 0, so a count read from a save at INT_MIN cannot wrap; says whether it has run out.
bool CountDown(int& left) {
    if (left > 0) --left;
    return left <= 0;
}

// One step of a countdown whose starts take the targets when it reaches 0.
void CountDownTo(int& left, int& start1, int target1, int* start2 = nullptr, int target2 = 0) {
    // Once left is at 0 or below this does nothing. The starts are therefore copied only on the
    // frame the count reaches 0.
    if (left <= 0) return;
    if (--left == 0) {
        start1 = target1;
        if (start2 != nullptr) *start2 = target2;
    }
}

}  // namespace

void Game_Picture::ChangeColour(int op, int p1, int p2, int p3, int frames) {
    // Durations arrive in ticks; effects count frames.
    if (frames >= 2) frames /= std::max(g_FrameStep, 1);
    const int f = frames;
    switch (op) {
    case 0:
        flashColour = Pack(p1, p2, p3);
        flashDuration = flashLeft = f;
        break;
    case 1: {
        int start = 0;
        for (int k = 0; k < 3; ++k) {
            // For channel k (0 red to 2 blue), the tone shown now is clamped to its byte and
            // packed into the new start.
            const int64_t c = Progress(toneLeft, toneDuration).Wide(Channel(toneColour, k), Channel(toneStart, k));
            start = start * 256 + static_cast<int>(std::clamp<int64_t>(c, 0, 200));
        }
        toneStart = start;
        toneColour = Pack(p1, p2, p3);
        toneDuration = toneLeft = f;
        break;
    }
    case 2:
        // Both axes are retargeted with the old offsetLeft and offsetDuration. Restarting the
        // counters first would compute the starts with the new timing.
        Retarget(offsetX, offsetXStart, offsetLeft, offsetDuration, p1);
        Retarget(offsetY, offsetYStart, offsetLeft, offsetDuration, p2);
        offsetDuration = offsetLeft = f;
        break;
    case 3:
        shakeX = p1;
        shakeY = p2;
        shakeCount = p3;
        // Kept at least 1 so the swing's divisor is never 0. The counter starts at a whole period
        // of two halves.
        shakeHalf = std::max(f, 1);
        shakeCounter = Twice(shakeHalf);
        break;
    case 4: {
        // The percent shown now is read before scaleLeft and scaleDuration are restarted below.
        // The same holds for the centres.
        const int percent = Progress(scaleLeft, scaleDuration).Int(scalePercent, scalePercentStart);
        if (percent == 100) {
            // Nothing was scaled, so the centre cannot slide in from an old point.
            scaleCentreXStart = p1;
            scaleCentreYStart = p2;
        } else {
            scaleCentreXStart = Progress(scaleLeft, scaleDuration).Int(scaleCentreX, scaleCentreXStart);
            scaleCentreYStart = Progress(scaleLeft, scaleDuration).Int(scaleCentreY, scaleCentreYStart);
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
        // Cases 5 and 6 give blink modes 0 and 1, and the counter restarts at 0.
        blinkMode = op - 5;
        break;
    case 7:
        zoomPulseX = p1;
        zoomPulseY = p2;
        zoomPulsePause = p3;
        zoomPulseHalf = f;
        zoomPulseCounter = Twice(f);
        break;
    case 8:
    case 9:
    case 10:
        animFirst = p1;
        animLast = p2;
        animCountdown = animInterval = f;
        // Ops 8, 9 and 10 give animation modes 0, 1 and 2. The pattern starts at p1 and the
        // countdown at a full interval.
        animMode = op - 8;
        animPattern = p1;
        break;
    case 11:
        Retarget(pivotX, pivotXStart, pivotLeft, pivotDuration, p1);
        Retarget(pivotY, pivotYStart, pivotLeft, pivotDuration, p2);
        pivotDuration = pivotLeft = f;
        break;
    case 12:
        Retarget(zoomFactorX, zoomFactorXStart, zoomFactorLeft, zoomFactorDuration, p1);
        Retarget(zoomFactorY, zoomFactorYStart, zoomFactorLeft, zoomFactorDuration, p2);
        zoomFactorDuration = zoomFactorLeft = f;
        break;
    case 13:
        Retarget(extraAngle, extraAngleStart, extraAngleLeft, extraAngleDuration, p1);
        extraAngleDuration = extraAngleLeft = f;
        break;
    case 14:
        Retarget(extraOpacity, extraOpacityStart, extraOpacityLeft, extraOpacityDuration, p1);
        extraOpacityDuration = extraOpacityLeft = f;
        break;
    case 17:
        pulseColour = Pack(p1, p2, p3);
        pulseDuration = pulseLeft = f;
        break;
    case 18:
        // A picture without a movie gets -1 from these calls; its fields follow all the same.
        if (p1 > 0) {
            // p1 is a percent of normal speed, so 150 plays at 1.5. Zero or a negative value
            // pauses.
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
        DxSetMovieVolume(PictureMovieKitVolume(p1, g_SystemState.masterVolumes[0]), imageHandle);
        movieVolume = p1;
        break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26: {
        // A picture without an image yet keeps the filter in its list for the image its show
        // brings (and a save carries it to the image of a later load).
        if (!TakesFilters()) break;
        // The filter kind is op - 21, except that op 26 gives kind 5. The record is appended to
        // filters and applied at once.
        const std::vector<int> filter{op == 26 ? 5 : op - 21, p1, p2, p3, f};
        filters.push_back(filter);
        ApplyFilter(filter);
        break;
    }
    case 25:
        // The reset sets colours and shifts to 0, the tone to 100 per channel, and scale percent
        // and zoom factors to 100. Filters, movie and cells are left as they are.
        flashColour = flashDuration = flashLeft = 0;
        pulseColour = pulseDuration = pulseLeft = 0;
        toneColour = toneStart = kNeutralTone;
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
        pivotActive = zoomFactorActive = extraActive = false;
        break;
    case 27:
        if (filteredImage == -1) {
            filters.clear();  // those still waiting for an image
            break;
        }
        ReleaseImages();
        if (cells.empty()) {
            // A window frame is always cut 3 by 3, whatever its divX and divY.
            const int across = isWindowFrame ? 3 : divX, down = isWindowFrame ? 3 : divY;
            for (int row = 0; row < down; ++row) {
                for (int col = 0; col < across; ++col) {
                    cells.push_back(
                        DxCreateSubImage(col * cellWidth, row * cellHeight, cellWidth, cellHeight, imageHandle));
                }
            }
        }
        break;
    default:
        break;
    }
}

// Called once per frame. Every running change counts down one frame, and the active flags that
// EvaluateEffects reads are worked out again.
void Game_Picture::StepEffects() {
    CountDown(flashLeft);
    CountDown(pulseLeft);
    CountDown(toneLeft);
    CountDown(offsetLeft);

    // Each time the counter runs through a period, the count moves by one. Counts below 100000
    // only fall, and the shake ends at 0. A count of 100000 steps to 100001 and back again.
    if (shakeCount > 0 && --shakeCounter <= 0) {
        // Endless shakes alternate between two counts so that the swing's sign keeps turning.
        shakeCount += shakeCount >= 100000 && shakeCount % 2 == 0 ? 1 : -1;
        shakeCounter = Twice(shakeHalf);
    }

    // When the scale change ends, only the percent start takes the target; the centre starts stay
    // as they are.
    if (scaleLeft > 0 && --scaleLeft == 0) scalePercentStart = scalePercent;

    if (blinkFrames > 0) {
        // Mode 0 has a period of twice blinkFrames and mode 1 a period of blinkFrames. With 10
        // frames in mode 0, the counter wraps through 0..19.
        const int64_t period = blinkMode == 0 ? int64_t{blinkFrames} * 2 : blinkFrames;
        blinkCounter = static_cast<int>((int64_t{blinkCounter} + 1) % period);
    }

    if (zoomPulseHalf > 0) {
        const int64_t counter = int64_t{zoomPulseCounter} - 1;
        // The counter falls from two halves and restarts once it would reach -pause. With half 10
        // and pause 5 it runs from 20 down to -4, then jumps back to 20. The negative frames show
        // no pulse.
        zoomPulseCounter = counter <= -int64_t{zoomPulsePause} ? Twice(zoomPulseHalf) : SaturateToInt32(counter);
    }

    // When the countdown runs out, it is refilled and the pattern moves one step toward animLast.
    // The step's sign follows last - first, and the step is 0 when they are equal.
    if (animInterval > 0 && CountDown(animCountdown)) {
        const int64_t span = int64_t{animLast} - animFirst;
        const int64_t step = span > 0 ? 1 : span < 0 ? -1 : 0;
        auto move = [&](int64_t by) { animPattern = SaturateToInt32(animPattern + by); };
        animCountdown = animInterval;
        switch (animMode) {
        case 0:
            // Mode 0 makes one pass. It stops by zeroing the interval at animLast, and every step
            // is also copied into pattern.
            if (animPattern == animLast) {
                animInterval = 0;
            } else {
                move(step);
                pattern = animPattern;
            }
            break;
        case 1:
            // Mode 1 wraps from animLast back to animFirst.
            if (animPattern == animLast) {
                animPattern = animFirst;
            } else {
                move(step);
            }
            break;
        case 2:
            // Modes 2 and -2 bounce between the ends. With first 1 and last 3 the pattern runs 1,
            // 2, 3, 2, 1, 2 and so on.
            if (animPattern == animLast) {
                animMode = -2;
                move(-step);
            } else {
                move(step);
            }
            break;
        case -2:
            if (animPattern == animFirst) {
                animMode = 2;
                move(step);
            } else {
                move(-step);
            }
            break;
        default:
            break;
        }
    }

    // The flag turns false only when no change is left and the pivot is at (0, 0). The frame on
    // which a change ends still counts as active.
    pivotActive = true;
    if (pivotLeft > 0) {
        CountDownTo(pivotLeft, pivotXStart, pivotX, &pivotYStart, pivotY);
    } else if (pivotX == 0 && pivotY == 0) {
        pivotActive = false;
    }

    // Rest here means factors of 100 on both axes with no change running.
    zoomFactorActive = true;
    if (zoomFactorLeft > 0) {
        CountDownTo(zoomFactorLeft, zoomFactorXStart, zoomFactorX, &zoomFactorYStart, zoomFactorY);
    } else if (zoomFactorX == 100 && zoomFactorY == 100) {
        zoomFactorActive = false;
    }

    extraActive = true;
    // The extra angle and opacity counters step only while the pair is active.
    if (extraAngleLeft <= 0 && extraOpacityLeft <= 0 && extraAngle == 0 && extraOpacity == 0) {
        extraActive = false;
    } else {
        CountDownTo(extraAngleLeft, extraAngleStart, extraAngle);
        CountDownTo(extraOpacityLeft, extraOpacityStart, extraOpacity);
    }
}

// The picture is not changed. Each colour channel sums its flash, pulse, tone and blink terms in
// 64 bits.
PictureEffectValues Game_Picture::EvaluateEffects() const {
    PictureEffectValues fx;

    for (int k = 0; k < 3; ++k) {
        int64_t amount = 0;
        if (flashLeft > 0) {
            const int64_t d = std::max(flashDuration, 1);
            // The flash fades linearly with left. Channel 150 (operand 100) gives 2 * 50 * 255 /
            // 100 = 255 at full duration, and about 127 at half.
            amount = 2 * (Channel(flashColour, k) - 100) * int64_t{255} * flashLeft / (100 * d);
        }
        if (pulseLeft > 0) {
            // Rises to full strength at half time and falls again; a pulse too short to have a half
            // shows nothing, and a frame before the first step does not flash the other way.
            const int64_t half = pulseDuration / 2;
            if (half > 0) {
                const int64_t rise = std::max<int64_t>(half - std::llabs(pulseLeft - half), 0);
                // With channel 150, half 10 and rise 10: 50 * 255 * 10 / 1000 = 127 when there is
                // no flash. A flash amount passes through unchanged, since it is multiplied and
                // divided by 100 * half.
                amount = ((Channel(pulseColour, k) - 100) * int64_t{255} * rise + amount * 100 * half) / (100 * half);
            }
        }
        const int64_t tone = Progress(toneLeft, toneDuration).Wide(Channel(toneColour, k), Channel(toneStart, k));
        // The tone term is always added. Channel 200 adds 510, channel 0 takes away 510, and 100
        // adds nothing.
        amount = (2 * (tone - 100) * 255 + amount * 100) / 100;
        if (blinkFrames > 0) {
            const int64_t frames = blinkFrames;
            // Mode 0 weights the blink by a d that falls from frames to 0 and rises again as the
            // counter runs. Mode 1 weights it by a d that falls from frames to 1. The amount
            // beneath is kept unchanged.
            const int64_t d = blinkMode == 0 ? std::llabs(blinkCounter - frames) : frames - blinkCounter;
            amount = (2 * (Channel(blinkColour, k) - 100) * int64_t{255} * d + amount * 100 * frames) / (100 * frames);
        }
        fx.colour[static_cast<size_t>(k)] = SaturateToInt32(amount);
    }

    int64_t dx = Progress(offsetLeft, offsetDuration).Wide(offsetX, offsetXStart);
    int64_t dy = Progress(offsetLeft, offsetDuration).Wide(offsetY, offsetYStart);
    if (shakeCount > 0) {
        const int64_t n = shakeCounter, h = std::max(shakeHalf, 1);
        // The swing is a triangle. With h 10 and a 20, counters 20, 15, 10 and 5 give 0, 10, 20
        // and 10, so the picture swings out and back over each period.
        auto swing = [&](int64_t a) { return n < h ? n * a / h : a - (n - h) * a / h; };
        // Odd counts swing positive and even counts negative. Since the count drops by one each
        // period, the direction alternates.
        const int64_t sign = shakeCount % 2 == 1 ? 1 : -1;
        dx += sign * swing(shakeX);
        dy += sign * swing(shakeY);
    }
    fx.offsetX = static_cast<double>(dx);
    fx.offsetY = static_cast<double>(dy);

    // The scale values are filled in only when the target or the start differs from 100.
    if (scalePercent != 100 || scalePercentStart != 100) {
        fx.sizeFactor = Progress(scaleLeft, scaleDuration).Int(scalePercent, scalePercentStart);
        fx.scaleCentreX = Progress(scaleLeft, scaleDuration).Int(scaleCentreX, scaleCentreXStart);
        fx.scaleCentreY = Progress(scaleLeft, scaleDuration).Int(scaleCentreY, scaleCentreYStart);
    }

    if (zoomFactorActive) {
        const Progress z(zoomFactorLeft, zoomFactorDuration);
        // A zoom factor in percent becomes a multiplier: 150 becomes 1.5.
        fx.zoomFactorX = static_cast<double>(z.Wide(zoomFactorX, zoomFactorXStart)) / 100;
        fx.zoomFactorY = static_cast<double>(z.Wide(zoomFactorY, zoomFactorYStart)) / 100;
    }
    // A negative half never runs its step; only a damaged save could hold one.
    if (zoomPulseHalf > 0 && zoomPulseCounter >= 0) {
        const int64_t half = zoomPulseHalf;
        // The pulse is a triangle over the period. With half 10, counter 15 and zoomPulseX 30: f
        // is 5, giving 15. The integer division comes before the conversion to double, so the
        // result is truncated.
        const int64_t f = half - std::llabs(zoomPulseCounter - half);
        fx.zoomX = static_cast<double>(zoomPulseX * f / half);
        fx.zoomY = static_cast<double>(zoomPulseY * f / half);
    }

    if (extraActive) {
        fx.angle = Progress(extraAngleLeft, extraAngleDuration).Int(extraAngle, extraAngleStart);
        fx.opacity = Progress(extraOpacityLeft, extraOpacityDuration).Int(extraOpacity, extraOpacityStart);
    }

    if (pivotActive) {
        // Turns about a point off the centre: the pivot, scaled and turned with the picture.
        const Progress t(*this);
        // The total turn is the picture's own angle plus the extra angle, in tenths of a degree.
        const int64_t angleNow = t.Wide(angle, angleStart) + fx.angle;
        const double a = static_cast<double>(angleNow) * kTenthDegreeToRadian;
        auto zoomNow = [&t](double target, double start, double factor, double pulse) {
            // The zoom at each end is the zoom times the factor, plus the pulse.
            return t.Real(target * factor + pulse, start * factor + pulse);
        };
        const double zx = zoomNow(zoomX, zoomXStart, fx.zoomFactorX, fx.zoomX);
        const double zy = zoomNow(zoomY, zoomYStart, fx.zoomFactorY, fx.zoomY);
        const double px = static_cast<double>(Progress(pivotLeft, pivotDuration).Wide(pivotX, pivotXStart));
        const double py = static_cast<double>(Progress(pivotLeft, pivotDuration).Wide(pivotY, pivotYStart));
        // The zoom is read in percent, so 100 leaves the pivot at its size, and results are
        // truncated toward zero. At angle 0, a pivot (100, 50) at zoom 200 gives (200, 100).
        fx.pivotX = std::trunc((px * zx * std::cos(a) - py * zy * std::sin(a)) / 100);
        fx.pivotY = std::trunc((px * zx * std::sin(a) + py * zy * std::cos(a)) / 100);
    }

    // Animation counts as running only while its interval is above 0. Mode 0 ends it by setting
    // the interval to 0.
    if (animInterval > 0) {
        fx.animating = true;
        fx.pattern = animPattern;
    }
    return fx;
}
