/*
 * Reads free physical memory and this process's resident set through a swappable source of file
 * reads, page size and free RAM, so that tests can supply fixed text. Each public figure loads the
 * current source atomically and hands the /proc text to the string parsers. When a field is
 * missing or malformed the result is 0, or, for available memory, the free-RAM fallback. Products
 * saturate at UINT64_MAX, and megabyte figures are capped at INT32_MAX.
 */
#include "os/memory_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <sstream>

namespace {

std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint64_t SystemPageSize() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

uint64_t SystemFreeRam() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // freeram counts units of mem_unit bytes; the product is formed in 128 bits so it cannot wrap,
    // then clamped to UINT64_MAX.
    unsigned __int128 bytes = static_cast<unsigned __int128>(info.freeram) * info.mem_unit;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

const MemoryInfoSource kSystemSource{&ReadWholeFile, &SystemPageSize, &SystemFreeRam};
// Readers load with acquire and the test setter stores with release, so a source set on one thread
// is seen whole by readers on another.
std::atomic<const MemoryInfoSource*> g_source{&kSystemSource};

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// A run of decimal digits after optional blanks; false when there is none or it does not fit.
bool ParseUnsigned(std::string_view text, size_t& at, uint64_t& value) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Each digit multiplies by ten and then adds: "18446744073709551616" fits after the
        // multiply but overflows on the final add, so it fails instead of wrapping.
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(text[at] - '0'), &value)) {
            return false;
        }
        ++at;
    }
    return at > start;
}

int32_t Megabytes(uint64_t bytes) {
    // The shift truncates, so 1572864 bytes (1.5 MiB) gives 1.
    uint64_t mb = bytes >> 20;
    return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}

}  // namespace

uint64_t MemAvailableBytesFromMeminfo(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    size_t lineStart = 0;
    while (lineStart < meminfo.size()) {
        size_t lineEnd = meminfo.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = meminfo.size();
        std::string_view line = meminfo.substr(lineStart, lineEnd - lineStart);
        // Only a line that starts exactly with the key matches, and the " kB" suffix is never
        // read: "MemAvailable:   8000 kB" gives 8000 × 1024 = 8192000 bytes.
        if (line.substr(0, kKey.size()) == kKey) {
            size_t at = kKey.size();
            uint64_t kb = 0;
            return ParseUnsigned(line, at, kb) ? SaturatingMultiply(kb, 1024) : 0;
        }
        lineStart = lineEnd + 1;
    }
    return 0;
}

uint64_t ResidentBytesFromStatm(std::string_view statm, uint64_t pageSize) {
    size_t at = 0;
    uint64_t total = 0;
    uint64_t resident = 0;
    if (!ParseUnsigned(statm, at, total)) return 0;
    // The first field is the total size and the second is the resident pages, and a blank must
    // separate them: "5000 1200 ..." with a page size of 4096 gives 1200 × 4096 = 4915200 bytes.
    if (at >= statm.size() || (statm[at] != ' ' && statm[at] != '\t')) return 0;
    if (!ParseUnsigned(statm, at, resident)) return 0;
    return SaturatingMultiply(resident, pageSize);
}

uint64_t AvailableMemoryBytes() {
    const MemoryInfoSource* source = g_source.load(std::memory_order_acquire);
    uint64_t available = MemAvailableBytesFromMeminfo(source->readFile("/proc/meminfo"));
    // A 0 from the parser stands for a missing or malformed field, so a MemAvailable that really
    // is 0 also falls back to free RAM.
    return available != 0 ? available : source->freeRamBytes();
}

uint64_t ResidentMemoryBytes() {
    const MemoryInfoSource* source = g_source.load(std::memory_order_acquire);
    return ResidentBytesFromStatm(source->readFile("/proc/self/statm"), source->pageSize());
}

int32_t AvailableMemoryMegabytes() { return Megabytes(AvailableMemoryBytes()); }
int32_t ResidentMemoryMegabytes() { return Megabytes(ResidentMemoryBytes()); }

void SetMemoryInfoSourceForTest(const MemoryInfoSource* source) {
    g_source.store(source != nullptr ? source : &kSystemSource, std::memory_order_release);
}
