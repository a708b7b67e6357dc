// MP4, MPG and AVI movies through FFmpeg, reading the file from memory. Packets of the picture
// and sound streams are queued separately so either can be decoded ahead of the other. The pictures
// are decoded on threads of FFmpeg's own, made as the picture decoder opens and at no other call (the
// stream probe and the sound decode on the caller's thread): the open holds the stop signals, so
// those threads hold them for good, as every thread the program makes does.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "kit/movie_decoder.h"
#include "os/stop_signals.h"

namespace kit {
namespace {

// Cap on each of the two packet queues, checked after every push in ReadPacket; past it the oldest
// packet of that queue is freed.
constexpr size_t kMaxQueuedPackets = 4096;

// ReadPacket files packets into two queues, and Decode pulls from one queue, reading more of the
// file when that queue is empty, so asking for pictures can fill the sound queue and the other way
// round. Open must succeed before any other call, and Seek resets the queues, the decoders and the
// running times together.
class FfmpegMovie : public MovieDecoder {
public:
    ~FfmpegMovie() override;
    bool Open(const SharedBytes& bytes, int maxSide);
    bool NextFrame(int64_t* ptsUs) override;
    void ConvertFrame(uint8_t* rgba) override;
    bool NextAudio(std::vector<float>& pcm, int64_t* firstSample) override;
    bool Seek(int64_t us) override;

private:
    static int ReadBytes(void* opaque, uint8_t* buf, int size);
    static int64_t SeekBytes(void* opaque, int64_t offset, int whence);
    bool ReadPacket();
    bool Decode(AVCodecContext* codec, std::deque<AVPacket*>& queue, bool& flushed, AVFrame* out);
    int64_t FrameUs(const AVFrame* frame, int stream, int64_t fallback) const;
    void ClearQueues();
    bool OpenAudio();

