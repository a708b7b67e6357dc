// Opens the kit's window (offscreen when SDL_VIDEODRIVER=offscreen), draws one of each kind of
// draw, presents, and saves the screen as a PNG: a quick look at the renderer on a new machine.
//   kit_smoke [output.png]
#include <cmath>
#include <cstdio>
#include <vector>

#include "kit/kit.h"

namespace {

// A 32x32 sprite: gradient body, soft alpha edge, red corner mark.
std::vector<uint8_t> SpritePixels() {
    std::vector<uint8_t> px(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &px[(y * 32 + x) * 4];
            // The top-left 6x6 pixels form the red mark. Elsewhere red grows with x and green with
            // y in steps of 8; for example, x = 31 gives red 248.
            bool mark = x < 6 && y < 6;
            p[0] = mark ? 240 : static_cast<uint8_t>(x * 8);
            p[1] = mark ? 20 : static_cast<uint8_t>(y * 8);
            p[2] = mark ? 20 : 200;
            // Alpha falls by 30 per column past x = 24: column 25 has 225 and column 31 has 45.
            p[3] = static_cast<uint8_t>(x > 24 ? 255 - (x - 24) * 30 : 255);
        }
    }
    return px;
}

// The kit loads images from files; write the sprite as an uncompressed 32-bit BMP.
std::vector<uint8_t> Bmp(const std::vector<uint8_t>& rgba, int w, int h) {
    // The 122 bytes cover the 14-byte file header and the 108-byte V4 info header, with pixel data
    // right after them.
    std::vector<uint8_t> out(122 + rgba.size(), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 122);
    put32(14, 108);  // BITMAPV4HEADER, so the alpha mask is honoured
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(-h));  // top-down rows
    out[26] = 1;
    out[28] = 32;
    put32(30, 3);  // BI_BITFIELDS
    put32(34, static_cast<uint32_t>(rgba.size()));
    // Red, green, blue and alpha masks in that order, which matches the B, G, R, A byte order the
    // loop below writes.
    put32(54, 0x00FF0000);
    put32(58, 0x0000FF00);
    put32(62, 0x000000FF);
    put32(66, 0xFF000000);
    // Each RGBA pixel is written with red and blue swapped, so it is stored as B, G, R, A.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out[122 + i] = rgba[i + 2];
        out[122 + i + 1] = rgba[i + 1];
        out[122 + i + 2] = rgba[i];
        out[122 + i + 3] = rgba[i + 3];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = argc > 1 ? argv[1] : "kit_smoke.png";
    DxSetScreenMode(320, 240, 32, 60);
    DxSetWindowTitle("Dunro kit smoke");
    if (DxInitialise() != 0) {
        std::fprintf(stderr, "kit_smoke: the kit did not start\n");
        return 1;
    }
    std::vector<uint8_t> bmp = Bmp(SpritePixels(), 32, 32);
    int sprite = DxCreateImageFromMemory(bmp.data(), static_cast<int>(bmp.size()));
    // A 16x16 cell cut from the sprite's top-left corner, used for the tiled draw.
    int cell = DxCreateSubImage(0, 0, 16, 16, sprite);
    int target = DxCreateRenderTarget(64, 64, 1);
    // Any handle of -1 counts as failure, and the kit is shut down before exiting.
    if (sprite == -1 || cell == -1 || target == -1) {
        std::fprintf(stderr, "kit_smoke: image set-up failed\n");
        DxShutdown();
        return 1;
    }

    DxClearScreen();
    DxDrawBox(0, 0, 320, 240, DxGetColorValue(40, 50, 70), 1);
    DxDrawImage(8, 8, sprite, 1);
    DxDrawImageRect(48, 8, 8, 8, 16, 16, sprite, 1, 1, 0);
    DxDrawImageStretched(72, 8, 136, 40, sprite, 1);
    DxDrawImageRotatedF(170, 26, 1.0, 3.1415926535 / 5, sprite, 1);
    DxDrawImageRotated3(220, 26, 16, 16, 1.5, 0.75, -0.4, sprite, 1);
    DxDrawImageQuadF(250, 8, 310, 14, 300, 44, 256, 40, sprite, 1);
    DxDrawImageTiled(8, 56, 150, 110, 4, 4, 1.0, 0.0, cell, 1);
    // The stretched sprite and ellipse go into the 64x64 target. The screen then becomes the
    // target again, and the target is drawn onto it twice as an image under different blend and
    // brightness settings.
    DxSetDrawTarget(target);
    DxDrawImageStretched(0, 0, 64, 64, sprite, 1);
    DxDrawEllipse(32, 32, 20, 12, DxGetColorValue(255, 255, 0), 0, 2);
    DxSetDrawTarget(kDxScreen);
    DxSetBlendMode(1, 180);
    DxDrawImage(160, 56, target, 1);
    DxSetBlendMode(2, 255);
    DxSetDrawBrightness(255, 128, 0);
    DxDrawImage(230, 56, target, 1);
    // Blend mode and brightness are reset so the shapes below are not drawn with the settings used
    // for the target images.
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);
    DxDrawBox(8, 130, 60, 180, DxGetColorValue(200, 60, 60), 1);
    DxDrawBox(70, 130, 122, 180, DxGetColorValue(60, 200, 60), 0);
    DxDrawLine(130, 130, 190, 180, DxGetColorValue(255, 255, 255), 2);
    DxDrawTriangle(200, 180, 230, 130, 260, 180, DxGetColorValue(80, 160, 255), 1);
    DxDrawEllipse(290, 155, 22, 22, DxGetColorValue(255, 200, 120), 1);
    DxPresentScreen();
    DxProcessMessages();

    // The screen is copied into a fresh 320x240 target and saved from there. saved stays -1 when
    // the copy fails, and a failed save gives its own nonzero result.
    int capture = DxCreateRenderTarget(320, 240, 0);
    int saved = DxCopyScreenToImage(0, 0, 320, 240, capture) == 0 ? DxSaveImagePng(capture, output, 6) : -1;
    // Shutdown comes before the result is reported, whether or not the save worked.
    DxShutdown();
    if (saved != 0) {
        std::fprintf(stderr, "kit_smoke: could not save %s\n", output);
        return 1;
    }
    std::printf("kit_smoke: wrote %s\n", output);
    return 0;
}
