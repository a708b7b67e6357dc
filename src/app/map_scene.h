#pragma once
// The map scene: the object through which the runtime runs the game.
//
// How the main loop drives it: start-up builds one MapScene after the databases are loaded and
// keeps it until shut-down. Every reset sequence calls OnReset() after all images were freed and
// the game state's screen buffers recreated. While the window is alive the main loop calls
// RunCurrentState() once per turn; in state 1 that runs the frame loop, which returns when the
// main-loop state is no longer 1, the window closes or a replay stops. After each call the loop
// restarts (state 0), leaves (state -1) or calls again.
#include <array>
#include <cstdint>
#include <vector>

#include "map/character_sprite.h"
#include "map/map_draw_order.h"
#include "map/map_layers.h"
#include "map/tilemap_renderer.h"
#include "presentation/choice_window.h"
#include "presentation/message_window.h"

class FrameServices;

class MapScene {
public:
    // Pacing and the loop use the kit's clock, waits, pump and present unless told otherwise.
    MapScene();
    explicit MapScene(FrameServices& services);
    ~MapScene();
    MapScene(const MapScene&) = delete;
    MapScene& operator=(const MapScene&) = delete;

    void OnReset();
    void RunCurrentState();
    void RunMapFrameLoop();
    void UpdateAndDrawFrame();
    void ChangeMapIfRequested();
    void BuildMapSprites();
    void UpdateBgAndFog();
    void DrawMap();

    // One pacing step of a turn, with now the millisecond clock read at its start.
    void PaceFastPath(int now);
    void PaceSlowPath(int now);

    CharacterSprite playerSprite;
    std::vector<CharacterSprite> allySprites;
    TilemapRenderer tilemap;
    MapBgLayer bgLayer;
    MapFogLayer fogLayer;
    std::vector<CharacterSprite> eventSprites;
    MapDrawOrder drawOrder;
    MessageWindow messageWindow;
    ChoiceWindow choiceWindow;
    bool drawThisFrame = false;
    float drawAccumulator = 0.0f;
    int32_t frameStartMs = 0;
    int32_t frameTimeMs = 16;
    int32_t baseFrameTimeMs = 16;
    int32_t threeFrameTimeMs = 49;
    std::array<int32_t, 3> recentFrameMs{16, 16, 16};  // newest first
    int64_t frameStartMicros = 0;
    bool presentPending = false;
    std::array<void (MapScene::*)(), 2> stateHandlers{};

    // The pacing's lateness in ms and its count of late turns in a row; both start at 0 on every
    // entry into the frame loop.
    int latenessMs = 0;
    int lateTurns = 0;

private:
    void InitScene();
    void BuildSpriteSet();
    void DestroyWindows();
    void DestroySpriteSet();
    // Every replacement of the tile renderer goes through here (see the link rule there).
    void ReplaceTilemap(TilemapRenderer fresh);
    void ReloadWindowImages();
    void DoNothing() {}
    void CompleteRestart();
    void DrawFrame();
    // The map (or its captured picture) with tone, pictures, windows, flash and text-input boxes.
    void DrawMapAndScreenLayers();
    void ResetPacing();

    FrameServices* services_;
};
