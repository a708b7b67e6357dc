#include "app/map_scene.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/frame_services.h"
#include "app/main_loop.h"
#include "app/test_screenshots.h"
#include "app/title_overlay.h"
#include "app/window_title.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "input/hotkeys.h"
#include "input/input_manager.h"
#include "input/input_replay.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/net_download.h"
#include "kit/kit.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/path_resolver.h"
#include "os/saturate.h"
#include "presentation/graphic_cache.h"
#include "presentation/picture_table.h"
#include "services/debug_log_window.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

constexpr int kFastPathRate = 54;       // measured turns per second from which the fast path paces
constexpr int64_t kFastTurnMicros = 16650;
constexpr int kFrameCounterWrap = 10000000;

// The millisecond clock wraps: differences are taken modulo 2^32.
int32_t ElapsedMs(int32_t now, int32_t since) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(since));
}

void UpdateMainInterpreter() { g_SystemState.mainInterpreter.Update(); }
void UpdateParallelCommonEvents() { g_Map.UpdateParallelCommonEvents(); }
void UpdatePlayer(bool inputPhase, bool updatePhase) { g_Player.Update(inputPhase ? 1 : 0, updatePhase ? 1 : 0); }
void StopSoundsForStateChange() {
    g_SoundManager.StopMidiPlayer();
    g_SoundManager.StopSe(0);
    g_SoundManager.ReleaseSounds(true);
}

// Music that was played by file name is registered again in the first reserved row of its list;
// returns the number to play (-1 when its file name is gone).
int RegisterFileMusic(int kind, int number, const std::string& name, int volume, int pitch, int loopMs) {
    const int base = g_GameState.fileSoundSlotBase[static_cast<size_t>(kind)];
    // A list of fewer than ten rows has a negative base: "none" (-1) must not count as a reserved
    // row then, and there is no row to register into.
    if (number != -3 && (number < 0 || number < base)) return number;
    if (name.empty()) return -1;
    return g_SoundManager.RegisterFileMusic(kind, name, volume, pitch, loopMs);
}

void ResumeRecordedMusic() {
    SystemState& f = g_SystemState;
    const int bgm = f.currentBgm;
    const int bgs = f.currentBgs;
    // -100 is no number of either list, so both are started anew below.
    f.currentBgm = -100;
    f.currentBgs = -100;
    const int b = RegisterFileMusic(kSoundBgm, bgm, f.bgmFileName, f.bgmEntryVolume, f.bgmEntryPitch, f.bgmEntryLoopMs);
    const int s = RegisterFileMusic(kSoundBgs, bgs, f.bgsFileName, f.bgsEntryVolume, f.bgsEntryPitch, f.bgsEntryLoopMs);
    g_SoundManager.PlaySound(kSoundBgm, b, 20, 0, -1);
    g_SoundManager.PlaySound(kSoundBgs, s, 20, 0, -1);
}

bool UpdateMustStop() {
    return g_LoadedThisFrame != 0 || g_GameState.g_RestartPending != 0 || g_GameState.mainLoopState == -1;
}

}  // namespace

MapScene::MapScene() : MapScene(KitFrameServices()) {}

MapScene::MapScene(FrameServices& services) : services_(&services) {
    InitScene();
    stateHandlers = {&MapScene::DoNothing, &MapScene::RunMapFrameLoop};
}

MapScene::~MapScene() { DestroyWindows(); }

void MapScene::InitScene() {
    BuildSpriteSet();
    // The windows were built with the scene (they load their skins then) and are never replaced.
    g_ChoiceWindow = &choiceWindow;
    g_MessageWindow = &messageWindow;
    frameTimeMs = baseFrameTimeMs = 16;
    recentFrameMs = {16, 16, 16};
    threeFrameTimeMs = 49;
    drawAccumulator = g_SystemState.GetFrameStepFactor();
    frameStartMicros = 0;
    presentPending = false;
    drawThisFrame = false;
}

void MapScene::BuildSpriteSet() {
    playerSprite = CharacterSprite{};
    allySprites.clear();
    ReplaceTilemap(TilemapRenderer(nullptr));
    bgLayer = MapBgLayer{};
    fogLayer = MapFogLayer{};
    eventSprites.clear();
    drawOrder = MapDrawOrder{};
    BuildMapSprites();
}

