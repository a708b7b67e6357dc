/*
 * Shows the game's list of choices in a frame built from nine skin cells, with a blinking,
 * animated cursor, and passes the picked index back through GameState. Update runs once per frame.
 * It first advances the blink and cursor counters. It then waits while a message window differs or
 * the start delay runs, and fades the frame in or out. While active it reads keys and mouse;
 * otherwise it opens when choiceLines appear, calling StartChoices to measure the text and then
 * ResetPosition to place it. Draw paints the frame, cursor and text at the rectangles from
 * FrameRect and CursorRect. Close hands the result over and clears the choice state in GameState.
 */
#include "presentation/choice_window.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "data/files/basic_data.h"
#include "input/input_manager.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "presentation/graphic_cache.h"
#include "presentation/window_skin.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// These codes reach FinishChoice as cursor + 2, so left, right and forced closes report 100, 101
// and 102.
constexpr int kLeftResult = 98;
constexpr int kRightResult = 99;
constexpr int kForcedResult = 100;

// Kept at least 1 so the divisions by the scale in ResetPosition and CursorRect never divide by
// zero.
int Scale() { return std::max(1, g_ScreenScale); }

struct SkinGrid {
    int image;  // -1 when it did not load
    int cellWidth;
    int cellHeight;
};

// A skin image cut into 3 columns and `rows` rows; the cells are 0 by 0 when it did not load.
SkinGrid LoadSkinGrid(const std::string& name, int rows, std::vector<int>& cells) {
    // Cell size comes from the whole image. For example, a 96 by 72 image with 3 rows gives 32 by
    // 24 cells. If rows exceed the image height, the integer division yields a cell height of 0.
    SkinGrid grid{LoadDividedGraphic(3, rows, &cells, 0, name), 0, 0};
    if (grid.image != -1) {
        int w = 0, h = 0;
        DxGetImageSize(grid.image, &w, &h);
        grid.cellWidth = w / 3;
        grid.cellHeight = h / rows;
    }
    return grid;
}

// Index into the per-tile-size offset tables of FrameRect and CursorRect; any other size, 16
// included, uses index 0.
int TileClass() {
    switch (g_TileSize) {
        case 48: return 3;
        case 40: return 2;
        case 32: return 1;
        default: return 0;
    }
}

// Slots of choiceSounds: decision 0, cursor 1, cancel 2.
void PlaySe(int which) { g_SoundManager.PlaySeByIndex(g_SystemState.choiceSounds[static_cast<size_t>(which)]); }
constexpr int kDecisionSe = 0;
constexpr int kCursorSe = 1;
constexpr int kCancelSe = 2;

// Nine cells first..first + 8 of `cells` (row order) stretched over (l, t)..(r, b) in game pixels;
// corners keep the cell size. Only cells the list holds are drawn.
void DrawNineCells(const std::vector<int>& cells, size_t first, int cw, int ch, int l, int t, int r, int b) {
    const int s = Scale();
    auto cell = [&](int k, int x1, int y1, int x2, int y2) {
        // Positions k run 1..9 over the 3 by 3 grid, so with first 1 the list's element 0 is never
        // drawn, and the cursor frame n starts at 9n + 1.
        const size_t index = first + static_cast<size_t>(k) - 1;
        if (index >= cells.size()) return;
        DxDrawImageStretched(x1 * s, y1 * s, x2 * s, y2 * s, cells[index], 1);
    };
    cell(1, l, t, l + cw, t + ch);
    cell(3, r - cw, t, r, t + ch);
    cell(2, l + cw, t, r - cw, t + ch);
    cell(4, l, t + ch, l + cw, b - ch);
    cell(6, r - cw, t + ch, r, b - ch);
    cell(5, l + cw, t + ch, r - cw, b - ch);
    cell(7, l, b - ch, l + cw, b);
    cell(9, r - cw, b - ch, r, b);
    cell(8, l + cw, b - ch, r - cw, b);
}

}  // namespace

ChoiceWindow::ChoiceWindow() {
    text.choiceMode = true;
    LoadSkin();
}

ChoiceWindow::~ChoiceWindow() { ReleaseImages(); }

void ChoiceWindow::ReleaseImages() {
    // The set below is seeded with cursorImage, so that handle is skipped again if it also sits in
    // cursorCells.
    if (cursorLoaded) {
        DxDeleteHandle(cursorImage, 0);
        cursorLoaded = false;
    }
    // The cursor list starts with the whole cursor image: each handle is deleted once.
    std::set<int> deleted{cursorImage};
    for (const std::vector<int>* list : {&frameCells, &cursorCells}) {
        for (int handle : *list) {
            if (deleted.insert(handle).second) DxDeleteHandle(handle, 0);
        }
    }
    frameCells.clear();
    cursorCells.clear();
}

