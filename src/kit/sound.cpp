// Sound handles: loading, voices and their loop points, volume and frequency. A handle owns its
// voices; each voice is a mixer input reading the shared data through its own decoder and its own
// resampler. The mixer thread reads the handle's settings with the mixer lock held, so every change
// made here takes that lock too.
#include "kit/sound.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "kit/audio_mixer.h"
#include "kit/decoder_common.h"
#include "kit/handle_table.h"
#include "kit/kit_internal.h"

namespace kit {
namespace {

// Kind id under which every sound handle is registered, looked up and released in the handle
// table.
constexpr int kKindSound = 6;
// NewRecord clamps the requested voice count into 1..kMaxVoices, so asking for 0 voices gives 1
// and asking for 100 gives 32.
constexpr int kMaxVoices = 32;
// Sounds whose decoded samples would pass this many floats (256 MB) are decoded while they play.
constexpr int64_t kMaxDecodedFloats = int64_t(64) << 20;
// Largest run of frames Pull asks a decoder for at once; scratch_ holds this many frames of two
// channels.
constexpr int kPullFrames = 512;

// Shared through shared_ptr<const>, so the handle and every duplicate read the same data and none
// may change it after load. length counts frames (samples per channel), and pcm is interleaved,
// length * channels floats long.
struct SoundData {
    int channels = 1;
    int rate = 0;
    int64_t length = 0;
    EmbeddedLoop loop;
    std::vector<float> pcm;  // decoded at load; empty when decoded while playing
    SharedBytes bytes;       // the file, when decoded while playing
};

// Reads samples decoded at load.
class PcmDecoder : public SoundDecoder {
public:
    // Copies the shape of the data so this reader reports channels, rate and length the same way a
    // file decoder does.
    explicit PcmDecoder(std::shared_ptr<const SoundData> data) : data_(std::move(data)) {
        channels_ = data_->channels;
        rate_ = data_->rate;
        length_ = data_->length;
    }
    int Read(float* out, int frames) override {
        // The copy starts at pos_ * channels_ because pcm is interleaved. With length 1000, pos
        // 900 and 512 asked, n is 100; at the end n is 0, which Pull reads as the data running
        // out.
        int n = static_cast<int>(std::clamp<int64_t>(length_ - pos_, 0, frames));
        std::memcpy(out, data_->pcm.data() + pos_ * channels_, sizeof(float) * static_cast<size_t>(n) * channels_);
        pos_ += n;
        return n;
    }
    bool Seek(int64_t frame) override {
        // The length itself is a valid target (the end), so a seek to the very end succeeds and
        // the next Read returns 0.
        if (frame < 0 || frame > length_) return false;
        pos_ = frame;
        return true;
    }

private:
    std::shared_ptr<const SoundData> data_;
    int64_t pos_ = 0;
};

struct SoundRecord;

// A mixer input whose frames come through its resampler, which calls Pull as its FrameSource. The
// public fields are shared with the mixer thread and are touched only with the mixer lock held.
class SoundVoice : public MixerInput, public FrameSource {
public:
    explicit SoundVoice(SoundRecord* owner) : owner_(owner) {}
    bool Mix(float* out, int frames) override;
    int Pull(float* left, float* right, int64_t* positions, int n, bool* ended) override;
    int64_t Position() const;
    // After the loop points changed: frames pulled ahead on the old course are pulled again.
    void FollowNewCourse();

