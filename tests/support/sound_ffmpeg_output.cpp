/*
 * Gives an FFmpeg muxer a custom I/O context whose Write and Seek callbacks get this object as
 * opaque, so a whole file lands in bytes_ instead of on disk. Callers write header, packets and
 * trailer through format() and then take the bytes.
 */
#include "support/sound_ffmpeg_output.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace dunro_test {

FfmpegOutput::FfmpegOutput(const char* container) {
    if (avformat_alloc_output_context2(&format_, nullptr, container, nullptr) < 0 || !format_) {
        format_ = nullptr;
        return;
    }
    constexpr int kBuffer = 65536;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    // Write flag 1 makes the context writable, and passing this ties both callbacks to this
    // object.
    format_->pb = buffer ? avio_alloc_context(buffer, kBuffer, 1, this, nullptr, Write, Seek) : nullptr;
    if (!format_->pb) {
        av_free(buffer);
        avformat_free_context(format_);
        format_ = nullptr;
        return;
    }
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

FfmpegOutput::~FfmpegOutput() {
    if (!format_) return;
    avio_flush(format_->pb);
    // The I/O context may have swapped its buffer, so the one it holds now is the one freed.
    av_freep(&format_->pb->buffer);
    avio_context_free(&format_->pb);
    avformat_free_context(format_);
}

int FfmpegOutput::Write(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<FfmpegOutput*>(opaque);
    size_t end = self->pos_ + static_cast<size_t>(size);
    // After a seek back, pos_ lies inside the file and the write overwrites there; a write past
    // the end grows the vector first.
    if (end > self->bytes_.size()) self->bytes_.resize(end);
    std::memcpy(self->bytes_.data() + self->pos_, buf, static_cast<size_t>(size));
    self->pos_ = end;
    return size;
}

int64_t FfmpegOutput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FfmpegOutput*>(opaque);
    int64_t size = static_cast<int64_t>(self->bytes_.size());
    if (whence & AVSEEK_SIZE) return size;
    int64_t base = (whence & 3) == SEEK_CUR ? static_cast<int64_t>(self->pos_) : (whence & 3) == SEEK_END ? size : 0;
    if (base + offset < 0) return -1;
    self->pos_ = static_cast<size_t>(base + offset);
    return base + offset;
}

}  // namespace dunro_test