void ChoiceWindow::LoadSkin() {
    // Releasing first keeps a reload from leaking the previous skin's handles.
    ReleaseImages();
    const std::string frameName = WindowSkinName(1);
    const std::string cursorName = WindowSkinName(2);
    cursorFrames = WindowSkinFrames(2);

    const SkinGrid frame = LoadSkinGrid(frameName, 3, frameCells);
    frameLoaded = frame.image != -1;
    frameCellWidth = frame.cellWidth;
    frameCellHeight = frame.cellHeight;

    // Each cursor animation frame is a block of 3 rows stacked below the last, so the image is cut
    // into 3 × frames rows.
    const SkinGrid cursor = LoadSkinGrid(cursorName, 3 * cursorFrames, cursorCells);
    cursorImage = cursor.image;
    cursorLoaded = cursor.image != -1;
    cursorCellWidth = cursor.cellWidth;
    cursorCellHeight = cursor.cellHeight;
    // A zero cell height means more rows were asked for than the image has pixels; this is
    // reported, but loading still goes on.
    if (cursorLoaded && cursorCellHeight == 0) {
        ReportError(LocalizeText("システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                    LocalizeText("選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                    LocalizeText("「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
    }
}

bool ChoiceWindow::Measured(int line) const {
    // Out of range for negative cursors and for lines past the measured arrays.
    return line >= 0 && static_cast<size_t>(line) < text.lineHeights.size() &&
           static_cast<size_t>(line) < text.lineTops.size();
}

bool ChoiceWindow::Selectable(int line) const {
    // Lines the measuring run did not reach cannot be chosen.
    return Measured(line) && text.lineHeights[static_cast<size_t>(line)] != 0;
}

void ChoiceWindow::StepToSelectable(int step, bool moveFirst) {
    const int count = g_GameState.choiceCount;
    if (count < 1) return;
    int line = cursor;
    if (moveFirst) line = ((line + step) % count + count) % count;
    for (int tries = 0; tries < count && !Selectable(line); ++tries) line = ((line + step) % count + count) % count;
    // After count tries with nothing selectable, the cursor keeps its old line unless it was told
    // to move first.
    if (Selectable(line) || moveFirst) cursor = line;
}

void ChoiceWindow::Update() {
    GameState& game = g_GameState;
    const SystemState& sys = g_SystemState;
    const InputManager& input = g_InputManager;

    // The phase steps by 3 through 0..139, so alpha rises and falls between 185 and 255; each
    // cursor frame lasts 5 ticks.
    blinkPhase = (blinkPhase + 3) % 140;
    blinkAlpha = std::abs(blinkPhase - 70) + 185;
    cursorCounter = (cursorCounter + 1) % (5 * cursorFrames);

    // Choices of a message run only while it is fully shown; others only while no message is.
    if (game.messageWindowBytes[0] != game.windowBytes[0]) {
        game.choiceWindowValue = -1;
        return;
    }
    if (startDelay > 0) {
        // The delay drains three times faster once the window is fully opaque; text does not
        // advance during it.
        startDelay -= opacity == 255 ? 3 : 1;
        return;
    }
    text.Advance();
    // Fades in by 64 (64, 128, 192, 255) and out by 60 per frame.
    if (positioned != 0 && frameMode != 0) {
        opacity = std::min(opacity + 64, 255);
    } else {
        opacity = std::max(opacity - 60, 0);
    }

    if (active) {
        if (!text.IsFullyShown()) return;
        // Without bit 4 the forced close reports the current cursor instead of kForcedResult.
        if (game.forceCloseChoices != 0) {
            if (game.choiceExtraBranches & 4) cursor = kForcedResult;
            Close();
            return;
        }
        // A repeat value of 8 steps the cursor by -1 and 2 steps it by +1, wrapping.
        if (input.dir4Repeat == 8) {
            if (game.choiceCount >= 1) {
                StepToSelectable(-1, true);
                PlaySe(kCursorSe);
            }
        } else if (input.dir4Repeat == 2) {
            if (game.choiceCount >= 1) {
                StepToSelectable(1, true);
                PlaySe(kCursorSe);
            }
        }

        // Every check runs, so inputs of one frame each play their sound; the first close hands over
        // the result (a closed window has no requester left).
        if (input.decisionPressed) {
            Close();
            PlaySe(kDecisionSe);
        }
        if (game.choiceCancelIndex != -1 && input.cancelPressed) {
            cursor = game.choiceCancelIndex;
            Close();
            PlaySe(kCancelSe);
        }
        // Bits 1 and 2 of choiceExtraBranches enable the left and right results.
        if ((game.choiceExtraBranches & 1) && input.dirPressed[2]) {
            cursor = kLeftResult;
            Close();
            PlaySe(kCancelSe);
        }
        if ((game.choiceExtraBranches & 2) && input.dirPressed[3]) {
            cursor = kRightResult;
            Close();
            PlaySe(kCancelSe);
        }

        if (sys.messageMouseInput == 1) {
            const int t = g_TileSize;
            // The hover band is shrunk by 40% of a tile on each side. For example, with tile 32, m
            // is 12 and x must lie between x + 9 and x + width + 2.
            const int m = t * 4 / 10;
            const bool tile16 = GameSettingByte(kBasicTileSize) == 16;
            const int e = tile16 ? -9 : 14;
            const int lines = std::min(game.choiceCount, static_cast<int>(text.lineTops.size()));
            if (input.mouseX > x - 3 + m && input.mouseX < x + width + e - m) {
                for (int i = 0; i < lines; ++i) {
                    if (!Selectable(i)) continue;
                    const int top = y + 1 + m + text.lineTops[static_cast<size_t>(i)];
                    if (input.mouseY > top && input.mouseY < top + text.lineHeights[static_cast<size_t>(i)]) {
                        cursor = i;
                        break;
                    }
                }
            }
            // A left click closes with whatever line the cursor holds, even when the pointer is
            // over no line.
            if (input.mousePressed[0]) {
                Close();
                PlaySe(kDecisionSe);
            }
            if (input.mousePressed[1] && game.choiceCancelIndex != -1) {
                cursor = game.choiceCancelIndex;
                Close();
                PlaySe(kCancelSe);
            }
        }
        // Published every active frame; after a close this is the reported result.
        game.choiceWindowValue = cursor;
        return;
    }

    if (!game.choiceLines.empty()) {
        active = true;
        game.windowOpen = 1;
        positioned = 1;
        // The start delay may be replaced by messageWait inside StartChoices.
        startDelay = 4;
        StartChoices();
        ResetPosition();
        return;
    }
    // Clears windowOpen once, on the first idle frame after the window was shown.
    if (positioned != 0) {
        positioned = 0;
        game.windowOpen = 0;
    }
    game.choiceWindowValue = -1;
}

void ChoiceWindow::StartChoices() {
    GameState& game = g_GameState;
    SystemState& sys = g_SystemState;
    // The initial cursor applies to one choice only.
    cursor = sys.choiceInitialCursor;
    sys.choiceInitialCursor = 0;
    // Clamped into 0..count-1; with no choices it ends at 0.
    if (cursor >= game.choiceCount) cursor = game.choiceCount - 1;
    if (cursor < 0) cursor = 0;
    if (game.messageWindowBytes[0] != 0) startDelay = sys.messageWait;
    if (!game.choiceLines.empty()) {
        text.preparedSource.clear();
        text.sourceText = game.choiceLines;
    }
    const bool instant = text.instant;
    // Drawing with instant set measures every line at once, filling lineTops, lineHeights and
    // lineWidths; the caller's setting is restored afterwards.
    text.instant = true;
    text.Draw(false, 0, 1.0, 1.0);
    text.instant = instant;
    // When nothing was measured, the window closes at once and reports the cancel index.
    if (text.lineTops.empty()) {
        cursor = game.choiceCancelIndex;
        Close();
        game.choiceWindowValue = cursor;
        return;
    }
    // Moves to the first selectable line at or after the cursor.
    StepToSelectable(1, false);
    const int widest = text.lineWidths.empty() ? 0 : *std::max_element(text.lineWidths.begin(), text.lineWidths.end());
    const int bottom = text.lineTops.back() + (text.lineHeights.empty() ? 0 : text.lineHeights.back());
    // Data older than version 230 pads the size by 26; newer data adds margins in FrameRect
    // instead.
    const int pad = GameDataVersion() >= 230 ? 0 : 26;
    width = widest + pad;
    height = bottom + pad;
}

void ChoiceWindow::ResetPosition() {
    const SystemState& sys = g_SystemState;
    const int s = Scale();
    // 0 hides the frame and 1 shows it; any other value keeps the previous frame mode.
    if (sys.choiceShown == 0) {
        frameMode = 0;
        opacity = 0;
    } else if (sys.choiceShown == 1) {
        frameMode = 1;
    }
    // Defaults to a centre 10 tiles across and a vertical centre at 170 / scale.
    const int centre = sys.messageLayout[3] == -1 ? 10 * g_TileSize : sys.messageLayout[3];
    x = centre - width / 2;
    y = sys.messageLayout[4] == -1 ? 170 / s - height / 2 : sys.messageLayout[4];
    if (GameDataVersion() >= 230) {
        // Text origins are in screen pixels, so game coordinates are multiplied by the scale.
        text.originX = static_cast<float>(x * s);
        text.originY = static_cast<float>((y + sys.choiceMarginY) * s);
    } else {
        const int m = g_TileSize * 4 / 10 + 2;
        text.originX = static_cast<float>((x + m) * s);
        text.originY = static_cast<float>((y + m) * s);
    }
    positioned = 1;
}

ChoiceWindow::Rect ChoiceWindow::FrameRect() const {
    const SystemState& sys = g_SystemState;
    if (GameDataVersion() >= 230) {
        return Rect{x - sys.choiceMarginX, y, x + width + sys.choiceMarginX, y + height + 2 * sys.choiceMarginY};
    }
    static const int kRight[4] = {-8, 3, 13, 16};
    static const int kBottom[4] = {-10, 2, 8, 12};
    // Before version 228, tile class 2 extends the bottom by 2 instead of 8.
    static const int kBottomBefore228[4] = {-10, 2, 2, 12};
    const int k = TileClass();
    const int bottom = GameDataVersion() >= 228 ? kBottom[k] : kBottomBefore228[k];
    // For example, tile 32 is class 1, so the frame's right edge is x + width + 3 and its bottom
    // is y + height + 2.
    return Rect{k == 0 ? x - 1 : x, y, x + width + kRight[k], y + height + bottom};
}

ChoiceWindow::Rect ChoiceWindow::CursorRect() const {
    // An empty rectangle when the cursor's line was never measured.
    if (!Measured(cursor)) return Rect{};
    const SystemState& sys = g_SystemState;
    const int top = text.lineTops[static_cast<size_t>(cursor)];
    const int lineHeight = text.lineHeights[static_cast<size_t>(cursor)];
    if (GameDataVersion() >= 230) {
        const int s = Scale();
        // The side overhang is capped at 4 game pixels before dividing by the scale.
        const int p = std::min(sys.choiceMarginX, 4) / s;
        const int q = 3 / s;
        return Rect{x - p, y + sys.choiceMarginY + top - q, x + width + p, y + sys.choiceMarginY + top + lineHeight + q};
    }
    static const int kLeft[4] = {-3, -8, -8, -13};
    static const int kRight[4] = {-9, 3, 13, 21};
    const int k = TileClass();
    const int m4 = g_TileSize * 4 / 10;
    const int m2 = g_TileSize * 2 / 10;
    // For example, tile 32 gives m4 12, m2 6 and class 1, so the cursor runs from x + 10 to x +
    // width - 9.
    return Rect{x + m2 + m4 + kLeft[k], y + m4 + top + (k == 0 ? 1 : 0), x + width - m4 + kRight[k],
                y + m4 + top + lineHeight + 3};
}

void ChoiceWindow::Draw() {
    if (positioned == 0) return;
    if (opacity > 0 && frameLoaded) {
        // Blend mode 0 when opaque, otherwise blending at the current opacity.
        DxSetBlendMode(opacity == 255 ? 0 : 1, opacity);
        const Rect r = FrameRect();
        DrawNineCells(frameCells, 1, frameCellWidth, frameCellHeight, r.left, r.top, r.right, r.bottom);
    }
    // A line the measuring run did not reach gets no cursor.
    if ((frameMode == 0 || opacity == 255) && Measured(cursor) && cursorLoaded) {
        // The blend mode is the configured cursor drawing setting plus one, at the blinking alpha.
        DxSetBlendMode(g_SystemState.choiceCursorDrawing + 1, blinkAlpha);
        // A counter left from a skin with more frames must not read past the cells.
        const int frame = std::clamp(cursorCounter / 5, 0, cursorFrames - 1);
        const Rect r = CursorRect();
        DrawNineCells(cursorCells, static_cast<size_t>(9 * frame + 1), cursorCellWidth, cursorCellHeight, r.left,
                      r.top, r.right, r.bottom);
    }
    DxSetBlendMode(0, 255);
    if (startDelay <= 0) text.Draw(true, 0, 1.0, 1.0);
}

void ChoiceWindow::Close() {
    GameState& game = g_GameState;
    text.sourceText.clear();
    active = false;
    positioned = 0;
    // The requester receives cursor + 2, so choice 0 arrives as 2; nothing is sent when no
    // requester is recorded.
    if (game.choiceRequesterKind != -1) game.FinishChoice(cursor + 2);
    game.choiceLines.clear();
    game.RequestChoice(-1, nullptr);
    game.windowOpen = 0;
    game.forceCloseChoices = 0;
    game.forceCloseMessage = 0;
    opacity = 0;
    // Marks 1 when a message window is present, 0 otherwise.
    game.messageWindowBytes[1] = game.messageWindowBytes[0] != 0 ? 1 : 0;
}
