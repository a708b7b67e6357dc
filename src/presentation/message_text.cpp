/*
 * Lays out, reveals and draws message text one glyph at a time. Draw resets the pen and per-call
 * state and builds a Walk, whose Run steps through shownText by character. Marker-led sequences go
 * to Sequence, which may hand off to Ruby or Picture; line breaks go to LineFeed, and other
 * characters go to Glyph. A walk with draw clear records each line's width, top, height and end x
 * through RecordLineMetrics. A drawing walk reads those back for line gaps and alignment, so they
 * are right only after a measuring walk has followed Prepare. Advance raises progress each frame,
 * and a drawing walk stops at the first character past progress plus skippedBytes.
 */
#include "presentation/message_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "input/input_manager.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_control_codes.h"

namespace {

using namespace text_code;

// Rows of system database type 12; zero when that type does not exist, which leaves the palette
// empty and every colour black.
int PaletteRows() { return g_SystemDb.GetTypeCount() > 12 ? std::max(0, g_SystemDb.GetDataCount(12)) : 0; }

// Reports a font that cannot draw once per handle until the next flush.
bool FirstReportFor(int font) { return g_FontCache.undrawableFonts.Add(std::to_string(font)); }

// One call's walk state; everything here starts afresh on every call.
struct Walk {
    // The text object this walk reads and moves; the pen, cursor, font and reveal counters live
    // there and persist after the walk.
    MessageText& t;
    bool draw;
    double angle, scaleX, scaleY;
    // Data version gates several layout rules below (203, 220, 230 and 202 thresholds).
    int version = GameDataVersion();
    // Tallest item on the current line so far, in drawn pixels before scaling; glyphs are
    // bottom-aligned to it.
    int lineMax = 0;
    // Passed to the font cache as the font variant; -1 until an antialias sequence sets 1 or 0.
    int variant = -1;
    // 0, 1 or 2: multiplies half of a line's slack in AlignShift, so 1 centres and 2 right-aligns.
    int alignment = 0;
    bool instantDisplay = false;
    // Per-glyph narrowing from a narrow sequence, subtracted from every advance in drawScale
    // halves.
    int narrowing = 0;
    bool hasGapOverride = false;
    int gapOverride = 0;
    int iconSize = 100;
    int lineStartX = 0;
    int shadowOffset = 0;
    int shownCount = 0;
    // Vertical multiplier for baseline alignment and the stretched picture rule; Draw sets it to
    // drawScale.
    int yScale = 1;  // S
    int letterNarrowing = GameSettingByte(10);
    int messageGap = GameSettingByte(11);
    int choiceGap = GameSettingByte(12);
    // Capped at 32 so the line-gap factor, divided by 32, never enlarges a gap beyond its setting.
    int gapFactor = std::min(GameSettingByte(0), 32);
    const std::string& text() const { return t.shownText; }
    int size() const { return static_cast<int>(t.shownText.size()); }

    // Requested pixel size is size x drawScale / 2, e.g. size 24 at screen scale 2 (drawScale 4)
    // asks for a 48-pixel font.
    int FontFor(int size) {
        return g_FontCache.GetHandle(t.fontSlot, size * t.drawScale / 2, GetFontThickness(), t.edgeWidth, variant);
    }
    // Slack is maxLineEndX minus this line's recorded end, both from a measuring walk; e.g. 200
    // and 150 with alignment 1 and scaleX 1 give a shift of 25. Missing lines use an end of 0.
    int AlignShift() const {
        const size_t line = static_cast<size_t>(std::max(t.lineIndex, 0));
        const int end = line < t.lineEndXs.size() ? t.lineEndXs[line] : 0;
        return static_cast<int>(scaleX * (t.maxLineEndX - end) * alignment * 0.5);
    }
    // Only a measuring walk writes line metrics, so drawing never changes the layout it reads.
    void RecordIfMeasuring() {
        if (!draw) t.RecordLineMetrics(lineMax);
    }