void MapScene::DestroyWindows() {
    // The windows are published program-wide; nothing may reach them once the scene is gone.
    if (g_ChoiceWindow == &choiceWindow) g_ChoiceWindow = nullptr;
    if (g_MessageWindow == &messageWindow) g_MessageWindow = nullptr;
    if (g_GameState.bgLayer == &bgLayer) g_GameState.bgLayer = nullptr;
    if (g_GameState.fogLayer == &fogLayer) g_GameState.fogLayer = nullptr;
    if (g_GameState.renderValue == &tilemap) g_GameState.renderValue = nullptr;
    DestroySpriteSet();
}

// The game state links the renderer that drew the tiles last (it sets the link when it draws and
// clears it when it goes). Ours is replaced in place, never moved, so a link to it stays valid and
// answers from the fresh state until the next draw; the scene clears it when the windows go.
void MapScene::ReplaceTilemap(TilemapRenderer fresh) { tilemap = std::move(fresh); }

void MapScene::DestroySpriteSet() {
    drawOrder = MapDrawOrder{};
    eventSprites.clear();
    ReplaceTilemap(TilemapRenderer(nullptr));
    allySprites.clear();
    playerSprite = CharacterSprite{};
}

void MapScene::OnReset() { ReloadWindowImages(); }

void MapScene::ReloadWindowImages() {
    messageWindow.LoadSkin();
    choiceWindow.LoadSkin();
    DxCreateMaskScreen();
    DxSetUseMaskScreen(0);
}

void MapScene::RunCurrentState() {
    int state = g_GameState.mainLoopState;
    if (state < 0 || state >= static_cast<int>(stateHandlers.size())) {
        // A state without a handler must not index past the table, and must not spin the CPU.
        services_->WaitMs(16);
        return;
    }
    (this->*stateHandlers[state])();
}

void MapScene::ResetPacing() {
    drawAccumulator = 0.0f;
    frameStartMs = services_->NowMs();
    BuildMapSprites();
    const double x = 16.6 * g_FrameStep;
    baseFrameTimeMs = frameTimeMs = static_cast<int32_t>(x + 0.5);
    recentFrameMs.fill(baseFrameTimeMs);
    threeFrameTimeMs = static_cast<int32_t>(3 * x + 0.5);
    latenessMs = 0;
    lateTurns = 0;
}

void MapScene::RunMapFrameLoop() {
    ResetPacing();
    services_->ProcessMessages();
    g_InputManager.ProbeJoypad();

    for (;;) {
        if (services_->ProcessMessages() != 0) return;
        // A name looked up and missed reads its folder again at most once a frame.
        BeginFolderListingGeneration();

        const int now = services_->NowMs();
        if (g_SystemState.g_MeasuredFps >= kFastPathRate) {
            PaceFastPath(now);
        } else {
            PaceSlowPath(now);
        }
        drawAccumulator += g_SystemState.GetFrameStepFactor();
        frameStartMs = services_->NowMs();
        frameStartMicros = services_->NowMicros();

        // The frame drawn on the previous turn is shown only now, after the pacing wait.
        if (presentPending) services_->PresentScreen();

        g_InputManager.Update();

        if (g_ReplayActive != 0 && g_ReplayFinished != 0) {
            g_ReplayActive = 0;
            g_ReplayFinished = 0;
            g_GameState.mainLoopState = 0;
            messageWindow.Close();
            choiceWindow.Close();
            return;
        }

        auto& stamps = g_GameState.frameStamps;
        std::copy_backward(stamps.begin(), stamps.begin() + 4, stamps.begin() + 5);
        stamps[0] = services_->NowMicros();

        UpdateAndDrawFrame();
        if (g_GameState.mainLoopState == -1) return;
        TakeRequestedTestScreenshots(g_SystemState.frameCounter);

        HandleHotkeys();
        UpdateFrameCounters(1);

        if (g_GameState.mainLoopState != 1) {
            messageWindow.Close();
            choiceWindow.Close();
            StopSoundsForStateChange();
            return;
        }

        // The replay is steered by the keys the player really holds, not by the replayed ones.
        const InputManager& in = g_InputManager;
        if (g_ReplayActive != 0 && in.liveDecision != 0) {
            frameTimeMs = in.liveSub != 0 ? 1 : 5;
        } else {
            frameTimeMs = baseFrameTimeMs;
        }
        if (g_ReplayActive != 0 && in.liveCancel != 0) g_ReplayFinished = 1;
    }
}

