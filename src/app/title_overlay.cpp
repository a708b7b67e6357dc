/*
 * Writes the per-frame information into the window title and over the screen.
 * UpdateTitleAndInfoOverlayAt counts drawn frames into g_DrawFps each second and draws the replay
 * clock. It then sets the title by g_GameState.infoDisplayMode: the game's title, a detailed rate
 * line rewritten every fifth frame in test play, or a player rate line rewritten only on change.
 * g_TitleOverlay keeps its counters, the last shown values and a ring of command counts between
 * calls. In test play, while F8 is held, a dimmed overlay lists running events and loaded
 * resources.
 */
#include "app/title_overlay.h"

#include <algorithm>

#include "app/window_title.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "input/input_manager.h"
#include "input/input_replay.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/parallel_common_events.h"
#include "kit/fonts.h"
#include "kit/input.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"
#include "presentation/graphic_cache.h"
#include "presentation/picture_table.h"
#include "services/error_report.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_utils.h"

int g_DrawFps = 0;
TitleOverlayState g_TitleOverlay;

namespace {

// Cap on the marks in FrameTimeText's bar.
constexpr int kMaxBarMarks = 21;

int White() { return DxGetColorValue(255, 255, 255); }
int Heading() { return DxGetColorValue(255, 120, 120); }

std::string TestPlayRateLine(int mouseX, int mouseY) {
    GameState& state = g_GameState;
    int64_t longest = 0;
    // The longest of the first five frame stamps becomes the frame-time text.
    for (int i = 0; i < 5; ++i) longest = std::max<int64_t>(longest, state.frameStamps[static_cast<size_t>(i)]);
    const std::string frameTime = FrameTimeText(longest);

    TitleOverlayState& o = g_TitleOverlay;
    // This is called on every fifth frame, so the ring holds the last five such samples. The
    // largest is shown in thousands with one decimal: 12345 gives "12.3k".
    o.commandRing[o.ringIndex] = state.commandsPerFrame;
    o.ringIndex = (o.ringIndex + 1) % 5;
    int most = 0;
    for (int v : o.commandRing) most = std::max(most, v);

    // Draw time in microseconds, shown as milliseconds with one decimal: 16789 gives 16.7.
    // Negative values are read as 0.
    const int64_t draw = std::max<int64_t>(0, state.frameStamps[5]);
    const int speed = g_SystemState.speedMode;
    const char* label = speed <= 0 ? "NoSkip" : (speed == 1 ? "Skipx2" : "Skipx3");
    // Divides the mouse position into game pixels. A scale below 2 counts as 1, so the division
    // never uses 0.
    const int scale = g_ScreenScale < 2 ? 1 : g_ScreenScale;
    return FormatString(LocalizeText("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"),
                        g_DrawFps, static_cast<long long>(draw / 1000), static_cast<long long>(draw % 1000 / 100),
                        label, UpdateFrameCounters(0), mouseX / scale, mouseY / scale, DxGetImageHandleCount(),
                        most / 1000, most % 1000 / 100, frameTime.c_str());
}

void PlayerRateLine(int mode) {
    TitleOverlayState& o = g_TitleOverlay;
    const int rate = UpdateFrameCounters(0);
    const int speed = g_SystemState.speedMode;
    // The shown values start at -1, and previousMode differs when coming from another mode. So the
    // first call in a mode writes the title, and later calls write it only when the rate, FPS or
    // speed has changed.
    if (mode == o.previousMode && g_DrawFps == o.shownFps && rate == o.shownRate && speed == o.shownSpeed) return;
    const char* label = LocalizeText(speed <= 0 ? "高スペック用/なめらか"
                                                : (speed == 1 ? "中スペック用/ノーマル" : "低スペック用/ガクガク"));
    std::string title;
    // The cursor-lock part appears only when the game allows cursor lock.
    if (g_GameState.cursorLockAllowed == 1) {
        title = FormatString(LocalizeText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / F9:カーソルロック[%s]"),
                             g_DrawFps, rate, label, g_GameState.cursorLockMode == 1 ? "ON" : "OFF");
    } else {
        title = FormatString(LocalizeText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更"), g_DrawFps, rate, label);
    }
    DxSetWindowTitle(title.c_str());
    o.shownFps = g_DrawFps;
    o.shownRate = rate;
    o.shownSpeed = speed;
}

// Rows of 12 from y; returns the y below the last.
int DrawNames(int x, int y, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.empty()) continue;
        DxDrawString(x, y, name.c_str(), White(), 0);
        y += 12;
    }
    return y;
}