    SharedBytes bytes_;
    // Read position in bytes_, moved by both AVIO callbacks; `opaque` in those callbacks is this
    // object.
    size_t pos_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    int videoStream_ = -1;
    int audioStream_ = -1;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    std::deque<AVPacket*> videoQueue_, audioQueue_;
    // demuxEnded_ stays set until Seek, so ReadPacket stops calling av_read_frame; each flushed
    // flag records that its decoder already got the drain request.
    bool demuxEnded_ = false, videoFlushed_ = false, audioFlushed_ = false;
    int64_t startUs_ = 0;
    // Pictures decoded ahead (a seek decodes one past the wanted time); `current_` is converted.
    std::deque<std::pair<AVFrame*, int64_t>> ready_;
    AVFrame* current_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    // Time of the last picture handed out, -1 for none yet; a picture without a time stamp is
    // placed one frame after it.
    int64_t lastVideoUs_ = -1;
    int64_t nextSample_ = 0;   // running sample index when a frame has no time stamp
    int64_t skipBefore_ = 0;  // after a seek: sound before this sample is dropped
};

FfmpegMovie::~FfmpegMovie() {
    ClearQueues();
    for (auto& [frame, pts] : ready_) av_frame_free(&frame);
    av_frame_free(&current_);
    av_frame_free(&audioFrame_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
    swr_free(&resampler_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    if (format_) avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// A negative size copies nothing, and a read at the end reports AVERROR_EOF rather than 0.
int FfmpegMovie::ReadBytes(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<FfmpegMovie*>(opaque);
    size_t left = self->bytes_->size() - self->pos_;
    if (left == 0) return AVERROR_EOF;
    size_t n = std::min<size_t>(left, static_cast<size_t>(std::max(size, 0)));
    std::memcpy(buf, self->bytes_->data() + self->pos_, n);
    self->pos_ += n;
    return static_cast<int>(n);
}

// AVSEEK_SIZE asks for the total length; otherwise `whence & 3` strips flag bits such as
// AVSEEK_FORCE to pick the base. A target outside 0..size fails with -1 and leaves pos_ as it was.
int64_t FfmpegMovie::SeekBytes(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FfmpegMovie*>(opaque);
    int64_t size = static_cast<int64_t>(self->bytes_->size());
    if (whence & AVSEEK_SIZE) return size;
    int64_t base = (whence & 3) == SEEK_CUR ? static_cast<int64_t>(self->pos_) : (whence & 3) == SEEK_END ? size : 0;
    int64_t to = base + offset;
    if (to < 0 || to > size) return -1;
    self->pos_ = static_cast<size_t>(to);
    return to;
}

// Picks the sound stream FFmpeg rates best, preferring one related to the picture stream, and sets
// up a converter to interleaved float at the same rate: mono stays mono, two or more channels
// become stereo. On failure the caller frees what was made.
bool FfmpegMovie::OpenAudio() {
    const AVCodec* codec = nullptr;
    audioStream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoStream_, &codec, 0);
    if (audioStream_ < 0 || !codec) return false;
    AVStream* st = format_->streams[audioStream_];
    audio_ = avcodec_alloc_context3(codec);
    if (!audio_ || avcodec_parameters_to_context(audio_, st->codecpar) < 0 || avcodec_open2(audio_, codec, nullptr) < 0) {
        return false;
    }
    int rate = audio_->sample_rate, channels = audio_->ch_layout.nb_channels;
    if (rate < kMinSoundRate || rate > kMaxSoundRate || channels < 1) return false;
    AVChannelLayout out{};
    av_channel_layout_default(&out, std::min(channels, 2));
    if (swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLT, rate, &audio_->ch_layout, audio_->sample_fmt, rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler_) < 0) {
        return false;
    }
    audioFrame_ = av_frame_alloc();
    info_.audioRate = rate;
    info_.audioChannels = std::min(channels, 2);
    return audioFrame_ != nullptr;
}

// Order matters: the AVIO context must wrap the bytes before avformat_open_input probes them. Any
// false return leaves partly built members for the destructor to free.
bool FfmpegMovie::Open(const SharedBytes& bytes, int maxSide) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    bytes_ = bytes;
    constexpr int kBuffer = 65536;
    // The buffer comes from av_malloc because FFmpeg may replace it; the destructor frees whatever
    // io_->buffer holds by then.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kBuffer, 0, this, ReadBytes, nullptr, SeekBytes);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = io_;
    // With custom I/O flagged, avformat_close_input leaves io_ alone, so the destructor frees it
    // itself.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) return false;  // frees format_
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    videoStream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (videoStream_ < 0 || !codec) return false;
    AVStream* st = format_->streams[videoStream_];
    int w = st->codecpar->width, h = st->codecpar->height;
    if (w < 1 || h < 1 || w > kMaxMovieSide || h > kMaxMovieSide) return false;
    video_ = avcodec_alloc_context3(codec);
    if (!video_ || avcodec_parameters_to_context(video_, st->codecpar) < 0) return false;
    // The decoding threads start inside avcodec_open2 below.
    video_->thread_count = 2;
    if (avcodec_open2(video_, codec, nullptr) < 0) return false;
    // Pictures larger than a texture may hold are scaled down, keeping their proportions.
    double fit = std::min(1.0, static_cast<double>(maxSide) / std::max(w, h));
    // Example: an 8192 x 4608 movie with maxSide 4096 gives fit 0.5 and 4096 x 2304; the max keeps
    // each side at least 1 after truncation.
    info_.width = std::max(1, static_cast<int>(w * fit));
    info_.height = std::max(1, static_cast<int>(h * fit));
    AVRational fps = av_guess_frame_rate(format_, st, nullptr);
    // Rates that are missing or outside 0.1..1000 frames a second fall back to 30.
    if (fps.num <= 0 || fps.den <= 0 || av_q2d(fps) < 0.1 || av_q2d(fps) > 1000) fps = AVRational{30, 1};
    info_.fpsNum = fps.num;
    info_.fpsDen = fps.den;
    // Time 0 is the first picture; sound that starts earlier is dropped, later sound waits.
    startUs_ = st->start_time != AV_NOPTS_VALUE ? av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q)
               : format_->start_time != AV_NOPTS_VALUE ? format_->start_time
                                                      : 0;
    int64_t duration = format_->duration != AV_NOPTS_VALUE ? format_->duration : 0;
    if (duration <= 0 && st->duration != AV_NOPTS_VALUE) duration = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    // Without a frame count in the stream it is estimated from the duration, at least 1. The
    // duration is then raised to the end of the last frame: 90 frames at 30 fps give at least
    // 3,000,000 us.
    info_.frameCount = st->nb_frames > 0 ? st->nb_frames : std::max<int64_t>(1, info_.FrameAt(duration));
    info_.durationUs = std::max<int64_t>(duration, info_.FrameStartUs(info_.frameCount));
    packet_ = av_packet_alloc();
    current_ = av_frame_alloc();
    if (!packet_ || !current_) return false;
    if (!OpenAudio()) {
        // A movie whose sound cannot be decoded still plays its pictures.
        avcodec_free_context(&audio_);
        swr_free(&resampler_);
        // With the index cleared ReadPacket drops sound packets, and the zero rate tells callers
        // there is no sound.
        audioStream_ = -1;
        info_.audioRate = info_.audioChannels = 0;
    }
    return true;
}

void FfmpegMovie::ClearQueues() {
    for (auto* q : {&videoQueue_, &audioQueue_}) {
        for (AVPacket* p : *q) av_packet_free(&p);
        q->clear();
    }
}

// True means the caller may try again, even when the packet was dropped (another stream, or no
// memory); false only once the container has ended.
bool FfmpegMovie::ReadPacket() {
    if (demuxEnded_) return false;
    if (av_read_frame(format_, packet_) < 0) {
        demuxEnded_ = true;
        return false;
    }
    std::deque<AVPacket*>* queue = packet_->stream_index == videoStream_   ? &videoQueue_
                                   : packet_->stream_index == audioStream_ ? &audioQueue_
                                                                           : nullptr;
    if (!queue) {
        av_packet_unref(packet_);
        return true;
    }
    AVPacket* copy = av_packet_alloc();
    if (!copy) {
        av_packet_unref(packet_);
        return true;
    }
    av_packet_move_ref(copy, packet_);
    queue->push_back(copy);
    // A stream nobody reads must not grow without bound.
    if (queue->size() > kMaxQueuedPackets) {
        av_packet_free(&queue->front());
        queue->pop_front();
    }
    return true;
}

// Packets read for the other stream land in their own queue and the loop tries again. When the
// file ends one drain request is sent, marked in `flushed`, so the decoder gives up its held
// frames and then AVERROR_EOF, which returns false.
bool FfmpegMovie::Decode(AVCodecContext* codec, std::deque<AVPacket*>& queue, bool& flushed, AVFrame* out) {
    for (;;) {
        int r = avcodec_receive_frame(codec, out);
        if (r == 0) return true;
        if (r != AVERROR(EAGAIN)) return false;  // the end, or a decoder that gave up
        if (!queue.empty()) {
            AVPacket* p = queue.front();
            queue.pop_front();
            avcodec_send_packet(codec, p);  // damaged packets are skipped
            av_packet_free(&p);
        } else if (!ReadPacket()) {
            if (flushed) return false;
            avcodec_send_packet(codec, nullptr);
            flushed = true;
        }
    }
}

// Converting to microseconds and subtracting startUs_ makes the first picture time 0; sound that
// starts earlier gets negative times.
int64_t FfmpegMovie::FrameUs(const AVFrame* frame, int stream, int64_t fallback) const {
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return fallback;
    return av_rescale_q(ts, format_->streams[stream]->time_base, AV_TIME_BASE_Q) - startUs_;
}

// Pictures queued by Seek are given out first, each replacing current_ so ConvertFrame shows it;
// only after them does decoding go on into current_.
bool FfmpegMovie::NextFrame(int64_t* ptsUs) {
    if (!ready_.empty()) {
        av_frame_free(&current_);
        current_ = ready_.front().first;
        *ptsUs = ready_.front().second;
        ready_.pop_front();
        lastVideoUs_ = *ptsUs;
        return true;
    }
    if (!Decode(video_, videoQueue_, videoFlushed_, current_)) return false;
    // Example: at 25 fps FrameStartUs(1) is 40000, so an unstamped picture lands 40000 us after
    // the last one.
    int64_t fallback = lastVideoUs_ < 0 ? 0 : lastVideoUs_ + info_.FrameStartUs(1);
    *ptsUs = FrameUs(current_, videoStream_, fallback);
    lastVideoUs_ = *ptsUs;
    return true;
}

void FfmpegMovie::ConvertFrame(uint8_t* rgba) {
    if (!current_ || current_->width < 1 || current_->height < 1) return;
    // The scaler is rebuilt only when the decoded picture's size or pixel format changes; output
    // rows are packed, width * 4 bytes apart.
    scaler_ = sws_getCachedContext(scaler_, current_->width, current_->height, static_cast<AVPixelFormat>(current_->format),
                                   info_.width, info_.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return;
    uint8_t* dst[4] = {rgba, nullptr, nullptr, nullptr};
    int stride[4] = {info_.width * 4, 0, 0, 0};
    sws_scale(scaler_, current_->data, current_->linesize, 0, current_->height, dst, stride);
}

// A true return always carries samples: frames whose samples all fall before skipBefore_, or that
// convert to nothing, are passed over.
bool FfmpegMovie::NextAudio(std::vector<float>& pcm, int64_t* firstSample) {
    if (!audio_) return false;
    while (Decode(audio_, audioQueue_, audioFlushed_, audioFrame_)) {
        int rate = info_.audioRate, channels = info_.audioChannels;
        int64_t us = FrameUs(audioFrame_, audioStream_, INT64_MIN);
        // Example: at 44100 Hz, 500000 us is sample 22050; a frame with no stamp continues where
        // the last one ended.
        int64_t first = us == INT64_MIN ? nextSample_ : av_rescale(us, rate, 1000000);
        // An upper bound that counts the samples the converter still holds from earlier calls as
        // well.
        int room = swr_get_out_samples(resampler_, audioFrame_->nb_samples);
        if (room <= 0) continue;
        pcm.resize(static_cast<size_t>(room) * channels);
        uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data());
        int n = swr_convert(resampler_, &out, room, const_cast<const uint8_t**>(audioFrame_->extended_data),
                            audioFrame_->nb_samples);
        av_frame_unref(audioFrame_);
        if (n <= 0) continue;
        nextSample_ = first + n;
        // Example: after a seek to 1 s at 44100 Hz, skipBefore_ is 44100; a frame starting at
        // 43000 with 2048 samples drops 1100 and returns 948 from 44100. Sound before the first
        // picture has a negative index and is dropped the same way, since skipBefore_ starts at 0.
        int skip = static_cast<int>(std::clamp<int64_t>(skipBefore_ - first, 0, n));
        if (skip >= n) continue;
        if (skip > 0) pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(skip) * channels);
        pcm.resize(static_cast<size_t>(n - skip) * channels);
        *firstSample = first + skip;
        return true;
    }
    return false;
}

