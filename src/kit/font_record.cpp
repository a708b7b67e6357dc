#include "kit/font_record.h"

#include <algorithm>
#include <cmath>

#include "os/utf8.h"

namespace kit {
namespace {

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

// Each character of the text up to `bytes` or a NUL. A malformed sequence steps as
// DxGetCharByteLength says, so the game's walks agree with ours.
template <class Each>
void ForEachCharacter(const char* text, size_t bytes, Each each) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < bytes && s[i] != 0) {
        size_t len = 1;
        const char32_t c = DecodeUtf8(s + i, bytes - i, &len);
        i += len;
        each(c);
    }
}

}  // namespace

std::unique_ptr<FontRecord> FontRecord::Create(const FontSettings& settings) {
    if (settings.size < 1 || settings.size > kMaxFontSize) return nullptr;
    std::unique_ptr<FontRecord> font(new FontRecord());
    font->settings_ = settings;
    const int thickness = std::clamp(settings.thickness, 0, 9);
    const int weight = std::max(100, thickness * 100);

    // The face asked for, else the default face, else any fallback that loads.
    std::vector<FaceSource> candidates;
    FaceSource chosen;
    if (ResolveFace(settings.face, weight, chosen)) candidates.push_back(chosen);
    if (DefaultFace(weight, chosen)) candidates.push_back(chosen);
    for (const FaceSource& f : FallbackFaces()) candidates.push_back(f);
    std::unique_ptr<SizedFace> primary;
    FaceSource primarySource;
    for (const FaceSource& candidate : candidates) {
        auto sized = std::make_unique<SizedFace>(OpenFace(candidate), settings.size);
        if (sized->Ok()) {
            primary = std::move(sized);
            primarySource = candidate;
            break;
        }
    }
    if (!primary) return nullptr;

    switch (settings.type) {
        case 0: font->mono_ = true; break;
        case 1: font->mono_ = true; font->edge_ = 1; break;
        case 2: case 18: case 34: break;
        case 3: case 19: case 35: font->edge_ = 1; break;
        default: break;  // other types draw as 34, anti-aliased
    }
    if (font->edge_) font->edge_ = settings.edge < 0 ? 1 : std::min(settings.edge, kMaxEdgeSize);
    font->style_.mono = font->mono_;
    font->style_.italic = settings.italic;
    // Synthetic bold for 600 and more when the face chosen is lighter than that.
    if (weight >= 600 && primarySource.weight < 600) font->style_.emboldenPx = std::max(1, (settings.size + 12) / 24);
    if (font->edge_ > 0 && FT_Stroker_New(FreeTypeLibrary(), &font->stroker_) == 0) {
        FT_Stroker_Set(font->stroker_, font->edge_ * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        font->style_.stroker = font->stroker_;
    } else {
        font->edge_ = 0;
    }
    font->ascent_ = primary->Ascent();
    font->lineHeight_ = primary->Ascent() + primary->Descent();
    font->capacity_ = std::max(16, settings.cacheChars);

    font->faces_.push_back(FaceSlot{primarySource, std::move(primary), true});
    for (const FaceSource& f : FallbackFaces()) {
        if (!(f == primarySource)) font->faces_.push_back(FaceSlot{f, nullptr, false});
    }
    return font;
}

FontRecord::~FontRecord() {
    // Queued glyph quads read this font's atlas: draw them before it goes.
    if (atlas_.GetTexture()) Flush();
    faces_.clear();
    if (stroker_) FT_Stroker_Done(stroker_);
}

SizedFace* FontRecord::FaceAt(size_t i) {
    FaceSlot& slot = faces_[i];
    if (!slot.tried) {
        slot.tried = true;
        auto sized = std::make_unique<SizedFace>(OpenFace(slot.source), settings_.size);
        if (sized->Ok()) slot.sized = std::move(sized);
    }
    return slot.sized.get();
}

// Whether a private font file that one of the faces in use reads has been written over.
bool FontRecord::FaceFileChanged() const {
    return std::any_of(faces_.begin(), faces_.end(), [](const FaceSlot& slot) {
        return slot.sized && slot.source.file && slot.source.file->SeenChanged();
    });
}

// Chooses the faces again as a new font of these settings would (the changed file's faces open no
// more, so its text falls to the default face) and forgets every glyph measured or placed.
void FontRecord::Refit() {
    std::unique_ptr<FontRecord> fresh = Create(settings_);
    if (!fresh) return;
    std::swap(faces_, fresh->faces_);
    std::swap(stroker_, fresh->stroker_);
    std::swap(style_, fresh->style_);
    mono_ = fresh->mono_;
    edge_ = fresh->edge_;
    ascent_ = fresh->ascent_;
    lineHeight_ = fresh->lineHeight_;
    ascii_ = {};
    glyphs_.clear();
    atlas_.Reset();
}

// Measures every glyph of the text before any is drawn: a glyph measured the first time is read from
// its face's file, and a file found changed there makes the font choose its faces again now, so the
// whole text is drawn in the faces that remain, never partly blank.
// Text whose glyphs are all measured, with no font file seen changed since the faces were last found
// unchanged, has nothing to settle: the per-glyph draws of a message come here for every character.
void FontRecord::Settle(const char* text, size_t bytes) {
    const uint64_t seen = FontFilesSeenChanged();
    if (seen == settledSeen_ && AllKnown(text, bytes)) return;
    if (FaceFileChanged()) Refit();
    // Each new choice leaves out at least one more changed file; a few rounds are more than games use.
    for (int round = 0; round < 4; ++round) {
        ForEachCharacter(text, bytes, [&](char32_t c) { Lookup(c, false); });
        if (!FaceFileChanged()) {
            settledSeen_ = seen;
            return;
        }
        Refit();
    }
}

bool FontRecord::AllKnown(const char* text, size_t bytes) const {
    bool all = true;
    ForEachCharacter(text, bytes, [&](char32_t c) {
        if (!all) return;
        if (c < 128) {
            all = ascii_[c].known;
        } else {
            const auto found = glyphs_.find(c);
            all = found != glyphs_.end() && found->second.known;
        }
    });
    return all;
}

// Picks the face for the character (the font's own, a fallback, or one fontconfig finds) and
// measures its advance.
void FontRecord::Measure(Glyph& g, char32_t c) {
    g.known = true;
    if (IsControl(c)) return;
    uint32_t index = 0;
    size_t face = 0;
    for (size_t i = 0; i < faces_.size() && index == 0; ++i) {
        SizedFace* f = FaceAt(i);
        if (f && (index = f->GlyphIndex(c)) != 0) face = i;
    }
    FaceSource found;
    if (index == 0 && FaceForChar(c, found)) {
        auto same = std::find_if(faces_.begin(), faces_.end(), [&](const FaceSlot& s) { return s.source == found; });
        size_t i = static_cast<size_t>(same - faces_.begin());
        if (same == faces_.end() && faces_.size() < 64) {
            faces_.push_back(FaceSlot{found, nullptr, false});
            i = faces_.size() - 1;
        }
        if (i < faces_.size()) {
            SizedFace* f = FaceAt(i);
            if (f && (index = f->GlyphIndex(c)) != 0) face = i;
        }
    }
    g.missing = index == 0;  // the font's own missing-glyph box
    g.face = static_cast<uint16_t>(face);
    g.index = index;
    RenderedGlyph r;
    // An outlined glyph takes 2 px more room, so that outlines of neighbours do not touch. The space
    // (U+0020) keeps its plain advance: callers that space outlined text evenly add those 2 px to it
    // themselves, and both adding them would set outlined words 2 px further apart than letters.
    const int outline = edge_ > 0 && c != U' ' ? 2 : 0;
    if (faces_[face].sized->Render(index, style_, false, r)) g.advance = r.advance + outline;
}

bool FontRecord::AddImage(const GlyphImage& from, Image& to) {
    to = Image{};
    if (from.w == 0 || from.h == 0) return true;
    int x = 0, y = 0;
    if (!atlas_.Add(from.w, from.h, from.coverage.data(), &x, &y)) return false;
    to = Image{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(from.w),
               static_cast<int16_t>(from.h), static_cast<int16_t>(from.left), static_cast<int16_t>(from.top)};
    return true;
}

bool FontRecord::Place(Glyph& g) {
    RenderedGlyph r;
    if (!faces_[g.face].sized || !faces_[g.face].sized->Render(g.index, style_, true, r)) return false;
    if (placedGeneration_ != atlas_.Generation()) {
        placedGeneration_ = atlas_.Generation();
        placed_ = 0;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Past the cache size, or full: start the atlas over (queued draws go out first).
        if (placed_ >= capacity_ || attempt == 1) {
            atlas_.Reset();
            placedGeneration_ = atlas_.Generation();
            placed_ = 0;
        }
        if (AddImage(r.edge, g.edge) && AddImage(r.fill, g.fill)) {
            g.generation = atlas_.Generation();
            ++placed_;
            return true;
        }
    }
    g.generation = 0;
    return false;
}

FontRecord::Glyph& FontRecord::Lookup(char32_t c, bool images) {
    Glyph& g = c < 128 ? ascii_[c] : glyphs_[c];
    if (!g.known) Measure(g, c);
    if (images && g.generation != atlas_.Generation() && !IsControl(c)) Place(g);
    return g;
}

int FontRecord::Width(const char* text, size_t bytes) {
    if (!text) return 0;
    Settle(text, bytes);
    int widest = 0, line = 0;
    ForEachCharacter(text, bytes, [&](char32_t c) {
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if (c != '\r') {
            line += Lookup(c, false).advance;
        }
    });
    return std::max(widest, line);
}

void FontRecord::EmitQuad(const Image& img, float penX, float penY, const TextPlacement& at, float cosA,
                          float sinA, int colour) {
    const Texture* tex = atlas_.GetTexture();
    if (!tex || img.w == 0) return;
    const float x0 = penX + img.left, y0 = penY + static_cast<float>(ascent_ - img.top);
    const float x1 = x0 + img.w, y1 = y0 + img.h;
    const float iw = 1.0f / static_cast<float>(atlas_.Width()), ih = 1.0f / static_cast<float>(atlas_.Height());
    const float u0 = img.x * iw, v0 = img.y * ih, u1 = (img.x + img.w) * iw, v1 = (img.y + img.h) * ih;
    auto place = [&](float bx, float by, float u, float v) {
        const float lx = (bx - at.cx) * at.sx, ly = (by - at.cy) * at.sy;
        return DrawVertex{at.x + lx * cosA - ly * sinA, at.y + lx * sinA + ly * cosA, u, v};
    };
    const DrawVertex tl = place(x0, y0, u0, v0), tr = place(x1, y0, u1, v0);
    const DrawVertex br = place(x1, y1, u1, v1), bl = place(x0, y1, u0, v1);
    const DrawVertex quad[6] = {tl, tr, bl, tr, br, bl};
    DrawTriangles(*tex, quad, 6, true, colour & 0xFFFFFF);
}

bool FontRecord::Draw(const TextPlacement& at, const char* text, size_t bytes, int colour, int edgeColour) {
    if (!Live()) return false;
    if (!text) return true;
    Settle(text, bytes);
    const float cosA = at.angle == 0 ? 1.0f : static_cast<float>(std::cos(at.angle));
    const float sinA = at.angle == 0 ? 0.0f : static_cast<float>(std::sin(at.angle));
    float penX = 0, penY = 0;
    ForEachCharacter(text, bytes, [&](char32_t c) {
        if (c == '\n') {
            penX = 0;
            penY += static_cast<float>(lineHeight_);
            return;
        }
        if (c == '\r') return;
        Glyph& g = Lookup(c, true);
        if (g.generation == atlas_.Generation()) {
            if (edge_ > 0) EmitQuad(g.edge, penX, penY, at, cosA, sinA, edgeColour);
            EmitQuad(g.fill, penX, penY, at, cosA, sinA, colour);
        }
        penX += static_cast<float>(g.advance);
    });
    return true;
}

bool FontRecord::GlyphSource(char32_t c, FaceSource* face, bool* missing) {
    std::string one;
    AppendUtf8(one, c);
    Settle(one.data(), one.size());
    Glyph& g = Lookup(c, false);
    if (face) *face = faces_[g.face].source;
    if (missing) *missing = g.missing;
    return !IsControl(c);
}

}  // namespace kit
