// "Game.dat" parsing from memory, in every header form.
#include <cstdint>
#include <vector>

#include "data/files/basic_data.h"
#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "state/game_state.h"
#include "support/game_dat_writer.h"

namespace {

std::vector<uint8_t> Fixture(unsigned choice) {
    dunro_test::GameDatFixture f;
    switch (choice % 3) {
    case 0:
        f.strings = {"title", "", "", "font"};
        break;
    case 1:
        f.form = DataFileForm::kNewer;
        f.keys = {3, 0x80, 0xFF};
        f.utf8 = false;
        f.strings = {"\x83\x5c", "x"};
        break;
    default:
        f.form = DataFileForm::kOlder;
        f.keys = {0, 9, 0};
        break;
    }
    return dunro_test::BuildGameDat(f);
}

fuzz_seeds::Seeds Seeds() {
    fuzz_seeds::Seeds seeds{AsFixture(0), AsFixture(1), AsFixture(2)};
    for (unsigned choice = 0; choice < 3; ++choice) seeds.push_back(AsFile(Fixture(choice)));
    dunro_test::GameDatFixture longer;
    longer.strings = {"A long title", "", "", "font", "a", "b", "c"};
    longer.spread = std::string(300, 's');
    longer.endByte = 0xC3;
    seeds.push_back(AsFile(dunro_test::BuildGameDat(longer)));
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    g_GameState.mainLoopState = 0;  // error reports are dropped, as during a reset
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixtures[3] = {Fixture(0), Fixture(1), Fixture(2)};
    // A copy of the defaults: SetDefaults looks up a localised text, and a file that switched the
    // language would make every run fill the message table again.
    static const BasicData defaults;
    g_BasicData = defaults;
    ParseBasicData(FuzzBytes(data, size, fixtures[FuzzChoice(data, size) % 3]), "Data/BasicData/Game.dat", false);
    return 0;
}
