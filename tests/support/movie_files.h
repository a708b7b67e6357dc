#pragma once
// Writers of movie files for fixtures, made in code through FFmpeg's encoders: Ogg Theora (with
// Vorbis sound), MP4 (MPEG-4 Visual with AAC), MPEG-1 program streams (MP2 sound) and AVI (Motion
// JPEG with MP3 sound; FFmpeg's AVI writer then delays the pictures by one frame).
#include <cstdint>
#include <vector>

#include "support/image_files.h"
#include "support/sound_files.h"

namespace dunro_test {

enum class MovieFormat { kOggTheora, kMp4, kMpg, kAvi };

struct MovieClip {
    int fpsNum = 10;  // MPEG-1 allows only the usual television rates (24, 25, 30...)
    int fpsDen = 1;
    std::vector<RgbaImage> frames;  // all of one size, sides multiples of 16
    Pcm sound;                      // no samples: no sound stream
    int keyframeInterval = 4;
};

// Empty on failure.
std::vector<uint8_t> EncodeMovie(const MovieClip& clip, MovieFormat format);

// Frames of flat colour blocks, different in every frame, that survive lossy coding.
RgbaImage MakeMovieFrame(int w, int h, int index);

}  // namespace dunro_test
