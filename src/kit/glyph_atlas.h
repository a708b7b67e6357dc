#pragma once
// One font's glyph texture: coverage images packed on shelves into a single-channel texture that
// samples as white with the coverage in alpha, so a glyph quad drawn with a colour gives text of
// that colour. When full it grows, and past its limit it starts over (after the queued draws have
// gone out, so a frame never loses a glyph it already placed).
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/kit_internal.h"

namespace kit {

class GlyphAtlas {
public:
    GlyphAtlas() = default;
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Copies a w x h coverage image in; false when it does not fit even after growing (the caller
    // then calls Reset and tries again) or when there is no GL context.
    bool Add(int w, int h, const uint8_t* coverage, int* x, int* y);
    // Empties the atlas; every place handed out before is invalid from now on.
    void Reset();
    // Changes with every Reset, so callers can tell whether a place they keep is still valid.
    uint32_t Generation() const { return generation_; }
    const Texture* GetTexture() const { return texture_.get(); }
    int Width() const { return w_; }
    int Height() const { return h_; }

private:
    struct Shelf {
        int y, h, x;
    };
    bool Grow(int needW, int needH);
    bool Place(int w, int h, int* x, int* y);
    void Upload(int x, int y, int w, int h);

    std::shared_ptr<Texture> texture_;
    std::vector<uint8_t> shadow_;  // the texture's content, kept for growing
    std::vector<Shelf> shelves_;
    int w_ = 0, h_ = 0;
    int nextY_ = 1;
    uint32_t generation_ = 1;
};

}  // namespace kit