    // Draws one glyph (shadow first) at pen x px and y offset dy (drawn pixels, before scaling).
    void DrawGlyph(const std::string& glyph, int font, int px, int dy, int size, int colour) {
        // Alignment shift is recomputed per glyph because lineIndex changes at each line feed.
        const int shift = AlignShift();
        const int s = g_ScreenScale;
        if (angle == 0) {
            const int y0 = static_cast<int>(t.originY) + static_cast<int>(scaleY * (lineMax + t.penY - size));
            const int x0 = static_cast<int>(t.originX) + shift + static_cast<int>(scaleX * px);
            // Skips glyphs wholly outside the screen plus a margin of two tiles and one glyph;
            // this cull only runs unrotated, so rotated glyphs are always drawn.
            if (!(y0 > -s * (2 * g_TileSize + static_cast<int>(scaleY * size)) && y0 < s * (g_ScreenHeight / s))) return;
            if (!(x0 > -s * (static_cast<int>(scaleX * size) + 2 * g_TileSize) && x0 < s * (g_ScreenWidth / s))) return;
        }
        // When the font cannot be drawn from its texture cache, nothing is drawn and the error is
        // reported only on the first failure for that handle.
        if (g_SoftModeFlag == 0 && (DxFontUsesTextureCache(font) != 1 || DxIsFontHandleValid(font) != 1)) {
            if (FirstReportFor(font)) {
                ReportError(FormatString(LocalizeText("次の文字がキャッシュできませんでした。サイズを小さくしてください =>　"
                                                      "文字「%s」 フォントサイズ %d"),
                                         glyph.c_str(), t.fontSize),
                            "", "");
            }
            return;
        }
        // Edge and shadow colours default to -1, which GetPaletteColour turns into black.
        const int edge = t.GetPaletteColour(t.edgeColour);
        const int shadow = t.GetPaletteColour(t.shadowColour);
        // Draws one copy offset diagonally by offset pixels and returns the drawing call's result
        // so a failure (-1) can be detected.
        auto put = [&](int offset, int fill, int edgeFill) {
            const double x = t.originX + shift + scaleX * px;
            const double y = t.originY + scaleY * dy;
            // Rotated text turns the scaled offset (X, Y) about the origin, then adds the shadow
            // offset to both axes after rotation.
            if (angle != 0) {
                const double X = scaleX * px + shift, Y = scaleY * dy;
                const double rx = t.originX + std::cos(angle) * X - std::sin(angle) * Y + offset;
                const double ry = t.originY + std::sin(angle) * X + std::cos(angle) * Y + offset;
                return DxDrawStringRotated(static_cast<int>(rx), static_cast<int>(ry), scaleX, scaleY, 0, 0, angle,
                                           fill, font, edgeFill, 0, glyph.c_str());
            }
            // Unit scales use the integer draw call; any other scale uses the float scaled call at
            // the same position.
            if (scaleX == 1.0 && scaleY == 1.0) {
                return DxDrawStringWithFont(static_cast<int>(x) + offset, static_cast<int>(y) + offset, glyph.c_str(),
                                            fill, font, edgeFill, 0);
            }
            return DxDrawStringScaledF(static_cast<float>(x + offset), static_cast<float>(y + offset), scaleX, scaleY,
                                       glyph.c_str(), fill, font, edgeFill, 0);
        };
        // Shadow goes first so the main glyph is drawn over it; both its fill and edge use the
        // shadow colour.
        if (shadowOffset != 0) put(shadowOffset, shadow, shadow);
        // Only the main glyph's failure is reported, again once per font handle.
        if (put(0, colour, edge) == -1 && FirstReportFor(font)) {
            ReportError("Can't Draw Message.", t.sourceText, glyph);
        }
    }

    // A glyph at the pen: drawn when drawing, then the pen advances.
    void Glyph(const std::string& glyph, int c) {
        // Raised before drawing so the baseline offset below already includes this glyph's size.
        lineMax = std::max(lineMax, t.fontSize);
        const int font = FontFor(t.fontSize);
        ++shownCount;
        if (draw) {
            // Bottom-aligns a smaller glyph in a taller line: lineMax 32, fontSize 24 and yScale 2
            // give an offset of 8.
            const int d = ((lineMax - t.fontSize) * yScale) / 2;
            DrawGlyph(glyph, font, t.penX, d + t.penY, t.fontSize, t.GetPaletteColour(t.colourIndex));
        }
        // The pen moves in both walks, so measured widths match drawn positions.
        t.penX += Advance(glyph, font, c);
        RecordIfMeasuring();
        // In choice mode lineHeights is resized to the game's choice count, extending with zeros
        // or truncating.
        if (t.choiceMode && g_GameState.choiceCount >= 0) {
            t.lineHeights.resize(static_cast<size_t>(g_GameState.choiceCount), 0);
        }
    }

    // Width comes from the library's measure of this glyph, clamped at zero, then adjusted for
    // edge and narrowing.
    int Advance(const std::string& glyph, int font, int c) const {
        const int width = std::max(0, DxGetStringWidthWithFont(glyph.c_str(), static_cast<int>(glyph.size()), font, 0));
        // c is the glyph's byte length, capped at 2, so wide characters take twice the letter
        // narrowing.
        const int u = std::min(c, 2);
        // A space with an edge gets two extra pixels.
        const int e = (t.edgeWidth != 0 && glyph == " ") ? 2 : 0;
        // E.g. width 24, drawScale 2, narrowing 0, letterNarrowing 2: a two-byte glyph advances 24
        // - 2 = 22, a one-byte glyph 24 - 1 = 23.
        return width + e - (t.drawScale * narrowing) / 2 - (u * t.drawScale * letterNarrowing) / 4;
    }

