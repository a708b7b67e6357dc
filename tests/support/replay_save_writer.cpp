/*
 * Writes save files whose last part is a scripted replay. ReplayPartBytes encodes a seed entry and
 * then the button runs, split into pieces of at most 240 frames. These follow a leading 1 byte and
 * a little-endian entry count. BuildReplaySaveFile takes a fresh record's parts, drops their last
 * byte, appends this part and builds the file.
 */
#include "support/replay_save_writer.h"

#include <algorithm>

#include "save/save_record.h"
#include "support/save_file_writer.h"

namespace dunro_test {

namespace {

constexpr int kLongestRun = 240;
constexpr uint8_t kSeedMarker = 250;

void PutI32(std::vector<uint8_t>& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(u >> shift));
}

}  // namespace

std::vector<uint8_t> ReplayPartBytes(int32_t seed, const std::vector<ReplayRun>& runs) {
    std::vector<uint8_t> entries{kSeedMarker};
    PutI32(entries, seed);
    // The count starts at 1 for the seed entry.
    int32_t count = 1;
    for (const ReplayRun& run : runs) {
        // A 500-frame run becomes entries of 240, 240 and 20 frames with the same buttons, adding
        // three to the count. A run of 0 or fewer frames adds nothing.
        for (int left = run.frames; left > 0; left -= kLongestRun) {
            entries.push_back(static_cast<uint8_t>(std::min(left, kLongestRun)));
            entries.push_back(run.buttons);
            ++count;
        }
    }
    std::vector<uint8_t> part{1};
    PutI32(part, count);
    part.insert(part.end(), entries.begin(), entries.end());
    return part;
}

std::vector<uint8_t> BuildReplaySaveFile(const std::string& title, int32_t seed, const std::vector<ReplayRun>& runs) {
    SaveRecord fresh;
    SaveFileContents contents;
    contents.title = title;
    contents.keys = {0x5A, 0x13, 0x9C};
    contents.parts = SavePartsOf(fresh);
    // A record writes its replay part last, as the single "no stream" byte.
    contents.parts.pop_back();
    const std::vector<uint8_t> replay = ReplayPartBytes(seed, runs);
    contents.parts.insert(contents.parts.end(), replay.begin(), replay.end());
    return BuildSaveFile(contents);
}

}  // namespace dunro_test
