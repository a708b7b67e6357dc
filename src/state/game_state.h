#pragma once
// The central application record: one instance, replaced by a fresh record at every restart. It is
// not saved with the game.
#include <array>
#include <cstdint>
#include <string>

#include "kit/owned_handle.h"

class Game_Interpreter;
class MapBgLayer;
class MapFogLayer;
class TilemapRenderer;

// The platform record the font-size rule reads. On Linux it is a constant whose platform id (2)
// keeps the old-system size table off.
struct OsVersionInfo {
    uint32_t size = 148;
    uint32_t majorVersion = 6;
    uint32_t minorVersion = 2;
    uint32_t buildNumber = 9200;
    uint32_t platformId = 2;
};

struct GameState {
    GameState();
    // It owns kit images: never copied. A reset moves a fresh record in, which releases them.
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;
    GameState(GameState&&) = default;
    GameState& operator=(GameState&&) = default;

    // Returns the fields the data and the requesters decide to their fresh values.
    void Reset();

    void RequestMessage(int kind, Game_Interpreter* requester);
    void ReleaseMessageRequester();
    void RequestChoice(int slot, Game_Interpreter* requester);
    // Writes the value into the requester's branch state `choiceRequesterKind` and releases it.
    void FinishChoice(int value);
    // An interpreter that goes away must not stay a requester: the windows would release freed
    // memory.
    void ForgetRequester(const Game_Interpreter* interpreter);
    void CreateScreenBuffers();
    void SetTransitionGraphic(int index, int duration, int flag);
    // Runs the prepared transition from the screen already captured: the settings' mode, graphic
    // and time become the running ones.
    void StartTransition();
    void StepTransition();
    void DrawTransition();
    void CancelTransition();
    void DrawCapturedScreen();
    void SetCursorLock(int mode);
    void ResetFileSoundSlots();

    int mainLoopState = 0;  // 1 map scene runs, 0 restart requested, -1 quit (the reset sets 1)
    std::string messageText;
    std::string messageSettingText;
    std::string transitionGraphicPath;
    std::string choiceLines;
    int messageRequesterKind = -1;  // 1 an event interpreter, -1 none
    std::array<int, 4> messageSettings{99, 0, 0, 0};
    int choiceRequesterKind = -1;  // result slot of the choice requester, -1 none
    int reservedCommonEvent = -1;
    uint8_t windowOpen = 0;
    uint8_t transferPending = 0;
    uint8_t transitionActive = 0;
    int requestedMap = 0;
    int requestedX = 0;  // half tiles
    int requestedY = 0;
    int requestedDirection = 0;
    Game_Interpreter* messageRequester = nullptr;
    Game_Interpreter* choiceRequester = nullptr;
    // [0], [1] message and choice window states; [2] a transition was prepared; [3] its flag.
    std::array<uint8_t, 4> windowBytes{};
    uint8_t transitionNoGraphic = 1;
    int transitionTimer = 20;
    int transitionDuration = 20;
    OwnedHandle transitionGraphic{0};  // kit handles: 0 none (-1 the graphic failed to load)
    OwnedHandle screenCapture{0};
    uint8_t captureRequested = 0;
    uint8_t g_RestartPending = 0;  // a restart is being completed: no error box meanwhile
    OwnedHandle frozenMapImage{0};
    int messageWindowValue = 0;
    // [0] the choices belong to the message on screen, [1] such choices have closed.
    std::array<uint8_t, 2> messageWindowBytes{};
    int infoDisplayMode = 0;  // 1 information display, 0 plain title, -10 set the plain title again
    int choiceWindowValue = -1;
    uint8_t choiceWindowByte = 0;
    int frameDrawnFlag = 0;
    uint8_t graphicsReloaded = 0;
    std::array<int64_t, 10> frameStamps{};  // [0..4] frame times, [5] draw time, microseconds
    OsVersionInfo osVersion;
    std::string messageExtraText;  // the message last shown, kept after its window closes
    uint8_t characterGraphicsChanged = 0;
    std::array<std::string, 10> choiceTexts;
    // The choice request the choice window reads: number of choices (0..15), cancel setting (stored
    // minus 2, so -1 allows no cancel) and the further choice setting.
    int choiceCount = 0;
    int choiceCancelIndex = 0;
    int choiceExtraBranches = 0;
    // Set by the force-close commands, consumed by the windows at their next update.
    uint8_t forceCloseMessage = 0;
    uint8_t forceCloseChoices = 0;
    int textInputActive = 0;
    int midiPausedVolume = -1;
    uint8_t midiPaused = 0;
    std::array<int, 2> systemValuePair{};
    std::array<int, 3> fileSoundSlotBase{};     // BGM, BGS, SE
    std::array<int, 3> fileSoundSlotCounter{};  // 0..9
    uint8_t bgLayerChanged = 0;
    uint8_t fogLayerChanged = 0;
    int bgmRowVolume = 0;
    int bgsRowVolume = 0;
    // Interpreter steps this frame; reaching the budget stops the frame (an endless event loop).
    static constexpr int kStepBudget = 5000000;
    int commandsPerFrame = 0;
    int oldTextLayout = 0;
    int oldTextLayoutValue = 0;
    int lastFileSoundVolume = 0;
    int cursorLockMode = 1;
    int cursorLockAllowed = 0;
    uint8_t mapLoadedByte = 0;  // an applied save held no tiles; the restart that completes it clears it
    std::string lastErrorText;  // the last reported error, UTF-8
    uint8_t tilesetChanged = 1;
    Game_Interpreter* currentInterpreter = nullptr;  // the interpreter whose command runs
    TilemapRenderer* renderValue = nullptr;  // the renderer that drew the tiles last; cleared when it goes
    int pendingWaitMs = 0;
    std::array<int, 6> renderCache{-99999, -99999, -99999, -99999, -99999, -99999};
    int playTimeCounter = 0;
    int runningTransitionMode = -1;  // 1 fade, 0 wipe, -1 none
    OwnedHandle runningTransitionGraphic{-1};  // may be transitionGraphic's handle
    int runningTransitionTimer = -1;
    int runningTransitionDuration = -1;
    int hotkeyValue = 0;
    // The map scene's two layers, null until its first sprite-set rebuild; the system-value writer
    // reloads their images through them.
    MapBgLayer* bgLayer = nullptr;
    MapFogLayer* fogLayer = nullptr;

private:
    void ReleaseRunningGraphic();
};

extern GameState g_GameState;
