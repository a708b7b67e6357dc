#pragma once
// The system state record saved with the game: one live instance, replaced at every restart, and a
// copy inside every save.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/key_config.h"
#include "interpreter/game_interpreter.h"
#include "kit/owned_handle.h"
#include "state/map_image_list.h"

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
    // Copying the record copies the running event; a copy never owns the live text-input box.
    Game_Interpreter mainInterpreter;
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
    KeyConfig keyConfig;
    int frameCounter = 0;  // system value 28
    int playTimeMs = 0;    // milliseconds into the current play-time second; not saved

    // System values the reset sets; the rest of the table comes with the saved layout.
    std::array<int, 3> masterVolumes{100, 100, 100};  // BGM, BGS, SE (system values 100-102)
    int characterDrawOffset = 0;                      // system value 49
    int systemValue122 = 0;
    int systemValue25 = 0;  // read and written by events, not saved
    int drawingRate = 0;    // system value 32: drawn frames in the last second
    int systemValue123 = 0;
    int fontThickness = 5;                  // system value 125
    std::array<int, 2> diagonalMoveFix{100, 100};  // system values 129, 130

    uint8_t cursorShown = 1;
    uint8_t cursorSecondFlag = 1;

    // The kit images the record draws with. A copy (a save's snapshot) holds none of them; assigning
    // over the record releases them.
    OwnedHandle effectScreen{-1};
    int effectsActive = 0;
    FilterLayer layerA;
    FilterLayer layerB;

    OwnedHandle screenshotSoft{-1};
    OwnedHandle mapScreenshotSoft{-1};
    OwnedHandle screenshotImage{-1};
    OwnedHandle mapScreenshotImage{-1};
    uint8_t screenshotRefresh = 0;
    uint8_t mapScreenshotRefresh = 0;
    uint8_t screenshotTaken = 0;
    uint8_t mapScreenshotTaken = 0;

    int choiceMarginX = -999;  // system values 26, 27
    int choiceMarginY = -999;

    std::string windowTitleOverride;  // system string 60
    std::vector<std::string> fontFaceNames;  // slots 0..4 as events named them (system strings 62-65, 67)
    // Not saved: per slot 1 face found, -1 missing and replaced, 0 no name; a load sets them again.
    std::vector<int> fontNameStates;
    std::vector<std::string> extraTexts;
    int uiLanguageOverride = -1;
    uint8_t liveMapDrawing = 1;  // 0 while the map picture is frozen; not saved
    int textInputState = 0;      // system value 39

    // The rest of the saved part, in its order; named by the system value that reads them.
    std::array<uint8_t, 2> headBytes{};  // kept and restored only
    int playTimeSeconds = 0;             // 29
    int keptValue = 0;                   // kept and restored only
    int currentBgm = -1;                 // System DB row; -3 played by file name
    int currentBgs = -1;
    std::array<int, 5> messageLayout{};  // 0-4: face, message window X and Y, choice window X and Y
    std::array<int, 3> choiceSounds{};   // 17-19: decide, cursor, cancel
    int choiceInitialCursor = 0;         // 7
    std::array<int, 3> farView{};        // 66-68: image, X speed, Y speed
    std::array<int, 5> fog{};            // 61-65: image, X speed, Y speed, drawing mode, opacity
    uint8_t autoMoveWhileEvents = 0;
    int16_t playerShadow = 0;            // 36
    int keyRepeatFirst = 24;             // 15
    int keyRepeatNext = 6;               // 16
    int messageSpeed = 120;              // 9, characters per second
    int pictureTextSpeed = 1000000;      // 11
    int messageWait = 1;                 // 10, frames before a message starts to show
    uint8_t choiceShown = 0;             // 14
    int screenScroll = 0;
    int textShadow = 0;                  // 21
    int messageMouseInput = 0;           // 73
    int transitionGraphic = 0;           // System DB type 11 row
    int transitionDuration = 0;
    uint8_t transitionFlag = 0;
    std::vector<std::string> partyTexts;
    std::vector<int> followerShadows;    // 87-91 are entries 0-4
    int choiceCursorDrawing = 0;         // 22
    int farViewValue = 0;
    int fogValue = 0;
    int decideKeyRepeat = 0;             // 59
    int cancelKeyRepeat = 0;             // 60
    int16_t partySeparation = 0;         // 37
    std::string messagePrefix;           // system string 26
    std::string messageSuffix;           // system string 27
    std::string bgmFileName;             // system string 33
    int bgmEntryVolume = 0;              // 95
    int bgmEntryPitch = 0;
    int bgmEntryLoopMs = 0;
    std::string bgsFileName;             // system string 34
    int bgsEntryVolume = 0;              // 97
    int bgsEntryPitch = 0;
    int bgsEntryLoopMs = 0;
    std::string farViewFile;             // system string 30
    std::string fogFile;                 // system string 31
    uint8_t partyDisplay = 1;            // the followers follow the player
    int textInputAntialias = 0;          // 42
    int moveRouteOption = 0;             // 50
    int tileRendering = 0;               // 121
    int mapTilesNotSaved = 0;            // 127
    std::array<int, 2> playerCentreFix{};  // 131, 132
    uint8_t povHatDirection = 1;         // 134
    uint8_t leftStickDirection = 1;      // 135
    int extendedZoomDrawing = 1;         // 139
    int effectValue = 0;
    MapImageList mapImageList;           // not saved; the extended command fills it
    // Not saved: 1 once the record was written to its save file or read from it (system value 24 of
    // a slot).
    uint8_t savePresent = 0;
};

extern SystemState g_SystemState;
