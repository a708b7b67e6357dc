/*
 * Builds a format 0 Standard MIDI File from raw timed events. The SmfSketch methods append
 * complete messages in any tick order. WriteSmf copies and stable-sorts them by tick, writes each
 * delta as a variable-length quantity, leaves out a repeated channel status byte, and ends the
 * track. It then wraps the track in MThd and MTrk chunks with big-endian lengths.
 */
#include "support/midi_files.h"

#include <algorithm>

namespace dunro_test {

SmfSketch& SmfSketch::Tempo(uint32_t tick, uint32_t us) {
    // The tempo is stored as three big-endian bytes, so 500000 µs becomes 07 A1 20.
    events.push_back({tick, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)}});
    return *this;
}

SmfSketch& SmfSketch::Program(uint32_t tick, uint8_t channel, uint8_t program) {
    events.push_back({tick, {static_cast<uint8_t>(0xC0 | channel), program}});
    return *this;
}

SmfSketch& SmfSketch::Controller(uint32_t tick, uint8_t channel, uint8_t controller, uint8_t value) {
    events.push_back({tick, {static_cast<uint8_t>(0xB0 | channel), controller, value}});
    return *this;
}

SmfSketch& SmfSketch::Note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
    events.push_back({tick, {static_cast<uint8_t>(0x90 | channel), key, velocity}});
    // Note-off as note-on with velocity 0, so running status carries it.
    events.push_back({tick + length, {static_cast<uint8_t>(0x90 | channel), key, 0}});
    return *this;
}

namespace {

void PutVlq(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    // Groups are built low first, and every group but the lowest gets the continuation bit: 200
    // gives 0x48 then 0x81, written reversed as 81 48.
    bytes[n++] = v & 0x7F;
    while (v >>= 7) bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n) out.push_back(bytes[--n]);
}

void PutBe(std::vector<uint8_t>& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> WriteSmf(const SmfSketch& sketch) {
    std::vector<SmfEvent> events = sketch.events;
    // The stable sort keeps events of the same tick in the order they were added.
    std::stable_sort(events.begin(), events.end(), [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; });
    std::vector<uint8_t> track;
    uint32_t now = 0;
    uint8_t running = 0;
    for (const SmfEvent& e : events) {
        PutVlq(track, e.tick - now);
        now = e.tick;
        size_t skip = 0;
        // A channel status equal to the last one is dropped. Meta events (0xF0 and up) reset
        // `running` to 0, so the next channel message writes its status again.
        if (e.bytes[0] == running && e.bytes[0] < 0xF0) skip = 1;
        running = e.bytes[0] < 0xF0 ? e.bytes[0] : 0;
        track.insert(track.end(), e.bytes.begin() + static_cast<long>(skip), e.bytes.end());
    }
    uint32_t end = sketch.endTick ? sketch.endTick : now;
    PutVlq(track, end - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    // The header body is 6 bytes: format 0, one track, then the division.
    PutBe(out, 6, 4);
    PutBe(out, 0, 2);
    PutBe(out, 1, 2);
    PutBe(out, sketch.division, 2);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBe(out, static_cast<uint32_t>(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

}  // namespace dunro_test
