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

// Tests set the clock that movies play by (microseconds, from any thread); nullptr restores the
// steady clock. Set it while no movie plays: a playing movie's start was read from the old clock.
void SetMovieClockForTest(int64_t (*clockUs)());

}  // namespace kit
