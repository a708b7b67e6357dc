/*
 * Converts a source's frame rate for one voice. Render pulls source frames through
 * FrameSource::Pull into a queue that keeps their source positions, reads each output frame from
 * that queue with a Kaiser-windowed sinc table chosen by the step, and advances a whole index plus
 * a fraction. Compact then slides the queue back so that kHistory frames stay behind the one being
 * played for the filter's left taps. The tables are built once per step bucket on first use,
 * shared by all resamplers, published through atomics and never freed.
 */
#include "kit/audio_resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace kit {
namespace {

constexpr int kPhases = 1024;
constexpr double kMaxStep = 8.0;
constexpr int kBucketsPerUnit = 8;
// 8 units of 8 buckets plus bucket 0 gives 65 tables at most.
constexpr int kBuckets = static_cast<int>(kMaxStep) * kBucketsPerUnit + 1;
constexpr int kBaseTaps = 16;
constexpr int kMaxTaps = 128;
// Frames kept behind the current one so the widest filter's left half always has data.
constexpr int kHistory = kMaxTaps / 2;
constexpr int kMaxLookahead = 1024;
// 64 + 1024 + 256 + 16 = 1360 frames, which covers the longest chunk plus both filter halves.
constexpr int kCapacity = kHistory + kMaxLookahead + 2 * kMaxTaps + 16;
constexpr double kCutoff = 0.92;  // of the lower Nyquist frequency; leaves room for the short filter
constexpr double kKaiserBeta = 7.0;

// One table per range of steps: `taps` coefficients for each of kPhases fractional offsets.
struct Kernel {
    int taps = 0;
    std::vector<float> coeffs;
};

// A bucket's table is stored once and never replaced, so a reader holding the pointer can use it
// without the lock.
std::atomic<Kernel*> g_kernels[kBuckets];
std::mutex g_kernelBuild;

// Power series for the modified Bessel function; stops after 50 terms or once a term falls below
// 1e-12 of the sum.
double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return sum;
}

// Steps up to 1 share one table; faster steps need a lower cutoff against aliasing and, to keep the
// same transition steepness, proportionally more taps.
int BucketFor(double step) {
    if (step <= 1.0) return 0;
    // Example: step 1.3 gives ceil(10.4) = 11. Any step just above 1 lands in bucket 9, so bucket
    // 8 is never used.
    int b = static_cast<int>(std::ceil(step * kBucketsPerUnit - 1e-9));
    return std::clamp(b, kBucketsPerUnit + 1, kBuckets - 1);
}

Kernel* BuildKernel(int bucket) {
    // Bucket 11 gives scale 1.375, a cutoff of about 0.669 and ceil(22) = 22 taps, rounded up to
    // 24. Taps are kept a multiple of 4 because Dot reads four at a time.
    double scale = bucket == 0 ? 1.0 : static_cast<double>(bucket) / kBucketsPerUnit;
    double cutoff = kCutoff / scale;
    int taps = static_cast<int>(std::ceil(kBaseTaps * scale));
    taps = std::min(kMaxTaps, (taps + 3) / 4 * 4);
    auto* k = new Kernel;
    k->taps = taps;
    k->coeffs.resize(static_cast<size_t>(kPhases) * taps);
    double half = taps / 2.0, norm = BesselI0(kKaiserBeta);
    for (int p = 0; p < kPhases; ++p) {
        double frac = static_cast<double>(p) / kPhases;
        float* row = &k->coeffs[static_cast<size_t>(p) * taps];
        double sum = 0;
        std::vector<double> h(taps);
        for (int t = 0; t < taps; ++t) {
            // Tap taps/2-1 lies on the current frame. With 16 taps the row spans index_-7 to
            // index_+8, which Render's base and Fill amounts match.
            double x = (t - (taps / 2 - 1)) - frac;  // distance from the interpolated point
            double r = x / half;
            double window = std::fabs(r) >= 1 ? 0 : BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
            double a = M_PI * cutoff * x;
            double sinc = std::fabs(a) < 1e-12 ? 1 : std::sin(a) / a;
            h[t] = cutoff * sinc * window;
            sum += h[t];
        }
        for (int t = 0; t < taps; ++t) row[t] = static_cast<float>(h[t] / sum);  // unity gain at DC
    }
    return k;
}

