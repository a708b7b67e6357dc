#pragma once
// An FFmpeg muxer writing into memory, shared by the sound and movie fixture writers.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFormatContext;

namespace dunro_test {

class FfmpegOutput {
public:
    explicit FfmpegOutput(const char* container);  // "ogg", "mp3", "mp4", "mpeg", "avi"
    ~FfmpegOutput();
    FfmpegOutput(const FfmpegOutput&) = delete;
    FfmpegOutput& operator=(const FfmpegOutput&) = delete;

    bool ok() const { return format_ != nullptr; }
    AVFormatContext* format() { return format_; }
    // The file written so far (complete after av_write_trailer).
    std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

private:
    static int Write(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    AVFormatContext* format_ = nullptr;
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace dunro_test
