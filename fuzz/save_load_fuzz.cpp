// Fuzzes the body reading of a save load: the input is a whole save file, or edits of a valid one
// (fuzz_mutate.h). Key bytes are cleared so the fuzzer sees the plain body and a bad check byte is
// only one more refusal. Each run reads the bytes into a record holding a fresh record's values
// through the load's memory form; the path form only adds finding the file and moving a refused
// one aside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "fuzz_mutate.h"
#include "fuzz_output.h"
#include "fuzz_save_fixtures.h"
#include "fuzz_seeds.h"
#include "save/save_manager.h"

namespace {

std::vector<uint8_t> g_Fixture;

// The input's file in storage kept from input to input: a new buffer of the file's size for each
// input took a fifth of a run. The room past the file is marked as a container's spare room, so
// that a read beyond the file is still reported.
std::vector<uint8_t>& FileOf(const uint8_t* bytes, size_t size) {
    static std::vector<uint8_t> file;
    const auto mark = [](const std::vector<uint8_t>& v, size_t from, size_t to) {
        if (v.capacity() == 0) return;
        const uint8_t* start = v.data();
        __sanitizer_annotate_contiguous_container(start, start + v.capacity(), start + from, start + to);
    };
    mark(file, file.size(), file.capacity());
    file.assign(bytes, bytes + size);
    mark(file, file.capacity(), file.size());
    return file;
}

bool Run(const uint8_t* data, size_t size) {
    static FuzzOutput input(g_Fixture.size());
    size_t bytes = 0;
    const uint8_t* made = FuzzBytesInto(input, data, size, g_Fixture, bytes);
    std::vector<uint8_t>& file = FileOf(made, bytes);
    fuzz_saves::ClearKeys(file.data(), file.size());
    // Every input is read into a fresh record's values. Assigned over the record the input used,
    // they reuse its storage: building a new record took a fifth of a run. Both are made on the
    // first run, once the game's databases (which the variable database starts from) are read.
    // The values go back right after the read, not before the next one: storage the read gave up
    // is then taken again in the same run. Taken at the start of the next run instead, it left
    // that run with more allocations than frees whenever its read stopped sooner, and libFuzzer
    // runs each such input a second time to look for a leak (one run in six).
    static const SaveRecord fresh;
    static SaveRecord record = fresh;
    const bool read = ReadSaveFileBytesInPlace(file, record, false).check == SaveFileCheck::kRead;
    record = fresh;
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    fuzz_saves::SetUpGame("dunro-fuzz-save");
    g_Fixture = fuzz_saves::SaveOf(0);
    // The starting point must itself load, or the edits explore nothing.
    const std::vector<uint8_t> start = AsFixture();
    if (!Run(start.data(), start.size())) std::abort();
    if (!seedFolder.empty()) {
        const fuzz_seeds::Seeds seeds{start, AsFile(g_Fixture), AsFile(fuzz_saves::SaveOf(1)),
                                      AsFile(fuzz_saves::SaveOf(2))};
        fuzz_seeds::CheckWriteAndExit(seedFolder, seeds, Run);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
