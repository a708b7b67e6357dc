/*
 * Draws one map character from the graphic cache and keeps its loaded images in step with the
 * character's state. Each Draw first reloads the body (a tileset cell, a sheet cut into columns x
 * 4 rows, or a single image), then the shadow and the overlays, when the character's tile, file,
 * layout, shadow number or overlay list changed or a reload is requested. It then picks a cell
 * from direction and pattern, places it with shake, zoom and screen scale, culls it, sets the
 * blend mode from opacity and fade, and draws shadow, body and overlays. On a bush the layers are
 * split half a tile up, and a tint adds a second, additive pass. The character and its sprite
 * point at each other, and construction and moves keep the character's link on the live sprite.
 */
#include "map/character_sprite.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "localisation/localize.h"
#include "map/character_settings.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/sprite_kit.h"
#include "os/format.h"
#include "os/saturate.h"
#include "presentation/graphic_cache.h"
#include "services/error_report.h"
#include "services/game_ini.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// The shadow number of a character without extra bytes; it means no shadow and is stored as the
// last one loaded like any other.
constexpr int kNoShadow = 255;

// The cache entry for a file name, or -1 when the cache holds none.
int EntryOf(const std::string& name) {
    const auto found = g_GraphicCache.indexByName.find(name);
    return found == g_GraphicCache.indexByName.end() ? -1 : found->second;
}

// The handle list of a cache entry, or null for an entry number the cache does not hold.
const std::vector<int>* CellsOf(int entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= g_GraphicCache.handles.size()) return nullptr;
    return &g_GraphicCache.handles[static_cast<size_t>(entry)];
}

// Measures handle 0, which the drawing code cuts cells from as the whole sheet (cells are numbered
// from 1); 0 x 0 when there is none.
void EntryImageSize(int entry, int& w, int& h) {
    w = h = 0;
    const std::vector<int>* cells = CellsOf(entry);
    if (cells != nullptr && !cells->empty()) g_SpriteKit->GetImageSize((*cells)[0], &w, &h);
}

// A record too short for the setting gives 1, so shadows are shown.
bool ShadowsShown() { return GameSettingByte(kBasicShadows, 1) == 1; }

// Layout 0 gives 2p columns, 1 gives 2p + 2, 2 gives 4p and any other layout 2p; four-direction
// characters use half of that, a single image (-1) one. With 3 patterns, layout 1 has 8 columns,
// or 4 with four directions.
int BodyColumns(int layout, int patterns, bool eightDirections) {
    int c = 2 * patterns;
    if (layout == 1) c = 2 * patterns + 2;
    if (layout == 2) c = 4 * patterns;
    if (layout == -1) return 1;
    return eightDirections ? c : c / 2;
}

// A screen point under the map zoom: p + (p - c) x (Z - 100) / 100.
int ZoomPoint(int p, int centre, int zoom) { return SaturateToInt32(p + (int64_t{p} - centre) * (zoom - 100) / 100); }
int ZoomSize(int size, int zoom) { return SaturateToInt32(int64_t{size} * zoom / 100); }

// x 2.55 truncated toward zero, in integers.
int Percent255(int64_t x) { return SaturateToInt32(x * 255 / 100); }

// One drawn image of the sprite (the body or an overlay) with its sizes before and after zoom.
struct SpriteLayer {
    // Handle 0 is the whole sheet; cells start at 1.
    const std::vector<int>* cells;
    int anchorX, anchorY;  // zoomed
    int width, height;     // zoomed cell size
    // Unzoomed cell size, used to cut source rectangles from the sheet.
    int cellWidth, cellHeight;
};

}  // namespace

// Drawing at once also loads the graphic and hands the character its cell size.
CharacterSprite::CharacterSprite(Game_Character* c) : character(c) {
    // Set before the first draw, which returns early for a missing graphic: the character must never
    // keep pointing at the sprite this one replaces.
    if (character != nullptr) character->sprite = this;
    Draw();
}

// Once the fields are moved, the character link is handed over and the moved-from sprite keeps
// none.
CharacterSprite::CharacterSprite(CharacterSprite&& other) noexcept : CharacterSpriteFields(std::move(other)) {
    TakeCharacterFrom(other);
}

CharacterSprite& CharacterSprite::operator=(CharacterSprite&& other) noexcept {
    if (this == &other) return *this;
    CharacterSpriteFields::operator=(std::move(other));
    TakeCharacterFrom(other);
    return *this;
}

