#pragma once
// BGM, BGS and sound effects from the system database's sound lists (types 1, 2 and 3: field 0 the
// file, 1 volume %, 2 pitch %, 3 loop point in ms or a MIDI key shift), with cross-fades, the
// delayed and channelled effect queue, and the last ten rows of each list reserved for sounds that
// events name by file. MIDI music goes to the MIDI player instead of the kit.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/read_outcome.h"


enum SoundKind : int { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

// One background track, BGM or BGS: the sound fading in or playing, the one fading out, and the
// cross-fade between them. Volumes are percent (row volume x master volume / 100). The row, its file
// name and entry values travel with saves in the system state record.
struct SoundTrack {
    int handle = 0;          // fading in or playing; 0 none
    int previousHandle = 0;  // fading out
    int fadeLeft = -1;       // frames; -1 no fade running
    int fadeTotal = -1;      // the requested fade + 1
    int volume = 100;        // the target
    int pitch = 100;
    int previousVolume = 100;  // the outgoing sound fades down from here
    int startVolume = 100;     // the incoming one fades up from here (0 for a new track)
    // Only the BGM sets these: MIDI music is played by the MIDI player, never by the kit.
    uint8_t isMidi = 0;
    uint8_t previousWasMidi = 0;
};

// One request of the effect queue.
struct SeQueueEntry {
    int handle = 0;   // -1: a stop request for the channel
    int delay = 0;    // frames; 0 next service; -1 already played
    int channel = 0;  // 0: the row's own handle
};

class SoundManager {
public:
    SoundManager();
    ~SoundManager();
    // It holds kit sound handles: never copied. The reset releases every sound, then moves a fresh
    // manager in.
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;
    SoundManager(SoundManager&&) noexcept = default;
    SoundManager& operator=(SoundManager&&) noexcept = default;

    std::array<std::map<int, int>, 3> handleByIndex;
    std::map<int, int> baseFrequency;
    std::map<int, int> loopBackSamples;
    std::map<int, int> loopEndSamples;
    SoundTrack bgm;
    SoundTrack bgs;
    std::vector<SeQueueEntry> seQueue;
    uint8_t scanned = 0;
    int midiListId = 0;
    std::vector<int> bgmMidiState;  // per BGM row: 1 MIDI registered, -1 MIDI missing, 0 not MIDI
    std::vector<int> replacedSeHandles;
    double volumeFactor = 2.5;

    // Plays, switches or stops (number -1 or 65535). BGM/BGS: fade in frames, startMs the position.
    // SE: fade is a delay in frames, seChannel 0 the row's own sound, others a separate copy.
    void PlaySound(int kind, int number, int fade, int startMs, int seChannel);
    bool LoadSystemSound(int kind, int number);
    void PlaySeByIndex(int number);
    void StopSe(int channel);
    void Update();
    void ReleaseSoundHandle(int kind, int handle);
    bool ReleaseSoundByIndex(int kind, int number);
    void ReleaseSounds(bool all);
    void ClearSeQueue();
    void ScanMusicFiles();
    int CountLoadedSounds() const;
    void Reset();
    void ResetTables();

    // By file name (file_sounds.cpp): the row to play, -10 done in place, -1 refused.
    int PlaySoundByName(int kind, int fade, int loopMs, int volume, int pitch, int startMs, const std::string& text);
    void LoadSoundFile(int kind, int row, const std::string& name);
    void ReleaseSoundByName(const std::string& path);

    // Changes events make through the system values. A row volume reaches the playing track over
    // 3 frames from where it stands; a master volume and a pitch are heard at once (the pitch of
    // MIDI music is its tempo).
    void ChangeRowVolume(int kind, int rowVolume);
    void ChangeMasterVolume(int kind, int master);
    void ChangePitch(int kind, int pitch);
    // After a map's own music requests: the track's target is its row volume x master again.
    void RestoreRowVolume(int kind);
    // Music that was played by file name goes back into the first reserved row of its list, with
    // its file loaded; returns that row, or -1 when the list has no reserved rows.
    int RegisterFileMusic(int kind, const std::string& name, int volume, int pitch, int loopMs);
    // A state change silences the MIDI player at once; the track keeps its fields.
    void StopMidiPlayer();

