/*
 * Builds audio fixtures in memory: sine and noise PCM, a hand-assembled RIFF WAVE writer for
 * integer, float and IMA ADPCM samples with an optional loop chunk, and an FFmpeg path to Ogg
 * Vorbis, Ogg Opus or MP3. Floats in [-1, 1] become integers through ToInt, which EncodeWav,
 * QuantizeTo16Bit and the FFmpeg packing share, so a 16-bit WAV and QuantizeTo16Bit agree exactly.
 * EncodeAudio feeds frames to an FfmpegOutput and returns its bytes only when every step
 * succeeded.
 */
#include "support/sound_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/little_endian.h"
#include "support/sound_ffmpeg_output.h"

namespace dunro_test {
namespace {

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Scales by 2^(bits-1) and clamps to the signed range: for 16 bits, 1.0 gives 32768, clamped to
// 32767, -1.0 gives -32768 and 0.5 gives 16384. Out-of-range input is clamped first, so it
// saturates instead of wrapping.
int32_t ToInt(float v, int bits) {
    double scale = std::ldexp(1.0, bits - 1);
    double s = std::round(std::clamp<double>(v, -1.0, 1.0) * scale);
    return static_cast<int32_t>(std::clamp(s, -scale, scale - 1));
}

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// How far each 4-bit code moves the step index; the sign bit (8) does not change it.
constexpr int kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One channel's running encoder state; predictor follows the quantized deltas, as a decoder would,
// rather than the true samples.
struct ImaState {
    int predictor = 0;
    int index = 0;
    // Quantizes the difference to a sign bit and three magnitude bits against step, step/2 and
    // step/4, then rebuilds the delta as a decoder would. From predictor 0, index 0 (step 7),
    // sample 10: diff 10 sets bit 4 leaving 3, which meets 7/2 = 3 for bit 2, leaving 0; nibble 6,
    // delta 0 + 3 + 7 = 10, predictor 10, index 4.
    int Encode(int sample) {
        int step = kImaSteps[index];
        int diff = sample - predictor, nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        if (diff >= step) {
            nibble |= 4;
            diff -= step;
        }
        if (diff >= step / 2) {
            nibble |= 2;
            diff -= step / 2;
        }
        if (diff >= step / 4) nibble |= 1;
        int delta = step >> 3;
        if (nibble & 1) delta += step >> 2;
        if (nibble & 2) delta += step >> 1;
        if (nibble & 4) delta += step;
        predictor = std::clamp(nibble & 8 ? predictor - delta : predictor + delta, -32768, 32767);
        index = std::clamp(index + kImaIndexStep[nibble], 0, 88);
        return nibble;
    }
};

// Each block starts, per channel, with the first sample as predictor, the step index and a zero
// byte; then groups of 8 samples per channel follow, two codes per byte with the earlier sample in
// the low nibble.
std::vector<uint8_t> ImaData(const Pcm& pcm, int perBlock) {
    int ch = pcm.channels;
    std::vector<uint8_t> out;
    std::vector<ImaState> state(ch);
    int64_t frames = pcm.Frames();
    auto sample = [&](int64_t f, int c) { return f < frames ? ToInt(pcm.At(f, c), 16) : 0; };
    for (int64_t at = 0; at < frames; at += perBlock) {
        int64_t left = std::min<int64_t>(perBlock, frames - at);
        // The header's sample is not coded, so left - 1 frames round up to groups of 8; a full
        // mono block of 505 frames gives 63 groups, 252 bytes plus the 4-byte header, exactly 256.
        // Frames past the end read as 0.
        int groups = static_cast<int>((left - 1 + 7) / 8);
        for (int c = 0; c < ch; ++c) {
            // The predictor restarts at the block's first sample, while index keeps its value from
            // the previous block, which the header records.
            state[c].predictor = sample(at, c);
            Put16(out, static_cast<uint16_t>(state[c].predictor));
            out.push_back(static_cast<uint8_t>(state[c].index));
            out.push_back(0);
        }
        for (int g = 0; g < groups; ++g) {
            for (int c = 0; c < ch; ++c) {
                for (int k = 0; k < 8; k += 2) {
                    int lo = state[c].Encode(sample(at + 1 + g * 8 + k, c));
                    int hi = state[c].Encode(sample(at + 1 + g * 8 + k + 1, c));
                    out.push_back(static_cast<uint8_t>(lo | (hi << 4)));
                }
            }
        }
    }
    return out;
}

}  // namespace

Pcm MakeSine(int rate, int channels, double hz, int64_t frames, double amplitude) {
    Pcm p;
    p.rate = rate;
    p.channels = channels;
    p.samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        float v = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c) p.samples[static_cast<size_t>(i * channels + c)] = v;
    }
    return p;
}

