/*
 * Keeps the far view and the fog in step with their settings, moves them each frame and draws them
 * as four parts of one wrapped image. Draw compares the layer's loaded number with the live
 * setting and calls ChangeImage for a new number, or CheckSize when the file flag is raised; both
 * pick a graphic cache entry, and TakeImage reads the image size from it. Scroll folds speed,
 * parallax share and shake into an offset in 1/8 pixel, which Draw turns into pixels. All drawing
 * goes through g_MapLayerKit, and the blend mode is set back to 0, 255 after each layer.
 */
#include "map/map_layers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "data/database/database_loading.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/map_geometry.h"
#include "os/format.h"
#include "presentation/graphic_cache.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

constexpr int kLayerListType = 13;  // system database: the far-view and fog image list

// The three error texts of one layer kind, chosen by fog_; the first and third are formats filled
// by FormatString.
struct LayerTexts {
    const char* missingNumbered;
    const char* missingFile;
    const char* tooSmall;
};

constexpr LayerTexts kFarViewTexts{
    "遠景画像%d番に変更されましたが、画像がありません！",
    "遠景画像が変更されましたが、以下の画像はありません！",
    "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)",
};
constexpr LayerTexts kFogTexts{
    "フォグ画像%d番に変更されましたが、画像がありません！",
    "フォグ画像が変更されましたが、以下の画像はありません！",
    "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)",
};

// Brings an accumulator back by whole image sizes while it runs far below zero (it only drops on
// positive overflow, so a steady negative speed would otherwise run it out of range). The offset
// depends on it only modulo the size, so nothing drawn changes.
int KeepInRange(int64_t accum, int64_t size) {
    // Half the int range leaves room for the frame of speed and the size that Scroll adds before
    // storing back. WrapIndex minus size lands in -size .. -1: with size 800, -1 200 000 001 wraps
    // to 799 and is stored as -1.
    constexpr int64_t kLimit = std::numeric_limits<int>::max() / 2;
    if (accum < -kLimit || accum > kLimit) accum = WrapIndex(accum, size) - size;
    return static_cast<int>(accum);
}

// Maps the fog's blend type, setting fog[3], to a kit mode: 0 or less gives 1, 1 gives 2, 2 gives
// 3, and 3 or more gives 4.
int FogBlendMode(int type) {
    if (type <= 0) return 1;
    if (type >= 3) return 4;
    return type + 1;
}

}  // namespace

// Each kit method forwards to the matching Dx call; the trailing zeros are parameters the layers
// never vary.
void MapLayerKit::SetBlendMode(int mode, int param) { DxSetBlendMode(mode, param); }
void MapLayerKit::DrawRect(int x, int y, int srcX, int srcY, int w, int h, int image, int transparent) {
    DxDrawImageRect(x, y, srcX, srcY, w, h, image, transparent, 0, 0);
}
int MapLayerKit::CreateSubImage(int x, int y, int w, int h, int image) { return DxCreateSubImage(x, y, w, h, image); }
void MapLayerKit::DrawStretched(int x1, int y1, int x2, int y2, int image, int transparent) {
    DxDrawImageStretched(x1, y1, x2, y2, image, transparent);
}
void MapLayerKit::DeleteHandle(int handle) { DxDeleteHandle(handle, 0); }

// fogValue is what Current hands out as the fog's parallax divisor.
MapFogLayer::MapFogLayer() : MapImageLayer(true) { g_SystemState.fogValue = 0; }

MapImageLayer::Settings MapImageLayer::Current() const {
    SystemState& s = g_SystemState;
    // The fields are references, so even a const Settings copy writes through to the system and
    // game state.
    if (fog_) return {s.fog[0], s.fog[1], s.fog[2], s.fogValue, s.fogFile, g_GameState.fogLayerChanged};
    return {s.farView[0], s.farView[1], s.farView[2], s.farViewValue, s.farViewFile, g_GameState.bgLayerChanged};
}

int MapImageLayer::ImageHandle() const {
    const GraphicCache& cache = g_GraphicCache;
    // An index past the cache, or an entry with no handles, reads as -1, and Draw then skips the
    // layer.
    if (graphicIndex < 0 || static_cast<size_t>(graphicIndex) >= cache.handles.size()) return -1;
    const std::vector<int>& cells = cache.handles[static_cast<size_t>(graphicIndex)];
    return cells.empty() ? -1 : cells[0];
}

void MapImageLayer::TakeImage(const std::string& name) {
    // Called only after LoadGraphic of this name succeeded; at() throws if the name has no entry.
    // The size is zeroed first, so a failed size query leaves 0 x 0.
    graphicIndex = g_GraphicCache.indexByName.at(name);
    width = height = 0;
    DxGetImageSize(ImageHandle(), &width, &height);
}

