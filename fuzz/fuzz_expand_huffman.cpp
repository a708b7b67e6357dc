// ExpandHuffman on any stream, with outputs on both sides of the paired-table size (16 KiB). A long
// output costs several short ones (its pair table, then its length): edits start from the long
// fixture for one choice in 32, and outputs above 72 KiB, which take the same paths as shorter long
// ones, are only sized.
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/archive_compression.h"
#include "fuzz_mutate.h"
#include "fuzz_output.h"
#include "fuzz_seeds.h"
#include "support/archive_compress.h"

namespace {

constexpr size_t kLargestOutput = 72 * 1024;

std::string LongText() {
    std::string text;
    for (int i = 0; text.size() < 17000; ++i) text += static_cast<char>("aaaabbbcd\x01\xfe"[i % 11] + i % 3);
    return text;
}

const std::vector<uint8_t>& Fixture(bool large) {
    static const std::vector<uint8_t> small = dunro_test::CompressHuffman(std::string("huffman coded text, eeeee!"));
    static const std::vector<uint8_t> longer = dunro_test::CompressHuffman(LongText());
    return large ? longer : small;
}

fuzz_seeds::Seeds Seeds() {
    std::string bytes;
    for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i * 37 % 256);
    fuzz_seeds::Seeds seeds{AsFixture(0), AsFixture(31)};
    for (const std::string& text : {std::string("a"), std::string("abracadabra"), std::string(300, 'e') + "xyz", bytes}) {
        seeds.push_back(AsFile(dunro_test::CompressHuffman(text)));
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzOutput output(kLargestOutput);
    static FuzzOutput input(Fixture(true).size());
    size_t streamSize = 0;
    const uint8_t* stream =
        FuzzBytesInto(input, data, size, Fixture((FuzzChoice(data, size) & 31) == 31), streamSize);
    // The decoded size is the header's second field. Read here, it spares a second parse of the
    // whole header (the 256 weights, bit by bit), which costs as much as a short decode.
    BitReader header{stream, streamSize, 0, 0, false};
    const int sizeBits = static_cast<int>(ReadBits(header, 6)) + 1;
    const uint64_t decoded = ReadBits(header, sizeBits);
    if (header.overrun || decoded > output.Capacity()) {
        ExpandHuffman(stream, streamSize, nullptr, 0);
        return 0;
    }
    ExpandHuffman(stream, streamSize, output.Take(static_cast<size_t>(decoded)), static_cast<size_t>(decoded));
    return 0;
}
