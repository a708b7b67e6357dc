// ExpandLz on any stream: the size from the header, then the whole decode into a buffer of it.
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/archive_compression.h"
#include "fuzz_mutate.h"
#include "fuzz_output.h"
#include "fuzz_seeds.h"
#include "support/archive_compress.h"

namespace {

const std::vector<uint8_t>& Fixture() {
    // This is built once on the first call and reused. The text mixes repeats, two 0x10 bytes and
    // a long run of one letter.
    static const std::vector<uint8_t> fixture = dunro_test::CompressLz(std::string(
        "abcabcabcabc escape \x10\x10 and a long run aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa abcabc"));
    return fixture;
}

fuzz_seeds::Seeds Seeds() {
    std::string words, bytes, far;
    for (int i = 0; i < 300; ++i) words += i % 7 == 0 ? "the " : "word ";
    for (int i = 0; i < 1024; ++i) bytes += static_cast<char>(i * 37 % 251);
    // The second "needle" lies more than 70000 bytes after the first. The whole text is 75012
    // bytes, well under the 1 MiB output buffer.
    far = std::string(5000, 'x') + "needle" + std::string(70000, 'y') + "needle";
    fuzz_seeds::Seeds seeds{AsFixture()};
    for (const std::string& text : {std::string(), std::string("z"), words, bytes, far}) {
        seeds.push_back(AsFile(dunro_test::CompressLz(text)));
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzOutput output(1 << 20);
    const std::vector<uint8_t> stream = FuzzBytes(data, size, Fixture());
    // A first pass with no output buffer yields only the decoded size, and a negative result means
    // the stream was refused.
    const int64_t decoded = ExpandLz(stream.data(), stream.size(), nullptr, 0);
    if (decoded < 0 || static_cast<uint64_t>(decoded) > output.Capacity()) return 0;
    // The second pass decodes into a buffer of exactly the size found above, for example 75012
    // bytes for the far seed.
    ExpandLz(stream.data(), stream.size(), output.Take(static_cast<size_t>(decoded)), static_cast<size_t>(decoded));
    return 0;
}
