// The replay stream: run-length recording, playback and the save part.
#include <gtest/gtest.h>

#include <vector>

#include "data/save/save_buffer.h"
#include "input/input_replay.h"
#include "support/save_buffer_fixture.h"

namespace dunro_test {
namespace {

// The value goes through uint32_t first, so negative counts and seeds such as -5 and -1 come out
// in two's complement, least significant byte first.
std::vector<uint8_t> Le32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

// Codes hold run lengths and values hold the frame's bit byte, with 250 marking a seed. Five
// hundred equal frames give two full runs of 240, with 20 still counting. A different frame writes
// the 20 and starts a new byte, 0x01.
TEST(InputReplayTest, LongRunsSplitAt240WithTheRestPending) {
    ReplayRecorder r;
    r.codes.clear();
    r.values.clear();
    r.AddSeedMarker(1234);
    for (int i = 0; i < 500; ++i) r.RecordFrame(false, false, false, false, true, false, false, false);
    EXPECT_EQ(r.codes, (std::vector<uint8_t>{250, 240, 240}));
    EXPECT_EQ(r.values, (std::vector<int32_t>{1234, 0x10, 0x10}));
    EXPECT_EQ(r.runCount, 20);
    r.RecordFrame(true, false, false, false, false, false, false, false);
    EXPECT_EQ(r.codes.back(), 20);
    EXPECT_EQ(r.values.back(), 0x10);
    EXPECT_EQ(r.currentByte, 0x01);
}

// Codes 250 and 251 are skipped. The run of 2 with 0x81 sets bits 0 and 7 for two frames, then
// 0x22 sets bits 1 and 5. Playing counts the run down in place, leaving codes[1] at 0.
TEST(InputReplayTest, PlaybackSkipsMarkersAndDecodesBits) {
    ReplayRecorder r;
    r.codes = {250, 2, 251, 1};
    r.values = {77, 0x81, 5, 0x22};
    uint8_t b[8];
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) {
        r.PlayFrame(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
        frames.emplace_back(b, b + 8);
    }
    // Seed checks below index 10 are not compared, so nothing is reported for index 2.
    EXPECT_EQ(frames[0], (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(frames[2], (std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(r.playedFrames, 3);
    EXPECT_EQ(r.codes[1], 0);
}

// A leading 0 means there is no stream. Reading consumes just that byte and leaves codes alone;
// WriteNoReplayMarker writes exactly that byte.
TEST(InputReplayTest, SavePartWithoutStreamIsOneByte) {
    StartSaveReading({0, 0xAB});
    ReplayRecorder r;
    const auto before = r.codes;
    EXPECT_TRUE(r.ReadFromSave());
    EXPECT_EQ(g_SavePos, 1);
    EXPECT_EQ(r.codes, before);

    g_SaveCountOnly = 0;
    g_SaveBuffer.clear();
    g_SavePos = 0;
    WriteNoReplayMarker();
    EXPECT_EQ(g_SaveBuffer, (std::vector<uint8_t>{0}));
}

// The layout is a flag byte of 1, then a 32-bit count, then one code byte per entry. A seed code
// of 250 is followed by a 4-byte value, and a run code by a single byte. Every byte must be
// consumed.
TEST(InputReplayTest, SavePartReadsRunsAndSeeds) {
    std::vector<uint8_t> bytes{1};
    for (uint8_t x : Le32(2)) bytes.push_back(x);
    bytes.push_back(250);
    for (uint8_t x : Le32(-5)) bytes.push_back(x);
    bytes.insert(bytes.end(), {7, 0x10});
    StartSaveReading(bytes);
    ReplayRecorder r;
    ASSERT_TRUE(r.ReadFromSave());
    EXPECT_EQ(r.codes, (std::vector<uint8_t>{250, 7}));
    EXPECT_EQ(r.values, (std::vector<int32_t>{-5, 0x10}));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(bytes.size()));
}

// A count of 3 followed by only two code-and-value pairs keeps 2 entries. A count of 0x7FFFFFFF
// keeps the 5 pairs present. A count of -1 keeps none. Each case fails and sets g_SaveOverrun.
TEST(InputReplayTest, ShortOrHostileCountsOverrunWithoutHugeAllocations) {
    struct Case { int32_t count; std::vector<uint8_t> entries; size_t kept; };
    const Case cases[] = {
        {3, {5, 1, 6, 2}, 2},                           // 3 announced, 2 present
        {0x7FFFFFFF, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 5}, // a count far past the bytes left
        {-1, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes{1};
        for (uint8_t x : Le32(c.count)) bytes.push_back(x);
        bytes.insert(bytes.end(), c.entries.begin(), c.entries.end());
        StartSaveReading(bytes);
        ReplayRecorder r;
        EXPECT_FALSE(r.ReadFromSave()) << c.count;
        EXPECT_EQ(g_SaveOverrun, 1) << c.count;
        EXPECT_EQ(r.codes.size(), c.kept) << c.count;
        EXPECT_EQ(r.values.size(), c.kept) << c.count;
    }
}

}  // namespace
}  // namespace dunro_test
