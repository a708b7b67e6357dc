/*
 * Checks the memory figures read from /proc/meminfo and /proc/self/statm. The MemoryInfo tests
 * swap in a fake source whose reader returns the strings set in the globals, with a 4096-byte page
 * and a chosen free-RAM value, and restore the real source afterwards. The parser tests call the
 * text parsers directly, and the last test reads the real files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/memory_info.h"

namespace {

std::string g_meminfo;
std::string g_statm;
uint64_t g_freeRam = 0;

std::string ReadFake(const char* path) {
    if (std::strcmp(path, "/proc/meminfo") == 0) return g_meminfo;
    if (std::strcmp(path, "/proc/self/statm") == 0) return g_statm;
    return {};
}
uint64_t FakePageSize() { return 4096; }
uint64_t FakeFreeRam() { return g_freeRam; }

// Holds the reader, the page size and the free RAM, in that order. Any path other than the two
// proc files reads as empty.
const MemoryInfoSource kFake{&ReadFake, &FakePageSize, &FakeFreeRam};

class MemoryInfo : public ::testing::Test {
protected:
    void SetUp() override { SetMemoryInfoSourceForTest(&kFake); }
    void TearDown() override { SetMemoryInfoSourceForTest(nullptr); }
};

TEST_F(MemoryInfo, ReadsMemAvailableAndResidentPages) {
    g_meminfo = "MemTotal:       16314516 kB\nMemFree:          812340 kB\nMemAvailable:    3145728 kB\n"
                "Buffers:          123456 kB\n";
    g_statm = "120000 25600 3000 500 0 40000 0\n";
    // 3145728 kB times 1024 is 3221225472 bytes, which is 3072 MB. The second statm field, 25600
    // resident pages, times 4096 is 104857600 bytes, which is 100 MB.
    EXPECT_EQ(AvailableMemoryBytes(), 3145728ull * 1024);
    EXPECT_EQ(AvailableMemoryMegabytes(), 3072);
    EXPECT_EQ(ResidentMemoryBytes(), 25600ull * 4096);
    EXPECT_EQ(ResidentMemoryMegabytes(), 100);
}

TEST_F(MemoryInfo, MissingMemAvailableFallsBackToFreeRam) {
    g_meminfo = "MemTotal: 1000 kB\nMemFree: 500 kB\n";
    // 7 << 20 bytes is 7 MB. It is used both when MemAvailable is absent and when meminfo is
    // empty.
    g_freeRam = 7ull << 20;
    EXPECT_EQ(AvailableMemoryMegabytes(), 7);
    g_meminfo.clear();
    EXPECT_EQ(AvailableMemoryBytes(), 7ull << 20);
}

TEST_F(MemoryInfo, HugeFiguresCapAtInt32ForValueSlots) {
    // The resident count 18446744073709551615 is UINT64_MAX pages, and times 4096 it overflows as
    // well. Both byte figures saturate at UINT64_MAX and both megabyte figures at INT32_MAX.
    g_meminfo = "MemAvailable: 18446744073709551 kB\n";  // x 1024 overflows 64 bits
    g_statm = "1 18446744073709551615\n";
    EXPECT_EQ(AvailableMemoryBytes(), UINT64_MAX);
    EXPECT_EQ(AvailableMemoryMegabytes(), INT32_MAX);
    EXPECT_EQ(ResidentMemoryBytes(), UINT64_MAX);
    EXPECT_EQ(ResidentMemoryMegabytes(), INT32_MAX);
}

TEST(MemoryInfoParsers, MalformedTextGivesZero) {
    struct Case {
        const char* meminfo;
        const char* statm;
    } cases[] = {
        {"", ""},
        {"MemAvailable: kB\n", "120000\n"},
        {"MemAvailable: x12 kB\n", "120000 x\n"},
        {"MemAvailable: 99999999999999999999999 kB\n", "1 99999999999999999999999\n"},
        {"XMemAvailable: 12 kB\n", "120000,25600\n"},
    };
    // A missing number, a non-digit, a value past 64 bits, a key with a prefix and a comma
    // separator all give 0.
    for (const Case& c : cases) {
        EXPECT_EQ(MemAvailableBytesFromMeminfo(c.meminfo), 0u) << c.meminfo;
        EXPECT_EQ(ResidentBytesFromStatm(c.statm, 4096), 0u) << c.statm;
    }
}

TEST(MemoryInfoSystem, RealProcFilesGiveFigures) {
    // This process is resident and the machine has free memory: both are positive when /proc exists.
    EXPECT_GT(ResidentMemoryBytes(), 0u);
    EXPECT_GT(AvailableMemoryBytes(), 0u);
}

}  // namespace