    // Ends a line: returns the pen to lineStartX, moves down by the line's height and gap, and
    // starts the next line's height.
    void LineFeed() {
        t.penX = lineStartX;
        // Data before 203 only moves down once something has been shown; newer data always does,
        // using the font size when the line was empty.
        if (version >= 203 || shownCount > 0) {
            if (lineMax == 0 && !t.choiceMode && version >= 203) lineMax = t.fontSize;
            t.penY += lineMax * t.drawScale / 2;
        }
        const size_t line = static_cast<size_t>(std::max(t.lineIndex, 0));
        // The gap is added only after a line with a recorded height, which comes from an earlier
        // measuring walk.
        if (line < t.lineHeights.size() && t.lineHeights[line] != 0) {
            if (hasGapOverride) {
                // A line-gap sequence overrides the setting for the rest of the walk, scaled by
                // gapFactor / 32.
                t.penY += ((t.drawScale * gapOverride) / 2 * gapFactor) / 32;
            } else {
                // E.g. gap 8, gapFactor 16, drawScale 2: 8 x 16 / 32 = 4, then x 2 / 2 = 4 pixels.
                const int gap = t.choiceMode ? choiceGap : messageGap;
                t.penY += ((gap * gapFactor) / 32 * t.drawScale) / 2;
            }
        }
        ++t.lineIndex;
        // Choice lines start with no height; message lines start at the current font size.
        if (t.choiceMode) {
            lineMax = 0;
        } else {
            lineMax = t.fontSize;
            const size_t next = static_cast<size_t>(t.lineIndex);
            if (t.lineHeights.size() <= next) t.lineHeights.resize(next + 1, 0);
            // Measuring seeds the next line's height so it has one even when it ends up empty.
            if (!draw) t.lineHeights[next] = t.drawScale * t.fontSize / 2;
        }
    }

    // An icon or image of w x h game pixels at the pen.
    void Picture(int image, int w, int h, int imageW, int imageH, bool nearest) {
        // Nearest-neighbour filtering is switched on just for this picture and restored after
        // drawing.
        if (nearest) DxSetScaleFilter(0);
        // lineMax grows by the picture's height, so text on its line bottom-aligns with it.
        lineMax = std::max(lineMax, h);
        const int s = g_ScreenScale;
        if (draw) {
            const int shift = AlignShift();
            const int ox = static_cast<int>(t.originX), oy = static_cast<int>(t.originY);
            const int x1 = ox + shift + static_cast<int>(scaleX * t.penX);
            const int y0 = oy + static_cast<int>(scaleY * (lineMax + t.penY - h));
            // Rotated pictures are never culled; unrotated ones use the same screen-plus-margin
            // test as glyphs.
            const bool visible = angle != 0 || ((y0 > -s * (2 * g_TileSize + static_cast<int>(scaleY * h)) &&
                                                 y0 < s * (g_ScreenHeight / s)) &&
                                                (x1 > -s * (static_cast<int>(scaleX * w) + 2 * g_TileSize) &&
                                                 x1 < s * (g_ScreenWidth / s)));
            if (visible && angle == 0) {
                // At font size factor 200 the picture is stretched using yScale and the screen
                // scale; otherwise drawScale sets its size.
                if (g_FontSizeFactor == 200) {
                    const int y1 = oy + static_cast<int>(scaleY * (t.penY + (lineMax - 2 * h / yScale) * yScale / 2));
                    const int x2 = ox + shift + static_cast<int>(scaleX * (t.penX + w * yScale / s));
                    const int y2 = oy + static_cast<int>(scaleY * (t.penY + yScale * lineMax / 2));
                    DxDrawImageStretched(x1, y1, x2, y2, image, 1);
                } else {
                    const int y1 = oy + static_cast<int>(scaleY * (t.penY + lineMax - h));
                    const int x2 = ox + shift + static_cast<int>(scaleX * (t.penX + t.drawScale * w / 2));
                    const int y2 = oy + static_cast<int>(scaleY * ((t.drawScale - 2) * h / 2 + t.penY + lineMax));
                    DxDrawImageStretched(x1, y1, x2, y2, image, 1);
                }
            } else if (visible && imageW > 0 && imageH > 0) {
                double kitX, kitY;
                if (g_FontSizeFactor == 200) {
                    // The size the stretched rule draws: w x S / scale across, h down, in game pixels.
                    kitX = scaleX * (static_cast<double>(w) * yScale / s) / imageW;
                    kitY = scaleY * static_cast<double>(h) / imageH;
                } else {
                    // Outside the 200 factor, the rotated image is scaled by the screen scale and
                    // iconSize percent.
                    kitX = s * scaleX * iconSize / 100.0;
                    kitY = s * scaleY * iconSize / 100.0;
                }
                // Same rotation about the origin as rotated glyphs, starting from the picture's
                // top-left.
                const double X = scaleX * t.penX + shift, Y = scaleY * (t.penY + lineMax - h);
                const double x = t.originX + std::cos(angle) * X - std::sin(angle) * Y;
                const double y = t.originY + std::sin(angle) * X + std::cos(angle) * Y;
                DxDrawImageRotated3(static_cast<int>(x), static_cast<int>(y), 0, 0, kitX, kitY, angle, image, 1, 0, 0);
            }
        }
        // Restores either nearest filtering or the global filter, as this text object's
        // nearestFilter asks.
        if (nearest) DxSetScaleFilter(t.nearestFilter ? 0 : g_ScaleFilter);
        int advanceW = w;
        if (g_FontSizeFactor == 200) advanceW = w * (2 / std::max(1, s));
        // The pen advances by the picture width in drawScale halves, less the narrowing.
        t.penX += (t.drawScale * advanceW) / 2 - (t.drawScale * narrowing) / 2;
        ++shownCount;
        RecordIfMeasuring();
    }

