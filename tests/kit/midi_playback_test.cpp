// The MIDI player on the real mixer with the TimGM6mb SoundFont.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/map_scene.h"
#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "data/files/basic_data.h"
#include "data/files/event_command.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "kit/midi_player.h"
#include "kit/sound.h"
#include "map/game_map.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "sound_test_support.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/midi_files.h"
#include "support/scratch.h"

namespace {

using dunro_test::SmfSketch;

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Named before main, while the program has one thread: the kit's threads start before the first test
// (its audio thread reads SDL's hints from the environment as it starts), and a variable added beside
// them moves the environment's list away under such a read.
const bool g_soundFontNamed = setenv("DUNRO_SOUNDFONT", kSoundFont, 1) == 0;

double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Fundamental frequency from the autocorrelation: the first lag whose correlation comes within 5 %
// of the best one, refined between samples. Zero crossings would count a rich tone's harmonics.
double PitchHz(const std::vector<float>& mono, int rate) {
    const size_t window = 12000;
    const size_t start = mono.size() - window - 2000;
    const int minLag = rate / 2000, maxLag = rate / 50;
    std::vector<double> r(static_cast<size_t>(maxLag) + 2, 0.0);
    double best = 0;
    for (int lag = minLag; lag <= maxLag + 1; ++lag) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) sum += static_cast<double>(mono[i]) * mono[i + static_cast<size_t>(lag)];
        r[static_cast<size_t>(lag)] = sum;
        if (lag <= maxLag) best = std::max(best, sum);
    }
    for (int lag = minLag + 1; lag <= maxLag; ++lag) {
        double a = r[static_cast<size_t>(lag - 1)], b = r[static_cast<size_t>(lag)], c = r[static_cast<size_t>(lag + 1)];
        if (b >= 0.95 * best && b >= a && b >= c) {
            double shift = (a - c) / (2 * (a - 2 * b + c));
            return rate / (lag + shift);
        }
    }
    return 0;
}

class MidiPlaybackTest : public dunro_test::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        if (!std::filesystem::exists(kSoundFont)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
        ASSERT_TRUE(g_soundFontNamed);
        ASSERT_EQ(LoadMidiLibrary(), 0);
        ASSERT_EQ(player_->OpenDevice(-1), 0);
        player_->SetMasterVolume(0);
        player_->SetMasterTempo(1.0f);
    }
    void TearDown() override {
        // The synthesiser stays in the mixer for the whole process: the next suite must start from
        // exact silence, so the last tails are rendered away.
        player_->Stop();
        player_->ClearList();
        bool silent = false;
        for (int block = 0; block < 100 && !silent; ++block) {
            std::vector<float> out = Render(4800);
            silent = std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
        }
        EXPECT_TRUE(silent);
        SoundTest::TearDown();
    }

    int Add(const SmfSketch& sketch, int listId) {
        std::vector<uint8_t> file = dunro_test::WriteSmf(sketch);
        return player_->AddListFromMemory(file.data(), static_cast<int>(file.size()), listId);
    }
    // A game whose BGM row 0 names a registered three-second MIDI song, playing it.
    bool PlayMidiBgm();
    int PositionMs() {
        MidiPlayerStatus status;
        player_->GetPlayerStatus(&status);
        return status.timeMs;
    }

    MidiPlayer* player_ = GetMidiPlayer();
};

// Three seconds of one held note (square lead: its zero crossings give the pitch cleanly).
SmfSketch HeldNote(uint8_t key) {
    SmfSketch s;
    s.Tempo(0, 500000).Program(0, 0, 80).Note(0, 2880, 0, key);
    return s;
}

bool MidiPlaybackTest::PlayMidiBgm() {
    g_SoundMode = 3;
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    g_SystemDb = Database();
    dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000}, 1));
    dunro_test::AddSoundListTypes(g_SystemDb);
    g_SystemDb.SetString(1, 0, 0, "song.mid");
    g_GameState.ResetFileSoundSlots();
    g_SoundManager = SoundManager();
    g_SoundManager.scanned = 1;
    g_MidiEnabled = 1;
    if (Add(HeldNote(60), 1) != 0) return false;
    g_SoundManager.SetMidiState(0, 1);
    g_SystemState = SystemState();
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.Update();
    return g_SoundManager.bgm.isMidi == 1;
}

