#pragma once
// Records the eight game buttons frame by frame as a run-length stream, and plays such a stream back
// in place of the devices.
#include <cstdint>
#include <vector>

class ReplayRecorder {
public:
    // Starts with a seed marker holding the current random seed.
    ReplayRecorder();

    void AddSeedMarker(int seed);
    void FlushRun();
    void RecordFrame(bool up, bool down, bool left, bool right, bool decision, bool cancel, bool sub,
                     bool extra);
    void PlayFrame(uint8_t& up, uint8_t& down, uint8_t& left, uint8_t& right, uint8_t& decision,
                   uint8_t& cancel, uint8_t& sub, uint8_t& extra);
    // Reads the replay part of a save body from the save buffer; false on a short part (the complete
    // entries read are kept).
    bool ReadFromSave();

    int currentByte = 0;
    int runCount = 0;
    std::vector<uint8_t> codes;   // 1..240 run length, 250 seed marker, 251 seed check, 0 used up
    std::vector<int32_t> values;  // button byte or seed
    int playIndex = 0;
    int playedFrames = 0;
};

// Writes the replay part of a save body: always "no stream".
void WriteNoReplayMarker();

extern ReplayRecorder g_ReplayRecorder;
extern uint8_t g_ReplayActive;
extern uint8_t g_ReplayFinished;
