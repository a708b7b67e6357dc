// Key-list file decoding.
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/archive_probe.h"
#include "fuzz_mutate.h"
#include "support/key_list_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = dunro_test::BuildKeyList({});
    const std::vector<uint8_t> bytes = FuzzBytes(data, size, fixture);
    std::string key, extension;
    DecodeArchiveKeyList(bytes.data(), bytes.size(), key, extension);
    return 0;
}
