// The "BasicData/CommonEvent.dat" reader, the input as the whole file or as edits of a valid one
// (fuzz_mutate.h), served from memory (fuzz_memory_files.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/startup.h"
#include "data/files/common_event.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_memory_files.h"
#include "fuzz_mutate.h"
#include "fuzz_output.h"
#include "fuzz_seeds.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/common_event_writer.h"
#include "support/event_command_writer.h"

namespace {

// Every block filled, a program with texts and an indent, and records that stop after each block.
std::vector<dunro_test::CommonEventRecordFixture> Records() {
    using dunro_test::MakeEventCommand;
    dunro_test::CommonEventRecordFixture rich;
    CommonEvent& e = rich.event;
    e.name = "rich";
    e.trigger = 0x31;
    e.conditionCode = 2000010;
    e.conditionValue = 7;
    e.commands = {MakeEventCommand({101, 5}, {"hello"}), MakeEventCommand({201, 1, 2}, {"a", "b"}, 1),
                  MakeEventCommand({0})};
    e.editorData.byteList = {1, 2};
    e.editorData.text = "memo";
    e.editorData.b1 = {"arg"};
    e.editorData.b3 = {{}, {"x", "y"}};
    e.editorData.b4 = {{}, {}, {1, 2, 3}};
    e.editorData.cValue = 4;
    e.editorData.cTexts.assign(100, "c");
    e.editorData.dText = "d";
    e.editorData.eText = "e";
    e.returnSelfIndex = 3;
    std::vector<dunro_test::CommonEventRecordFixture> records{rich};
    for (int blocks = 0; blocks <= 3; ++blocks) {
        records.push_back(dunro_test::NamedCommonEvent("b" + std::to_string(blocks), 0));
        records.back().blocks = blocks;
    }
    return records;
}

std::vector<uint8_t> File(int version, int endByte, const dunro_test::DataFileFixture& form = {}) {
    return dunro_test::BuildDataFile(kCommonEventLayout, form, dunro_test::CommonEventDatBody(Records(), version, endByte));
}

bool Run(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = fuzz_events::CommonEventDat();
    // Built in a kept buffer and copied into the served file's kept storage, which both grow only
    // for a longer input: a copy of the fixture allocated anew per input cost an allocation and a
    // free under AddressSanitizer every run.
    static FuzzOutput input(fixture.size());
    size_t bytes = 0;
    uint8_t* file = FuzzBytesInto(input, data, size, fixture, bytes);
    fuzz_events::ClearKeys(file, bytes);
    fuzz_memory::Put("Data/BasicData/CommonEvent.dat", file, bytes);
    const bool loaded = LoadCommonEventFile() == DataFileLoad::kLoaded;
    RebuildCommonEventNameIndex();
    // Back to the start state: a run that keeps memory makes libFuzzer look for a leak.
    g_CommonEvents = CommonEventList();
    g_CommonEventNameIndex.clear();
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    g_GameState.mainLoopState = 0;
    fuzz_events::EnterScratchFolder("dunro-fuzz-common");
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    fuzz_memory::Install();
    // The starting point must itself be a valid file, or the edits explore nothing.
    const std::vector<uint8_t> start = AsFixture();
    if (!Run(start.data(), start.size())) std::abort();
    if (!seedFolder.empty()) {
        dunro_test::DataFileFixture newer;
        newer.form = DataFileForm::kNewer;
        newer.utf8 = false;
        const fuzz_seeds::Seeds seeds{start, AsFile(fuzz_events::CommonEventDat()), AsFile(File(0x90, 0x90)),
                                      AsFile(File(0x8F, 0x8F)), AsFile(File(0xC9, 0x90, newer))};
        fuzz_seeds::CheckWriteAndExit(seedFolder, seeds, Run);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
