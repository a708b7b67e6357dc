// The music a map names in the map list, started on entering it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "map/game_map.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "sound_test_support.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/scratch.h"

namespace {

// Each test gets a scratch data folder holding two WAV files, a system database whose type 0 is
// the map list plus the sound list types, and freshly reset game, system and sound state.
class MapSoundTest : public dunro_test::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        folder_ = dunro_test::MakeScratchDir("mapsound");
        // The data folder is the scratch directory's name with a trailing slash, so the file names
        // given in map rows are looked up inside it.
        g_DataFolderName = folder_.filename().string() + "/";
        g_DataFolderPath = g_DataFolderName;
        g_SystemDb = Database();
        // Map list: file, BGM, BGS, loop, far view, BGM text, BGS text, far-view text.
        dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003}, 3));
        dunro_test::AddSoundListTypes(g_SystemDb);
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        // The reserved file-sound rows start at fileSoundSlotBase; the tests compare the current
        // BGM and BGS against them.
        g_GameState.ResetFileSoundSlots();
        g_SystemState = SystemState();
        g_SoundMode = 3;
        g_FrameStep = 1;
        g_SoundManager = SoundManager();
        g_SoundManager.ResetTables();
        Write("bgm.wav");
        Write("rain.wav");
    }
    // All three sound-related globals are reset so that no playing handle or current row carries
    // over into the next test.
    void TearDown() override {
        g_SoundManager = SoundManager();
        g_GameState = GameState();
        g_SystemState = SystemState();
        SoundTest::TearDown();
    }
    void Write(const std::string& name) {
        const std::vector<uint8_t> bytes = dunro_test::EncodeWav(dunro_test::MakeSine(22050, 1, 440, 22050));
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Columns follow the map-list layout: 1 is BGM, 2 is BGS, 5 is the BGM text and 6 is the BGS
    // text; the loop and far-view columns are left unset.
    static void MapRow(int id, int bgm, const std::string& bgmText, int bgs, const std::string& bgsText) {
        g_SystemDb.SetInt(0, id, 1, bgm);
        g_SystemDb.SetInt(0, id, 2, bgs);
        g_SystemDb.SetString(0, id, 5, bgmText);
        g_SystemDb.SetString(0, id, 6, bgsText);
    }

    std::filesystem::path folder_;
};

TEST_F(MapSoundTest, MusicByTextPlaysTheReservedRowAtItsVolume) {
    // A BGM of -3 takes the music from the text: the file name, then the volume on the next line.
    MapRow(0, -3, "bgm.wav\n80", -1, "");
    MapRow(1, -1, "", -1, "");
    Game_Map map;
    map.mapId = 0;
    map.PlayMapSound();
    const int base = g_GameState.fileSoundSlotBase[kSoundBgm];
    EXPECT_EQ(g_SystemState.currentBgm, base);
    // The file name is written into column 0 of the reserved row in type 1, not into a row of its
    // own.
    EXPECT_EQ(g_SystemDb.GetString(1, base, 0), "bgm.wav");
    EXPECT_EQ(g_SystemState.bgmEntryVolume, 80);
    EXPECT_EQ(g_SoundManager.bgm.volume, 80);

    // A map whose BGM is -1 stops the music, leaving no current BGM.
    map.mapId = 1;
    map.PlayMapSound();
    EXPECT_EQ(g_SystemState.currentBgm, -1);
}

// Two maps naming one BGS file: on the second the file plays on, and the BGS recorded for saves
// stays the reserved row.
TEST_F(MapSoundTest, TheSameAmbientFileOnTheNextMapKeepsItsRecord) {
    MapRow(0, -2, "", -3, "rain.wav\n60");
    MapRow(1, -2, "", -3, "rain.wav\n60");
    Game_Map map;
    map.mapId = 0;
    map.PlayMapSound();
    // The BGM of -2 is never checked here; only the BGS is followed across the two maps.
    const int row = g_SystemState.currentBgs;
    EXPECT_EQ(row, g_GameState.fileSoundSlotBase[kSoundBgs]);
    const int handle = g_SoundManager.bgs.handle;
    map.mapId = 1;
    map.PlayMapSound();
    EXPECT_EQ(g_SystemState.currentBgs, row);
    // The unchanged handle shows that the second map did not restart the file.
    EXPECT_EQ(g_SoundManager.bgs.handle, handle);
}

}  // namespace
