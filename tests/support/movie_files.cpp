/*
 * Encodes a clip of RGBA frames, plus float sound when there is any, into an in-memory movie
 * through FFmpeg. EncodeMovie picks a container and two encoder names from the format. It opens a
 * video encoder, and an audio one when the clip has samples, on an FfmpegOutput and writes the
 * header. It then feeds pictures converted to YUV by swscale and sound chunks in time order, and
 * Drain moves each encoder's packets into the muxer. Both encoders are flushed before the trailer;
 * any failed step yields an empty vector.
 */
#include "support/movie_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "support/sound_ffmpeg_output.h"

namespace dunro_test {
namespace {

// Only the codec context is freed here; the stream belongs to the format context.
struct Encoder {
    const AVCodec* encoder = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&codec); }
};

bool Drain(AVFormatContext* format, Encoder& e, AVPacket* packet) {
    int r;
    while ((r = avcodec_receive_packet(e.codec, packet)) == 0) {
        // Packets come out in the codec's time base and are rescaled to the stream's, which the
        // muxer may have changed when the header was written.
        av_packet_rescale_ts(packet, e.codec->time_base, e.stream->time_base);
        packet->stream_index = e.stream->index;
        if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
    // EAGAIN (more input wanted) and EOF (flush finished) are the normal ends of draining;
    // anything else is a failure.
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

bool OpenEncoder(AVFormatContext* format, const char* name, Encoder& e) {
    e.encoder = avcodec_find_encoder_by_name(name);
    if (!e.encoder) return false;
    e.stream = avformat_new_stream(format, nullptr);
    e.codec = avcodec_alloc_context3(e.encoder);
    return e.stream && e.codec;
}

}  // namespace

RgbaImage MakeMovieFrame(int w, int h, int index) {
    // Four quadrants whose colours step with the frame number.
    return MakeImage(w, h, [&](int x, int y) {
        // q numbers the quadrants 0 to 3: top-left, top-right, bottom-left, bottom-right.
        int q = (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
        uint8_t r = static_cast<uint8_t>((index * 47 + q * 90) % 256);
        uint8_t g = static_cast<uint8_t>((index * 91 + q * 30 + 60) % 256);
        // & 255 wraps negative values: frame 20 in quadrant 0 gives 255 - 460 = -205, which
        // becomes 51.
        uint8_t b = static_cast<uint8_t>((255 - index * 23 - q * 50) & 255);
        return Rgba{r, g, b, 255};
    });
}

std::vector<uint8_t> EncodeMovie(const MovieClip& clip, MovieFormat format) {
    if (clip.frames.empty()) return {};
    const char* container = "ogg";
    const char* videoName = "libtheora";
    const char* audioName = "libvorbis";
    switch (format) {
        case MovieFormat::kOggTheora: break;
        case MovieFormat::kMp4: container = "mp4", videoName = "mpeg4", audioName = "aac"; break;
        case MovieFormat::kMpg: container = "mpeg", videoName = "mpeg1video", audioName = "mp2"; break;
        case MovieFormat::kAvi: container = "avi", videoName = "mjpeg", audioName = "libmp3lame"; break;
    }
    // The first frame's size is used for the encoder and for every frame's conversion.
    int w = clip.frames[0].w, h = clip.frames[0].h;
    FfmpegOutput out(container);
    if (!out.ok()) return {};
    AVFormatContext* fmt = out.format();
    Encoder video, audio;
    bool withSound = !clip.sound.samples.empty();
    if (!OpenEncoder(fmt, videoName, video)) return {};
    AVCodecContext* vc = video.codec;
    vc->width = w;
    vc->height = h;
    // Motion JPEG takes the full-range YUVJ pixel format.
    AVPixelFormat pixels = format == MovieFormat::kAvi ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    vc->pix_fmt = pixels;
    // The time base is the reciprocal of the rate, so a picture's pts is its index: at 10/1 fps,
    // one tick is 1/10 s.
    vc->time_base = AVRational{clip.fpsDen, clip.fpsNum};
    vc->framerate = AVRational{clip.fpsNum, clip.fpsDen};
    vc->gop_size = clip.keyframeInterval;
    vc->max_b_frames = 0;
    vc->flags |= AV_CODEC_FLAG_QSCALE;
    // Fixed quantiser quality, scaled to lambda by FF_QP2LAMBDA: 10 for Theora, 2 for the rest.
    vc->global_quality = FF_QP2LAMBDA * (format == MovieFormat::kOggTheora ? 10 : 2);
    // Containers that ask for global headers get the codec setup as extradata instead of in the
    // stream.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(vc, video.encoder, nullptr) < 0 || avcodec_parameters_from_context(video.stream->codecpar, vc) < 0) {
        return {};
    }
    video.stream->time_base = vc->time_base;
    video.stream->avg_frame_rate = vc->framerate;
    if (withSound) {
        if (!OpenEncoder(fmt, audioName, audio)) return {};
        AVCodecContext* ac = audio.codec;
        ac->sample_rate = clip.sound.rate;
        av_channel_layout_default(&ac->ch_layout, clip.sound.channels);
        // The encoder's first listed sample format is taken. The fill loop below writes five
        // formats and marks any other as a failure.
        ac->sample_fmt = audio.encoder->sample_fmts ? audio.encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        if (format == MovieFormat::kOggTheora) {
            ac->flags |= AV_CODEC_FLAG_QSCALE;  // Vorbis by quality suits every rate and layout
            ac->global_quality = FF_QP2LAMBDA * 5;
        } else {
            ac->bit_rate = 128000;
        }
        // A time base of one sample makes an audio frame's pts its first sample index.
        ac->time_base = AVRational{1, clip.sound.rate};
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ac, audio.encoder, nullptr) < 0 || avcodec_parameters_from_context(audio.stream->codecpar, ac) < 0) {
            return {};
        }
        audio.stream->time_base = ac->time_base;
    }
    if (avformat_write_header(fmt, nullptr) < 0) return {};

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, pixels, SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool ok = packet && frame && sws;
    // Pictures and sound are written in time order so the muxers interleave them.
    int64_t soundAt = 0, soundFrames = withSound ? clip.sound.Frames() : 0;
    // Encoders with a fixed frame size must get exactly that many samples per frame except the
    // last; 1024 is used when any size is accepted.
    int soundChunk = withSound && audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024;
    auto writeSoundUntil = [&](double seconds, bool all) {
        // With `all` false, this writes sound until soundAt reaches the given time. Frame 3 at 10
        // fps and 22050 Hz writes up to sample 6615, overshooting by less than one chunk.
        while (ok && withSound && soundAt < soundFrames && (all || soundAt < seconds * clip.sound.rate)) {
            AVCodecContext* ac = audio.codec;
            int n = static_cast<int>(std::min<int64_t>(soundChunk, soundFrames - soundAt));
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = ac->sample_fmt;
            frame->sample_rate = ac->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &ac->ch_layout);
            frame->pts = soundAt;
            if (av_frame_get_buffer(frame, 0) < 0) {
                ok = false;
                break;
            }
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < clip.sound.channels; ++c) {
                    float v = clip.sound.At(soundAt + i, c);
                    // The float is rounded and clamped to 16 bits for the integer formats: 1.0
                    // gives 32767 and -2.0 gives -32768. S32P widens it by 65536.
                    int16_t s = static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
                    switch (ac->sample_fmt) {
                        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->extended_data[c])[i] = v; break;
                        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[i * clip.sound.channels + c] = v; break;
                        case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->extended_data[c])[i] = s; break;
                        case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[i * clip.sound.channels + c] = s; break;
                        case AV_SAMPLE_FMT_S32P:
                            reinterpret_cast<int32_t*>(frame->extended_data[c])[i] = static_cast<int32_t>(s) * 65536;
                            break;
                        default: ok = false; break;
                    }
                }
            }
            ok = ok && avcodec_send_frame(ac, frame) >= 0 && Drain(fmt, audio, packet);
            soundAt += n;
        }
    };
    for (size_t i = 0; ok && i < clip.frames.size(); ++i) {
        // Sound reaching each picture's time goes out before the picture, so the muxer's input
        // stays close to time order.
        writeSoundUntil(static_cast<double>(i) * clip.fpsDen / clip.fpsNum, false);
        av_frame_unref(frame);
        frame->format = pixels;
        frame->width = w;
        frame->height = h;
        if (av_frame_get_buffer(frame, 0) < 0) {
            ok = false;
            break;
        }
        const uint8_t* src[1] = {clip.frames[i].px.data()};
        // The source is read as tightly packed RGBA, four bytes per pixel.
        int stride[1] = {w * 4};
        sws_scale(sws, src, stride, 0, h, frame->data, frame->linesize);
        frame->pts = static_cast<int64_t>(i);
        ok = avcodec_send_frame(vc, frame) >= 0 && Drain(fmt, video, packet);
    }
    // Sound left after the last picture is written in full.
    writeSoundUntil(0, true);
    if (ok) {
        // A null frame starts the encoder's flush; the drain then takes the delayed packets until
        // EOF.
        avcodec_send_frame(vc, nullptr);
        ok = Drain(fmt, video, packet);
    }
    if (ok && withSound) {
        avcodec_send_frame(audio.codec, nullptr);
        ok = Drain(fmt, audio, packet);
    }
    std::vector<uint8_t> result;
    // The trailer completes the container before its bytes are taken; otherwise the result stays
    // empty.
    if (ok && av_write_trailer(fmt) >= 0) result = out.TakeBytes();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return result;
}

}  // namespace dunro_test
