#pragma once
// Writers of sound files for fixtures, made in code: WAV by hand, Ogg Vorbis, Ogg Opus and MP3
// through FFmpeg's encoders.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dunro_test {

struct Pcm {
    int rate = 48000;
    int channels = 1;
    std::vector<float> samples;  // interleaved
    int64_t Frames() const { return static_cast<int64_t>(samples.size()) / channels; }
    float At(int64_t frame, int channel = 0) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
};

Pcm MakeSine(int rate, int channels, double hz, int64_t frames, double amplitude = 0.5);
// Uniform noise in [-amplitude, amplitude], the same for every channel.
Pcm MakeNoise(int rate, int channels, int64_t frames, uint32_t seed, double amplitude = 0.5);

enum class WavEncoding { kPcm8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64, kImaAdpcm };

struct WavLoop {
    int64_t start = -1;  // first sample of the loop; -1: no "smpl" chunk
    int64_t end = -1;    // first sample after the loop
};

std::vector<uint8_t> EncodeWav(const Pcm& pcm, WavEncoding encoding = WavEncoding::kPcm16, WavLoop loop = {});
// The samples as the 16-bit WAV stores them (what a decoder must give back exactly).
Pcm QuantizeTo16Bit(const Pcm& pcm);

enum class AudioCodec { kVorbis, kOpus, kMp3 };
using Tags = std::vector<std::pair<std::string, std::string>>;

// Ogg Vorbis, Ogg Opus or MP3; tags become Vorbis or Opus comments. Empty on failure.
std::vector<uint8_t> EncodeAudio(const Pcm& pcm, AudioCodec codec, const Tags& tags = {});

}  // namespace dunro_test
