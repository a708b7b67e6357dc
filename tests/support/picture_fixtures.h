#pragma once
// A picture table with a picture of every kind, for save files and their readers.
#include "presentation/picture_table.h"
#include "support/image_files.h"

namespace dunro_test {

// Files the pictures name, relative to the data folder.
inline constexpr const char* kFixtureImage = "Picture/sprite.png";     // 32 x 24
inline constexpr const char* kFixtureFrame = "Picture/frame.png";      // 24 x 24, cut 3 x 3
inline constexpr const char* kFixtureMovie = "Picture/clip_loop.ogv";  // 16 x 16

// The pictures of kFixtureImage and kFixtureFrame: a red corner mark on a gradient, and a frame
// whose corners, edges and checked middle tell its nine cells apart.
RgbaImage FixtureSpriteImage();
RgbaImage FixtureFrameImage();

// Numbers from layer -2 to layer 1: a cut image, a movie, a shape, a tiled window frame, a text,
// four free corners, a filtered picture, a picture that follows the map and an erased one.
PictureTable PicturesOfEveryKind();

}  // namespace dunro_test
