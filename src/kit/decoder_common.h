#pragma once
// Sound decoders: each reads one file held in memory and hands out float samples, mono or stereo,
// at the file's own rate. They run on the mixer thread once a voice plays them, so they never
// touch files, locks or the GPU.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

enum class SoundFormat { kUnknown, kWav, kVorbis, kOpus, kMp3, kMidi };

SoundFormat DetectSoundFormat(const uint8_t* data, size_t size);

// Loop information found in the file, in samples at the file's rate; -1 where absent.
struct EmbeddedLoop {
    int64_t start = -1;
    int64_t length = -1;
};

// A file held in memory, as the decoders' libraries read it through their callbacks.
struct MemoryStream {
    SharedBytes bytes;
    size_t pos = 0;
    // Moves to `offset` from the start, the position or the end (SEEK_SET, SEEK_CUR, SEEK_END) and
    // gives the new position; -1, and no move, when that lies outside the bytes.
    int64_t Seek(int64_t offset, int whence);
};

// Longest sound accepted: the length in ms must fit an int.
constexpr int64_t kMaxSoundFrames = int64_t(1) << 31;
constexpr int kMinSoundRate = 1000;
constexpr int kMaxSoundRate = 384000;

class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;
    int Channels() const { return channels_; }  // 1 or 2; more are mixed down to 2
    int Rate() const { return rate_; }
    int64_t Length() const { return length_; }  // frames, > 0
    const EmbeddedLoop& Loop() const { return loop_; }

    // Reads up to `frames` frames, interleaved. 0 at the end or when the data cannot be decoded.
    virtual int Read(float* out, int frames) = 0;
    // Moves so that the next Read starts at `frame` exactly.
    virtual bool Seek(int64_t frame) = 0;

protected:
    int channels_ = 0;
    int rate_ = 0;
    int64_t length_ = 0;
    EmbeddedLoop loop_;
};

// A new decoder of type D opened with `args`; nullptr when its Open refuses them.
template <class D, class... Args>
std::unique_ptr<D> OpenedDecoder(const Args&... args) {
    auto dec = std::make_unique<D>();
    if (!dec->Open(args...)) return nullptr;
    return dec;
}

// nullptr for anything that is not a sound this kit plays, or whose headers are damaged.
std::unique_ptr<SoundDecoder> OpenSoundDecoder(const SharedBytes& bytes);

std::unique_ptr<SoundDecoder> OpenWavDecoder(const SharedBytes& bytes);
std::unique_ptr<SoundDecoder> OpenVorbisDecoder(const SharedBytes& bytes);
std::unique_ptr<SoundDecoder> OpenOpusDecoder(const SharedBytes& bytes);
std::unique_ptr<SoundDecoder> OpenMp3Decoder(const SharedBytes& bytes);

// Mixes `inChannels` interleaved channels down to stereo. `wavOrder` selects the WAV speaker order
// (FL FR FC LFE BL BR SL SR) instead of the Vorbis one (FL FC FR ...).
void DownmixToStereo(const float* in, int inChannels, bool wavOrder, float* out, int frames);

// Reads the decimal digits of a "LOOPSTART"-style tag value; -1 when there are none.
int64_t ParseLoopTagValue(const char* text);

// The loop a file's LOOPSTART and LOOPLENGTH tags give; `query` returns a tag's text or null.
template <class Query>
EmbeddedLoop LoopFromTags(Query query) {
    return {ParseLoopTagValue(query("LOOPSTART")), ParseLoopTagValue(query("LOOPLENGTH"))};
}

}  // namespace kit