TEST_F(MidiPlaybackTest, SongIsAudibleWithItsLengthPositionAndVolume) {
    ASSERT_EQ(Add(HeldNote(69), 1), 0);
    MidiSongInformation info;
    ASSERT_EQ(player_->GetSmfInformation(&info, 1), 0);
    EXPECT_EQ(info.totalTimeMs, 3000);

    player_->Play(1, 0, 0);
    EXPECT_GT(Rms(Left(Render(24000))), 0.01);
    player_->SetMasterVolume(-127);
    std::vector<float> silent = Render(4800);
    EXPECT_EQ(Rms(silent), 0.0);
    player_->SetMasterVolume(0);

    player_->Play(1, 1500, 0);
    EXPECT_EQ(PositionMs(), 1500);
    Render(24000);
    EXPECT_NEAR(PositionMs(), 2000, 1);
}

TEST_F(MidiPlaybackTest, SongLoopsAtItsLastEventAndToController111) {
    SmfSketch s;
    s.Tempo(0, 500000).Note(0, 480, 0, 60).Controller(240, 0, 111, 0).Note(480, 480, 0, 62);
    ASSERT_EQ(Add(s, 2), 0);  // 1000 ms, loop point at 250 ms
    player_->Play(2, 0, 0);
    const int block = 480;  // 10 ms
    Render(48000 - block);
    MidiPlayerStatus status;
    player_->GetPlayerStatus(&status);
    EXPECT_EQ(status.loopCount, 0);
    EXPECT_NEAR(status.timeMs, 990, 1);
    Render(block);
    player_->GetPlayerStatus(&status);
    EXPECT_EQ(status.loopCount, 1);
    EXPECT_NEAR(status.timeMs, 250, 1);
}

TEST_F(MidiPlaybackTest, TempoFactorScalesSongTime) {
    ASSERT_EQ(Add(HeldNote(60), 3), 0);
    player_->SetMasterTempo(2.0f);
    player_->Play(3, 0, 0);
    Render(48000);
    EXPECT_NEAR(PositionMs(), 2000, 1);
    // Tempos of 0 or less are ignored.
    player_->SetMasterTempo(0.0f);
    player_->SetMasterTempo(-1.0f);
    Render(12000);
    EXPECT_NEAR(PositionMs(), 2500, 1);
}

TEST_F(MidiPlaybackTest, KeyShiftOfTwelveDoublesTheFrequency) {
    ASSERT_EQ(Add(HeldNote(57), 4), 0);
    player_->Play(4, 0, 0);
    double base = PitchHz(Left(Render(48000)), 48000);
    player_->Play(4, 0, 12);
    double shifted = PitchHz(Left(Render(48000)), 48000);
    ASSERT_GT(base, 100.0) << shifted;
    EXPECT_NEAR(shifted / base, 2.0, 0.02) << base << " " << shifted;
}

TEST_F(MidiPlaybackTest, PauseSilencesAndRestartContinues) {
    ASSERT_EQ(Add(HeldNote(60), 5), 0);
    player_->Play(5, 0, 0);
    Render(4800);
    player_->Pause();
    Render(9600);  // the cut notes release
    int paused = PositionMs();
    EXPECT_LT(Rms(Left(Render(4800))), 1e-4);
    EXPECT_EQ(PositionMs(), paused);
    player_->Restart();
    Render(4800);
    EXPECT_NEAR(PositionMs(), paused + 100, 1);
}

TEST_F(MidiPlaybackTest, DamagedSongRegistersSilent) {
    std::vector<uint8_t> file = dunro_test::WriteSmf(HeldNote(60));
    file.resize(file.size() - 6);
    ASSERT_EQ(player_->AddListFromMemory(file.data(), static_cast<int>(file.size()), 6), 0);
    MidiSongInformation info;
    ASSERT_EQ(player_->GetSmfInformation(&info, 6), 0);
    EXPECT_EQ(info.totalTimeMs, 0);
    player_->Play(6, 0, 0);
    EXPECT_EQ(Rms(Left(Render(4800))), 0.0);
}

