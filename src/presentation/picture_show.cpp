// The show commands of one picture: an image, movie, screenshot, shape or window frame; an image
// laid into four corners; a text.
#include <algorithm>
#include <cmath>
#include <string>

#include "data/files/basic_data.h"
#include "kit/kit.h"
#include "kit/movie.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "presentation/game_picture.h"
#include "presentation/picture_change.h"
#include "presentation/picture_image_cache.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/system_state.h"

using namespace picture_change;

namespace {

// Cells the kit can hold at once, counting every image handle.
constexpr int64_t kMostKitImages = 32000;
// The check refuses equality too: 100 by 100 is refused, 99 by 101 (9999 cells) passes.
constexpr int64_t kMostCells = 10000;


// False when the picture cannot show this many cells; it is then erased.
bool CheckDivisions(Game_Picture& p, int& divX, int& divY) {
    // Divisions below 1 are reported only in test play; either way they are raised to 1 and the
    // show goes on.
    if (divX < 1 || divY < 1) {
        if (g_TestPlay == 1) {
            ReportError(FormatString(LocalizeText("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"), p.number,
                                     divX, divY),
                        LocalizeText("ディレイを使用していた場合は↓と位置が変わることがあります"), BuildProcessingPointText());
        }
        divX = std::max(divX, 1);
        divY = std::max(divY, 1);
    }
    // In 64 bits: 65,536 x 65,536 must not wrap to 0 and pass.
    const int64_t cells = int64_t{divX} * divY;
    if (cells >= kMostCells) {
        ReportError(FormatString(LocalizeText("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"), p.number, divX,
                                 divY),
                    LocalizeText("このピクチャは表示されません。分割数は1万個以内にしてください！"), BuildProcessingPointText());
        p.erased = true;
        return false;
    }
    // The kit's handles plus the new cells must stay under 32000: with 31990 handles, a 4 by 4
    // picture gives 32006 and is refused.
    if (DxGetImageHandleCount() + cells >= kMostKitImages) {
        ReportError(LocalizeText("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
                    BuildProcessingPointText(), "");
        p.erased = true;
        return false;
    }
    return true;
}

// The number after position `at`, or 0 past the end.
int NumberAt(const std::string& s, size_t at) { return at < s.size() ? CAtoi(s.c_str() + at) : 0; }

// "<CUT/Xa-b/Yc-d>rest": the rectangle, then the name becomes rest.
void ReadCut(Game_Picture& p, std::string& name) {
    // Worked case "<CUT/X10-50/Y0-20>a.png": a is read at 6 (10), b after the first dash past it
    // (50), c after "/Y" (0), d after the next dash (20); cutX 10, width 40, cutY 0, height 20,
    // and the name becomes "a.png". A missing piece reads 0.
    const size_t aAt = 6;
    const int a = NumberAt(name, aAt);
    const size_t dashB = name.find('-', aAt + 1);
    const int b = dashB == std::string::npos ? 0 : NumberAt(name, dashB + 1);
    const size_t slashY = name.find("/Y", aAt);
    const size_t cAt = slashY == std::string::npos ? std::string::npos : slashY + 2;
    const int c = cAt == std::string::npos ? 0 : NumberAt(name, cAt);
    const size_t dashD = cAt == std::string::npos ? std::string::npos : name.find('-', cAt + 1);
    const int d = dashD == std::string::npos ? 0 : NumberAt(name, dashD + 1);
    p.cutX = a;
    // The width is b minus a; a reversed cut gives a negative size here, which ClampCut later
    // raises to 1.
    p.cutWidth = SaturateToInt32(int64_t{b} - a);
    p.cutY = c;
    p.cutHeight = SaturateToInt32(int64_t{d} - c);
    p.cutEnabled = 1;
    const size_t close = name.find('>');
    // Without a closing '>', the name is kept whole.
    if (close != std::string::npos) name = name.substr(close + 1);
}

void ClampCut(Game_Picture& p) {
    // A cut starting before the cell, or reversed ("<CUT/X10-5..."), would give negative sizes to
    // everything that measures the picture: the start stays inside the cell, the size is 1 or more.
    p.cutX = std::max(std::min(p.cutX, p.cellWidth - 1), 0);
    p.cutY = std::max(std::min(p.cutY, p.cellHeight - 1), 0);
    // For a 64-wide cell and "<CUT/X10-5": cutX stays 10, width -5 is first capped at 54 and then
    // raised to 1. A cutX of 100 becomes 63, leaving a width of 1.
    p.cutWidth = std::max(std::min(p.cutWidth, std::max(p.cellWidth - p.cutX, 1)), 1);
    p.cutHeight = std::max(std::min(p.cutHeight, std::max(p.cellHeight - p.cutY, 1)), 1);
    // Shrinking the cell to the cut makes everything that measures the picture use the cut size.
    p.cellWidth = std::min(p.cellWidth, p.cutWidth);
    p.cellHeight = std::min(p.cellHeight, p.cutHeight);
}

// The source of a picture that is not sized: a cut, a screenshot or a file. False: erased.
bool LoadUnsizedSource(Game_Picture& p, int divX, int divY, std::string& name) {
    bool loaded = false;
    // When the text after '>' still starts with "<" (a cut of a screenshot), the cut values stay
    // and the name falls through to the screenshot or file paths below.
    if (name.starts_with("<CUT/X") && name.size() >= 14) {
        ReadCut(p, name);
        if (!name.starts_with("<")) {
            if (!p.LoadPictureImage(divX, divY, name)) return false;
            loaded = true;
        }
    }
    if (!loaded) {
        if (name.starts_with("<SCREENSHOT>")) {
            // When the capture returns 1, the cached screenshot image is cut again before this
            // picture loads it.
            p.screenshotSource = 2;
            g_SystemState.screenshotRefresh = 1;
            if (g_SystemState.CaptureScreen(2) == 1) ReloadChangedPictureImage(name);
            p.LoadPictureImage(divX, divY, name);
        } else if (!p.LoadPictureImage(divX, divY, name)) {
            return false;
        }
    }
    // The callers set cutEnabled to 0 before loading, so only a cut read on this show is clamped.
    if (p.cutEnabled != 0) ClampCut(p);
    return true;
}

// The shape of a sized picture named "<...": false (reported) when no shape has the name.
bool ReadShape(Game_Picture& p, const std::string& name) {
    if (name.starts_with("<SQUARE>")) {
        p.shapeKind = 0;
    } else if (name.starts_with("<LINE>")) {
        p.shapeKind = 1;
    } else if (name.starts_with("<CIRCLE>")) {
        p.shapeKind = 2;
    } else if (name.starts_with("<TRI-")) {
        p.shapeKind = 3;
        const std::string direction = name.substr(5);
        static const char* const kDirections[] = {"DOWN>", "LEFT>", "RIGHT>", "UP>"};
        int found = 0;
        // No direction is the start of another, so at most one matches: shapeParam is 1 for DOWN,
        // 2 LEFT, 3 RIGHT, 4 UP.
        for (int i = 0; i < 4; ++i) {
            if (direction.starts_with(kDirections[i])) found = i + 1;
        }
        // An unknown direction is reported but still returns true, so the triangle keeps its
        // earlier shapeParam.
        if (found != 0) {
            p.shapeParam = found;
        } else {
            ReportError(LocalizeText("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name,
                        BuildProcessingPointText());
        }
    } else if ((name.starts_with("<GRADX-") || name.starts_with("<GRADY-")) && name.size() == 15) {
        p.shapeKind = name[5] == 'X' ? 4 : 5;
        int value = 0;
        // The two three-digit groups make one six-digit value, and non-digits count as 0:
        // "<GRADY-911-119>" gives 911119.
        for (size_t at : {7u, 8u, 9u, 11u, 12u, 13u}) {
            const char c = name[at];
            value = value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
        }
        p.shapeParam = value;
    } else {
        ReportError(LocalizeText("[ピクチャ表示]対応する図形モードがありません　＞　") + name,
                    LocalizeText("選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                    BuildProcessingPointText());
        return false;
    }
    // "FRAME" anywhere in the name makes a square, circle or triangle unfilled; ShowFromFile sets
    // filled to 1 before reading the shape.
    if (p.shapeKind == 0 || p.shapeKind == 2 || p.shapeKind == 3) {
        if (name.find("FRAME") != std::string::npos) p.filled = 0;
    }
    return true;
}

// Corner mode ends at the corners' centre: the picture is placed by x, y again.
void LeaveCornerMode(Game_Picture& p) {
    if (!p.freeTransform) return;
    p.freeTransform = false;
    std::array<double, 8> now{};
    // During a running change the corners are taken where they are now, otherwise at their
    // targets. The centre averages the four x (even indexes) and four y (odd indexes): corners
    // (0,0), (100,0), (0,50), (100,50) give 50, 25.
    for (size_t k = 0; k < 8; ++k) now[k] = p.framesLeft > 0 ? CurrentCorner(p, k) : p.cornerTarget[k];
    p.cornerStart = now;
    p.x = p.xStart = 0.25 * (now[0] + now[2] + now[4] + now[6]);
    p.y = p.yStart = 0.25 * (now[1] + now[3] + now[5] + now[7]);
}

void TakeName(Game_Picture& p, const std::string& name, bool leaveCorners) {
    // Only a new name is given up in the cache and, when asked, leaves corner mode; the name is
    // registered again either way.
    if (name != p.imageFile) {
        RegisterPictureImageName(0, p.number, p.registeredName);
        if (leaveCorners) LeaveCornerMode(p);
    }
    p.imageFile = name;
    p.registeredName = p.imageFile;
    RegisterPictureImageName(-1, p.number, p.imageFile);
}

// Keeps the picture's place on screen when the anchor changes: the start moves by the offset
// difference at the start zoom.
void ShiftStartForAnchor(Game_Picture& p, int oldAnchor, int newAnchor) {
    int ox0 = 0, oy0 = 0, ox1 = 0, oy1 = 0;
    AnchorOffset(oldAnchor, p.cellWidth, p.cellHeight, ox0, oy0);
    AnchorOffset(newAnchor, p.cellWidth, p.cellHeight, ox1, oy1);
    // The offset difference is scaled by the start zoom in percent and truncated: a difference of
    // 32 at zoom 50 moves the start by 16.
    p.xStart = Coordinate(p.xStart - std::trunc((ox0 - ox1) * p.zoomXStart / 100));
    p.yStart = Coordinate(p.yStart - std::trunc((oy0 - oy1) * p.zoomYStart / 100));
}

// A show in corner mode moves the quad: by (x, y) when relative, else its centre to (x, y).
void MoveCorners(Game_Picture& p, int64_t x, int64_t y, bool relative) {
    int64_t dx = x, dy = y;
    // An absolute show moves the truncated centre of the start corners to (x, y): from centre (50,
    // 25) to (200, 100), every corner moves by +150 in x and +75 in y.
    if (!relative) {
        const auto cx = static_cast<int64_t>(0.25 * (p.cornerStart[0] + p.cornerStart[2] + p.cornerStart[4] +
                                                     p.cornerStart[6]));
        const auto cy = static_cast<int64_t>(0.25 * (p.cornerStart[1] + p.cornerStart[3] + p.cornerStart[5] +
                                                     p.cornerStart[7]));
        dx = x - cx;
        dy = y - cy;
    }
    for (size_t k = 0; k < 8; ++k) p.cornerTarget[k] = Coordinate(p.cornerStart[k] + static_cast<double>(k % 2 == 0 ? dx : dy));
}

void ColourStartFresh(Game_Picture& p, int colour) {
    // With the kKeepColour bit set, colourStart is left as it was.
    if ((colour & kKeepColour) == 0) p.colourStart = p.colour;
}

}  // namespace

void Game_Picture::ShowFromFile(const PictureShow& show, int opcode, const std::string& name) {
    // The stored opcode tells RunEntry whether to call this method as a file show or a sized show.
    if (show.delay >= 1) {
        Enqueue(*this, {.framesLeft = show.delay, .opcode = opcode, .show = show, .move = {}, .text = name, .trace = {}},
                0);
        return;
    }
    int divX = show.divX, divY = show.divY;
    const int x = show.x, y = show.y, pattern = show.pattern, opacity = show.opacity, blendFlags = show.blendFlags;
    const int duration = show.duration, zoomX = show.zoomX, zoomY = show.zoomY, angle = show.angle;
    const int anchor = show.anchor, colour = show.colour;
    const bool relative = show.relative;
    erased = blank = erasing = isText = false;
    isWindowFrame = opcode == kShowSized;
    filled = 1;
    screenshotSource = -1;
    cutEnabled = 0;
    ReleaseImages();
    nearestNeighbour = g_SystemState.systemValue123;
    // A window frame skips the division check: its image always loads as 3 by 3, and the divisions
    // asked for are stored as they are.
    if (!isWindowFrame && !CheckDivisions(*this, divX, divY)) return;

    int64_t px = x, py = y;
    ConvertForMap(*this, blendFlags, relative, {&px}, {&py});
    // Bit 0x200 tiles a frame; the low four bits are the blend mode.
    tileFrame = (blendFlags & 0x200) != 0;
    const int blend = blendFlags & 0xF;
    // A previousImageHandle of 0 marks a picture not shown before; the checks below use it to set
    // start values and to shift for the anchor.
    previousImageHandle = imageHandle;

    std::string source = name;
    if (isWindowFrame) {
        // A sized source whose name starts with "<" is a shape, not a file.
        if (source.starts_with("<")) {
            if (!ReadShape(*this, source)) {
                erased = true;
                return;
            }
        } else if (!LoadPictureImage(3, 3, source)) {
            erased = true;
            return;
        }
        this->divX = divX;
        this->divY = divY;
    } else {
        shapeKind = -1;
        if (!LoadUnsizedSource(*this, divX, divY, source)) {
            erased = true;
            return;
        }
    }
    // A handle that accepts a play call is a movie, and it is sent back to its start and played.
    if (DxPlayMovie(imageHandle, 1, 0) != -1) {
        DxSeekMovie(imageHandle, 0);
        DxPlayMovie(imageHandle, 1, 0);
    }
    // Passing true makes a new image leave corner mode, so freeTransform below holds only when the
    // same name is shown again.
    TakeName(*this, source, true);
    ApplyPendingFilters();
    CountDownTime();
    Rebase(*this, false, freeTransform);

    // In corner mode, x and y move the quad rather than the position.
    if (freeTransform) {
        MoveCorners(*this, px, py, relative);
    } else {
        this->x = Coordinate(static_cast<double>(px) + (relative ? xStart : 0));
        this->y = Coordinate(static_cast<double>(py) + (relative ? yStart : 0));
        if (previousImageHandle != 0) ShiftStartForAnchor(*this, this->anchor, anchor);
    }
    SetCommonTargets(*this, pattern, opacity, blend, angle, colour);
    SetZoomTargets(*this, zoomX, zoomY, false);
    this->anchor = static_cast<int16_t>(anchor);
    // For a picture not shown before, every start equals its target except opacity, which starts
    // at 0, so it fades in where it is placed.
    if (previousImageHandle == 0) {
        xStart = Coordinate(static_cast<double>(px));
        yStart = Coordinate(static_cast<double>(py));
        patternStart = pattern;
        opacityStart = 0;
        blendModeStart = blend;
        zoomXStart = this->zoomX;
        zoomYStart = this->zoomY;
        angleStart = this->angle;
        ColourStartFresh(*this, colour);
    }
    anchorStart = this->anchor;
    previousCellWidth = cellWidth;
    previousCellHeight = cellHeight;
    // When PatternTooLarge is true the show ends here, and framesLeft and duration keep their
    // earlier values.
    if (!isWindowFrame && PatternTooLarge(*this)) return;
    wrapOffsetX = wrapOffsetY = 0;
    framesLeft = this->duration = duration;
}

void Game_Picture::ShowFourCorners(const PictureShow& show, const std::string& name) {
    if (show.delay >= 1) {
        Enqueue(*this,
                {.framesLeft = show.delay, .opcode = kShowCorners, .show = show, .move = {}, .text = name, .trace = {}},
                0);
        return;
    }
    int divX = show.divX, divY = show.divY;
    const std::array<int, 8>& corners = show.corners;
    const int pattern = show.pattern, opacity = show.opacity, blendFlags = show.blendFlags, duration = show.duration;
    const int zoomX = show.zoomX, zoomY = show.zoomY, angle = show.angle, anchor = show.anchor, colour = show.colour;
    const bool relative = show.relative;
    // Coming from normal placement, the corners are seeded from the last drawn rectangle in the
    // order top-left, top-right, bottom-left, bottom-right, so relative corners offset from where
    // the picture was drawn.
    if (!freeTransform) {
        const auto& r = lastDrawRect;  // x1, x2, y1, y2
        cornerTarget = {r[0], r[2], r[1], r[2], r[0], r[3], r[1], r[3]};
        cornerStart = cornerTarget;
    }
    erased = blank = erasing = isText = isWindowFrame = false;
    shapeKind = -1;
    screenshotSource = -1;
    cutEnabled = 0;
    nearestNeighbour = g_SystemState.systemValue123;
    if (!CheckDivisions(*this, divX, divY)) return;

    std::array<int64_t, 8> c{};
    for (size_t k = 0; k < 8; ++k) c[k] = corners[k];
    // The four x corners and the four y corners go through the same map conversion as a single
    // position.
    ConvertForMap(*this, blendFlags, relative, {&c[0], &c[2], &c[4], &c[6]}, {&c[1], &c[3], &c[5], &c[7]});
    const int blend = blendFlags & 0xF;
    previousImageHandle = imageHandle;
    // Unlike ShowFromFile, the images are released after previousImageHandle is taken.
    ReleaseImages();

    std::string source = name;
    if (!LoadUnsizedSource(*this, divX, divY, source)) {
        erased = true;
        return;
    }
    // False: this show always ends in corner mode, so a new name must not leave it.
    TakeName(*this, source, false);
    ApplyPendingFilters();
    CountDownTime();
    Rebase(*this, false, true);
    const int oldAnchor = this->anchor;
    anchorStart = this->anchor;

    for (size_t k = 0; k < 8; ++k) {
        // Relative corners add to cornerStart, the seeded rectangle or the quad already shown.
        cornerTarget[k] = Coordinate(static_cast<double>(c[k]) + (relative ? cornerStart[k] : 0));
    }
    if (previousImageHandle != 0) ShiftStartForAnchor(*this, oldAnchor, anchor);
    // From data version 312, the angle target is kept, and angle and zoom are set straight to 0
    // and 100.
    SetCommonTargets(*this, pattern, opacity, blend, GameDataVersion() >= 312 ? kKeep : angle, colour);
    if (GameDataVersion() >= 312) {
        // Newer data lays the image into the corners as given: no turn, no zoom.
        this->angle = 0;
        this->zoomX = this->zoomY = 100;
    } else {
        SetZoomTargets(*this, zoomX, zoomY, false);
    }
    this->anchor = static_cast<int16_t>(anchor);
    if (previousImageHandle == 0) {
        // For a picture not shown before, start and target are both the given corners, so the quad
        // does not slide in.
        for (size_t k = 0; k < 8; ++k) cornerTarget[k] = cornerStart[k] = Coordinate(static_cast<double>(c[k]));
        patternStart = pattern;
        blendModeStart = blend;
        zoomXStart = this->zoomX;
        zoomYStart = this->zoomY;
        opacityStart = 0;
        // A kept angle starts at 0.
        angleStart = angle == kKeep ? 0 : angle;
        ColourStartFresh(*this, colour);
    }
    anchorStart = this->anchor;
    previousCellWidth = cellWidth;
    previousCellHeight = cellHeight;
    if (PatternTooLarge(*this)) return;
    // Set last, so this show's steps above ran in the mode the picture was in before.
    freeTransform = true;
    wrapOffsetX = wrapOffsetY = 0;
    framesLeft = this->duration = duration;
}

void Game_Picture::ShowText(const PictureShow& show, const std::string& shownText) {
    if (show.delay >= 1) {
        Enqueue(*this,
                {.framesLeft = show.delay, .opcode = kShowText, .show = show, .move = {}, .text = shownText, .trace = {}},
                0);
        return;
    }
    const int x = show.x, y = show.y, pattern = show.pattern, opacity = show.opacity, blendFlags = show.blendFlags;
    const int duration = show.duration, zoomX = show.zoomX, zoomY = show.zoomY, angle = show.angle;
    const int anchor = show.anchor, colour = show.colour;
    const bool relative = show.relative;
    erased = blank = erasing = false;
    isText = true;
    isWindowFrame = false;
    shapeKind = -1;
    filled = 1;
    ReleaseImages();
    screenshotSource = -1;
    cutEnabled = 0;
    nearestNeighbour = g_SystemState.systemValue123;
    // A text has no corners: moves must move the text itself.
    LeaveCornerMode(*this);

    int64_t px = x, py = y;
    ConvertForMap(*this, blendFlags, relative, {&px}, {&py});
    const int blend = blendFlags & 0xF;
    // The prepared text is cleared, so MeasureText works from the new source text.
    text.instant = false;
    text.sourceText = shownText;
    text.preparedSource.clear();
    text.nearestFilter = nearestNeighbour != 0;
    // A text has no image: its name is given up in the cache and the handles are zeroed, so the
    // next image show counts as a first show.
    if (!registeredName.empty()) RegisterPictureImageName(1, number, registeredName);
    registeredName.clear();
    imageFile.clear();
    imageHandle = previousImageHandle = 0;
    CountDownTime();
    Rebase(*this, false, false);

    this->x = Coordinate(static_cast<double>(px) + (relative ? xStart : 0));
    this->y = Coordinate(static_cast<double>(py) + (relative ? yStart : 0));
    SetCommonTargets(*this, pattern, opacity, blend, angle, colour);
    SetZoomTargets(*this, zoomX, zoomY, false);
    this->anchor = static_cast<int16_t>(anchor);
    // A text always fades in where it is placed.
    patternStart = pattern;
    blendModeStart = blend;
    angleStart = this->angle;
    opacityStart = 0;
    xStart = Coordinate(static_cast<double>(px));
    yStart = Coordinate(static_cast<double>(py));
    zoomXStart = this->zoomX;
    zoomYStart = this->zoomY;
    anchorStart = this->anchor;
    ColourStartFresh(*this, colour);

    framesLeft = this->duration = duration;
    // The text is laid out from the start position, not the target.
    text.originX = static_cast<float>(xStart);
    text.originY = static_cast<float>(yStart);
    // The previous cell sizes are copied before MeasureText runs.
    previousCellWidth = cellWidth;
    previousCellHeight = cellHeight;
    MeasureText();
    wrapOffsetX = wrapOffsetY = 0;
}
