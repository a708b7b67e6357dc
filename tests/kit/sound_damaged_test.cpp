// Damaged and hostile sound data: refused with -1, or (when what remains is a playable prefix)
// played without crashing or stalling the mixer.
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>

#include "sound_test_support.h"

namespace dunro_test {
namespace {

// v is written little-endian, the byte order of RIFF fields; at + 3 must lie inside d.
void Set32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Set16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Keeps the leading fraction keep of the bytes, rounded down: 0.5 of 1000 bytes leaves 500, and
// 0.001 of a header-sized file leaves almost nothing.
std::vector<uint8_t> Cut(std::vector<uint8_t> d, double keep) {
    d.resize(static_cast<size_t>(static_cast<double>(d.size()) * keep));
    return d;
}

// Each call encodes a fresh file, so no two cases ever damage the same buffer.
std::vector<uint8_t> Wav16() { return EncodeWav(MakeSine(22050, 2, 300, 4000), WavEncoding::kPcm16); }
std::vector<uint8_t> Ogg() { return EncodeAudio(MakeSine(44100, 2, 300, 44100), AudioCodec::kVorbis); }
std::vector<uint8_t> Opus() { return EncodeAudio(MakeSine(48000, 1, 300, 48000), AudioCodec::kOpus); }

// The canonical 16-bit WAV written by EncodeWav: "fmt " body at 20, "data" size at 40.
constexpr size_t kFmt = 20;

// refused means every data type tried must give -1. Otherwise a load may still fail, but whatever
// does load must play.
struct DamagedCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    bool refused;  // false: a playable prefix remains and may load
};
// gtest prints each case through this, by name and expectation, instead of dumping the bytes of
// the struct.
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name << (c.refused ? ", refused" : ", a playable prefix may load");
}