void DrawCallChain(int y) {
    const Game_Interpreter* interp = MainInterpreter();
    if (interp == nullptr || interp->commands == nullptr) return;
    std::vector<std::string> entries;
    // Follows the main interpreter down through the first child at each level, one entry per
    // level. A level with a child shows its line minus one.
    for (; interp != nullptr; interp = interp->children.empty() ? nullptr : &interp->children.front()) {
        const bool calling = !interp->children.empty();
        entries.push_back(FormatString(
            LocalizeText("<%s%s%s%s %d行>"), interp->mapEventId != -1 ? "Ev" : "",
            interp->mapEventId != -1 ? std::to_string(interp->mapEventId).c_str() : "",
            interp->commonEventId != -1 ? LocalizeText(" ｺﾓﾝ") : "",
            interp->commonEventId != -1 ? std::to_string(interp->commonEventId).c_str() : "",
            calling ? interp->line - 1 : interp->line));
    }
    // Joins the entries four to a row with " -> ", 12 pixels apart. The first row starts at x 120,
    // beside its heading, and later rows start at 10. For example, 6 entries give rows of 4 and 2.
    for (size_t i = 0; i < entries.size(); i += 4) {
        std::string row;
        for (size_t j = i; j < std::min(entries.size(), i + 4); ++j) row += (j > i ? " -> " : "") + entries[j];
        DxDrawString(i == 0 ? 120 : 10, y + static_cast<int>(i / 4) * 12, row.c_str(), White(), 0);
    }
}

void DrawDebugOverlay() {
    DxSetDrawBrightness(255, 255, 255);
    DxSetBlendMode(1, 180);
    // Darkens the whole screen with black at blend 180 so the text can be read.
    DxDrawBox(0, 0, g_ScreenWidth, g_ScreenHeight, DxGetColorValue(0, 0, 0), 1);
    DxSetBlendMode(0, 255);
    SetDebugFont();
    DxDrawFormattedString(0, 0, White(), LocalizeText("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]"),
                          g_PictureTable.Count(), g_PictureImageCache.Count(),
                          DxGetImageHandleCount(), g_SoundManager.CountLoadedSounds());

    int y = 22;
    DxDrawString(0, y, LocalizeText("[実行中並列コモン]"), Heading(), 0);
    int x = 120;
    // Lists each parallel common event that has interpreters as "index(line)," at 60-pixel steps.
    // A row wraps once x passes the screen width minus 50.
    for (const ParallelCommonEvent& holder : g_Map.parallelCommonEvents) {
        if (holder.interpreters.empty()) continue;
        DxDrawFormattedString(x, y, White(), "%d(%d),", holder.commonEventIndex, holder.interpreters.front().line);
        x += 60;
        if (x > g_ScreenWidth - 50) {
            x = 0;
            y += 12;
        }
    }
    y += 15;
    DxDrawString(0, y, LocalizeText("[実行中イベント]"), Heading(), 0);
    DrawCallChain(y);

    y += 22;
    DxDrawString(0, y, LocalizeText("[読込ピクチャ]"), Heading(), 0);
    y = DrawNames(0, y + 12, g_PictureImageCache.Names());
    DxDrawString(0, y, LocalizeText("[読込サウンド]"), Heading(), 0);
    y += 12;
    for (int kind = 0; kind < 3; ++kind) {
        // Rows from the first reserved by-name row on are listed with the by-name sounds below.
        const int reserved = g_GameState.fileSoundSlotBase[static_cast<size_t>(kind)];
        for (const auto& [row, handle] : g_SoundManager.handleByIndex[static_cast<size_t>(kind)]) {
            // A handle of 0 is skipped. Rows at or after the first reserved by-name row are also
            // skipped, and a negative base means no rows are reserved.
            if (handle == 0 || (reserved >= 0 && row >= reserved)) continue;
            const std::string name = g_SystemDb.GetString(kind + 1, row, 0);
            DxDrawString(0, y, name.c_str(), White(), 0);
            y += 12;
        }
    }
    for (const auto& byName : g_SoundHandleMaps) {
        for (const auto& [name, handle] : byName) {
            DxDrawString(0, y, name.c_str(), White(), 0);
            y += 12;
        }
    }
    // Sprite names go in a second column at x 320.
    DxDrawString(320, 62, LocalizeText("[読込スプライト]"), Heading(), 0);
    DrawNames(320, 76, g_GraphicCache.names);

    DxSetBlendMode(1, 120);
    // The band from y 300 down is darkened again. Picture numbers start at y 322, laid out row by
    // row by OverlayNumberRows.
    DxDrawBox(0, 300, g_ScreenWidth, g_ScreenHeight, DxGetColorValue(0, 0, 0), 1);
    DxSetBlendMode(0, 255);
    const std::vector<int> rows = OverlayNumberRows(g_PictureTable.Count());
    int index = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r]; ++c, ++index) {
            DxDrawFormattedString(c * 60, 322 + static_cast<int>(r) * 12, White(), "%d,", g_PictureTable.At(index).number);
        }
    }
}

}  // namespace

