/*
 * Holds the saved system record and the screen effects it draws with: tone, flash, two filter
 * layers for hue, saturation, brightness and blur, screenshots and the speed mode. Each effect is
 * started by a Start or Set call that records a start value, a target and a frame count. Update
 * counts those frames down once per frame, and the Apply and Draw calls derive the shown value by
 * linear interpolation. A new change starts from the value shown now, so a change in progress
 * never jumps. ApplyScreenEffects runs with phase 0 before the scene is drawn and with phases 1
 * and 2 after it.
 */
#include "state/system_state.h"

#include <algorithm>

#include "data/files/basic_data.h"
#include "kit/kit.h"
#include "os/saturate.h"
#include "services/game_ini.h"
#include "services/startup_state.h"

namespace {

int ScaleDivisor() { return std::max(1, g_ScreenScale); }

// A duration below 1 counts as 1: a tone or filter started with -1 frames must not divide by 0.
int SafeDuration(int duration) { return std::max(1, duration); }

// Values and durations come from events: the product is taken in 64 bits.
int Interpolate(int target, int start, int framesLeft, int duration) {
    // A framesLeft equal to the duration gives start, and 0 gives target. With target 100, start 0
    // and 5 of 20 frames left, the result is 100 + (-100 × 5 / 20) = 75.
    return SaturateToInt32(target + (int64_t{start} - target) * framesLeft / SafeDuration(duration));
}

// Whole turns brought into -180..180 (relative) or 0..360 (absolute); a hue already inside stays,
// both ends included, and one from beyond stops at the first value inside.
int NormaliseHue(int hue, int mode) {
    const int64_t low = mode == 0 ? -180 : 0;
    const int64_t high = low + 360;
    int64_t h = hue;
    // Mode 1, hue 725: (725 - 360 + 359) / 360 = 2 turns are taken off, giving 5. Mode 0, hue
    // -200: one turn is added, giving 160.
    if (h > high) h -= (h - high + 359) / 360 * 360;
    if (h < low) h += (low - h + 359) / 360 * 360;
    return static_cast<int>(h);
}

void StartLayerChange(FilterLayer& layer, int mode, int v1, int v2, int v3, int frames) {
    const std::array<int, 3> values{v1, v2, v3};
    for (int i = 0; i < 3; ++i) {
        // The start becomes the value shown now, so the new change begins where the running one
        // stands.
        layer.start[i] = Interpolate(layer.target[i], layer.start[i], layer.framesLeft, layer.duration);
        layer.target[i] = values[i];
    }
    layer.mode = mode;
    layer.duration = frames;
    layer.framesLeft = frames;
}

void StartBlurChange(FilterLayer& layer, int value, int frames) {
    layer.blurStart = Interpolate(layer.blurTarget, layer.blurStart, layer.blurFramesLeft, layer.blurDuration);
    layer.blurTarget = value;
    layer.blurDuration = frames;
    layer.blurFramesLeft = frames;
}

void ClearLayer(FilterLayer& layer) {
    int mode = layer.mode;
    // Every field except the hue mode returns to zero.
    layer = FilterLayer{};
    layer.mode = mode;
}

int ColourOf(const std::array<int16_t, 3>& c) {
    return DxGetColorValue(std::clamp<int>(c[0], 0, 255), std::clamp<int>(c[1], 0, 255),
                           std::clamp<int>(c[2], 0, 255));
}

}  // namespace

