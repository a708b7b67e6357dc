// Save blocks written to the shared save buffer and read back from it, for the tests of a block's
// bytes and its round trip.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "data/save/save_buffer.h"

namespace dunro_test {

// An empty buffer, no measuring pass, no overrun, texts in UTF-8 and the newest body version.
inline void ResetSaveBuffer() {
    g_SaveBuffer.clear();
    g_SavePos = 0;
    g_SaveSize = 0;
    g_SaveCountOnly = 0;
    g_SaveOverrun = 0;
    g_SaveTextIsUtf8 = 1;
    g_SaveVersion = 139;
}

// The bytes one writing pass of `write` lays in an emptied buffer.
template <typename Write>
std::vector<uint8_t> SaveWritten(Write&& write) {
    g_SaveBuffer.clear();
    g_SavePos = 0;
    g_SaveCountOnly = 0;
    std::forward<Write>(write)();
    return std::vector<uint8_t>(g_SaveBuffer.begin(), g_SaveBuffer.begin() + g_SavePos);
}

// The bytes of `write` as the save writer runs it: a measuring pass, then the writing pass, which
// must take the same room.
template <typename Write>
std::vector<uint8_t> SaveWrittenInBothPasses(Write&& write) {
    g_SaveBuffer.clear();
    g_SavePos = 0;
    g_SaveCountOnly = 1;
    write();
    const int32_t measured = g_SavePos;
    g_SavePos = 0;
    g_SaveCountOnly = 0;
    write();
    EXPECT_EQ(g_SavePos, measured) << "both passes take the same room";
    return std::vector<uint8_t>(g_SaveBuffer.begin(), g_SaveBuffer.begin() + g_SavePos);
}

// `bytes` in the buffer, to be read from their start with the body version and text setting as
// they are.
inline void StartSaveReading(std::vector<uint8_t> bytes) {
    g_SaveBuffer = std::move(bytes);
    g_SaveSize = static_cast<int32_t>(g_SaveBuffer.size());
    g_SavePos = 0;
    g_SaveOverrun = 0;
}

// The same, read as a body of `version` whose texts are UTF-8 or in the game's code page.
inline void StartSaveReading(std::vector<uint8_t> bytes, int version, bool utf8 = true) {
    StartSaveReading(std::move(bytes));
    g_SaveVersion = static_cast<int16_t>(version);
    g_SaveTextIsUtf8 = utf8 ? 1 : 0;
}

// Tests of save blocks, each starting from a clean buffer.
class SaveBufferFixture : public ::testing::Test {
protected:
    void SetUp() override { ResetSaveBuffer(); }
};

}  // namespace dunro_test
