#pragma once
// Physical memory figures: the free memory that bounds archive preloading and that events read in
// megabytes, and this process's resident set.
#include <cstdint>
#include <string>
#include <string_view>

// Free physical memory in bytes: MemAvailable of /proc/meminfo, else the kernel's free RAM; 0 when
// neither can be read.
uint64_t AvailableMemoryBytes();
// This process's resident set in bytes (resident pages of /proc/self/statm x page size); 0 when unknown.
uint64_t ResidentMemoryBytes();
// The same figures in whole megabytes (>> 20), capped at INT32_MAX for value slots.
int32_t AvailableMemoryMegabytes();
int32_t ResidentMemoryMegabytes();

// The parsers behind them: 0 when the field is missing or malformed; products saturate.
uint64_t MemAvailableBytesFromMeminfo(std::string_view meminfo);
uint64_t ResidentBytesFromStatm(std::string_view statm, uint64_t pageSize);

// Where the figures come from; tests replace it.
struct MemoryInfoSource {
    std::string (*readFile)(const char* path);  // the whole text, "" when unreadable
    uint64_t (*pageSize)();
    uint64_t (*freeRamBytes)();  // the fallback when /proc/meminfo gives no MemAvailable
};
// nullptr restores the real /proc files and system calls.
void SetMemoryInfoSourceForTest(const MemoryInfoSource* source);