    // Ruby: base text, a comma, the ruby text and "]" follow the sequence; returns false to stop.
    bool Ruby() {
        // The base line height is set before drawing so ruby text sits above a line at least as
        // tall as the base font.
        lineMax = std::max(lineMax, t.fontSize);
        RecordIfMeasuring();
        // Newer data counts the sequence head a second time, so a ruby reveals sooner than its bytes.
        if (version >= 230) t.skippedBytes += 3;
        // Ruby changes size and colour temporarily; these are put back once the group ends.
        const int savedSize = t.fontSize, savedColour = t.colourIndex, savedLineMax = lineMax;
        const int baseStart = t.penX;
        const int baseBegin = t.cursor;
        // A missing comma makes the rest of the text the base.
        int comma = static_cast<int>(text().find(',', static_cast<size_t>(t.cursor)));
        if (comma < 0) comma = size();
        bool whole = true;
        // Base glyphs are drawn and advanced like plain glyphs, but not counted in shownCount one
        // by one.
        while (t.cursor < comma) {
            const int c = std::clamp(DxGetCharByteLength(text().c_str() + t.cursor, g_GlyphCodePage), 1,
                                     size() - t.cursor);
            // On newer data the group stops at the first base glyph beyond the reveal; returning
            // false ends Run, so no ruby is drawn until the whole base is revealed.
            if (draw && version >= 230 && t.cursor + c >= static_cast<int>(t.progress) + t.skippedBytes) {
                whole = false;
                break;
            }
            const std::string glyph = text().substr(static_cast<size_t>(t.cursor), static_cast<size_t>(c));
            t.cursor += c;
            // Bytes beyond two in a character count no display units, as in Run.
            t.skippedBytes += std::max(0, c - 2);
            const int font = FontFor(t.fontSize);
            if (draw) DrawGlyph(glyph, font, t.penX, t.penY + savedLineMax - t.fontSize, t.fontSize,
                                t.GetPaletteColour(t.colourIndex));
            t.penX += Advance(glyph, font, c);
        }
        if (!whole) return false;
        // Skips the comma; the ruby text runs to the next "]" or the end.
        t.cursor = std::min(comma + 1, size());
        int close = static_cast<int>(text().find(']', static_cast<size_t>(t.cursor)));
        if (close < 0) close = size();
        const std::string ruby = text().substr(static_cast<size_t>(t.cursor), static_cast<size_t>(close - t.cursor));
        // Ruby glyphs use the system ruby size; fontSize holds it until restored so
        // FontFor-dependent code sees the ruby size.
        const int rubySize = g_SystemState.rubyFontSize;
        t.fontSize = rubySize;
        if (draw && !ruby.empty()) {
            const int font = FontFor(rubySize);
            const int w = std::max(0, DxGetStringWidthWithFont(ruby.c_str(), static_cast<int>(ruby.size()), font, 0));
            const int b = t.penX - baseStart;
            // Places the ruby line above the base: line bottom minus the ruby height minus the
            // base size.
            const int dy = t.penY + savedLineMax - t.drawScale * rubySize / 2 - savedSize;
            std::vector<std::string> glyphs;
            for (size_t i = 0; i < ruby.size();) {
                const size_t c = static_cast<size_t>(std::clamp(
                    DxGetCharByteLength(ruby.c_str() + i, g_GlyphCodePage), 1, static_cast<int>(ruby.size() - i)));
                glyphs.push_back(ruby.substr(i, c));
                i += c;
            }
            const int n = static_cast<int>(glyphs.size());
            const int colour = t.GetPaletteColour(13);
            // Used when ruby is wider than its base: the ruby is centred on the base midpoint,
            // e.g. base 100 to 140 and width 60 start at 90.
            int x = (t.penX + baseStart) / 2 - w / 2;
            for (int i = 0; i < n; ++i) {
                const std::string& glyph = glyphs[static_cast<size_t>(i)];
                const int wi = std::max(0, DxGetStringWidthWithFont(glyph.c_str(), static_cast<int>(glyph.size()), font, 0));
                // When the ruby fits, each glyph is centred in its own 1/n share of the base: b
                // 60, n 3 and glyph width 10 put glyphs at 5, 25 and 45 past baseStart.
                if (w <= b) {
                    DrawGlyph(glyph, font, baseStart + static_cast<int>(static_cast<double>(i) / n * b) + (b / n - wi) / 2,
                              dy, rubySize, colour);
                } else {
                    DrawGlyph(glyph, font, x, dy, rubySize, colour);
                    x += wi;
                }
            }
        }
        const int rubyBytes = static_cast<int>(ruby.size());
        // Newer data makes the ruby text and "]" count no display units; older data instead moves
        // progress forward over the group when drawing.
        if (version >= 230) {
            t.skippedBytes += rubyBytes + 1;
        } else if (draw) {
            const int baseLength = comma + 1 - baseBegin;
            t.progress = std::max(t.progress, static_cast<double>(std::min(close + 1, size()) - baseLength));
            t.skippedBytes -= baseLength;
        }
        // The cursor ends just past "]", clamped to the text end.
        t.cursor = std::min(close + 1, size());
        t.colourIndex = savedColour;
        t.fontSize = savedSize;
        lineMax = savedLineMax;
        ++shownCount;
        RecordIfMeasuring();
        return true;
    }

