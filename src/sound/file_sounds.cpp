// Sounds that events name by file: the request text goes into the next of the ten rows reserved at
// the end of each sound list, and the file into a cache keyed by its path.
#include <algorithm>
#include <climits>
#include <vector>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "kit/kit.h"
#include "kit/midi_player.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// atoi's reading (leading blanks, a sign, decimal digits; none gives 0), saturated instead of
// overflowing.
int ReadNumber(const std::string& text) {
    // For example, "  -12x" gives -12. A run of digits past INT_MAX stops the scan early.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            // The value is held one past INT_MAX so that "-2147483648" reads as INT_MIN; the clamp
            // below cuts a positive value back to INT_MAX.
            value = static_cast<int64_t>(INT_MAX) + 1;
            break;
        }
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

// Returns -1 for a bad kind, a missing reserved row or a refused request. Returns -10 when the
// request reset every sound or only retuned the track already playing. Otherwise returns the
// reserved row it wrote.
int SoundManager::PlaySoundByName(int kind, int fade, int loopMs, int volume, int pitch, int startMs, const std::string& request) {
    if (kind < 0 || kind > 2) return -1;
    // Stops BGM and BGS with no fade, then Reset empties every table and cache.
    if (request == "INITIALIZE") {
        PlaySound(kSoundBgm, -1, 0, 0, -1);
        PlaySound(kSoundBgs, -1, 0, 0, -1);
        Reset();
        return -10;
    }
    size_t k = static_cast<size_t>(kind);
    g_GameState.lastFileSoundVolume = volume;
    // The rows cycle through the ten reserved rows, base + counter, and the counter is kept in
    // 0..9 further down.
    int row = g_GameState.fileSoundSlotBase[k] + g_GameState.fileSoundSlotCounter[k];
    // Without a sound list there is no reserved row to write.
    if (row < 0) return -1;
    // The list (database type kind + 1) is grown first, so the row exists before it is written.
    if (g_SystemDb.GetDataCount(kind + 1) < row + 1) g_SystemDb.SetDataCount(kind + 1, row + 1);

    std::string text;
    for (char c : request) {
        if (c != '\r') text += c;
    }
    size_t firstBreak = text.find('\n');
    // A request whose first line is empty or only one character long is refused.
    if (text.empty() || firstBreak == 0 || firstBreak == 1) return -1;
    std::vector<std::string> lines;
    size_t pos = 0;
    // The request splits into at most four lines: name, volume, pitch, loop. For example,
    // "a.ogg\n80\n120" gives three lines, so the caller's loopMs stays. Any further breaks remain
    // inside the fourth line.
    while (lines.size() < 3) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    lines.push_back(text.substr(pos));  // the last line takes the rest
    const std::string name = lines[0];
    if (lines.size() > 1) {
        volume = ReadNumber(lines[1]);
        g_GameState.lastFileSoundVolume = volume;
    }
    if (lines.size() > 2) pitch = ReadNumber(lines[2]);
    if (lines.size() > 3) loopMs = ReadNumber(lines[3]);

    // This is the same key that LoadSoundFile stores under: the data folder relative to the game
    // folder, plus the name.
    std::string key = DataFolderBelowGame() + name;
    // A start position forces a fresh load, so the cached sound for this path is dropped first.
    if (startMs != 0) ReleaseSoundByName(key);
    LoadSoundFile(kind, row, name);
    // BGM and BGS share cache 0 and effects use cache 1. The subscript inserts 0 when the load
    // left no entry, so 0 here means "no sound".
    int handle = g_SoundHandleMaps[k / 2][key];

    // A MIDI BGM has no kit handle: its file name tells it.
    bool same = false;
    if (kind == kSoundBgm && bgm.isMidi) same = name == g_SystemState.bgmFileName;
    else if (kind != kSoundSe) same = handle != 0 && handle == Track(kind).handle;
    if (same) {
        SoundTrack& track = Track(kind);
        track.startVolume = track.previousVolume = track.volume;
        // The fade runs fade + 1 steps; for example, 30 gives 31. A negative fade gives a single
        // step.
        track.fadeLeft = track.fadeTotal = fade < 0 ? 1 : std::min(fade, INT_MAX - 1) + 1;
        track.pitch = pitch;
        track.volume = ScaleByMaster(volume, g_SystemState.masterVolumes[k]);
        if (track.isMidi) {
            SetMidiTempo(pitch);
            MidiPlayer* midi = GetMidiPlayer();
            if (startMs != 0) {
                midi->Stop();
                midi->Play(midiListId, startMs, 0);
            }
        } else {
            // Only the BGM moves to a start position here.
            if (kind == kSoundBgm && startMs != 0) {
                DxStopSound(handle, 0);
                DxSetSoundPositionMs(startMs, handle);
                DxPlaySound(handle, 3, 0);
            }
            DxSetSoundFrequency(PitchedSoundRate(baseFrequency[handle], pitch), handle);
        }
        SavedTrack saved = Saved(kind);
        saved.entryVolume = track.volume;
        saved.entryPitch = pitch;
        return -10;
    }

    // An effect still sounding from this row's old handle is remembered, so StopSe on channel 0 or
    // -1 can stop it after the row is overwritten.
    if (kind == kSoundSe) {
        int old = handleByIndex[2][row];
        if (old != 0 && DxIsSoundPlaying(old) == 1 &&
            std::find(replacedSeHandles.begin(), replacedSeHandles.end(), old) == replacedSeHandles.end()) {
            replacedSeHandles.push_back(old);
        }
    }
    handleByIndex[k][row] = handle;
    WriteReservedRow(kind, row, name, volume, pitch, loopMs);
    int& counter = g_GameState.fileSoundSlotCounter[k];
    // (counter + 9) % 10 is the row before the current one, so the previous reserved row loses its
    // file name. For example, counter 0 clears row base + 9.
    g_SystemDb.SetString(kind + 1, g_GameState.fileSoundSlotBase[k] + (counter + 9) % 10, 0, "");
    counter = (counter + 1) % 10;
    return row;
}

