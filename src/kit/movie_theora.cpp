// Ogg Theora movies with optional Vorbis sound. The whole file is demultiplexed once at open into
// the packets of the first Theora stream and of the first Vorbis stream; seeking then means
// finding the keyframe before the wanted frame (and the sound packet before the wanted sample)
// and decoding forward from there.
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "kit/movie_decoder.h"

namespace kit {
namespace {

struct Packet {
    size_t offset;
    size_t size;
};

// All packets of one stream copied end to end into one buffer; `packets` keeps stream order, so an
// index is a packet's position in the stream.
struct PacketList {
    std::vector<uint8_t> bytes;
    std::vector<Packet> packets;
    void Add(const ogg_packet& op) {
        packets.push_back({bytes.size(), static_cast<size_t>(op.bytes)});
        bytes.insert(bytes.end(), op.packet, op.packet + op.bytes);
    }
    // The result points into `bytes` and stays valid only until the next Add; numbers continue
    // after the three headers, and no granule position is given.
    ogg_packet Get(size_t i) {
        ogg_packet op{};
        op.packet = bytes.data() + packets[i].offset;
        op.bytes = static_cast<long>(packets[i].size);
        op.granulepos = -1;
        op.packetno = static_cast<ogg_int64_t>(i) + 3;
        return op;
    }
};

enum class StreamKind { kUnknown, kTheora, kVorbis, kIgnored };

// Per Ogg serial number: its reassembly state, what its first packet showed it to be, and how many
// headers it has taken.
struct OggStream {
    ogg_stream_state state;
    StreamKind kind = StreamKind::kUnknown;
    int headers = 0;
};

uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

class TheoraMovie : public MovieDecoder {
public:
    ~TheoraMovie() override;
    bool Open(const SharedBytes& bytes, int maxSide);
    bool NextFrame(int64_t* ptsUs) override;
    void ConvertFrame(uint8_t* rgba) override;
    bool NextAudio(std::vector<float>& pcm, int64_t* firstSample) override;
    bool Seek(int64_t us) override;

private:
    bool Demux(const SharedBytes& bytes);
    void HandlePacket(OggStream& s, ogg_packet& op);

    th_info ti_{};
    th_comment tc_{};
    th_setup_info* setup_ = nullptr;
    th_dec_ctx* video_ = nullptr;
    bool theoraFound_ = false;
    bool theoraBroken_ = false;
    PacketList frames_;
    // Ascending, since packets are pushed in stream order; Seek's binary search relies on that.
    std::vector<int64_t> keyframes_;  // indexes of keyframe packets
    int64_t nextFrame_ = 0;   // packet decoded by the next NextFrame
    int64_t wantedFrame_ = 0;  // after a seek: frames before it are decoded but not shown

