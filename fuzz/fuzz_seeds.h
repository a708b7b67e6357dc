#pragma once
// Seeds: a few valid inputs made in code by the test writers, so that a run from an empty corpus
// starts from real files. `target --write-seeds=DIR` writes the target's seeds into DIR when DIR is
// missing or empty (a corpus already there is left alone) and exits; libFuzzer ignores flags that
// start with "--", and the target handles this one in LLVMFuzzerInitialize before fuzzing starts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_seeds {

using Seeds = std::vector<std::vector<uint8_t>>;

// The folder asked for, made absolute (call before the target changes its working folder), or
// the empty text when the run is a normal one.
inline std::string RequestedFolder(int argc, char** argv) {
    constexpr std::string_view kFlag = "--write-seeds=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kFlag.size()) == kFlag) {
            return std::filesystem::absolute(std::string(arg.substr(kFlag.size()))).string();
        }
    }
    return {};
}

// Writes seed-0, seed-1, ... into the folder unless it holds something, then ends the process:
// exit 0, or 1 when the folder cannot be made or a seed cannot be written.
[[noreturn]] inline void WriteAndExit(const std::string& folder, const Seeds& seeds) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "cannot make the seed folder %s\n", folder.c_str());
        std::exit(1);
    }
    if (!std::filesystem::is_empty(folder, ec) || ec) {
        std::printf("%s is not empty: no seeds written\n", folder.c_str());
        std::exit(ec ? 1 : 0);
    }
    for (size_t n = 0; n < seeds.size(); ++n) {
        const std::string path = folder + "/seed-" + std::to_string(n);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[n].data()), static_cast<std::streamsize>(seeds[n].size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), folder.c_str());
    std::exit(0);
}

// For targets that read their input as a file: each seed must itself load (edits of a refused
// one explore nothing), then the seeds are written.
template <class Loads>
[[noreturn]] void CheckWriteAndExit(const std::string& folder, const Seeds& seeds, Loads loads) {
    for (const auto& seed : seeds) {
        if (!loads(seed.data(), seed.size())) std::abort();
    }
    WriteAndExit(folder, seeds);
}

// For targets whose set-up needs nothing: handles the flag at once.
template <class Make>
void HandleWriteSeeds(int argc, char** argv, Make make) {
    const std::string folder = RequestedFolder(argc, argv);
    if (!folder.empty()) WriteAndExit(folder, make());
}

}  // namespace fuzz_seeds