    // Handles the sequence whose code byte lies before t.cursor; false ends the walk.
    bool Sequence(int start) {
        // A sequence is the marker, a length byte, a code byte and length - 2 parameter bytes; one
        // too short to hold its code, or running past the text, ends the walk.
        if (start + 2 >= size()) return false;
        const int length = static_cast<unsigned char>(text()[static_cast<size_t>(start + 1)]);
        if (length < 2 || start + 1 + length > size()) return false;
        const int code = static_cast<unsigned char>(text()[static_cast<size_t>(start + 2)]);
        // Parameter count excludes the length byte itself and the code.
        const int params = length - 2;
        const auto* p = reinterpret_cast<const unsigned char*>(text().data()) + start + 3;
        auto digits = [&](int count, int& value) {
            if (params < count) return false;
            value = DecodeDigits(p, count);
            return true;
        };
        // Set here rather than in Run because the sequence's length is only known once read.
        t.skippedBytes += 3;  // marker, length and code: a sequence shows nothing
        t.cursor = start + 3;
        int value = 0;
        // Parameter bytes that count no display units.
        auto skipParams = [&]() {
            t.cursor += params;
            t.skippedBytes += params;
        };
        // Codes that read digits without enough parameter bytes return false, which ends the walk
        // at this sequence.
        switch (code) {
        case kBackslash:
            skipParams();
            Glyph("\\", 1);
            return true;
        case kColour:
            if (!digits(3, value)) return false;
            // Capped to the last palette row; with no rows it becomes -1, which draws black.
            t.colourIndex = std::min(value, PaletteRows() - 1);
            break;
        case kFontSize:
            // Three or more parameter bytes give a two-digit size, fewer a one-digit size.
            if (!digits(params >= 3 ? 2 : 1, value)) return false;
            t.fontSize = QuantiseFontSize(value);
            lineMax = std::max(lineMax, t.fontSize);
            break;
        case kLineHeight:
            if (!digits(2, value)) return false;
            lineMax = value;
            break;
        case kEdgeOn: t.edgeWidth = 1; break;
        case kEdgeOff: t.edgeWidth = 0; break;
        case kNarrow:
            if (params < 1) return false;
            // The raw byte biased by 120, so 120 means no narrowing and 118 narrows by 2.
            narrowing = p[0] - 120;
            break;
        case kRuby:
            skipParams();
            return Ruby();
        case kInstantOff: instantDisplay = false; break;
        case kInstantOn: instantDisplay = true; break;
        case kSpeed:
            if (!digits(3, value)) return false;
            // Zero or 65535 mean the system message speed; only drawing walks change speed, and
            // never below 1.
            if (value == 65535 || value == 0) value = g_SystemState.messageSpeed;
            if (draw) t.speed = std::max(value, 1);
            ++shownCount;
            break;
        case kPause:
            skipParams();
            // Fires once per position: pauseEnd becomes just past this sequence, and Run stops
            // there until Advance has counted pauseCounter down. Later walks reach this point with
            // cursor not above pauseEnd and pass it.
            if (draw && t.cursor > t.pauseEnd) {
                t.pauseCounter = 16;
                t.pauseEnd = t.cursor + 1;
            }
            return true;
        case kKeyWait:
            skipParams();
            // Each key wait fires once: keyWaitPos records it, Run stops on the next character,
            // and reaching the same position again does not re-arm the wait. Choice text ignores
            // key waits.
            if (draw && t.cursor > t.keyWaitPos && !t.choiceMode) {
                t.keyWaitPos = t.cursor;
                t.waitingForKey = true;
            }
            return true;
        case kCloseWithoutKey:
            if (draw) t.closeWithoutKey = true;
            break;
        case kFontSlot:
            if (!digits(1, value)) return false;
            t.fontSlot = std::clamp(value, 0, 3);
            break;
        case kLineGap:
            if (!digits(2, value)) return false;
            hasGapOverride = true;
            gapOverride = value - 1000;
            break;
        case kAlignLeft: alignment = 0; break;
        case kAlignCentre: alignment = 1; break;
        case kAlignRight: alignment = 2; break;
        case kIcon:
        case kIconNearest: {
            if (!digits(3, value)) return false;
            // Cursor moves over the digits without skippedBytes, so an icon takes as many reveal
            // units as it has parameter bytes.
            t.cursor += params;  // the digits count as display units
            const auto& icons = g_IconList;
            if (value >= 0 && value < 10000 && value < static_cast<int>(icons.iconHandles.size()) &&
                icons.iconHandles[static_cast<size_t>(value)] > 0) {
                const size_t n = static_cast<size_t>(value);
                const int w = icons.iconWidths.size() > n ? icons.iconWidths[n] : 0;
                const int h = icons.iconHeights.size() > n ? icons.iconHeights[n] : 0;
                Picture(icons.iconHandles[n], w * iconSize / 100, h * iconSize / 100, w, h, code == kIconNearest);
            }
            return true;
        }
        case kImage:
        case kImageNearest: {
            skipParams();
            int close = static_cast<int>(text().find(']', static_cast<size_t>(t.cursor)));
            // Without a closing "]", the name runs to one byte before the end.
            if (close < 0) close = size() - 1;
            const std::string name = ControlCodesToEscapes(
                text().substr(static_cast<size_t>(t.cursor), static_cast<size_t>(close - t.cursor)));
            // The image name and "]" are counted as revealed units because skippedBytes is not
            // raised for them.
            t.cursor = close + 1;  // the name and "]" count as display units
            // A message is walked on every drawn frame: a missing image is reported by its first load
            // only, and draws nothing until the cache is released.
            MissingResources& missing = g_GraphicCache.missingInlineImages;
            const bool loaded = !missing.Contains(name) && LoadGraphic(name, 1, 1, 0);
            if (!loaded) missing.Add(name);
            if (loaded) {
                const auto found = g_GraphicCache.indexByName.find(name);
                if (found != g_GraphicCache.indexByName.end() &&
                    static_cast<size_t>(found->second) < g_GraphicCache.handles.size() &&
                    !g_GraphicCache.handles[static_cast<size_t>(found->second)].empty()) {
                    const int image = g_GraphicCache.handles[static_cast<size_t>(found->second)][0];
                    int w = 0, h = 0;
                    DxGetImageSize(image, &w, &h);
                    if (image >= 1) Picture(image, w * iconSize / 100, h * iconSize / 100, w, h, code == kImageNearest);
                }
            }
            return true;
        }
        case kMoveX: case kMoveY: case kPenX: case kPenY: {
            if (!digits(2, value)) return false;
            // Values are biased by 5000 and converted from game pixels by the font size factor:
            // 5010 at factor 100 gives 10.
            const int v = (value - 5000) * 100 / std::max(1, g_FontSizeFactor);
            if (code == kMoveX) t.penX += v;
            if (code == kMoveY) t.penY += v;
            if (code == kPenX) t.penX = v;
            if (code == kPenY) {
                t.penY = v;
                if (version >= 220) lineMax = 0;
            }
            // Only data up to 202 counts pen moves as shown content, which affects the first line
            // feed there.
            if (version <= 202) ++shownCount;
            skipParams();
            RecordIfMeasuring();
            return true;
        }
        case kAntialiasOn: variant = 1; break;
        case kAntialiasOff: variant = 0; break;
        case kEdgeColour:
            if (!digits(3, value)) return false;
            // Stored one lower so a value of 0 selects -1, which is black.
            t.edgeColour = value - 1;
            break;
        case kShadowColour:
            if (!digits(3, value)) return false;
            t.shadowColour = value - 1;
            break;
        case kEdgeWidth:
            if (!digits(2, value)) return false;
            t.edgeWidth = std::clamp(value, 0, 9);
            break;
        case kIconSize:
            if (!digits(3, value)) return false;
            iconSize = value;
            break;
        case kLineStartX:
            if (!digits(2, value)) return false;
            lineStartX = (value - 5000) * 100 / std::max(1, g_FontSizeFactor);
            break;
        case kFontSizeChange:
            if (!digits(2, value)) return false;
            // A relative size change, biased by 5000 like the pen moves, then quantised.
            t.fontSize = QuantiseFontSize(t.fontSize + value - 5000);
            lineMax = std::max(lineMax, t.fontSize);
            break;
        case kShadowOn: shadowOffset = std::max(1, g_SystemState.textShadow); break;
        case kShadowOff: shadowOffset = 0; break;
        // Unknown codes fall through to skipping their parameters and the walk continues.
        default: break;
        }
        skipParams();
        return true;
    }

