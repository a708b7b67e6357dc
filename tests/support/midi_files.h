#pragma once
// Standard MIDI Files made in code for the MIDI player's fixtures.
#include <cstdint>
#include <vector>

namespace dunro_test {

struct SmfEvent {
    uint32_t tick = 0;
    std::vector<uint8_t> bytes;  // a channel message, or FF type length data for a meta event
};

struct SmfSketch {
    uint16_t division = 480;  // ticks per quarter note
    std::vector<SmfEvent> events;
    uint32_t endTick = 0;  // end-of-track; 0: at the last event

    SmfSketch& Tempo(uint32_t tick, uint32_t microsPerQuarter);
    SmfSketch& Program(uint32_t tick, uint8_t channel, uint8_t program);
    SmfSketch& Controller(uint32_t tick, uint8_t channel, uint8_t controller, uint8_t value);
    SmfSketch& Note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity = 100);
};

// Format 0, one track, events in tick order; channel messages of the same status use running
// status, as real files do.
std::vector<uint8_t> WriteSmf(const SmfSketch& sketch);

}  // namespace dunro_test
