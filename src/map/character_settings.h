#pragma once
// The "Game.dat" settings that every character follows, read with their defaults when the record
// holds fewer settings than expected.
#include <cstddef>
#include <cstdint>

#include "data/files/basic_data.h"

inline int CharacterPatternCount() { return GameSettingByte(kBasicAnimationPatterns, 3); }
inline int CharacterMoveDirections() { return GameSettingByte(kBasicMoveDirections, 8); }

// Quarter pixels per tick of speed 0..6: the party's table (odd settings) or the events'.
// Speeds outside 0..6 come from raw route values and take the nearest entry.
inline int32_t CharacterSpeedTableEntry(bool party, int32_t speed) {
    const int32_t level = speed < 0 ? 0 : speed > 6 ? 6 : speed;
    const size_t at = static_cast<size_t>((party ? 1 : 2) + level * 2);
    return at < g_BasicData.settingShorts.size() ? g_BasicData.settingShorts[at] : (1 << level);
}
