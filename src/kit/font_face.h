#pragma once
// FreeType faces shared between fonts, and the rasterising of one glyph in a font's style:
// 1-bit or grey coverage, synthetic bold and slant, and an outline ("edge") stroked around it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/font_lookup.h"

namespace kit {

// nullptr when FreeType cannot start.
FT_Library FreeTypeLibrary();
// At shut-down, once every face has been released.
void ReleaseFreeType();

struct SharedFace {
    FT_Face face = nullptr;
    FaceSource source;
    ~SharedFace();
};
// One FT_Face per file and index, shared while any font uses it; nullptr when FreeType rejects it.
std::shared_ptr<SharedFace> OpenFace(const FaceSource& source);

struct GlyphStyle {
    bool mono = false;
    int emboldenPx = 0;            // synthetic bold: the glyph grows (and advances) this much
    bool italic = false;
    FT_Stroker stroker = nullptr;  // set for fonts with an edge
};

// Coverage rows top first; `top` is the distance from the baseline up to the first row.
struct GlyphImage {
    int left = 0, top = 0, w = 0, h = 0;
    std::vector<uint8_t> coverage;
};

struct RenderedGlyph {
    int advance = 0;
    GlyphImage fill, edge;
};

// One face at one font's pixel size. FreeType keeps a size object per font, so several fonts draw
// from one face.
class SizedFace {
public:
    SizedFace(std::shared_ptr<SharedFace> face, int pixelSize);
    ~SizedFace();
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    bool Ok() const { return size_ != nullptr; }
    const FaceSource& Source() const { return face_->source; }
    uint32_t GlyphIndex(char32_t c) const { return FT_Get_Char_Index(face_->face, c); }
    // Whole pixels: ascender above the baseline and descender below it (positive).
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    // The advance always; the images only when asked. False when FreeType cannot load the glyph.
    bool Render(uint32_t glyph, const GlyphStyle& style, bool images, RenderedGlyph& out);

private:
    std::shared_ptr<SharedFace> face_;
    FT_Size size_ = nullptr;
    int ascent_ = 0, descent_ = 0;
};

}  // namespace kit
