// Movie images: a worker thread per movie decodes pictures a little ahead and keeps the sound
// buffer filled; the main thread uploads the picture that is due when it handles the worker's
// "frame due" event (or any call on the movie). The movie clock is the wall clock times the play
// speed; the sound follows that clock, dropping or waiting for samples when it drifts.
//
// Lock order: decoder lock, then player state, then the mixer lock, then the sound buffer.
#include "kit/movie.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "kit/audio_mixer.h"
#include "kit/handle_table.h"
#include "kit/kit_internal.h"
#include "kit/movie_decoder.h"
#include "kit/movie_player.h"
#include "os/stop_signals.h"

namespace kit {
namespace {

// Function that replaces the steady clock when set; read with acquire ordering to pair with the
// release store in SetMovieClockForTest.
std::atomic<int64_t (*)()> g_clockForTest{nullptr};

// Microseconds from the test clock if one is installed, else from std::chrono::steady_clock, so
// every movie time shares one time base.
int64_t NowUs() {
    if (int64_t (*clock)() = g_clockForTest.load(std::memory_order_acquire)) return clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Maps wall time to movie time: stopped, it reports baseUs; playing, baseUs plus the elapsed wall
// time times speed, capped at durationUs. Example: baseUs 1,000,000, wallUs 5,000,000, now
// 5,500,000, speed 2 gives 2,000,000.
struct MovieClock {
    bool playing = false;
    int64_t baseUs = 0;  // movie time when the clock was last set
    int64_t wallUs = 0;  // wall time at that moment
    double speed = 1.0;
    int64_t durationUs = 0;
    int64_t At(int64_t now) const {
        if (!playing) return baseUs;
        return std::min(durationUs, baseUs + static_cast<int64_t>(static_cast<double>(now - wallUs) * speed));
    }
};

// The movie's sound as a mixer input: a buffer the worker fills, read at the movie's speed.
class MovieAudio : public MixerInput, public FrameSource {
public:
    // The ring holds four seconds of frames: at 44100 Hz stereo that is 176,400 frames, or 352,800
    // floats.
    MovieAudio(int rate, int channels) : rate_(rate), channels_(channels) {
        capacity_ = static_cast<size_t>(rate) * 4;
        ring_.resize(capacity_ * channels_);
    }

    // Mixer lock held.
    MovieClock clock;
    // Movie volume 0..10000, turned into gain in Mix.
    int volume = 10000;
    // Set on creation and after every seek so the next Mix starts the resampler fresh instead of
    // carrying samples from before the jump.
    bool resetPending = true;

    // Runs only while the movie clock plays; otherwise it returns without rendering anything into
    // out.
    bool Mix(float* out, int frames) override {
        if (!clock.playing) return true;
        if (resetPending) {
            resampler_.Reset(channels_, 0);
            resetPending = false;
        }
        // Gain is 10^((volume-10000)/2000): 10000 gives 1.0, 8000 gives 0.1, and 0 or less is
        // forced to silence.
        float target = volume <= 0 ? 0.0f : static_cast<float>(std::pow(10.0, (volume - 10000) / 2000.0));
        // The first block uses the target as its start gain; later blocks ramp from the previous
        // block's gain, so volume changes do not click.
        float from = gainSet_ ? gain_ : target;
        // The resampling step scales with play speed, so at speed 2 the buffer is consumed twice
        // as fast as at speed 1.
        resampler_.Render(*this, rate_ * clock.speed / kMixRate, from, target, out, frames);
        gain_ = target;
        gainSet_ = true;
        return true;
    }

    // Called by the resampler; it always hands back n frames, with silence wherever the buffer
    // cannot supply sound at the movie's time.
    int Pull(float* left, float* right, int64_t* positions, int n, bool*) override {
        std::lock_guard<std::mutex> lock(ringMu_);
        // The sample the movie clock wants now: at 2,000,000 us and 44100 Hz that is sample
        // 88,200.
        int64_t expected = clock.At(NowUs()) * rate_ / 1000000;
        // About 83 ms of slack (3675 frames at 44100 Hz) before sound counts as early or late.
        int64_t tolerance = rate_ / 12;
        // Behind the picture: drop what is late. Ahead of it: wait with silence.
        if (count_ > 0 && headSample_ < expected - tolerance) Drop(static_cast<size_t>(std::min<int64_t>(count_, expected - headSample_)));
        int given = 0;
        // Sound more than the tolerance ahead of the clock is held back, and only silence is
        // returned.
        if (count_ > 0 && headSample_ <= expected + tolerance) {
            given = static_cast<int>(std::min<size_t>(count_, static_cast<size_t>(n)));
            for (int i = 0; i < given; ++i) {
                const float* f = &ring_[((head_ + i) % capacity_) * channels_];
                left[i] = f[0];
                // A mono source is copied to both sides.
                right[i] = channels_ == 2 ? f[1] : f[0];
                positions[i] = headSample_ + i;
            }
            Drop(static_cast<size_t>(given));
        }
        for (int i = given; i < n; ++i) {
            left[i] = right[i] = 0;
            // Silent frames all report the position of the next buffered sample.
            positions[i] = headSample_;
        }
        return n;  // the sound never ends by itself: the movie decides
    }

    // Worker or main thread, holding the decoder lock.
    size_t Buffered() {
        std::lock_guard<std::mutex> lock(ringMu_);
        return count_;
    }
    // An empty buffer takes its start position from the decoder; frames beyond the free space are
    // discarded.
    void Push(const float* pcm, size_t frames, int64_t firstSample) {
        std::lock_guard<std::mutex> lock(ringMu_);
        if (count_ == 0) headSample_ = firstSample;
        frames = std::min(frames, capacity_ - count_);
        for (size_t i = 0; i < frames; ++i) {
            std::memcpy(&ring_[((head_ + count_ + i) % capacity_) * channels_], pcm + i * channels_,
                        sizeof(float) * channels_);
        }
        count_ += frames;
    }
    // Empties the buffer and restarts its sample count at the seek target.
    void Flush(int64_t firstSample) {
        std::lock_guard<std::mutex> lock(ringMu_);
        head_ = count_ = 0;
        headSample_ = firstSample;
    }
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }

private:
    // Caller holds ringMu_ and passes no more than count_.
    void Drop(size_t frames) {
        head_ = (head_ + frames) % capacity_;
        count_ -= frames;
        headSample_ += static_cast<int64_t>(frames);
    }

    int rate_;
    int channels_;
    Resampler resampler_;
    float gain_ = 0;
    bool gainSet_ = false;
    std::mutex ringMu_;
    std::vector<float> ring_;
    size_t capacity_ = 0;
    size_t head_ = 0;
    size_t count_ = 0;
    int64_t headSample_ = 0;
};

// The SDL event type registered for "frame due"; 0 means none could be registered, and then no
// events are posted.
Uint32 g_frameEvent = 0;
int g_nextPlayerId = 1;

// Maps player ids to live players so an event carrying an id can reach its player; the map is
// allocated once and never deleted.
std::map<int, MoviePlayer*>& Players() {
    static auto* players = new std::map<int, MoviePlayer*>;
    return *players;
}

void HandleMovieEvent(const SDL_Event& e);

}  // namespace

class MoviePlayer {
public:
    // The duration is fixed here and read without a lock afterwards.
    explicit MoviePlayer(std::unique_ptr<MovieDecoder> decoder) : decoder_(std::move(decoder)) {
        clock_.durationUs = decoder_->Info().durationUs;
    }
    ~MoviePlayer();

