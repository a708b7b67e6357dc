// Fuzzes reading a save into a snapshot record, as the slot reads of the save commands do: the save
// manager reads a slot's file (the input as the whole file, or edits of a valid save, served from
// memory) into its cache record, then every kind of value is read from that record. A record read
// this way touches no live variable or value (the system-state part's own side effects, the mouse
// cursor and the UI language, are its reader's rule and are not read here), and a save it
// accepted reports itself present.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_memory_files.h"
#include "fuzz_mutate.h"
#include "fuzz_output.h"
#include "fuzz_save_fixtures.h"
#include "fuzz_seeds.h"
#include "interpreter/variables/variable_store.h"
#include "save/save_manager.h"
#include "state/game_state.h"

namespace {

const std::string kBase = "Save/SaveData";
constexpr int kSlot = 1;
constexpr int32_t kSavePresentCode = 9000024;

// Codes of every kind a slot read can name, each at the start, the end and past the end of what
// the fixture's record holds; none draws a random number or reads a clock, so that a live value
// read twice gives the same number, and none is the UI language (141), which a save may set.
std::vector<int32_t> NumberCodes() {
    std::vector<int32_t> codes = {kSavePresentCode};
    for (int32_t k = 0; k <= 29; ++k) codes.push_back(9000000 + k);
    for (int32_t k : {32, 33, 36, 37, 39, 40, 41, 42, 49, 50, 52, 53, 54, 55, 56, 57, 59, 60, 61, 62, 63, 64, 65, 66,
                      67, 68, 73, 74, 87, 88, 89, 90, 91, 95, 97, 100, 101, 102, 121, 122, 123, 125, 127, 129, 130,
                      131, 132, 134, 135, 139}) {
        codes.push_back(9000000 + k);
    }
    for (int32_t i : {0, 1, 9, 10, 19, 20, 99999}) codes.push_back(2000000 + i);
    for (int32_t set : {1, 2, 9}) {
        for (int32_t i : {0, 19, 20}) codes.push_back(2000000 + 100000 * set + i);
    }
    for (int32_t n : {0, 4, 99, 100, 104, 199, 200}) codes.push_back(15000000 + n);
    for (int32_t slot : {0, 9}) codes.push_back(1000000 + 10 * 3 + slot);
    for (int32_t cell : {0, 1, 2, 100, 101, 200, 1000000, 99999999}) codes.push_back(1100000000 + cell);
    return codes;
}

std::vector<int32_t> TextCodes() {
    std::vector<int32_t> codes;
    for (int32_t i : {0, 1, 2, 3, 999999}) codes.push_back(3000000 + i);
    for (int32_t k : {1, 4, 10, 15, 26, 27, 30, 31, 33, 34, 40, 49, 60, 62, 67}) codes.push_back(9900000 + k);
    for (int32_t n : {5, 9, 105, 109, 205}) codes.push_back(15000000 + n);
    for (int32_t cell : {1, 2, 3, 101, 1000002}) codes.push_back(1100000000 + cell);
    return codes;
}

const std::vector<int32_t> g_NumberCodes = NumberCodes();
const std::vector<int32_t> g_TextCodes = TextCodes();
std::vector<uint8_t> g_Fixture;

// What the live game held before any input: its variable cells, and every number code read live.
VariableCells g_LiveCells;
std::vector<int32_t> g_LiveValues;

std::vector<int32_t> LiveValues() {
    std::vector<int32_t> values;
    values.reserve(g_NumberCodes.size());
    for (int32_t code : g_NumberCodes) values.push_back(g_Variables.GetValue(code));
    return values;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "save snapshot: %s\n", what);
    std::abort();
}

void CheckLiveUntouched() {
    const VariableCells& live = g_Variables;
    if (live.variableSets != g_LiveCells.variableSets || live.stringVariables != g_LiveCells.stringVariables ||
        live.selfVariables != g_LiveCells.selfVariables || live.commonSelfValues != g_LiveCells.commonSelfValues ||
        live.commonSelfStrings != g_LiveCells.commonSelfStrings) {
        Fail("reading a snapshot changed the live variables");
    }
    if (LiveValues() != g_LiveValues) Fail("reading a snapshot changed a live value");
}

// True when the slot's file was read into its record.
bool Run(const uint8_t* data, size_t size) {
    // The served file's storage is kept from input to input, and so is the input's buffer.
    static FuzzOutput input(g_Fixture.size());
    static const std::string path = SaveManager::SavePath(kSlot, kBase);
    size_t bytes = 0;
    uint8_t* file = FuzzBytesInto(input, data, size, g_Fixture, bytes);
    fuzz_saves::ClearKeys(file, bytes);
    fuzz_memory::Put(path.c_str(), file, bytes);

    SaveManager& manager = g_SaveManager;
    const bool read = manager.LoadSaveFile(kSlot, false, false, kBase);
    if (read) {
        if (manager.ReadSlotVariable(kSlot, kSavePresentCode, kBase) != 1) Fail("an accepted save reads as absent");
        for (int32_t code : g_NumberCodes) manager.ReadSlotVariable(kSlot, code, kBase);
        for (int32_t code : g_TextCodes) manager.ReadSlotString(kSlot, code, kBase);
    } else if (manager.cache[path].systemState.savePresent != 0) {
        // A refused file leaves a blank record (read again by the next slot read, which a real
        // game finds moved aside): it must not pass for a save.
        Fail("a refused save reads as present");
    }
    CheckLiveUntouched();
    manager.Clear();
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    fuzz_saves::SetUpGame("dunro-fuzz-snapshot");
    // Slot reads report refused codes; the reports are not what is fuzzed here.
    g_GameState.mainLoopState = 0;
    // Made first: making a save sets the live variables.
    const std::vector<uint8_t> rich = fuzz_saves::SaveOf(1);
    const std::vector<uint8_t> codePage = fuzz_saves::SaveOf(2);
    g_Fixture = fuzz_saves::SaveOf(0);
    // The live game differs from every save, so that a read into it would show.
    g_Variables = VariableStore();
    g_Variables.stringVariables.assign(4, "live");
    for (auto& set : g_Variables.variableSets) set.assign(set.size(), 31);
    g_LiveValues = LiveValues();
    g_LiveCells = g_Variables;
    // The starting point must itself load, or the edits explore nothing.
    const std::vector<uint8_t> start = AsFixture();
    if (!Run(start.data(), start.size())) std::abort();
    if (!seedFolder.empty()) {
        const fuzz_seeds::Seeds seeds{start, AsFile(g_Fixture), AsFile(rich), AsFile(codePage)};
        fuzz_seeds::CheckWriteAndExit(seedFolder, seeds, Run);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
