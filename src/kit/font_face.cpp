/*
 * Keeps one process-wide FreeType library and a cache of open faces keyed by path and face index.
 * The cache holds faces weakly, so a face closes once no SizedFace holds it. OpenFace reuses or
 * opens a scalable face, and each SizedFace puts its own FT_Size on that face and works out
 * whole-pixel ascent and descent. Render activates that size, loads the outline, applies slant and
 * bold, and rasterises the fill and an optional stroked edge through CopyBitmap. ReleaseFreeType
 * tears the library down only when every cached face has expired.
 */
#include "kit/font_face.h"

#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <map>
#include <string>

namespace kit {
namespace {

// The weak_ptrs mean the cache never keeps a face alive. failed stops repeated FT_Init_FreeType
// attempts until ReleaseFreeType resets it.
struct FreeTypeState {
    FT_Library library = nullptr;
    bool failed = false;
    std::map<std::pair<std::string, int>, std::weak_ptr<SharedFace>> faces;
};

FreeTypeState& F() {
    static FreeTypeState state;
    return state;
}

constexpr int kMaxGlyphSide = 4096;

// Converts a FreeType bitmap into top-first 0-255 coverage. A zero-sized bitmap gives true with an
// empty image. An oversized, bufferless or non-mono/grey bitmap gives false and leaves out empty.
bool CopyBitmap(const FT_Bitmap& bitmap, int left, int top, GlyphImage& out) {
    out = GlyphImage{};
    const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.rows);
    if (w <= 0 || h <= 0) return true;  // blank glyph (a space)
    if (w > kMaxGlyphSide || h > kMaxGlyphSide || !bitmap.buffer) return false;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    out.left = left;
    out.top = top;
    out.w = w;
    out.h = h;
    out.coverage.resize(static_cast<size_t>(w) * h);
    const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (int y = 0; y < h; ++y) {
        // A negative pitch stores the rows bottom first.
        const unsigned char* row = bitmap.buffer + static_cast<size_t>(bitmap.pitch < 0 ? h - 1 - y : y) * pitch;
        uint8_t* dst = &out.coverage[static_cast<size_t>(y) * w];
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Mono packs eight pixels per byte, high bit first: x = 10 reads byte 1 with mask 0x80
            // >> 2 = 0x20.
            for (int x = 0; x < w; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            // Grey levels are scaled to 0-255: with num_grays 256 the bytes are copied as they
            // are; with num_grays 5, a value of 4 becomes 4 * 255 / 4 = 255.
            const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
            for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(levels == 255 ? row[x] : row[x] * 255 / levels);
        }
    }
    return true;
}

}  // namespace

FT_Library FreeTypeLibrary() {
    FreeTypeState& f = F();
    // Initialisation is tried once; after a failure this returns nullptr until ReleaseFreeType
    // clears failed.
    if (!f.library && !f.failed && FT_Init_FreeType(&f.library) != 0) {
        f.library = nullptr;
        f.failed = true;
    }
    return f.library;
}

void ReleaseFreeType() {
    FreeTypeState& f = F();
    // One live face keeps everything. Otherwise the expired entries are dropped before
    // FT_Done_FreeType.
    for (auto& entry : f.faces) {
        if (!entry.second.expired()) return;  // still in use: keep the library
    }
    f.faces.clear();
    if (f.library) FT_Done_FreeType(f.library);
    f.library = nullptr;
    f.failed = false;
}

SharedFace::~SharedFace() {
    if (face) FT_Done_Face(face);
}

std::shared_ptr<SharedFace> OpenFace(const FaceSource& source) {
    // A private file written over since it was opened is no longer the font its faces came from.
    if (source.file && !source.file->Unchanged()) return nullptr;
    auto key = std::make_pair(source.path, source.index);
    // operator[] creates an empty slot for a new key, and it stays in the map, expired, if the
    // open below fails.
    auto& slot = F().faces[key];
    if (auto existing = slot.lock()) return existing;
    FT_Library library = FreeTypeLibrary();
    if (!library) return nullptr;
    FT_Face face = nullptr;
    const FT_Error error =
        source.file ? source.file->OpenFace(library, source.index, &face)
                    : FT_New_Face(library, source.path.c_str(), source.index, &face);
    if (error != 0) return nullptr;
    // Bitmap-only faces are refused because Render works only on outlines.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto shared = std::make_shared<SharedFace>();
    shared->face = face;
    shared->source = source;
    slot = shared;
    return shared;
}