LayerFilter ComputeLayerFilter(const FilterLayer& layer) {
    LayerFilter out;
    // A framesLeft that differs from the duration means a change is running or has finished. A
    // finished one has 0 left and interpolates exactly to the target.
    if (layer.framesLeft != layer.duration) {
        out.applyColour = true;
        out.hue = Interpolate(layer.target[0], layer.start[0], layer.framesLeft, layer.duration);
        out.saturation = Interpolate(layer.target[1], layer.start[1], layer.framesLeft, layer.duration);
        out.brightness = Interpolate(layer.target[2], layer.start[2], layer.framesLeft, layer.duration);
    } else if (layer.mode == 1 ||
               (layer.framesLeft <= 0 && (layer.target[0] != 0 || layer.target[1] != 0 || layer.target[2] != 0))) {
        out.applyColour = true;
        out.hue = layer.target[0];
        out.saturation = layer.target[1];
        out.brightness = layer.target[2];
    }
    // The hue is normalised even when no colour is applied.
    out.hue = NormaliseHue(out.hue, layer.mode);

    if (layer.blurFramesLeft != layer.blurDuration) {
        out.applyBlur = true;
        // Start 0, target 10, 5 of 10 frames left: change = -10 × 5 × 100 / 10 = -500, giving
        // strength 500 hundredths and width 8. __int128 is a GCC and Clang extension.
        const __int128 change = __int128{int64_t{layer.blurStart} - layer.blurTarget} * layer.blurFramesLeft * 100 /
                                SafeDuration(layer.blurDuration);
        out.blurStrength = std::min(1600, SaturateToInt32(int64_t{layer.blurTarget} * 100 + change));
        out.blurWidth = out.blurStrength > 800 ? 16 : 8;
    } else if (layer.blurFramesLeft <= 0 && layer.blurTarget != 0) {
        out.applyBlur = true;
        out.blurStrength = SaturateToInt32(int64_t{layer.blurTarget} * 100);
        // Blur 9 gives 900 hundredths and width 16. A steady blur is not capped at 1600.
        out.blurWidth = layer.blurTarget > 8 ? 16 : 8;
    }
    return out;
}

namespace {

// The draw-accumulator increment of each speed mode; the mode is clamped to the table.
void SetSpeedModeOf(SystemState& state, int mode) {
    static const float kFactors[3] = {1.0f, 0.5f, 0.25f};
    // Mode 5 is clamped to 2, which gives factor 0.25.
    mode = std::clamp(mode, 0, 2);
    state.speedFactor = kFactors[mode];
    state.speedMode = mode;
}

}  // namespace

void SetSpeedMode(int mode) {
    SetSpeedModeOf(g_SystemState, mode);
    // g_FrameSkip receives the clamped mode, not the one asked for.
    g_FrameSkip = g_SystemState.speedMode;
}

SystemState::SystemState() {
    // The call that collects the auto-start common events comes with the reset, once they are read.
    mainInterpreter.isMain = 1;
    speedMode = g_FrameSkip;
    Reset();
}

void SystemState::Reset() {
    int baseWidth = g_ScreenWidth / ScaleDivisor();
    // Width 1280 at scale 2 gives a base width of 640, so font 22 and ruby 10.
    baseFontSize = baseWidth < 640 ? 12 : baseWidth < 800 ? 22 : 28;
    rubyFontSize = baseWidth < 640 ? 5 : 10;

    frameCounter = 0;
    // A speed of 0 would never reveal a message, and its event would wait for ever.
    messageSpeed = 120;
    messageWait = 1;
    masterVolumes = {100, 100, 100};
    characterDrawOffset = 0;
    speedFactor = 1.0f;

    const int tile = GameSettingByteUnsigned(kBasicTileSize, 32);
    pauseCursorX = static_cast<int16_t>(tile * 10);
    // The casts truncate: tile 32 puts the pause cursor at 320, 137 and the text input at 150,
    // 400.
    pauseCursorY = static_cast<int16_t>(tile * 4.3);
    textInputX = static_cast<int16_t>(tile * 4.7);
    textInputY = static_cast<int16_t>(tile * 12.5);

    speedMode = g_FrameSkip;
    // Only a record that is the live one may change the live speed mode.
    if (this == &g_SystemState) {
        SetSpeedMode(g_FrameSkip);
    } else {
        SetSpeedModeOf(*this, g_FrameSkip);
    }

    systemValue123 = 0;
    systemValue122 = 0;
    fontThickness = 5;
    diagonalMoveFix = {100, 100};
    extendedZoomDrawing = 1;
    // Input settings: 0 would pulse a key repeat every frame and switch the hat and stick off.
    keyRepeatFirst = 24;
    keyRepeatNext = 6;
    povHatDirection = 1;
    leftStickDirection = 1;
    cursorShown = 1;
    partyDisplay = 1;  // followers follow until an event says otherwise
    // -1 clears both layers and switches the effects off. ClearLayer keeps each mode, so the modes
    // are zeroed after it.
    SetScreenEffect(-1, 0, 0, 0, 0);
    layerA.mode = 0;
    layerB.mode = 0;

    choiceMarginX = choiceMarginY = -999;
    if (GameDataVersion() >= 230) {
        // Data version 230 and newer get 14 divided by the scale, e.g. 7 at scale 2. Older data
        // keeps -999.
        choiceMarginX = choiceMarginY = 14 / ScaleDivisor();
    }

    uiLanguageOverride = -1;
    windowTitleOverride.clear();
    fontFaceNames.assign(5, std::string());
    fontNameStates.assign(5, 0);
    extraTexts.assign(5, std::string());
}