// The container lands on a keyframe at or before `us`, or else at the stream start or byte 0.
// Everything queued or decoded is thrown away, then decoding runs forward so NextFrame's first
// answer is the picture shown at `us`.
bool FfmpegMovie::Seek(int64_t us) {
    us = std::max<int64_t>(us, 0);
    // In the picture stream's own units, rounded down so the seek never lands after `us`.
    AVRational base = format_->streams[videoStream_]->time_base;
    int64_t target = av_rescale_q_rnd(us + startUs_, AV_TIME_BASE_Q, base, AV_ROUND_DOWN);
    int64_t start = av_rescale_q_rnd(startUs_, AV_TIME_BASE_Q, base, AV_ROUND_DOWN);
    if (av_seek_frame(format_, videoStream_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, videoStream_, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0) {
        return false;
    }
    ClearQueues();
    for (auto& [frame, pts] : ready_) av_frame_free(&frame);
    ready_.clear();
    avcodec_flush_buffers(video_);
    if (audio_) {
        avcodec_flush_buffers(audio_);
        swr_init(resampler_);  // drops what the converter still held
    }
    demuxEnded_ = videoFlushed_ = audioFlushed_ = false;
    // Unstamped pictures after the seek are timed from 0 again.
    lastVideoUs_ = -1;
    // nextSample_ matches so that sound without stamps is placed at the seek point.
    skipBefore_ = info_.audioRate ? av_rescale(us, info_.audioRate, 1000000) : 0;
    nextSample_ = skipBefore_;
    // Decode up to the first picture after `us`; the one before it is the picture shown at `us`.
    AVFrame* shown = nullptr;
    int64_t shownUs = 0;
    // Example at 25 fps, seeking to 1,000,000 from a keyframe at 800000: pictures 800000 to
    // 1,000,000 each replace `shown`, 1,040,000 is queued behind it, and NextFrame then gives
    // 1,000,000 and 1,040,000.
    for (;;) {
        AVFrame* frame = av_frame_alloc();
        if (!frame) break;
        if (!Decode(video_, videoQueue_, videoFlushed_, frame)) {
            av_frame_free(&frame);
            break;
        }
        int64_t pts = FrameUs(frame, videoStream_, lastVideoUs_ < 0 ? 0 : lastVideoUs_ + info_.FrameStartUs(1));
        lastVideoUs_ = pts;
        if (pts <= us || !shown) {
            av_frame_free(&shown);
            shown = frame;
            shownUs = pts;
            if (pts <= us) continue;
            break;  // the container put us past `us`: the first picture is the best there is
        }
        ready_.emplace_back(frame, pts);
        break;
    }
    if (shown) ready_.emplace_front(shown, shownUs);
    // False only when not a single picture could be decoded after the seek.
    return !ready_.empty();
}

}  // namespace

std::unique_ptr<MovieDecoder> OpenFfmpegMovie(const SharedBytes& bytes, int maxSide) {
    // Opened on the main thread, which takes the stops.
    const StopSignalsHeldForNewThreads held;
    return OpenedDecoder<FfmpegMovie>(bytes, maxSide);
}

}  // namespace kit
