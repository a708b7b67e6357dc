#pragma once
// The MIDI player behind the sound manager's MIDI music: our own Standard MIDI File parser and
// sequencer drive a FluidSynth synthesiser that renders into the kit's mixer. Songs are registered
// from memory under list numbers and played as looping music. Without a SoundFont the player is
// "not loaded" and every operation does nothing (queries report 0).
#include <cstdint>
#include <string>
#include <vector>

// Finds a General MIDI SoundFont and loads it into a synthesiser: 0 when the player is (already)
// available, 1 when no SoundFont could be loaded. DUNRO_SOUNDFONT, when set, is the only file tried;
// otherwise /usr/share/sounds/sf2/default-GM.sf2, FluidR3_GM.sf2, TimGM6mb.sf2 in that order. A
// SoundFont is never taken from the game folder (nor from a relative path).
int LoadMidiLibrary();
// The paths the last LoadMidiLibrary tried, in order (for the log line of a failed load).
const std::vector<std::string>& MidiSoundFontPathsTried();

// What the status and song queries fill; callers zero them first.
struct MidiPlayerStatus {
    int32_t state = 0;  // 0 stopped, 1 playing, 2 paused
    int32_t tempo = 0;  // microseconds per quarter note at the position
    int32_t timeMs = 0;  // position inside the song, after loops
    int32_t tick = 0;
    int32_t loopCount = 0;
};
struct MidiSongInformation {
    int32_t reserved = 0;
    int32_t totalTimeMs = 0;  // time of the song's last event
    int32_t totalTick = 0;
    int32_t trackCount = 0;
    int32_t unused[5] = {};
};

class MidiPlayer {
public:
    // Creates the synthesiser's mixer source; both device numbers give the same synthesiser.
    int OpenDevice(int device);
    // Plays a registered song as looping music from startMs, notes shifted by keyShift semitones
    // (-24..24) except on the percussion channel.
    int Play(int listId, int startMs, int keyShift);
    void Stop();
    void Pause();
    void Restart();
    // Speed factor of the song (1.0 normal); 0 or less is ignored.
    void SetMasterTempo(float tempo);
    // -127 silent .. 0 full: linear gain (127 + v) / 127.
    void SetMasterVolume(int volume);
    void GetPlayerStatus(MidiPlayerStatus* record);
    // The player keeps its own copy; a damaged file registers as an empty, silent song.
    int AddListFromMemory(const void* data, int size, int listId);
    void DeleteListItem(int listId);
    void ClearList();
    int GetSmfInformation(MidiSongInformation* record, int listId);
};

MidiPlayer* GetMidiPlayer();

// One parsed song: channel events in play order with their times from the tempo map.
struct MidiEvent {
    double ms = 0;       // song time
    uint32_t tick = 0;
    uint8_t status = 0;  // 0x80..0xEF channel message, 0xFF tempo change
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint32_t tempo = 0;  // microseconds per quarter note, for 0xFF
};
struct MidiSong {
    std::vector<MidiEvent> events;
    double lengthMs = 0;      // time of the last event (loop end)
    uint32_t lengthTicks = 0;
    double loopMs = 0;        // the first controller 111, else 0
    int trackCount = 0;
};
// Formats 0 and 1 (2 is read as 1). Every chunk length, number and running status is bounded by
// the data: a damaged file gives false and an empty song.
bool ParseStandardMidiFile(const uint8_t* data, size_t size, MidiSong& out);