// The character is repointed only while it still points at the moved-from sprite; a link it
// already has to another sprite is left.
void CharacterSprite::TakeCharacterFrom(CharacterSprite& other) {
    character = std::exchange(other.character, nullptr);
    if (character != nullptr && character->sprite == &other) character->sprite = this;
}

// Type 0 gives the columns, 1 the rows, 2 the current cell; a tile character counts as one column
// and one row, and any other type gives 0.
int CharacterSprite::GetCellInfo(int type) const {
    const bool tile = character != nullptr && character->tileId >= 0;
    if (type == 0) return tile ? 1 : columns;
    if (type == 1) return tile ? 1 : 4;
    if (type == 2) return cell;
    return 0;
}

// Overlays are cut to the body's columns and checked against its size, so they come after it and
// are skipped when the body failed to load.
void CharacterSprite::ReloadGraphic() {
    if (character == nullptr) return;
    const bool requested = g_GameState.characterGraphicsChanged != 0;
    ReloadBody(requested);
    if (graphicMissing) return;
    ReloadOverlays(requested);
}

void CharacterSprite::ReloadBody(bool reloadRequested) {
    Game_Character& c = *character;
    // The body reloads when a reload is requested or the tile, chip file or layout differs from
    // what was loaded.
    const bool reload = reloadRequested || c.tileId != tileId || c.charaChipFile != fileName || c.layout != layout;
    bool chipReloaded = false;
    if (reload) {
        tileId = c.tileId;
        fileName = c.charaChipFile;
        const int patterns = CharacterPatternCount();
        const bool eight = c.eightDirections != 0;
        if (tileId >= 0) {
            // A tile is drawn from the tileset cut into t x t cells; cell numbers start at 1,
            // hence tileId + 1, with the anchor at the bottom centre.
            const int t = g_TileSize;
            LoadGraphic(g_Map.tilesetImageName, t, t, 1);
            graphicIndex = EntryOf(g_Map.tilesetImageName);
            cell = tileId + 1;
            cellWidth = cellHeight = anchorY = t;
            anchorX = t / 2;
            columns = 8;
        } else {
            chipReloaded = true;
            // Reset first, so a character whose file is now empty keeps layout 0 and 2 x patterns
            // columns.
            layout = 0;
            columns = 2 * patterns;
            if (fileName.empty()) {
                // No file means no body: Draw later finds no handle list and draws nothing.
                graphicIndex = shadowGraphicIndex = -1;
            } else {
                layout = c.layout;
                columns = BodyColumns(layout, patterns, eight);
                int w = 0, h = 0;
                if (layout == -1) {
                    LoadGraphic(fileName, 1, 1, 0);
                    graphicIndex = EntryOf(fileName);
                    EntryImageSize(graphicIndex, w, h);
                    cellWidth = w;
                    cellHeight = h;
                } else {
                    // A sheet is cut into columns x 4 rows; e.g. 144 x 192 with 6 columns gives 24
                    // x 48 cells, anchored at (12, 48).
                    if (!LoadGraphic(fileName, columns, 4, 0)) {
                        graphicMissing = true;
                        // Returning here skips the character's cell size and the shadow; Draw
                        // returns on graphicMissing.
                        return;
                    }
                    graphicIndex = EntryOf(fileName);
                    EntryImageSize(graphicIndex, w, h);
                    cellWidth = w / columns;
                    cellHeight = h / 4;
                }
                anchorX = cellWidth / 2;
                anchorY = cellHeight;
            }
        }
    }
    // Handed to the character on every call, reloaded or not.
    c.cellWidth = cellWidth;
    c.cellHeight = cellHeight;

    // The shadow follows the first extra byte and reloads with a new chip, or when that byte
    // differs from the last one loaded for a character with a chip file.
    const int shadowNumber = c.extraBytes.empty() ? kNoShadow : c.extraBytes[0];
    if (chipReloaded || (shadowNumber != c.lastShadowLoaded && !c.charaChipFile.empty())) ReloadShadow();
}