void MapImageLayer::ChangeImage() {
    const Settings s = Current();
    const LayerTexts& texts = fog_ ? kFogTexts : kFarViewTexts;
    // A new image starts unscrolled. Width and height 2 keep Scroll's 8 x size above zero while no
    // image is loaded.
    offsetX = offsetY = accumX = accumY = 0;
    graphicIndex = -1;
    width = height = 2;
    // Number -1 turns the layer off; the file is cleared so that a later file setting starts
    // empty.
    if (s.number == -1) {
        s.file.clear();
        number = -1;
        Scroll();
        return;
    }
    std::string name;
    if (s.number == -2) {
        name = ControlCodesToEscapes(s.file);
    } else {
        // For a list row, the row's speeds overwrite the live settings; its parallax does so only
        // when the list has a fourth field.
        name = g_SystemDb.GetString(kLayerListType, s.number, 0);
        s.speedX = g_SystemDb.GetInt(kLayerListType, s.number, 1);
        s.speedY = g_SystemDb.GetInt(kLayerListType, s.number, 2);
        if (g_SystemDb.GetFieldCount(kLayerListType) >= 4) s.parallax = g_SystemDb.GetInt(kLayerListType, s.number, 3);
    }
    if (!name.empty()) {
        // A failed load still records the number, so Draw does not retry it every frame;
        // graphicIndex stays -1 and nothing is drawn.
        if (!LoadGraphic(name, 1, 1, 0)) {
            ReportError(FormatString(LocalizeText(texts.missingNumbered), s.number), name, "");
            s.file.clear();
            number = s.number;
            return;
        }
        TakeImage(name);
        s.file = name;
    }
    number = s.number;
    // One Scroll fills the offsets before the first draw.
    Scroll();
}

