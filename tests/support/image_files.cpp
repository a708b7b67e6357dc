/*
 * Builds RGBA test images from a per-pixel function, turns them into PNG bytes with libpng's
 * simplified API or JPEG bytes with libjpeg's memory destination, reads PNG files back as RGBA,
 * and writes byte buffers to disk. MakeImage, EncodePng, EncodeJpeg and DecodePngFile all share
 * one layout of four bytes per pixel, rows top first. WritePngFile simply passes EncodePng's
 * output to WriteBytes, so an encoding failure becomes an empty file.
 */
#include "support/image_files.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace dunro_test {

RgbaImage MakeImage(int w, int h, const std::function<Rgba(int x, int y)>& fn) {
    RgbaImage img;
    img.w = w;
    img.h = h;
    // The size is computed in size_t so that w*h*4 cannot overflow int; a 160x120 image takes
    // 76,800 bytes.
    img.px.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgba c = fn(x, y);
            uint8_t* p = &img.px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    return img;
}

std::vector<uint8_t> EncodePng(const RgbaImage& img, bool withAlpha) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(img.w);
    image.height = static_cast<png_uint_32>(img.h);
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> src;
    if (withAlpha) {
        src = img.px;
    } else {
        // Without alpha, each pixel's fourth byte is dropped so the buffer has the three bytes per
        // pixel that PNG_FORMAT_RGB expects.
        for (size_t i = 0; i < img.px.size(); i += 4) src.insert(src.end(), &img.px[i], &img.px[i] + 3);
    }
    png_alloc_size_t size = 0;
    // The first call passes a null buffer so libpng only reports the size it needs; the second
    // call writes into a buffer of that size. Either failure returns an empty vector.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, src.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, src.data(), 0, nullptr)) return {};
    // Trims the buffer to the number of bytes the second call actually wrote.
    out.resize(size);
    return out;
}

std::vector<uint8_t> EncodeJpeg(const RgbaImage& img, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = static_cast<JDIMENSION>(img.w);
    info.image_height = static_cast<JDIMENSION>(img.h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(img.w) * 3);
    for (int y = 0; y < img.h; ++y) {
        // Copies only r, g and b of each pixel into the row; JPEG has no alpha, so alpha is
        // discarded.
        for (int x = 0; x < img.w; ++x) std::memcpy(&row[x * 3], &img.px[(static_cast<size_t>(y) * img.w + x) * 4], 3);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated this buffer, so it is freed only after its bytes are copied into the
    // vector.
    std::free(mem);
    return out;
}

bool DecodePngFile(const std::string& path, RgbaImage& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format is set after begin_read so libpng converts whatever the file holds into RGBA,
    // which gives four bytes per pixel for any PNG.
    image.format = PNG_FORMAT_RGBA;
    out.w = static_cast<int>(image.width);
    out.h = static_cast<int>(image.height);
    out.px.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr) != 0;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector writes nothing and counts as success; fclose is checked too, so a failed
    // final flush also returns false.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool WritePngFile(const std::string& path, const RgbaImage& img) { return WriteBytes(path, EncodePng(img)); }

}  // namespace dunro_test
