#pragma once
// Shared set-up of the sound suites: the mixer is driven by hand so every test reads exactly the
// frames the mixer made.
#include <cmath>
#include <vector>

#include "data/database/database.h"
#include "kit/audio_mixer.h"
#include "support/database_builder.h"
#include "support/kit_fixture.h"
#include "support/sound_files.h"

namespace dunro_test {

// Types 1 to 3 of a system database as the BGM, BGS and SE lists: 20 rows of file, volume, pitch, loop.
inline void AddSoundListTypes(Database& db) {
    for (int type = 1; type <= 3; ++type) AddDbType(db, DbTypeSketch({2000, 1000, 1001, 1002}, 20));
}

class SoundTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::MixerSetManualForTest(true);
        DxSetSoundLoadDataType(0);
        DxSetSoundIgnoreLoopInfo(0);
        DxSetOldVolumeCurve(0);
    }
    void TearDown() override {
        DxDeleteAllSounds();
        DxSetOldVolumeCurve(0);
        KitTest::TearDown();
    }

    static int Load(const std::vector<uint8_t>& file, int dataType = 0) {
        DxSetSoundLoadDataType(dataType);
        return DxLoadSoundFromMemory(file.data(), static_cast<int>(file.size()));
    }

    // Interleaved stereo frames straight from the mixer.
    static std::vector<float> Render(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        kit::MixerRenderForTest(out.data(), frames);
        return out;
    }

    static std::vector<float> Left(const std::vector<float>& stereo) {
        std::vector<float> l(stereo.size() / 2);
        for (size_t i = 0; i < l.size(); ++i) l[i] = stereo[i * 2];
        return l;
    }

    // Frequency of a tone from its rising zero crossings, interpolated between samples.
    static double MeasureHz(const std::vector<float>& mono, int rate, size_t skip = 256) {
        double first = -1, last = -1;
        int rising = 0;
        for (size_t i = skip + 1; i < mono.size(); ++i) {
            if (mono[i - 1] < 0 && mono[i] >= 0) {
                double t = static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
                if (first < 0) first = t;
                last = t;
                ++rising;
            }
        }
        return rising < 2 ? 0 : (rising - 1) * rate / (last - first);
    }
};

}  // namespace dunro_test
