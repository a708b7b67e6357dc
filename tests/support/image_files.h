/*
 * Declares the pixel and image types the image helpers share: r, g, b, a bytes in that order, with
 * rows of w pixels stored one after another.
 */
#pragma once
// Writers of image files for fixtures, made in code.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dunro_test {

struct Rgba {
    uint8_t r, g, b, a;
};

struct RgbaImage {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // straight alpha, rows top first
    // At does no bounds check, so x and y must lie inside w and h. In a 4-wide image, (2,1) reads
    // from byte (1*4+2)*4 = 24.
    Rgba At(int x, int y) const {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

RgbaImage MakeImage(int w, int h, const std::function<Rgba(int x, int y)>& fn);
std::vector<uint8_t> EncodePng(const RgbaImage& img, bool withAlpha = true);
std::vector<uint8_t> EncodeJpeg(const RgbaImage& img, int quality = 95);
bool DecodePngFile(const std::string& path, RgbaImage& out);
bool WritePngFile(const std::string& path, const RgbaImage& img);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace dunro_test
