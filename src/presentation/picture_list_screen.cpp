/*
 * Builds the test-play screen that lists the entries of g_PictureTable, four text rows each, with
 * a small map of each entry's last draw rectangle or corner quad, page by page.
 * ShowPictureListScreen makes a PictureListScreen only during test play, and Run does the rest.
 * Run takes the mouse position and the filter choice once, counts the listed entries, clamps the
 * remembered page g_PictureListPage, draws that page, then reads input each frame until the screen
 * closes and writes the page back. Every draw and property query goes through the ListScreenIo
 * that CurrentListScreenIo returns.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "input/input_manager.h"
#include "kit/fonts.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/saturate.h"
#include "presentation/picture_change.h"
#include "presentation/picture_table.h"
#include "presentation/test_play_screens.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_utils.h"

// Page shown when the screen last closed, reused at the next opening; Run clamps it to the pages
// that exist then.
int g_PictureListPage = 0;

namespace {

// Limit handed to CutToWholeCharacters for a text picture's source.
constexpr std::size_t kSourceCut = 150;

// Colour value in the kit's own format, used for every colour on this screen.
int Rgb(int r, int g, int b) { return DxGetColorValue(r, g, b); }

// One opening of the screen: what it counted at opening and the page it shows.
class PictureListScreen {
public:
    // The io object is held by reference for the life of the screen.
    PictureListScreen() : io_(CurrentListScreenIo()) {}
    void Run();

private:
    bool Passes(int index);
    int CountListed();
    void DrawPage();
    void DrawEntry(Game_Picture& picture, int y);
    void DrawPlainEntry(Game_Picture& picture, int y);
    void DrawFreeTransformEntry(Game_Picture& picture, int y);
    std::string StampText(const std::array<int, 4>& stamp, const char* eventWord) const;
    // With perPage_ 5 and count_ 12, page 1 has a next page (10 < 12) but page 2 does not (15 < 12
    // is false).
    bool HasNextPage() const { return (page_ + 1) * perPage_ < count_; }
    void TurnForward() {
        ++page_;
        DrawPage();
    }
    void TurnBack() {
        // Page 0 stays 0 but is still redrawn, which also clears both hold counters.
        page_ = std::max(page_ - 1, 0);
        DrawPage();
    }

    ListScreenIo& io_;
    // Mouse position taken at opening; Passes answers for this point, not for the live cursor.
    int mouseX_ = 0, mouseY_ = 0;
    // When set, only entries whose property 8 is 1 at the opening mouse position are listed.
    bool filter_ = false;
    int rowHeight_ = 10;
    // Counted once at opening; page turns never recount, so the pages assume the same set of
    // entries.
    int count_ = 0;
    int perPage_ = 1;
    int page_ = 0;
    // Each small-map pixel stands for this many screen pixels; DrawPage recomputes it and it is
    // never below 1.
    int scale_ = 1;  // of the small maps
    // Frames the forward and back inputs have been held since the last redraw; above 12 a page
    // turns again.
    int holdForward_ = 0, holdBack_ = 0;
};

// Property 8 answers for the mouse position the screen was opened with.
bool PictureListScreen::Passes(int index) {
    if (!filter_) return true;
    InputManager& in = g_InputManager;
    // Property 8 reads the mouse from g_InputManager, so the opening position is swapped in for
    // the query and the live position is put back after it.
    const int liveX = in.mouseX, liveY = in.mouseY;
    in.mouseX = mouseX_;
    in.mouseY = mouseY_;
    const int over = io_.PictureProperty(g_PictureTable.At(index).number, 8);
    in.mouseX = liveX;
    in.mouseY = liveY;
    return over == 1;
}

int PictureListScreen::CountListed() {
    int n = 0;
    // With the filter on, every index runs one property-8 query.
    for (int i = 0; i < g_PictureTable.Count(); ++i) n += Passes(i) ? 1 : 0;
    return n;
}

// Changing quantities are shown where they stand this frame.
int CurrentValue(const Game_Picture& p, int i) {
    // Index i picks one of the eight corner values, stored as x,y pairs.
    const auto k = static_cast<size_t>(i);
    return SaturateToInt32(picture_change::Progress(p).Real(p.cornerTarget[k], p.cornerStart[k]));
}

const char* AnchorName(int anchor) {
    static const char* const kNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
    // An anchor outside 0..6 gives an empty string, which is not passed through LocalizeText.
    return anchor >= 0 && anchor <= 6 ? LocalizeText(kNames[anchor]) : "";
}

std::string PictureListScreen::StampText(const std::array<int, 4>& stamp, const char* eventWord) const {
    std::string text;
    // The stamp holds map, event, common and line, and any part at -1 is left out; the map number
    // shows only alongside an event. For {3, 5, -1, 12} with " Ev" the text is " Map3 Ev5 / 12行 ".
    if (stamp[1] != -1) text += std::string(" Map") + IntToText(stamp[0]) + eventWord + IntToText(stamp[1]);
    if (stamp[2] != -1) text += std::string(LocalizeText(" コモン")) + IntToText(stamp[2]);
    if (stamp[3] != -1) text += std::string(" / ") + IntToText(stamp[3]) + LocalizeText("行 ");
    return text;
}

void PictureListScreen::DrawPlainEntry(Game_Picture& p, int y) {
    std::string source = p.imageFile;
    const char* kind = LocalizeText("ファイル:");
    // A text picture shows its source text converted to plain text with escapes and then cut; a
    // window frame keeps its file name under its own label.
    if (p.isText) {
        source = CutToWholeCharacters(ControlCodesToEscapes(CodedTextToPlainText(p.text.sourceText)), kSourceCut);
        kind = LocalizeText("文字列:");
    } else if (p.isWindowFrame) {
        kind = LocalizeText("ウィンドウ:");
    }
    io_.Text(0, y, Rgb(255, 255, 255),
             FormatString(LocalizeText("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), p.number,
                          io_.PictureProperty(p.number, 0), io_.PictureProperty(p.number, 1), AnchorName(p.anchor),
                          io_.PictureProperty(p.number, 2), io_.PictureProperty(p.number, 3), kind, source.c_str()));

    // The map box sits at x 630 on screens wider than 800 and at 500 otherwise, is 32 pixels high,
    // and has the screen's width-to-height ratio. On a 640×480 screen it is 40 wide, spanning
    // 499..541.
    const int bx = g_ScreenWidth > 800 ? 630 : 500;
    io_.Box(bx - 1, y - 1, bx + 1 + (30 * g_ScreenWidth) / std::max(1, g_ScreenHeight), y + 31, Rgb(155, 155, 155),
            false);
    const auto& r = p.lastDrawRect;  // x1, x2, y1, y2
    // The draw rectangle may be stored flipped, so min and max order each axis before dividing by
    // scale_.
    const double x1 = std::min(r[0], r[1]) / static_cast<double>(scale_);
    const double x2 = std::max(r[0], r[1]) / static_cast<double>(scale_);
    const double y1 = std::min(r[2], r[3]) / static_cast<double>(scale_);
    const double y2 = std::max(r[2], r[3]) / static_cast<double>(scale_);
    const int left = static_cast<int>(bx + x1), top = static_cast<int>(y + y1);
    const int right = static_cast<int>(bx + 1 + x2), bottom = static_cast<int>(y + 1 + y2);
    // A translucent fill first, then an opaque outline over it; the blend goes back to 0,255 for
    // the text that follows.
    io_.SetBlend(1, 120);
    io_.Box(left, top, right, bottom, Rgb(205, 105, 105), true);
    io_.SetBlend(0, 255);
    io_.Box(left, top, right, bottom, Rgb(255, 105, 105), false);
}

void PictureListScreen::DrawFreeTransformEntry(Game_Picture& p, int y) {
    int corner[8];
    for (int i = 0; i < 8; ++i) corner[i] = CurrentValue(p, i);
    io_.Text(0, y, Rgb(255, 255, 255),
             FormatString(LocalizeText("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"), p.number,
                          corner[0], corner[1], corner[2], corner[3], corner[4], corner[5], corner[6], corner[7],
                          LocalizeText("自由変形:"), p.imageFile.c_str()));
    // The free-transform map has a fixed place at x 550 and is not shifted for wide screens.
    io_.Box(549, y - 1, 591, y + 31, Rgb(155, 155, 155), false);
    int px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        // Corner i sits at values 2i and 2i+1, divided by scale_ with integer division.
        px[i] = 550 + corner[2 * i] / scale_;
        py[i] = y + corner[2 * i + 1] / scale_;
    }
    io_.SetBlend(1, 255);
    // The corners run top-left, top-right, bottom-left, bottom-right, so triangles 0-1-2 and 3-1-2
    // cover the quad, and the outline goes 0, 1, 3, 2 back to 0.
    io_.Triangle(px[0], py[0], px[1], py[1], px[2], py[2], Rgb(105, 55, 55));
    io_.Triangle(px[3], py[3], px[1], py[1], px[2], py[2], Rgb(105, 55, 55));
    io_.SetBlend(0, 255);
    const int line = Rgb(255, 105, 105);
    io_.Line(px[0], py[0], px[1], py[1], line);
    io_.Line(px[1], py[1], px[3], py[3], line);
    io_.Line(px[3], py[3], px[2], py[2], line);
    io_.Line(px[2], py[2], px[0], py[0], line);
}

void PictureListScreen::DrawEntry(Game_Picture& p, int y) {
    if (p.freeTransform) {
        DrawFreeTransformEntry(p, y);
    } else {
        DrawPlainEntry(p, y);
    }
    const int R = rowHeight_;
    // The delay shows only while another command waits behind the first.
    const int delay = p.delayedCommands.size() >= 2 ? p.delayedCommands.front().framesLeft : 0;
    const int grey = Rgb(220, 220, 220);
    io_.Text(0, y + R, grey,
             FormatString(LocalizeText("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                          io_.PictureProperty(p.number, 5), io_.PictureProperty(p.number, 6),
                          io_.PictureProperty(p.number, 11), io_.PictureProperty(p.number, 12),
                          std::max(0, p.framesLeft), delay));
    const std::string shown = StampText(p.lastShown, " Ev");
    const std::string moved = StampText(p.lastMoved, " MapEv");
    io_.Text(0, y + 2 * R, grey,
             FormatString(LocalizeText("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"), shown.c_str(),
                          moved.c_str()));
    // A separator under the entry, ending 30 pixels short of the right edge and never past x 770.
    io_.Line(0, y + 3 * R + 4, std::min(g_ScreenWidth - 30, 770), y + 3 * R + 4, Rgb(127, 127, 255));
}

void PictureListScreen::DrawPage() {
    const int R = rowHeight_;
    io_.SetBlend(1, 190);
    // Dims everything already drawn behind the list rather than clearing it.
    io_.Box(0, 0, g_ScreenWidth, g_ScreenHeight, Rgb(0, 0, 0), true);
    io_.SetBlend(0, 255);
    io_.Text(0, 0, Rgb(255, 255, 111),
             LocalizeText("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"));
    // Below 30 pixels per scale step the small maps would divide by zero.
    scale_ = std::max(1, g_ScreenHeight / 30 / std::max(1, g_ScreenScale));

    const int tableSize = g_PictureTable.Count();
    // Without the filter, the first entry is the page number times the page size. With it, the
    // walk stops just past the entry that completes the earlier pages. For page 1 of size 2, with
    // entries 1, 4 and 6 passing, start ends at 5 and the draw loop finds 6.
    int start = page_ * perPage_;
    if (filter_) {
        start = 0;
        for (int counted = 0; counted < page_ * perPage_ && start < tableSize; ++start) {
            if (Passes(start)) ++counted;
        }
    }
    // end stays at tableSize when the table runs out first, and becomes one past the last drawn
    // index when the screen fills 28 pixels above its bottom.
    int y = 2 * R, drawn = 0, end = tableSize;
    for (int i = start; i < tableSize; ++i) {
        if (filter_ && !Passes(i)) continue;
        ++drawn;
        DrawEntry(g_PictureTable.At(i), y);
        y += 4 * R;
        if (y >= g_ScreenHeight - 28) {
            end = i + 1;
            break;
        }
    }
    io_.Text(0, y, Rgb(255, 255, 111),
             FormatString(LocalizeText("■■■■  %d / %d ■■■■"), std::min((page_ + 1) * perPage_, count_), count_));

    // With nothing listed, the scroll bar divides by 1 instead of 0.
    const int n = count_ == 0 ? 1 : count_;
    io_.SetBlend(1, 190);
    const int outline = Rgb(225, 225, 255), thumb = Rgb(125, 125, 255);
    // Widths above 640 and below 800 get no scroll bar. Unfiltered, with 20 entries and entries
    // 5..9 drawn, the thumb on the 470-pixel track runs from y 122 to 240.
    if (g_ScreenWidth <= 640) {
        io_.Box(620, 5, 636, 475, outline, false);
        io_.Box(620, (end - drawn) * 470 / n + 5, 636, end * 470 / n + 5, thumb, true);
    } else if (g_ScreenWidth >= 800) {
        const int h = g_ScreenHeight - 10;
        io_.Box(780, 5, 796, g_ScreenHeight - 5, outline, false);
        io_.Box(780, (end - drawn) * h / n + 5, 796, end * h / n + 5, thumb, true);
    }
    io_.SetBlend(0, 255);
    io_.Present();
    // Each redraw restarts the hold counts, so a held input waits another 12 frames before the
    // next turn.
    holdForward_ = 0;
    holdBack_ = 0;
}

void PictureListScreen::Run() {
    InputManager& in = g_InputManager;
    mouseX_ = in.mouseX;
    mouseY_ = in.mouseY;
    // The filter is chosen by Shift or by mouse button 2 held at the moment of opening.
    filter_ = in.modShift != 0 || in.mouseHeld[2] != 0;
    DxSetDrawBrightness(255, 255, 255);
    rowHeight_ = PictureListRowHeight();
    SetDebugFont();
    count_ = CountListed();
    perPage_ = PictureListPageSize(rowHeight_);
    // Clamps the remembered page to the last page: 12 entries at 5 per page allow up to page 2.
    // With no entries, (0-1)/perPage_ truncates to 0.
    page_ = std::min(g_PictureListPage, (count_ - 1) / perPage_);
    DrawPage();
    // When the screen does not wait for the player, the one drawn page is kept and the font
    // restored right away.
    if (!ListScreenWaitsForPlayer()) {
        g_PictureListPage = page_;
        DxSetDefaultFontSize(g_SystemState.baseFontSize);
        return;
    }

    for (;;) {
        // A nonzero result ends the main loop and returns without saving the page or restoring the
        // font size.
        if (io_.ProcessMessages() != 0) {
            g_GameState.mainLoopState = -1;
            return;
        }
        io_.UpdateInput();
        // Counts as a forward request: a fresh down press or the wheel turned down.
        const bool next = in.dir4Pressed == 2 || in.mouseWheel <= -1;
        int closeAt = -1;
        // Decision or button 0 turns forward and closes on the last page, storing page 0. Down or
        // the wheel does nothing on the last page.
        if (in.decisionPressed != 0 || in.mousePressed[0] != 0 || next) {
            if (HasNextPage()) {
                TurnForward();
            } else if (!next) {
                closeAt = 0;
            }
        }
        const bool downHeld = in.dir4 == 2;
        // Holding decision, button 0 or down repeats the turn after 12 frames; a held decision
        // also closes on the last page, a held down does not.
        holdForward_ = (in.decision != 0 || in.mouseHeld[0] != 0 || downHeld) ? holdForward_ + 1 : 0;
        if (closeAt < 0 && holdForward_ > 12) {
            if (HasNextPage()) {
                TurnForward();
            } else if (!downHeld) {
                closeAt = 0;
            }
        }
        // Back turns and closing are skipped in a frame that has already decided to close.
        if (closeAt < 0) {
            if (in.dir4Pressed == 8 || in.mouseWheel >= 1) TurnBack();
            holdBack_ = in.dir4 == 8 ? holdBack_ + 1 : 0;
            if (holdBack_ > 12) TurnBack();
            // Ctrl, cancel or mouse button 1 closes and remembers the current page.
            if (in.modCtrlPressed != 0 || in.cancel != 0 || in.mouseHeld[1] != 0) closeAt = page_;
        }
        if (closeAt >= 0) {
            g_PictureListPage = closeAt;
            DxSetDefaultFontSize(g_SystemState.baseFontSize);
            return;
        }
        // The loop runs about once every 16 milliseconds.
        io_.Wait(16);
    }
}

}  // namespace

// Rows are 9 pixels only for 16-pixel tiles at screen scale 1.
int PictureListRowHeight() { return g_TileSize == 16 && g_ScreenScale == 1 ? 9 : 10; }

int PictureListPageSize(int rowHeight) {
    // Two rows of heading and 28 pixels of footer are taken off before dividing by four rows per
    // entry: a 480-high screen with 10-pixel rows gives 432 / 40 = 10 entries.
    const int r = std::max(1, rowHeight);
    // A screen too low for one entry still lists one per page.
    return std::max(1, (g_ScreenHeight - 2 * r - 28) / (4 * r));
}

void ShowPictureListScreen() {
    // Outside test play the screen never opens.
    if (g_TestPlay == 0) return;
    PictureListScreen screen;
    screen.Run();
}
