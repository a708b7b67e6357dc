// The sound manager: list rows, fades and the effect queue.
#include "sound/sound_manager.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "data/archive/file_layer.h"
#include "data/database/database.h"
#include "data/files/basic_data.h"
#include "kit/kit.h"
#include "kit/midi_player.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/message_box.h"
#include "os/saturate.h"
#include "services/error_report.h"
#include "services/game_ini.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

extern Database g_SystemDb;

namespace {

// SoundExitMark's destructor sets this. From then on, the manager's destructor leaves the kit's
// sounds alone.
bool g_soundExiting = false;

// Sound files are read whole; a bound keeps a hostile size from exhausting memory.
constexpr uint64_t kMaxSoundFileBytes = 1ull << 30;

// g_SoundMode is 0 for none, 1 for effects, 2 for music and 3 for both. BGM and BGS count as
// music.
bool ModeAllows(int kind) {
    if (kind == kSoundSe) return g_SoundMode == 1 || g_SoundMode == 3;
    return g_SoundMode == 2 || g_SoundMode == 3;
}

// Each sound list is database type kind + 1, with BGM type 1 and SE type 3. Field 0 holds the file
// name and fields 1 to 3 hold numbers.
int Field(int kind, int row, int field) { return g_SystemDb.GetInt(kind + 1, row, field); }
std::string FileField(int kind, int row) { return g_SystemDb.GetString(kind + 1, row, 0); }

// Row volumes come from game data: products are taken wide and saturated rather than overflowing.
int KitVolume(int percent, double factor) { return SaturateToInt32(percent * factor); }

bool IsPlaying(int handle) { return DxIsSoundPlaying(handle) == 1; }

// For data version 210 or lower, a negative value is halved. Later versions move a value below
// -110 halfway toward -110; for example, -150 gives -150 - (-40 / 2) = -130.
int AdjustMidiVolume(int x) {
    if (GameDataVersion() <= 210) return x > 0 ? x : x / 2;
    return x >= -110 ? x : x - (x + 110) / 2;
}

// Several paths can map to one handle. firstOnly stops after the first entry removed.
void EraseCacheEntries(std::map<std::string, int>& cache, int handle, bool firstOnly) {
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second == handle) {
            it = cache.erase(it);
            if (firstOnly) return;
        } else {
            ++it;
        }
    }
}

// Reads the table without inserting a key. A missing key gives 0, the value meaning "no handle".
int Lookup(const std::map<int, int>& table, int key) {
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

// A BGM or BGS stopped without a fade: the row forgets its handle, which is deleted only for list
// rows (a reserved by-name row's sound stays in the name cache).
void DropStoppedTrack(std::map<int, int>& rows, std::map<int, int>& baseFrequency, int row, int slotBase) {
    const int handle = Lookup(rows, row);
    // A reserved row's handle is shared with the name cache, so it stays alive there.
    if (row < slotBase && handle != 0) DxDeleteHandle(handle);
    rows[row] = 0;
    baseFrequency.erase(handle);
}

}  // namespace

// The product is taken in 64 bits. For example, volume 80 at master 50 gives 40.
int ScaleByMaster(int volume, int master) {
    return SaturateToInt32(static_cast<int64_t>(volume) * master / 100);
}

// Pitch is a percentage of the base rate; for example, 44100 at 150 gives 66150.
int PitchedSoundRate(int base, int pitch) {
    int64_t hz = static_cast<int64_t>(base) * pitch / 100;
    return SaturateToInt32(hz);
}

// A stored 0 stands for 100 %.
int SoundPercent(int value) { return value == 0 ? 100 : value; }

// Only the last five characters are searched. So "a.mid" and "b.midi" match, but "x.mid.ogg" does
// not.
bool SoundPathHasMidiTail(const std::string& path) {
    std::string tail = path.size() >= 5 ? path.substr(path.size() - 5) : path;
    return tail.find(".mid") != std::string::npos || tail.find(".MID") != std::string::npos;
}

ReadOutcome ReadSoundFile(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    return ReadWholeDataFile(path.c_str(), out, kMaxSoundFileBytes);
}

SoundExitMark::~SoundExitMark() { g_soundExiting = true; }

SoundManager::SoundManager() = default;

SoundManager::~SoundManager() {
    // Past kit shut-down (or during the exit's destruction of globals) the handles are gone already.
    if (!g_soundExiting && !DxIsEnding()) DxDeleteAllSounds();
    g_SoundHandleMaps[0].clear();
    g_SoundHandleMaps[1].clear();
}

// A row's state is 1 for a MIDI file loaded, -1 for a MIDI file missing, and 0 for not MIDI. Rows
// outside the table read 0.
int SoundManager::MidiState(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= bgmMidiState.size()) return 0;
    return bgmMidiState[static_cast<size_t>(row)];
}

// The table grows with zeros to reach the row. Negative rows are ignored.
void SoundManager::SetMidiState(int row, int value) {
    if (row < 0) return;
    if (static_cast<size_t>(row) >= bgmMidiState.size()) bgmMidiState.resize(static_cast<size_t>(row) + 1, 0);
    bgmMidiState[static_cast<size_t>(row)] = value;
}