    // Walks the text from the cursor, stopping at the end, an active pause, the reveal limit, a
    // key wait or a malformed sequence.
    void Run() {
        const int length = size();
        while (t.cursor < length) {
            // Stops at the position saved by a pause while its counter is running.
            if (t.pauseCounter >= 1 && t.cursor >= t.pauseEnd - 1) break;
            const int start = t.cursor;
            // Character length comes from the glyph code page and is clamped so a bad byte count
            // cannot run past the text.
            const int c = std::clamp(DxGetCharByteLength(text().c_str() + start, g_GlyphCodePage), 1, length - start);
            t.cursor += c;
            t.skippedBytes += std::max(0, c - 2);
            // A drawing walk reveals up to progress display units, where display position is
            // cursor - skippedBytes; e.g. progress 5 on plain text draws five glyphs and stops on
            // the sixth. Instant display instead raises progress to keep up.
            if (draw) {
                if (instantDisplay) {
                    t.progress = std::max(t.progress, static_cast<double>(t.cursor - t.skippedBytes));
                } else if (t.cursor > static_cast<int>(t.progress) + t.skippedBytes) {
                    break;
                }
            }
            // A raised key wait stops the walk on the first character after it.
            if (t.waitingForKey && t.keyWaitPos < t.cursor) break;
            const char byte = text()[static_cast<size_t>(start)];
            if (byte == kMarker) {
                if (!Sequence(start)) break;
            } else if (byte == '\n') {
                LineFeed();
            } else if (byte != '\r') {
                Glyph(text().substr(static_cast<size_t>(start), static_cast<size_t>(c)), c);
            }
        }
    }
};

}  // namespace

