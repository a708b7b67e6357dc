// The map-file reader, the input as the whole file or as edits of a valid map (fuzz_mutate.h), read
// through the reader's memory form: the path form only adds finding and reading the file.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "app/startup.h"
#include "data/files/map_data.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/event_command_writer.h"
#include "support/map_writer.h"

namespace {

bool Run(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = fuzz_events::MapFile();
    std::vector<uint8_t> file = FuzzBytes(data, size, fixture);
    fuzz_events::ClearKeys(file);
    MapData map;
    return map.LoadFromMemory("Fuzz.mps", std::move(file));
}

// A 3 x 2 map with layers, an event of one page and one of two pages with a graphic, a route and a
// program; the same map with its layers stored as -1, in the other format letter, and in the newer
// header form.
fuzz_seeds::Seeds Seeds() {
    dunro_test::MapFileFixture f;
    f.map.info.name = "seed";
    f.map.info.tileSetId = 1;
    f.map.info.width = 3;
    f.map.info.height = 2;
    f.map.ResizeLayers();
    for (size_t i = 0; i < f.map.layers.size(); ++i) f.map.layers[i] = static_cast<int32_t>(i * 5 + 100000);
    MapEventData a, b;
    a.id = 2;
    a.name = "a";
    b.id = 1;
    b.name = "b";
    b.x = 2;
    b.y = 1;
    b.pageCount = 2;
    b.pages.resize(2);
    b.pages[1].graphicFile = "hero.png";
    b.pages[1].route.commands.resize(2);
    b.pages[1].route.commands[0].SetArgs({1, 2});
    b.pages[1].commands = {dunro_test::MakeEventCommand({101}, {"hello"}), dunro_test::MakeEventCommand({0})};
    b.extraBytes = {1, 2, 3, 4};
    f.map.events = {a, b};
    const auto file = [](const dunro_test::MapFileFixture& fixture, const dunro_test::DataFileFixture& form = {}) {
        return AsFile(dunro_test::BuildDataFile(kMapFileLayout, form, dunro_test::MapFileBody(fixture)));
    };
    dunro_test::MapFileFixture noLayers = f;
    noLayers.layersAsMinusOne = true;
    dunro_test::MapFileFixture otherFormat = f;
    otherFormat.format = 'f';
    dunro_test::DataFileFixture newer;
    newer.form = DataFileForm::kNewer;
    return {AsFixture(), AsFile(fuzz_events::MapFile()), file(f), file(noLayers), file(otherFormat), file(f, newer)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    // Layers that are not stored cost memory and time, not bytes of input: maps of up to four
    // million cells would take most of the run. The paths are the same under a lower cap.
    SetMapCellCapForTest(4096);
    g_GameState.mainLoopState = 0;
    fuzz_events::EnterScratchFolder("dunro-fuzz-map");
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    // The starting point must itself be a valid map, or the edits explore nothing.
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
