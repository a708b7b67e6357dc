// ExpandLz on any stream: the size from the header, then the whole decode into a buffer of it.
#include <cstdint>
#include <vector>

#include "data/archive/archive_compression.h"
#include "fuzz_mutate.h"
#include "support/archive_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = dunro_test::CompressLz(std::string(
        "abcabcabcabc escape \x10\x10 and a long run aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa abcabc"));
    const std::vector<uint8_t> stream = FuzzBytes(data, size, fixture);
    const int64_t decoded = ExpandLz(stream.data(), stream.size(), nullptr, 0);
    if (decoded < 0 || decoded > (1 << 20)) return 0;
    std::vector<uint8_t> out(static_cast<size_t>(decoded));
    ExpandLz(stream.data(), stream.size(), out.data(), out.size());
    return 0;
}