// Fields 0 to 3 of a row are file name, volume, pitch and loop position.
void SoundManager::WriteReservedRow(int kind, int row, const std::string& name, int volume, int pitch, int loopMs) {
    g_SystemDb.SetString(kind + 1, row, 0, name);
    g_SystemDb.SetInt(kind + 1, row, 1, volume);
    g_SystemDb.SetInt(kind + 1, row, 2, pitch);
    // Effects have no loop point; their field 3 stays as it was.
    if (kind != kSoundSe) g_SystemDb.SetInt(kind + 1, row, 3, loopMs);
}

// A BGM file ending in .mid goes to the MIDI player's list item row + 1 and marks the row as MIDI.
// Any other file is loaded once per path into the name cache and then reused.
void SoundManager::LoadSoundFile(int kind, int row, const std::string& name) {
    if (kind < 0 || kind > 2) return;
    std::string path = DataFolderBelowGame() + name;
    auto& cache = g_SoundHandleMaps[static_cast<size_t>(kind / 2)];
    bool midi = false;
    // A .mid tail on a BGS only skips the cache check; the file is then loaded as an ordinary kit
    // sound.
    if (kind != kSoundSe && SoundPathHasMidiTail(path)) {
        midi = kind == kSoundBgm;
        if (midi) SetMidiState(row, 1);
    } else {
        if (kind == kSoundBgm) SetMidiState(row, 0);
        if (cache.count(path)) return;
    }
    // An image extension anywhere in the path raises a report, but the load still goes on.
    if (path.find(".png") != std::string::npos || path.find(".PNG") != std::string::npos ||
        path.find(".jpg") != std::string::npos || path.find(".JPG") != std::string::npos) {
        ReportError(LocalizeText("音声ファイル読み込みエラー　強制終了の可能性があります"),
                    FormatString(LocalizeText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path.c_str()),
                    BuildProcessingPointText());
    }
    std::vector<uint8_t> data;
    if (ReadSoundFile(path, data) != ReadOutcome::kRead) {
        ReportError(LocalizeText("音声ファイル読み込みエラー"),
                    FormatString(LocalizeText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path.c_str()), "");
        // An unopened MIDI file must not let an older song of this list item play.
        if (midi) SetMidiState(row, -1);
        return;
    }
    int size = static_cast<int>(data.size());
    SetKitLoadOptions(kind);
    if (midi) {
        GetMidiPlayer()->AddListFromMemory(data.data(), size, row + 1);
        return;
    }
    // A BGM row that now holds ordinary sound drops the MIDI list item it may have held.
    if (kind == kSoundBgm) GetMidiPlayer()->DeleteListItem(row + 1);
    int handle = DxLoadSoundFromMemory(data.data(), size, 3, -1);
    // A failed kit load leaves no cache entry, so the caller's lookup yields 0.
    if (handle == -1) return;
    cache[path] = handle;
    baseFrequency[handle] = DxGetSoundFrequency(handle);
    // Only BGM files get their loop tags scanned here.
    if (kind == kSoundBgm) ScanOggLoopTags(handle, data.data(), data.size());
}

// Looks the path up in both caches and deletes the kit sound of each hit. Rows in handleByIndex
// that still hold that handle are not cleared.
void SoundManager::ReleaseSoundByName(const std::string& path) {
    for (auto& cache : g_SoundHandleMaps) {
        auto it = cache.find(path);
        if (it == cache.end()) continue;
        if (it->second != 0) DxDeleteHandle(it->second);
        cache.erase(it);
    }
}
