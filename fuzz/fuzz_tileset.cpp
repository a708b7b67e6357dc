// The "BasicData/TileSetData.dat" reader, the input as the whole file or as edits of a valid file
// of version 1 to 4 (fuzz_mutate.h; the input's length picks the version).
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "data/files/tileset.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_mutate.h"
#include "services/startup_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    fuzz_events::EnterScratchFolder("dunro-fuzz-tileset");
    g_DataFolderName = "Data/";
    // The starting points must themselves be valid files, or the edits explore nothing.
    for (int version = 1; version <= 4; ++version) {
        fuzz_events::WriteFile("Data/BasicData/TileSetData.dat", fuzz_events::TileSetDat(version));
        TileSetList list;
        if (!LoadTileSetFile(list) || list.GetCount() != 2) std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixtures[4] = {fuzz_events::TileSetDat(1), fuzz_events::TileSetDat(2),
                                                     fuzz_events::TileSetDat(3), fuzz_events::TileSetDat(4)};
    std::vector<uint8_t> file = FuzzBytes(data, size, fixtures[size % 4]);
    fuzz_events::ClearKeys(file);
    fuzz_events::WriteFile("Data/BasicData/TileSetData.dat", file);
    TileSetList list;
    LoadTileSetFile(list);
    return 0;
}
