#pragma once
// Movies played onto image handles. DxLoadImageFile on a movie file (Ogg Theora with Vorbis sound,
// MP4, MPG, AVI) gives a movie image: drawn like any image (sub-images included), its pixels follow
// playback. A movie image starts paused at 0 showing its first frame. Time runs by the wall clock
// times the play speed; its sound goes through the kit's mixer. Main thread only; every call on an
// image that is no movie returns -1.

// Starts or resumes playback from the current position (a movie at its end stays ended).
int DxPlayMovie(int image, int playType = 1, int reserved = 0);
int DxPauseMovie(int image, int reserved = 0);
// Moves to ms (clamped to the length); the next drawn frame is the one at that time.
int DxSeekMovie(int image, int ms);
// Speed factor for picture and sound (the sound's pitch follows); 0 or less is ignored.
int DxSetMoviePlaySpeed(int image, double rate);
// Gain in dB = (volume - 10000) / 100, volume clamped to 0..10000; 0 is silence.
int DxSetMovieVolume(int volume, int image);
int DxGetMovieTimeMs(int image);
// 1,000,000 / frames per second, truncated.
int DxGetMovieFrameTime(int image);
int DxGetMovieFrameCount(int image);
// 1 while playing, 0 when paused or ended.
int DxIsMoviePlaying(int image);
