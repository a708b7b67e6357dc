#pragma once
// A font: its face (with fallback faces for characters the face lacks), its pixel size and style,
// the advances it has measured and the glyph images it keeps in its atlas. Both the font handles
// and the default font are these; text input draws through them too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/font_face.h"
#include "kit/glyph_atlas.h"

namespace kit {

constexpr int kKindFont = 4;
constexpr int kMaxFontSize = 1024;
constexpr int kMaxEdgeSize = 64;

struct FontSettings {
    std::string face;  // family name; empty = the default Japanese gothic face
    int size = 16;     // pixels per em
    int thickness = 5; // 0..9, weight = thickness x 100
    int type = 0;      // the kit's type numbers (see DxCreateFont)
    int edge = 0;      // outline width in pixels, edged types only
    bool italic = false;
    int cacheChars = 2048;
};

// Where text goes: the point (cx, cy) of the unscaled text box (pixels from its top-left) is put at
// (x, y); the box is scaled by (sx, sy) and turned by angle radians clockwise about that point.
struct TextPlacement {
    float x = 0, y = 0;
    float sx = 1, sy = 1;
    double angle = 0;
    float cx = 0, cy = 0;
};

class FontRecord {
public:
    // nullptr when the size is out of range or no face at all can be loaded.
    static std::unique_ptr<FontRecord> Create(const FontSettings& settings);
    ~FontRecord();
    FontRecord(const FontRecord&) = delete;
    FontRecord& operator=(const FontRecord&) = delete;

    const FontSettings& Settings() const { return settings_; }
    const FaceSource& Face() const { return faces_[0].source; }
    bool Edged() const { return edge_ > 0; }
    int Ascent() const { return ascent_; }
    int LineHeight() const { return lineHeight_; }

    // Widest line in pixels: the sum of the rounded advances; "\n" starts a line, "\r" is nothing.
    int Width(const char* text, size_t bytes);
    // Draws each glyph's edge (edged fonts) then its fill, so drawing a text whole or character by
    // character at the measured advances gives the same picture. False without a GL context.
    bool Draw(const TextPlacement& at, const char* text, size_t bytes, int colour, int edgeColour);

    // The face a character's glyph comes from, and whether no face had it (the missing-glyph box
    // of the font's own face is drawn then). False for control characters, which draw nothing.
    bool GlyphSource(char32_t c, FaceSource* face, bool* missing);

private:
    struct Image {
        int16_t x = 0, y = 0, w = 0, h = 0, left = 0, top = 0;
    };
    struct Glyph {
        bool known = false;
        bool missing = false;
        uint16_t face = 0;
        uint32_t index = 0;
        int advance = 0;
        uint32_t generation = 0;  // atlas generation the images belong to; 0 none
        Image fill, edge;
    };
    struct FaceSlot {
        FaceSource source;
        std::unique_ptr<SizedFace> sized;
        bool tried = false;
    };

    FontRecord() = default;
    SizedFace* FaceAt(size_t i);
    bool FaceFileChanged() const;
    void Refit();
    void Settle(const char* text, size_t bytes);
    bool AllKnown(const char* text, size_t bytes) const;
    Glyph& Lookup(char32_t c, bool images);
    void Measure(Glyph& g, char32_t c);
    bool Place(Glyph& g);
    bool AddImage(const GlyphImage& from, Image& to);
    void EmitQuad(const Image& img, float penX, float penY, const TextPlacement& at, float cosA, float sinA,
                  int colour);

    FontSettings settings_;
    bool mono_ = false;
    int edge_ = 0;
    int ascent_ = 0, lineHeight_ = 0;
    GlyphStyle style_;
    FT_Stroker stroker_ = nullptr;
    std::vector<FaceSlot> faces_;
    std::array<Glyph, 128> ascii_{};
    std::unordered_map<char32_t, Glyph> glyphs_;
    GlyphAtlas atlas_;
    int capacity_ = 2048;
    int placed_ = 0;
    uint32_t placedGeneration_ = 0;
    // FontFilesSeenChanged() when the faces were last found unchanged; never a count at first.
    uint64_t settledSeen_ = UINT64_MAX;
};

// The default font, rebuilt on first use after one of its settings changed; nullptr when it cannot
// be built.
FontRecord* DefaultFont();

}  // namespace kit