    bool active = false;
    bool loop = false;
    uint64_t serial = 0;      // start order: the oldest voice is the first one
    int64_t pendingSeek = -1;  // done by the mixer thread, which owns the decoder while active
    std::unique_ptr<SoundDecoder> reader;
    std::unique_ptr<Resampler> resampler;
    // While false, the next Mix starts its gain ramp at the target instead of at the last block's
    // gain, so a restarted voice does not glide from the volume of its previous playback.
    bool gainSet = false;

private:
    SoundRecord* owner_;
    // Frame the reader gives next. It can be ahead of the resampler's position by the frames the
    // resampler has already pulled.
    int64_t readPos_ = 0;
    // Loop jumps taken since the last frame was delivered; Pull stops the voice after two in a
    // row.
    int emptyJumps_ = 0;
    float gain_ = 0;
    float scratch_[2 * kPullFrames];
};

// One per handle. Its voices keep a raw pointer back to it, and it owns them, so they cannot
// outlive it.
struct SoundRecord {
    std::shared_ptr<const SoundData> data;
    int ownRate = 0;
    int frequency = 0;
    int volume = 255;
    int64_t loopBack = 0;  // samples
    int64_t loopEnd = 0;   // samples; 0 = the end
    int64_t position = 0;  // the handle's position while no voice plays
    std::vector<std::unique_ptr<SoundVoice>> voices;
    std::unique_ptr<SoundDecoder> spareDecoder;  // the one opened at load, for the first voice
};

int g_loadDataType = 0;
bool g_ignoreLoopInfo = false;
uint64_t g_voiceSerial = 0;

// ---- A voice's course through the sound --------------------------------------------------------

int64_t LoopEnd(const SoundRecord& r) {
    // A loop end of 0 or at or past the length means the length: with length 1000, loopEnd 1200
    // gives 1000.
    int64_t len = r.data->length;
    return r.loopEnd > 0 && r.loopEnd < len ? r.loopEnd : len;
}

// A loop-back point at or past the effective loop end falls back to 0: with loop end 800, loopBack
// 900 gives 0.
int64_t LoopBack(const SoundRecord& r) { return r.loopBack > 0 && r.loopBack < LoopEnd(r) ? r.loopBack : 0; }

// True when a voice about to read `pos` must jump back (looping) or stop. A voice that was placed
// beyond the loop end plays on to the end of the sound before it loops.
bool AtTurn(const SoundRecord& r, int64_t pos, bool loop) {
    // A voice that is not looping turns only at the length, never at the loop end.
    if (pos >= r.data->length) return true;
    return loop && pos == LoopEnd(r);
}

int64_t ReadLimit(const SoundRecord& r, int64_t pos, bool loop) {
    // A looping voice before the loop end may read only up to it. One already past it reads to the
    // length, matching AtTurn.
    int64_t end = LoopEnd(r);
    return loop && pos < end ? end : r.data->length;
}

// The frame a voice plays after `pos`; *ends when it plays none.
int64_t NextOnCourse(const SoundRecord& r, int64_t pos, bool loop, bool* ends) {
    // With length 1000, loop end 800, loop back 100 and looping, pos 799 gives 100. Not looping,
    // pos 999 gives 1000 and sets *ends.
    int64_t next = pos + 1;
    if (!AtTurn(r, next, loop)) return next;
    if (!loop) *ends = true;
    return loop ? LoopBack(r) : r.data->length;
}

// Fills planar left/right with up to n frames and gives the source frame of each, following the
// loop course. It returns the count given and sets *ended when the voice stops. For mono data only
// left is written.
int SoundVoice::Pull(float* left, float* right, int64_t* positions, int n, bool* ended) {
    const SoundRecord& r = *owner_;
    int channels = r.data->channels;
    int given = 0;
    while (given < n) {
        if (AtTurn(r, readPos_, loop)) {
            // Two turns in a row without a frame between them: the data cannot be read; stop
            // rather than spin.
            if (!loop || emptyJumps_ >= 2) {
                *ended = true;
                break;
            }
            int64_t back = LoopBack(r);
            if (!reader->Seek(back)) {
                *ended = true;
                break;
            }
            readPos_ = back;
            ++emptyJumps_;
            continue;
        }
        // Bounded by what is still wanted, the frames up to the read limit, and the scratch size.
        // With n 300, readPos_ 700 and limit 800, want is 100.
        int want = static_cast<int>(std::min<int64_t>({n - given, ReadLimit(r, readPos_, loop) - readPos_, kPullFrames}));
        // The min keeps a decoder that reports more than asked from pushing positions past what
        // was copied.
        int got = std::min(reader->Read(scratch_, want), want);
        if (got <= 0) {
            // The data ends before the length its header gave: turn here.
            if (!loop) {
                *ended = true;
                break;
            }
            // Moving to the limit makes the next pass take the turn. emptyJumps_ is not reset
            // here, so data that keeps failing stops the voice after two jumps.
            readPos_ = ReadLimit(r, readPos_, loop);
            if (!AtTurn(r, readPos_, loop)) readPos_ = r.data->length;
            continue;
        }
        if (channels == 1) {
            std::memcpy(left + given, scratch_, sizeof(float) * got);
        } else {
            for (int i = 0; i < got; ++i) {
                left[given + i] = scratch_[i * 2];
                right[given + i] = scratch_[i * 2 + 1];
            }
        }
        // The resampler reports its position and its lookahead from these source frames, and
        // FollowNewCourse compares against them.
        for (int i = 0; i < got; ++i) positions[given + i] = readPos_ + i;
        readPos_ += got;
        given += got;
        // A frame was delivered, so turns are counted again from zero.
        emptyJumps_ = 0;
    }
    return given;
}

// Called on the mixer thread with the mixer lock held. A false return comes with active cleared.
bool SoundVoice::Mix(float* out, int frames) {
    if (!active) return false;
    const SoundData& d = *owner_->data;
    if (pendingSeek >= 0) {
        // Seeks are done here because the mixer thread owns the reader while the voice is active.
        // The target is clamped to the length.
        int64_t to = std::min(pendingSeek, d.length);
        pendingSeek = -1;
        // At the very end there is nothing to seek to: the first pull turns or stops.
        if (to < d.length && !reader->Seek(to)) {
            active = false;
            owner_->position = 0;
            return false;
        }
        readPos_ = to;
        emptyJumps_ = 0;
        // The resampler drops what it buffered and restarts its position at the new frame.
        resampler->Reset(d.channels, to);
    }
    // Render moves the gain from the previous block's gain to the current target across this
    // block, so a volume change is spread over it.
    float target = SoundVolumeGain(owner_->volume, OldVolumeCurveLocked());
    float from = gainSet ? gain_ : target;
    // Source frames per output frame: a 44100 Hz sound at 48 kHz steps 0.91875.
    resampler->Render(*this, static_cast<double>(owner_->frequency) / kMixRate, from, target, out, frames);
    gain_ = target;
    gainSet = true;
    if (resampler->Finished()) {
        // Chosen: a sound that played to its end starts from the beginning next time.
        active = false;
        owner_->position = 0;
        return false;
    }
    return true;
}

int64_t SoundVoice::Position() const {
    // A pending seek is reported as the position, because the resampler still holds the old one
    // until the next Mix.
    int64_t p = pendingSeek >= 0 ? pendingSeek : resampler->Position();
    return std::clamp<int64_t>(p, 0, owner_->data->length);
}

// Runs under the mixer lock after a loop point changed. It walks the resampler's lookahead along
// the new course from its current position. If any frame, or the reader's next frame, differs from
// what the new course gives, the lookahead is dropped and the reader seeks to the new next frame.
// Voices with a pending seek are skipped, since that seek resets everything anyway.
void SoundVoice::FollowNewCourse() {
    if (!active || pendingSeek >= 0) return;
    const SoundRecord& r = *owner_;
    int64_t expected = resampler->Position();
    bool ends = false, stale = false;
    int ahead = resampler->LookaheadCount();
    for (int i = 0; i < ahead && !stale; ++i) {
        expected = NextOnCourse(r, expected, loop, &ends);
        stale = ends || resampler->LookaheadPosition(i) != expected;
    }
    if (!stale) {
        // The frame the reader gives next must be the one that follows as well.
        expected = NextOnCourse(r, expected, loop, &ends);
        bool readerEnds = resampler->LookaheadEnds();
        // At a turn, the frame the reader actually delivers next is the loop-back point, or none
        // when not looping.
        int64_t readerNext = AtTurn(r, readPos_, loop) ? (loop ? LoopBack(r) : r.data->length) : readPos_;
        // Stale when exactly one of the two courses ends, or when both go on to different frames.
        stale = readerEnds != ends || (!ends && readerNext != expected);
    }
    if (!stale) return;
    resampler->DropLookahead();
    ends = false;
    int64_t next = NextOnCourse(r, resampler->Position(), loop, &ends);
    // When the new course ends right after the current frame, or the seek fails, readPos_ goes to
    // the length so the next Pull ends the voice.
    readPos_ = ends || !reader->Seek(next) ? r.data->length : next;
    emptyJumps_ = 0;
}

// ---- Handles ------------------------------------------------------------------------------------

void ReleaseSoundRecord(void* record) {
    // Release callback of the sound kind, run by the handle table. Voices are detached under the
    // lock before the delete so the mixer cannot be inside one of them when it is freed.
    auto* rec = static_cast<SoundRecord*>(record);
    {
        // A released sound stops first; the mixer never sees its voices again.
        auto lock = LockMixer();
        for (auto& v : rec->voices) {
            if (v->active) {
                v->active = false;
                DetachInputLocked(v.get());
            }
        }
    }
    delete rec;
}

// Called before every allocation so the kind and its release callback are in place.
void EnsureSoundKind() { HandleRegisterKind(kKindSound, HandleKindInfo{"Sound", 32768, ReleaseSoundRecord}); }

SoundRecord* LookupSound(int handle) { return static_cast<SoundRecord*>(HandleLookup(handle, kKindSound)); }

// The active voice with the smallest serial, that is the one started or restarted longest ago;
// nullptr when none plays.
SoundVoice* OldestActive(SoundRecord& rec) {
    SoundVoice* oldest = nullptr;
    for (auto& v : rec.voices) {
        if (v->active && (!oldest || v->serial < oldest->serial)) oldest = v.get();
    }
    return oldest;
}

// The frequency starts at the own rate, and all voices are created now. Each voice gets its reader
// and resampler only when DxPlaySound first starts it.
int NewRecord(std::shared_ptr<const SoundData> data, int voices, std::unique_ptr<SoundDecoder> spare) {
    auto* rec = new SoundRecord;
    rec->data = std::move(data);
    rec->ownRate = rec->data->rate;
    rec->frequency = rec->ownRate;
    rec->spareDecoder = std::move(spare);
    voices = std::clamp(voices, 1, kMaxVoices);
    for (int i = 0; i < voices; ++i) rec->voices.push_back(std::make_unique<SoundVoice>(rec));
    EnsureSoundKind();
    return HandleAllocate(kKindSound, rec);  // on failure the table releases the record
}

int LoadSound(const SharedBytes& bytes, bool streamed, int voices) {
    // Returns -1 after shut-down, for data no decoder opens, when streamed data fails its probe,
    // when nothing decodes, or when memory runs out.
    if (St().shutDown) return -1;
    try {
        std::unique_ptr<SoundDecoder> dec = OpenSoundDecoder(bytes);
        if (!dec) return -1;
        auto data = std::make_shared<SoundData>();
        data->channels = dec->Channels();
        data->rate = dec->Rate();
        data->length = dec->Length();
        data->loop = dec->Loop();
        // A 3-minute stereo sound at 44100 Hz is about 15.9 million floats, under the limit of
        // about 67 million, so it is decoded at load.
        if (data->length * data->channels > kMaxDecodedFloats) streamed = true;
        if (!streamed) {
            data->pcm.resize(static_cast<size_t>(data->length * data->channels));
            int64_t got = 0;
            while (got < data->length) {
                // Decoded in chunks of at most 65536 frames.
                int want = static_cast<int>(std::min<int64_t>(data->length - got, 65536));
                int n = dec->Read(data->pcm.data() + got * data->channels, want);
                if (n <= 0) break;
                got += std::min(n, want);
            }
            if (got == 0) return -1;
            // When the data ends early, the length shrinks to what decoded, so positions and
            // lengths agree with pcm.
            if (got < data->length) {
                data->length = got;
                data->pcm.resize(static_cast<size_t>(got * data->channels));
                data->pcm.shrink_to_fit();
            }
            // Decoded sounds need no file decoder; passing a null spare makes MakeReader hand out
            // PcmDecoders.
            dec.reset();
        } else {
            // Headers alone prove little: the first samples must decode too.
            float probe[2 * 256];
            // Probes up to 256 frames of two channels, then seeks back so the kept decoder starts
            // at frame 0 for the first voice.
            if (dec->Read(probe, 256) <= 0 || !dec->Seek(0)) return -1;
            data->bytes = bytes;
        }
        int handle = NewRecord(data, voices, std::move(dec));
        // Null when allocation failed, in which case handle is -1 and is returned as is.
        SoundRecord* rec = LookupSound(handle);
        if (rec && !g_ignoreLoopInfo) {
            const EmbeddedLoop& loop = data->loop;
            // A negative loop start counts as 0 for the end. Start 1000 with length 5000 gives
            // loopBack 1000 and loopEnd 6000.
            int64_t start = std::max<int64_t>(loop.start, 0);
            if (loop.start > 0) rec->loopBack = loop.start;
            if (loop.length > 0) rec->loopEnd = start + loop.length;
        }
        return handle;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The first voice takes the decoder opened at load. Later voices get a PcmDecoder over the shared
// pcm or a new decoder over the shared bytes, which can be null and makes DxPlaySound fail.
std::unique_ptr<SoundDecoder> MakeReader(SoundRecord& rec) {
    if (rec.spareDecoder) return std::move(rec.spareDecoder);
    if (!rec.data->pcm.empty()) return std::make_unique<PcmDecoder>(rec.data);
    return OpenSoundDecoder(rec.data->bytes);
}

// Truncates: 1500 ms at 44100 Hz is 66150 samples.
int64_t MsToSamples(int64_t ms, int rate) { return ms * rate / 1000; }
int SamplesToMs(int64_t samples, int rate) { return static_cast<int>(samples * 1000 / rate); }

// ---- Outside sources ----------------------------------------------------------------------------

class ExternalInput : public MixerInput {
public:
    // Room for 8192 stereo frames is made up front; a larger block grows the buffer once on the
    // audio thread.
    ExternalInput(void (*render)(void*, float*, int), void* user) : render_(render), user_(user) {
        buffer_.resize(2 * 8192);
    }
    bool Mix(float* out, int frames) override {
        if (buffer_.size() < static_cast<size_t>(frames) * 2) buffer_.resize(static_cast<size_t>(frames) * 2);
        // Zeroed so render may write or add. Its result is added into out, mixing with the other
        // inputs, and the input stays attached until removed.
        std::fill(buffer_.begin(), buffer_.begin() + frames * 2, 0.0f);
        render_(user_, buffer_.data(), frames);
        for (int i = 0; i < frames * 2; ++i) out[i] += buffer_[i];
        return true;
    }

private:
    void (*render_)(void*, float*, int);
    void* user_;
    std::vector<float> buffer_;
};

std::map<int, std::unique_ptr<ExternalInput>>& ExternalInputs() {
    // Allocated once and never deleted here, so the map is not destroyed at exit.
    static auto* inputs = new std::map<int, std::unique_ptr<ExternalInput>>;
    return *inputs;
}

}  // namespace
}  // namespace kit

using kit::SoundRecord;
using kit::SoundVoice;

int DxSetSoundLoadDataType(int type) {
    // Only 2 selects decoding while playing; every other value stores 0.
    kit::g_loadDataType = type == 2 ? 2 : 0;
    return 0;
}

int DxSetSoundIgnoreLoopInfo(int ignore) {
    kit::g_ignoreLoopInfo = ignore != 0;
    return 0;
}

int DxLoadSoundFromMemory(const void* data, int size, int voices, int) {
    if (!data || size <= 0) return -1;
    try {
        const auto* p = static_cast<const uint8_t*>(data);
        // The bytes are copied into a shared buffer, so the caller's memory is not used after the
        // call. The last argument is ignored.
        auto bytes = std::make_shared<const std::vector<uint8_t>>(p, p + size);
        return kit::LoadSound(bytes, kit::g_loadDataType == 2, voices);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int DxLoadSoundFileStreamed(const char* path) {
    std::vector<uint8_t> file;
    if (!kit::ReadWholeFile(path, file, kit::kMaxSoundFileBytes) || file.empty()) return -1;
    // Always decoded while playing, with 3 voices.
    return kit::LoadSound(std::make_shared<const std::vector<uint8_t>>(std::move(file)), true, 3);
}

int DxDuplicateSound(int source, int voices) {
    SoundRecord* src = kit::LookupSound(source);
    if (!src) return -1;
    int64_t position = 0;
    {
        // The position is read under the lock because the mixer thread resets it when a voice
        // ends.
        auto lock = kit::LockMixer();
        position = src->position;
    }
    // The duplicate shares the data but gets no spare decoder, so each of its voices opens its own
    // reader. Volume and frequency take NewRecord's defaults.
    int handle = kit::NewRecord(src->data, voices, nullptr);
    if (SoundRecord* rec = kit::LookupSound(handle)) {
        rec->loopBack = src->loopBack;
        rec->loopEnd = src->loopEnd;
        rec->position = position;
    }
    return handle;
}

int DxGetSoundFrequency(int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    return rec ? rec->frequency : -1;
}

int DxSetSoundFrequency(int hz, int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec) return -1;
    // 0 or -1 give the own rate; 50 becomes 100 and 300000 becomes 200000.
    int frequency = hz == -1 || hz == 0 ? rec->ownRate : std::clamp(hz, 100, 200000);
    kit::PrepareResamplerStep(static_cast<double>(frequency) / kit::kMixRate);
    auto lock = kit::LockMixer();
    rec->frequency = frequency;
    return 0;
}

int DxSetSoundVolume(int volume, int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec) return -1;
    auto lock = kit::LockMixer();
    rec->volume = std::clamp(volume, 0, 255);
    return 0;
}

// Only bit 2 of playType selects looping: 3 and 2 loop, 1 and 0 do not. The start frame is applied
// through pendingSeek by the mixer on its next Mix.
int DxPlaySound(int sound, int playType, int fromStart) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec || playType < 0) return -1;
    kit::PrepareResamplerStep(static_cast<double>(rec->frequency) / kit::kMixRate);
    auto lock = kit::LockMixer();
    int64_t start = 0;
    if (fromStart == 0) {
        // With fromStart 0, a sound already playing is left as it is.
        if (kit::OldestActive(*rec)) return 0;
        start = rec->position;
    }
    SoundVoice* voice = nullptr;
    for (auto& v : rec->voices) {
        if (!v->active) {
            voice = v.get();
            break;
        }
    }
    // With every voice busy, the oldest restarts. Voices number at least one, so voice is never
    // null here.
    if (!voice) voice = kit::OldestActive(*rec);
    if (!voice->active) {
        // Only this thread starts voices, so an idle one stays idle while its decoder is opened.
        lock.unlock();
        try {
            if (!voice->reader) voice->reader = kit::MakeReader(*rec);
            if (!voice->resampler) voice->resampler = std::make_unique<kit::Resampler>();
        } catch (const std::bad_alloc&) {
            return -1;
        }
        lock = kit::LockMixer();
        // MakeReader may have failed to open a decoder.
        if (!voice->reader) return -1;
        voice->gainSet = false;
    }
    voice->loop = (playType & 2) != 0;
    // A fresh serial makes this voice the newest, even when it was restarted.
    voice->serial = ++kit::g_voiceSerial;
    voice->pendingSeek = start;
    if (!voice->active) {
        voice->active = true;
        kit::AttachInputLocked(voice);
    }
    return 0;
}

