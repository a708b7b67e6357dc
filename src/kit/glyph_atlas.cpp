#include "kit/glyph_atlas.h"

#include <algorithm>
#include <cstring>

namespace kit {
using namespace gl;

namespace {

constexpr int kFirstSide = 256;
constexpr int kLargestSide = 4096;
constexpr int kGap = 1;  // blank texels between glyphs keep filtered draws from bleeding

int LargestSide() { return std::min(kLargestSide, St().maxTextureSize); }

}  // namespace

void GlyphAtlas::Upload(int x, int y, int w, int h) {
    // New glyphs go where no queued quad reads: only the version changes.
    texture_->version = NewTextureVersion();
    glBindTexture(GL_TEXTURE_2D, texture_->id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED, GL_UNSIGNED_BYTE, &shadow_[static_cast<size_t>(y) * w_ + x]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Makes room for an image of needW x needH: the first texture, or one twice as high (then twice as
// wide) holding the old content at the same texels.
bool GlyphAtlas::Grow(int needW, int needH) {
    if (!Live()) return false;
    int w = w_, h = h_;
    if (!texture_) {
        w = h = kFirstSide;
        while ((w < needW + 2 * kGap || h < needH + 2 * kGap) && w < LargestSide()) w = h = w * 2;
    } else if (h < w) {
        h *= 2;
    } else {
        w *= 2;
    }
    if (w > LargestSide() || h > LargestSide() || w < needW + 2 * kGap || h < needH + 2 * kGap) return false;

    // Queued draws address texels through coordinates of the old size: send them out first.
    if (texture_) TextureChanging(*texture_);
    std::vector<uint8_t> shadow(static_cast<size_t>(w) * h, 0);
    for (int row = 0; row < h_; ++row) {
        std::memcpy(&shadow[static_cast<size_t>(row) * w], &shadow_[static_cast<size_t>(row) * w_], static_cast<size_t>(w_));
    }
    if (!texture_) {
        texture_ = std::make_shared<Texture>();
        glGenTextures(1, &texture_->id);
        glBindTexture(GL_TEXTURE_2D, texture_->id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // One channel of coverage, sampled as white with that coverage as alpha.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        texture_->alpha = true;
        texture_->premultiplied = false;
    }
    glBindTexture(GL_TEXTURE_2D, texture_->id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, shadow.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    shadow_ = std::move(shadow);
    w_ = texture_->w = w;
    h_ = texture_->h = h;
    return true;
}

bool GlyphAtlas::Place(int w, int h, int* x, int* y) {
    const int cw = w + kGap, ch = h + kGap;
    // The lowest shelf that is tall enough without wasting much of its height.
    Shelf* best = nullptr;
    for (Shelf& s : shelves_) {
        if (s.h >= ch && s.h <= ch + ch / 2 + 2 && s.x + cw <= w_ && (!best || s.h < best->h)) best = &s;
    }
    if (!best && nextY_ + ch <= h_ && kGap + cw <= w_) {
        shelves_.push_back(Shelf{nextY_, ch, kGap});
        nextY_ += ch;
        best = &shelves_.back();
    }
    if (!best) return false;
    *x = best->x;
    *y = best->y;
    best->x += cw;
    return true;
}

bool GlyphAtlas::Add(int w, int h, const uint8_t* coverage, int* x, int* y) {
    if (w <= 0 || h <= 0 || !Live()) return false;
    while (!texture_ || !Place(w, h, x, y)) {
        if (!Grow(w, h)) return false;
    }
    for (int row = 0; row < h; ++row) {
        std::memcpy(&shadow_[static_cast<size_t>(*y + row) * w_ + *x], coverage + static_cast<size_t>(row) * w,
                    static_cast<size_t>(w));
    }
    // The blank border goes up too: after a Reset the texture may still hold old glyphs there.
    const int x0 = std::max(0, *x - kGap), y0 = std::max(0, *y - kGap);
    Upload(x0, y0, std::min(w_, *x + w + kGap) - x0, std::min(h_, *y + h + kGap) - y0);
    return true;
}

void GlyphAtlas::Reset() {
    // Queued glyph quads still read the old content.
    if (texture_) TextureChanging(*texture_);
    std::fill(shadow_.begin(), shadow_.end(), 0);
    shelves_.clear();
    nextY_ = kGap;
    ++generation_;
    // The texture keeps its size and stale texels; only places handed out from now on are read.
}

}  // namespace kit