Pcm MakeNoise(int rate, int channels, int64_t frames, uint32_t seed, double amplitude) {
    Pcm p;
    p.rate = rate;
    p.channels = channels;
    p.samples.resize(static_cast<size_t>(frames * channels));
    // Xorshift32 stays at zero forever from a zero state, so seed 0 becomes 1; a given seed always
    // yields the same noise.
    uint32_t s = seed ? seed : 1;
    for (int64_t i = 0; i < frames; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The low 16 bits, 0..65535, map to -1..1 before scaling by amplitude.
        float v = static_cast<float>(amplitude * ((s & 0xFFFF) / 32767.5 - 1.0));
        for (int c = 0; c < channels; ++c) p.samples[static_cast<size_t>(i * channels + c)] = v;
    }
    return p;
}

Pcm QuantizeTo16Bit(const Pcm& pcm) {
    Pcm q = pcm;
    // Dividing by 32768, the scale ToInt used, gives what a decoder returns for the 16-bit WAV:
    // 0.5 stays 0.5, 1.0 becomes 32767/32768.
    for (float& v : q.samples) v = static_cast<float>(ToInt(v, 16)) / 32768.0f;
    return q;
}

std::vector<uint8_t> EncodeWav(const Pcm& pcm, WavEncoding encoding, WavLoop loop) {
    int ch = pcm.channels;
    int formatTag = 1, bits = 16, blockAlign = 0, perBlock = 0;
    std::vector<uint8_t> data;
    switch (encoding) {
        case WavEncoding::kPcm8: bits = 8; break;
        case WavEncoding::kPcm16: bits = 16; break;
        case WavEncoding::kPcm24: bits = 24; break;
        case WavEncoding::kPcm32: bits = 32; break;
        case WavEncoding::kFloat32: formatTag = 3, bits = 32; break;
        case WavEncoding::kFloat64: formatTag = 3, bits = 64; break;
        case WavEncoding::kImaAdpcm: formatTag = 0x11, bits = 4; break;
    }
    // Each channel gets 256 bytes per block, 4 of them header, two samples per remaining byte plus
    // the header's one: mono (256 - 4) * 2 / 1 + 1 = 505 frames, stereo (512 - 8) * 2 / 2 + 1 =
    // 505 too.
    if (encoding == WavEncoding::kImaAdpcm) {
        blockAlign = 256 * ch;
        perBlock = (blockAlign - 4 * ch) * 2 / ch + 1;
        data = ImaData(pcm, perBlock);
    } else {
        blockAlign = ch * bits / 8;
        for (float v : pcm.samples) {
            // Floats go out as their IEEE bit patterns, little-endian; a double as its low 32
            // bits, then its high 32 bits.
            if (formatTag == 3 && bits == 32) {
                uint32_t u;
                std::memcpy(&u, &v, 4);
                Put32(data, u);
            } else if (formatTag == 3) {
                double d = v;
                uint64_t u;
                std::memcpy(&u, &d, 8);
                Put32(data, static_cast<uint32_t>(u));
                Put32(data, static_cast<uint32_t>(u >> 32));
            } else if (bits == 8) {
                data.push_back(static_cast<uint8_t>(ToInt(v, 8) + 128));
            } else {
                uint32_t u = static_cast<uint32_t>(ToInt(v, bits));
                for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<uint8_t>(u >> (8 * b)));
            }
        }
    }
    std::vector<uint8_t> fmt;
    Put16(fmt, static_cast<uint32_t>(formatTag));
    Put16(fmt, static_cast<uint32_t>(ch));
    Put32(fmt, static_cast<uint32_t>(pcm.rate));
    // Byte rate; for IMA ADPCM it follows from whole blocks, e.g. mono at 48000 Hz gives 48000 *
    // 256 / 505 = 24332, truncated.
    Put32(fmt, static_cast<uint32_t>(encoding == WavEncoding::kImaAdpcm ? pcm.rate * blockAlign / perBlock
                                                                         : pcm.rate * blockAlign));
    Put16(fmt, static_cast<uint32_t>(blockAlign));
    Put16(fmt, static_cast<uint32_t>(bits));
    // IMA ADPCM needs the fmt extension: a size field saying 2, then the frames per block.
    if (encoding == WavEncoding::kImaAdpcm) {
        Put16(fmt, 2);
        Put16(fmt, static_cast<uint32_t>(perBlock));
    }
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 0);  // patched below
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, static_cast<uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    if (loop.start >= 0) {
        PutTag(out, "smpl");
        Put32(out, 36 + 24);
        for (int i = 0; i < 7; ++i) Put32(out, 0);  // manufacturer .. SMPTE offset
        Put32(out, 1);                              // one loop
        Put32(out, 0);                              // no sampler data
        Put32(out, 0);                              // cue point id
        Put32(out, 0);                              // forward loop
        Put32(out, static_cast<uint32_t>(loop.start));
        Put32(out, static_cast<uint32_t>(loop.end - 1));  // the last sample played
        Put32(out, 0);
        Put32(out, 0);
    }
    PutTag(out, "data");
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // Chunks are word-aligned, so odd data gets a pad byte that the data size leaves out but the
    // RIFF size counts; that size excludes the 8 bytes of its own tag and field.
    if (data.size() & 1) out.push_back(0);
    uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

