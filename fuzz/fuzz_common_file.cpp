// The ".common" reader, the input as the whole file or as edits of a valid one (fuzz_mutate.h),
// read into a list of one to four events from its end, as the insert command reads it.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "data/files/common_event.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_mutate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    fuzz_events::EnterScratchFolder("dunro-fuzz-common-file");
    // The starting point must itself be a valid file, or the edits explore nothing.
    fuzz_events::WriteFile("Fuzz.common", fuzz_events::CommonFile());
    if (LoadCommonFile("Fuzz.common", 1) != 1) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = fuzz_events::CommonFile();
    fuzz_events::WriteFile("Fuzz.common", FuzzBytes(data, size, fixture));
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(1 + static_cast<int>(size % 4));
    LoadCommonFile("Fuzz.common", g_CommonEvents.size());
    return 0;
}
