// Sound handles played through the mixer: formats, loops, volume curve, pitch, positions, voices.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "sound_test_support.h"

namespace dunro_test {
namespace {

// ---- WAV: every sample coding comes back as written ---------------------------------------------

struct WavCase {
    // Used both by PrintTo and as the generated test-name suffix, so it must hold only letters and
    // digits.
    const char* name;
    WavEncoding encoding;
    int channels;
    // The largest absolute difference allowed between any rendered sample and its source sample.
    float tolerance;  // what the coding itself loses
};
void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

class WavFormats : public SoundTest, public ::testing::WithParamInterface<WavCase> {};

TEST_P(WavFormats, PlaysBackWhatWasWritten) {
    const WavCase& c = GetParam();
    // A 48000 Hz source of 4000 frames, which is also the mixer's rate, so output frame i should
    // be source frame i.
    Pcm src = MakeNoise(48000, c.channels, 4000, 7);
    // Scaling the right channel by -0.5 makes the two sides differ, so swapped or duplicated
    // channels would go past the tolerance.
    if (c.channels == 2) {
        for (int64_t i = 0; i < src.Frames(); ++i) src.samples[static_cast<size_t>(i * 2 + 1)] *= -0.5f;
    }
    int h = Load(EncodeWav(src, c.encoding));
    ASSERT_NE(h, -1);
    EXPECT_EQ(DxGetSoundFrequency(h), 48000);
    // Integer division truncates: 4000 * 1000 / 48000 is 83.33, so the expected length is 83 ms.
    EXPECT_EQ(DxGetSoundLengthMs(h), 4000 * 1000 / 48000);
    // Play type 1 plays once; the final 1 restarts from the beginning, as the later resume test
    // shows by passing 0 to keep the position.
    ASSERT_EQ(DxPlaySound(h, 1, 1), 0);
    // Render takes a frame count and returns interleaved stereo floats, so 4200 frames give 8400
    // values and 200 frames past the sound's end.
    std::vector<float> out = Render(4200);
    float worst = 0;
    for (int64_t i = 0; i < 4000; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // A mono source is expected at full level on both output sides.
            float want = src.At(i, c.channels == 2 ? ch : 0);
            worst = std::max(worst, std::fabs(out[static_cast<size_t>(i * 2 + ch)] - want));
        }
    }
    EXPECT_LE(worst, c.tolerance);
    // Index 8000 is frame 4000 times two interleaved channels; every value from there on must be
    // silence.
    for (size_t i = 4000 * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sound after the end";
    // After playing once to its end, the voice no longer counts as playing.
    EXPECT_EQ(DxIsSoundPlaying(h), 0);
}

// Integer codings allow about one step of their own size, such as 1/128 for 8 bits; 32-bit float
// must come back exactly, and 64-bit float only loses its rounding to float.
INSTANTIATE_TEST_SUITE_P(
    Codings, WavFormats,
    ::testing::Values(WavCase{"Pcm8Mono", WavEncoding::kPcm8, 1, 1.0f / 128}, WavCase{"Pcm16Mono", WavEncoding::kPcm16, 1, 1.0f / 32768},
                      WavCase{"Pcm16Stereo", WavEncoding::kPcm16, 2, 1.0f / 32768},
                      WavCase{"Pcm24Stereo", WavEncoding::kPcm24, 2, 1.0f / 8388608},
                      WavCase{"Pcm32Mono", WavEncoding::kPcm32, 1, 1e-7f}, WavCase{"Float32Stereo", WavEncoding::kFloat32, 2, 0.0f},
                      WavCase{"Float64Mono", WavEncoding::kFloat64, 1, 1e-7f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, SurroundWavIsMixedDownToStereo) {
    // FL FR FC LFE BL BR: centre and rears at -3 dB on their sides, LFE left out.
    const float level[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.06f};
    // The rate is left as the Pcm default, and 100 frames are built, each with the six channel
    // levels in order.
    Pcm src;
    src.channels = 6;
    for (int i = 0; i < 100; ++i) src.samples.insert(src.samples.end(), level, level + 6);
    int h = Load(EncodeWav(src, WavEncoding::kFloat32));
    ASSERT_NE(h, -1);
    DxPlaySound(h, 1, 1);
    std::vector<float> out = Render(50);
    // out[20] is the left side of frame 10: 0.1 + 0.7071068 * 0.35 gives about 0.3475, and the
    // LFE's 0.4 must not appear.
    EXPECT_NEAR(out[20], 0.1 + 0.7071068 * (0.3 + 0.05), 1e-6);
    // The right side is 0.2 + 0.7071068 * 0.36, about 0.4546.
    EXPECT_NEAR(out[21], 0.2 + 0.7071068 * (0.3 + 0.06), 1e-6);
}

TEST_F(SoundTest, ImaAdpcmKeepsAToneAndItsLength) {
    for (int channels : {1, 2}) {
        // A 441 Hz tone of 22050 frames at 22050 Hz, which is one second.
        Pcm tone = MakeSine(22050, channels, 441, 22050, 0.6);
        int h = Load(EncodeWav(tone, WavEncoding::kImaAdpcm));
        ASSERT_NE(h, -1);
        // The last block holds whole groups of eight samples.
        EXPECT_GE(DxGetSoundLengthMs(h), 1000);
        // 22050 samples are exactly 1000 ms, so padding the last block can add at most one more
        // millisecond.
        EXPECT_LE(DxGetSoundLengthMs(h), 1001);
        DxSetSoundFrequency(48000, h);  // one output frame per sample
        DxPlaySound(h, 1, 1);
        std::vector<float> out = Render(22050);
        float worst = 0;
        // IMA starts every file with its smallest step, so the first samples only approach the tone.
        for (int64_t i = 32; i < 22050; ++i) {
            // ch % channels maps a mono tone onto both output sides.
            for (int ch = 0; ch < 2; ++ch) worst = std::max(worst, std::fabs(out[static_cast<size_t>(i * 2 + ch)] - tone.At(i, ch % channels)));
        }
        EXPECT_LT(worst, 0.02f) << channels << " channels";
        // The handle is deleted so its voice does not mix into the next channel count's render.
        DxDeleteHandle(h);
    }
}

// ---- Compressed formats -------------------------------------------------------------------------

struct CodecCase {
    const char* name;
    AudioCodec codec;
    int rate;
    // The frequency DxGetSoundFrequency must report after loading, which can differ from the rate
    // the tone was encoded at.
    int ownRate;  // Opus always decodes at 48 kHz
};
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name << " at " << c.rate << " Hz"; }

class CompressedFormats : public SoundTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CompressedFormats, DecodeToTheToneAtTheirOwnRate) {
    const CodecCase& c = GetParam();
    // Two seconds (rate * 2 frames) of a 500 Hz stereo tone.
    std::vector<uint8_t> file = EncodeAudio(MakeSine(c.rate, 2, 500, c.rate * 2, 0.5), c.codec);
    // An empty result means the helper could not encode this codec, and the test fails instead of
    // passing silently.
    ASSERT_FALSE(file.empty()) << "encoder missing";
    int h = Load(file);
    ASSERT_NE(h, -1);
    EXPECT_EQ(DxGetSoundFrequency(h), c.ownRate);
    // 30 ms of slack allows for encoder padding at the start and end.
    EXPECT_NEAR(DxGetSoundLengthMs(h), 2000, 30);
    DxPlaySound(h, 1, 1);
    std::vector<float> left = Left(Render(48000));
    // The tone is measured at the mixer's 48000 Hz, so resampling from the codec's own rate must
    // keep the pitch to within 0.5%, here 2.5 Hz.
    EXPECT_NEAR(MeasureHz(left, 48000), 500, 500 * 0.005);
}

TEST_P(CompressedFormats, StreamedAndMemoryLoadedGiveIdenticalSamples) {
    const CodecCase& c = GetParam();
    std::vector<uint8_t> file = EncodeAudio(MakeNoise(c.rate, 2, c.rate, 3), c.codec);
    ASSERT_FALSE(file.empty());
    // The second Load argument is the data type: 0 decodes into memory and 2 streams, as the
    // variable names show.
    int memory = Load(file, 0);
    int streamed = Load(file, 2);
    ASSERT_NE(memory, -1);
    ASSERT_NE(streamed, -1);
    EXPECT_EQ(DxGetSoundLengthMs(memory), DxGetSoundLengthMs(streamed));
    // A loop point makes both seek as well.
    for (int h : {memory, streamed}) DxSetSoundLoopPointMs(300, h);
    DxPlaySound(memory, 3, 1);
    // 96000 frames are two seconds, twice the one-second sound, so the loop jump happens inside
    // the render.
    std::vector<float> a = Render(96000);
    // The memory voice is stopped so that the second render holds only the streamed voice.
    DxStopSound(memory);
    DxPlaySound(streamed, 3, 1);
    std::vector<float> b = Render(96000);
    ASSERT_EQ(a.size(), b.size());
    // Until the loop both decode the same packets in the same order: bit for bit the same. After
    // the jump back the streamed voice has sought, which decoders only promise to within their
    // limits (Opus converges over its pre-roll).
    size_t loopAt = static_cast<size_t>(DxGetSoundLengthMs(memory)) * 48 * 2;
    size_t differing = 0;
    // 200 values (100 frames) are left out before the loop because the length in whole
    // milliseconds can fall slightly past the true end.
    for (size_t i = 0; i < loopAt - 200; ++i) differing += a[i] != b[i];
    EXPECT_EQ(differing, 0u);
    // Opus converges over some ms; a voice that jumped to the wrong sample would differ by about the
    // noise's own level.
    float worst = 0;
    double square = 0;
    for (size_t i = loopAt; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
        square += (a[i] - b[i]) * (a[i] - b[i]);
    }
    if (c.codec == AudioCodec::kOpus) {
        // Opus is judged by the root mean square of the difference after the loop, since its
        // pre-roll lets single samples differ for a while.
        EXPECT_LT(std::sqrt(square / static_cast<double>(a.size() - loopAt)), 0.03);
    } else {
        // The other codecs must seek to nearly the same samples right after the jump.
        EXPECT_LT(worst, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedFormats,
                         ::testing::Values(CodecCase{"Vorbis", AudioCodec::kVorbis, 44100, 44100},
                                           CodecCase{"Opus", AudioCodec::kOpus, 24000, 48000},
                                           CodecCase{"Mp3", AudioCodec::kMp3, 44100, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Loops ----------------------------------------------------------------------------------------

// The source positions a looping voice plays: from `start`, jumping from the loop end (or the end
// of the sound) to the loop-back point.
std::vector<int64_t> LoopCourse(int64_t length, int64_t back, int64_t end, int64_t start, size_t count) {
    // The loop end counts only if it lies strictly between 0 and the length; otherwise the whole
    // sound is the loop.
    int64_t e = end > 0 && end < length ? end : length;
    // A loop-back point at or past the effective end falls back to 0, which is what the
    // BackBeyondEndCountsAsZero case expects.
    int64_t b = back < e ? back : 0;
    std::vector<int64_t> course;
    int64_t p = start;
    while (course.size() < count) {
        // A start past the loop end never meets e, so it plays on to the length before wrapping:
        // with length 20000, back 5000, end 15000 and start 16800, the course is 16800..19999,
        // then 5000 onward.
        if (p >= length || p == e) p = b;
        course.push_back(p++);
    }
    return course;
}

struct LoopCase {
    const char* name;
    // Both are sample indices at the sound's 48000 Hz rate.
    int64_t back, end;  // samples; end 0 = the end of the sound
    int startMs;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name << ": back " << c.back << ", end " << c.end << ", start " << c.startMs << " ms";
}

class WavLoops : public SoundTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(WavLoops, PlayExactlyTheSamplesOfTheLoop) {
    const LoopCase& c = GetParam();
    Pcm src = MakeNoise(48000, 1, 20000, 11);
    int h = Load(EncodeWav(src, WavEncoding::kFloat32));
    ASSERT_NE(h, -1);
    // The loop-back point goes to LoopPoint and the loop end to LoopStart, the same order
    // LoopCourse takes them in.
    DxSetSoundLoopPointSamples(static_cast<int>(c.back), h);
    DxSetSoundLoopStartSamples(static_cast<int>(c.end), h);
    // The start is given in ms, so 250 ms is sample 12000, the same conversion LoopCourse receives
    // as startMs * 48.
    DxSetSoundPositionMs(c.startMs, h);
    // Play type 3 loops; a final 0 keeps the position just set instead of restarting.
    DxPlaySound(h, 3, 0);
    // 60000 frames cover three passes through the 20000-sample sound.
    std::vector<float> left = Left(Render(60000));
    std::vector<int64_t> course = LoopCourse(20000, c.back, c.end, int64_t(c.startMs) * 48, left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        // Exact equality holds because float32 data at the mixer rate reaches the output
        // unchanged.
        ASSERT_EQ(left[i], src.At(course[i])) << "output frame " << i << " should be sample " << course[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Points, WavLoops,
                         ::testing::Values(LoopCase{"WholeSound", 0, 0, 0}, LoopCase{"BackAndEnd", 5000, 15000, 0},
                                           LoopCase{"BackOnlyWrapsAtTheEnd", 7000, 0, 0},
                                           LoopCase{"StartAfterASeek", 5000, 15000, 250},
                                           LoopCase{"StartBeyondTheLoopEnd", 5000, 15000, 350},
                                           LoopCase{"BackBeyondEndCountsAsZero", 16000, 15000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, EmbeddedLoopsAreDefaultsUnlessIgnored) {
    Pcm src = MakeNoise(48000, 1, 12000, 5);
    // The loop from 3000 to 9000 is written into the WAV file itself.
    std::vector<uint8_t> wav = EncodeWav(src, WavEncoding::kFloat32, WavLoop{3000, 9000});
    for (int ignore : {0, 1}) {
        // The setting is global and read when loading, so it is set before each Load.
        DxSetSoundIgnoreLoopInfo(ignore);
        int h = Load(wav);
        ASSERT_NE(h, -1);
        DxPlaySound(h, 3, 1);
        std::vector<float> left = Left(Render(20000));
        // With loop info ignored the sound loops as a whole; otherwise it follows the embedded
        // 3000..9000 loop.
        std::vector<int64_t> course = ignore ? LoopCourse(12000, 0, 0, 0, left.size()) : LoopCourse(12000, 3000, 9000, 0, left.size());
        for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], src.At(course[i])) << "ignore " << ignore << " frame " << i;
        DxDeleteHandle(h);
    }
}

TEST_F(SoundTest, VorbisLoopTagsLoopWithinDecoderLimits) {
    Pcm src = MakeSine(44100, 2, 441, 44100, 0.5);  // 100 samples a period
    // Letter case of tag names does not matter.
    std::vector<uint8_t> ogg = EncodeAudio(src, AudioCodec::kVorbis, {{"LoopStart", "11025"}, {"LOOPLENGTH", "22050"}});
    ASSERT_FALSE(ogg.empty());
    for (int type : {0, 2}) {
        int h = Load(ogg, type);
        ASSERT_NE(h, -1);
        // The same frequency request is used for both data types, so output frame indices can be
        // read as source sample indices.
        DxSetSoundFrequency(48000, h);  // one output frame per source sample
        DxPlaySound(h, 3, 1);
        // 11025 + 2 * 22050 + 1000 frames cover the lead-in, two passes of the loop and a margin.
        std::vector<float> left = Left(Render(11025 + 22050 * 2 + 1000));
        // After the loop end (sample 33075) playback goes on at sample 11025.
        float worst = 0;
        // Decoded Vorbis is compared with itself rather than with the source: each frame after the
        // loop end must repeat the frame 22050 earlier.
        for (int i = 0; i < 22050; ++i) worst = std::max(worst, std::fabs(left[static_cast<size_t>(33075 + i)] - left[static_cast<size_t>(11025 + i)]));
        EXPECT_LT(worst, 2e-3f) << "data type " << type;
        DxDeleteHandle(h);
    }
}

TEST_F(SoundTest, PlayingOnceIgnoresLoopPointsAndStopsAtTheEnd) {
    Pcm src = MakeNoise(48000, 1, 6000, 2);
    int h = Load(EncodeWav(src, WavEncoding::kFloat32));
    // The loop points are set, but play type 1 must ignore them.
    DxSetSoundLoopPointSamples(1000, h);
    DxSetSoundLoopStartSamples(3000, h);
    DxPlaySound(h, 1, 1);
    std::vector<float> left = Left(Render(7000));
    for (int i = 0; i < 6000; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], src.At(i));
    // The 1000 frames after the 6000-sample end must be silent.
    for (int i = 6000; i < 7000; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], 0.0f);
    EXPECT_EQ(DxIsSoundPlaying(h), 0);
    // Once it has finished, the position goes back to 0.
    EXPECT_EQ(DxGetSoundPositionMs(h), 0) << "a finished sound starts again from the beginning";
}

TEST_F(SoundTest, ALoopEndMovedWhilePlayingTakesEffectBeforeItIsReached) {
    Pcm src = MakeNoise(48000, 1, 20000, 9);
    int h = Load(EncodeWav(src, WavEncoding::kFloat32));
    DxPlaySound(h, 3, 1);
    // After 4000 frames at a 1:1 rate the voice is at sample 4000.
    std::vector<float> first = Left(Render(4000));
    DxSetSoundLoopPointSamples(1000, h);
    DxSetSoundLoopStartSamples(4010, h);  // only ten samples ahead of the voice
    std::vector<float> next = Left(Render(100));
    // From 4000 the voice plays 4000..4009 and then jumps back to 1000, which is the expected
    // course.
    std::vector<int64_t> course = LoopCourse(20000, 1000, 4010, 4000, next.size());
    for (size_t i = 0; i < next.size(); ++i) ASSERT_EQ(next[i], src.At(course[i])) << i;
}

// ---- Volume ---------------------------------------------------------------------------------------

struct VolumeCase {
    // The value passed to DxSetSoundVolume; values outside 0..255 are included to check clamping.
    int volume;
    bool oldCurve;
    // The expected output-to-input ratio for a constant input.
    double gain;
};
void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << "volume " << c.volume << (c.oldCurve ? " on the old curve" : "") << ", gain " << c.gain;
}

class VolumeCurve : public SoundTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeCurve, ScalesTheSamples) {
    const VolumeCase& c = GetParam();
    Pcm dc;
    dc.rate = 48000;
    // 2000 frames of constant 0.5, so the output directly shows the gain.
    dc.samples.assign(2000, 0.5f);
    int h = Load(EncodeWav(dc, WavEncoding::kFloat32));
    // The curve choice is global and is reset in every case so earlier cases do not carry over.
    DxSetOldVolumeCurve(c.oldCurve ? 1 : 0);
    DxSetSoundVolume(c.volume, h);
    DxPlaySound(h, 1, 1);
    std::vector<float> out = Render(1000);
    // out[1000] is the left side of frame 500; the cases show that 400 acts like 255 and -7 acts
    // like 0.
    EXPECT_NEAR(out[1000], 0.5 * c.gain, 1e-6) << "volume " << c.volume << (c.oldCurve ? " old curve" : "");
}

INSTANTIATE_TEST_SUITE_P(KitCurve, VolumeCurve,
                         ::testing::Values(VolumeCase{255, false, 1.0}, VolumeCase{128, false, 0.1785149008},
                                           VolumeCase{64, false, 0.0315572742}, VolumeCase{3, false, 1.50124884e-05},
                                           VolumeCase{2, false, 0.0},  // below -100 dB
                                           VolumeCase{0, false, 0.0}, VolumeCase{400, false, 1.0},
                                           VolumeCase{-7, false, 0.0}, VolumeCase{255, true, 1.0},
                                           VolumeCase{128, true, 0.7084919084}, VolumeCase{2, true, 0.0885614886},
                                           VolumeCase{0, true, 0.0}),
                         [](const ::testing::TestParamInfo<VolumeCase>& info) {
                             const int v = info.param.volume;
                             // Negative volumes are spelled out as "Minus" because GoogleTest test
                             // names may contain only letters, digits and underscores.
                             return "Volume" + (v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v)) +
                                    (info.param.oldCurve ? "OldCurve" : "");
                         });

TEST_F(SoundTest, VolumeChangesApplyToAPlayingVoiceAtOnce) {
    Pcm dc;
    dc.rate = 48000;
    dc.samples.assign(48000, 0.5f);
    int h = Load(EncodeWav(dc, WavEncoding::kFloat32));
    DxPlaySound(h, 3, 1);
    // 1000 frames are rendered first so the change hits a voice that is already playing.
    Render(1000);
    DxSetSoundVolume(128, h);
    std::vector<float> out = Render(2048);
    // After 2048 frames the glide has reached the new gain.
    EXPECT_NEAR(out.back(), 0.5 * 0.1785149008, 1e-6);
    // Stepping by two compares left-side values only; each one may be no higher than the one
    // before.
    for (size_t i = 2; i < out.size(); i += 2) EXPECT_LE(out[i], out[i - 2] + 1e-7f) << "the change glides, never jumps back";
}

// ---- Pitch and positions --------------------------------------------------------------------------

class Pitch : public SoundTest, public ::testing::WithParamInterface<int> {};

TEST_P(Pitch, ChangesTheMeasuredFrequency) {
    int percent = GetParam();
    // Three seconds of a 1000 Hz tone, longer than the one-second render, with looping on as well.
    int h = Load(EncodeWav(MakeSine(44100, 1, 1000, 44100 * 3, 0.5), WavEncoding::kPcm16));
    int base = DxGetSoundFrequency(h);
    ASSERT_EQ(base, 44100);
    // Integer arithmetic: at 137% the rate becomes 44100 * 137 / 100 = 60417 Hz.
    DxSetSoundFrequency(base * percent / 100, h);
    DxPlaySound(h, 3, 1);
    std::vector<float> left = Left(Render(48000));
    // The measured tone must scale with the percentage, for example 1370 Hz give or take 6.85 Hz
    // at 137%.
    EXPECT_NEAR(MeasureHz(left, 48000), 1000.0 * percent / 100, 1000.0 * percent / 100 * 0.005);
}

INSTANTIATE_TEST_SUITE_P(Percent, Pitch, ::testing::Values(50, 80, 100, 137, 200, 350));

TEST_F(SoundTest, FrequencyArgumentsAreClampedOrRestored) {
    int h = Load(EncodeWav(MakeSine(22050, 1, 100, 1000), WavEncoding::kPcm16));
    struct {
        int set, get;
    } cases[] = {{30000, 30000}, {-1, 22050}, {50, 100}, {0, 22050}, {300000, 200000}, {-9, 100}};
    for (auto c : cases) {
        DxSetSoundFrequency(c.set, h);
        EXPECT_EQ(DxGetSoundFrequency(h), c.get) << "set " << c.set;
    }
}

TEST_F(SoundTest, PositionCountsSourceSamplesWhilePitched) {
    for (int percent : {100, 150, 70}) {
        // A fresh handle each round starts at position 0.
        int h = Load(EncodeWav(MakeSine(44100, 1, 300, 44100 * 3), WavEncoding::kPcm16));
        DxSetSoundFrequency(44100 * percent / 100, h);
        DxPlaySound(h, 1, 1);
        // One second of output: at 150% the voice uses 1.5 seconds of source, so the position is
        // 1500 ms, which is 10 * percent.
        Render(48000);
        EXPECT_NEAR(DxGetSoundPositionMs(h), 10 * percent, 10) << percent << "%";
        EXPECT_EQ(DxGetSoundLengthMs(h), 3000) << "the length ignores the frequency";
        DxDeleteHandle(h);
    }
}

TEST_F(SoundTest, StopKeepsThePositionAndPlayFromThereContinues) {
    Pcm src = MakeNoise(48000, 1, 48000, 4);
    int h = Load(EncodeWav(src, WavEncoding::kFloat32));
    DxPlaySound(h, 3, 1);
    // 24000 frames are 500 ms at 48 kHz.
    Render(24000);
    DxStopSound(h);
    EXPECT_EQ(DxIsSoundPlaying(h), 0);
    EXPECT_EQ(DxGetSoundPositionMs(h), 500);
    // A stopped voice adds nothing: 100 frames give 200 zeros.
    EXPECT_EQ(Render(100), std::vector<float>(200, 0.0f));
    // Restart 0 resumes at sample 24000, where the stop left it.
    DxPlaySound(h, 3, 0);
    std::vector<float> left = Left(Render(100));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], src.At(24000 + i));
    // Playing again without restart while it plays just goes on.
    DxPlaySound(h, 3, 0);
    left = Left(Render(10));
    // After the 100 frames above, the voice goes on at 24100.
    EXPECT_EQ(left[0], src.At(24100));
    // Moving a playing voice makes it jump; positions are clamped to the length.
    DxSetSoundPositionMs(100, h);
    left = Left(Render(10));
    // 100 ms is sample 4800.
    EXPECT_EQ(left[0], src.At(4800));
    // 5000 ms is past the one-second length, so it is clamped to 1000 ms.
    DxSetSoundPositionMs(5000, h);
    DxStopSound(h);
    EXPECT_EQ(DxGetSoundPositionMs(h), 1000);
}

// ---- Voices and duplicates ------------------------------------------------------------------------

TEST_F(SoundTest, VoicesOverlapUpToTheirCountThenTheOldestRestarts) {
    Pcm dc;
    dc.rate = 48000;
    dc.samples.assign(48000, 0.25f);
    std::vector<uint8_t> wav = EncodeWav(dc, WavEncoding::kFloat32);
    // The last argument is the voice count, 3 here.
    int h = DxLoadSoundFromMemory(wav.data(), static_cast<int>(wav.size()), 3);
    ASSERT_NE(h, -1);
    // The fourth start restarts the oldest of the three voices, so three voices sound together.
    for (int i = 0; i < 4; ++i) DxPlaySound(h, 1, 1);
    std::vector<float> out = Render(10);
    // Three voices of 0.25 add up to 0.75.
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    // Stopping the handle silences all of its voices.
    DxStopSound(h);
    EXPECT_EQ(Render(10)[0], 0.0f);
}

TEST_F(SoundTest, PlayingASingleVoiceAgainRestartsIt) {
    Pcm src = MakeNoise(48000, 1, 48000, 13);
    std::vector<uint8_t> wav = EncodeWav(src, WavEncoding::kFloat32);
    // A single voice, so a second start cannot overlap with the first.
    int h = DxLoadSoundFromMemory(wav.data(), static_cast<int>(wav.size()), 1);
    ASSERT_NE(h, -1);
    DxPlaySound(h, 1, 1);
    Render(3000);
    DxPlaySound(h, 1, 1);
    std::vector<float> left = Left(Render(10));
    // The voice was at 3000 but now plays from sample 0.
    EXPECT_EQ(left[0], src.At(0));
    EXPECT_EQ(left[9], src.At(9)) << "one voice: no overlap with the first start";
}

TEST_F(SoundTest, DuplicatesShareDataButNotPlayback) {
    Pcm src = MakeNoise(48000, 1, 48000, 21);
    int a = Load(EncodeWav(src, WavEncoding::kFloat32));
    // Loop point, frequency, volume and position are all set on the source before duplicating.
    DxSetSoundLoopPointSamples(100, a);
    DxSetSoundFrequency(24000, a);
    DxSetSoundVolume(100, a);
    DxSetSoundPositionMs(500, a);
    int b = DxDuplicateSound(a, 1);
    ASSERT_NE(b, -1);
    EXPECT_NE(a, b);
    EXPECT_EQ(DxGetSoundFrequency(b), 48000) << "a duplicate starts at the own rate";
    // The position is carried over to the duplicate.
    EXPECT_EQ(DxGetSoundPositionMs(b), 500);
    DxSetSoundVolume(255, a);
    // -1 restores a's own 48000 Hz.
    DxSetSoundFrequency(-1, a);
    DxPlaySound(a, 1, 1);
    // a restarts at 0, while b keeps its 500 ms, which is sample 24000.
    DxPlaySound(b, 1, 0);
    std::vector<float> both = Left(Render(10));
    // The sum shows both voices at full gain, so b did not take the volume of 100 set on a before
    // duplicating.
    EXPECT_FLOAT_EQ(both[0], src.At(0) + src.At(24000));
    DxStopSound(b);
    std::vector<float> one = Left(Render(10));
    // a alone has moved on by 10 frames.
    EXPECT_EQ(one[0], src.At(10)) << "stopping the duplicate leaves the source playing";
    EXPECT_EQ(DxIsSoundPlaying(a), 1);
    DxDeleteHandle(a);
    // Deleting the source handle leaves the duplicate playable.
    EXPECT_EQ(DxPlaySound(b, 1, 1), 0) << "the duplicate keeps the shared data alive";
    EXPECT_EQ(Left(Render(1))[0], src.At(0));
    // The deleted handle can no longer be duplicated.
    EXPECT_EQ(DxDuplicateSound(a, 1), -1);
}

TEST_F(SoundTest, ADeletedHandleStopsItsVoiceAndIsNeverReused) {
    Pcm dc;
    dc.rate = 48000;
    dc.samples.assign(48000, 0.5f);
    std::vector<uint8_t> wav = EncodeWav(dc, WavEncoding::kFloat32);
    int h = Load(wav);
    DxPlaySound(h, 3, 1);
    ASSERT_EQ(Render(1)[0], 0.5f);
    // Deleting succeeds with 0 and silences the playing voice at once.
    ASSERT_EQ(DxDeleteHandle(h), 0);
    EXPECT_EQ(Render(1)[0], 0.0f);
    int again = Load(wav);
    EXPECT_NE(again, h) << "a stale handle must not reach the new sound";
    // Every call on the deleted handle returns -1, including a second delete.
    for (int r : {DxPlaySound(h, 1, 1), DxStopSound(h), DxIsSoundPlaying(h), DxSetSoundVolume(1, h),
                  DxSetSoundFrequency(1000, h), DxGetSoundFrequency(h), DxSetSoundPositionMs(0, h),
                  DxGetSoundPositionMs(h), DxGetSoundLengthMs(h), DxSetSoundLoopPointMs(1, h),
                  DxSetSoundLoopPointSamples(1, h), DxSetSoundLoopStartSamples(1, h), DxDeleteHandle(h)}) {
        EXPECT_EQ(r, -1);
    }
    // The failed calls above must not have started anything.
    EXPECT_EQ(Render(1)[0], 0.0f);
    DxPlaySound(again, 3, 1);
    // DxDeleteAllSounds stops the new voice and also invalidates its handle.
    DxDeleteAllSounds();
    EXPECT_EQ(Render(1)[0], 0.0f);
    EXPECT_EQ(DxIsSoundPlaying(again), -1);
}

TEST_F(SoundTest, OutsideSourcesAreMixedIn) {
    // The callback fills frames * 2 interleaved values with the float that user points to.
    auto render = [](void* user, float* stereo, int frames) {
        for (int i = 0; i < frames * 2; ++i) stereo[i] = *static_cast<float*>(user);
    };
    float level = 0.125f;
    int id = DxAddMixerSource(render, &level);
    // Source ids are positive.
    ASSERT_GT(id, 0);
    EXPECT_EQ(DxGetMixerRate(), 48000);
    // Index 3 is the right side of frame 1.
    EXPECT_EQ(Render(4)[3], 0.125f);
    EXPECT_EQ(DxRemoveMixerSource(id), 0);
    EXPECT_EQ(Render(4)[3], 0.0f);
    // Removing the same id a second time fails.
    EXPECT_EQ(DxRemoveMixerSource(id), -1);
}

TEST_F(SoundTest, StreamedFileIsReadThroughTheFileReader) {
    Pcm src = MakeSine(32000, 1, 200, 32000 * 2);
    // The file is written with EncodeWav's default coding.
    ASSERT_TRUE(WriteBytes("streamed.wav", EncodeWav(src)));
    int h = DxLoadSoundFileStreamed("streamed.wav");
    ASSERT_NE(h, -1);
    // 64000 frames at 32000 Hz are 2000 ms.
    EXPECT_EQ(DxGetSoundLengthMs(h), 2000);
    // A file that cannot be read gives -1.
    EXPECT_EQ(DxLoadSoundFileStreamed("missing.wav"), -1);
}

}  // namespace
}  // namespace dunro_test
