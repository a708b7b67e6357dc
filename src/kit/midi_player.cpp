// The MIDI player: SMF parser, sequencer and FluidSynth synthesiser. The sequencer runs inside the
// mixer's render call, so events land on the sample they are due at; FluidSynth's own file player is
// not used because its status stays "playing" seconds past a song's end.
#include "kit/midi_player.h"

#include <fluidsynth.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kit/kit.h"
#include "os/error_output.h"
#include "os/game_folder.h"

namespace {

constexpr int kOk = 0;
constexpr int kNotAvailable = 15;  // the result every operation gives without a player
// Song time advances in steps of 1000 / rate ms, which binary floating point cannot hold exactly;
// an event or the song's end this close counts as reached.
constexpr double kDueSlackMs = 1e-6;

// State shared between the main thread's MidiPlayer calls and Render on the audio thread. Those
// calls and Render read and write it under mutex.
struct Player {
    std::mutex mutex;  // main-thread calls against the render call on the audio thread
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool loaded = false;
    // The mixer's id for Render once OpenDevice has registered it; 0 before that.
    int sourceId = 0;
    // The sample rate the synth renders at, taken from the mixer when the library loads.
    int rate = 48000;
    // Songs by list id, held by shared pointer, so a playing song stays alive after it is deleted
    // from the list.
    std::map<int, std::shared_ptr<const MidiSong>> list;

    std::shared_ptr<const MidiSong> song;  // the playing song, null when stopped
    size_t next = 0;                       // first event not yet sent
    // Song time in ms. Render advances it by frames times msPerFrame, so tempoFactor scales it.
    double positionMs = 0;
    int state = 0;  // 0 stopped, 1 playing, 2 paused
    double tempoFactor = 1.0;
    float gain = 1.0f;
    int keyShift = 0;
    // The tick of the last event sent, reported by GetPlayerStatus.
    uint32_t tick = 0;
    // Microseconds per quarter note from the last tempo event sent; 500000 until one arrives.
    uint32_t tempo = 500000;
    int loopCount = 0;
    // The SoundFont paths the last LoadMidiLibrary attempt looked at, in order.
    std::vector<std::string> tried;
};

// Never destroyed: the audio thread may still call the render function while the process exits.
Player& P() {
    static Player* player = new Player;
    return *player;
}

// With notes false (the chase in Play), note on, note off and key pressure are skipped, while
// controllers, programs, channel pressure and bends still reach the synth. Channel 9 is never
// shifted, shifted keys outside 0..127 are dropped, a note-on with velocity 0 acts as note-off,
// and tempo events only update p.tempo.
void Send(Player& p, const MidiEvent& e, bool notes) {
    int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
        case 0x80:
        case 0x90: {
            if (!notes) return;
            int key = e.data1 + (channel == 9 ? 0 : p.keyShift);
            if (key < 0 || key > 127) return;
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) fluid_synth_noteon(p.synth, channel, key, e.data2);
            else fluid_synth_noteoff(p.synth, channel, key);
            return;
        }
        case 0xA0:
            if (notes) fluid_synth_key_pressure(p.synth, channel, e.data1, e.data2);
            return;
        case 0xB0: fluid_synth_cc(p.synth, channel, e.data1, e.data2); return;
        case 0xC0: fluid_synth_program_change(p.synth, channel, e.data1); return;
        case 0xD0: fluid_synth_channel_pressure(p.synth, channel, e.data1); return;
        // Pitch bend joins two 7-bit bytes into 14 bits, low byte first: data1 0x00 and data2 0x40
        // give 8192.
        case 0xE0: fluid_synth_pitch_bend(p.synth, channel, e.data1 | (e.data2 << 7)); return;
        default:
            if (e.status == 0xFF) p.tempo = e.tempo;
            return;
    }
}

// Sends, in order, every event due by positionMs within the slack. It leaves next at the first
// later event and tick at the last event sent.
void SendDue(Player& p) {
    const auto& events = p.song->events;
    while (p.next < events.size() && events[p.next].ms <= p.positionMs + kDueSlackMs) {
        Send(p, events[p.next], true);
        p.tick = events[p.next].tick;
        ++p.next;
    }
}

// Binary search over events sorted by ms. Returns the index of the first event at or after ms, or
// events.size() when none is.
size_t FirstEventAt(const MidiSong& song, double ms) {
    auto it = std::lower_bound(song.events.begin(), song.events.end(), ms,
                               [](const MidiEvent& e, double t) { return e.ms < t; });
    return static_cast<size_t>(it - song.events.begin());
}