    // The playing track's position or length in ms (a MIDI BGM's from the MIDI player); 0 when
    // none plays.
    int TrackTimeMs(int kind, bool length) const;

    // Loop tags in the first 1000 bytes of a file.
    void ScanOggLoopTags(int handle, const uint8_t* data, size_t size);

    // Reads 0 past the end; grows on write (database commands can add BGM rows later).
    int MidiState(int row) const;
    void SetMidiState(int row, int value);

    SoundTrack& Track(int kind) { return kind == kSoundBgm ? bgm : bgs; }

private:
    // What a track keeps in the saved records: the row and the playing row's fields in the system
    // state, the row volume in the game state.
    struct SavedTrack {
        int& row;
        std::string& fileName;
        int& entryVolume;
        int& entryPitch;
        int& entryLoopMs;
        int& rowVolume;
    };
    static SavedTrack Saved(int kind);
    // Effects load whole and ignore loop tags; music streams and keeps them.
    static void SetKitLoadOptions(int kind);
    static void SetMidiTempo(int pitch);
    // Fields 0-3 of a reserved by-name row in the system database.
    static void WriteReservedRow(int kind, int row, const std::string& name, int volume, int pitch, int loopMs);

    void PlayTrack(int kind, int number, int fade, int startMs);
    void PlayMidiBgm(int number, int fade, int startMs);
    void MovePlayingBgm(int number, int startMs);
    void PlaySe(int number, int fade, int seChannel);
    void UpdateFade(int kind);
    void UpdateSeQueue();
    // At least count queue entries hold the handle.
    bool QueueHolds(int handle, int count) const;
};

// The music fields (currentBgm, bgmFileName, the entry values...) live in the system state record
// (g_SystemState), which travels with saves.

extern SoundManager g_SoundManager;
// Sounds loaded by file name, keyed by data folder name + file name: [0] BGM and BGS, [1] SE.
extern std::array<std::map<std::string, int>, 2> g_SoundHandleMaps;

// Defined after g_SoundManager: once it is destroyed the process is exiting, the kit's tables may be
// gone, and the manager's destructor must not call the kit.
struct SoundExitMark {
    ~SoundExitMark();
};
extern SoundExitMark g_SoundExitMark;

// Shared by the list and by-name loaders: ".mid"/".MID" within the last five characters, and a
// whole sound file read through the file layer.
bool SoundPathHasMidiTail(const std::string& path);
// Own rate x pitch / 100 for the kit, which reads 0 and -1 as the own rate and clamps the rest to
// 100..200000, so a pitch of 0 or below never stalls the resampler.
int PitchedSoundRate(int base, int pitch);
// volume x master / 100, saturated (volumes come from game data and events).
int ScaleByMaster(int volume, int master);
// Row and request volumes and pitches: a stored 0 means 100 %.
int SoundPercent(int value);
[[nodiscard]] ReadOutcome ReadSoundFile(const std::string& path, std::vector<uint8_t>& out);

// On unless the MIDI player could not be loaded at start-up.
extern uint8_t g_MidiEnabled;

// Start-up: turns MIDI on and, when the game uses MIDI, loads the player (a missing SoundFont shows
// the box and turns MIDI off) and opens its device.
void StartMidiPlayer();
// Shut-down: the registered songs are dropped while MIDI is on.
void ShutdownMidiPlayer();
// Every sound the kit holds goes: at shut-down and before the program replaces itself.
void DeleteAllKitSounds();
// A sound file's length in milliseconds, loaded only to measure it; -1 when it does not load.
int MeasureSoundFileMs(const std::string& path);
// Reset sequence: stops every sound, replaces the manager with a fresh one.
void ReplaceSoundManager();