    std::shared_ptr<Texture> Start();
    void Refresh();
    void Play();
    void Pause();
    void Seek(int64_t us);
    void SetSpeed(double rate);
    void SetVolume(int volume);
    int64_t TimeUs();
    bool Playing();
    const MovieInfo& Info() const { return decoder_->Info(); }

private:
    struct Frame {
        int64_t pts = 0;
        std::vector<uint8_t> rgba;
    };

    void Worker();
    void PostIfDue(int64_t now);
    std::vector<uint8_t> TakeBuffer();
    void SyncAudioClock();
    // Decodes the picture at `us` at once (decoder and sound positioned there too); main thread.
    bool SeekAndShow(int64_t us);

    std::unique_ptr<MovieDecoder> decoder_;
    std::mutex decodeMu_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool ended_ = false;
    MovieClock clock_;
    // Incremented by every seek; the worker drops any decode result made under an older value.
    uint64_t generation_ = 0;
    // Decoded pictures waiting for their time, oldest first, at most three.
    std::deque<Frame> ready_;
    // Picture buffers returned for reuse, so decoding does not allocate per frame.
    std::vector<std::vector<uint8_t>> spare_;
    bool videoDone_ = false;
    bool audioDone_ = false;
    std::vector<float> pcm_;  // worker's scratch
    std::shared_ptr<Texture> texture_;
    std::unique_ptr<MovieAudio> audio_;
    std::thread worker_;
    int id_ = 0;
    // True while a frame-due event is queued, so at most one per player is pending.
    std::atomic<bool> eventPending_{false};
};

// The worker is stopped and joined before the sound is detached, so it cannot push into a buffer
// the mixer no longer reads; detaching under the mixer lock keeps Mix from running on it; erasing
// the id makes later queued events for it find nothing.
MoviePlayer::~MoviePlayer() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (audio_) {
        auto lock = LockMixer();
        DetachInputLocked(audio_.get());
    }
    Players().erase(id_);
}

