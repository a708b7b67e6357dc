#pragma once
// The system state record saved with the game: one live instance, replaced at every restart, and a
// copy inside every save.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Hue-saturation-brightness and blur of one filter layer for the frame being drawn.
struct LayerFilter {
    bool applyColour = false;
    int hue = 0;
    int saturation = 0;
    int brightness = 0;
    bool applyBlur = false;
    int blurStrength = 0;  // hundredths
    int blurWidth = 8;
};

struct FilterLayer {
    int mode = 0;  // 0 relative hue, 1 absolute hue
    std::array<int, 3> target{};  // hue, saturation, brightness
    std::array<int, 3> start{};
    int blurTarget = 0;
    int blurStart = 0;
    int framesLeft = 0;
    int duration = 0;
    int blurFramesLeft = 0;
    int blurDuration = 0;
};

// The layer's filter values for this frame; the blur is capped while it is changing.
LayerFilter ComputeLayerFilter(const FilterLayer& layer);

// Speed mode 0..2: the scene draws every frame, every second or every fourth.
void SetSpeedMode(int mode);

struct SystemState {
    SystemState();

    // Defaults that depend on the screen size and the data.
    void Reset();
    float GetFrameStepFactor() const { return speedFactor; }
    void StartTone(int r, int g, int b, int frames);
    void StartFlash(int r, int g, int b, int frames);
    void Update();
    // brightnessOut, when given, receives the three draw brightness values of the brightness pass.
    void ApplyTone(int additivePass, int restore, int* brightnessOut = nullptr);
    void DrawFlash();
    void EnsureEffectScreen();
    void SetScreenEffect(int type, int value1, int value2, int value3, int frames);
    void ApplyScreenEffects(int phase);
    // Kind 1 map screenshot, 2 screenshot, 99 rebuild both after a graphics loss; 1 when captured.
    int CaptureScreen(int kind);

    float speedFactor = 1.0f;
    // Not yet built: the main event interpreter; it comes with the interpreter's copyable record.
    int g_MeasuredFps = 0;  // frame-loop turns in the last second
    int speedMode = 0;
    int baseFontSize = 12;  // system value 8: the kit's default font size while the game runs
    int rubyFontSize = 5;   // system value 23

    std::array<int16_t, 3> toneCurrent{};
    std::array<int16_t, 3> toneTarget{};
    std::array<int16_t, 3> toneStart{};
    int16_t toneFramesLeft = -1;  // -1 idle
    int16_t toneDuration = -1;
    std::array<int16_t, 3> flashColour{};  // value + 255
    int16_t flashFramesLeft = -1;
    int16_t flashDuration = -1;

    int16_t pauseCursorX = 0;  // system values 5, 6
    int16_t pauseCursorY = 0;
    int16_t textInputX = 0;  // system values 40, 41
    int16_t textInputY = 0;
    std::array<int, 3> keyCodes{144, 145, 146};
    std::array<int, 3> padMasks{16, 32, 64};
    int frameCounter = 0;  // system value 28

    // System values the reset sets; the rest of the table comes with the saved layout.
    std::array<int, 3> masterVolumes{100, 100, 100};  // BGM, BGS, SE (system values 100-102)
    int characterDrawOffset = 0;                      // system value 49
    int systemValue122 = 0;
    int systemValue123 = 0;
    int fontThickness = 5;                  // system value 125
    std::array<int, 2> diagonalMoveFix{100, 100};  // system values 129, 130

    uint8_t cursorShown = 1;
    uint8_t cursorSecondFlag = 1;

    int effectScreen = -1;
    int effectsActive = 0;
    FilterLayer layerA;
    FilterLayer layerB;

    int screenshotSoft = -1;
    int mapScreenshotSoft = -1;
    int screenshotImage = -1;
    int mapScreenshotImage = -1;
    uint8_t screenshotRefresh = 0;
    uint8_t mapScreenshotRefresh = 0;
    uint8_t screenshotTaken = 0;
    uint8_t mapScreenshotTaken = 0;

    int choiceMarginX = -999;  // system values 26, 27
    int choiceMarginY = -999;

    std::string windowTitleOverride;  // system string 60
    std::vector<std::string> fontFaceNames;
    std::vector<std::string> extraTexts;
    int uiLanguageOverride = -1;
    uint8_t liveMapDrawing = 1;  // 0 while the map picture is frozen; not saved
    int textInputState = 0;      // system value 39
};

extern SystemState g_SystemState;