// The mixer's render callback. It fills the buffer in chunks that end where the next event or the
// song's end falls, so each event is sent on the frame it is due. The lock is held for the whole
// call, so main-thread calls wait for it.
void Render(void*, float* stereo, int frames) {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.synth) return;
    int done = 0;
    while (done < frames) {
        int chunk = frames - done;
        bool running = p.state == 1 && p.song && p.song->lengthMs > 0;
        // Song ms per output frame: at 48000 Hz and tempoFactor 1 about 0.02083 ms; a factor of 2
        // doubles it, so the song runs twice as fast.
        double msPerFrame = 1000.0 / p.rate * p.tempoFactor;
        if (running) {
            SendDue(p);
            double dueMs = p.next < p.song->events.size() ? p.song->events[p.next].ms : p.song->lengthMs;
            dueMs = std::min(dueMs, p.song->lengthMs);
            // With the next event 10 ms ahead at 48000 Hz, ceil((10 - 1e-6) / 0.020833) gives 480
            // frames. The chunk is cut to that, but never below 1, so the loop always moves
            // forward.
            double until = std::ceil((dueMs - p.positionMs - kDueSlackMs) / msPerFrame);
            if (until < chunk) chunk = std::max(1, static_cast<int>(until));
        }
        // Writes interleaved stereo into the one buffer: left at even offsets, right at odd, both
        // with stride 2, starting at frame done.
        fluid_synth_write_float(p.synth, chunk, stereo, 2 * done, 2, stereo, 2 * done + 1, 2);
        done += chunk;
        // Stopped, paused or zero-length songs still render the synth, but the song position does
        // not move.
        if (!running) continue;
        p.positionMs += chunk * msPerFrame;
        if (p.positionMs >= p.song->lengthMs - kDueSlackMs) {
            // The song ends at its last event: send what is left, then jump to the loop point.
            double over = std::max(0.0, p.positionMs - p.song->lengthMs);
            p.positionMs = p.song->lengthMs;
            SendDue(p);
            fluid_synth_all_notes_off(p.synth, -1);
            double loopMs = p.song->loopMs < p.song->lengthMs ? p.song->loopMs : 0;
            // Length 1000, loop 400, position 1005: over is 5 and the song resumes at 405. fmod
            // keeps even a large overshoot inside the looped span.
            p.positionMs = loopMs + std::fmod(over, p.song->lengthMs - loopMs);
            p.next = FirstEventAt(*p.song, loopMs);
            ++p.loopCount;
        }
    }
    // Master volume is applied to the rendered samples, after the synth, whatever the song's
    // state.
    for (int i = 0; i < frames * 2; ++i) stereo[i] *= p.gain;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Downloads can write into the game folder, so a SoundFont there is never loaded.
bool InsideGameFolder(const std::string& path) {
    std::string folder = g_GameFolder.empty() ? GetExeFolder() : g_GameFolder;
    char* realFile = realpath(path.c_str(), nullptr);
    char* realFolder = realpath(folder.c_str(), nullptr);
    bool inside = true;
    if (realFile && realFolder) {
        std::string f = realFile, d = realFolder;
        if (d.empty() || d.back() != '/') d += '/';
        inside = f.compare(0, d.size(), d) == 0;
    }
    std::free(realFile);
    std::free(realFolder);
    return inside;
}

// The level and user data are ignored; a null message writes an empty text.
void FluidError(int, const char* message, void*) {
    WriteErrorOutput(std::string("fluidsynth: ") + (message != nullptr ? message : "") + "\n");
}

// The synth is deleted before the settings it was made from.
void DropSynth(Player& p) {
    if (p.synth) delete_fluid_synth(p.synth);
    if (p.settings) delete_fluid_settings(p.settings);
    p.synth = nullptr;
    p.settings = nullptr;
}

// Big-endian read of n bytes (at most 4 fit): {0x00, 0x01, 0xE0} with n 3 gives 480.
uint32_t ReadBe(const uint8_t* d, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | d[i];
    return v;
}

}  // namespace