// 124's BGM position and length read the MIDI player while the BGM is a MIDI song; the BGS keeps
// reading its own sound.
TEST_F(MidiPlaybackTest, InformationReadsAMidiBgmFromThePlayer) {
    g_Variables = VariableStore();
    g_Variables.variableSets.assign(1, std::vector<int32_t>(4, 0));
    Game_Interpreter interpreter;
    EventCommand command;
    const auto info = [&](int kind) {
        g_Variables.variableSets[0][1] = 0x5EED;
        command.args = {124, 2000001, 0x3000, kind, 0};
        interpreter.currentCommand = &command;
        interpreter.CommandVariableOperationPlus();
        return g_Variables.variableSets[0][1];
    };

    ASSERT_TRUE(PlayMidiBgm());  // 3,000 ms
    Render(24000);  // half a second of song time
    const int position = PositionMs();
    ASSERT_GE(position, 400);
    EXPECT_EQ(info(3), position);
    EXPECT_EQ(info(5), 3000);
    EXPECT_EQ(info(4), 0) << "no BGS plays";
    EXPECT_EQ(info(6), 0);

    g_SoundManager.PlaySound(kSoundBgm, -1, 0, 0, -1);
    g_Variables = VariableStore();
    g_SoundManager = SoundManager();
    g_GameState = GameState();
}

// The "INITIALIZE" request stops the BGM with a fade and resets the manager before any update
// could finish that fade: the MIDI song must not play on.
TEST_F(MidiPlaybackTest, InitializeStopsAPlayingMidiBgm) {
    ASSERT_TRUE(PlayMidiBgm());
    Render(4800);
    MidiPlayerStatus status;
    player_->GetPlayerStatus(&status);
    ASSERT_EQ(status.state, 1);
    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgm, 0, 0, 100, 100, 0, "INITIALIZE"), -10);
    player_->GetPlayerStatus(&status);
    EXPECT_EQ(status.state, 0);
    g_SoundManager = SoundManager();
    g_GameState = GameState();
}

// A state change in the map scene's frame loop (here an event's return to the title) stops the MIDI
// music and the sound effects and releases every sound before the loop hands over to the restart.
TEST_F(MidiPlaybackTest, StateChangeInTheFrameLoopStopsMusicAndEffects) {
    ASSERT_TRUE(PlayMidiBgm());
    const std::vector<uint8_t> wav = dunro_test::EncodeWav(dunro_test::MakeSine(48000, 1, 440, 48000));
    const int se = Load(wav);
    ASSERT_NE(se, -1);
    g_SoundManager.handleByIndex[kSoundSe][3] = se;
    DxPlaySound(se, 3);
    Render(4800);
    MidiPlayerStatus status;
    player_->GetPlayerStatus(&status);
    ASSERT_EQ(status.state, 1);
    ASSERT_EQ(DxIsSoundPlaying(se), 1);

    // Common event 1 runs in parallel and returns to the title.
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(2);
    g_CommonEvents[1].trigger = 0x03;
    EventCommand toTitle;
    toTitle.args = {174};
    EventCommand end;
    end.args = {-1};
    g_CommonEvents[1].commands = {toTitle, end};
    g_Map = Game_Map();
    g_Map.mapId = 0;  // a map is loaded, with the holders its set-up made
    g_Map.SetupParallelCommonEvents();
    {
        MapScene scene;
        scene.RunMapFrameLoop();
    }
    EXPECT_EQ(g_GameState.mainLoopState, 0);
    status = MidiPlayerStatus{};
    player_->GetPlayerStatus(&status);
    EXPECT_EQ(status.state, 0);
    EXPECT_EQ(DxIsSoundPlaying(se), -1) << "stopped and released";
    EXPECT_EQ(g_SoundManager.CountLoadedSounds(), 0);

    g_Map = Game_Map();
    g_CommonEvents = CommonEventList();
    g_SoundManager = SoundManager();
    g_SystemState = SystemState();
    g_GameState = GameState();
}