// FT_Set_Pixel_Sizes acts on the face's active size, so the new size is activated first. On any
// failure size_ stays nullptr and Ok() is false.
SizedFace::SizedFace(std::shared_ptr<SharedFace> face, int pixelSize) : face_(std::move(face)) {
    if (!face_ || FT_New_Size(face_->face, &size_) != 0) {
        size_ = nullptr;
        return;
    }
    FT_Activate_Size(size_);
    if (FT_Set_Pixel_Sizes(face_->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        FT_Done_Size(size_);
        size_ = nullptr;
        return;
    }
    // Metrics are 26.6 fixed point, and +63 then /64 rounds up: an ascender of 1000 (15.625 px)
    // gives 16.
    ascent_ = static_cast<int>((size_->metrics.ascender + 63) / 64);
    descent_ = static_cast<int>((-size_->metrics.descender + 63) / 64);
    // Faces whose typographic ascender and descender span exactly the em (the CJK families) would
    // sit low by their taller hhea metrics; the em box is where callers expect the glyphs.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_->face, FT_SFNT_OS2));
    const int em = face_->face->units_per_EM;
    // For example, with em 1000, sTypoAscender 880, sTypoDescender -120 and pixelSize 16: ascent
    // is (14080 + 500) / 1000 = 14 and descent is 2.
    if (os2 != nullptr && os2->version != 0xFFFF && em > 0 && os2->sTypoAscender > 0 &&
        os2->sTypoAscender - os2->sTypoDescender == em) {
        ascent_ = (os2->sTypoAscender * pixelSize + em / 2) / em;
        descent_ = pixelSize - ascent_;
    }
    if (ascent_ <= 0 || ascent_ + descent_ <= 0) {
        // A face without usable metrics: the usual proportions of a Japanese face.
        ascent_ = (pixelSize * 7 + 4) / 8;
        descent_ = pixelSize - ascent_;
    }
}

SizedFace::~SizedFace() {
    if (size_) FT_Done_Size(size_);
}

bool SizedFace::Render(uint32_t glyph, const GlyphStyle& style, bool images, RenderedGlyph& out) {
    out = RenderedGlyph{};
    if (!size_) return false;
    FT_Face face = face_->face;
    // Every SizedFace on a face shares its active size, so each Render must activate its own
    // before loading.
    FT_Activate_Size(size_);
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (style.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    // Loads hinted first and retries unhinted when that fails.
    if (FT_Load_Glyph(face, glyph, flags) != 0 && FT_Load_Glyph(face, glyph, flags | FT_LOAD_NO_HINTING) != 0) {
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (style.italic) {
        // A 16.16 matrix, x' = x + 0.2 * y (0x3333 / 0x10000).
        FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // about 11 degrees
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (style.emboldenPx > 0) {
        // Converts pixels to 26.6 units: 2 px becomes 128.
        const FT_Pos strength = style.emboldenPx * 64;
        FT_Outline_EmboldenXY(&slot->outline, strength, strength);
        // Emboldening grows the outline both ways; keep the left side and the baseline in place.
        FT_Outline_Translate(&slot->outline, strength / 2, strength / 2);
    }
    // Rounds the advance to the nearest pixel and adds the bold growth: an advance.x of 608 (9.5
    // px) gives (640 >> 6) = 10.
    out.advance = static_cast<int>((slot->advance.x + 32) >> 6) + style.emboldenPx;
    if (!images) return true;
    const FT_Render_Mode mode = style.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    if (style.stroker) {
        FT_Glyph g = nullptr;
        if (FT_Get_Glyph(slot, &g) == 0) {
            // With destroy set to 1, each call replaces g, so the single FT_Done_Glyph frees
            // whatever g holds last. The edge is taken from the outline before FT_Render_Glyph
            // turns the slot into a bitmap.
            if (FT_Glyph_StrokeBorder(&g, style.stroker, 0, 1) == 0 && FT_Glyph_To_Bitmap(&g, mode, nullptr, 1) == 0) {
                auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(g);
                CopyBitmap(bitmapGlyph->bitmap, bitmapGlyph->left, bitmapGlyph->top, out.edge);
            }
            FT_Done_Glyph(g);
        }
    }
    if (FT_Render_Glyph(slot, mode) != 0) return true;  // the advance still holds
    // The result of CopyBitmap is not checked; a rejected bitmap leaves fill empty while the call
    // still returns true.
    CopyBitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, out.fill);
    return true;
}

}  // namespace kit