class DamagedSound : public SoundTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSound, IsRefusedOrPlaysSafely) {
    std::vector<uint8_t> data = GetParam().make();
    // The same bytes are loaded once as data type 0 and once as data type 2 (Load's second
    // argument).
    for (int type : {0, 2}) {
        int h = Load(data, type);
        if (GetParam().refused) {
            EXPECT_EQ(h, -1) << "data type " << type;
            continue;
        }
        // Even a case with a playable prefix may be refused; only what loaded goes on to play.
        if (h == -1) continue;
        // Whatever loaded must play, loop and stop without hanging or making garbage.
        DxSetSoundFrequency(200000, h);
        DxPlaySound(h, 3, 1);
        std::vector<float> out = Render(48000);
        // Every rendered sample must be finite and within -1..1; the first one that is not ends
        // the test.
        for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
        DxStopSound(h);
        // The handle is deleted so the next data type starts without this sound.
        DxDeleteHandle(h);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSound,
    ::testing::Values(
        DamagedCase{"Empty", [] { return std::vector<uint8_t>(); }, true},
        DamagedCase{"ThreeBytes", [] { return std::vector<uint8_t>{'R', 'I', 'F'}; }, true},
        DamagedCase{"RandomBytes",
                    [] {
                        std::vector<uint8_t> d(5000);
                        uint32_t s = 99;
                        // A linear congruential generator with a fixed seed keeps the top byte of
                        // each state, so the bytes are the same on every run.
                        for (auto& b : d) b = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 24);
                        return d;
                    },
                    true},
        DamagedCase{"Midi", [] { return std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}; }, true},
        DamagedCase{"Png", [] { return std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}; }, true},
        DamagedCase{"WavHeaderOnly", [] { return Cut(Wav16(), 0.001); }, true},
        DamagedCase{"WavNoChannels", [] { auto d = Wav16(); Set16(d, kFmt + 2, 0); return d; }, true},
        DamagedCase{"WavNineChannels", [] { auto d = Wav16(); Set16(d, kFmt + 2, 9); return d; }, true},
        DamagedCase{"WavZeroBlockAlign", [] { auto d = Wav16(); Set16(d, kFmt + 12, 0); return d; }, true},
        DamagedCase{"WavTwelveBits", [] { auto d = Wav16(); Set16(d, kFmt + 14, 12); return d; }, true},
        DamagedCase{"WavZeroRate", [] { auto d = Wav16(); Set32(d, kFmt + 4, 0); return d; }, true},
        DamagedCase{"WavUnknownCoding", [] { auto d = Wav16(); Set16(d, kFmt, 0x55); return d; }, true},
        DamagedCase{"WavHugeChunkSizes",
                    [] {
                        auto d = Wav16();
                        // The RIFF size at 4 and the fmt chunk size at 16 are set just below the
                        // 32-bit limit, so any offset summed from them lies near overflow.
                        Set32(d, 4, 0xFFFFFFF0u);
                        Set32(d, 16, 0xFFFFFFF0u);
                        return d;
                    },
                    true},
        DamagedCase{"WavEmptyData", [] { auto d = Wav16(); d.resize(44); Set32(d, 40, 0); return d; }, true},
        DamagedCase{"WavDataSizeBeyondTheFile", [] { auto d = Wav16(); Set32(d, 40, 0x7FFFFFFF); return d; }, false},
        DamagedCase{"WavCutInData", [] { return Cut(Wav16(), 0.5); }, false},
        DamagedCase{"OggCapturePatternOnly", [] { return std::vector<uint8_t>{'O', 'g', 'g', 'S', 0, 2}; }, true},
        DamagedCase{"OggGarbageAfterCapture",
                    [] {
                        std::vector<uint8_t> d(4000, 0x5A);
                        std::memcpy(d.data(), "OggS", 4);
                        return d;
                    },
                    true},
        DamagedCase{"OggCutInFirstPage", [] { return Cut(Ogg(), 0.005); }, true},
        DamagedCase{"OggCutInSetupHeader",
                    [] {
                        auto d = Ogg();
                        // The setup header ends the second page; cut in its middle.
                        size_t second = 0;
                        // The search starts at 4 to pass the first page's "OggS" capture pattern.
                        // If no second one is found, second stays 0 and the file is cut to 200
                        // bytes.
                        for (size_t i = 4; i + 4 < d.size(); ++i) {
                            if (std::memcmp(&d[i], "OggS", 4) == 0) {
                                second = i;
                                break;
                            }
                        }
                        d.resize(second + 200);
                        return d;
                    },
                    true},
        DamagedCase{"OggFlippedBytesInHeaders",
                    [] {
                        auto d = Ogg();
                        // Bytes 40 to 119 are inverted; the bound on d.size() keeps a short file
                        // from being written past its end.
                        for (size_t i = 40; i < 120 && i < d.size(); ++i) d[i] ^= 0xFF;
                        return d;
                    },
                    true},
        DamagedCase{"OggCutInAudio", [] { return Cut(Ogg(), 0.6); }, false},
        DamagedCase{"OggDamagedAudioPages",
                    [] {
                        auto d = Ogg();
                        // Every seventh byte from one third to one half of the file is flipped,
                        // which leaves the headers at the start whole.
                        for (size_t i = d.size() / 3; i < d.size() / 2; i += 7) d[i] ^= 0x3C;
                        return d;
                    },
                    false},
        DamagedCase{"OpusCutInHeaders", [] { return Cut(Opus(), 0.01); }, true},
        DamagedCase{"OpusCutInAudio", [] { return Cut(Opus(), 0.5); }, false},
        DamagedCase{"Mp3SyncThenGarbage",
                    [] {
                        std::vector<uint8_t> d(3000, 0);
                        d[0] = 0xFF, d[1] = 0xFB, d[2] = 0x90, d[3] = 0x00;
                        return d;
                    },
                    true},
        DamagedCase{"Id3TagOnly",
                    [] {
                        std::vector<uint8_t> d(64, 0);
                        std::memcpy(d.data(), "ID3\x03\x00\x00\x00\x00\x00\x20", 10);
                        return d;
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, LoopInformationBeyondTheSoundIsHarmless) {
    Pcm src = MakeNoise(48000, 1, 3000, 8);
    // The loop starts at frame 2900, and its end lies far past the 3000-frame sound.
    int h = Load(EncodeWav(src, WavEncoding::kFloat32, WavLoop{2900, 1000000}));
    ASSERT_NE(h, -1);
    DxPlaySound(h, 3, 1);
    std::vector<float> left = Left(Render(6000));
    // The loop end lies past the end: the end of the sound is the loop end.
    EXPECT_EQ(left[3000], src.At(2900));
    // Negative loop points set on a playing sound must still leave the output finite.
    DxSetSoundLoopPointSamples(-5, h);
    DxSetSoundLoopStartSamples(-5, h);
    std::vector<float> more = Left(Render(6000));
    for (float v : more) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace dunro_test