std::string ReplayClockText(int f) {
    // Frames at 60 a second: 216000 per hour, 3600 per minute, 60 per second. For example, 223260
    // gives "01:02:01".
    return FormatString("%.2i:%.2i:%.2i", f / 216000, (f % 216000) / 3600, (f % 3600) / 60);
}

std::string FrameTimeText(int64_t micros) {
    const int64_t t = std::max<int64_t>(0, micros);
    std::string text = FormatString("%lld.%lldms", static_cast<long long>(t / 1000), static_cast<long long>(t % 1000 / 100));
    int marks = 0;
    // One step for each whole millisecond. Milliseconds 0 to 9 each add "|", 10 to 25 add a mark
    // on multiples of 3, and later ones on multiples of 5, up to 21 marks. For example, 30000
    // micros gives 10 "|" plus marks at 12, 15, 18, 21 and 24.
    for (int64_t i = 0; i < t / 1000 && marks < kMaxBarMarks; ++i) {
        if (i < 10) {
            text += "|";
        } else if (i <= 25) {
            if (i % 3 != 0) continue;
            text += LocalizeText("■");
        } else {
            if (i % 5 != 0) continue;
            text += LocalizeText("★");
        }
        ++marks;
    }
    return text;
}

std::string BuildOverlayTitle() {
    // Template from Game.dat window title 2, or the default when empty. A non-empty override in
    // the system state replaces the finished text.
    std::string title = GameSettingString(kBasicWindowTitle2);
    if (title.empty()) title = LocalizeText("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
    title = ReplaceAll(title, "<TITLE>", GameSettingString(kBasicTitle));
    title = ReplaceAll(title, "<TITLE_PLUS>", GameSettingString(kBasicTitleSupplement));
    title = ReplaceAll(title, "<SOFT>", g_SoftModeFlag >= 1 ? LocalizeText("【ソフトウェアモード】") : "");
    if (!g_SystemState.windowTitleOverride.empty()) title = g_SystemState.windowTitleOverride;
    return title;
}

std::vector<int> OverlayNumberRows(int count) {
    std::vector<int> rows;
    // The first row holds 11 and later rows 10. For example, 25 gives 11, 10, 4; zero or a
    // negative count gives no rows.
    for (int left = count, row = 11; left > 0; left -= row, row = 10) rows.push_back(std::min(left, row));
    return rows;
}

void UpdateTitleAndInfoOverlay() { UpdateTitleAndInfoOverlayAt(DxGetTimeMs()); }

void UpdateTitleAndInfoOverlayAt(int nowMs) {
    TitleOverlayState& o = g_TitleOverlay;
    if (!o.started) {
        o.started = true;
        o.secondStartMs = nowMs;
    }
    o.framesThisSecond += 1;
    // Taken before the count is reset, so test play's rate line is rewritten every fifth frame of
    // the current second.
    const bool fifthFrame = o.framesThisSecond % 5 == 0;
    // The difference is taken in unsigned arithmetic, so a wrapped clock still gives the right
    // elapsed time.
    if (static_cast<int32_t>(static_cast<uint32_t>(nowMs) - static_cast<uint32_t>(o.secondStartMs)) >= 1000) {
        g_DrawFps = o.framesThisSecond;
        o.framesThisSecond = 0;
        o.secondStartMs = nowMs;
    }

    if (g_ReplayActive != 0) {
        DxDrawString(530, 460, ReplayClockText(g_ReplayRecorder.playedFrames).c_str(),
                     DxGetColorValue(235, 235, 255), 0);
    }
    int mouseX = 0, mouseY = 0;
    DxGetMousePosition(&mouseX, &mouseY);

    int& m = g_GameState.infoDisplayMode;
    // Mode 0 rewrites the game's title only when coming from another mode. -10 forces the rewrite
    // and becomes 0, and -11 asks for the rate line, becoming 1 in test play.
    if ((m == 0 && o.previousMode != 0) || m == -10) {
        DxSetWindowTitle(BuildOverlayTitle().c_str());
        m = 0;
    } else if ((m == 1 || m == -11) && g_TestPlay != 0) {
        m = 1;
        if (fifthFrame) DxSetWindowTitle(TestPlayRateLine(mouseX, mouseY).c_str());
    } else if (m == 1 || m == -11) {
        PlayerRateLine(m);
    }

    // The debug overlay is drawn only in test play while F8 is held.
    if (g_TestPlay != 0 && g_InputManager.keyF8 != 0) DrawDebugOverlay();
    g_SystemState.drawingRate = g_DrawFps;
    // Stored last so the next frame can tell that the mode was switched.
    o.previousMode = m;
}
