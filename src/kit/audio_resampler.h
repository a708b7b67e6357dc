#pragma once
// Per-voice rate conversion for the mixer: a short look-ahead queue of source frames (each with its
// position in the source, so positions stay exact across loops and seeks) read by a windowed-sinc
// interpolator. A step of exactly 1 copies samples unchanged.
#include <cstdint>

namespace kit {

constexpr int kMixRate = 48000;

// Where a resampler gets its frames. Called on the mixer thread with the mixer lock held.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Writes up to n frames, channels planar (right unused for mono), and the source position of each
    // frame. Returns n unless the source ends; then *ended is set after the last frame it gave.
    virtual int Pull(float* left, float* right, int64_t* positions, int n, bool* ended) = 0;
};

// Builds the interpolation table for a step (source frames per output frame) ahead of use, so the
// mixer thread finds it ready. Tables live for the whole process; there are at most a few dozen.
void PrepareResamplerStep(double step);

class Resampler {
public:
    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Starts afresh at `position` with silence as history.
    void Reset(int channels, int64_t position);
    // Adds `frames` stereo frames to out, scaled by a gain that moves linearly from g0 to g1. Stops
    // early when the source has ended and its last frame was played; returns the frames made.
    int Render(FrameSource& source, double step, float g0, float g1, float* out, int frames);

    bool Finished() const { return endIndex_ >= 0 && index_ >= endIndex_; }
    // Source position of the frame being played.
    int64_t Position() const;

    // Frames pulled ahead of the one being played, and their positions, so that an owner whose
    // course changed (new loop points) can tell whether they are still right.
    int LookaheadCount() const;
    int64_t LookaheadPosition(int i) const;
    bool LookaheadEnds() const { return endIndex_ >= 0; }
    // Forgets the frames pulled ahead; the next Render pulls from the source again.
    void DropLookahead();

private:
    void Fill(FrameSource& source, int need);
    void Compact();

    struct Buffers;
    Buffers* b_;
    int channels_ = 1;
    int count_ = 0;      // frames in the queue
    int index_ = 0;      // frame being played
    double frac_ = 0;    // fraction of the way to the next frame
    int endIndex_ = -1;  // first frame after the source's end, once known
    int64_t endPosition_ = 0;
};

}  // namespace kit