void SoundManager::ResetTables() {
    // The table is sized to the BGM list count plus 20, and to 20 when the count is negative. The
    // factor 2.5 is recomputed by every Update from the data version.
    bgmMidiState.assign(static_cast<size_t>(std::max(0, g_SystemDb.GetDataCount(1))) + 20, 0);
    volumeFactor = 2.5;
}

// Searches only the first 1000 bytes for the LOOPSTART= and LOOPLENGTH= tags, and a later tag
// overwrites an earlier one. For example, LOOPSTART=44100 and LOOPLENGTH=88200 record a loop-back
// point of 44100 samples and a loop end of 132300.
void SoundManager::ScanOggLoopTags(int handle, const uint8_t* data, size_t size) {
    static const std::string kStart = "LOOPSTART=";
    static const std::string kLength = "LOOPLENGTH=";
    size_t limit = std::min<size_t>(size, 1000);
    int64_t loopStart = 0, loopLength = 0;
    auto readNumber = [&](size_t pos, int64_t& out) {
        int64_t value = 0;
        while (pos < limit && data[pos] >= '0' && data[pos] <= '9') {
            value = value * 10 + (data[pos] - '0');
            if (value > INT_MAX) return;  // out of range: as if absent
            ++pos;
        }
        out = value;
    };
    for (size_t i = 0; i < limit; ++i) {
        if (data[i] != 'L') continue;
        auto matches = [&](const std::string& tag) {
            return i + tag.size() <= limit && std::equal(tag.begin(), tag.end(), data + i);
        };
        if (matches(kStart)) readNumber(i + kStart.size(), loopStart);
        else if (matches(kLength)) readNumber(i + kLength.size(), loopLength);
    }
    loopBackSamples.erase(handle);
    loopEndSamples.erase(handle);
    // A zero start or zero length records nothing, so PlayTrack falls back to its other loop
    // settings.
    if (loopStart != 0) loopBackSamples[handle] = static_cast<int>(loopStart);
    if (loopLength != 0 && loopStart + loopLength <= INT_MAX) loopEndSamples[handle] = static_cast<int>(loopStart + loopLength);
}

// This must run before each kit load. Effects ignore embedded loop information and load with a
// data type different from music.
void SoundManager::SetKitLoadOptions(int kind) {
    const bool effect = kind == kSoundSe;
    DxSetSoundIgnoreLoopInfo(effect ? 1 : 0);
    DxSetSoundLoadDataType(effect ? 0 : 2);
}

// Returns true when there is nothing to load: number -1, the sound mode off, a reserved row at or
// past fileSoundSlotBase, or a sound already loaded. Returns false when the MIDI player owns the
// row or when reading or loading fails.
bool SoundManager::LoadSystemSound(int kind, int number) {
    if (kind < 0 || kind > 2) return false;
    if (number == -1 || !ModeAllows(kind)) return true;
    if (kind == kSoundBgm && MidiState(number) == 1) return false;
    if (number >= g_GameState.fileSoundSlotBase[static_cast<size_t>(kind)]) return true;
    SetKitLoadOptions(kind);
    if (handleByIndex[static_cast<size_t>(kind)][number] != 0) return true;

    std::string name = FileField(kind, number);
    // List rows read through the absolute data path; sounds named by file use the path relative to
    // the game folder.
    std::string path = g_DataFolderPath + name;
    std::vector<uint8_t> data;
    if (ReadSoundFile(path, data) != ReadOutcome::kRead) {
        std::string message = name.empty()
            ? FormatString(LocalizeText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"), kind + 1, number)
            : FormatString(LocalizeText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), kind + 1, number, path.c_str());
        ReportError(LocalizeText("音声ファイル読み込みエラー"), message, BuildProcessingPointText());
        return false;
    }
    // Here ".mid" is searched anywhere in the path, unlike SoundPathHasMidiTail. For a BGM row a
    // match is not refused.
    bool midi = path.find(".mid") != std::string::npos || path.find(".MID") != std::string::npos;
    if (midi && kind == kSoundBgs) {
        ReportError(LocalizeText("音声ファイル読み込みエラー  BGSにMIDIが設定されています"), path, BuildProcessingPointText());
        return false;
    }
    if (midi && kind == kSoundSe) {
        ReportError(LocalizeText("音声ファイル読み込みエラー　SEにMIDIが設定されています"), path, BuildProcessingPointText());
        return false;
    }
    int handle = DxLoadSoundFromMemory(data.data(), static_cast<int>(data.size()), 3, -1);
    if (handle == -1) return false;
    handleByIndex[static_cast<size_t>(kind)][number] = handle;
    baseFrequency[handle] = DxGetSoundFrequency(handle);
    if (kind != kSoundSe) ScanOggLoopTags(handle, data.data(), data.size());
    return true;
}