void SystemState::StartTone(int r, int g, int b, int frames) {
    // The tone starts from the one shown now. Frames 0 give duration 1. Frames -1 give 0, which
    // Update shows as the target at once before going idle. Frames -2 give -1, which is idle, so
    // that tone never shows.
    toneStart = toneCurrent;
    toneTarget = {static_cast<int16_t>(r), static_cast<int16_t>(g), static_cast<int16_t>(b)};
    // A longer tone than the 16-bit record holds runs for the longest time it can hold.
    toneFramesLeft = toneDuration = SaturateToInt16(int64_t{frames} + 1);
}

void SystemState::StartFlash(int r, int g, int b, int frames) {
    // Taken wide, then kept to the record's 16 bits as before.
    const auto lifted = [](int c) { return static_cast<int16_t>(int64_t{c} + 255); };
    flashColour = {lifted(r), lifted(g), lifted(b)};
    // Frames + 1 again, so a flash of 0 frames lasts 1.
    flashFramesLeft = flashDuration = SaturateToInt16(int64_t{frames} + 1);
}

void SystemState::Update() {
    if (toneFramesLeft >= 0) {
        for (int i = 0; i < 3; ++i) {
            toneCurrent[i] = static_cast<int16_t>(Interpolate(toneTarget[i], toneStart[i], toneFramesLeft, toneDuration));
        }
        // The frame that reaches 0 still draws the target, and the next call makes the tone idle
        // at -1. Duration 3 with step 1 draws at 3, 2, 1 and 0 frames left.
        toneFramesLeft = toneFramesLeft > 0 ? static_cast<int16_t>(std::max(0, toneFramesLeft - g_FrameStep)) : -1;
    }
    // With a step above 1 the count can fall below 0; DrawFlash skips anything below 1.
    if (flashFramesLeft >= 1) flashFramesLeft = static_cast<int16_t>(flashFramesLeft - g_FrameStep);
    if (effectsActive == 1) {
        // The filter counts fall by 1 per Update, not by g_FrameStep.
        for (int* left : {&layerA.framesLeft, &layerA.blurFramesLeft, &layerB.framesLeft, &layerB.blurFramesLeft}) {
            // Counts from an event or a save may be INT_MIN.
            *left = std::max(0, SaturateToInt32(int64_t{*left} - 1));
        }
    }
    // The taken flags last until the next Update, so a refreshed screenshot is captured at most
    // once between updates.
    screenshotTaken = 0;
    mapScreenshotTaken = 0;
}

void SystemState::ApplyTone(int additivePass, int restore, int* brightnessOut) {
    if (restore != 0) {
        DxSetDrawBrightness(255, 255, 255);
        return;
    }
    if (additivePass != 0) {
        // The additive pass draws only the positive channels; ColourOf clamps negative ones to 0.
        if (toneCurrent[0] < 1 && toneCurrent[1] < 1 && toneCurrent[2] < 1) return;
        DxSetBlendMode(2, 255);
        DxSetDrawBrightness(255, 255, 255);
        DxDrawBox(0, 0, g_ScreenWidth, g_ScreenHeight, ColourOf(toneCurrent), 1);
        return;
    }
    // The brightness pass darkens the channels that are 0 or below: tone (-100, 20, 0) gives 155,
    // 255, 255. When all three are positive it returns and leaves brightnessOut untouched.
    if (toneCurrent[0] > 0 && toneCurrent[1] > 0 && toneCurrent[2] > 0) return;
    int b[3];
    for (int i = 0; i < 3; ++i) b[i] = toneCurrent[i] <= 0 ? 255 + toneCurrent[i] : 255;
    DxSetDrawBrightness(b[0], b[1], b[2]);
    if (brightnessOut != nullptr) std::copy(b, b + 3, brightnessOut);
}

