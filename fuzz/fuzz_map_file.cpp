// The map-file reader, the input as the whole file or as edits of a valid map (fuzz_mutate.h).
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "data/files/map_data.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_mutate.h"
#include "services/startup_state.h"
#include "state/game_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    g_GameState.mainLoopState = 0;
    fuzz_events::EnterScratchFolder("dunro-fuzz-map");
    g_DataFolderName = "Data/";
    // The starting point must itself be a valid map, or the edits explore nothing.
    fuzz_events::WriteFile("Data/Fuzz.mps", fuzz_events::MapFile());
    if (!MapData().Load("Fuzz.mps")) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = fuzz_events::MapFile();
    std::vector<uint8_t> file = FuzzBytes(data, size, fixture);
    fuzz_events::ClearKeys(file);
    fuzz_events::WriteFile("Data/Fuzz.mps", file);
    MapData map;
    map.Load("Fuzz.mps");
    return 0;
}
