// Ogg Vorbis through libvorbisfile over the bytes in memory; LOOPSTART / LOOPLENGTH comments.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "kit/decoder_common.h"

namespace kit {
namespace {

// Behaves like fread and counts whole items. With size 1, count 4096 and 100 bytes left, it copies
// 100. A size of 0 returns 0.
size_t MemRead(void* ptr, size_t size, size_t count, void* source) {
    auto* s = static_cast<MemoryStream*>(source);
    if (size == 0) return 0;
    size_t left = s->bytes->size() - s->pos;
    size_t n = std::min(count, left / size);
    std::memcpy(ptr, s->bytes->data() + s->pos, n * size);
    s->pos += n * size;
    return n;
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
    // vorbisfile wants 0 on success and -1 on failure, not the new position.
    return static_cast<MemoryStream*>(source)->Seek(offset, whence) < 0 ? -1 : 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->pos); }

class VorbisDecoder : public SoundDecoder {
public:
    // ov_clear runs only if ov_open_callbacks succeeded, as recorded in open_.
    ~VorbisDecoder() override {
        if (open_) ov_clear(&vf_);
    }
    bool Open(const SharedBytes& bytes);
    int Read(float* out, int frames) override;
    bool Seek(int64_t frame) override;

private:
    MemoryStream stream_;
    OggVorbis_File vf_{};
    bool open_ = false;
    int fileChannels_ = 0;
    std::vector<float> wide_;
};

bool VorbisDecoder::Open(const SharedBytes& bytes) {
    stream_.bytes = bytes;
    ov_callbacks cb{MemRead, MemSeek, nullptr, MemTell};
    if (ov_open_callbacks(&stream_, &vf_, nullptr, 0, cb) < 0) return false;
    // open_ is set before any later check can fail, so the destructor still clears a file that
    // Open then rejects.
    open_ = true;
    vorbis_info* vi = ov_info(&vf_, -1);
    if (!vi || !ov_seekable(&vf_)) return false;
    // Chained files must keep one layout throughout; a change mid-stream is not supported.
    for (long link = 1; link < ov_streams(&vf_); ++link) {
        vorbis_info* other = ov_info(&vf_, static_cast<int>(link));
        if (!other || other->channels != vi->channels || other->rate != vi->rate) return false;
    }
    if (vi->channels < 1 || vi->channels > 8 || vi->rate < kMinSoundRate || vi->rate > kMaxSoundRate) return false;
    fileChannels_ = vi->channels;
    // Files of up to 8 channels are read; anything over 2 is presented as stereo.
    channels_ = std::min(fileChannels_, 2);
    rate_ = static_cast<int>(vi->rate);
    length_ = ov_pcm_total(&vf_, -1);
    if (length_ <= 0 || length_ >= kMaxSoundFrames) return false;
    if (vorbis_comment* vc = ov_comment(&vf_, -1)) {
        // vorbis_comment_query compares tag names without regard to letter case.
        loop_ = LoopFromTags([vc](const char* name) { return vorbis_comment_query(vc, name, 0); });
    }
    return true;
}

int VorbisDecoder::Read(float* out, int frames) {
    int done = 0, holes = 0;
    while (done < frames) {
        float** pcm = nullptr;
        int link = 0;
        // Returns planar data, one array per channel, of at most frames - done frames; link is not
        // used.
        long got = ov_read_float(&vf_, &pcm, frames - done, &link);
        if (got == OV_HOLE && ++holes < 8) continue;  // a damaged page: skip it
        // Up to seven holes per Read are skipped. The eighth, any error, or the end stops the loop
        // with what was read.
        if (got <= 0) break;
        int n = static_cast<int>(got);
        float* dst = out + static_cast<size_t>(done) * channels_;
        if (fileChannels_ == 1) {
            // Mono is already one contiguous array and is copied straight.
            std::memcpy(dst, pcm[0], sizeof(float) * n);
        } else if (fileChannels_ == 2) {
            for (int i = 0; i < n; ++i) {
                dst[i * 2] = pcm[0][i];
                dst[i * 2 + 1] = pcm[1][i];
            }
        } else {
            // With more than two channels, the samples are interleaved into wide_ and then
            // downmixed using the Vorbis speaker order.
            wide_.resize(static_cast<size_t>(n) * fileChannels_);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < fileChannels_; ++c) wide_[static_cast<size_t>(i) * fileChannels_ + c] = pcm[c][i];
            }
            DownmixToStereo(wide_.data(), fileChannels_, false, dst, n);
        }
        done += n;
    }
    return done;
}

// Seeks by sample across the whole chained stream; true only when vorbisfile reports success.
bool VorbisDecoder::Seek(int64_t frame) { return ov_pcm_seek(&vf_, frame) == 0; }

}  // namespace

std::unique_ptr<SoundDecoder> OpenVorbisDecoder(const SharedBytes& bytes) {
    return OpenedDecoder<VorbisDecoder>(bytes);
}

}  // namespace kit