void CharacterSprite::ReloadShadow() {
    Game_Character& c = *character;
    const int shadowNumber = c.extraBytes.empty() ? kNoShadow : c.extraBytes[0];
    // Recorded before any check, so a shadow that is off or has no name is not looked up again on
    // the next draw.
    c.lastShadowLoaded = static_cast<int16_t>(shadowNumber);
    const int patterns = CharacterPatternCount();
    // Set even without a shadow, so ChooseCell can still compute shadowCell.
    shadowColumns = c.eightDirections != 0 ? 2 * patterns : patterns;
    shadowGraphicIndex = -1;
    if (shadowNumber == kNoShadow || !ShadowsShown()) return;
    const std::string name = g_SystemDb.GetString(9, shadowNumber, 0);
    if (name.empty()) return;
    LoadGraphic(name, shadowColumns, 4, 0);
    shadowGraphicIndex = EntryOf(name);
    int w = 0, h = 0;
    EntryImageSize(shadowGraphicIndex, w, h);
    // E.g. a 96 x 128 shadow sheet with 3 columns gives a half width of 16 and a height of 32.
    shadowHalfWidth = shadowColumns > 0 ? (w / shadowColumns) / 2 : 0;
    shadowHeight = h / 4;
}

void CharacterSprite::ReloadOverlays(bool reloadRequested) {
    Game_Character& c = *character;
    // Overlays are looked at only when the character marks them changed; then every overlay
    // reloads when the layout, the request or the count changed, otherwise only the names that
    // differ.
    if (c.overlayChanged == 0) return;
    const size_t count = c.overlayChips.size();
    const bool all = layout != c.layout || reloadRequested || count != overlayNames.size();
    if (count != overlayNames.size()) {
        // Resizing keeps the existing entries and gives new ones no graphic and zero sizes.
        overlayGraphicIndex.resize(count, -1);
        overlayNames.resize(count);
        overlayAnchorX.resize(count, 0);
        overlayAnchorY.resize(count, 0);
        overlayCellWidth.resize(count, 0);
        overlayCellHeight.resize(count, 0);
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string name = c.overlayChips[i];
        if (!all && name == overlayNames[i]) continue;
        overlayNames[i] = name;
        overlayGraphicIndex[i] = -1;
        if (name.empty()) continue;
        int w = 0, h = 0;
        // On a sheet layout an overlay is cut like the body, its anchor at the bottom centre of a
        // cell.
        if (layout >= 0) {
            if (!LoadGraphic(name, columns, 4, 0)) {
                graphicMissing = true;
                // overlayChanged stays set, and Draw returns on graphicMissing.
                return;
            }
            const int entry = EntryOf(name);
            EntryImageSize(entry, w, h);
            const int across = std::max(columns, 1);
            overlayAnchorX[i] = (w / across) / 2;
            overlayAnchorY[i] = h / 4;
            overlayCellWidth[i] = w / across;
            overlayCellHeight[i] = h / 4;
            overlayGraphicIndex[i] = entry;
        } else {
            // A file that does not load measures 0 x 0: the size check below reports it and drops it.
            LoadGraphic(name, 1, 1, 0);
            const int entry = EntryOf(name);
            EntryImageSize(entry, w, h);
            overlayAnchorX[i] = w / 2;
            overlayAnchorY[i] = h;
            overlayCellWidth[i] = w;
            overlayCellHeight[i] = h;
            overlayGraphicIndex[i] = entry;
        }
        // Its whole size must equal the body's sheet, cell size times columns and rows, computed
        // in 64 bits; e.g. against a body of 24 x 48 cells in 6 columns, a 144 x 96 overlay is
        // reported and dropped.
        const int rows = layout == -1 ? 1 : 4;
        const int64_t baseW = int64_t{cellWidth} * columns;
        const int64_t baseH = int64_t{cellHeight} * rows;
        if (w != baseW || h != baseH) {
            ReportError(FormatString(LocalizeText("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                                     w, h, SaturateToInt32(baseW), SaturateToInt32(baseH)),
                        name, BuildProcessingPointText());
            // Dropped from the character too, so it is not tried again.
            c.overlayChips[i].clear();
            overlayGraphicIndex[i] = -1;
        }
    }
    // Cleared only after a full pass; the early return above leaves it set.
    c.overlayChanged = 0;
}

void CharacterSprite::ChooseCell() {
    const Game_Character& c = *character;
    if (tileId != -1) return;  // a tile keeps tile id + 1
    if (layout < 0) {
        cell = 1;
        return;
    }
    const int d = c.direction;
    const int p = c.pattern;
    const int cols = columns;
    const int patterns = CharacterPatternCount();
    const bool eight = c.eightDirections != 0;
    const bool diagonal = eight && (d == 1 || d == 3 || d == 7 || d == 9);
    const bool moving = c.WasMovingRecently() || c.animateInPlace == 1;
    int row = 0;
    int base = 0;
    // Straight directions 2, 4, 6, 8 take rows 0 to 3 from the left half (the whole row with four
    // directions); diagonals 1, 3 and 7, 9 take rows 0, 1 and 2, 3 from the right half. E.g.
    // layout 0, 6 columns, direction 9, pattern 0: row 3, base 21, cell 22.
    if (diagonal) {
        row = d <= 3 ? (d - 1) / 2 : (d - 3) / 2;
        base = row * cols + cols / 2;
    } else {
        row = (d - 2) / 2;
        base = row * cols;
    }
    if (layout == 0) {
        cell = base + p + 1;
    } else if (layout == 1) {
        // Layout 1 shows the row's first cell while still and, while moving, the cell after it
        // offset by the pattern.
        cell = base + (moving ? p + 2 : 1);
    } else {
        // Layout 2 holds standing then walking cells in each half; with 3 patterns and eight
        // directions (12 columns) a straight walk starts at column 3 and a diagonal one at 6 + 3 =
        // 9.
        const int walkOffset = diagonal ? cols / 4 : eight ? patterns : cols / 2;
        cell = base + (moving ? walkOffset : 0) + p + 1;
    }
    // The shadow sheet uses the same row, its right half for diagonals, and the pattern as column.
    shadowCell = row * shadowColumns + (diagonal ? shadowColumns / 2 : 0) + p + 1;
}

void CharacterSprite::Draw() {
    if (character == nullptr) return;
    ReloadGraphic();
    if (graphicMissing) return;
    Game_Character& c = *character;
    SpriteKit& kit = *g_SpriteKit;
    // Refreshed on every draw so the character points at the sprite that drew it.
    c.sprite = this;
    kit.EnableMask(c.masked);

    ChooseCell();
    const std::vector<int>* body = CellsOf(graphicIndex);
    // A fixed cell from the character replaces the chosen one when the body has that handle.
    if (body != nullptr && c.fixedCell >= 1 && static_cast<size_t>(c.fixedCell) < body->size()) cell = c.fixedCell;

    // Positions include the map's shake; sortY is the line used for culling and for the shadow.
    screenX = SaturateToInt32(int64_t{c.GetScreenX(true)} + g_Map.shakeOffsetX);
    screenY = SaturateToInt32(int64_t{c.GetScreenY(true)} + g_Map.shakeOffsetY);
    sortY = SaturateToInt32(int64_t{c.GetSortY()} + g_Map.shakeOffsetY);

    // The fade runs linearly from the start offset to the target as frames run out; e.g. start
    // -100, target 0, 5 of 20 frames left gives -25.
    const int64_t fade = int64_t{c.opacityOffsetTarget} - (int64_t{c.opacityOffsetTarget} - c.opacityOffsetStart) *
                                                              c.opacityFadeFramesLeft /
                                                              std::max(1, c.opacityFadeDuration);
    // The fade can push past either end; the kit takes 0..255.
    opacity = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(c.opacity, 255 - g_SoftModeFlag) + fade, 0, 255));
    // Nothing is drawn, and the blend mode is left as it was.
    if (opacity == 0) return;

    // On a bush (not jumping, height below 1) the first part drawn uses a third of the opacity;
    // drawPass draws the rest at full opacity.
    const bool onBush = g_Map.IsBushAt(c.x, c.y) && c.jumpFramesLeft == 0 && c.height < 1;
    const int k = onBush ? 3 : 1;
    blend = c.blendMode;
    // Blend values 0 to 3 map to the kit's modes; an opaque normal sprite off a bush uses mode 0,
    // and any other blend value leaves the kit's mode unchanged.
    if (blend == 0) {
        if (opacity == 255 && !onBush) {
            kit.SetBlendMode(0, 255);
        } else {
            kit.SetBlendMode(1, opacity / k);
        }
    } else if (blend == 1) {
        kit.SetBlendMode(2, opacity / k);
    } else if (blend == 2) {
        kit.SetBlendMode(3, opacity / k);
    } else if (blend == 3) {
        kit.SetBlendMode(11, opacity / k);
    }

    // A body without the chosen cell draws nothing, shadow included.
    if (body == nullptr || cell < 1 || static_cast<size_t>(cell) >= body->size()) return;

    const auto& zoom = g_Map.zoomTween;
    // zoom[8] and zoom[9] are the centre that ZoomPoint scales about, zoom[10] the percent.
    const int z = zoom[10];
    const int t = g_TileSize;
    const int scale = g_ScreenScale;
    // Culling works in unscaled pixels with a one-tile margin and lets the sort line reach four
    // tiles above the top; e.g. with 16-pixel tiles and 320 across, x - cW up to 336 is still
    // drawn.
    const int viewW = g_ScreenWidth / std::max(1, scale);
    const int viewH = g_ScreenHeight / std::max(1, scale);
    const int x = ZoomPoint(screenX, zoom[8], z);
    int y = ZoomPoint(screenY, zoom[9], z);
    int yf = ZoomPoint(sortY, zoom[9], z);
    const int cW = ZoomSize(cellWidth, z);
    const int cH = ZoomSize(cellHeight, z);
    if (int64_t{x} + cW < -t || int64_t{x} - cW > int64_t{viewW} + t || yf < -4 * t ||
        int64_t{y} - cH > int64_t{viewH} + t) {
        return;
    }
    // Added after culling, so the draw offset never decides visibility.
    y = SaturateToInt32(int64_t{y} + g_SystemState.characterDrawOffset);
    yf = SaturateToInt32(int64_t{yf} + g_SystemState.characterDrawOffset);

    if (shadowGraphicIndex != -1) {
        const std::vector<int>* shadow = CellsOf(shadowGraphicIndex);
        if (shadow != nullptr && shadow->size() >= 2 && ShadowsShown()) {
            // Handle 0 is the whole sheet, so at least two handles are needed and the cell is kept
            // within 1 to size - 1.
            shadowCell = std::clamp(shadowCell, 1, static_cast<int>(shadow->size()) - 1);
            const int sW = ZoomSize(shadowHalfWidth, z);
            const int sH = ZoomSize(shadowHeight, z);
            const int h = std::max(c.height, 0);
            // The shadow narrows as the character rises: half width 16 and height 32 give dx 8 and
            // dy 4, so it spans x - 8 to x + 8 and yf - sH + 4 to yf - 4, under the blend mode set
            // above.
            const int dx = std::min(sW * 4 / 5, h / 4);
            const int dy = std::min(sW / 2, h / 8);
            kit.DrawStretched((x - sW + dx) * scale, (yf - sH + dy) * scale, (x + sW - dx) * scale, (yf - dy) * scale,
                              (*shadow)[static_cast<size_t>(shadowCell)]);
        }
    }

    const bool tinted = c.toneFramesLeft > 0 || c.flashPeriod > 0;
    int tint[3] = {0, 0, 0};
    if (tinted) {
        // Tone and flash strengths are per mille of what remains: the tone by frames left, the
        // flash by phase in its period (mode 0 |phase - period|, mode 1 period - phase).
        const int64_t toneStrength = int64_t{c.toneFramesLeft} * 1000 / std::max(1, c.toneDuration);
        const int period = std::max(1, c.flashPeriod);
        int64_t flashStrength = 0;
        if (c.flashMode == 0) flashStrength = std::llabs(int64_t{c.flashPhase} - c.flashPeriod) * 1000 / period;
        if (c.flashMode == 1) flashStrength = (int64_t{c.flashPeriod} - c.flashPhase) * 1000 / period;
        for (int i = 0; i < 3; ++i) {
            const int shift = 16 - 8 * i;
            // Each channel byte reads 100 as neutral, its offset scaled by 2.55; e.g. 150 in bits
            // 16 to 23 at full tone strength gives 50, then a tint of 127.
            const int64_t tone = Percent255((((c.tone >> shift) & 0xFF) - 100) * toneStrength / 1000);
            const int64_t flash = (((c.flashColour >> shift) & 0xFF) - 100) * flashStrength / 1000;
            tint[i] = SaturateToInt32((flash * 255 + 100 * tone) / 100);
        }
    }

    const SpriteLayer bodyLayer{body, ZoomSize(anchorX, z), ZoomSize(anchorY, z), cW, cH, cellWidth, cellHeight};
    // The body, then every overlay that has this cell.
    const auto forEachLayer = [&](const auto& draw) {
        draw(bodyLayer);
        for (size_t i = 0; i < overlayGraphicIndex.size(); ++i) {
            const std::vector<int>* cells = CellsOf(overlayGraphicIndex[i]);
            // An overlay cut into fewer cells than the body has no cell to show here.
            if (cells == nullptr || static_cast<size_t>(cell) >= cells->size()) continue;
            draw(SpriteLayer{cells, ZoomSize(overlayAnchorX[i], z), ZoomSize(overlayAnchorY[i], z),
                             ZoomSize(overlayCellWidth[i], z), ZoomSize(overlayCellHeight[i], z), overlayCellWidth[i],
                             overlayCellHeight[i]});
        }
    };

    // A screen scale other than 1 or a zoom other than 100 draws every layer stretched.
    const bool scaled = scale != 1 || z != 100;
    // E.g. cell 14 with 6 columns is column 1, row 2.
    const int column = (cell - 1) % std::max(columns, 1);
    const int row = (cell - 1) / std::max(columns, 1);
    // The bush covers half a tile: in source pixels for cutting, zoomed for the stretched split;
    // e.g. 32-pixel tiles at zoom 150 split 24 pixels up.
    const int bushRows = t / 2;
    const int bushLine = z * t / 200;
    // Stretched, it spans twice anchorX across and anchorY up from (x, y): the zoomed cell for
    // sheets anchored at the bottom centre.
    const auto drawWhole = [&](const SpriteLayer& l) {
        const int handle = (*l.cells)[static_cast<size_t>(cell)];
        if (!scaled) {
            kit.DrawImage(x - l.anchorX, y - l.anchorY, handle);
        } else {
            kit.DrawStretched((x - l.anchorX) * scale, (y - l.anchorY) * scale, (x + l.anchorX) * scale, y * scale,
                              handle);
        }
    };
    // The bush's lower part (lower) or the rest above it, cut from the whole image.
    const auto drawPart = [&](const SpriteLayer& l, bool lower) {
        // Cells are cut from the whole sheet by column and row; the lower part is the cell's last
        // bushRows rows.
        const int whole = (*l.cells)[0];
        const int srcX = column * l.cellWidth;
        const int srcY = lower ? (row + 1) * l.cellHeight - bushRows : row * l.cellHeight;
        const int srcH = lower ? bushRows : l.cellHeight - bushRows;
        const int left = x - l.anchorX;
        const int top = y - l.anchorY;
        if (!scaled) {
            kit.DrawRect(left, lower ? top + l.height - bushRows : top, srcX, srcY, l.cellWidth, srcH, whole);
            return;
        }
        // A cell no taller than half a tile has no upper part, and nothing is drawn for it.
        if (l.cellWidth < 1 || srcH < 1) return;
        const int sub = kit.CreateSubImage(srcX, srcY, l.cellWidth, srcH, whole);
        const int y1 = lower ? top + l.height - bushLine : top;
        const int y2 = lower ? top + l.height : top + l.height - bushLine;
        kit.DrawStretched(left * scale, y1 * scale, (left + l.width) * scale, y2 * scale, sub);
        kit.DeleteHandle(sub);
    };
    // Off a bush each layer is drawn whole; on one the lower parts come first under the mode
    // already set, then the upper parts at full opacity, additively in the brightening pass.
    const auto drawPass = [&](bool brightening) {
        if (!onBush) {
            forEachLayer(drawWhole);
            return;
        }
        forEachLayer([&](const SpriteLayer& l) { drawPart(l, true); });
        if (brightening) {
            kit.SetBlendMode(2, opacity);
        } else {
            kit.SetBlendMode(blend + 1, opacity);
        }
        forEachLayer([&](const SpriteLayer& l) { drawPart(l, false); });
    };

    // Brightness is capped at 255, so only a negative tint darkens the first pass.
    if (tinted) {
        kit.SetDrawBrightness(std::min(255, 255 + tint[0]), std::min(255, 255 + tint[1]), std::min(255, 255 + tint[2]));
    }
    drawPass(false);
    if (!tinted) return;
    // The brightening part is added at full strength whatever the opacity.
    kit.SetBlendMode(2, 255);
    kit.SetDrawBrightness(std::min(tint[0], 255), std::min(tint[1], 255), std::min(tint[2], 255));
    drawPass(true);
    g_SystemState.ApplyTone(0, 0);
}