// Reuses a spare buffer when one exists; a new one is width*height*4 zeroed bytes, e.g. 921,600
// for 640x360.
std::vector<uint8_t> MoviePlayer::TakeBuffer() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!spare_.empty()) {
            std::vector<uint8_t> b = std::move(spare_.back());
            spare_.pop_back();
            return b;
        }
    }
    return std::vector<uint8_t>(static_cast<size_t>(Info().width) * Info().height * 4, 0);
}

// Decodes the picture at time 0 into the texture before any thread starts; if that fails nothing
// else is set up and null is returned.
std::shared_ptr<Texture> MoviePlayer::Start() {
    std::vector<uint8_t> first = TakeBuffer();
    int64_t pts = 0;
    if (!decoder_->Seek(0) || !decoder_->NextFrame(&pts)) return nullptr;
    decoder_->ConvertFrame(first.data());
    texture_ = CreateTexture(Info().width, Info().height, first.data(), false, false);
    if (!texture_) return nullptr;
    // A sound input exists only when the movie reports an audio rate.
    if (Info().audioRate > 0) {
        audio_ = std::make_unique<MovieAudio>(Info().audioRate, Info().audioChannels);
        PrepareResamplerStep(static_cast<double>(Info().audioRate) / kMixRate);
        auto lock = LockMixer();
        AttachInputLocked(audio_.get());
    }
    // The event type and its observer are registered once for all players; if registration fails,
    // pictures advance only when a call on the movie runs Refresh.
    if (g_frameEvent == 0) {
        Uint32 type = SDL_RegisterEvents(1);
        if (type != static_cast<Uint32>(-1)) {
            g_frameEvent = type;
            AddEventObserver(HandleMovieEvent);
        }
    }
    id_ = g_nextPlayerId++;
    Players()[id_] = this;
    const StopSignalsHeldForNewThreads held;
    worker_ = std::thread(&MoviePlayer::Worker, this);
    return texture_;
}

// Copies the clock under mu_, then writes it under the mixer lock, keeping the stated lock order
// and never holding both at once.
void MoviePlayer::SyncAudioClock() {
    if (!audio_) return;
    MovieClock copy;
    {
        std::lock_guard<std::mutex> lock(mu_);
        copy = clock_;
    }
    auto lock = LockMixer();
    audio_->clock = copy;
}

// Worker thread, with mu_ held.
void MoviePlayer::PostIfDue(int64_t now) {
    if (g_frameEvent == 0 || eventPending_ || !clock_.playing) return;
    // A picture is due, or the end is reached and the main thread should stop the clock.
    int64_t t = clock_.At(now);
    bool due = (!ready_.empty() && ready_.front().pts <= t) || t >= clock_.durationUs;
    if (!due) return;
    SDL_Event e{};
    e.type = g_frameEvent;
    e.user.code = id_;
    eventPending_ = true;
    // If SDL cannot queue the event the flag is cleared, so the next loop tries again.
    if (SDL_PushEvent(&e) != 1) eventPending_ = false;
}

