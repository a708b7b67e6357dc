// Key-list file decoding.
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/archive_probe.h"
#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "support/key_list_writer.h"

namespace {

fuzz_seeds::Seeds Seeds() {
    // Each fixture changes one thing from the default: a 40-character key, extension index 2 with
    // seed 0x01, or a wrong marker.
    dunro_test::KeyListFixture longKey, otherExtension, wrongMarker;
    longKey.keyText = std::string(40, 'K');
    otherExtension.extensionIndex = 2;
    otherExtension.seed = 0x01;
    wrongMarker.rightMarker = false;
    fuzz_seeds::Seeds seeds{AsFixture()};
    for (const auto& f : {dunro_test::KeyListFixture{}, longKey, otherExtension, wrongMarker}) {
        seeds.push_back(AsFile(dunro_test::BuildKeyList(f)));
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The default fixture is built once and serves as the base that FuzzBytes edits.
    static const std::vector<uint8_t> fixture = dunro_test::BuildKeyList({});
    const std::vector<uint8_t> bytes = FuzzBytes(data, size, fixture);
    std::string key, extension;
    // The key and extension are discarded, so only the decoding of the bytes is exercised.
    DecodeArchiveKeyList(bytes.data(), bytes.size(), key, extension);
    return 0;
}