// MIDI rows of the BGM list played through the sound manager, from files in a data folder.
class MidiBgmTest : public MidiPlaybackTest {
protected:
    void SetUp() override {
        MidiPlaybackTest::SetUp();
        if (IsSkipped()) return;
        folder_ = dunro_test::MakeScratchDir("mididata");
        g_DataFolderName = folder_.filename().string() + "/";
        g_DataFolderPath = g_DataFolderName;
        g_SystemDb = Database();
        dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000}, 1));
        dunro_test::AddSoundListTypes(g_SystemDb);
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_GameState.ResetFileSoundSlots();
        g_SystemState = SystemState();
        g_SoundMode = 3;
        g_FrameStep = 1;
        g_MidiEnabled = 1;
        g_BasicData.settingShorts[kBasicDataVersion] = 250;
        g_SoundManager = SoundManager();
        g_SoundManager.ResetTables();
        // Three songs on three rows, told apart by their note: A3, A4 and E4.
        const uint8_t keys[] = {57, 69, 64};
        for (int row = 0; row < 3; ++row) {
            const std::string name = "song" + std::to_string(row) + ".mid";
            Write(name, dunro_test::WriteSmf(HeldNote(keys[row])));
            Row(row, name);
        }
        Write("quiet.wav", dunro_test::EncodeWav(dunro_test::Pcm{48000, 1, std::vector<float>(96000, 0.0f)}));
        Row(5, "quiet.wav");
        Row(6, "quiet.wav");
    }
    void TearDown() override {
        g_SoundManager = SoundManager();
        g_GameState = GameState();
        g_SystemState = SystemState();
        MidiPlaybackTest::TearDown();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void Row(int row, const std::string& file, int volume = 0, int pitch = 0, int field3 = 0) {
        g_SystemDb.SetString(1, row, 0, file);
        g_SystemDb.SetInt(1, row, 1, volume);
        g_SystemDb.SetInt(1, row, 2, pitch);
        g_SystemDb.SetInt(1, row, 3, field3);
    }
    static void Updates(int n) {
        for (int i = 0; i < n; ++i) g_SoundManager.Update();
    }
    int State() {
        MidiPlayerStatus status;
        player_->GetPlayerStatus(&status);
        return status.state;
    }

    std::filesystem::path folder_;
};

// Row 1 plays list 2 (row + 1): its A4 is heard, not the neighbours' notes. Field 3 shifts the keys,
// clamped to two octaves either way; field 2 is the tempo in percent, 0 meaning 100.
TEST_F(MidiBgmTest, RowGivesListIdKeyShiftAndTempo) {
    struct Case {
        int field3;
        int pitch;
        double hz;
        int msPerSecond;
    } cases[] = {
        {0, 0, 440.0, 1000},
        {12, 200, 880.0, 2000},
        {36, 100, 1760.0, 1000},  // clamped to 24
        {-30, 50, 110.0, 500},    // clamped to -24
    };
    for (const Case& c : cases) {
        Row(1, "song1.mid", 0, c.pitch, c.field3);
        g_SoundManager.PlaySound(kSoundBgm, 1, 0, 0, -1);
        ASSERT_EQ(g_SoundManager.bgm.isMidi, 1) << c.field3;
        EXPECT_EQ(g_SoundManager.midiListId, 2);
        EXPECT_EQ(g_SoundManager.bgm.pitch, c.pitch == 0 ? 100 : c.pitch);
        Updates(2);
        std::vector<float> left = Left(Render(48000));
        EXPECT_NEAR(PitchHz(left, 48000), c.hz, c.hz * 0.02) << c.field3;
        EXPECT_NEAR(PositionMs(), c.msPerSecond, 1) << c.pitch;
        g_SoundManager.PlaySound(kSoundBgm, -1, 0, 0, -1);
        Updates(2);
        EXPECT_EQ(State(), 0) << c.field3;
    }
}