void MapImageLayer::CheckSize() {
    const Settings s = Current();
    const LayerTexts& texts = fog_ ? kFogTexts : kFarViewTexts;
    // Clearing the flag first keeps Draw from calling this again every frame, whether the setting
    // works or not.
    s.fileChanged = 0;
    std::string name;
    // A setting text holds up to four lines: file, speed X, speed Y and parallax. For example
    // sky.png, 16, -8, 2 on four lines gives speeds 16 and -8 and divisor 2; carriage returns are
    // dropped first.
    if (s.file.find('\n') != std::string::npos) {
        std::string text = s.file;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        std::vector<std::string> lines;
        size_t start = 0;
        for (;;) {
            const size_t end = text.find('\n', start);
            if (end == std::string::npos || lines.size() == 3) {
                // The last setting takes the rest of the text; atoi reads its first line.
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        name = ControlCodesToEscapes(lines[0]);
        s.file = name;
        // Lines that are not given keep the current speed or parallax.
        if (lines.size() > 1) s.speedX = CAtoi(lines[1].c_str());
        if (lines.size() > 2) s.speedY = CAtoi(lines[2].c_str());
        if (lines.size() > 3) s.parallax = std::clamp(CAtoi(lines[3].c_str()), -999, 999);
    } else {
        name = ControlCodesToEscapes(s.file);
    }
    // An empty name sets the setting number to -1; the next Draw sees it differ from number and
    // calls ChangeImage, which clears the file.
    if (name.empty()) {
        s.number = -1;
        return;
    }
    if (!LoadGraphic(name, 1, 1, 0)) {
        ReportError(LocalizeText(texts.missingFile), name, "");
        graphicIndex = -1;
        return;
    }
    TakeImage(name);
    // The view is measured in unscaled pixels: the image must cover the screen size divided by the
    // scale.
    const int scale = std::max(1, g_ScreenScale);
    const int viewW = g_ScreenWidth / scale;
    const int viewH = g_ScreenHeight / scale;
    if (width < viewW || height < viewH) {
        // Only a warning: the image is drawn anyway and covers its own size from the top-left.
        ReportError(FormatString(LocalizeText(texts.tooSmall), width, height, viewW, viewH), name,
                    LocalizeText("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    }
    offsetX = offsetY = accumX = accumY = 0;
    // Both numbers become -2, so the next Draw does not call ChangeImage for this file.
    s.number = -2;
    number = -2;
}

void MapImageLayer::Scroll() {
    const Settings s = Current();
    if (s.number == -1 || graphicIndex == -1) return;
    const Game_Map& map = g_Map;
    // Positions are in 1/8 pixel; the floor of 1 keeps the modulo below from dividing by zero.
    const int64_t w8 = std::max<int64_t>(1, int64_t{8} * width);
    const int64_t h8 = std::max<int64_t>(1, int64_t{8} * height);
    const int d = s.parallax;
    int64_t ax = int64_t{accumX} + int64_t{g_FrameStep} * s.speedX + w8;
    int64_t ay = int64_t{accumY} + int64_t{g_FrameStep} * s.speedY + h8;
    // The parallax share is minus twice the map scroll divided by the divisor; divisor 0 leaves
    // the map scroll out.
    const int64_t px = ax + (d == 0 ? 0 : -2 * int64_t{map.scrollX} / d) + map.shakeOffsetX;
    const int64_t py = ay + (d == 0 ? 0 : -2 * int64_t{map.scrollY} / d) + map.shakeOffsetY;
    // When the position is past zero, the accumulator drops by all whole sizes in px + w8. Worked:
    // width 100 (w8 800), accumX 0, speed 10, step 1, no parallax or shake: ax 810, px + w8 1610,
    // ax drops by 1600 to -790 and offsetX is 10; next frame ax 20, px + w8 820, ax -780, offsetX
    // 20.
    if (px + w8 > w8) ax -= (px + w8) - (px + w8) % w8;
    if (py + h8 > h8) ay -= (py + h8) - (py + h8) % h8;
    accumX = KeepInRange(ax, w8);
    accumY = KeepInRange(ay, h8);
    // Right after a map change a large parallax share can leave the position below -size; a
    // negative offset would give the parts negative source sizes.
    offsetX = static_cast<int>(WrapIndex(px + w8, w8));
    offsetY = static_cast<int>(WrapIndex(py + h8, h8));
}

void MapImageLayer::Draw() {
    const Settings s = Current();
    if (number != s.number) ChangeImage();
    if (s.fileChanged != 0) CheckSize();
    // Nothing is drawn for a layer that is off, failed to load or whose cache entry is gone.
    if (s.number == -1 || graphicIndex == -1) return;
    const int image = ImageHandle();
    if (image == -1) return;

    MapLayerKit& kit = *g_MapLayerKit;
    // In soft mode the far view blends with mode 1 instead of 0, and both layers cap the blend
    // parameter at 254.
    const int soft = g_SoftModeFlag != 0 ? 1 : 0;
    if (fog_) {
        const SystemState& f = g_SystemState;
        kit.SetBlendMode(FogBlendMode(f.fog[3]), std::clamp(f.fog[4], 0, 255 - soft));
    } else {
        kit.SetBlendMode(soft, 255 - soft);
    }
    // Only the fog is drawn with transparency.
    const int transparent = fog_ ? 1 : 0;
    const int w = width;
    const int h = height;
    const std::array<int32_t, 11>& zoom = g_Map.zoomTween;
    const int z = zoom[10];
    const int scale = g_ScreenScale;

    // z x scale of 100 means one image pixel per screen pixel, so plain rectangle draws suffice.
    if (int64_t{z} * scale == 100) {
        // The offset splits the image into four parts: the top-left part goes to (ox, oy) and the
        // right columns and bottom rows wrap round to the left and top. With width 320 and ox 40,
        // source columns 0 .. 279 land at 40 .. 319 and columns 280 .. 319 at 0 .. 39.
        const int ox = offsetX / 8;
        const int oy = offsetY / 8;
        kit.DrawRect(ox, oy, 0, 0, w - ox, h - oy, image, transparent);
        kit.DrawRect(0, 0, w - ox, h - oy, ox, oy, image, transparent);
        kit.DrawRect(0, oy, w - ox, 0, ox, h - oy, image, transparent);
        kit.DrawRect(ox, 0, 0, h - oy, w - ox, oy, image, transparent);
    } else {
        // A part starting half a pixel in would be stretched from a zero-width sliver.
        if (offsetX >= 4 && offsetX <= 7) offsetX = 8;
        if (offsetY >= 4 && offsetY <= 7) offsetY = 8;
        const int64_t ox = offsetX / 8;
        const int64_t oy = offsetY / 8;
        // Each edge is zoomed round the centre zoom[8], zoom[9]: a point p goes to p + (p -
        // centre) x (z - 100) / 100, scaled; x0, xm and x2 are the zoomed left edge, wrap seam and
        // right edge, and the same holds for y.
        const int64_t t = int64_t{z} - 100;
        const int64_t sc = scale;
        const int64_t cx = zoom[8];
        const int64_t cy = zoom[9];
        const int x0 = static_cast<int>(-(t * cx * sc) / 100);
        const int xm = static_cast<int>((ox - cx) * t * sc / 100 + int64_t{offsetX} * sc / 8);
        const int x2 = static_cast<int>(w * sc + (w - cx) * t * sc / 100);
        const int y0 = static_cast<int>(-(t * cy * sc) / 100);
        const int ym = static_cast<int>((oy - cy) * t * sc / 100 + int64_t{offsetY} * sc / 8);
        const int y2 = static_cast<int>(h * sc + (h - cy) * t * sc / 100);
        const int oxi = static_cast<int>(ox);
        const int oyi = static_cast<int>(oy);
        struct Part { int srcX, srcY, srcW, srcH, x1, y1, x2, y2; };
        const Part parts[4] = {
            {0, 0, w - oxi, h - oyi, xm, ym, x2, y2},
            {w - oxi, h - oyi, oxi, oyi, x0, y0, xm, ym},
            {w - oxi, 0, oxi, h - oyi, x0, ym, xm, y2},
            {0, h - oyi, w - oxi, oyi, xm, y0, x2, ym},
        };
        for (const Part& p : parts) {
            // Each part is cut out as its own sub image so it can be stretched; its handle is
            // deleted right after the draw.
            const int sub = kit.CreateSubImage(p.srcX, p.srcY, p.srcW, p.srcH, image);
            kit.DrawStretched(p.x1, p.y1, p.x2, p.y2, sub, transparent);
            kit.DeleteHandle(sub);
        }
    }
    // Resets the blend so draws after the layer are not drawn with its mode.
    kit.SetBlendMode(0, 255);
}