void MapScene::PaceFastPath(int now) {
    recentFrameMs[2] = recentFrameMs[1];
    recentFrameMs[1] = recentFrameMs[0];
    recentFrameMs[0] = ElapsedMs(now, frameStartMs);
    int& pending = g_GameState.pendingWaitMs;
    services_->WaitMs(SaturateToInt32(std::max<int64_t>(0, int64_t{pending} + 16 - recentFrameMs[0])));
    while (services_->ProcessMessages() == 0 && services_->NowMicros() - frameStartMicros <= kFastTurnMicros) {
    }
    pending = 0;
    latenessMs = 0;
    if (drawAccumulator >= 1.0f) drawThisFrame = true;
}

void MapScene::PaceSlowPath(int now) {
    int& pending = g_GameState.pendingWaitMs;
    const int over = ElapsedMs(now, frameStartMs) - frameTimeMs;
    if (drawThisFrame) {
        latenessMs += std::max(0, over);
    } else {
        latenessMs = over;
    }
    recentFrameMs[2] = recentFrameMs[1];
    recentFrameMs[1] = recentFrameMs[0];
    recentFrameMs[0] = ElapsedMs(now, frameStartMs);

    if (latenessMs > 0) {
        ++lateTurns;
        drawThisFrame = false;
        if (lateTurns > 1) {
            // Never two skipped frames in a row.
            drawThisFrame = true;
            lateTurns = 0;
            latenessMs = 0;
        }
        if (pending >= 1) {
            if (pending >= latenessMs) {
                const int rest = pending - latenessMs;
                latenessMs = 0;
                if (rest >= 1) services_->WaitMs(rest);
                pending = 0;
            } else {
                latenessMs -= pending;
                pending = 0;
            }
        }
        return;
    }

    if (drawThisFrame) {
        const int64_t spent = int64_t{recentFrameMs[0]} + recentFrameMs[1] + recentFrameMs[2];
        const int w = SaturateToInt32(std::max<int64_t>(0, threeFrameTimeMs - spent));
        services_->WaitMs(w);
        recentFrameMs[0] += w;
        pending = std::max(0, pending - w);
    }
    drawThisFrame = true;
    lateTurns = 0;
    if (pending >= 1) {
        services_->WaitMs(pending);
        pending = 0;
    }
}

void MapScene::UpdateAndDrawFrame() {
    if (g_Map.mapId == -1) ChangeMapIfRequested();
    if (g_GameState.mainLoopState == -1) return;
    if (g_GameState.g_RestartPending != 0) CompleteRestart();
    g_SystemState.frameCounter = (g_SystemState.frameCounter + 1) % kFrameCounterWrap;
    if (g_GameState.graphicsReloaded != 0) {
        g_GameState.graphicsReloaded = 0;
        tilemap.RebuildPriorityTable();
        if (g_SystemState.tileRendering == 1) tilemap.LoadTilesetImages();
    }

    // Newer data moves the player and the backdrops before the interpreters run, older data after.
    const bool playerFirst = GameDataVersion() >= 231;
    g_Map.Update();
    if (playerFirst) {
        UpdatePlayer(false, true);
        UpdateBgAndFog();
        PollDownload();
    }
    UpdateMainInterpreter();
    UpdateParallelCommonEvents();
    if (UpdateMustStop()) return;
    UpdatePlayer(true, !playerFirst);
    if (g_GameState.transferPending != 0) ChangeMapIfRequested();
    choiceWindow.Update();
    messageWindow.Update();
    UpdatePictures();
    g_SoundManager.Update();
    g_GameState.StepTransition();
    g_SystemState.Update();
    if (!playerFirst) {
        UpdateBgAndFog();
        PollDownload();
    }

    // The newest stamp held the turn's start; it becomes the time the update took.
    g_GameState.frameStamps[0] = services_->NowMicros() - g_GameState.frameStamps[0];
    // Whole pixels, truncated toward zero as the tile renderer and the characters round them.
    tilemap.scrollX = g_Map.scrollX / 4;
    tilemap.scrollY = g_Map.scrollY / 4;
    // Repeated on every turn until a drawn frame clears the request: an undrawn turn's reload
    // would otherwise be the only one, and the next drawn frame could show the old graphic.
    if (g_GameState.characterGraphicsChanged != 0) {
        for (CharacterSprite& sprite : eventSprites) sprite.ReloadGraphic();
    }

    presentPending = false;
    if (!drawThisFrame || g_GameState.windowBytes[2] != 0) return;  // the screen is held for a transition
    DrawFrame();
}

