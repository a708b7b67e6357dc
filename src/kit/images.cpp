// Image handles: decoding, sub-images, blank and soft images, and saving.
#include <SDL_image.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "kit/file_reads.h"
#include "kit/handle_table.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/movie_player.h"
#include "os/atomic_file.h"
#include "os/error_output.h"
#include "os/game_path.h"

namespace kit {
namespace {

// Reader set through DxSetFileReader; while it is null, ReadWholeFile falls back to ReadGameFile
// on the game path.
DxReadWholeFileFn g_fileReader = nullptr;
// Per thread, so DxLastFileRead reports the calling thread's own last ReadWholeFile. It starts as
// kMissing and is reset to it at the start of each read.
thread_local ReadOutcome g_lastRead = ReadOutcome::kMissing;

// Turns every backslash into a forward slash, so a path such as "save\\shot.png" becomes
// "save/shot.png" before it is written.
std::string NativePath(const char* path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Decoders refuse pictures the GPU could not hold before allocating for them.
bool SizeAcceptable(long long w, long long h) {
    // Before the kit is running there is no device limit to ask, so a fixed 16384 stands in. The
    // arguments are long long so unsigned library sizes compare without wrapping.
    int limit = Live() ? St().maxTextureSize : 16384;
    return w >= 1 && h >= 1 && w <= limit && h <= limit;
}

// Uses libpng's simplified API, which converts any PNG into 8-bit RGBA.
bool DecodePng(const uint8_t* data, size_t size, Pixels& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    if (!SizeAcceptable(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    // Whether the file has alpha is taken from the file's own format before that format is
    // overwritten with the output layout.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.w = static_cast<int>(image.width);
    out.h = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE is evaluated after the format is set to RGBA, so the buffer holds 4 bytes per
    // pixel. A row stride of 0 in the next call means tightly packed rows.
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// The libjpeg error manager must be the first member, so the err pointer libjpeg hands back can be
// cast to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// the caller.
void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// A damaged stream only warns in libjpeg (it pads with grey); treat its warnings as failure.
void JpegWarn(j_common_ptr info, int level) {
    // In libjpeg a level of -1 is a warning, and levels 0 and above are trace messages, which are
    // ignored here.
    if (level < 0) longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool DecodeJpeg(const uint8_t* data, size_t size, Pixels& out) {
    jpeg_decompress_struct info;
    JpegError err;
    // The error manager is installed before setjmp and before jpeg_create_decompress, so any
    // failure from here on lands in the setjmp branch.
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegWarn;
    std::vector<uint8_t> rgb;
    // Every libjpeg failure after this point resumes here with a nonzero value. The rgb buffer is
    // declared above this point so that it is already built when the jump arrives.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The size is checked right after the header, before jpeg_start_decompress allocates and
    // before any pixel buffer is sized.
    if (!SizeAcceptable(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Asks libjpeg to convert grayscale and YCbCr sources to 3-byte RGB.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    rgb.resize(static_cast<size_t>(w) * h * 3);
    while (info.output_scanline < info.output_height) {
        // Each scanline is decoded straight into its own row of the buffer. For example, with w
        // 100, row 5 starts at byte 5*100*3 = 1500.
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * w * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.w = w;
    out.h = h;
    out.alpha = false;
    // Expands RGB to RGBA with every pixel opaque, since JPEG carries no alpha.
    out.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        out.rgba[i * 4] = rgb[i * 3];
        out.rgba[i * 4 + 1] = rgb[i * 3 + 1];
        out.rgba[i * 4 + 2] = rgb[i * 3 + 2];
        out.rgba[i * 4 + 3] = 255;
    }
    return true;
}

// Matches the TIFF byte-order marks: "II" followed by 42 as a little-endian 16-bit value, or "MM"
// followed by 42 as a big-endian value.
bool IsTiff(const uint8_t* d, size_t n) {
    return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                      (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

// The TIFF reader's errors go through the program's one error writer, with its bound; its warnings
// (a tag it does not know, a field it corrects) say nothing a player could act on.
void TiffError(const char* module, const char* format, va_list args) {
    // Messages longer than the buffer are cut to 1023 characters by vsnprintf.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    WriteErrorOutput(std::string("TIFF: ") + (module != nullptr ? std::string(module) + ": " : "") + text + "\n");
}

void RouteTiffMessages() {
    // The static local runs the lambda once, on first use, so the handlers are installed before
    // the first SDL_image decode and only that one time.
    static const bool routed = [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(TiffError);
        return true;
    }();
    (void)routed;
}

bool DecodeWithSdlImage(const uint8_t* data, size_t size, Pixels& out) {
    RouteTiffMessages();
    // The size fits in int because DecodeImage turns away anything above 0x7FFFFFFF.
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) return false;
    // The second argument tells SDL_image to close the RWops itself, on success and on failure.
    SDL_Surface* s = IMG_Load_RW(rw, 1);
    if (!s) return false;
    // For a palette image, alpha is re-derived below: it counts only when some palette entry is
    // not fully opaque.
    bool alpha = s->format->Amask != 0 || s->format->palette != nullptr;
    if (s->format->palette) {
        alpha = false;
        for (int i = 0; i < s->format->palette->ncolors; ++i) {
            if (s->format->palette->colors[i].a != 255) alpha = true;
        }
    }
    // Unlike the PNG and JPEG paths, this check runs after SDL_image has already decoded the
    // picture.
    if (!SizeAcceptable(s->w, s->h)) {
        SDL_FreeSurface(s);
        return false;
    }
    // Converts to byte-ordered RGBA so the rows can be copied as they are.
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!c) return false;
    out.w = c->w;
    out.h = c->h;
    out.alpha = alpha;
    out.rgba.resize(static_cast<size_t>(c->w) * c->h * 4);
    SDL_LockSurface(c);
    // Copies row by row because the surface pitch can be wider than w*4.
    for (int y = 0; y < c->h; ++y) {
        std::memcpy(out.rgba.data() + static_cast<size_t>(y) * c->w * 4,
                    static_cast<uint8_t*>(c->pixels) + static_cast<size_t>(y) * c->pitch,
                    static_cast<size_t>(c->w) * 4);
    }
    SDL_UnlockSurface(c);
    SDL_FreeSurface(c);
    // Pictures judged opaque get alpha 255 written into every pixel, so the stored bytes match the
    // alpha flag.
    if (!alpha) {
        for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    }
    return true;
}

// The record covers the whole texture, at offset 0,0. If HandleAllocate fails it takes the record
// anyway, so the function returns nullptr instead of a record the caller must not use.
ImageRecord* NewImageHandle(std::shared_ptr<Texture> tex, ImageType type, int* handle) {
    auto* rec = new ImageRecord{tex, 0, 0, tex->w, tex->h, type};
    *handle = HandleAllocate(kKindGraphic, rec);
    return *handle == -1 ? nullptr : rec;
}

// Returns -1 when the texture cannot be created or the handle table is full.
int ImageFromPixels(const Pixels& px) {
    auto tex = CreateTexture(px.w, px.h, px.rgba.data(), px.alpha, false);
    if (!tex) return -1;
    int handle = -1;
    NewImageHandle(tex, ImageType::kLoaded, &handle);
    return handle;
}

bool IsMovieData(const uint8_t* d, size_t n) {
    // Ogg, RIFF AVI, MPEG program stream, ISO media: all movie containers, never images here.
    if (n >= 4 && std::memcmp(d, "OggS", 4) == 0) return true;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "AVI ", 4) == 0) return true;
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && (d[3] == 0xBA || d[3] == 0xB3)) return true;
    if (n >= 8 && std::memcmp(d + 4, "ftyp", 4) == 0) return true;
    return false;
}

// Through the program's one temporary-file writer, whose leftovers the game never sees.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Writes through WriteFileAtomic, so readers see either the old file or the new one in full.
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// libpng write callback: appends each chunk of encoded bytes to the vector passed in as the io
// pointer.
void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngFlushNothing(png_structp) {}

// Writes 8-bit RGBA, or 8-bit RGB when alpha is false.
bool EncodePng(const uint8_t* rgba, int w, int h, bool alpha, int level, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    // libpng reports errors by longjmp to this point. Both structs are destroyed there and false
    // is returned.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, PngWriteToVector, PngFlushNothing);
    // Levels outside 0..9 are clamped, so -1 becomes 0 and 12 becomes 9.
    png_set_compression_level(png, std::clamp(level, 0, 9));
    png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = rgba + static_cast<size_t>(y) * w * 4;
        if (alpha) {
            std::memcpy(row.data(), src, static_cast<size_t>(w) * 4);
        } else {
            // Without alpha, each pixel's fourth byte is dropped. The row buffer is sized for 4
            // bytes per pixel, so it also covers the 3-byte case.
            for (int x = 0; x < w; ++x) std::memcpy(&row[x * 3], src + x * 4, 3);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Encodes the RGB of an RGBA buffer into an in-memory JPEG.
bool EncodeJpeg(const uint8_t* rgba, int w, int h, int quality, bool sample2x1, std::vector<uint8_t>& out) {
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    // On error, the buffer that jpeg_mem_dest may have grown is freed along with the compressor.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(mem);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &mem, &memSize);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space has to be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    // A luma horizontal factor of 2 against chroma factors of 1 halves chroma horizontally (2x1).
    // A factor of 1 keeps full chroma.
    info.comp_info[0].h_samp_factor = sample2x1 ? 2 : 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = rgba + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) std::memcpy(&row[x * 3], src + x * 4, 3);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    // The library buffer is copied out and then freed with free, matching how jpeg_mem_dest
    // allocates it.
    out.assign(mem, mem + memSize);
    jpeg_destroy_compress(&info);
    std::free(mem);
    return true;
}

}  // namespace

// Returns nullptr for a handle that is invalid, released, or of another kind.
ImageRecord* LookupImage(int handle) { return static_cast<ImageRecord*>(HandleLookup(handle, kKindGraphic)); }

// maxBytes is passed on to the reader. Only the kRead outcome counts as success.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes) {
    out.clear();
    // An empty or null path reports kMissing.
    g_lastRead = ReadOutcome::kMissing;
    if (!path || !*path) return false;
    // Without the file layer, a game file as the readers take a name, through the one door that
    // never waits on a FIFO.
    g_lastRead = g_fileReader ? g_fileReader(path, out, maxBytes) : ReadGameFile(GameReadPath(path), out, maxBytes);
    return g_lastRead == ReadOutcome::kRead;
}

bool DecodeImage(const uint8_t* data, size_t size, Pixels& out) {
    // Input below 4 bytes is refused because every signature test below reads 4 bytes. Input above
    // 0x7FFFFFFF is refused because SDL's memory stream takes an int size.
    if (!data || size < 4 || size > 0x7FFFFFFF) return false;
    if (IsMovieData(data, size)) return false;
    // Picks a decoder from the first bytes: the PNG signature goes to libpng, the JPEG
    // start-of-image mark FF D8 goes to libjpeg, and everything else goes to SDL_image.
    if (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return DecodePng(data, size, out);
    if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, out);
    if (!DecodeWithSdlImage(data, size, out)) return false;
    if (IsTiff(data, size) && out.alpha) {
        // The TIFF reader hands back associated (premultiplied) alpha.
        for (size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
            uint8_t a = out.rgba[i + 3];
            if (a == 0 || a == 255) continue;
            // Un-premultiplies with rounding. For example, a = 128 and a stored value of 64 give
            // (64*255 + 64) / 128 = 128. Alpha values of 0 and 255 are left as they are.
            for (int c = 0; c < 3; ++c) out.rgba[i + c] = static_cast<uint8_t>(std::min(255, (out.rgba[i + c] * 255 + a / 2) / a));
        }
    }
    return true;
}

}  // namespace kit

using kit::ImageRecord;
using kit::ImageType;

// Setting null restores the built-in game file reader.
void DxSetFileReader(DxReadWholeFileFn reader) { kit::g_fileReader = reader; }
ReadOutcome DxLastFileRead() { return kit::g_lastRead; }

// The second argument is ignored.
int DxLoadImageFile(const char* path, int) {
    if (!kit::Live()) return -1;
    std::vector<uint8_t> data;
    // A movie or a picture: which one is known only from the bytes.
    if (!kit::ReadWholeFile(path, data, kit::kMaxPictureFileBytes)) return -1;
    // Movie bytes are handed over whole to the movie player, which returns its own handle.
    if (kit::IsMovieData(data.data(), data.size())) return kit::LoadMovieImage(std::move(data));
    return DxCreateImageFromMemory(data.data(), static_cast<int>(data.size()));
}

// The trailing arguments are ignored. Returns -1 if decoding or texture creation fails.
int DxCreateImageFromMemory(const void* data, int size, const void*, int, int, int) {
    if (!kit::Live() || !data || size <= 0) return -1;
    kit::Pixels px;
    if (!kit::DecodeImage(static_cast<const uint8_t*>(data), static_cast<size_t>(size), px)) return -1;
    return kit::ImageFromPixels(px);
}

// Replaces the image's texture contents in place, so the handle stays the same and its size
// follows the new picture.
int DxReloadImageFromMemory(const void* data, int size, int image, const void*, int, int, int) {
    ImageRecord* img = kit::LookupImage(image);
    if (!kit::Live() || !img || !data || size <= 0) return -1;
    // Sub-images and blend images are refused. A sub-image only covers part of a texture shared
    // with its source.
    if (img->type != ImageType::kLoaded && img->type != ImageType::kBlank) return -1;
    kit::Pixels px;
    if (!kit::DecodeImage(static_cast<const uint8_t*>(data), static_cast<size_t>(size), px)) return -1;
    // On an upload failure the record keeps its old size and alpha flag.
    if (!kit::UploadTexture(*img->texture, px.w, px.h, px.rgba.data())) return -1;
    img->texture->alpha = px.alpha;
    img->w = px.w;
    img->h = px.h;
    return 0;
}

int DxReloadImageFile(const char* path, int image, int reverse) {
    std::vector<uint8_t> data;
    // The handle is checked first, so a bad handle costs no file read.
    if (!kit::LookupImage(image) || !kit::ReadWholeFile(path, data, kit::kMaxPictureFileBytes)) return -1;
    return DxReloadImageFromMemory(data.data(), static_cast<int>(data.size()), image, nullptr, 0, 1, reverse);
}

// Returns -1 for a blend source and for a rectangle that does not overlap the source.
int DxCreateSubImage(int x, int y, int w, int h, int source) {
    ImageRecord* src = kit::LookupImage(source);
    if (!kit::Live() || !src || w < 1 || h < 1 || src->type == ImageType::kBlend) return -1;
    // Clip the rectangle to the source, in 64-bit so huge arguments cannot wrap.
    long long x1 = std::max<long long>(x, 0), y1 = std::max<long long>(y, 0);
    // For example, a source 100 wide with x = -20 and w = 50 clips to x1 = 0 and x2 = 30, giving a
    // sub-image 30 wide.
    long long x2 = std::min<long long>(static_cast<long long>(x) + w, src->w);
    long long y2 = std::min<long long>(static_cast<long long>(y) + h, src->h);
    if (x2 <= x1 || y2 <= y1) return -1;
    // The offset is added to the source's own offset and the texture is shared, so a sub-image of
    // a sub-image still points into the one original texture.
    auto* rec = new ImageRecord{src->texture, src->x + static_cast<int>(x1), src->y + static_cast<int>(y1),
                                static_cast<int>(x2 - x1), static_cast<int>(y2 - y1), ImageType::kSub};
    return kit::HandleAllocate(kit::kKindGraphic, rec);
}

// On an invalid handle both outputs are set to 0 and -1 is returned.
int DxGetImageSize(int image, int* w, int* h) {
    ImageRecord* img = kit::LookupImage(image);
    if (w) *w = img ? img->w : 0;
    if (h) *h = img ? img->h : 0;
    return img ? 0 : -1;
}

// Returns 0 for an invalid handle or an image with no texture.
uint64_t DxGetImageVersion(int image) {
    ImageRecord* img = kit::LookupImage(image);
    return img && img->texture ? img->texture->version : 0;
}

// The third argument is ignored. Creates an opaque texture with no initial pixels.
int DxCreateBlankImage(int w, int h, int) {
    auto tex = kit::CreateTexture(w, h, nullptr, false, false);
    if (!tex) return -1;
    int handle = -1;
    kit::NewImageHandle(tex, ImageType::kBlank, &handle);
    return handle;
}

int DxCreateTargetCopyImage(int w, int h) {
    auto tex = kit::CreateTexture(w, h, nullptr, true, false);
    if (!tex) return -1;
    // Marked as holding premultiplied colour, which is what rendering into it produces.
    tex->premultiplied = true;
    int handle = -1;
    kit::NewImageHandle(tex, ImageType::kBlank, &handle);
    return handle;
}

// Decodes any picture and keeps only its brightness, as a single-channel texture.
int DxLoadBlendImage(const char* path) {
    if (!kit::Live()) return -1;
    std::vector<uint8_t> data;
    kit::Pixels px;
    if (!kit::ReadWholeFile(path, data, kit::kMaxPictureFileBytes) || !kit::DecodeImage(data.data(), data.size(), px)) {
        return -1;
    }
    std::vector<uint8_t> lum(static_cast<size_t>(px.w) * px.h);
    for (size_t i = 0; i < lum.size(); ++i) {
        const uint8_t* p = &px.rgba[i * 4];
        // Uses the 0.299/0.587/0.114 luma weights in integer thousandths. Pure red 255 gives
        // 299*255/1000 = 76.
        lum[i] = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
    }
    auto tex = kit::CreateSingleChannelTexture(px.w, px.h, lum.data());
    if (!tex) return -1;
    int handle = -1;
    kit::NewImageHandle(tex, ImageType::kBlend, &handle);
    return handle;
}

int DxDeleteAllImages(int) {
    kit::HandleReleaseAll(kit::kKindGraphic);
    // Resets the draw target to the screen, because the target may have been one of the
    // render-target images just released.
    if (kit::Live()) kit::SetTarget(kDxScreen);
    return 0;
}

int DxGetImageHandleCount() { return kit::HandleCount(kit::kKindGraphic); }

// The 16384 bound is fixed here and does not depend on the GPU.
int DxCreateSoftImageRgb(int w, int h) {
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return -1;
    // Makes sure the soft-image kind is registered before a handle of it is allocated.
    kit::EnsureKitKinds();
    // 3 bytes per pixel, zeroed, so a new soft image starts out black.
    auto* rec = new kit::SoftImageRecord{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3, 0)};
    return kit::HandleAllocate(kit::kKindSoftImage, rec);
}

// The corners may come in any order. The copied rectangle is clipped to the draw target and then
// to the room left in the soft image.
int DxCopyScreenToSoftImage(int x1, int y1, int x2, int y2, int soft, int destX, int destY) {
    auto* rec = static_cast<kit::SoftImageRecord*>(kit::HandleLookup(soft, kit::kKindSoftImage));
    if (!kit::Live() || !rec) return -1;
    kit::Texture& t = kit::TargetTexture();
    // Clip the source to the target, then the destination to the soft image.
    long long sx1 = std::max(0, std::min(x1, x2)), sy1 = std::max(0, std::min(y1, y2));
    // The source is clipped to the target first, and the destination moves by however much the
    // left or top edge was cut off.
    long long sx2 = std::min<long long>(std::max(x1, x2), t.w), sy2 = std::min<long long>(std::max(y1, y2), t.h);
    long long dx = static_cast<long long>(destX) + (sx1 - std::min(x1, x2));
    long long dy = static_cast<long long>(destY) + (sy1 - std::min(y1, y2));
    // A negative destination skips that many source pixels instead. For example, destX = -5 with
    // x1 = 0 gives sx1 = 5 and dx = 0.
    if (dx < 0) { sx1 -= dx; dx = 0; }
    if (dy < 0) { sy1 -= dy; dy = 0; }
    // Limits the width to what fits. For example, with x1 = -10, x2 = 50, destX = 5 and a soft
    // image 40 wide: sx1 = 0, dx = 15, and sx2 = min(50, 25) = 25, so 25 columns are copied.
    sx2 = std::min<long long>(sx2, sx1 + (rec->w - dx));
    sy2 = std::min<long long>(sy2, sy1 + (rec->h - dy));
    if (sx2 <= sx1 || sy2 <= sy1) return -1;
    int w = static_cast<int>(sx2 - sx1), h = static_cast<int>(sy2 - sy1);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    if (!kit::ReadTargetPixels(static_cast<int>(sx1), static_cast<int>(sy1), w, h, px.data())) return -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &px[(static_cast<size_t>(y) * w + x) * 4];
            // The alpha byte of each screen pixel is dropped.
            uint8_t* d = &rec->rgb[((static_cast<size_t>(dy) + y) * rec->w + dx + x) * 3];
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    return 0;
}

int DxCreateImageFromSoftImage(int soft) {
    auto* rec = static_cast<kit::SoftImageRecord*>(kit::HandleLookup(soft, kit::kKindSoftImage));
    if (!kit::Live() || !rec) return -1;
    kit::Pixels px;
    px.w = rec->w;
    px.h = rec->h;
    px.alpha = false;
    // Every pixel is expanded to opaque RGBA.
    px.rgba.resize(static_cast<size_t>(rec->w) * rec->h * 4);
    for (size_t i = 0, n = static_cast<size_t>(rec->w) * rec->h; i < n; ++i) {
        std::memcpy(&px.rgba[i * 4], &rec->rgb[i * 3], 3);
        px.rgba[i * 4 + 3] = 255;
    }
    return kit::ImageFromPixels(px);
}

int DxDeleteAllSoftImages() {
    kit::HandleReleaseAll(kit::kKindSoftImage);
    return 0;
}

int DxSaveImagePng(int image, const char* path, int compressionLevel) {
    ImageRecord* img = kit::LookupImage(image);
    // Single-channel (blend) textures cannot be saved.
    if (!kit::Live() || !img || !path || img->texture->singleChannel) return -1;
    std::vector<uint8_t> rgba(static_cast<size_t>(img->w) * img->h * 4);
    // Reads only the image's own rectangle, so a sub-image saves just its region of the shared
    // texture.
    if (!kit::ReadTexturePixels(*img->texture, img->x, img->y, img->w, img->h, rgba.data())) return -1;
    std::vector<uint8_t> png;
    if (!kit::EncodePng(rgba.data(), img->w, img->h, img->texture->alpha, compressionLevel, png)) return -1;
    return kit::WriteFileReplacing(kit::NativePath(path), png) ? 0 : -1;
}

// sample2x1 nonzero selects 2x1 chroma subsampling. The quality is clamped to 1..100 inside
// EncodeJpeg.
int DxSaveScreenJpeg(int x1, int y1, int x2, int y2, const char* path, int quality, int sample2x1) {
    if (!kit::Live() || !path) return -1;
    kit::Texture& t = kit::TargetTexture();
    // Sorts the corners and clips them to the draw target. A rectangle empty after clipping
    // returns -1.
    int ax = std::max(0, std::min(x1, x2)), ay = std::max(0, std::min(y1, y2));
    int bx = std::min(std::max(x1, x2), t.w), by = std::min(std::max(y1, y2), t.h);
    if (bx <= ax || by <= ay) return -1;
    int w = bx - ax, h = by - ay;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    if (!kit::ReadTargetPixels(ax, ay, w, h, rgba.data())) return -1;
    std::vector<uint8_t> jpeg;
    if (!kit::EncodeJpeg(rgba.data(), w, h, quality, sample2x1 != 0, jpeg)) return -1;
    return kit::WriteFileReplacing(kit::NativePath(path), jpeg) ? 0 : -1;
}