std::vector<uint8_t> EncodeAudio(const Pcm& pcm, AudioCodec codec, const Tags& tags) {
    const char* encoderName = codec == AudioCodec::kVorbis ? "libvorbis" : codec == AudioCodec::kOpus ? "libopus" : "libmp3lame";
    const char* container = codec == AudioCodec::kMp3 ? "mp3" : "ogg";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder) return {};
    FfmpegOutput out(container);
    if (!out.ok()) return {};
    AVStream* st = avformat_new_stream(out.format(), nullptr);
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    std::vector<uint8_t> result;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = st && c && frame && packet;
    if (ok) {
        c->sample_rate = pcm.rate;
        av_channel_layout_default(&c->ch_layout, pcm.channels);
        // The encoder's first listed sample format is taken; the packing loop below handles six
        // layouts and fails on any other.
        c->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        if (codec == AudioCodec::kVorbis) {
            // Quality-based Vorbis suits every rate and channel count.
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * 6;
        } else {
            c->bit_rate = codec == AudioCodec::kOpus ? 96000 : 192000;
        }
        c->time_base = AVRational{1, pcm.rate};
        // When the container wants codec headers up front, this flag makes the encoder put them in
        // extradata at open, which avcodec_parameters_from_context then copies to the stream.
        if (out.format()->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(c, encoder, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
    }
    if (ok) {
        st->time_base = AVRational{1, pcm.rate};
        for (const auto& [key, value] : tags) {
            av_dict_set(&st->metadata, key.c_str(), value.c_str(), 0);
            av_dict_set(&out.format()->metadata, key.c_str(), value.c_str(), 0);
        }
        ok = avformat_write_header(out.format(), nullptr) >= 0;
    }
    // Pulls every packet the encoder has ready; timestamps are rescaled because
    // avformat_write_header may change the stream's time base from the 1/rate set above.
    auto drain = [&]() {
        while (avcodec_receive_packet(c, packet) == 0) {
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(out.format(), packet);
        }
    };
    // An encoder reporting frame_size 0 takes any length, so 1024 is used; the last frame may be
    // shorter, e.g. 2500 frames give 1024, 1024 and 452.
    int frameSize = c && c->frame_size > 0 ? c->frame_size : 1024;
    for (int64_t at = 0; ok && at < pcm.Frames(); at += frameSize) {
        int n = static_cast<int>(std::min<int64_t>(frameSize, pcm.Frames() - at));
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = c->sample_fmt;
        frame->sample_rate = pcm.rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        frame->pts = at;
        if (av_frame_get_buffer(frame, 0) < 0) {
            ok = false;
            break;
        }
        for (int i = 0; i < n; ++i) {
            for (int ch = 0; ch < pcm.channels; ++ch) {
                float v = pcm.At(at + i, ch);
                switch (c->sample_fmt) {
                    case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->extended_data[ch])[i] = v; break;
                    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[i * pcm.channels + ch] = v; break;
                    case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<int16_t*>(frame->extended_data[ch])[i] = static_cast<int16_t>(ToInt(v, 16));
                        break;
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<int16_t*>(frame->data[0])[i * pcm.channels + ch] = static_cast<int16_t>(ToInt(v, 16));
                        break;
                    case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(frame->extended_data[ch])[i] = ToInt(v, 32); break;
                    case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(frame->data[0])[i * pcm.channels + ch] = ToInt(v, 32); break;
                    default: ok = false; break;
                }
            }
        }
        if (ok && avcodec_send_frame(c, frame) < 0) ok = false;
        if (ok) drain();
    }
    if (ok) {
        // A null frame puts the encoder into flushing, and the final drain writes its delayed
        // packets before the trailer completes the file.
        avcodec_send_frame(c, nullptr);
        drain();
        ok = av_write_trailer(out.format()) >= 0;
    }
    // Bytes are returned only when every step succeeded; any failure yields an empty vector.
    if (ok) result = out.TakeBytes();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return result;
}

}  // namespace dunro_test