void MapScene::DrawFrame() {
    presentPending = true;
    const int64_t drawStart = services_->NowMicros();
    g_SystemState.ApplyScreenEffects(0);
    DxClearDrawTarget(nullptr);
    drawAccumulator = 0.0f;
    DxSetScaleFilter(0);

    // A transfer whose transition hides the map shows only the transition and the overlay until
    // the transition's first half has ended.
    if (g_GameState.captureRequested != 0) {
        g_GameState.DrawTransition();
    } else {
        DrawMapAndScreenLayers();
    }

    // The flash leaves alpha blending behind; the filtered screen must be drawn back opaque.
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);

    UpdateTitleAndInfoOverlay();
    g_SystemState.ApplyScreenEffects(2);
    if (g_DebugLogChanged != 0) RefreshDebugLogWindow();
    g_GameState.characterGraphicsChanged = 0;
    g_GameState.frameStamps[5] = services_->NowMicros() - drawStart;
}

void MapScene::DrawMapAndScreenLayers() {
    g_SystemState.ApplyTone(0, 0);
    if (g_SystemState.liveMapDrawing != 0) {
        DrawMap();
    } else {
        g_GameState.DrawCapturedScreen();
    }
    g_SystemState.ApplyTone(1, 0);
    g_SystemState.ApplyTone(0, 1);

    DxSetScaleFilter(g_ScaleFilter);
    // A black box drawn additively changes no pixel; it leaves the renderer in blend mode 0.
    DxSetBlendMode(2, 255);
    DxDrawBox(0, 0, 1, 1, 0, 1);
    DxSetBlendMode(0, 255);
    g_SystemState.ApplyScreenEffects(1);
    if (g_SystemState.CaptureScreen(1) == 1) ReloadChangedPictureImage("<MAP_SCREENSHOT>");

    DrawPictureLayer(0);
    DxSetDrawBrightness(255, 255, 255);
    messageWindow.Draw();
    choiceWindow.Draw();
    DrawPictureLayer(1);
    DxSetScaleFilter(0);
    g_SystemState.DrawFlash();
    g_GameState.DrawTransition();
    g_SystemState.mainInterpreter.DrawTextInputBox();
    for (Game_Event& event : g_Map.events) event.DrawTextInput();
    for (ParallelCommonEvent& holder : g_Map.parallelCommonEvents) holder.DrawTextInputBox();
}

void MapScene::CompleteRestart() {
    g_GameState.textInputActive = 0;
    g_SystemState.textInputState = -1;
    choiceWindow.Close();
    ReleaseGraphicCache();
    BuildMapSprites();
    choiceWindow.LoadSkin();
    messageWindow.Close();
    messageWindow.LoadSkin();
    g_GameState.g_RestartPending = 0;
    g_LoadedThisFrame = 0;
    ResumeRecordedMusic();
    LinkDatabases();
    ReloadCommonEvents();
    AccelerateCommonEvents();
    // A save that held no tiles takes them from the map file (there is none while no map is loaded).
    // The mark is this load's: a later restart, such as the data reload, keeps the tiles it finds.
    const bool tilesFromFile = std::exchange(g_GameState.mapLoadedByte, uint8_t{0}) != 0;
    if (tilesFromFile && g_Map.mapId >= 0) g_Map.ReloadLayers(g_Map.mapId);
    g_SystemState.mainInterpreter.Setup(true);
    g_RestoringEvents = 1;
    g_Map.Update();
    g_RestoringEvents = 0;
    if (g_GameState.hotkeyValue != 0) {
        DxClearScreen();
        services_->PresentScreen();
        g_GameState.hotkeyValue = 0;
    }
}

