// ExpandHuffman on any stream, with outputs on both sides of the paired-table size.
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/archive_compression.h"
#include "fuzz_mutate.h"
#include "support/archive_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> small = dunro_test::CompressHuffman(std::string("huffman coded text, eeeee!"));
    static const std::vector<uint8_t> large = [] {
        std::string text;
        for (int i = 0; text.size() < 70000; ++i) text += static_cast<char>("aaaabbbcd\x01\xfe"[i % 11] + i % 3);
        return dunro_test::CompressHuffman(text);
    }();
    const std::vector<uint8_t> stream = FuzzBytes(data, size, size > 1 && (data[1] & 1) ? large : small);
    const int64_t decoded = ExpandHuffman(stream.data(), stream.size(), nullptr, 0);
    if (decoded < 0 || decoded > (1 << 20)) return 0;
    std::vector<uint8_t> out(static_cast<size_t>(decoded));
    ExpandHuffman(stream.data(), stream.size(), out.data(), out.size());
    return 0;
}
