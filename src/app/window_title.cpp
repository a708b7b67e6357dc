/*
 * Builds the start-up window title with its progress gauge, keeps the frame-rate and play-time
 * counters, and reloads graphics. BuildWindowTitle uses Game.dat's title templates only for UTF-8
 * data, otherwise a localised start-up text. When the title has "<GUAGE>", it fills it with four
 * boxes, and g_TitleGaugeShown then keeps later calls filling it. UpdateFrameCountersAt counts
 * drawn frames in two alternating half-second buckets whose sum is the measured rate. It also adds
 * whole elapsed seconds to play time.
 */
#include "app/window_title.h"

#include "data/files/basic_data.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "presentation/choice_window.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/message_window.h"
#include "presentation/picture_table.h"
#include "services/game_ini.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_utils.h"

// Constant-initialised (constinit), so set before any constructor runs: it stays beside its users
// rather than in the ordered list of app/globals.cpp.
constinit int g_TitleGaugeShown = 0;

namespace {

constexpr const char* kGaugeMarker = "<GUAGE>";

std::string SoftModeText() {
    return g_SoftModeFlag >= 1 ? std::string(LocalizeText("【ソフトウェアモード】")) : std::string();
}

std::string WithTitles(std::string text) {
    text = ReplaceAll(text, "<TITLE>", GameSettingString(kBasicTitle));
    return ReplaceAll(text, "<TITLE_PLUS>", GameSettingString(kBasicTitleSupplement));
}

std::string DefaultTitle() {
    std::string text = WithTitles(LocalizeText("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更"));
    return ReplaceAll(text, "<SOFT>", "");
}

// step filled boxes, then 4 minus step empty ones. For example, step 2 gives "■ ■ □ □ ".
std::string Gauge(int step) {
    const std::string filled = LocalizeText("■ ");
    const std::string empty = LocalizeText("□ ");
    std::string gauge;
    for (int i = 0; i < step; ++i) gauge += filled;
    for (int i = 0; i < 4 - step; ++i) gauge += empty;
    return gauge;
}

// Millisecond clock readings wrap; differences are taken modulo 2^32.
int ElapsedMs(int now, int since) {
    return static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(since));
}

// Reloads the window skins, graphics, icons and pictures, then rebuilds the screen buffers and
// transition graphic. Finally it flags that a reload happened.
void ReloadGraphics(int mode) {
    // The working folder never changes here, so there is no folder to set back.
    if (g_ChoiceWindow != nullptr) g_ChoiceWindow->LoadSkin();
    if (g_MessageWindow != nullptr) g_MessageWindow->LoadSkin();
    ReLoadGraphic(mode);
    LoadIconList();
    ReloadAllPictures(mode);
    g_GameState.CreateScreenBuffers();
    g_GameState.SetTransitionGraphic(-2, 0, 0);
    g_GameState.graphicsReloaded = 1;
}

}  // namespace

std::string BuildWindowTitle(int step) {
    std::string text;
    if (g_BasicData.IsUtf8() == 1) {
        // Step -1 gives window title 2 or the default title, with <SOFT> removed and no gauge.
        if (step == -1) {
            std::string custom = GameSettingString(kBasicWindowTitle2);
            if (custom.empty()) return DefaultTitle();
            return ReplaceAll(WithTitles(custom), "<SOFT>", "");
        }
        text = GameSettingString(kBasicWindowTitle1);
        if (!text.empty()) {
            text = ReplaceAll(WithTitles(text), "<SOFT>", SoftModeText());
            if (FindInCodedText(text, kGaugeMarker, 0) >= 0) g_TitleGaugeShown = 1;
        }
    }
    if (text.empty()) {
        if (step == -1) return DefaultTitle();
        text = std::string(LocalizeText("起動中です、初期化処理を行っています")) + " <GUAGE>" + "  <SOFT>";
        g_TitleGaugeShown = 1;
    }
    // Without a gauge, the text goes out as it stands. A custom title had its <SOFT> filled above.
    if (g_TitleGaugeShown != 1) return text;
    text = ReplaceAll(text, kGaugeMarker, Gauge(step));
    return ReplaceAll(text, "<SOFT>", SoftModeText());
}

void UpdateWindowTitle(int step) {
    DxSetWindowTitle(BuildWindowTitle(step).c_str());
    DxProcessMessages();
}

int UpdateFrameCountersAt(int drawn, int nowMs) {
    FrameCounters& c = g_FrameCounters;
    if (!c.started) {
        c.started = true;
        c.bucketStartMs = nowMs;
        c.secondStartMs = nowMs;
    }
    // Every 500 ms the drawn-frame count goes into the other bucket. The two buckets together
    // cover about the last second: 29 and 31 give 60.
    if (drawn == 1) {
        ++c.turns;
        if (ElapsedMs(nowMs, c.bucketStartMs) >= 500) {
            c.buckets[c.bucketIndex] = c.turns;
            c.bucketIndex ^= 1;
            c.turns = 0;
            c.bucketStartMs = nowMs;
        }
    }
    const int elapsed = ElapsedMs(nowMs, c.secondStartMs);
    if (elapsed >= 1000) {
        const int seconds = elapsed / 1000;
        g_SystemState.playTimeSeconds += seconds;
        // Only whole seconds move the start, so the remainder is kept. For example, 2350 ms adds 2
        // seconds and leaves playTimeMs at 350.
        c.secondStartMs = static_cast<int>(static_cast<unsigned>(c.secondStartMs) + static_cast<unsigned>(seconds) * 1000u);
    }
    g_GameState.playTimeCounter = c.secondStartMs;
    g_SystemState.playTimeMs = ElapsedMs(nowMs, c.secondStartMs);
    g_SystemState.g_MeasuredFps = c.buckets[0] + c.buckets[1];
    return g_SystemState.g_MeasuredFps;
}

int UpdateFrameCounters(int drawn) { return UpdateFrameCountersAt(drawn, DxGetTimeMs(0)); }

// Mode 0 after the screen is restored; ReloadAllGraphics passes 1 through the same steps.
void RestoreGraphicsCallback() { ReloadGraphics(0); }

void ReloadAllGraphics() { ReloadGraphics(1); }
