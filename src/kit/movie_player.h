#pragma once
// The player behind a movie image. The image record owns it: deleting the image (or all images)
// stops the movie, its decoding thread and its sound.
#include <cstdint>
#include <vector>

namespace kit {

class MoviePlayer;

// Opens a movie file's bytes as a new movie image (paused at 0, first frame shown); -1 when the
// data holds no playable movie.
int LoadMovieImage(std::vector<uint8_t>&& data);

}  // namespace kit