// Runs with mu_ held except while decoding; it decodes only when the clock plays and a picture or
// sound is wanted, and otherwise sleeps.
void MoviePlayer::Worker() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
        int64_t now = NowUs();
        PostIfDue(now);
        // Sound is kept half a second ahead of playback, more when faster: at speed 2 one second,
        // i.e. Rate() frames.
        double ahead = std::max(1.0, clock_.speed) * 0.5;
        bool wantVideo = clock_.playing && !videoDone_ && ready_.size() < 3;
        bool wantAudio = clock_.playing && audio_ && !audioDone_ &&
                         audio_->Buffered() < static_cast<size_t>(audio_->Rate() * ahead);
        if (!wantVideo && !wantAudio) {
            int64_t wake = now + 10000;
            if (clock_.playing && !ready_.empty()) {
                // Wall time at which the front picture becomes due; e.g. pts 1,040,000, baseUs
                // 1,000,000, speed 2 gives wallUs + 20,000.
                int64_t due = clock_.wallUs + static_cast<int64_t>((ready_.front().pts - clock_.baseUs) / clock_.speed);
                // Sleeps between 0.5 ms and 10 ms, waking near the next picture's time.
                wake = std::clamp<int64_t>(due, now + 500, wake);
            }
            if (clock_.playing) {
                cv_.wait_for(lock, std::chrono::microseconds(wake - now));
            } else {
                // Stopped, it waits until Play, Seek, SetSpeed or the destructor notifies.
                cv_.wait(lock);
            }
            continue;
        }
        // The generation is noted before unlocking; it is checked again under decodeMu_ because a
        // seek holds that lock while moving the decoder.
        uint64_t generation = generation_;
        lock.unlock();
        Frame frame;
        bool gotFrame = false, videoEnded = false, audioEnded = false;
        {
            std::lock_guard<std::mutex> decoding(decodeMu_);
            lock.lock();
            bool current = generation == generation_;
            lock.unlock();
            if (current && wantVideo) {
                if (decoder_->NextFrame(&frame.pts)) {
                    frame.rgba = TakeBuffer();
                    decoder_->ConvertFrame(frame.rgba.data());
                    gotFrame = true;
                } else {
                    videoEnded = true;
                }
            }
            if (current && wantAudio) {
                int64_t first = 0;
                if (decoder_->NextAudio(pcm_, &first)) {
                    audio_->Push(pcm_.data(), pcm_.size() / audio_->Channels(), first);
                } else {
                    audioEnded = true;
                }
            }
        }
        lock.lock();
        // A seek happened after decoding; the picture's buffer goes back to spare_ and the result
        // is thrown away.
        if (generation != generation_) {
            if (gotFrame) spare_.push_back(std::move(frame.rgba));
            continue;
        }
        if (gotFrame) ready_.push_back(std::move(frame));
        videoDone_ = videoDone_ || videoEnded;
        audioDone_ = audioDone_ || audioEnded;
    }
}

void SetMovieClockForTest(int64_t (*clockUs)()) { g_clockForTest.store(clockUs, std::memory_order_release); }

// Main thread: shows the newest due picture and stops the clock at the end.
void MoviePlayer::Refresh() {
    // Cleared first so the worker may post the next event while this one is handled.
    eventPending_ = false;
    std::vector<uint8_t> show;
    bool have = false, endedNow = false, lastMissing = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        int64_t t = clock_.At(NowUs());
        // Pictures that are all due are skipped to the newest one; the skipped buffers go back to
        // spare_.
        while (!ready_.empty() && ready_.front().pts <= t) {
            if (have) spare_.push_back(std::move(show));
            show = std::move(ready_.front().rgba);
            ready_.pop_front();
            have = true;
        }
        if (clock_.playing && t >= clock_.durationUs) {
            // At the end playback stops on the last picture.
            clock_.playing = false;
            clock_.baseUs = clock_.durationUs;
            ended_ = endedNow = true;
            // If the decoder has not delivered the last picture and ended, the frame at the end is
            // not on screen yet.
            lastMissing = !(videoDone_ && ready_.empty());
        }
    }
    // The upload happens outside mu_ so the worker is not blocked by it.
    if (have) {
        UploadTexture(*texture_, Info().width, Info().height, show.data());
        std::lock_guard<std::mutex> lock(mu_);
        spare_.push_back(std::move(show));
    }
    if (endedNow) {
        // The end picture is decoded directly, and the audio clock is then told playback stopped.
        if (lastMissing) SeekAndShow(clock_.durationUs);
        SyncAudioClock();
    }
}