const Kernel* KernelFor(double step) {
    int b = BucketFor(step);
    // Double-checked: the fast path avoids the lock once the table exists, and the second load
    // under the lock stops two threads building the same bucket.
    Kernel* k = g_kernels[b].load(std::memory_order_acquire);
    if (k) return k;
    std::lock_guard<std::mutex> lock(g_kernelBuild);
    k = g_kernels[b].load(std::memory_order_relaxed);
    if (!k) {
        k = BuildKernel(b);
        g_kernels[b].store(k, std::memory_order_release);
    }
    return k;
}

inline float Dot(const float* a, const float* c, int taps) {
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int t = 0; t < taps; t += 4) {
        s0 += a[t] * c[t];
        s1 += a[t + 1] * c[t + 1];
        s2 += a[t + 2] * c[t + 2];
        s3 += a[t + 3] * c[t + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

void PrepareResamplerStep(double step) {
    // Step 1 is skipped because Render copies samples at step 1 from a whole frame.
    if (step != 1.0) KernelFor(std::clamp(step, 0.0, kMaxStep));
}

struct Resampler::Buffers {
    float left[kCapacity];
    float right[kCapacity];
    int64_t pos[kCapacity];
};

Resampler::Resampler() : b_(new Buffers) { Reset(1, 0); }
Resampler::~Resampler() { delete b_; }

// The silent history carries `position` and index_ equals count_, so Position reports `position`
// until frames are pulled.
void Resampler::Reset(int channels, int64_t position) {
    channels_ = channels == 2 ? 2 : 1;
    std::fill(b_->left, b_->left + kHistory, 0.0f);
    std::fill(b_->right, b_->right + kHistory, 0.0f);
    std::fill(b_->pos, b_->pos + kHistory, position);
    count_ = kHistory;
    index_ = kHistory;
    frac_ = 0;
    endIndex_ = -1;
    endPosition_ = position;
}

int64_t Resampler::Position() const {
    if (endIndex_ >= 0 && index_ >= endIndex_) return endPosition_;
    return index_ < count_ ? b_->pos[index_] : endPosition_;  // nothing pulled yet: where Reset started
}

int Resampler::LookaheadCount() const {
    int last = endIndex_ >= 0 ? std::min(endIndex_, count_) : count_;
    // Frames between the current one and the known end or the queue's tail; the current frame is
    // not counted.
    return std::max(0, last - index_ - 1);
}

int64_t Resampler::LookaheadPosition(int i) const { return b_->pos[index_ + 1 + i]; }

void Resampler::DropLookahead() {
    if (index_ >= count_) return;
    // Keeps the frame being played. A known end beyond it is forgotten, and endPosition_ becomes
    // the next frame, the value used if the next pull gives nothing.
    count_ = index_ + 1;
    if (endIndex_ > index_) endIndex_ = -1;
    endPosition_ = b_->pos[index_] + 1;
}

void Resampler::Fill(FrameSource& source, int need) {
    // Need never exceeds the buffers.
    need = std::min(need, kCapacity);
    while (count_ < need) {
        if (endIndex_ >= 0) {
            // Past the end the filter reads silence.
            for (; count_ < need; ++count_) {
                b_->left[count_] = 0;
                b_->right[count_] = 0;
                b_->pos[count_] = endPosition_;
            }
            return;
        }
        bool ended = false;
        int want = need - count_;
        int got = source.Pull(b_->left + count_, b_->right + count_, b_->pos + count_, want, &ended);
        got = std::clamp(got, 0, want);
        count_ += got;
        // A short pull also counts as the end. endPosition_ follows the last real frame; when none
        // was ever pulled it keeps Reset's position.
        if (ended || got < want) {
            endIndex_ = count_;
            endPosition_ = count_ > kHistory || got > 0 ? b_->pos[count_ - 1] + 1 : endPosition_;
        }
    }
}

void Resampler::Compact() {
    // Slides the queue so index_ returns to kHistory, keeping exactly kHistory frames of history.
    int shift = index_ - kHistory;
    if (shift <= 0) return;
    shift = std::min(shift, count_);
    int keep = count_ - shift;
    std::memmove(b_->left, b_->left + shift, sizeof(float) * keep);
    std::memmove(b_->right, b_->right + shift, sizeof(float) * keep);
    std::memmove(b_->pos, b_->pos + shift, sizeof(int64_t) * keep);
    count_ = keep;
    index_ -= shift;
    if (endIndex_ >= 0) endIndex_ = std::max(0, endIndex_ - shift);
}

int Resampler::Render(FrameSource& source, double step, float g0, float g1, float* out, int frames) {
    // Steps outside 1e-4..8 are clamped; no table exists beyond 8.
    step = std::clamp(step, 1e-4, kMaxStep);
    // A step of exactly 1 from a whole frame copies samples; anything else interpolates.
    const Kernel* kernel = step == 1.0 && frac_ == 0 ? nullptr : KernelFor(step);
    int taps = kernel ? kernel->taps : 1;
    bool ramp = g0 != g1;
    // Frame i gets g0 + gainStep*(i+1), so the last frame of the call reaches g1 exactly.
    float gainStep = ramp ? (g1 - g0) / static_cast<float>(frames) : 0.0f;
    int made = 0;
    while (made < frames && !Finished()) {
        // Step 2 gives 1024/2 = 512, capped to 256; step 8 gives 128. The source frames needed per
        // chunk stay near kMaxLookahead.
        int chunk = std::min(frames - made, std::max(16, std::min(256, static_cast<int>(kMaxLookahead / step))));
        // Index of the source frame under the chunk's last output frame; Fill adds the right half
        // of the filter.
        int last = index_ + static_cast<int>(frac_ + (chunk - 1) * step);
        Fill(source, last + taps / 2 + 2);
        const float* L = b_->left;
        const float* R = b_->right;
        int i = 0;
        for (; i < chunk; ++i) {
            if (endIndex_ >= 0 && index_ >= endIndex_) break;
            if (index_ + taps / 2 + 1 > count_) break;  // never read past what was filled
            float l, r;
            if (!kernel) {
                l = L[index_];
                r = channels_ == 2 ? R[index_] : l;
            } else {
                int base = index_ - (taps / 2 - 1);
                // frac_ stays in [0,1), so the row index is 0..kPhases-1.
                const float* row = &kernel->coeffs[static_cast<size_t>(frac_ * kPhases) * taps];
                l = Dot(L + base, row, taps);
                r = channels_ == 2 ? Dot(R + base, row, taps) : l;
            }
            float g = ramp ? g0 + gainStep * static_cast<float>(made + i + 1) : g0;
            out[(made + i) * 2] += l * g;
            out[(made + i) * 2 + 1] += r * g;
            frac_ += step;
            int advance = static_cast<int>(frac_);
            index_ += advance;
            frac_ -= advance;
        }
        made += i;
        // A fast step can leave the next frame beyond those pulled; pull it so the queue and the
        // position stay whole.
        if (index_ >= count_ && endIndex_ < 0) Fill(source, index_ + taps / 2 + 2);
        Compact();
        // A short pull left too few frames and the end is not reached, so the voice makes fewer
        // frames this call.
        if (i < chunk && !Finished()) break;  // the queue could not be filled far enough
    }
    return made;
}

}  // namespace kit