void SystemState::DrawFlash() {
    if (flashFramesLeft < 1) return;
    // Alpha falls with the count: 10 of 30 frames left gives 85.
    DxSetBlendMode(1, flashFramesLeft * 255 / SafeDuration(flashDuration));
    DxSetDrawBrightness(255, 255, 255);
    DxDrawBox(0, 0, g_ScreenWidth, g_ScreenHeight, ColourOf(flashColour), 1);
}

void SystemState::EnsureEffectScreen() {
    // The render target is created once; later calls keep the existing one.
    if (effectScreen == -1) effectScreen.Reset(DxCreateRenderTarget(g_ScreenWidth, g_ScreenHeight, 0));
}

void SystemState::SetScreenEffect(int type, int value1, int value2, int value3, int frames) {
    switch (type) {
        case 1:
        // Types 1 and 2 set layer A's colour with relative or absolute hue, and 6 and 7 do the
        // same for B. Types 3 and 8 set the blur.
        case 2: StartLayerChange(layerA, type - 1, value1, value2, value3, frames); break;
        case 6:
        case 7: StartLayerChange(layerB, type - 6, value1, value2, value3, frames); break;
        case 3: StartBlurChange(layerA, value1, frames); break;
        case 8: StartBlurChange(layerB, value1, frames); break;
        case -1:
            effectsActive = 0;
            ClearLayer(layerA);
            ClearLayer(layerB);
            return;
        // Any other type changes no layer but still activates the effects below.
        default: break;
    }
    EnsureEffectScreen();
    effectsActive = 1;
}

void SystemState::ApplyScreenEffects(int phase) {
    if (phase == 0) {
        // Phase 0 sends the scene into the effect screen while effects are on.
        DxSetDrawTarget(effectsActive != 0 ? effectScreen : -2);
        return;
    }
    if (effectsActive != 1 || (phase != 1 && phase != 2)) return;
    LayerFilter f = ComputeLayerFilter(phase == 1 ? layerA : layerB);
    int mode = phase == 1 ? layerA.mode : layerB.mode;
    if (f.applyColour) DxApplyImageFilter(effectScreen, 5, mode, f.hue, f.saturation, f.brightness);
    if (f.applyBlur) DxApplyImageFilter(effectScreen, 1, f.blurWidth, f.blurStrength);
    // Layer B's phase ends the pass: drawing returns to -2 and the filtered screen is drawn there.
    if (phase == 2) {
        DxSetDrawTarget(-2);
        DxDrawImage(0, 0, effectScreen, 0);
    }
}

int SystemState::CaptureScreen(int kind) {
    if (kind == 99) {
        // Kind 99 rebuilds the images from the soft copies that exist, without taking the screen.
        if (screenshotSoft != -1) screenshotImage.Reset(DxCreateImageFromSoftImage(screenshotSoft));
        if (mapScreenshotSoft != -1) mapScreenshotImage.Reset(DxCreateImageFromSoftImage(mapScreenshotSoft));
        return 0;
    }
    if (kind != 1 && kind != 2) return 0;
    // Kind 1 is the map screenshot and 2 the screenshot, as pictures and saves number them.
    const bool map = kind == 1;
    OwnedHandle& soft = map ? mapScreenshotSoft : screenshotSoft;
    OwnedHandle& image = map ? mapScreenshotImage : screenshotImage;
    uint8_t& refresh = map ? mapScreenshotRefresh : screenshotRefresh;
    uint8_t& taken = map ? mapScreenshotTaken : screenshotTaken;
    // An existing image is kept unless a refresh was requested and none has been taken since the
    // last Update.
    if (image != -1 && !(refresh == 1 && taken == 0)) return 0;
    // The soft image is created once and reused.
    if (soft == -1) soft.Reset(DxCreateSoftImageRgb(g_ScreenWidth, g_ScreenHeight));
    DxCopyScreenToSoftImage(0, 0, g_ScreenWidth, g_ScreenHeight, soft);
    image.Release();
    image.Reset(DxCreateImageFromSoftImage(soft));
    refresh = 0;
    taken = 1;
    return 1;
}