int DxStopSound(int sound, int) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec) return -1;
    auto lock = kit::LockMixer();
    // Saved first, so a later play with fromStart 0 resumes where the oldest voice was.
    if (SoundVoice* first = kit::OldestActive(*rec)) rec->position = first->Position();
    for (auto& v : rec->voices) {
        if (v->active) {
            v->active = false;
            kit::DetachInputLocked(v.get());
        }
    }
    return 0;
}

int DxIsSoundPlaying(int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec) return -1;
    auto lock = kit::LockMixer();
    return kit::OldestActive(*rec) ? 1 : 0;
}

int DxSetSoundPositionMs(int ms, int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec) return -1;
    // Converted and clamped before the lock: 2000 ms at 22050 Hz is 44100 samples.
    int64_t samples = std::clamp<int64_t>(kit::MsToSamples(ms, rec->ownRate), 0, rec->data->length);
    auto lock = kit::LockMixer();
    rec->position = samples;
    for (auto& v : rec->voices) {
        // Active voices jump on their next Mix; idle ones start there at the next play with
        // fromStart 0.
        if (v->active) v->pendingSeek = samples;
    }
    return 0;
}

int DxGetSoundPositionMs(int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec) return -1;
    auto lock = kit::LockMixer();
    SoundVoice* first = kit::OldestActive(*rec);
    return kit::SamplesToMs(first ? first->Position() : rec->position, rec->ownRate);
}