void SoundManager::PlaySeByIndex(int number) {
    // A row with no file name plays nothing and raises no report.
    if (number < 0 || FileField(kSoundSe, number).empty()) return;
    PlaySound(kSoundSe, number, 0, 0, -1);
}

void SoundManager::ScanMusicFiles() {
    if (bgmMidiState.empty()) ResetTables();
    for (int row = 0; row < g_GameState.fileSoundSlotBase[0]; ++row) {
        std::string name = FileField(kSoundBgm, row);
        std::string path = DataFolderBelowGame() + name;
        if (!SoundPathHasMidiTail(path)) continue;
        std::vector<uint8_t> data;
        if (ReadSoundFile(path, data) == ReadOutcome::kRead) {
            if (g_MidiEnabled) GetMidiPlayer()->AddListFromMemory(data.data(), static_cast<int>(data.size()), row + 1);
            SetMidiState(row, 1);
        } else {
            SetMidiState(row, -1);
            if (!name.empty()) {
                ReportError(LocalizeText("MIDI読み込みエラー"),
                            FormatString(LocalizeText("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, row, name.c_str()), "");
            }
        }
    }
    scanned = 1;
}

// This is the entry point for all three kinds. Number -1 stops; seChannel matters only to effects.
void SoundManager::PlaySound(int kind, int number, int fade, int startMs, int seChannel) {
    if (kind < 0 || kind > 2) return;
    if (!ModeAllows(kind)) {
        // With music off, the requested row is still recorded as the current one, though nothing
        // plays.
        if (kind != kSoundSe && number >= -1) Saved(kind).row = number;
        return;
    }
    if (number == 65535) number = -1;
    // The first play scans the BGM list for MIDI files. Reset clears the flag, so the scan repeats
    // after it.
    if (!scanned) ScanMusicFiles();
    // A negative cross-fade would make a fade of zero frames, which divides by zero.
    if (kind != kSoundSe) fade = std::clamp(fade, 0, INT_MAX - 1);
    if (kind == kSoundSe) PlaySe(number, fade, seChannel);
    else PlayTrack(kind, number, fade, startMs);
}

// Gathers the persisted fields of the BGM or the BGS from the system and game state. Any kind
// other than BGM gets the BGS fields.
SoundManager::SavedTrack SoundManager::Saved(int kind) {
    SystemState& s = g_SystemState;
    GameState& g = g_GameState;
    if (kind == kSoundBgm) return {s.currentBgm, s.bgmFileName, s.bgmEntryVolume, s.bgmEntryPitch, s.bgmEntryLoopMs, g.bgmRowVolume};
    return {s.currentBgs, s.bgsFileName, s.bgsEntryVolume, s.bgsEntryPitch, s.bgsEntryLoopMs, g.bgsRowVolume};
}

// BGM and BGS share this path. The BGS ignores a request for its own row, keeps its fading sound
// unless the new row is already loaded with another, clears a row it could not load without a
// message, never plays below 1 %, takes no loop end and has no MIDI.
void SoundManager::PlayTrack(int kind, int number, int fade, int startMs) {
    const bool isBgm = kind == kSoundBgm;
    SoundTrack& track = Track(kind);
    SavedTrack saved = Saved(kind);
    const size_t k = static_cast<size_t>(kind);
    // A stop request for a BGM that is already stopped (-1 == -1) does not return here and runs
    // the stop again.
    if (number == saved.row) {
        if (!isBgm) return;
        // The BGM's own row keeps playing, moved to startMs when one is given.
        if (number >= 0) {
            MovePlayingBgm(number, startMs);
            return;
        }
    }
    // The handle still fading out is cut at once unless this request reuses it. For example, a BGM
    // going A -> B -> A inside a fade lets A fade back in.
    const int requested = number >= 0 ? Lookup(handleByIndex[k], number) : 0;
    const bool dropFading = isBgm ? requested != track.previousHandle
                                  : number == -1 || (requested != 0 && requested != track.previousHandle);
    if (track.previousHandle != 0 && dropFading) {
        DxSetSoundVolume(0, track.previousHandle);
        ReleaseSoundHandle(kind, track.previousHandle);
    }
    // Leaving a MIDI song for kit sound stops the MIDI player before the new track starts.
    if (track.previousWasMidi == 1 && track.isMidi == 0) {
        GetMidiPlayer()->Stop();
        DxWaitMs(1);
    }
    // The current track becomes the outgoing one, which UpdateFade fades out.
    track.previousWasMidi = track.isMidi;
    track.previousHandle = track.handle;

    // To stop, the target volume drops to 0 and the old sound fades over fade + 1 steps. With no
    // fade, a list row's handle is deleted at once.
    if (number == -1) {
        track.previousVolume = track.volume;
        track.isMidi = 0;
        track.volume = 0;
        if (fade == 0 && saved.row >= 0) {
            DropStoppedTrack(handleByIndex[k], baseFrequency, saved.row, g_GameState.fileSoundSlotBase[k]);
        }
        saved.row = -1;
        track.handle = 0;
        track.fadeLeft = track.fadeTotal = fade + 1;
        track.startVolume = 0;
        saved.fileName.clear();
        return;
    }
    saved.row = number;
    // Other negative numbers only record the row.
    if (number < 0) return;

    if (isBgm) {
        const int midiState = MidiState(number);
        if (midiState == 1) {
            PlayMidiBgm(number, fade, startMs);
            return;
        }
        if (midiState == -1) return;  // a MIDI file that is missing plays nothing
    }

    track.isMidi = 0;
    // The outgoing handle leaves the music name cache, so a later request by name loads a fresh
    // sound instead of one that is fading out.
    if (track.previousHandle != 0) EraseCacheEntries(g_SoundHandleMaps[0], track.previousHandle, false);
    // On a failed load (LoadSystemSound has reported it), the row's stored volume is still taken
    // as the fade target and its entry fields are recorded.
    if (!LoadSystemSound(kind, number)) {
        track.fadeLeft = track.fadeTotal = fade + 1;
        track.volume = Field(kind, number, 1);
        saved.entryVolume = track.volume;
        saved.entryPitch = track.pitch;
        saved.entryLoopMs = Field(kind, number, 3);
        return;
    }
    const int handle = Lookup(handleByIndex[k], number);
    // A load that succeeded without leaving a handle (for example a reserved row, or music turned
    // off) ends here; only the BGM reports it.
    if (handle == 0) {
        if (isBgm) {
            ReportError(LocalizeText("サウンドデータを正常に読み込めませんでした"), FileField(kind, number), "");
            track.previousVolume = track.volume;
            track.startVolume = 0;
            saved.rowVolume = 0;
        } else {
            track.fadeLeft = track.fadeTotal = fade + 1;
            saved.rowVolume = saved.entryVolume;
        }
        saved.row = -1;
        track.volume = 0;
        track.handle = 0;
        saved.fileName.clear();
        return;
    }
    track.handle = handle;
    track.previousVolume = track.volume;
    // A stored volume of 0 reads as 100. For example, a row at 80 with master 50 gives 40, and a
    // BGS target never goes below 1.
    saved.rowVolume = SoundPercent(Field(kind, number, 1));
    const int volume = ScaleByMaster(saved.rowVolume, g_SystemState.masterVolumes[k]);
    track.volume = isBgm ? volume : std::max(1, volume);
    track.startVolume = 0;
    track.fadeLeft = track.fadeTotal = fade + 1;

    // A loop position stored in the row wins. Without one, the OGG tags set the loop-back point
    // and, for the BGM only, the loop end; with neither, the loop point goes to 0.
    const int loopMs = Field(kind, number, 3);
    if (loopMs != 0) {
        DxSetSoundLoopPointMs(loopMs, handle);
    } else {
        const int back = Lookup(loopBackSamples, handle);
        if (back != 0) DxSetSoundLoopPointSamples(back, handle);
        else DxSetSoundLoopPointMs(0, handle);
        const int end = isBgm ? Lookup(loopEndSamples, handle) : 0;
        if (end != 0) DxSetSoundLoopStartSamples(end, handle);
    }
    const int pitch = Field(kind, number, 2);
    // A pitch of 0 or less is kept as 100, and no rate is computed from it.
    track.pitch = pitch > 0 ? pitch : 100;
    DxSetSoundFrequency(pitch > 0 ? PitchedSoundRate(Lookup(baseFrequency, handle), pitch) : -1, handle);
    // A BGM handle still sounding as the outgoing track (A -> B -> A inside a fade) fades back in
    // where it is; starting it again would add a second, out-of-phase voice. The BGS is silenced
    // only once it has started.
    const bool fadesBackIn = isBgm && handle == track.previousHandle;
    if (isBgm && !fadesBackIn) DxSetSoundVolume(0, handle);
    // With a start position, the sound restarts from there even if it is playing. Without one, a
    // sound already playing or fading back in is left as it is.
    if (startMs >= 1) {
        DxSetSoundPositionMs(startMs, handle);
        DxPlaySound(handle, 3, 0);
    } else if (!fadesBackIn && !IsPlaying(handle)) {
        DxPlaySound(handle, 3, 1);
    }
    if (!isBgm) DxSetSoundVolume(0, handle);
    saved.fileName = FileField(kind, number);
    // The BGM's entry volume reads a stored 0 as 100; the BGS keeps it as stored.
    saved.entryVolume = isBgm ? SoundPercent(Field(kind, number, 1)) : Field(kind, number, 1);
    saved.entryPitch = track.pitch;
    saved.entryLoopMs = loopMs;
}

// Keeps the current BGM. startMs 0 leaves its position alone, and the stored row volume is
// refreshed either way.
void SoundManager::MovePlayingBgm(int number, int startMs) {
    if (startMs != 0) {
        if (bgm.isMidi) {
            MidiPlayer* midi = GetMidiPlayer();
            midi->Stop();
            midi->Play(midiListId, startMs, 0);
        } else {
            DxStopSound(bgm.handle, 0);
            DxSetSoundPositionMs(startMs, bgm.handle);
            DxPlaySound(bgm.handle, 3, 0);
        }
    }
    g_GameState.bgmRowVolume = SoundPercent(Field(kSoundBgm, number, 1));
}

// The song starts at player volume -127 and UpdateFade raises it over fade + 1 steps. Field 2 sets
// the tempo in percent, field 3 a key shift clamped to -24..24, and the list item is row + 1, as
// in ScanMusicFiles.
void SoundManager::PlayMidiBgm(int number, int fade, int startMs) {
    if (!g_MidiEnabled) return;
    MidiPlayer* midi = GetMidiPlayer();
    SavedTrack saved = Saved(kSoundBgm);
    bgm.previousVolume = bgm.volume;
    bgm.isMidi = 1;
    bgm.handle = 0;
    midi->SetMasterVolume(-127);
    bgm.pitch = SoundPercent(Field(kSoundBgm, number, 2));
    SetMidiTempo(bgm.pitch);
    saved.rowVolume = SoundPercent(Field(kSoundBgm, number, 1));
    bgm.volume = ScaleByMaster(saved.rowVolume, g_SystemState.masterVolumes[0]);
    bgm.startVolume = 0;
    bgm.fadeLeft = bgm.fadeTotal = fade + 1;
    const int keyShift = std::clamp(Field(kSoundBgm, number, 3), -24, 24);
    midiListId = number + 1;
    midi->Play(midiListId, startMs, keyShift);
    // A zero target pauses the song at once. UpdateFade restarts it once the volume is no longer
    // 0.
    if (bgm.volume == 0) {
        midi->Pause();
        g_GameState.midiPaused = 1;
    } else {
        g_GameState.midiPaused = 0;
    }
    saved.fileName = FileField(kSoundBgm, number);
    saved.entryVolume = SoundPercent(Field(kSoundBgm, number, 1));
    saved.entryPitch = bgm.pitch;
    saved.entryLoopMs = 0;
}

// Pitch 150 gives tempo 1.5.
void SoundManager::SetMidiTempo(int pitch) { GetMidiPlayer()->SetMasterTempo(static_cast<float>(pitch * 0.01)); }

// Fades from the current volume to the new one. fadeLeft -1 means no fade is running, so a
// three-step fade is armed.
void SoundManager::ChangeRowVolume(int kind, int rowVolume) {
    if (kind != kSoundBgm && kind != kSoundBgs) return;
    SavedTrack saved = Saved(kind);
    saved.entryVolume = rowVolume;
    saved.rowVolume = rowVolume;
    SoundTrack& track = Track(kind);
    track.startVolume = track.volume;
    track.volume = ScaleByMaster(rowVolume, g_SystemState.masterVolumes[static_cast<size_t>(kind)]);
    if (track.fadeLeft == -1) track.fadeLeft = track.fadeTotal = 3;
}

// Jumps without a curve. With no fade running, it arms total 1 and left 0, so the next UpdateFade
// sets the volume in full and then idles.
void SoundManager::ChangeMasterVolume(int kind, int master) {
    if (kind != kSoundBgm && kind != kSoundBgs) return;
    SoundTrack& track = Track(kind);
    track.volume = ScaleByMaster(Saved(kind).rowVolume, master);
    if (track.fadeLeft == -1) {
        track.fadeTotal = 1;
        track.fadeLeft = 0;
    }
}

// A MIDI song changes tempo. A kit sound changes rate from its recorded base, and without a handle
// or a base nothing happens.
void SoundManager::ChangePitch(int kind, int pitch) {
    if (kind != kSoundBgm && kind != kSoundBgs) return;
    SoundTrack& track = Track(kind);
    track.pitch = pitch;
    if (track.isMidi) {
        SetMidiTempo(pitch);
        return;
    }
    const auto base = baseFrequency.find(track.handle);
    if (track.handle == 0 || base == baseFrequency.end()) return;
    DxSetSoundFrequency(PitchedSoundRate(base->second, pitch), track.handle);
}

// Only the target volume is set; no fade is armed here.
void SoundManager::RestoreRowVolume(int kind) {
    if (kind != kSoundBgm && kind != kSoundBgs) return;
    const int volume = ScaleByMaster(Saved(kind).rowVolume, g_SystemState.masterVolumes[static_cast<size_t>(kind)]);
    Track(kind).volume = kind == kSoundBgm ? volume : std::max(1, volume);
}

// Writes and loads the first reserved row at base. The counter still moves on by one and wraps at
// ten.
int SoundManager::RegisterFileMusic(int kind, const std::string& name, int volume, int pitch, int loopMs) {
    if (kind != kSoundBgm && kind != kSoundBgs) return -1;
    const size_t k = static_cast<size_t>(kind);
    const int base = g_GameState.fileSoundSlotBase[k];
    if (base < 0) return -1;
    WriteReservedRow(kind, base, name, volume, pitch, loopMs);
    LoadSoundFile(kind, base, name);
    const auto& cache = g_SoundHandleMaps[0];
    auto it = cache.find(DataFolderBelowGame() + name);
    if (it != cache.end()) handleByIndex[k][base] = it->second;
    int& counter = g_GameState.fileSoundSlotCounter[k];
    counter = (counter + 1) % 10;  // the reserved rows are ten
    return base;
}

// Returns the position, or with length the total, in ms of the current BGM or BGS, and 0 when none
// is set. A MIDI BGM asks the player for its song information or status.
int SoundManager::TrackTimeMs(int kind, bool length) const {
    if (kind != kSoundBgm && kind != kSoundBgs) return 0;
    const int number = Saved(kind).row;
    if (number == -1) return 0;
    if (kind == kSoundBgm && bgm.isMidi == 1) {
        MidiPlayer* midi = GetMidiPlayer();
        if (length) {
            MidiSongInformation song;
            midi->GetSmfInformation(&song, midiListId);
            return song.totalTimeMs;
        }
        MidiPlayerStatus status;
        midi->GetPlayerStatus(&status);
        return status.timeMs;
    }
    if (kind == kSoundBgm && bgm.isMidi != 0) return 0;
    const int handle = Lookup(handleByIndex[static_cast<size_t>(kind)], number);
    return length ? DxGetSoundLengthMs(handle) : DxGetSoundPositionMs(handle);
}

void SoundManager::StopMidiPlayer() { GetMidiPlayer()->Stop(); }

// Queues effects. Channel 0 plays the row's own handle; other channels play a duplicate that is
// deleted once it ends. fade becomes the entry's delay in frames before UpdateSeQueue starts it;
// number -1 is a stop request.
void SoundManager::PlaySe(int number, int fade, int seChannel) {
    int master = g_SystemState.masterVolumes[2];
    // With master volume 0 or less, nothing is played, and even a stop request is dropped.
    if (master <= 0) return;
    if (number >= 0) LoadSystemSound(kSoundSe, number);
    if (number == -1) {
        if (fade == 0) {
            StopSe(seChannel);
        } else {
            seQueue.push_back({-1, fade, seChannel});
        }
        return;
    }
    if (number < 0) return;
    int rowHandle = Lookup(handleByIndex[2], number);
    // A row that failed to load has no sound; its "duplicate" would be -1, the stop request.
    if (rowHandle == 0 || rowHandle == -1) return;
    int handle = seChannel == 0 ? rowHandle : DxDuplicateSound(rowHandle, 1);
    if (handle == -1) return;
    seQueue.push_back({handle, fade, seChannel});

    // A volume field of 0 means the full master volume. For example, field 50 at master 80 gives
    // 40, never below 1, and then factor 2.5 makes it 100 for the kit.
    int volumeField = Field(kSoundSe, number, 1);
    int volume = volumeField != 0 ? std::max(1, ScaleByMaster(volumeField, master)) : master;
    DxSetSoundVolume(KitVolume(volume, volumeFactor), handle);
    int pitch = Field(kSoundSe, number, 2);
    DxSetSoundFrequency(pitch != 0 ? PitchedSoundRate(Lookup(baseFrequency, rowHandle), pitch) : -1, handle);
}

// Channel -1 stops every queued effect; any other channel stops only its own entries. Channels 0
// and -1 also stop every row handle and every replaced handle.
void SoundManager::StopSe(int channel) {
    for (auto it = seQueue.begin(); it != seQueue.end();) {
        if (channel != -1 && it->channel != channel) {
            ++it;
            continue;
        }
        if (it->handle != -1) {
            DxStopSound(it->handle, 0);
            if (it->channel != 0) DxDeleteHandle(it->handle);
        }
        it = seQueue.erase(it);
    }
    if (channel != 0 && channel != -1) return;
    for (auto& [row, handle] : handleByIndex[2]) {
        if (handle != 0) DxStopSound(handle, 0);
    }
    for (int handle : replacedSeHandles) {
        if (IsPlaying(handle)) DxStopSound(handle, 0);
    }
    replacedSeHandles.clear();
}

void SoundManager::ClearSeQueue() {
    seQueue.clear();
}

// Runs a linear cross-fade. With l of t frames left, the outgoing handle plays at l/t of
// previousVolume, and the incoming one at (t-l)/t of volume plus l/t of startVolume. For example,
// t 31, l 10, previous 90 and target 60 give about 29 out and 41 in.
void SoundManager::UpdateFade(int kind) {
    SoundTrack& track = Track(kind);
    if (track.fadeLeft == -1) return;
    const int left = track.fadeLeft;
    const double l = left, t = std::max(1, track.fadeTotal);
    const int outgoing = SaturateToInt32(l / t * track.previousVolume);
    const int startPart = SaturateToInt32(l * track.startVolume / t);
    const int incoming = SaturateToInt32(static_cast<double>(SaturateToInt32((t - l) / t * track.volume)) + startPart);
    const bool stopping = Saved(kind).row == -1;

    // A MIDI song fading out, by a stop or a switch to kit sound, lowers the player volume along
    // the curve and stops at the end.
    if (track.previousWasMidi && (stopping || !track.isMidi)) {
        MidiPlayer* midi = GetMidiPlayer();
        midi->SetMasterVolume(AdjustMidiVolume(SaturateToInt32((track.previousVolume - 110.0) * 1.27 - (t - l) * 127 / t)));
        if (left == 0) midi->Stop();
    }
    // When the same handle goes out and comes in, as in a fade back in, there is no separate
    // outgoing voice.
    if (track.previousHandle == track.handle) {
        track.previousHandle = 0;
    } else if (track.previousHandle != 0) {
        DxSetSoundVolume(KitVolume(outgoing, volumeFactor), track.previousHandle);
        if (stopping && left == 0) DxStopSound(track.previousHandle, 0);
    }
    if (track.isMidi) {
        MidiPlayer* midi = GetMidiPlayer();
        // A fade to silence runs its curve like any other and pauses the song only at its end.
        if ((track.volume == 0 || g_SystemState.masterVolumes[0] == 0) && left == 0) {
            if (!g_GameState.midiPaused) {
                midi->Pause();
                g_GameState.midiPaused = 1;
            }
        } else {
            // The song is resumed only once its target volume is no longer 0.
            if (g_GameState.midiPaused && track.volume != 0) {
                midi->Restart();
                g_GameState.midiPaused = 0;
            }
            midi->SetMasterVolume(AdjustMidiVolume(SaturateToInt32(((t - l) / t * track.volume + startPart - 110) * 1.27)));
        }
    } else if (track.handle != 0) {
        DxSetSoundVolume(KitVolume(incoming, volumeFactor), track.handle);
    }
    // At the end of the fade, the outgoing handle is released.
    if (left == 0 && track.previousHandle != 0) {
        ReleaseSoundHandle(kind, track.previousHandle);
        track.previousHandle = 0;
    }
    // Steps by g_FrameStep and clamps at 0, so the last update runs with l = 0; after it the fade
    // goes idle at -1.
    track.fadeLeft = left <= 0 ? -1 : std::max(0, left - g_FrameStep);
}

bool SoundManager::QueueHolds(int handle, int count) const {
    const auto holding = std::count_if(seQueue.begin(), seQueue.end(), [handle](const SeQueueEntry& entry) {
        return entry.handle == handle;
    });
    return holding >= count;
}

// An entry with delay 0 starts in this pass. A stop request at delay 0 stops its channel and ends
// the pass, because StopSe may erase entries and shift the indices.
void SoundManager::UpdateSeQueue() {
    for (size_t i = 0; i < seQueue.size(); ++i) {
        const int handle = seQueue[i].handle;
        if (handle != -1 && !IsPlaying(handle)) DxStopSound(handle, 0);
        if (seQueue[i].delay != 0) continue;
        if (handle == -1) {
            StopSe(seQueue[i].channel);
            break;
        }
        DxPlaySound(handle, 1, 1);
    }
    // Entries whose delay is negative have already started. They are removed once they are silent;
    // the others count down.
    for (size_t i = 0; i < seQueue.size();) {
        const int handle = seQueue[i].handle;
        if (seQueue[i].delay < 0 && !IsPlaying(handle)) {
            // On channel 0 a later entry may hold the same row sound, still waiting for its delay.
            const bool heldLater = QueueHolds(handle, 2);
            if (handle != -1 && !heldLater) {
                ReleaseSoundHandle(kSoundSe, handle);
                if (seQueue[i].channel != 0) DxDeleteHandle(handle);
            }
            seQueue.erase(seQueue.begin() + static_cast<long>(i));
            continue;
        }
        int& delay = seQueue[i].delay;
        // For example, delay 5 with step 2 runs 5 -> 3 -> 1 -> 0 (starts) -> -1.
        delay = delay <= 0 ? -1 : std::max(0, delay - g_FrameStep);
        ++i;
    }
}

// Runs once per frame, in this order: volume factor, BGM fade, BGS fade, then the effect queue.
void SoundManager::Update() {
    // Data version 210 or lower uses factor 1.0 and newer data uses 2.5, so a volume of 40 reaches
    // the kit as 40 or 100.
    volumeFactor = GameDataVersion() <= 210 ? 1.0 : 2.5;
    UpdateFade(kSoundBgm);
    UpdateFade(kSoundBgs);
    UpdateSeQueue();
}

// Never releases a track's current handle. Otherwise it clears the first row holding the handle,
// forgets its base rate, deletes the kit sound and drops its first cache entry.
void SoundManager::ReleaseSoundHandle(int kind, int handle) {
    if (handle == 0 || kind < 0 || kind > 2) return;
    if (kind != kSoundSe && handle == Track(kind).handle) return;
    for (auto& [row, held] : handleByIndex[static_cast<size_t>(kind)]) {
        if (held == handle) {
            held = 0;
            break;
        }
    }
    baseFrequency.erase(handle);
    DxStopSound(handle, 0);
    DxDeleteHandle(handle);
    EraseCacheEntries(g_SoundHandleMaps[static_cast<size_t>(kind / 2)], handle, true);
}

// Refuses a row holding nothing, or one whose handle is the current BGM or BGS. For a reserved
// row, it also drops the name-cache entry of the row's file.
bool SoundManager::ReleaseSoundByIndex(int kind, int number) {
    if (number < 0 || kind < 0 || kind > 2) return false;
    auto& table = handleByIndex[static_cast<size_t>(kind)];
    int handle = Lookup(table, number);
    if (handle == 0 || handle == bgm.handle || handle == bgs.handle) return false;
    DxStopSound(handle, 0);
    DxDeleteHandle(handle);
    baseFrequency.erase(handle);
    table[number] = 0;
    if (number >= g_GameState.fileSoundSlotBase[static_cast<size_t>(kind)]) {
        auto& cache = g_SoundHandleMaps[static_cast<size_t>(kind / 2)];
        auto it = cache.find(DataFolderBelowGame() + FileField(kind, number));
        if (it != cache.end()) {
            DxStopSound(it->second, 0);
            DxDeleteHandle(it->second);
            cache.erase(it);
        }
    }
    return true;
}

// With all false, sounds that are playing and effects still queued are kept. With all true, every
// kit sound is deleted and both caches are emptied; the row tables keep their keys, set to 0.
void SoundManager::ReleaseSounds(bool all) {
    for (int kind = 0; kind < 3; ++kind) {
        for (auto& [row, handle] : handleByIndex[static_cast<size_t>(kind)]) {
            if (handle == 0) continue;
            if (!all) {
                if (IsPlaying(handle)) continue;
                if (kind == kSoundSe && QueueHolds(handle, 1)) continue;
            }
            DxDeleteHandle(handle);
            baseFrequency.erase(handle);
            EraseCacheEntries(g_SoundHandleMaps[0], handle, false);
            EraseCacheEntries(g_SoundHandleMaps[1], handle, false);
            handle = 0;
        }
    }
    if (all) {
        DxDeleteAllSounds();
        g_SoundHandleMaps[0].clear();
        g_SoundHandleMaps[1].clear();
    }
}

int SoundManager::CountLoadedSounds() const {
    int count = 0;
    for (const auto& table : handleByIndex) {
        for (const auto& [row, handle] : table) count += handle != 0 ? 1 : 0;
    }
    return count;
}

// Sounds are released before the tables are cleared, because ReleaseSounds walks those tables.
void SoundManager::Reset() {
    ReleaseSounds(true);
    // The "INITIALIZE" request stops the BGM with a fade that this reset would cut short: a MIDI
    // song would play on with nobody left to stop it.
    if (bgm.isMidi || bgm.previousWasMidi) GetMidiPlayer()->Stop();
    ResetTables();
    for (auto& table : handleByIndex) table.clear();
    baseFrequency.clear();
    loopBackSamples.clear();
    loopEndSamples.clear();
    bgm = SoundTrack();
    bgs = SoundTrack();
    scanned = 0;
    g_SoundHandleMaps[0].clear();
    g_SoundHandleMaps[1].clear();
    ClearSeQueue();
    replacedSeHandles.clear();
}

// Stops all three kinds with no fade and runs three updates so the stops take effect, then deletes
// every kit sound. The manager is then rebuilt, and the destructor of the replaced value also
// clears both name caches.
void ReplaceSoundManager() {
    for (int kind = 0; kind < 3; ++kind) g_SoundManager.PlaySound(kind, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) g_SoundManager.Update();
    DxDeleteAllSounds();
    g_SoundManager = SoundManager();
    g_SoundManager.ResetTables();
    g_SoundManager.Update();
}

// Loads the MIDI library only when the basic data turns MIDI on. A failure shows a box and turns
// MIDI off for the run.
void StartMidiPlayer() {
    g_MidiEnabled = 1;
    if (GameSettingByte(kBasicMidiOn) != 1) return;
    if (LoadMidiLibrary() != 0) {
        ShowMessageBox(LocalizeText("初期化失敗"),
                       LocalizeText("実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
                       kMbOkCancel);
        g_MidiEnabled = 0;
        return;
    }
    GetMidiPlayer()->OpenDevice(GameSettingByte(kBasicMidiDevice) != 0 ? -1100 : -1);
}

void DeleteAllKitSounds() { DxDeleteAllSounds(); }

// Loads the file streamed only to read its length, and deletes it at once. Returns -1 when the
// file cannot be loaded.
int MeasureSoundFileMs(const std::string& path) {
    const int sound = DxLoadSoundFileStreamed(path.c_str());
    if (sound == -1) return -1;
    const int length = DxGetSoundLengthMs(sound);
    DxDeleteHandle(sound);
    return length;
}

// Does nothing when MIDI is off. Otherwise it stops the song and empties the player's list.
void ShutdownMidiPlayer() {
    if (!g_MidiEnabled) return;
    GetMidiPlayer()->Stop();
    GetMidiPlayer()->ClearList();
}
