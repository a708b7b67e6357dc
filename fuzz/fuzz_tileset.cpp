// The "BasicData/TileSetData.dat" reader, the input as the whole file or as edits of a valid file
// of version 1 to 4 (fuzz_mutate.h; the choice bits pick the version), served from memory
// (fuzz_memory_files.h).
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "app/startup.h"
#include "data/files/tileset.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_memory_files.h"
#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "services/startup_state.h"
#include "support/tileset_writer.h"

namespace {

bool Run(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixtures[4] = {fuzz_events::TileSetDat(1), fuzz_events::TileSetDat(2),
                                                     fuzz_events::TileSetDat(3), fuzz_events::TileSetDat(4)};
    std::vector<uint8_t> file = FuzzBytes(data, size, fixtures[FuzzChoice(data, size) % 4]);
    fuzz_events::ClearKeys(file);
    fuzz_memory::Put("Data/BasicData/TileSetData.dat", file);
    TileSetList list;
    return LoadTileSetFile(list);
}

// Every version with two tilesets: one with chip files, terrain tags and attributes past the old
// chip 8 and 16 (which the older versions move), one empty.
fuzz_seeds::Seeds Seeds() {
    dunro_test::TileSetFixture full;
    full.name = "full";
    for (int i = 0; i < 32; ++i) full.chipFiles.push_back("chip" + std::to_string(i) + ".png");
    for (int i = 0; i < 20; ++i) {
        full.terrainTags.push_back(static_cast<uint8_t>(i));
        full.chipAttributes.push_back(i % 3 == 0 ? 0x10 : i == 8 ? 0x100 : i);
    }
    dunro_test::TileSetFixture empty;
    empty.separator = 0xFE;
    fuzz_seeds::Seeds seeds;
    for (unsigned version = 1; version <= 4; ++version) {
        seeds.push_back(AsFixture(version - 1));
        const std::vector<uint8_t> body = dunro_test::TileSetDatBody(static_cast<int>(version), {full, empty});
        seeds.push_back(AsFile(dunro_test::BuildDataFile(kTileSetLayout, {}, body)));
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    fuzz_events::EnterScratchFolder("dunro-fuzz-tileset");
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    fuzz_memory::Install();
    // The starting points must themselves be valid files, or the edits explore nothing.
    for (unsigned version = 0; version < 4; ++version) {
        const std::vector<uint8_t> start = AsFixture(version);
        if (!Run(start.data(), start.size())) std::abort();
    }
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