int DxGetSoundLengthMs(int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    return rec ? kit::SamplesToMs(rec->data->length, rec->ownRate) : -1;
}

namespace {

// end true sets the loop end (used by DxSetSoundLoopStartSamples), otherwise the loop-back point.
// Negative values store 0.
int SetLoopPoint(int sound, int64_t samples, bool end) {
    SoundRecord* rec = kit::LookupSound(sound);
    if (!rec) return -1;
    auto lock = kit::LockMixer();
    (end ? rec->loopEnd : rec->loopBack) = std::max<int64_t>(samples, 0);
    // Each voice checks whether frames it already pulled still fit the new loop points.
    for (auto& v : rec->voices) v->FollowNewCourse();
    return 0;
}

}  // namespace

int DxSetSoundLoopPointMs(int ms, int sound) {
    SoundRecord* rec = kit::LookupSound(sound);
    return rec ? SetLoopPoint(sound, kit::MsToSamples(ms, rec->ownRate), false) : -1;
}

int DxSetSoundLoopPointSamples(int samples, int sound) { return SetLoopPoint(sound, samples, false); }

int DxSetSoundLoopStartSamples(int samples, int sound) { return SetLoopPoint(sound, samples, true); }

int DxDeleteAllSounds(int) {
    // The release callback detaches each sound's voices before freeing it.
    kit::HandleReleaseAll(kit::kKindSound);
    return 0;
}

// Ids come from a counter starting at 1 and are never reused.
int DxAddMixerSource(void (*render)(void* user, float* stereo, int frames), void* user) {
    if (!render) return -1;
    static int nextId = 1;
    auto input = std::make_unique<kit::ExternalInput>(render, user);
    auto lock = kit::LockMixer();
    kit::AttachInputLocked(input.get());
    int id = nextId++;
    kit::ExternalInputs()[id] = std::move(input);
    return id;
}

int DxRemoveMixerSource(int id) {
    auto& inputs = kit::ExternalInputs();
    auto it = inputs.find(id);
    if (it == inputs.end()) return -1;
    {
        auto lock = kit::LockMixer();
        // Detached under the lock before erase destroys it, so the mixer never calls a freed
        // input.
        kit::DetachInputLocked(it->second.get());
    }
    inputs.erase(it);
    return 0;
}

int DxGetMixerRate() { return kit::kMixRate; }