// The buffer is taken before decodeMu_ because TakeBuffer locks mu_, which must come after the
// decoder lock.
bool MoviePlayer::SeekAndShow(int64_t us) {
    std::vector<uint8_t> rgba = TakeBuffer();
    bool shown = false;
    {
        std::lock_guard<std::mutex> decoding(decodeMu_);
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Bumping the generation, recycling queued pictures and clearing the done flags make
            // the worker refill from the new position.
            ++generation_;
            for (auto& f : ready_) spare_.push_back(std::move(f.rgba));
            ready_.clear();
            videoDone_ = audioDone_ = false;
        }
        int64_t pts = 0;
        if (decoder_->Seek(us) && decoder_->NextFrame(&pts)) {
            decoder_->ConvertFrame(rgba.data());
            shown = true;
        } else {
            std::lock_guard<std::mutex> lock(mu_);
            // A failed seek marks the video done so the worker stops asking for pictures.
            videoDone_ = true;
        }
        // The sound buffer restarts at the sample for `us`: 1.5 s at 48000 Hz is sample 72,000.
        if (audio_) audio_->Flush(us * audio_->Rate() / 1000000);
    }
    if (shown) UploadTexture(*texture_, Info().width, Info().height, rgba.data());
    {
        std::lock_guard<std::mutex> lock(mu_);
        spare_.push_back(std::move(rgba));
    }
    if (audio_) {
        auto lock = LockMixer();
        // The mixer resets its resampler on its next Mix.
        audio_->resetPending = true;
    }
    cv_.notify_all();
    return shown;
}

void MoviePlayer::Play() {
    // Refresh first, so an end reached since the last call is noticed before play is allowed.
    Refresh();
    {
        std::lock_guard<std::mutex> lock(mu_);
        // A movie at its end stays ended until it is moved back.
        if (clock_.playing || ended_ || clock_.baseUs >= clock_.durationUs) return;
        clock_.playing = true;
        // baseUs is kept and only the wall reference moves, so play resumes where it stopped.
        clock_.wallUs = NowUs();
    }
    SyncAudioClock();
    cv_.notify_all();
}

void MoviePlayer::Pause() {
    Refresh();
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!clock_.playing) return;
        // The current movie time is frozen into baseUs.
        clock_.baseUs = clock_.At(NowUs());
        clock_.playing = false;
    }
    SyncAudioClock();
}

void MoviePlayer::Seek(int64_t us) {
    // Times outside the movie are clamped, e.g. -5 s becomes 0.
    us = std::clamp<int64_t>(us, 0, clock_.durationUs);
    {
        std::lock_guard<std::mutex> lock(mu_);
        clock_.baseUs = us;
        clock_.wallUs = NowUs();
        // Clearing ended_ lets Play resume, unless the seek went to the very end.
        ended_ = false;
    }
    SeekAndShow(us);
    SyncAudioClock();
}

void MoviePlayer::SetSpeed(double rate) {
    // NaN, infinities, zero and negative rates are ignored.
    if (!(rate > 0) || !std::isfinite(rate)) return;
    if (audio_) PrepareResamplerStep(audio_->Rate() * rate / kMixRate);
    {
        std::lock_guard<std::mutex> lock(mu_);
        int64_t now = NowUs();
        // The clock is rebased at the current time so changing speed does not make the movie time
        // jump.
        clock_.baseUs = clock_.At(now);
        clock_.wallUs = now;
        clock_.speed = rate;
    }
    SyncAudioClock();
    cv_.notify_all();
}

void MoviePlayer::SetVolume(int volume) {
    if (!audio_) return;
    auto lock = LockMixer();
    // Values outside 0..10000 are clamped.
    audio_->volume = std::clamp(volume, 0, 10000);
}

