// The ".common" reader, the input as the whole file or as edits of a valid one (fuzz_mutate.h),
// read into a list of one to four events from its end, as the insert command reads it. The bytes go
// to the reader's memory form: the path form only adds finding the file, which the fuzzer cannot
// change.
#include <cstdint>
#include <cstdlib>

#include "data/files/common_event.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "support/common_event_writer.h"
#include "support/event_command_writer.h"

namespace {

bool Run(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = fuzz_events::CommonFile();
    g_CommonEvents.Resize(1 + static_cast<int>(size % 4));
    const bool loaded = LoadCommonFileFromMemory(FuzzBytes(data, size, fixture), g_CommonEvents.size()) >= 0;
    // Back to the start state: a run that keeps memory makes libFuzzer look for a leak.
    g_CommonEvents = CommonEventList();
    return loaded;
}

fuzz_seeds::Seeds Seeds() {
    dunro_test::CommonEventRecordFixture program = dunro_test::NamedCommonEvent("program", 0);
    program.event.commands = {dunro_test::MakeEventCommand({101, 1}, {"text"}),
                              dunro_test::MakeEventCommand({300, 1600000, 0}, {}, 1), dunro_test::MakeEventCommand({0})};
    dunro_test::CommonEventRecordFixture shortRecord = dunro_test::NamedCommonEvent("short", 0);
    shortRecord.blocks = 1;
    return {AsFixture(), AsFile(fuzz_events::CommonFile()),
            AsFile(dunro_test::CommonFileBytes({program, shortRecord}, true)),
            AsFile(dunro_test::CommonFileBytes({dunro_test::NamedCommonEvent("\x83\x5c", 0)}, false))};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    // The starting point must itself be a valid file, or the edits explore nothing.
    const std::vector<uint8_t> start = AsFixture();
    if (!Run(start.data(), start.size())) std::abort();
    if (!seedFolder.empty()) {
        const fuzz_seeds::Seeds seeds = Seeds();
        fuzz_seeds::CheckWriteAndExit(seedFolder, seeds, Run);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
