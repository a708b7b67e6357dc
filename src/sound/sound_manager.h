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


enum SoundKind : int { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

class SoundManager {
public:
    SoundManager();
    ~SoundManager();
    // It holds kit sound handles: never copied. The reset releases every sound, then moves a fresh
    // manager in.
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;
    SoundManager(SoundManager&&) = default;
    SoundManager& operator=(SoundManager&&) = default;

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

    // Loop tags in the first 1000 bytes of a file.
    void ScanOggLoopTags(int handle, const uint8_t* data, size_t size);

    // Reads 0 past the end; grows on write (database commands can add BGM rows later).
    int MidiState(int row) const;
    void SetMidiState(int row, int value);

    std::array<std::map<int, int>, 3> handleByIndex;
    std::map<int, int> baseFrequency;
    std::map<int, int> loopBackSamples;
    std::map<int, int> loopEndSamples;
    int previousBgmHandle = 0;
    int bgmHandle = 0;
    int previousBgsHandle = 0;
    int bgsHandle = 0;
    int bgmFadeLeft = -1;
    int bgsFadeLeft = -1;
    int bgmFadeTotal = -1;
    int bgsFadeTotal = -1;
    int bgmVolume = 100;
    int bgsVolume = 100;
    int bgmPitch = 100;
    int bgsPitch = 100;
    int bgmPreviousVolume = 100;
    int bgsPreviousVolume = 100;
    int bgmStartVolume = 100;
    int bgsStartVolume = 100;
    std::vector<int> seQueueHandles;   // -1: a stop request for the channel
    std::vector<int> seQueueDelays;    // frames; 0 next service; -1 already played
    std::vector<int> seQueueChannels;  // 0: the row's own handle
    uint8_t bgmIsMidi = 0;
    uint8_t previousBgmWasMidi = 0;
    uint8_t scanned = 0;
    int midiListId = 0;
    std::vector<int> bgmMidiState;  // per BGM row: 1 MIDI registered, -1 MIDI missing, 0 not MIDI
    std::vector<int> replacedSeHandles;
    double volumeFactor = 2.5;

private:
    void PlayBgm(int number, int fade, int startMs);
    void PlayBgs(int number, int fade, int startMs);
    void PlaySe(int number, int fade, int seChannel);
    void UpdateBgmFade();
    void UpdateBgsFade();
    void UpdateSeQueue();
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
bool ReadSoundFile(const std::string& path, std::vector<uint8_t>& out);

// On unless the MIDI player could not be loaded at start-up.
extern uint8_t g_MidiEnabled;

// Start-up: turns MIDI on and, when the game uses MIDI, loads the player (a missing SoundFont shows
// the box and turns MIDI off) and opens its device.
void StartMidiPlayer();
// Shut-down: the registered songs are dropped while MIDI is on.
void ShutdownMidiPlayer();
// Reset sequence: stops every sound, replaces the manager with a fresh one.
void ReplaceSoundManager();
