// "Game.dat" parsing from memory, in every header form.
#include <cstdint>
#include <vector>

#include "data/files/basic_data.h"
#include "fuzz_mutate.h"
#include "state/game_state.h"
#include "support/game_dat_writer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_GameState.mainLoopState = 0;  // error reports are dropped, as during a reset
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixtures[3] = {
        [] {
            dunro_test::GameDatFixture f;
            f.strings = {"title", "", "", "font"};
            return dunro_test::BuildGameDat(f);
        }(),
        [] {
            dunro_test::GameDatFixture f;
            f.form = DataFileForm::kNewer;
            f.keys = {3, 0x80, 0xFF};
            f.utf8 = false;
            f.strings = {"\x83\x5c", "x"};
            return dunro_test::BuildGameDat(f);
        }(),
        [] {
            dunro_test::GameDatFixture f;
            f.form = DataFileForm::kOlder;
            f.keys = {0, 9, 0};
            return dunro_test::BuildGameDat(f);
        }()};
    g_BasicData.SetDefaults();
    ParseBasicData(FuzzBytes(data, size, fixtures[size > 1 ? data[1] % 3 : 0]), "Data/BasicData/Game.dat", false);
    return 0;
}