// Sets library-wide default font type and thickness when each text object is constructed.
MessageText::MessageText() {
    DxSetDefaultFontType(34);
    DxSetDefaultFontThickness(5);
}

// Restarts the reveal for sourceText: clears line metrics and pause and wait state, and resets
// progress.
void MessageText::Prepare() {
    preparedSource = sourceText;
    lineWidths.clear();
    lineTops.clear();
    lineHeights.clear();
    maxLineWidth = 0;
    maxLineEndX = 0;
    // Instant text starts with a progress far beyond any text length so everything shows at once.
    if (instant) {
        progress = 1000000;
    } else {
        previousProgress = 0;
        progress = 0;
    }
    shownText = sourceText;
    pauseEnd = pauseCounter = keyWaitPos = skippedBytes = 0;
    waitingForKey = closeWithoutKey = false;
    // If this three-byte sequence occurs, speed is capped so one Advance cannot reveal past it:
    // first 9 and g_FrameStep 1 give a limit of 300, i.e. 10 units in one frame.
    const size_t first = shownText.find(std::string("\x01\x06\x0c", 3));
    if (first != std::string::npos) {
        const double limit = (static_cast<double>(first) + 1) * 30 / std::max(1, g_FrameStep);
        speed = std::max(1.0, std::min(speed, limit));
    }
}

// Per frame: progress grows by g_FrameStep x speed / 30 only while not waiting and not paused.
void MessageText::Advance() {
    previousProgress = progress;
    // The 50,000,000 cap keeps progress finite when called every frame.
    if (!waitingForKey && pauseCounter <= 0) progress = std::min(50000000.0, progress + g_FrameStep * speed / 30);
    if (pauseCounter >= 1) pauseCounter -= g_FrameStep;
    // Decision releases a key wait only when keyReleasesWait is set; otherwise the owner clears
    // waitingForKey.
    if (keyReleasesWait && g_InputManager.decisionPressed) waitingForKey = false;
}

bool MessageText::IsFullyShown() const {
    // skippedBytes is from the latest walk, so this is current only after a Draw.
    return static_cast<int64_t>(progress) + skippedBytes >= static_cast<int64_t>(shownText.size());
}

// True when the text, less the units added by one Advance, is within one unit of its end; e.g.
// size 100, progress 107 and a step of 8 give 107 - 8 + 1 = 100, so true.
bool MessageText::WillFinishThisFrame() const {
    return static_cast<double>(static_cast<int64_t>(progress)) + skippedBytes - g_FrameStep * speed / 30 + 1 >=
           static_cast<double>(shownText.size());
}

// Runs a measuring walk and returns the widest line and the lowest line bottom, both in game
// pixels.
void MessageText::Measure(int& width, int& height) {
    Draw(false, 0, 1.0, 1.0);
    width = 0;
    height = 0;
    for (int w : lineWidths) width = std::max(width, w);
    // Height is the largest top plus height over lines that have both.
    for (size_t i = 0; i < lineTops.size() && i < lineHeights.size(); ++i) {
        height = std::max(height, lineTops[i] + lineHeights[i]);
    }
}

