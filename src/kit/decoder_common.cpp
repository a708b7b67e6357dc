/*
 * Picks a sound's format from its first bytes and opens the matching decoder, then bounds-checks
 * what that decoder reports before handing it on. Also holds pieces the decoders share: the stereo
 * downmix, seeking within a memory stream, and parsing loop tag values.
 */
#include "kit/decoder_common.h"

#include <cstdio>
#include <cstring>

namespace kit {
namespace {

bool IsMpegAudioHeader(const uint8_t* d, size_t n) {
    // An MPEG audio frame header starts with 11 set sync bits. The remaining checks reject the
    // reserved version, layer and sample-rate fields and the invalid bitrate index.
    if (n < 4 || d[0] != 0xFF || (d[1] & 0xE0) != 0xE0) return false;
    int version = (d[1] >> 3) & 3, layer = (d[1] >> 1) & 3;
    int bitrate = d[2] >> 4, rate = (d[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

}  // namespace

// MIDI is recognised here, but OpenSoundDecoder has no decoder for it and returns nullptr.
SoundFormat DetectSoundFormat(const uint8_t* d, size_t n) {
    if (!d || n < 4) return SoundFormat::kUnknown;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0) return SoundFormat::kWav;
    if (std::memcmp(d, "MThd", 4) == 0) return SoundFormat::kMidi;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "RMID", 4) == 0) return SoundFormat::kMidi;
    if (n >= 27 && std::memcmp(d, "OggS", 4) == 0) {
        // Byte 26 of an Ogg page header is its segment count, so the first packet begins after the
        // 27-byte header plus that many lacing bytes.
        size_t first = 27 + static_cast<size_t>(d[26]);
        if (first + 8 <= n && std::memcmp(d + first, "\x01vorbis", 7) == 0) return SoundFormat::kVorbis;
        if (first + 8 <= n && std::memcmp(d + first, "OpusHead", 8) == 0) return SoundFormat::kOpus;
        return SoundFormat::kUnknown;
    }
    if (n >= 10 && std::memcmp(d, "ID3", 3) == 0) return SoundFormat::kMp3;
    if (IsMpegAudioHeader(d, n)) return SoundFormat::kMp3;
    return SoundFormat::kUnknown;
}

std::unique_ptr<SoundDecoder> OpenSoundDecoder(const SharedBytes& bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    std::unique_ptr<SoundDecoder> dec;
    switch (DetectSoundFormat(bytes->data(), bytes->size())) {
        case SoundFormat::kWav: dec = OpenWavDecoder(bytes); break;
        case SoundFormat::kVorbis: dec = OpenVorbisDecoder(bytes); break;
        case SoundFormat::kOpus: dec = OpenOpusDecoder(bytes); break;
        case SoundFormat::kMp3: dec = OpenMp3Decoder(bytes); break;
        default: return nullptr;
    }
    if (!dec) return nullptr;
    // Every decoder checks these itself; one more guard keeps a slip in one of them from reaching
    // the mixer.
    if (dec->Channels() < 1 || dec->Channels() > 2 || dec->Rate() < kMinSoundRate || dec->Rate() > kMaxSoundRate ||
        dec->Length() <= 0 || dec->Length() >= kMaxSoundFrames) {
        // A decoder that opened but reports out-of-range values is dropped, and the caller sees
        // nullptr just as for an unknown format.
        return nullptr;
    }
    return dec;
}

// out must hold 2 * frames floats; channels past the eighth are ignored.
void DownmixToStereo(const float* in, int inChannels, bool wavOrder, float* out, int frames) {
    // Gains per source channel into (left, right); centre and surrounds at -3 dB, LFE dropped.
    constexpr float h = 0.7071068f;
    float gl[8] = {}, gr[8] = {};
    auto set = [&](int ch, float l, float r) {
        if (ch < inChannels && ch < 8) {
            gl[ch] = l;
            gr[ch] = r;
        }
    };
    if (wavOrder) {
        // FL goes left and FR right, FC goes to both at h, LFE is silent, and each back or side
        // channel goes to its own side at h. A 6-channel frame with only FC at 1.0 gives 0.707 on
        // each side.
        const float table[8][2] = {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}, {h, 0}, {0, h}};
        for (int c = 0; c < 8; ++c) set(c, table[c][0], table[c][1]);
    } else if (inChannels == 3) {
        set(0, 1, 0);
        set(1, h, h);
        set(2, 0, 1);
    } else if (inChannels == 4) {
        set(0, 1, 0);
        set(1, 0, 1);
        set(2, h, 0);
        set(3, 0, h);
    } else {
        // 5 to 8 channels: FL FC FR, then surround pairs, LFE last for 6 and 8 channels; a rear
        // centre (7 channels) goes to both sides.
        set(0, 1, 0);
        set(1, h, h);
        set(2, 0, 1);
        set(3, h, 0);
        set(4, 0, h);
        // The 7-channel rear centre reaches each side at h * h, about 0.5.
        if (inChannels == 7) {
            set(5, h * h, h * h);
        } else if (inChannels == 8) {
            set(5, h, 0);
            set(6, 0, h);
        }
    }
    for (int i = 0; i < frames; ++i) {
        const float* s = in + static_cast<size_t>(i) * inChannels;
        float l = 0, r = 0;
        for (int c = 0; c < inChannels && c < 8; ++c) {
            l += s[c] * gl[c];
            r += s[c] * gr[c];
        }
        out[i * 2] = l;
        out[i * 2 + 1] = r;
    }
}

int64_t MemoryStream::Seek(int64_t offset, int whence) {
    // Any whence other than SEEK_SET or SEEK_CUR counts from the end. With 100 bytes and pos 40,
    // Seek(-10, SEEK_CUR) gives 30, while Seek(5, SEEK_END) gives -1.
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(pos)
                                              : static_cast<int64_t>(bytes->size());
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(bytes->size())) return -1;
    pos = static_cast<size_t>(to);
    return to;
}

int64_t ParseLoopTagValue(const char* text) {
    if (!text) return -1;
    int64_t v = 0;
    int digits = 0;
    while (*text == ' ') ++text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Digits stop accumulating once v reaches kMaxSoundFrames, so long digit runs cannot
        // overflow, and such a value fails the callers' range checks. For example, "  44100" gives
        // 44100 and "x" gives -1.
        if (v < kMaxSoundFrames) v = v * 10 + (*text - '0');
        ++digits;
    }
    return digits ? v : -1;
}

}  // namespace kit