void MapScene::ChangeMapIfRequested() {
    GameState& gs = g_GameState;
    gs.transferPending = 0;
    bool changed = false;
    if (gs.requestedMap != g_Map.mapId) {
        g_SoundManager.ReleaseSounds(false);
        g_Map.Setup(gs.requestedMap);
        if (gs.mainLoopState == -1) return;
        g_Map.PlayMapSound();
        changed = true;
    }
    g_Player.MoveTo(gs.requestedX, gs.requestedY);
    g_Player.ResetAnimation();
    g_Map.needsRefresh = 1;
    g_Player.lastShadowLoaded = -1;  // its sprite loads the shadow graphic again
    g_Map.Update();
    // A transfer within the map keeps its events and their sprites.
    if (changed) {
        ReleaseGraphicCache();
        BuildMapSprites();
    }
    g_Player.GatherAllies();
}

void MapScene::BuildMapSprites() {
    playerSprite = CharacterSprite(&g_Player);
    allySprites.assign(5, CharacterSprite{});
    for (size_t i = 0; i < allySprites.size(); ++i) allySprites[i] = CharacterSprite(&g_Player.followers[i]);
    eventSprites.clear();
    for (Game_Event& event : g_Map.events) eventSprites.emplace_back(&event);
    ReplaceTilemap(TilemapRenderer{});
    bgLayer = MapBgLayer{};
    fogLayer = MapFogLayer{};
    g_GameState.bgLayer = &bgLayer;
    g_GameState.fogLayer = &fogLayer;
    // The fresh sprites must build the party's overlays anew.
    g_Player.overlayChanged = 1;
    for (Game_Character& follower : g_Player.followers) follower.overlayChanged = 1;
}

void MapScene::UpdateBgAndFog() {
    bgLayer.Scroll();
    fogLayer.Scroll();
}

void MapScene::DrawMap() {
    SystemState& system = g_SystemState;
    system.ApplyTone(0, 0);
    bgLayer.Draw();
    DrawPictureLayer(-2);

    system.ApplyTone(0, 0);
    if (system.systemValue122 == 1) DxSetScaleFilter(2);
    g_GameState.renderCache[0] = -99999;  // the lower pass computes this frame's tile range
    tilemap.DrawLayers(0, -1);
    DxSetScaleFilter(g_ScaleFilter);
    DrawPictureLayer(-1);
    DxSetScaleFilter(system.systemValue122 == 1 ? 1 : 0);

    system.ApplyTone(0, 0);
    drawOrder.Build();
    int rgb[3] = {255, 255, 255};
    system.ApplyTone(0, 0, rgb);

    const int32_t y = MapDrawOrder::WrappedScrollY();

    for (;;) {
        DxSetDrawBrightness(rgb[0], rgb[1], rgb[2]);  // a tinted sprite leaves its own brightness
        const int32_t code = drawOrder.Next(y);
        if (code >= 0) {
            if (static_cast<size_t>(code) < eventSprites.size()) eventSprites[static_cast<size_t>(code)].Draw();
        } else if (code == MapDrawOrder::kPlayer) {
            playerSprite.Draw();
        } else if (code <= MapDrawOrder::kFirstFollower && code >= MapDrawOrder::kFirstFollower - 4) {
            const size_t slot = static_cast<size_t>(MapDrawOrder::kFirstFollower - code);
            if (slot < allySprites.size()) allySprites[slot].Draw();
        } else if (code <= -20) {
            tilemap.DrawLayers(1, MapDrawOrder::kTileRowBase - code);
        } else if (code == MapDrawOrder::kEnd) {
            break;
        }
    }

    tilemap.DrawLayers(2, -1);
    fogLayer.Draw();
}