int MessageText::GetPaletteColour(int entry) const {
    if (entry < 0 || entry >= static_cast<int>(palette.size())) return DxGetColorValue(0, 0, 0);
    return palette[static_cast<size_t>(entry)];
}

// Grows all four lists to the current line, filling with zeros.
void MessageText::RecordLineMetrics(int height) {
    const size_t line = static_cast<size_t>(std::max(lineIndex, 0));
    for (auto* list : {&lineWidths, &lineTops, &lineHeights, &lineEndXs}) {
        if (list->size() < line + 1) list->resize(line + 1, 0);
    }
    // Converts the pen to game pixels: penX 120 at drawScale 4 is 60.
    const int w = penX * 2 / std::max(1, drawScale);
    // Width only grows, so moving the pen back on a line keeps its furthest extent.
    if (w > lineWidths[line]) {
        lineWidths[line] = w;
        lineEndXs[line] = penX;
        maxLineWidth = std::max(maxLineWidth, w);
        maxLineEndX = std::max(maxLineEndX, penX);
    }
    // Top and height are overwritten on every call, so the line's last record wins.
    lineTops[line] = penY * 2 / std::max(1, drawScale);
    lineHeights[line] = height;
}

// Every call walks from the start of the text; only progress and the wait and pause fields carry
// between calls.
void MessageText::Draw(bool draw, double angle, double scaleX, double scaleY) {
    if (sourceText.empty()) return;
    // A changed source or an empty shownText restarts the reveal through Prepare.
    if (sourceText != preparedSource || shownText.empty()) Prepare();
    // Rotation is only honoured for data version 230 and later.
    if (GameDataVersion() < 230) angle = 0;
    // Font size factor in hundreds scales every position; 200 doubles both scales, while anything
    // below 200 leaves them at 1.
    const int factor = std::max(1, g_FontSizeFactor / 100);
    scaleX *= factor;
    scaleY *= factor;
    // The palette is rebuilt from the system database only after InvalidatePalette, from the first
    // three fields of each row clamped at zero.
    if (paletteDirty) {
        palette.clear();
        const int rows = PaletteRows();
        for (int i = 0; i < rows; ++i) {
            auto field = [&](int f) { return std::max(0, g_SystemDb.GetInt(12, i, f)); };
            palette.push_back(DxGetColorValue(field(0), field(1), field(2)));
        }
        paletteDirty = false;
    }
    // Pen, cursor, colour, slot, edge, line index and skipped count restart each walk, so the
    // reveal is recomputed from scratch.
    cursor = colourIndex = fontSlot = edgeWidth = penX = penY = lineIndex = skippedBytes = 0;
    fontSize = QuantiseFontSize(g_SystemState.baseFontSize);
    edgeColour = shadowColour = -1;
    // drawScale is twice the screen scale, halved again at factor 200 so the doubled scales are
    // not applied twice.
    drawScale = 2 * g_ScreenScale;
    Walk walk{*this, draw, angle, scaleX, scaleY};
    walk.yScale = drawScale;
    if (g_FontSizeFactor == 200) {
        drawScale /= 2;
        walk.yScale /= 2;
    }
    walk.shadowOffset = g_SystemState.textShadow;
    // Requests the base font for slot 0 ahead of the walk.
    g_FontCache.GetHandle(0, fontSize * drawScale / 2, GetFontThickness(), 0, -1);
    walk.Run();
}

// Clamps a requested size and, when platformId is below 2, remaps some sizes to neighbouring ones.
int QuantiseFontSize(int n) {
    const int version = GameDataVersion();
    const bool table = g_GameState.osVersion.platformId < 2;
    const int s = g_ScreenScale;
    // At screen scale 1 sizes stay within 7 to 128 for data before 220, or at least 4 after,
    // capped at 128.
    if (s < 2) {
        int m = version < 220 ? std::max(std::min(n, 128), 7) : std::max(n, 4);
        if (table) {
            switch (m) {
            case 8: m = 7; break;
            case 10: case 11: m = 9; break;
            case 13: m = 12; break;
            case 18: m = 17; break;
            case 22: m = 21; break;
            case 26: m = 25; break;
            default: break;
            }
        }
        return std::min(m, 128);
    }
    // At larger scales sizes start from 2 and are capped at 128 / scale, e.g. 100 at scale 2
    // becomes 64.
    int m = version < 220 ? std::max(std::min(n, 80), 2) : std::max(n, 2);
    if (table) {
        switch (m) {
        case 4: m = 3; break;
        case 5: m = 6; break;
        case 9: m = 8; break;
        case 11: m = 10; break;
        case 13: m = 12; break;
        default: break;
        }
    }
    return std::min(m, 128 / s);
}

int GetFontThickness() { return g_SystemState.fontThickness; }
