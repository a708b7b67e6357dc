// Cost of issuing many rotated alpha draws: 5,000 32x32 quads a frame on a 640x480 screen.
//   cpu_us_per_frame: CPU time spent issuing the draws (batching, vertex set-up)
//   frame_ms: the whole frame including the GPU finishing it (llvmpipe when there is no GPU)
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/kit.h"
#include "kit_start.h"

namespace {

// Draws a 32x32 gradient into RGBA and encodes it as a PNG in memory for DxCreateImageFromMemory.
// It returns -1 if the encoding fails. Alpha runs from 128 to 252 along each row, so the quads
// really blend; for example, pixel 33 (row 1, column 1) gets 8, 8, 200, 132.
int MakeSprite() {
    std::vector<uint8_t> rgba(32 * 32 * 4);
    for (int i = 0; i < 32 * 32; ++i) {
        uint8_t* p = &rgba[i * 4];
        p[0] = static_cast<uint8_t>(i / 32 * 8);
        p[1] = static_cast<uint8_t>(i % 32 * 8);
        p[2] = 200;
        p[3] = static_cast<uint8_t>(128 + (i % 32) * 4);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 32;
    image.height = 32;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only reports the encoded size, which sizes the vector below.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return -1;
    return DxCreateImageFromMemory(png.data(), static_cast<int>(size));
}

void BM_RotatedAlphaQuads(benchmark::State& state) {
    int sprite = MakeSprite();
    if (sprite == -1) {
        state.SkipWithError("sprite could not be made");
        return;
    }
    const int count = 5000;
    double cpuTotal = 0, frameTotal = 0;
    uint8_t pixel[4];
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        DxClearScreen();
        DxSetBlendMode(1, 255);
        for (int i = 0; i < count; ++i) {
            // The strides 37 and 53 spread the quads over the screen; quad 20 lands at x = 740 %
            // 640 = 100, y = 1060 % 480 = 100.
            float x = static_cast<float>((i * 37) % 640), y = static_cast<float>((i * 53) % 480);
            DxDrawImageRotatedF(x, y, 1.0, i * 0.01, sprite, 1);
        }
        DxSetBlendMode(0, 255);
        // The issue time ends here, so the GPU's work counts only toward frame_ms.
        auto issued = std::chrono::steady_clock::now();
        DxReadDrawTargetPixels(0, 0, 1, 1, pixel);  // waits for the GPU
        auto done = std::chrono::steady_clock::now();
        cpuTotal += std::chrono::duration<double, std::micro>(issued - start).count();
        frameTotal += std::chrono::duration<double, std::milli>(done - start).count();
    }
    // Totals are divided by the iteration count to give per-frame averages.
    state.counters["cpu_us_per_frame"] = cpuTotal / static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frameTotal / static_cast<double>(state.iterations());
    DxDeleteHandle(sprite);
}
BENCHMARK(BM_RotatedAlphaQuads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps any video driver the caller already chose.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DxSetScreenMode(640, 480, 32, 60);
    if (!bench_kit::Start(argv[0])) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DxShutdown();
    return 0;
}