int64_t MoviePlayer::TimeUs() {
    Refresh();
    std::lock_guard<std::mutex> lock(mu_);
    return clock_.At(NowUs());
}

bool MoviePlayer::Playing() {
    Refresh();
    std::lock_guard<std::mutex> lock(mu_);
    return clock_.playing;
}

namespace {

// e.user.code carries the player id; an id with no live player is ignored.
void HandleMovieEvent(const SDL_Event& e) {
    if (g_frameEvent == 0 || e.type != g_frameEvent) return;
    auto it = Players().find(e.user.code);
    if (it != Players().end()) it->second->Refresh();
}

// Null when the kit is not live, the handle is unknown or the image is not a movie; every Dx movie
// call then returns -1.
MoviePlayer* Movie(int image) {
    if (!Live()) return nullptr;
    ImageRecord* img = LookupImage(image);
    return img && img->type == ImageType::kMovie ? img->movie.get() : nullptr;
}

}  // namespace

int LoadMovieImage(std::vector<uint8_t>&& data) {
    // Fewer than 4 bytes is refused because the signature check reads 4 bytes.
    if (!Live() || data.size() < 4) return -1;
    try {
        auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
        int maxSide = std::min(St().maxTextureSize, kMaxMovieSide);
        // Data starting with "OggS" goes to the Theora decoder, anything else to FFmpeg.
        bool ogg = std::memcmp(bytes->data(), "OggS", 4) == 0;
        std::unique_ptr<MovieDecoder> decoder = ogg ? OpenTheoraMovie(bytes, maxSide) : OpenFfmpegMovie(bytes, maxSide);
        // A movie with no frames is refused.
        if (!decoder || decoder->Info().frameCount < 1) return -1;
        auto player = std::make_shared<MoviePlayer>(std::move(decoder));
        std::shared_ptr<Texture> texture = player->Start();
        if (!texture) return -1;
        auto* rec = new ImageRecord{texture, 0, 0, texture->w, texture->h, ImageType::kMovie};
        rec->movie = std::move(player);
        return HandleAllocate(kKindGraphic, rec);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace kit

int DxPlayMovie(int image, int, int) {
    kit::MoviePlayer* m = kit::Movie(image);
    if (!m) return -1;
    m->Play();
    return 0;
}

int DxPauseMovie(int image, int) {
    kit::MoviePlayer* m = kit::Movie(image);
    if (!m) return -1;
    m->Pause();
    return 0;
}

int DxSeekMovie(int image, int ms) {
    kit::MoviePlayer* m = kit::Movie(image);
    if (!m) return -1;
    // Milliseconds are widened before multiplying so large values do not overflow int.
    m->Seek(static_cast<int64_t>(ms) * 1000);
    return 0;
}

int DxSetMoviePlaySpeed(int image, double rate) {
    kit::MoviePlayer* m = kit::Movie(image);
    if (!m) return -1;
    m->SetSpeed(rate);
    return 0;
}

int DxSetMovieVolume(int volume, int image) {
    kit::MoviePlayer* m = kit::Movie(image);
    if (!m) return -1;
    m->SetVolume(volume);
    return 0;
}

int DxGetMovieTimeMs(int image) {
    kit::MoviePlayer* m = kit::Movie(image);
    return m ? static_cast<int>(m->TimeUs() / 1000) : -1;
}

int DxGetMovieFrameTime(int image) {
    kit::MoviePlayer* m = kit::Movie(image);
    if (!m) return -1;
    // Microseconds per frame from the frame rate: 30000/1001 fps gives 33,366.
    return static_cast<int>(int64_t(1000000) * m->Info().fpsDen / m->Info().fpsNum);
}

int DxGetMovieFrameCount(int image) {
    kit::MoviePlayer* m = kit::Movie(image);
    // Frame counts above the int range are capped at 0x7FFFFFFF.
    return m ? static_cast<int>(std::min<int64_t>(m->Info().frameCount, 0x7FFFFFFF)) : -1;
}

int DxIsMoviePlaying(int image) {
    kit::MoviePlayer* m = kit::Movie(image);
    if (!m) return -1;
    return m->Playing() ? 1 : 0;
}