// A target volume of 0 pauses the song: at once when it starts so, at the end of the fade when a
// request for the playing file turns it down. A volume above 0 resumes it where it stood.
TEST_F(MidiBgmTest, VolumeZeroPausesAndAVolumeAboveResumes) {
    g_SystemState.masterVolumes[0] = 0;
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    EXPECT_EQ(g_GameState.midiPaused, 1);
    EXPECT_EQ(State(), 2);
    Updates(3);
    EXPECT_EQ(Rms(Left(Render(4800))), 0.0);
    EXPECT_EQ(PositionMs(), 0);

    SetSystemValue(100, 100);  // the BGM master volume, heard at once
    g_SoundManager.Update();
    EXPECT_EQ(g_GameState.midiPaused, 0);
    EXPECT_EQ(State(), 1);
    EXPECT_GT(Rms(Left(Render(4800))), 0.01);
    EXPECT_NEAR(PositionMs(), 100, 1);

    // By file name, the playing song's own file: volume 0 over a fade of 3 frames.
    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgm, 3, 0, 0, 100, 0, "song0.mid"), -10);
    for (int update = 1; update <= 4; ++update) {
        g_SoundManager.Update();
        EXPECT_EQ(State(), 1) << update;
    }
    g_SoundManager.Update();
    EXPECT_EQ(State(), 2);
    const int paused = PositionMs();
    Render(4800);
    EXPECT_EQ(PositionMs(), paused);
    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgm, 0, 0, 80, 100, 0, "song0.mid"), -10);
    g_SoundManager.Update();
    EXPECT_EQ(State(), 1);
    Render(4800);
    EXPECT_NEAR(PositionMs(), paused + 100, 1);
}

// A fade to volume 0 is heard as a fade, as one to any other volume is; the song pauses where the
// fade ends, not before, and keeps its place.
TEST_F(MidiBgmTest, AFadeToVolumeZeroFallsThroughTheFadeThenPauses) {
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    Updates(2);
    const double full = Rms(Left(Render(4800)));
    ASSERT_GT(full, 0.01);

    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgm, 8, 0, 0, 100, 0, "song0.mid"), -10);
    std::vector<double> levels;
    for (int update = 1; update <= 9; ++update) {
        g_SoundManager.Update();
        EXPECT_EQ(State(), 1) << update;
        levels.push_back(Rms(Left(Render(4800))));
    }
    EXPECT_LT(levels[4], full * 0.75) << "half-way through the fade";
    EXPECT_LT(levels[7], levels[2]);
    EXPECT_GT(levels[7], 0.0);
    g_SoundManager.Update();
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(g_GameState.midiPaused, 1);
}

// Switching to a kit track fades the song out and stops it when the fade ends; a second switch
// inside that fade stops it at once.
TEST_F(MidiBgmTest, SwitchToAKitTrackStopsTheSong) {
    struct Case {
        const char* name;
        bool secondSwitch;
    } cases[] = {{"one switch", false}, {"second switch inside the fade", true}};
    for (const Case& c : cases) {
        g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
        Updates(2);
        const double full = Rms(Left(Render(4800)));
        ASSERT_GT(full, 0.01) << c.name;

        g_SoundManager.PlaySound(kSoundBgm, 5, 4, 0, -1);
        EXPECT_EQ(g_SoundManager.bgm.isMidi, 0) << c.name;
        EXPECT_NE(g_SoundManager.bgm.handle, 0) << c.name;
        if (c.secondSwitch) {
            Updates(2);
            EXPECT_EQ(State(), 1) << c.name;
            g_SoundManager.PlaySound(kSoundBgm, 6, 4, 0, -1);
            EXPECT_EQ(State(), 0) << c.name;
        } else {
            double last = full;
            for (int update = 1; update <= 5; ++update) {
                g_SoundManager.Update();
                EXPECT_EQ(State(), 1) << c.name << " update " << update;
                last = Rms(Left(Render(4800)));
            }
            EXPECT_LT(last, full * 0.3) << c.name;
            g_SoundManager.Update();
            EXPECT_EQ(State(), 0) << c.name;
        }
        EXPECT_EQ(DxIsSoundPlaying(g_SoundManager.bgm.handle), 1) << c.name;
        g_SoundManager.PlaySound(kSoundBgm, -1, 0, 0, -1);
        Updates(2);
    }
}

}  // namespace
