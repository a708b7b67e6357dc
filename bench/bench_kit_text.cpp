// Cost of drawing a 200-character Japanese message with an edge, once its glyphs are cached.
//   us_per_message: CPU time to issue the message, glyph by glyph as the message renderer does
//                   (character length, draw, width per glyph); goal under 50 microseconds
//   us_per_message_whole: the same text in one draw call
// The GPU's work (llvmpipe when there is no GPU) is left out: each pass is sent out untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "kit_start.h"

namespace {

std::string Message() {
    const std::string line = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で";
    std::string text;
    int chars = 0;
    for (size_t i = 0; chars < 200; i = (i + 3) % line.size(), ++chars) text += line.substr(i, 3);
    return text;
}

template <typename Draw>
void Run(benchmark::State& state, const char* counter, Draw draw) {
    int font = DxCreateFont("ＭＳ ゴシック", 22, 5, 35, 7, 2, 0, -1);
    if (font <= 0) {
        state.SkipWithError("no font");
        return;
    }
    const std::string text = Message();
    uint8_t pixel[4];
    draw(font, text);  // warms the glyph cache
    DxReadDrawTargetPixels(0, 0, 1, 1, pixel);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        draw(font, text);
        auto issued = std::chrono::steady_clock::now();
        total += std::chrono::duration<double, std::micro>(issued - start).count();
        state.PauseTiming();
        DxReadDrawTargetPixels(0, 0, 1, 1, pixel);  // sends the batch out, untimed
        state.ResumeTiming();
    }
    state.counters[counter] = total / static_cast<double>(state.iterations());
    DxDeleteHandle(font);
}

void BM_MessageGlyphByGlyph(benchmark::State& state) {
    Run(state, "us_per_message", [](int font, const std::string& text) {
        const int white = DxGetColorValue(255, 255, 255), black = DxGetColorValue(0, 0, 0);
        int x = 0, y = 0;
        char glyph[8];
        for (const char* p = text.c_str(); *p;) {
            int len = DxGetCharByteLength(p, 65001);
            for (int i = 0; i < len; ++i) glyph[i] = p[i];
            glyph[len] = 0;
            DxDrawStringWithFont(x + 10, y + 10, glyph, white, font, black, 0);
            x += DxGetStringWidthWithFont(glyph, len, font, 0);
            if (x > 560) {
                x = 0;
                y += 26;
            }
            p += len;
        }
    });
}
BENCHMARK(BM_MessageGlyphByGlyph)->Unit(benchmark::kMicrosecond);

void BM_MessageWhole(benchmark::State& state) {
    Run(state, "us_per_message_whole", [](int font, const std::string& text) {
        DxDrawStringWithFont(10, 10, text.c_str(), DxGetColorValue(255, 255, 255), font, 0, 0);
    });
}
BENCHMARK(BM_MessageWhole)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DxSetScreenMode(640, 480, 32, 60);
    if (!bench_kit::Start(argv[0])) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DxShutdown();
    return 0;
}
