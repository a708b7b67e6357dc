#pragma once
// Save files whose replay part holds scripted buttons: loading one with the restart option replays
// them frame by frame in a fresh game.
#include <cstdint>
#include <string>
#include <vector>

namespace dunro_test {

// Button bits of one replayed frame.
constexpr uint8_t kReplayUp = 0x01;
constexpr uint8_t kReplayDown = 0x02;
constexpr uint8_t kReplayLeft = 0x04;
constexpr uint8_t kReplayRight = 0x08;
constexpr uint8_t kReplayDecision = 0x10;
constexpr uint8_t kReplayCancel = 0x20;

// The buttons held for `frames` frames (0 = none held).
struct ReplayRun {
    int frames = 0;
    uint8_t buttons = 0;
};

// The replay part of a save body: the seed marker, then the runs (long ones split at 240 frames).
std::vector<uint8_t> ReplayPartBytes(int32_t seed, const std::vector<ReplayRun>& runs);
// A whole save file for the game titled `title`: a fresh game's body parts with this replay part.
std::vector<uint8_t> BuildReplaySaveFile(const std::string& title, int32_t seed, const std::vector<ReplayRun>& runs);

}  // namespace dunro_test