    vorbis_info vi_{};
    vorbis_comment vc_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    bool vorbisFound_ = false;
    bool vorbisReady_ = false;
    PacketList sound_;
    // Ascending too; entry n counts the samples that packets 0 to n produce.
    std::vector<int64_t> soundEnds_;  // sample index after each sound packet
    int64_t soundGranule_ = 0;        // of the last sound page: where the sound really ends
    int64_t soundTotal_ = 0;
    size_t nextSound_ = 0;
    int64_t soundPos_ = 0;   // index of the next sample the decoder gives
    int64_t soundSkip_ = 0;  // samples still to drop after a seek
    std::vector<float> wide_;
};

TheoraMovie::~TheoraMovie() {
    if (video_) th_decode_free(video_);
    if (setup_) th_setup_free(setup_);
    th_comment_clear(&tc_);
    th_info_clear(&ti_);
    if (vorbisReady_) {
        vorbis_block_clear(&vb_);
        vorbis_dsp_clear(&vd_);
    }
    vorbis_comment_clear(&vc_);
    vorbis_info_clear(&vi_);
}

// The first packet of a new stream sets its kind from the identification header's signature; only
// the first Theora and the first Vorbis stream are kept. Empty packets pass only for Theora, where
// they are stored as frames that repeat the picture.
void TheoraMovie::HandlePacket(OggStream& s, ogg_packet& op) {
    if (op.bytes <= 0 && s.kind != StreamKind::kTheora) return;
    if (s.kind == StreamKind::kUnknown) {
        bool theora = op.bytes >= 7 && op.packet[0] == 0x80 && std::memcmp(op.packet + 1, "theora", 6) == 0;
        bool vorbis = op.bytes >= 7 && op.packet[0] == 0x01 && std::memcmp(op.packet + 1, "vorbis", 6) == 0;
        if (theora && !theoraFound_) {
            s.kind = StreamKind::kTheora;
            theoraFound_ = true;
        } else if (vorbis && !vorbisFound_) {
            s.kind = StreamKind::kVorbis;
            vorbisFound_ = true;
        } else {
            s.kind = StreamKind::kIgnored;
        }
    }
    if (s.kind == StreamKind::kTheora && !theoraBroken_) {
        if (s.headers < 3) {
            // Theora headers have the high bit of the first byte set; any other packet before all
            // three are read, or a header the library refuses, makes the stream unusable.
            if (op.bytes > 0 && (op.packet[0] & 0x80) && th_decode_headerin(&ti_, &tc_, &setup_, &op) > 0) {
                ++s.headers;
            } else {
                theoraBroken_ = true;
            }
            return;
        }
        if (op.bytes > 0 && (op.packet[0] & 0x80)) return;  // a stray header
        // The keyframe index is taken before Add, so it equals the packet's position.
        if (th_packet_iskeyframe(&op) == 1) keyframes_.push_back(static_cast<int64_t>(frames_.packets.size()));
        frames_.Add(op);
    } else if (s.kind == StreamKind::kVorbis) {
        if (s.headers < 3) {
            if (vorbis_synthesis_headerin(&vi_, &vc_, &op) == 0) {
                ++s.headers;
            } else {
                // A bad Vorbis header frees the slot, so a later Vorbis stream can be taken
                // instead.
                s.kind = StreamKind::kIgnored;
                vorbisFound_ = false;
            }
            return;
        }
        if (op.packet[0] & 1) return;  // a stray header
        sound_.Add(op);
    }
}

// Feeds the file to libogg in chunks of up to 64 KiB and hands each page to its stream; pages of a
// serial never seen on a beginning-of-stream page are skipped. The loop ends once all bytes are
// fed and no whole page is left.
bool TheoraMovie::Demux(const SharedBytes& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::map<int, OggStream> streams;
    size_t at = 0, size = bytes->size();
    for (;;) {
        ogg_page page;
        int r = ogg_sync_pageout(&sync, &page);
        if (r == 0) {
            if (at >= size) break;
            size_t n = std::min<size_t>(size - at, 65536);
            char* buf = ogg_sync_buffer(&sync, static_cast<long>(n));
            if (!buf) break;
            std::memcpy(buf, bytes->data() + at, n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            at += n;
            continue;
        }
        if (r < 0) continue;  // bytes skipped while looking for the next page
        int serial = ogg_page_serialno(&page);
        auto it = streams.find(serial);
        if (it == streams.end()) {
            if (!ogg_page_bos(&page)) continue;
            it = streams.emplace(serial, OggStream{}).first;
            ogg_stream_init(&it->second.state, serial);
        }
        OggStream& s = it->second;
        if (s.kind == StreamKind::kIgnored || ogg_stream_pagein(&s.state, &page) != 0) continue;
        // Each later Vorbis page overwrites it, so it ends as the last page's granule position.
        if (s.kind == StreamKind::kVorbis && ogg_page_granulepos(&page) > 0) soundGranule_ = ogg_page_granulepos(&page);
        ogg_packet op;
        int pr;
        while ((pr = ogg_stream_packetout(&s.state, &op)) != 0) {
            // A negative result marks a gap; the loop goes on to the next packet.
            if (pr > 0) HandlePacket(s, op);
        }
    }
    for (auto& [serial, s] : streams) ogg_stream_clear(&s.state);
    ogg_sync_clear(&sync);
    // setup_ is only set by the third Theora header, so success needs all three plus at least one
    // picture packet.
    return theoraFound_ && !theoraBroken_ && setup_ != nullptr && !frames_.packets.empty();
}

bool TheoraMovie::Open(const SharedBytes& bytes, int maxSide) {
    th_info_init(&ti_);
    th_comment_init(&tc_);
    vorbis_info_init(&vi_);
    vorbis_comment_init(&vc_);
    if (!Demux(bytes)) return false;
    // Check sizes before the decoder allocates its frame buffers.
    if (ti_.pic_width < 1 || ti_.pic_height < 1 || ti_.pic_width > static_cast<unsigned>(maxSide) ||
        ti_.pic_height > static_cast<unsigned>(maxSide) || ti_.frame_width > kMaxMovieSide + 16 ||
        ti_.frame_height > kMaxMovieSide + 16 || ti_.pic_x + ti_.pic_width > ti_.frame_width ||
        ti_.pic_y + ti_.pic_height > ti_.frame_height) {
        // Theora frames are whole 16-pixel blocks, hence the 16 over the side limit; the picture
        // must lie inside the frame, since ConvertFrame reads it at pic_x and pic_y.
        return false;
    }
    if (ti_.pixel_fmt != TH_PF_420 && ti_.pixel_fmt != TH_PF_422 && ti_.pixel_fmt != TH_PF_444) return false;
    if (ti_.fps_numerator == 0 || ti_.fps_denominator == 0) return false;
    double fps = static_cast<double>(ti_.fps_numerator) / ti_.fps_denominator;
    if (fps < 0.1 || fps > 1000) return false;
    if (keyframes_.empty() || keyframes_.front() != 0) {
        // Pictures before the first keyframe cannot be shown; start at it.
        if (keyframes_.empty()) return false;
        // Example: keyframes {3, 33} become {0, 30} and packets 0 to 2 leave the list; their bytes
        // stay, as later offsets point past them.
        int64_t skip = keyframes_.front();
        frames_.packets.erase(frames_.packets.begin(), frames_.packets.begin() + skip);
        for (auto& k : keyframes_) k -= skip;
    }
    video_ = th_decode_alloc(&ti_, setup_);
    if (!video_) return false;
    info_.width = static_cast<int>(ti_.pic_width);
    info_.height = static_cast<int>(ti_.pic_height);
    info_.fpsNum = static_cast<int>(std::min<ogg_uint32_t>(ti_.fps_numerator, 0x7FFFFFFF));
    info_.fpsDen = static_cast<int>(std::min<ogg_uint32_t>(ti_.fps_denominator, 0x7FFFFFFF));
    info_.frameCount = static_cast<int64_t>(frames_.packets.size());
    // The end of the last frame; the sound may extend it below.
    info_.durationUs = info_.FrameStartUs(info_.frameCount);

    if (vorbisFound_ && vi_.channels >= 1 && vi_.channels <= 8 && vi_.rate >= kMinSoundRate &&
        vi_.rate <= kMaxSoundRate && !sound_.packets.empty() && vorbis_synthesis_init(&vd_, &vi_) == 0) {
        vorbis_block_init(&vd_, &vb_);
        vorbisReady_ = true;
        // Each packet gives the overlap of its block with the one before (nothing for the first).
        int64_t total = 0;
        long previous = 0;
        for (size_t i = 0; i < sound_.packets.size(); ++i) {
            ogg_packet op = sound_.Get(i);
            long block = vorbis_packet_blocksize(&vi_, &op);
            if (block > 0) {
                // Example: blocks of 256 then 2048 samples give (256 + 2048) / 4 = 576 new
                // samples; a packet whose block size cannot be read adds nothing.
                if (previous > 0) total += (previous + block) / 4;
                previous = block;
            }
            soundEnds_.push_back(total);
        }
        // The last page's granule position cuts the padding of the final block.
        if (soundGranule_ > 0 && soundGranule_ < total) total = soundGranule_;
        soundTotal_ = total;
        if (total > 0) {
            info_.audioRate = static_cast<int>(vi_.rate);
            info_.audioChannels = std::min(vi_.channels, 2);
            // Example: 441000 samples at 44100 Hz make the movie last at least 10,000,000 us.
            info_.durationUs = std::max(info_.durationUs, total * 1000000 / info_.audioRate);
        }
    }
    return true;
}

// Every packet from nextFrame_ goes to the decoder, since each picture builds on the one before;
// those before wantedFrame_ are decoded but not returned. The time given is the frame's start from
// its index.
bool TheoraMovie::NextFrame(int64_t* ptsUs) {
    while (nextFrame_ < info_.frameCount) {
        ogg_packet op = frames_.Get(static_cast<size_t>(nextFrame_));
        ogg_int64_t granule = 0;
        th_decode_packetin(video_, &op, &granule);  // a damaged packet keeps the previous picture
        int64_t index = nextFrame_++;
        if (index < wantedFrame_) continue;
        *ptsUs = info_.FrameStartUs(index);
        return true;
    }
    return false;
}

void TheoraMovie::ConvertFrame(uint8_t* rgba) {
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(video_, planes) != 0) return;
    // Chroma positions are halved across and down for 4:2:0, only across for 4:2:2, and not at all
    // for 4:4:4.
    int xs = ti_.pixel_fmt != TH_PF_444 ? 1 : 0, ys = ti_.pixel_fmt == TH_PF_420 ? 1 : 0;
    int px = static_cast<int>(ti_.pic_x), py = static_cast<int>(ti_.pic_y);
    for (int y = 0; y < info_.height; ++y) {
        const uint8_t* Y = planes[0].data + static_cast<ptrdiff_t>(py + y) * planes[0].stride;
        const uint8_t* U = planes[1].data + static_cast<ptrdiff_t>((py + y) >> ys) * planes[1].stride;
        const uint8_t* V = planes[2].data + static_cast<ptrdiff_t>((py + y) >> ys) * planes[2].stride;
        uint8_t* out = rgba + static_cast<size_t>(y) * info_.width * 4;
        for (int x = 0; x < info_.width; ++x) {
            // ITU-R BT.601, studio range.
            int c = 298 * (Y[px + x] - 16);
            int d = U[(px + x) >> xs] - 128, e = V[(px + x) >> xs] - 128;
            // Fixed point with 8 fraction bits, +128 rounding. Example: Y 235 with U and V at 128
            // gives c = 65262 and (65262 + 128) >> 8 = 255 in all three channels, white.
            out[x * 4] = Clamp255((c + 409 * e + 128) >> 8);
            out[x * 4 + 1] = Clamp255((c - 100 * d - 208 * e + 128) >> 8);
            out[x * 4 + 2] = Clamp255((c + 516 * d + 128) >> 8);
            out[x * 4 + 3] = 255;
        }
    }
}

// Feeds one packet at a time and returns once some samples survive the seek skip and the end trim;
// packets that only prime the decoder or fall wholly before the wanted sample make it loop on.
bool TheoraMovie::NextAudio(std::vector<float>& pcm, int64_t* firstSample) {
    if (!info_.audioRate) return false;
    int fileChannels = vi_.channels, channels = info_.audioChannels;
    while (nextSound_ < sound_.packets.size()) {
        ogg_packet op = sound_.Get(nextSound_++);
        if (vorbis_synthesis(&vb_, &op) == 0) vorbis_synthesis_blockin(&vd_, &vb_);
        float** out = nullptr;
        int n = vorbis_synthesis_pcmout(&vd_, &out);
        if (n <= 0) continue;
        int skip = static_cast<int>(std::min<int64_t>(soundSkip_, n));
        // The clamp cuts samples past soundTotal_, the padding of the final block.
        int keep = static_cast<int>(std::clamp<int64_t>(soundTotal_ - (soundPos_ + skip), 0, n - skip));
        int64_t first = soundPos_ + skip;
        soundSkip_ -= skip;
        soundPos_ += n;
        if (keep > 0) {
            pcm.resize(static_cast<size_t>(keep) * channels);
            // Mono and stereo are copied straight into interleaved order; wider sound is
            // interleaved into wide_ at full width first and handed to DownmixToStereo.
            if (fileChannels <= 2) {
                for (int i = 0; i < keep; ++i) {
                    for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = out[c][skip + i];
                }
            } else {
                wide_.resize(static_cast<size_t>(keep) * fileChannels);
                for (int i = 0; i < keep; ++i) {
                    for (int c = 0; c < fileChannels; ++c) wide_[static_cast<size_t>(i) * fileChannels + c] = out[c][skip + i];
                }
                DownmixToStereo(wide_.data(), fileChannels, false, pcm.data(), keep);
            }
        }
        // All n samples are consumed, skipped and trimmed ones too, so soundPos_ stays the index
        // of the decoder's next sample.
        vorbis_synthesis_read(&vd_, n);
        if (keep > 0) {
            *firstSample = first;
            return true;
        }
    }
    return false;
}

bool TheoraMovie::Seek(int64_t us) {
    us = std::max<int64_t>(us, 0);
    // Times past the end clamp to the last frame.
    int64_t frame = std::clamp<int64_t>(info_.FrameAt(us), 0, info_.frameCount - 1);
    auto key = std::upper_bound(keyframes_.begin(), keyframes_.end(), frame);
    // Example: keyframes {0, 30, 60} and frame 45: upper_bound points at 60, so decoding restarts
    // at 30 and frames 30 to 44 are decoded unseen.
    nextFrame_ = key == keyframes_.begin() ? 0 : *(key - 1);
    wantedFrame_ = frame;
    if (info_.audioRate) {
        int64_t sample = us * info_.audioRate / 1000000;
        // Packet n gives samples [ends[n-1], ends[n]); after a restart the packet before it only
        // primes the decoder.
        auto n = std::upper_bound(soundEnds_.begin(), soundEnds_.end(), sample) - soundEnds_.begin();
        vorbis_synthesis_restart(&vd_);
        if (static_cast<size_t>(n) >= soundEnds_.size()) {
            // At or past the end of the sound, no packet is left to decode.
            nextSound_ = sound_.packets.size();
        } else {
            size_t start = n > 0 ? static_cast<size_t>(n - 1) : 0;
            nextSound_ = start;
            soundPos_ = n > 0 ? soundEnds_[start] : 0;
            // Example: ends {0, 576, 1600} and sample 1000: n is 2, decoding starts at packet 1
            // with soundPos_ 576, and 424 samples are skipped, so the first sample given is 1000.
            soundSkip_ = std::max<int64_t>(0, sample - soundPos_);
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<MovieDecoder> OpenTheoraMovie(const SharedBytes& bytes, int maxSide) {
    return OpenedDecoder<TheoraMovie>(bytes, maxSide);
}

}  // namespace kit
