// Ogg Opus through opusfile. Opus always decodes at 48 kHz, whatever rate its header names (that
// field only records the rate of the original input).
#include <opus/opusfile.h>

#include <algorithm>

#include "kit/decoder_common.h"

namespace kit {
namespace {

class OpusDecoder : public SoundDecoder {
public:
    ~OpusDecoder() override {
        if (file_) op_free(file_);
    }
    bool Open(const SharedBytes& bytes);
    int Read(float* out, int frames) override;
    bool Seek(int64_t frame) override { return op_pcm_seek(file_, frame) == 0; }

private:
    SharedBytes bytes_;  // opusfile reads the caller's memory in place
    OggOpusFile* file_ = nullptr;
};

bool OpusDecoder::Open(const SharedBytes& bytes) {
    bytes_ = bytes;
    int err = 0;
    file_ = op_open_memory(bytes->data(), bytes->size(), &err);
    if (!file_ || !op_seekable(file_)) return false;
    // Links of a chained file may differ in channel count; the stereo read mixes them all down.
    int ch = op_channel_count(file_, -1);
    for (int link = 1; link < op_link_count(file_); ++link) {
        if (op_channel_count(file_, link) != ch) ch = 2;
    }
    if (ch < 1) return false;
    channels_ = ch == 1 ? 1 : 2;
    rate_ = 48000;
    length_ = op_pcm_total(file_, -1);
    if (length_ <= 0 || length_ >= kMaxSoundFrames) return false;
    if (const OpusTags* tags = op_tags(file_, -1)) {
        // opus_tags_query compares tag names without regard to letter case.
        loop_ = LoopFromTags([tags](const char* name) { return opus_tags_query(tags, name, 0); });
    }
    return true;
}

int OpusDecoder::Read(float* out, int frames) {
    int done = 0, holes = 0;
    while (done < frames) {
        float* dst = out + static_cast<size_t>(done) * channels_;
        int room = (frames - done) * channels_;
        int got = channels_ == 1 ? op_read_float(file_, dst, room, nullptr) : op_read_float_stereo(file_, dst, room);
        if (got == OP_HOLE && ++holes < 8) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

}  // namespace

std::unique_ptr<SoundDecoder> OpenOpusDecoder(const SharedBytes& bytes) {
    return OpenedDecoder<OpusDecoder>(bytes);
}

}  // namespace kit
