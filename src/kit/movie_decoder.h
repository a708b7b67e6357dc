#pragma once
// Movie decoders: Ogg Theora with Vorbis sound (libtheora, libvorbis, libogg) and the FFmpeg
// containers (MP4, MPG, AVI). A decoder is used by one thread at a time (the movie's worker, or the
// main thread while it seeks); the file is in memory.
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/decoder_common.h"

namespace kit {

struct MovieInfo {
    int width = 0;  // size of the pictures ConvertFrame writes
    int height = 0;
    int fpsNum = 30;
    int fpsDen = 1;
    int64_t frameCount = 0;
    int64_t durationUs = 0;
    int audioRate = 0;  // 0: no sound
    int audioChannels = 0;

    // The first whole microsecond at which `frame` is shown.
    int64_t FrameStartUs(int64_t frame) const {
        __int128 t = static_cast<__int128>(frame) * 1000000 * fpsDen;
        return static_cast<int64_t>((t + fpsNum - 1) / fpsNum);
    }
    // The frame shown at `us`.
    int64_t FrameAt(int64_t us) const {
        return static_cast<int64_t>(static_cast<__int128>(us) * fpsNum / (static_cast<__int128>(1000000) * fpsDen));
    }
};

class MovieDecoder {
public:
    virtual ~MovieDecoder() = default;
    const MovieInfo& Info() const { return info_; }

    // Decodes the next picture in display order and gives the time it is shown from; false at the end.
    virtual bool NextFrame(int64_t* ptsUs) = 0;
    // Writes the picture NextFrame decoded last as RGBA rows, top first, width x height.
    virtual void ConvertFrame(uint8_t* rgba) = 0;
    // The next block of sound (interleaved float, mono or stereo, at audioRate) and the index of
    // its first sample counted from the start of the movie; false when the sound has ended.
    virtual bool NextAudio(std::vector<float>& pcm, int64_t* firstSample) = 0;
    // Afterwards NextFrame gives the picture shown at `us` (the last one that starts at or before it)
    // and NextAudio the sound from `us` on.
    virtual bool Seek(int64_t us) = 0;

protected:
    MovieInfo info_;
};

// Largest picture side accepted (the texture limit may be lower).
constexpr int kMaxMovieSide = 8192;

std::unique_ptr<MovieDecoder> OpenTheoraMovie(const SharedBytes& bytes, int maxSide);
std::unique_ptr<MovieDecoder> OpenFfmpegMovie(const SharedBytes& bytes, int maxSide);

}  // namespace kit