// On any malformed input it returns false and out stays the reset song, because events are stored
// only after every track has parsed. Events from all tracks are merged by absolute tick and then
// timed through the tempo map.
bool ParseStandardMidiFile(const uint8_t* data, size_t size, MidiSong& out) {
    out = MidiSong{};
    if (!data || size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
    uint32_t headerLength = ReadBe(data + 4, 4);
    // size is at least 14 here, so size - 8 cannot wrap.
    if (headerLength < 6 || headerLength > size - 8) return false;
    int trackCount = static_cast<int>(ReadBe(data + 10, 2));
    uint32_t division = ReadBe(data + 12, 2);
    double ticksPerSecond = 0;  // SMPTE timing; 0 for ticks per quarter note
    // SMPTE division: the high byte is minus the frames per second, the low byte ticks per frame,
    // and 29 stands for 29.97. 0xE728 gives 25 fps times 40 = 1000 ticks per second, one tick per
    // ms.
    if (division & 0x8000) {
        int fps = -static_cast<int8_t>(division >> 8);
        int perFrame = static_cast<int>(division & 0xFF);
        ticksPerSecond = (fps == 29 ? 29.97 : fps) * perFrame;
        if (ticksPerSecond <= 0) return false;
    } else if (division == 0) {
        return false;
    }

    struct Raw {
        uint64_t tick;
        MidiEvent event;
    };
    std::vector<Raw> raws;
    uint64_t lastTick = 0;
    size_t pos = 8 + headerLength;
    int tracksRead = 0;
    // Chunks that are not MTrk are skipped without counting as tracks; reading stops after
    // trackCount tracks and fails if the data runs out first.
    while (tracksRead < trackCount) {
        if (size - pos < 8) return false;
        uint32_t length = ReadBe(data + pos + 4, 4);
        if (length > size - pos - 8) return false;
        bool isTrack = std::memcmp(data + pos, "MTrk", 4) == 0;
        size_t p = pos + 8, end = p + length;
        pos = end;
        if (!isTrack) continue;
        ++tracksRead;
        uint64_t tick = 0;
        uint8_t running = 0;
        // A variable-length number of at most 4 bytes, 7 bits each, high bit meaning more follows:
        // 0x81 0x00 gives 128. It fails at the track's end or after 4 continuing bytes.
        auto readVlq = [&](uint32_t& value) {
            value = 0;
            for (int i = 0; i < 4; ++i) {
                if (p >= end) return false;
                uint8_t b = data[p++];
                value = (value << 7) | (b & 0x7F);
                if (!(b & 0x80)) return true;
            }
            return false;
        };
        while (p < end) {
            uint32_t delta = 0;
            if (!readVlq(delta)) return false;
            tick += delta;
            // Ticks stay within INT32_MAX so that the stored uint32 tick and the int32 values
            // reported later hold them.
            if (tick > INT32_MAX) return false;
            if (p >= end) return false;
            uint8_t status = data[p];
            // A data byte where a status belongs reuses the running status. After a meta or sysex
            // event running is 0, so such a byte fails.
            if (status & 0x80) {
                ++p;
            } else {
                if (running == 0) return false;
                status = running;
            }
            // Every event counts toward lastTick, metas included, so the song lasts until the
            // latest event of any track.
            lastTick = std::max(lastTick, tick);
            if (status == 0xFF) {
                if (p >= end) return false;
                uint8_t type = data[p++];
                uint32_t metaLength = 0;
                if (!readVlq(metaLength) || metaLength > end - p) return false;
                // Only tempo metas (type 0x51, 3 bytes) are kept; a tempo of 0 is raised to 1.
                if (type == 0x51 && metaLength == 3) {
                    MidiEvent e;
                    e.status = 0xFF;
                    e.tempo = ReadBe(data + p, 3);
                    if (e.tempo == 0) e.tempo = 1;
                    raws.push_back({tick, e});
                }
                p += metaLength;
                running = 0;
                // End of track ends this track even if bytes remain; pos already points past the
                // chunk.
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t sysexLength = 0;
                if (!readVlq(sysexLength) || sysexLength > end - p) return false;
                p += sysexLength;
                running = 0;
            } else if (status > 0xF0) {
                return false;
            } else {
                running = status;
                // Program change and channel pressure carry one data byte, the others two; data
                // bytes are masked to 7 bits.
                int count = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
                if (end - p < static_cast<size_t>(count)) return false;
                MidiEvent e;
                e.status = status;
                e.data1 = data[p] & 0x7F;
                e.data2 = count == 2 ? (data[p + 1] & 0x7F) : 0;
                p += static_cast<size_t>(count);
                raws.push_back({tick, e});
            }
        }
    }

    // The stable sort keeps same-tick events in the order they were read, tracks in file order.
    std::stable_sort(raws.begin(), raws.end(), [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
    uint32_t tempo = 500000;
    uint64_t tempoTick = 0;
    double tempoMs = 0;
    // SMPTE time is linear in ticks. Otherwise it is the ms of the last tempo change plus the
    // ticks since, at that tempo. Division 480, tempo 500000: 480 ticks give 500 ms. Sorting first
    // means a tempo change affects only later ticks.
    auto msAt = [&](uint64_t tick) {
        if (ticksPerSecond > 0) return static_cast<double>(tick) * 1000.0 / ticksPerSecond;
        return tempoMs + static_cast<double>(tick - tempoTick) * tempo / 1000.0 / division;
    };
    bool loopFound = false;
    out.events.reserve(raws.size());
    for (Raw& raw : raws) {
        raw.event.tick = static_cast<uint32_t>(raw.tick);
        raw.event.ms = msAt(raw.tick);
        if (raw.event.status == 0xFF) {
            tempoMs = raw.event.ms;
            tempoTick = raw.tick;
            tempo = raw.event.tempo;
        }
        // The first controller 111 marks the loop point.
        if (!loopFound && (raw.event.status & 0xF0) == 0xB0 && raw.event.data1 == 111) {
            out.loopMs = raw.event.ms;
            loopFound = true;
        }
        out.events.push_back(raw.event);
    }
    out.lengthTicks = static_cast<uint32_t>(lastTick);
    out.lengthMs = msAt(lastTick);
    out.trackCount = tracksRead;
    return true;
}

// Once a SoundFont is loaded, later calls return 0 without trying again. DUNRO_SOUNDFONT, when
// set, is the only candidate; otherwise the fixed list is tried. Each candidate must be an
// absolute path to a regular file outside the game folder. The synth is made at the first
// acceptable candidate and reused if its font fails to load. On failure the synth is dropped, the
// tried paths go to the error output, and 1 is returned.
int LoadMidiLibrary() {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.loaded) return 0;
    p.tried.clear();
    std::vector<std::string> candidates;
    if (const char* chosen = std::getenv("DUNRO_SOUNDFONT")) {
        candidates.push_back(chosen);
    } else {
        candidates = {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                      "/usr/share/sounds/sf2/TimGM6mb.sf2"};
    }
    // FluidSynth's warnings about SoundFont details are noise for the player; its errors go through
    // the program's one error writer, with its bound.
    fluid_set_log_function(FLUID_PANIC, FluidError, nullptr);
    fluid_set_log_function(FLUID_ERR, FluidError, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    // The synth renders at the mixer's rate so Render's frames match the mixer's; 48000 when the
    // mixer reports none.
    p.rate = DxGetMixerRate() > 0 ? DxGetMixerRate() : 48000;
    for (const std::string& path : candidates) {
        p.tried.push_back(path);
        if (path.empty() || path[0] != '/' || !IsRegularFile(path) || InsideGameFolder(path)) continue;
        if (!p.settings) {
            p.settings = new_fluid_settings();
            if (!p.settings) break;
            fluid_settings_setnum(p.settings, "synth.sample-rate", p.rate);
            fluid_settings_setnum(p.settings, "synth.gain", 0.5);
            fluid_settings_setint(p.settings, "synth.dynamic-sample-loading", 0);
            // No effect tails: a stopped or paused song is silent at once, and the synth costs less.
            fluid_settings_setint(p.settings, "synth.reverb.active", 0);
            fluid_settings_setint(p.settings, "synth.chorus.active", 0);
            p.synth = new_fluid_synth(p.settings);
            if (!p.synth) break;
        }
        // The 1 asks FluidSynth to reset channel presets to the newly loaded font.
        if (fluid_synth_sfload(p.synth, path.c_str(), 1) != FLUID_FAILED) {
            p.loaded = true;
            return 0;
        }
    }
    DropSynth(p);
    std::string list;
    for (const std::string& path : p.tried) list += " " + path;
    WriteErrorOutput("MIDI: no usable SoundFont; tried:" + list + "\n");
    return 1;
}

const std::vector<std::string>& MidiSoundFontPathsTried() { return P().tried; }

MidiPlayer* GetMidiPlayer() {
    static MidiPlayer player;
    return &player;
}

// Registers Render with the mixer only once; the argument is ignored. kNotAvailable without a
// loaded SoundFont or when the mixer gives no id above 0.
int MidiPlayer::OpenDevice(int) {
    Player& p = P();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.loaded) return kNotAvailable;
        if (p.sourceId > 0) return kOk;
    }
    // Outside the player's lock: the mixer may be inside Render, which takes it.
    int id = DxAddMixerSource(Render, nullptr);
    std::lock_guard<std::mutex> lock(p.mutex);
    p.sourceId = id;
    return id > 0 ? kOk : kNotAvailable;
}

// The synth is reset before the id is checked, so an unknown id still stops the current song. The
// start is clamped to 0 or more and wrapped into the song's length: length 1000, start 2500 gives
// 500.
int MidiPlayer::Play(int listId, int startMs, int keyShift) {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.loaded) return kNotAvailable;
    auto it = p.list.find(listId);
    fluid_synth_all_sounds_off(p.synth, -1);
    fluid_synth_system_reset(p.synth);
    p.song.reset();
    p.state = 0;
    if (it == p.list.end()) return kNotAvailable;
    p.song = it->second;
    p.keyShift = std::clamp(keyShift, -24, 24);
    p.loopCount = 0;
    p.tempo = 500000;
    double start = std::max(0, startMs);
    if (p.song->lengthMs > 0 && start >= p.song->lengthMs) start = std::fmod(start, p.song->lengthMs);
    // Chase: programs, controllers and bends before the start take effect; notes do not sound.
    p.next = FirstEventAt(*p.song, start);
    for (size_t i = 0; i < p.next; ++i) Send(p, p.song->events[i], false);
    // Tick reports the last chased event, or 0 when the start precedes every event.
    p.tick = p.next > 0 ? p.song->events[p.next - 1].tick : 0;
    p.positionMs = start;
    p.state = 1;
    return kOk;
}

