// RIFF WAVE: integer PCM of 8, 16, 24 and 32 bits, IEEE float, and IMA ADPCM; loop points from a
// "smpl" chunk. Every size read from the file is checked against the bytes that are there.
#include <algorithm>
#include <cstring>

#include "kit/decoder_common.h"

namespace kit {
namespace {

enum class WavCoding { kPcm, kFloat, kIma };

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// IMA ADPCM step sizes, indexed 0 to 88; DecodeImaBlock keeps its index in that range.
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// The index change for each 4-bit code. The sign bit does not affect it, so both halves of the
// table match.
constexpr int kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Decodes straight from the shared bytes. PCM and float samples are converted on each Read. IMA
// data is decoded one block at a time into block_, which is reused while reads stay in that block.
class WavDecoder : public SoundDecoder {
public:
    bool Open(const SharedBytes& bytes);
    int Read(float* out, int frames) override;
    bool Seek(int64_t frame) override;

private:
    float Sample(const uint8_t* p) const;
    bool DecodeImaBlock(int64_t block);

    SharedBytes bytes_;
    WavCoding coding_ = WavCoding::kPcm;
    int fileChannels_ = 0;
    int bits_ = 0;
    int blockAlign_ = 0;
    int samplesPerBlock_ = 0;  // IMA
    size_t dataOffset_ = 0;
    size_t dataSize_ = 0;
    int64_t pos_ = 0;
    std::vector<float> block_;  // one decoded IMA block, interleaved file channels
    int64_t blockIndex_ = -1;
    int blockFrames_ = 0;
    std::vector<float> wide_;  // scratch for files of more than two channels
};

bool WavDecoder::Open(const SharedBytes& bytes) {
    bytes_ = bytes;
    const uint8_t* d = bytes->data();
    size_t n = bytes->size();
    if (n < 12) return false;
    // The walk stops at the end given by the RIFF size, cut to the bytes present. A RIFF size of
    // 1000 in a 600-byte file gives an end of 600.
    size_t end = std::min<size_t>(n, static_cast<size_t>(U32(d + 4)) + 8);
    bool haveFmt = false, haveData = false;
    int formatTag = 0, rate = 0, cbSize = 0;
    const uint8_t* fmtExtra = nullptr;
    for (size_t at = 12; at + 8 <= end;) {
        const uint8_t* chunk = d + at;
        size_t size = U32(chunk + 4);
        size_t body = at + 8;
        // avail is what the chunk really holds before end, and content checks use it rather than
        // the stated size.
        size_t avail = std::min(size, end - body);
        // Only the first fmt chunk of at least 16 bytes counts.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 16 && !haveFmt) {
            formatTag = U16(d + body);
            fileChannels_ = U16(d + body + 2);
            // The rate is capped to int range before conversion, and the range test below then
            // rejects it.
            rate = static_cast<int>(std::min<uint32_t>(U32(d + body + 4), 0x7FFFFFFF));
            blockAlign_ = U16(d + body + 12);
            bits_ = U16(d + body + 14);
            if (avail >= 18) {
                // cbSize is cut to the bytes after the 18-byte base, so reads from fmtExtra
                // guarded by cbSize stay inside the chunk.
                cbSize = std::min<int>(U16(d + body + 16), static_cast<int>(avail - 18));
                fmtExtra = d + body + 18;
            }
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            // A data chunk cut short (or with a size field that lies) plays what is there.
            dataOffset_ = body;
            // The data size is bounded by the file's bytes, not by end.
            dataSize_ = std::min(size, n - body);
            haveData = true;
        } else if (std::memcmp(chunk, "smpl", 4) == 0 && avail >= 36) {
            // The loop count is at offset 28 and the first 24-byte loop record at 36. Its start
            // and end samples sit 8 and 12 bytes into that record.
            uint32_t loops = U32(d + body + 28);
            if (loops >= 1 && avail >= 36 + 24) {
                const uint8_t* loop = d + body + 36;
                uint32_t start = U32(loop + 8), last = U32(loop + 12);
                if (last >= start) {
                    loop_.start = start;
                    loop_.length = static_cast<int64_t>(last) - start + 1;  // the end sample is played
                }
            }
        }
        // A chunk that overruns end stops the walk, but only after its contents were used.
        if (size > end - body) break;
        // Chunks are padded to even sizes, so a 7-byte chunk at 12 puts the next one at 12 + 8 + 8
        // = 28.
        at = body + size + (size & 1);
    }
    if (!haveFmt || !haveData) return false;
    // For an extensible header, the real tag is the first two bytes of the sub-format GUID.
    if (formatTag == 0xFFFE && cbSize >= 22 && fmtExtra) formatTag = U16(fmtExtra + 6);  // sub-format GUID
    if (fileChannels_ < 1 || fileChannels_ > 8 || rate < kMinSoundRate || rate > kMaxSoundRate) return false;
    int64_t frames = 0;
    // Open accepts only integer PCM (tag 1) of 8, 16, 24 or 32 bits, float (tag 3) of 32 or 64
    // bits, and IMA ADPCM (tag 0x11) of 4 bits.
    if (formatTag == 1 && (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32)) {
        coding_ = WavCoding::kPcm;
    } else if (formatTag == 3 && (bits_ == 32 || bits_ == 64)) {
        coding_ = WavCoding::kFloat;
    } else if (formatTag == 0x11 && bits_ == 4) {
        coding_ = WavCoding::kIma;
    } else {
        return false;
    }
    if (coding_ == WavCoding::kIma) {
        int header = 4 * fileChannels_;
        // Each IMA block opens with 4 header bytes per channel, and the rest must be whole groups
        // of 4 bytes per channel.
        if (blockAlign_ <= header || (blockAlign_ - header) % header != 0) return false;
        // Each block holds the header sample plus two samples per data byte per channel. Mono with
        // blockAlign 512 gives (512 - 4) * 2 + 1 = 1017.
        int perBlock = (blockAlign_ - header) * 2 / fileChannels_ + 1;
        if (cbSize >= 2 && fmtExtra && U16(fmtExtra) != perBlock) return false;
        samplesPerBlock_ = perBlock;
        size_t full = dataSize_ / static_cast<size_t>(blockAlign_);
        size_t rest = dataSize_ % static_cast<size_t>(blockAlign_);
        frames = static_cast<int64_t>(full) * perBlock;
        // A last short block holds whole 8-sample groups after its header.
        if (rest > static_cast<size_t>(header)) frames += (rest - header) / header * 8 + 1;
        block_.resize(static_cast<size_t>(perBlock) * fileChannels_);
    } else {
        // For PCM and float, a block is one frame, so its size must be channels times bytes per
        // sample.
        if (blockAlign_ != fileChannels_ * bits_ / 8) return false;
        frames = static_cast<int64_t>(dataSize_ / static_cast<size_t>(blockAlign_));
    }
    if (frames <= 0 || frames >= kMaxSoundFrames) return false;
    channels_ = std::min(fileChannels_, 2);
    rate_ = rate;
    length_ = frames;
    // A loop that starts at or past the end is dropped entirely.
    if (loop_.start >= frames) loop_ = EmbeddedLoop{};
    return true;
}

float WavDecoder::Sample(const uint8_t* p) const {
    if (coding_ == WavCoding::kFloat) {
        if (bits_ == 32) {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        double v;
        std::memcpy(&v, p, 8);
        return static_cast<float>(v);
    }
    switch (bits_) {
        // 8-bit WAV samples are unsigned and centred on 128.
        case 8: return (static_cast<int>(p[0]) - 128) * (1.0f / 128);
        case 16: return static_cast<int16_t>(U16(p)) * (1.0f / 32768);
        case 24: {
            // The three bytes fill the top of a 32-bit word, and the arithmetic shift right by 8
            // extends the sign.
            int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                             (static_cast<uint32_t>(p[2]) << 24)) >> 8;
            return static_cast<float>(v) * (1.0f / 8388608);
        }
        default: return static_cast<float>(static_cast<int32_t>(U32(p)) * (1.0 / 2147483648.0));
    }
}

bool WavDecoder::DecodeImaBlock(int64_t block) {
    size_t offset = static_cast<size_t>(block) * blockAlign_;
    if (offset >= dataSize_) return false;
    size_t avail = std::min<size_t>(blockAlign_, dataSize_ - offset);
    const uint8_t* p = bytes_->data() + dataOffset_ + offset;
    int ch = fileChannels_;
    if (avail <= static_cast<size_t>(4 * ch)) return false;
    // A short last block decodes only its whole groups.
    int groups = static_cast<int>((avail - 4 * ch) / (4 * ch));
    int frames = 1 + groups * 8;
    for (int c = 0; c < ch; ++c) {
        int predictor = static_cast<int16_t>(U16(p + 4 * c));
        // The header's index byte is clamped so it always stays within the step table.
        int index = std::clamp<int>(p[4 * c + 2], 0, 88);
        block_[c] = predictor * (1.0f / 32768);
        for (int g = 0; g < groups; ++g) {
            // After the headers, groups of 4 bytes alternate by channel. Each byte holds two
            // codes, low nibble first.
            const uint8_t* bytes = p + 4 * ch + (static_cast<size_t>(g) * ch + c) * 4;
            for (int k = 0; k < 8; ++k) {
                int nibble = (bytes[k / 2] >> ((k & 1) * 4)) & 15;
                int step = kImaSteps[index];
                int diff = step >> 3;
                // The difference is step / 8, plus step / 4, step / 2 and step for nibble bits 0,
                // 1 and 2. With step 7 and nibble 5 it is 0 + 1 + 7 = 8, which is added because
                // bit 3 is clear.
                if (nibble & 1) diff += step >> 2;
                if (nibble & 2) diff += step >> 1;
                if (nibble & 4) diff += step;
                predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
                index = std::clamp(index + kImaIndexStep[nibble], 0, 88);
                block_[static_cast<size_t>(1 + g * 8 + k) * ch + c] = predictor * (1.0f / 32768);
            }
        }
    }
    blockIndex_ = block;
    blockFrames_ = frames;
    return true;
}

int WavDecoder::Read(float* out, int frames) {
    int done = 0;
    bool wide = fileChannels_ > 2;
    while (done < frames && pos_ < length_) {
        int n = static_cast<int>(std::min<int64_t>(frames - done, length_ - pos_));
        const float* src = nullptr;
        if (coding_ == WavCoding::kIma) {
            // IMA reads are served from the cached block, and a new block is decoded only when
            // pos_ moves into another one.
            int64_t block = pos_ / samplesPerBlock_;
            if (block != blockIndex_ && !DecodeImaBlock(block)) break;
            int at = static_cast<int>(pos_ - block * samplesPerBlock_);
            // A position beyond what a short block decoded ends the read early.
            if (at >= blockFrames_) break;
            n = std::min(n, blockFrames_ - at);
            src = block_.data() + static_cast<size_t>(at) * fileChannels_;
        } else {
            // PCM and float are converted at most 1024 frames per pass into wide_.
            n = std::min(n, 1024);
            wide_.resize(static_cast<size_t>(n) * fileChannels_);
            const uint8_t* p = bytes_->data() + dataOffset_ + static_cast<size_t>(pos_) * blockAlign_;
            int bytesPer = bits_ / 8;
            for (size_t i = 0, count = static_cast<size_t>(n) * fileChannels_; i < count; ++i) {
                wide_[i] = Sample(p + i * bytesPer);
            }
            src = wide_.data();
        }
        float* dst = out + static_cast<size_t>(done) * channels_;
        if (wide) {
            // More than two channels are downmixed in WAV speaker order; otherwise the samples are
            // copied through unchanged.
            DownmixToStereo(src, fileChannels_, true, dst, n);
        } else {
            std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(n) * channels_);
        }
        done += n;
        pos_ += n;
    }
    return done;
}

bool WavDecoder::Seek(int64_t frame) {
    // Only moves pos_, and any IMA block that is needed is decoded on the next Read. Seeking to
    // length_ is allowed and leaves nothing to read.
    if (frame < 0 || frame > length_) return false;
    pos_ = frame;
    return true;
}

}  // namespace

std::unique_ptr<SoundDecoder> OpenWavDecoder(const SharedBytes& bytes) {
    return OpenedDecoder<WavDecoder>(bytes);
}

}  // namespace kit
