// Cost of the mixer with a busy scene: one BGM and one BGS (Ogg Vorbis, decoded while playing) and
// sixteen sound effects (decoded at load), every one of them pitched, all looping.
//   cpu_percent_of_core: CPU time spent per second of audio produced, in percent of one core
//   (goal: under 2).
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "brief.h"
#include "kit/audio_mixer.h"
#include "kit/kit.h"
#include "support/sound_files.h"

namespace {

double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

int LoadLooping(const std::vector<uint8_t>& file, int dataType, int pitchPercent) {
    DxSetSoundLoadDataType(dataType);
    int h = DxLoadSoundFromMemory(file.data(), static_cast<int>(file.size()), 3, -1);
    if (h == -1) return -1;
    DxSetSoundFrequency(DxGetSoundFrequency(h) * pitchPercent / 100, h);
    DxSetSoundVolume(200, h);
    DxPlaySound(h, 3, 1);
    return h;
}

void BM_MixerScene(benchmark::State& state) {
    using dunro_test::AudioCodec;
    std::vector<uint8_t> music = dunro_test::EncodeAudio(dunro_test::MakeNoise(44100, 2, 44100 * 20, 1, 0.2), AudioCodec::kVorbis);
    std::vector<uint8_t> ambience = dunro_test::EncodeAudio(dunro_test::MakeNoise(44100, 2, 44100 * 10, 2, 0.1), AudioCodec::kVorbis);
    std::vector<uint8_t> effect = dunro_test::EncodeWav(dunro_test::MakeSine(22050, 1, 700, 22050, 0.05));
    if (music.empty() || ambience.empty()) {
        state.SkipWithError("no Vorbis encoder");
        return;
    }
    std::vector<int> handles{LoadLooping(music, 2, 110), LoadLooping(ambience, 2, 90)};
    for (int i = 0; i < 16; ++i) handles.push_back(LoadLooping(effect, 0, 60 + i * 7));
    for (int h : handles) {
        if (h == -1) {
            state.SkipWithError("a sound did not load");
            return;
        }
    }
    constexpr int kBlock = 1024;  // one audio callback
    std::vector<float> out(kBlock * 2);
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        double start = ThreadCpuSeconds();
        kit::MixerRenderForTest(out.data(), kBlock);
        cpu += ThreadCpuSeconds() - start;
        frames += kBlock;
        benchmark::DoNotOptimize(out.data());
    }
    double audioSeconds = static_cast<double>(frames) / DxGetMixerRate();
    state.counters["cpu_percent_of_core"] = audioSeconds > 0 ? 100.0 * cpu / audioSeconds : 0;
    DxDeleteAllSounds();
}
BENCHMARK(BM_MixerScene)->MinTime(bench_brief::Brief() ? 0.01 : 3.0);

}  // namespace

BENCHMARK_MAIN();