// Notes off lets notes release, unlike Pause's sounds off, which silences at once. Stop drops the
// song and position; Pause keeps both, and Restart resumes from there.
void MidiPlayer::Stop() {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.loaded) return;
    fluid_synth_all_notes_off(p.synth, -1);
    p.song.reset();
    p.state = 0;
    p.positionMs = 0;
}

void MidiPlayer::Pause() {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.loaded || p.state != 1) return;
    fluid_synth_all_sounds_off(p.synth, -1);
    p.state = 2;
}

void MidiPlayer::Restart() {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.loaded && p.state == 2) p.state = 1;
}

void MidiPlayer::SetMasterTempo(float tempo) {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Zero, negative or non-finite factors are ignored.
    if (p.loaded && tempo > 0 && std::isfinite(tempo)) p.tempoFactor = tempo;
}

void MidiPlayer::SetMasterVolume(int volume) {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    // 0 is full gain, and negative values lower it down to silence at -127: -27 gives 100/127,
    // about 0.79. Positive values clamp to full.
    if (p.loaded) p.gain = static_cast<float>(std::clamp(127 + volume, 0, 127)) / 127.0f;
}

// Without a player, or with a null record, the record is left untouched.
void MidiPlayer::GetPlayerStatus(MidiPlayerStatus* record) {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.loaded || !record) return;
    record->state = p.state;
    record->tempo = static_cast<int32_t>(p.tempo);
    record->timeMs = p.song ? static_cast<int32_t>(std::lround(p.positionMs)) : 0;
    record->tick = static_cast<int32_t>(p.tick);
    record->loopCount = p.loopCount;
}

// Parsing runs outside the lock, and its result is not checked: a file the parser refuses is
// stored as the reset song, which has no events.
int MidiPlayer::AddListFromMemory(const void* data, int size, int listId) {
    Player& p = P();
    if (!data || size < 0) return kNotAvailable;
    auto song = std::make_shared<MidiSong>();
    ParseStandardMidiFile(static_cast<const uint8_t*>(data), static_cast<size_t>(size), *song);
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.loaded) return kNotAvailable;
    p.list[listId] = std::move(song);
    return kOk;
}

// A playing song is kept alive by p.song after it is deleted here.
void MidiPlayer::DeleteListItem(int listId) {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.list.erase(listId);
}

void MidiPlayer::ClearList() {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.list.clear();
}

int MidiPlayer::GetSmfInformation(MidiSongInformation* record, int listId) {
    Player& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.loaded || !record) return kNotAvailable;
    auto it = p.list.find(listId);
    if (it == p.list.end()) return kNotAvailable;
    // Length in ms is truncated toward zero, not rounded.
    record->totalTimeMs = static_cast<int32_t>(it->second->lengthMs);
    record->totalTick = static_cast<int32_t>(it->second->lengthTicks);
    record->trackCount = it->second->trackCount;
    return kOk;
}
