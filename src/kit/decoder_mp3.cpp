// MPEG audio (MP3) through libmpg123 reading the bytes in memory. The whole stream is scanned at
// open so that the length and every seek are exact to the sample (gapless information honoured).
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kit/decoder_common.h"

namespace kit {
namespace {

// Copies up to count of the remaining bytes and advances; returning 0 at the end tells libmpg123
// the stream is over.
mpg123_ssize_t MemRead(void* handle, void* buf, size_t count) {
    auto* s = static_cast<MemoryStream*>(handle);
    size_t n = std::min(count, s->bytes->size() - s->pos);
    std::memcpy(buf, s->bytes->data() + s->pos, n);
    s->pos += n;
    return static_cast<mpg123_ssize_t>(n);
}

off_t MemSeek(void* handle, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<MemoryStream*>(handle)->Seek(offset, whence));
}

void LibraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class Mp3Decoder : public SoundDecoder {
public:
    ~Mp3Decoder() override {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }
    bool Open(const SharedBytes& bytes);
    int Read(float* out, int frames) override;
    // Succeeds only when libmpg123 reports landing on exactly the requested sample offset.
    bool Seek(int64_t frame) override { return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) == frame; }

private:
    MemoryStream stream_;
    mpg123_handle* handle_ = nullptr;
};

bool Mp3Decoder::Open(const SharedBytes& bytes) {
    LibraryInit();
    stream_.bytes = bytes;
    int err = 0;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) return false;
    // QUIET stops the library printing. GAPLESS trims encoder delay and padding, so the length and
    // seeks match the real samples.
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_param(handle_, MPG123_RESYNC_LIMIT, 4096, 0);
    // Float output at the file's own rate and channel count, never resampled by the library.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // Any rate the library supports is accepted, mono or stereo, as 32-bit float only, so the
    // stream's own format is used without resampling.
    for (size_t i = 0; i < count; ++i) mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_replace_reader_handle(handle_, MemRead, MemSeek, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(handle_, &stream_) != MPG123_OK) return false;
    // Scanning the whole stream makes mpg123_length exact rather than estimated.
    if (mpg123_scan(handle_) != MPG123_OK) return false;
    long rate = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(handle_, &rate, &ch, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32) return false;
    // The first frame decides the format; a stream that later changes it ends there.
    mpg123_format_none(handle_);
    // Narrowing the accepted formats to the first frame's makes any later change surface as
    // MPG123_NEW_FORMAT in Read.
    mpg123_format(handle_, rate, ch, MPG123_ENC_FLOAT_32);
    if (ch < 1 || ch > 2 || rate < kMinSoundRate || rate > kMaxSoundRate) return false;
    channels_ = ch;
    rate_ = static_cast<int>(rate);
    length_ = mpg123_length(handle_);
    if (length_ <= 0 || length_ >= kMaxSoundFrames) return false;
    // The scan left the read position elsewhere, so Open rewinds to the first sample.
    return mpg123_seek(handle_, 0, SEEK_SET) == 0;
}

int Mp3Decoder::Read(float* out, int frames) {
    size_t frameBytes = sizeof(float) * channels_;
    // Works in bytes. Stereo at 1024 frames wants 8192 bytes, and the result divides back by 8,
    // dropping any partial frame.
    size_t want = static_cast<size_t>(frames) * frameBytes, got = 0;
    int turns = 0;
    // At most 64 library calls are made per Read, which bounds the work even when calls return no
    // data.
    while (got < want && turns++ < 64) {
        size_t done = 0;
        int r = mpg123_read(handle_, reinterpret_cast<unsigned char*>(out) + got, want - got, &done);
        got += done;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int ch = 0, enc = 0;
            mpg123_getformat(handle_, &rate, &ch, &enc);
            // A new format with the same rate and channels is read through; any other change ends
            // this read.
            if (rate != rate_ || ch != channels_) break;
            continue;
        }
        if (r != MPG123_OK) break;
    }
    return static_cast<int>(got / frameBytes);
}

}  // namespace

std::unique_ptr<SoundDecoder> OpenMp3Decoder(const SharedBytes& bytes) {
    return OpenedDecoder<Mp3Decoder>(bytes);
}

}  // namespace kit
