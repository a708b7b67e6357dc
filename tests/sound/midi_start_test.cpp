// Start-up of the MIDI player: the game's MIDI option, the SoundFont search and its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/files/basic_data.h"
#include "kit/midi_player.h"
#include "os/game_folder.h"
#include "sound/sound_manager.h"

namespace {

class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v, had_ = true;
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The player stays loaded once loaded, so every refusal comes first, in one test.
TEST(MidiStart, SoundFontSearchOrderAndRefusals) {
    const std::string timidity = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(timidity)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    ScopedEnv env("DUNRO_SOUNDFONT");
    BasicData saved = g_BasicData;
    setenv("DUNRO_SOUNDFONT", "/nonexistent/none.sf2", 1);

    // MIDI option 0: nothing is loaded and nothing is said.
    g_BasicData.settingBytes[kBasicMidiOn] = 0;
    testing::internal::CaptureStderr();
    StartMidiPlayer();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_MidiEnabled, 1);

    // Option 1 without a SoundFont: the box (on stderr when headless) and MIDI off.
    g_BasicData.settingBytes[kBasicMidiOn] = 1;
    testing::internal::CaptureStderr();
    StartMidiPlayer();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("GuruGuruSMF4.dll"), std::string::npos) << said;
    EXPECT_NE(said.find("/nonexistent/none.sf2"), std::string::npos) << said;
    EXPECT_EQ(g_MidiEnabled, 0);
    EXPECT_EQ(MidiSoundFontPathsTried(), std::vector<std::string>{"/nonexistent/none.sf2"});

    // A SoundFont in the game folder, by absolute or relative path, is never loaded; nor is a file
    // that is not a SoundFont.
    std::filesystem::path inGame = std::filesystem::path(GetExeFolder()) / "default-GM.sf2";
    std::filesystem::copy_file(timidity, inGame, std::filesystem::copy_options::overwrite_existing);
    for (std::string path : {inGame.string(), std::string("default-GM.sf2"), std::string("/etc/hostname")}) {
        setenv("DUNRO_SOUNDFONT", path.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadMidiLibrary(), 1) << path;
        testing::internal::GetCapturedStderr();
    }

    // Without the setting the Debian paths are searched in order.
    unsetenv("DUNRO_SOUNDFONT");
    EXPECT_EQ(LoadMidiLibrary(), 0);
    ASSERT_FALSE(MidiSoundFontPathsTried().empty());
    EXPECT_EQ(MidiSoundFontPathsTried().front(), "/usr/share/sounds/sf2/default-GM.sf2");
    setenv("DUNRO_SOUNDFONT", "/nonexistent/none.sf2", 1);
    EXPECT_EQ(LoadMidiLibrary(), 0);  // already loaded: not searched again
    StartMidiPlayer();
    EXPECT_EQ(g_MidiEnabled, 1);

    g_BasicData = saved;
}

}  // namespace
