/*
 * Records each frame's eight buttons as one byte, run-length coded into parallel codes and values:
 * codes 1 to 249 are frame counts for a value, 250 marks a seed and 251 a seed check. PlayFrame
 * consumes the runs in place, one frame per call, and compares seed checks against the current
 * random value. ReadFromSave fills both vectors from the save stream.
 */
#include "input/input_replay.h"

#include <cstdio>
#include <string>

#include "data/save/save_buffer.h"
#include "localisation/localize.h"
#include "services/error_report.h"
#include "services/random.h"

namespace {
// One entry covers at most 240 frames; a longer run is split across several entries.
constexpr int kMaxRun = 240;
constexpr uint8_t kSeedMarker = 250;
constexpr uint8_t kSeedCheck = 251;
constexpr int kFirstCheckedSeed = 10;  // seed checks before this index are not compared
}  // namespace

// Every recording begins with a seed marker holding the value NextRandom(1) returns.
ReplayRecorder::ReplayRecorder() { AddSeedMarker(NextRandom(1)); }

void ReplayRecorder::AddSeedMarker(int seed) {
    // Flushed first, so a pending run stays ahead of the marker.
    FlushRun();
    codes.push_back(kSeedMarker);
    values.push_back(seed);
}

void ReplayRecorder::FlushRun() {
    if (runCount > 0) {
        codes.push_back(static_cast<uint8_t>(runCount));
        values.push_back(currentByte & 0xFF);
    }
    runCount = currentByte = 0;
}

void ReplayRecorder::RecordFrame(bool up, bool down, bool left, bool right, bool decision, bool cancel,
                                 bool sub, bool extra) {
    const int b = (up ? 0x01 : 0) | (down ? 0x02 : 0) | (left ? 0x04 : 0) | (right ? 0x08 : 0) |
                  (decision ? 0x10 : 0) | (cancel ? 0x20 : 0) | (sub ? 0x40 : 0) | (extra ? 0x80 : 0);
    // Two frames of up alone (0x01) after nothing give one entry (count, 0) once the press starts,
    // then (2, 0x01) when the input changes.
    if (b == currentByte) {
        if (++runCount >= kMaxRun) {
            codes.push_back(kMaxRun);
            values.push_back(b);
            runCount = 0;
        }
        return;
    }
    if (runCount > 0) {
        codes.push_back(static_cast<uint8_t>(runCount));
        values.push_back(currentByte & 0xFF);
    }
    currentByte = b;
    runCount = 1;
}

void ReplayRecorder::PlayFrame(uint8_t& up, uint8_t& down, uint8_t& left, uint8_t& right,
                               uint8_t& decision, uint8_t& cancel, uint8_t& sub, uint8_t& extra) {
    // The outputs are written last: a report's box polls the input in between, which may
    // overwrite the fields they refer to.
    int buttons = 0;
    for (;;) {
        if (playIndex < 0 || playIndex >= static_cast<int>(codes.size())) {
            ReportError(LocalizeText("リプレイデータが終了しました"), "", "");
            g_ReplayFinished = 1;
            ++playedFrames;
            break;
        }
        const uint8_t code = codes[playIndex];
        // The run is consumed by decrementing its code in place. Once it reaches 0, that entry,
        // like a seed marker, is skipped by the next call.
        if (code >= 1 && code <= 249) {
            buttons = values[playIndex];
            codes[playIndex] = code - 1;
            ++playedFrames;
            break;
        }
        // Seed checks before index 10 are passed over without comparing.
        if (code == kSeedCheck && playIndex >= kFirstCheckedSeed) {
            const int current = NextRandom(1);
            if (current != values[playIndex]) {
                const std::string format = LocalizeText("乱数シードが違います 保存=%d 現在=%d");
                std::string title(format.size() + 32, '\0');
                const int n = snprintf(title.data(), title.size(), format.c_str(), values[playIndex], current);
                // snprintf returns the full length, so the title is cut down to the text actually
                // written.
                title.resize(n > 0 ? static_cast<size_t>(n) : 0);
                ReportError(title, "", "");
            }
        }
        ++playIndex;
    }
    up = buttons & 0x01 ? 1 : 0;
    down = buttons & 0x02 ? 1 : 0;
    left = buttons & 0x04 ? 1 : 0;
    right = buttons & 0x08 ? 1 : 0;
    decision = buttons & 0x10 ? 1 : 0;
    cancel = buttons & 0x20 ? 1 : 0;
    sub = buttons & 0x40 ? 1 : 0;
    extra = buttons & 0x80 ? 1 : 0;
}

bool ReplayRecorder::ReadFromSave() {
    uint8_t flag = 0;
    if (!SaveReadU8(flag)) {
        return false;
    }
    // Any flag other than 1 means no replay in the save, not a failure; the vectors are left
    // untouched.
    if (flag != 1) {
        return true;
    }
    int32_t count = 0;
    if (!SaveReadI32(count)) {
        return false;
    }
    // The count comes from a shared save file: entries are appended as they are read, never
    // sized from it.
    codes.clear();
    values.clear();
    if (count < 0) {
        g_SaveOverrun = 1;
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t code = 0;
        if (!SaveReadU8(code)) {
            return false;
        }
        int32_t value = 0;
        // Counts store a one-byte value; codes of 250 and above store four bytes.
        if (code < kSeedMarker) {
            uint8_t small = 0;
            if (!SaveReadU8(small)) {
                return false;
            }
            value = small;
        } else if (!SaveReadI32(value)) {
            return false;
        }
        codes.push_back(code);
        values.push_back(value);
    }
    return true;
}

void WriteNoReplayMarker() { SaveWriteU8(0); }
