// The sound manager on the real mixer: list rows, loops, fades, the effect queue and sounds named
// by file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "data/files/event_command.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "services/game_ini.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "sound_test_support.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/scratch.h"

namespace {

using dunro_test::AudioCodec;
using dunro_test::Pcm;
using dunro_test::WavEncoding;

// A flat signal shows the applied gain directly in any rendered sample: 0.5 at gain g renders as
// 0.5 * g.
Pcm Constant(int64_t frames, float value = 0.5f) {
    Pcm pcm;
    pcm.samples.assign(static_cast<size_t>(frames), value);
    return pcm;
}

// Sample i is (i mod 30000) / 32768, so each frame up to 30000 has its own value, and a jump back
// shows in the output as a repeated value.
Pcm Ramp(int64_t frames) {
    Pcm pcm;
    pcm.samples.resize(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) pcm.samples[static_cast<size_t>(i)] = static_cast<float>(i % 30000) / 32768.0f;
    return pcm;
}

// The gain on the newer volume curve is (volume / 255)^2.5. Kit volume 250 (100 %) gives about
// 0.952, and 200 (80 %) about 0.545.
double NewCurveGain(int volume) { return std::pow(volume / 255.0, 2.5); }

class SoundManagerTest : public dunro_test::SoundTest {
protected:
    // Each test gets a scratch data folder, a system database with the three sound lists, master
    // volumes of 100 and a fresh manager. logStart_ records the error log's size at this point.
    void SetUp() override {
        SoundTest::SetUp();
        std::filesystem::path dir = dunro_test::MakeScratchDir("sounddata");
        folder_ = dir;
        g_DataFolderName = dir.filename().string() + "/";
        g_DataFolderPath = g_DataFolderName;
        g_SystemDb = Database();
        dunro_test::AddDbType(g_SystemDb, dunro_test::DbTypeSketch({1000}, 1));
        dunro_test::AddSoundListTypes(g_SystemDb);
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        // The reserved rows for by-name sounds are reset, so by-name requests start at each list's
        // fileSoundSlotBase.
        g_GameState.ResetFileSoundSlots();
        g_SystemState = SystemState();
        g_SystemState.masterVolumes = {100, 100, 100};
        g_SoundMode = 3;
        g_FrameStep = 1;
        // The data version decides the volume curve;
        // FadeOfZeroReachesTheRowVolumeOnTheSecondUpdate sets it per case, and 250 is used by the
        // other tests.
        g_BasicData.settingShorts[kBasicDataVersion] = 250;
        logStart_ = ReadLog().size();
        g_SoundManager = SoundManager();
        g_SoundManager.ResetTables();
    }
    void TearDown() override {
        g_SoundManager = SoundManager();
        g_GameState = GameState();
        SoundTest::TearDown();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A kind's list is table kind + 1 of the system database, so BGM rows are read back from table
    // 1 and BGS rows from table 2. Column 0 holds the file, then come volume, pitch and loop.
    static void Row(int kind, int row, const std::string& file, int volume = 0, int pitch = 0, int loop = 0) {
        g_SystemDb.SetString(kind + 1, row, 0, file);
        g_SystemDb.SetInt(kind + 1, row, 1, volume);
        g_SystemDb.SetInt(kind + 1, row, 2, pitch);
        g_SystemDb.SetInt(kind + 1, row, 3, loop);
    }
    // With framesBetween set, that many mixer frames are rendered after each update, so time
    // passes between updates as it would between game frames.
    static void Updates(int n, int framesBetween = 0) {
        for (int i = 0; i < n; ++i) {
            g_SoundManager.Update();
            if (framesBetween) Render(framesBetween);
        }
    }
    // The output is interleaved stereo, so the left sample of the last frame is at (frames - 1) *
    // 2.
    static float LastLeft(int frames = 480) { return Render(frames)[static_cast<size_t>(frames - 1) * 2]; }
    // A row's loaded handle, or 0 for a row with no sound loaded; tests read it to tell reuse from
    // reload and release.
    static int Handle(int kind, int row) { return g_SoundManager.handleByIndex[static_cast<size_t>(kind)][row]; }
    static std::vector<int> QueueHandles() {
        std::vector<int> handles;
        for (const SeQueueEntry& entry : g_SoundManager.seQueue) handles.push_back(entry.handle);
        return handles;
    }
    static std::vector<int> QueueChannels() {
        std::vector<int> channels;
        for (const SeQueueEntry& entry : g_SoundManager.seQueue) channels.push_back(entry.channel);
        return channels;
    }
    // The whole error log as bytes, read from the working folder; it is empty when the file does
    // not exist.
    static std::string ReadLog() {
        std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Occurrences in what this test added to the error log.
    int CountInLog(const std::string& text) const {
        std::string all = ReadLog();
        // Only what follows logStart_ is this test's output; if the log has shrunk, nothing is
        // counted.
        std::string log = all.size() > logStart_ ? all.substr(logStart_) : std::string();
        int count = 0;
        // The next search starts at at + 1, so occurrences that overlap are counted too.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    std::filesystem::path folder_;
    size_t logStart_ = 0;
};

TEST_F(SoundManagerTest, BgmLoopTagsLoopSampleExact) {
    Pcm noise = dunro_test::MakeNoise(48000, 1, 144000, 7);
    // The tags place the loop back point at 48000 and the loop end at 48000 + 96000 = 144000,
    // which is the end of the 144000-frame noise.
    std::vector<uint8_t> ogg = dunro_test::EncodeAudio(noise, AudioCodec::kVorbis, {{"LOOPSTART", "48000"}, {"LOOPLENGTH", "96000"}});
    ASSERT_FALSE(ogg.empty());
    Write("loop.ogg", ogg);
    Row(kSoundBgm, 2, "loop.ogg", 102);

    // The linear decode: the same file played once with its loop ignored.
    DxSetSoundIgnoreLoopInfo(1);
    int plain = Load(ogg);
    DxSetSoundVolume(255, plain);
    DxPlaySound(plain, 1, 1);
    std::vector<float> linear = Left(Render(144000));
    DxDeleteHandle(plain);

    // The arguments are kind, row, fade, start position in ms and channel; the music tracks use
    // channel -1.
    g_SoundManager.PlaySound(kSoundBgm, 2, 0, 0, -1);
    int handle = Handle(kSoundBgm, 2);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(g_SoundManager.loopBackSamples[handle], 48000);
    EXPECT_EQ(g_SoundManager.loopEndSamples[handle], 144000);
    Updates(2);  // the fade of length 0 takes two updates to reach kit volume 255
    // The 240000 frames are 144000 played straight through, then 96000 after the jump back.
    std::vector<float> looped = Left(Render(240000));
    int mismatches = 0, first = -1;
    // After the jump, output frame 144000 + i must equal reference frame 48000 + i exactly, sample
    // for sample, or the loop is not sample-exact.
    for (int i = 0; i < 96000; ++i) {
        if (looped[static_cast<size_t>(144000 + i)] != linear[static_cast<size_t>(48000 + i)]) {
            if (first < 0) first = i;
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at " << first << " diff " << (first >= 0 ? looped[static_cast<size_t>(144000 + first)] - linear[static_cast<size_t>(48000 + first)] : 0.0f);
    int before = 0, firstBefore = -1;
    // Before the loop end, the looped track must match the straight decode from its first frame.
    for (int i = 0; i < 144000; ++i) {
        if (looped[static_cast<size_t>(i)] != linear[static_cast<size_t>(i)]) {
            if (firstBefore < 0) firstBefore = i;
            ++before;
        }
    }
    EXPECT_EQ(before, 0) << firstBefore << " " << (firstBefore >= 0 ? looped[static_cast<size_t>(firstBefore)] : 0) << " " << (firstBefore >= 0 ? linear[static_cast<size_t>(firstBefore)] : 0);
}

TEST_F(SoundManagerTest, BgmLoopFieldInMillisecondsWins) {
    Pcm ramp = Ramp(48000);
    Write("ramp.wav", dunro_test::EncodeWav(ramp));
    // The loop field 500 is in milliseconds: at 48000 Hz that is frame 24000, so the output jumps
    // back there after frame 47999.
    Row(kSoundBgm, 0, "ramp.wav", 102, 0, 500);
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    Updates(2);
    std::vector<float> out = Left(Render(48000 + 10));
    // The WAV holds the ramp at 16 bits, so the expected values are the ramp rounded the same way.
    Pcm exact = dunro_test::QuantizeTo16Bit(ramp);
    EXPECT_FLOAT_EQ(out[47999], exact.At(47999));
    EXPECT_FLOAT_EQ(out[48000], exact.At(24000));
    EXPECT_FLOAT_EQ(out[48005], exact.At(24005));
}

TEST_F(SoundManagerTest, FadeOfZeroReachesTheRowVolumeOnTheSecondUpdate) {
    struct Case {
        int dataVersion;
        bool oldCurve;
        double gain;
    } cases[] = {
        {231, false, NewCurveGain(200)},           // 80 % x 2.5
        {210, true, std::pow(80 / 255.0, 0.5)},   // 80 % x 1.0 on the old curve
    };
    Write("dc.wav", dunro_test::EncodeWav(Constant(96000)));
    // Row volume 80 is 80 % of kit volume 250, so on the new curve the track reaches kit volume
    // 200.
    Row(kSoundBgm, 1, "dc.wav", 80);
    for (const Case& c : cases) {
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(c.dataVersion);
        DxSetOldVolumeCurve(c.oldCurve ? 1 : 0);
        g_SoundManager.PlaySound(kSoundBgm, 1, 0, 0, -1);
        // After the first update, the fade of length 0 has not yet raised the volume, so the
        // output is silent.
        g_SoundManager.Update();
        EXPECT_NEAR(LastLeft(), 0.0f, 1e-6) << c.dataVersion;
        g_SoundManager.Update();
        EXPECT_NEAR(LastLeft(), 0.5 * c.gain, 1e-4) << c.dataVersion;
        EXPECT_EQ(g_SoundManager.bgm.fadeLeft, -1);
        // Row -1 stops the BGM, and the two updates let the stop finish before the next case plays
        // the row again.
        g_SoundManager.PlaySound(kSoundBgm, -1, 0, 0, -1);
        Updates(2);
    }
}

TEST_F(SoundManagerTest, SwitchingBackInsideAFadeKeepsTheOneVoicePlaying) {
    Write("a.wav", dunro_test::EncodeWav(Constant(480000)));
    Write("b.wav", dunro_test::EncodeWav(Constant(480000, 0.0f)));
    Row(kSoundBgm, 0, "a.wav");
    Row(kSoundBgm, 1, "b.wav");
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    // A reaches full volume, with 480 frames rendered after each update.
    Updates(2, 480);
    int a = Handle(kSoundBgm, 0);
    // A 30-update fade to B; ten updates later A is partway through its fade-out.
    g_SoundManager.PlaySound(kSoundBgm, 1, 30, 0, -1);
    Updates(10, 480);
    int before = DxGetSoundPositionMs(a);
    // Going back to A during its fade-out reuses A's handle and keeps its position, with no
    // reload.
    g_SoundManager.PlaySound(kSoundBgm, 0, 30, 0, -1);
    EXPECT_EQ(Handle(kSoundBgm, 0), a);
    Render(480);
    EXPECT_GT(DxGetSoundPositionMs(a), before);
    // 32 updates outlast the 30-update fade, so every fade has ended.
    Updates(32, 480);
    EXPECT_EQ(g_SoundManager.bgm.fadeLeft, -1);
    EXPECT_GT(DxGetSoundPositionMs(a), before);
    // One voice of A at 100 % (kit volume 250); a second voice would double the level.
    EXPECT_NEAR(LastLeft(), 0.5 * NewCurveGain(250), 1e-4);
    EXPECT_EQ(Handle(kSoundBgm, 1), 0);  // B was released when its fade-out ended
}

TEST_F(SoundManagerTest, SePitchChangesRateAndPosition) {
    Write("tone.wav", dunro_test::EncodeWav(dunro_test::MakeSine(48000, 1, 441.0, 144000)));
    // Pitch 150 plays the 441 Hz tone at 150 %: 661.5 Hz, and one second of rendering advances the
    // position by 1500 ms.
    Row(kSoundSe, 4, "tone.wav", 0, 150);
    g_SoundManager.PlaySound(kSoundSe, 4, 0, 0, 0);
    g_SoundManager.Update();
    std::vector<float> out = Left(Render(48000));
    // A tolerance of 0.5 % of the expected pitch.
    EXPECT_NEAR(MeasureHz(out, 48000), 661.5, 661.5 * 0.005);
    EXPECT_NEAR(DxGetSoundPositionMs(Handle(kSoundSe, 4)), 1500, 20);
}

TEST_F(SoundManagerTest, DelayedEffectStartsOnTheFourthUpdateAndLeavesTheQueue) {
    Write("click.wav", dunro_test::EncodeWav(Constant(4800)));
    Row(kSoundSe, 3, "click.wav");
    // On channel 0 the row's own sound plays; on channel 5 a copy is queued, so the release checks
    // below differ.
    for (int channel : {0, 5}) {
        // For an effect, the third argument is a delay in updates: 3 here, so the sound starts on
        // the fourth update.
        g_SoundManager.PlaySound(kSoundSe, 3, 3, 0, channel);
        ASSERT_EQ(QueueHandles().size(), 1u);
        int handle = QueueHandles()[0];
        for (int update = 1; update <= 3; ++update) {
            g_SoundManager.Update();
            EXPECT_EQ(DxIsSoundPlaying(handle), 0) << "channel " << channel << " update " << update;
        }
        g_SoundManager.Update();
        EXPECT_EQ(DxIsSoundPlaying(handle), 1) << channel;
        // 9600 frames is twice the 4800-frame click, so it has ended before the next update
        // removes it from the queue.
        Render(9600);
        g_SoundManager.Update();
        EXPECT_TRUE(QueueHandles().empty()) << channel;
        EXPECT_EQ(DxIsSoundPlaying(handle), -1) << channel;  // released: the row's own or the copy
        if (channel == 0) {
            EXPECT_EQ(Handle(kSoundSe, 3), 0);  // the row's own sound is released once played
        } else {
            EXPECT_NE(Handle(kSoundSe, 3), 0);  // only the copy went
        }
    }
}

// A knock played now and again after a delay, with one row: on channel 0 both plays use the row's
// own sound, which the first play's end must not release while the second still waits for it.
TEST_F(SoundManagerTest, ADelayedRepeatOfOneRowSoundsTwiceOnEveryChannel) {
    Write("knock.wav", dunro_test::EncodeWav(Constant(4800)));
    Row(kSoundSe, 3, "knock.wav");
    std::vector<int> heard[2];
    // Channel 5 plays a copy and channel 0 the row's own sound; the same sequence runs on each, in
    // that order.
    const int channels[] = {5, 0};
    for (int i = 0; i < 2; ++i) {
        g_SoundManager.PlaySound(kSoundSe, 3, 0, 0, channels[i]);
        // The second play waits 30 updates, by which time the first (4800 frames, six updates of
        // 800) has ended.
        g_SoundManager.PlaySound(kSoundSe, 3, 30, 0, channels[i]);
        // 45 updates of 800 frames each leave room for both plays.
        for (int update = 1; update <= 45; ++update) {
            g_SoundManager.Update();
            const std::vector<float> out = Render(800);
            // An update counts as heard when any sample it rendered exceeds 0.01 in magnitude.
            if (std::any_of(out.begin(), out.end(), [](float v) { return std::fabs(v) > 0.01f; })) {
                heard[i].push_back(update);
            }
        }
    }
    ASSERT_FALSE(heard[0].empty());
    EXPECT_GT(heard[0].back(), 30) << "the copy on channel 5 plays twice";
    EXPECT_EQ(heard[1], heard[0]) << "and so does the row's own sound on channel 0";
    EXPECT_EQ(Handle(kSoundSe, 3), 0) << "released once its last play has ended";
}

// A pitch an event sets reaches the playing track as the lists' pitches do: a rate too high for
// the kit is its highest rate, never a wrapped, negative one.
TEST_F(SoundManagerTest, PitchFromASystemValueSaturatesTheRate) {
    Write("a.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundBgm, 0, "a.wav");
    Row(kSoundBgs, 0, "a.wav");
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.PlaySound(kSoundBgs, 0, 0, 0, -1);
    // 150 % of the 48000 Hz file is 72000. A pitch of a billion percent would overflow a rate, so
    // 200000, the kit's highest rate, is expected instead.
    struct Case { int value; int rate; } cases[] = {{150, 72000}, {1000000000, 200000}};
    for (const Case& c : cases) {
        // Both system values get the same pitch; the stored value keeps what was set even when the
        // rate is capped.
        SetSystemValue(96, c.value);
        SetSystemValue(98, c.value);
        EXPECT_EQ(DxGetSoundFrequency(g_SoundManager.bgm.handle), c.rate) << c.value;
        EXPECT_EQ(DxGetSoundFrequency(g_SoundManager.bgs.handle), c.rate) << c.value;
        EXPECT_EQ(GetSystemValue(96), c.value);
    }
}

TEST_F(SoundManagerTest, StopsByChannelAndStopAll) {
    Write("long.wav", dunro_test::EncodeWav(Constant(96000)));
    Write("other.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundSe, 0, "long.wav");
    g_SoundManager.PlaySound(kSoundSe, 0, 0, 0, 0);
    // Channels 3 and 4 each get a copy, while channel 0 uses the row's own sound.
    g_SoundManager.PlaySound(kSoundSe, 0, 0, 0, 3);
    g_SoundManager.PlaySound(kSoundSe, 0, 0, 0, 4);
    // A by-name effect whose reserved row is taken again while it still plays.
    int row = g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, "long.wav");
    // The row reserved for long.wav is played again on channel 0 while the first play goes on.
    g_SoundManager.PlaySound(kSoundSe, row, 0, 0, 0);
    g_SoundManager.Update();
    std::vector<int> handles = QueueHandles();
    // The queue holds row 0 on channel 0, the copies on 3 and 4, and the by-name row's play.
    ASSERT_EQ(handles.size(), 4u);
    int replaced = handles[3];
    // Setting the effect list's slot counter (index 2) to 0 makes the next by-name request take
    // the same reserved row again.
    g_GameState.fileSoundSlotCounter[2] = 0;
    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, "other.wav"), row);
    // The row's playing sound moves to replacedSeHandles instead of being cut off when the row
    // gets a new file.
    EXPECT_EQ(g_SoundManager.replacedSeHandles, std::vector<int>{replaced});

    // Row 65535 with channel 3 stops only that channel. DxIsSoundPlaying reads 1 while playing, 0
    // when stopped and -1 for a deleted handle.
    g_SoundManager.PlaySound(kSoundSe, 65535, 0, 0, 3);
    EXPECT_EQ(DxIsSoundPlaying(handles[1]), -1);  // channel 3's copy: stopped and deleted
    EXPECT_EQ(DxIsSoundPlaying(handles[0]), 1);
    EXPECT_EQ(DxIsSoundPlaying(handles[2]), 1);
    EXPECT_EQ(DxIsSoundPlaying(replaced), 1);

    // Row -1 with channel -1 stops every effect and empties the queue and the replaced list.
    g_SoundManager.PlaySound(kSoundSe, -1, 0, 0, -1);
    EXPECT_TRUE(QueueHandles().empty());
    EXPECT_TRUE(g_SoundManager.replacedSeHandles.empty());
    // Sounds owned by rows (handles[0] and the replaced one) are stopped but stay loaded, while
    // the copy on channel 4 is deleted.
    EXPECT_EQ(DxIsSoundPlaying(handles[0]), 0);
    EXPECT_EQ(DxIsSoundPlaying(handles[2]), -1);
    EXPECT_EQ(DxIsSoundPlaying(replaced), 0);
}

TEST_F(SoundManagerTest, AnEffectThatFailedToLoadQueuesNothing) {
    Write("long.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundSe, 0, "long.wav");
    Row(kSoundSe, 1, "missing.wav");
    g_SoundManager.PlaySound(kSoundSe, 0, 0, 0, 0);
    g_SoundManager.Update();
    int playing = Handle(kSoundSe, 0);
    // The missing row is requested on channel 0, on channel 5 and on channel -1; none of these
    // requests adds to the queue.
    for (int channel : {0, 5, -1}) g_SoundManager.PlaySound(kSoundSe, 1, 0, 0, channel);
    EXPECT_EQ(QueueHandles().size(), 1u);
    g_SoundManager.Update();
    EXPECT_EQ(DxIsSoundPlaying(playing), 1);
    // Each of the three requests logs the missing file again; contrast by-name requests, which are
    // reported once.
    EXPECT_EQ(CountInLog("missing.wav"), 3);
}

TEST_F(SoundManagerTest, PitchOfZeroOrBelowNeverStallsAnEffect) {
    Write("click.wav", dunro_test::EncodeWav(Constant(4800)));
    // Row pitch -50 gives the lowest rate, not a stopped or reversed sound.
    Row(kSoundSe, 2, "click.wav", 0, -50);
    g_SoundManager.PlaySound(kSoundSe, 2, 0, 0, 7);
    int copy = QueueHandles().at(0);
    EXPECT_EQ(DxGetSoundFrequency(copy), 100);  // the kit's lowest rate
    // The by-name pitch line 0 gives the own rate.
    int row = g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, "click.wav\n100\n0");
    // The by-name text's lines are file, volume and pitch, so pitch 0 plays at the file's own
    // 48000 Hz.
    g_SoundManager.PlaySound(kSoundSe, row, 0, 0, 7);
    EXPECT_EQ(DxGetSoundFrequency(QueueHandles().at(1)), 48000);
}

TEST_F(SoundManagerTest, StaleHandlesFromAnImmediateStopNeverReachNewerSounds) {
    Write("a.wav", dunro_test::EncodeWav(Constant(96000)));
    Write("se.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundBgm, 0, "a.wav");
    Row(kSoundSe, 0, "se.wav");
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    Updates(2);
    int old = Handle(kSoundBgm, 0);
    g_SoundManager.PlaySound(kSoundBgm, -1, 0, 0, -1);  // deletes the handle it just made "previous"
    EXPECT_EQ(g_SoundManager.bgm.previousHandle, old);
    EXPECT_EQ(DxIsSoundPlaying(old), -1);
    // Once an effect plays and updates pass, previousHandle is back to 0, so the deleted BGM
    // handle is never touched again.
    g_SoundManager.PlaySound(kSoundSe, 0, 0, 0, 0);
    Updates(3, 480);
    EXPECT_EQ(DxIsSoundPlaying(Handle(kSoundSe, 0)), 1);
    EXPECT_EQ(g_SoundManager.bgm.previousHandle, 0);
}

TEST_F(SoundManagerTest, BgsPlaysOnceStopsAtOnceAndRefusesMidi) {
    Write("wind.wav", dunro_test::EncodeWav(Constant(96000)));
    Write("tune.mid", {'M', 'T', 'h', 'd'});
    Row(kSoundBgs, 0, "wind.wav");
    Row(kSoundBgs, 1, "tune.mid");
    g_SoundManager.PlaySound(kSoundBgs, 0, 0, 0, -1);
    Updates(2);
    int handle = g_SoundManager.bgs.handle;
    ASSERT_NE(handle, 0);
    EXPECT_NEAR(LastLeft(), 0.5 * NewCurveGain(250), 1e-4);
    EXPECT_EQ(g_SystemState.bgsFileName, "wind.wav");
    // A request for the BGS already playing starts no fade; fadeLeft stays -1.
    g_SoundManager.PlaySound(kSoundBgs, 0, 30, 0, -1);  // the playing number: nothing at all
    EXPECT_EQ(g_SoundManager.bgs.fadeLeft, -1);
    g_SoundManager.PlaySound(kSoundBgs, -1, 0, 0, -1);
    EXPECT_EQ(DxIsSoundPlaying(handle), -1);
    // The stop clears both the recorded row and the file name.
    EXPECT_EQ(g_SystemState.currentBgs, -1);
    EXPECT_EQ(g_SystemState.bgsFileName, "");

    // The BGS refuses MIDI: the row gets no handle, and the file name is logged once.
    g_SoundManager.PlaySound(kSoundBgs, 1, 0, 0, -1);
    EXPECT_EQ(Handle(kSoundBgs, 1), 0);
    EXPECT_EQ(CountInLog("tune.mid"), 1);
}

TEST_F(SoundManagerTest, EffectsDoNothingWhileTheirMasterVolumeIsZero) {
    Write("long.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundSe, 0, "long.wav");
    g_SoundManager.PlaySound(kSoundSe, 0, 0, 0, 0);
    g_SoundManager.Update();
    // Master volume index 2 belongs to the effects, so both the play and the stop below change
    // nothing.
    g_SystemState.masterVolumes[2] = 0;
    g_SoundManager.PlaySound(kSoundSe, 0, 0, 0, 0);
    g_SoundManager.PlaySound(kSoundSe, -1, 0, 0, -1);  // stops included
    EXPECT_EQ(QueueHandles().size(), 1u);
    EXPECT_EQ(DxIsSoundPlaying(Handle(kSoundSe, 0)), 1);
}

TEST_F(SoundManagerTest, RequestForThePlayingNumberOnlyMovesOrRefreshes) {
    Write("a.wav", dunro_test::EncodeWav(Constant(480000)));
    Row(kSoundBgm, 0, "a.wav", 60);
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    // Two updates with 4800 frames after each make 9600 frames, 200 ms at 48000 Hz, which is the
    // position checked below.
    Updates(2, 4800);
    int handle = g_SoundManager.bgm.handle;
    // bgmRowVolume is cleared so the request below shows that it refreshes the value to the row's
    // 60.
    g_GameState.bgmRowVolume = 0;
    g_SoundManager.PlaySound(kSoundBgm, 0, 30, 0, -1);
    EXPECT_EQ(g_GameState.bgmRowVolume, 60);
    EXPECT_EQ(g_SoundManager.bgm.fadeLeft, -1);
    EXPECT_EQ(DxGetSoundPositionMs(handle), 200);
    // A start position on the same row seeks within the same handle instead of reloading.
    g_SoundManager.PlaySound(kSoundBgm, 0, 30, 3000, -1);
    EXPECT_EQ(g_SoundManager.bgm.handle, handle);
    EXPECT_EQ(DxGetSoundPositionMs(handle), 3000);
    EXPECT_EQ(DxIsSoundPlaying(handle), 1);
}

TEST_F(SoundManagerTest, FailedLoadFadesTheOldTrackToTheNewRowsVolume) {
    Write("a.wav", dunro_test::EncodeWav(Constant(480000)));
    Row(kSoundBgm, 0, "a.wav");
    Row(kSoundBgm, 1, "missing.ogg", 40);
    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    Updates(2);
    int handle = g_SoundManager.bgm.handle;
    // The new row's file is missing, yet the state records row 1 and its volume 40.
    g_SoundManager.PlaySound(kSoundBgm, 1, 0, 0, -1);
    EXPECT_EQ(g_SystemState.currentBgm, 1);
    EXPECT_EQ(g_SystemState.bgmEntryVolume, 40);
    Updates(2);
    EXPECT_EQ(DxIsSoundPlaying(handle), 1);
    // The old track keeps playing, faded to the new row's 40 %, which is kit volume 100.
    EXPECT_NEAR(LastLeft(), 0.5 * NewCurveGain(100), 1e-4);  // 40 % x 2.5
}

TEST_F(SoundManagerTest, ModeGateRecordsBgmWithoutPlaying) {
    g_SoundMode = 1;
    // In sound mode 1, row 65535 is recorded without anything playing.
    g_SoundManager.PlaySound(kSoundBgm, 65535, 0, 0, -1);
    EXPECT_EQ(g_SystemState.currentBgm, 65535);
    g_SoundMode = 3;
    // In mode 3, the same request leaves currentBgm at -1.
    g_SoundManager.PlaySound(kSoundBgm, 65535, 0, 0, -1);
    EXPECT_EQ(g_SystemState.currentBgm, -1);
}

TEST_F(SoundManagerTest, ByNameRequestsFillTheReservedRowsInTurn) {
    Write("bgm.ogg", dunro_test::EncodeAudio(Constant(48000), AudioCodec::kVorbis));
    const int base = g_GameState.fileSoundSlotBase[0];
    ASSERT_EQ(base, 10);
    // The text's lines are file, volume, pitch and loop; the request fills the first reserved row
    // with them and returns its number.
    int row = g_SoundManager.PlaySoundByName(kSoundBgm, 0, 0, 100, 100, 0, "bgm.ogg\n80\n120\n5000");
    EXPECT_EQ(row, base);
    EXPECT_EQ(g_SystemDb.GetString(1, row, 0), "bgm.ogg");
    EXPECT_EQ(g_SystemDb.GetInt(1, row, 1), 80);
    EXPECT_EQ(g_SystemDb.GetInt(1, row, 2), 120);
    EXPECT_EQ(g_SystemDb.GetInt(1, row, 3), 5000);
    EXPECT_EQ(g_GameState.lastFileSoundVolume, 80);
    EXPECT_EQ(g_GameState.fileSoundSlotCounter[0], 1);
    g_SoundManager.PlaySound(kSoundBgm, row, 0, 0, -1);
    EXPECT_EQ(g_SystemState.currentBgm, row);
    EXPECT_EQ(g_SoundManager.bgm.handle, Handle(kSoundBgm, row));
    // Pitch 120 of the 48000 Hz file gives 48000 * 1.2 = 57600.
    EXPECT_EQ(DxGetSoundFrequency(g_SoundManager.bgm.handle), 57600);

    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgm, 0, 0, 100, 100, 0, "b.ogg\r\n70"), base + 1);
    EXPECT_EQ(g_SystemDb.GetString(1, base + 1, 0), "b.ogg");
    EXPECT_EQ(g_SystemDb.GetInt(1, base + 1, 1), 70);
    EXPECT_EQ(g_SystemDb.GetString(1, base, 0), "");  // the previous reserved row is blanked
    // These requests fill the ten reserved rows from base to base + 9, so the eleventh wraps back
    // to base.
    for (int i = 2; i < 10; ++i) g_SoundManager.PlaySoundByName(kSoundBgm, 0, 0, 100, 100, 0, "c.ogg");
    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgm, 0, 0, 100, 100, 0, "c.ogg"), base);  // the 11th
}

TEST_F(SoundManagerTest, ByNameRefusalsAndGrowth) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {{"", -1}, {"a\n80", -1}, {"\n80", -1}, {"\r\n80", -1}, {"INITIALIZE", -10}};
    for (const Case& c : cases) {
        EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgs, 0, 0, 55, 100, 0, c.text), c.result) << c.text;
    }
    // The volume is recorded and the list grows even for a refused request.
    EXPECT_EQ(g_GameState.lastFileSoundVolume, 55);
    // Shrinking the BGS list to 8 rows shows the growth: even a refused request brings it back to
    // 11 rows.
    g_SystemDb.SetDataCount(2, 8);
    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgs, 0, 0, 100, 100, 0, "x\n1"), -1);
    EXPECT_EQ(g_SystemDb.GetDataCount(2), 11);
}

TEST_F(SoundManagerTest, RequestForThePlayingFileFadesInPlace) {
    Write("m.wav", dunro_test::EncodeWav(Constant(480000)));
    int row = g_SoundManager.PlaySoundByName(kSoundBgm, 0, 0, 100, 100, 0, "m.wav");
    g_SoundManager.PlaySound(kSoundBgm, row, 0, 0, -1);
    Updates(2, 4800);
    int handle = g_SoundManager.bgm.handle;
    int position = DxGetSoundPositionMs(handle);
    // A by-name request for the file already playing returns -10 and takes no new reserved row;
    // the counter stays at 1.
    EXPECT_EQ(g_SoundManager.PlaySoundByName(kSoundBgm, 10, 0, 100, 100, 0, "m.wav\n50"), -10);
    EXPECT_EQ(g_GameState.fileSoundSlotCounter[0], 1);
    // Fade 10 shows as fadeLeft 11, the fade plus one.
    EXPECT_EQ(g_SoundManager.bgm.fadeLeft, 11);
    EXPECT_EQ(g_SoundManager.bgm.volume, 50);
    Updates(12, 480);
    EXPECT_EQ(g_SoundManager.bgm.handle, handle);
    EXPECT_GT(DxGetSoundPositionMs(handle), position);
    // After twelve updates the fade has ended on the same handle at 50 %, which is kit volume 125.
    EXPECT_NEAR(LastLeft(), 0.5 * NewCurveGain(125), 1e-4);
}

TEST_F(SoundManagerTest, MissingFileIsReportedOnceUntilInitialize) {
    g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, "gone.ogg");
    // The second request for the same missing file adds no log line.
    g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, "gone.ogg");
    EXPECT_EQ(CountInLog("gone.ogg"), 1);
    // INITIALIZE resets that memory, so the next request for the file is reported again.
    g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, "INITIALIZE");
    g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, "gone.ogg");
    EXPECT_EQ(CountInLog("gone.ogg"), 2);
}

TEST_F(SoundManagerTest, PathsLeavingTheGameFolderAreMissingFiles) {
    for (const char* name : {"../../../../../../../../etc/passwd", "..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd"}) {
        // A path that leaves the game folder still gets a reserved row, but no sound is loaded and
        // the name is logged once.
        int row = g_SoundManager.PlaySoundByName(kSoundSe, 0, 0, 100, 100, 0, name);
        EXPECT_GE(row, 0);
        EXPECT_EQ(Handle(kSoundSe, row), 0) << name;
        EXPECT_EQ(CountInLog(name), 1) << name;
    }
}

// BGM and BGS run through one path; these are the places where the BGS must still differ.
TEST_F(SoundManagerTest, TheBgsDiffersFromTheBgmOnlyWhereItShould) {
    // Loop tags in a chunk the kit does not read as loop information: only the manager's scan of
    // the first bytes sees them (loop back at 0.5 s, loop end at 1 s).
    std::vector<uint8_t> wav = dunro_test::EncodeWav(Constant(96000));
    const std::string note = "LOOPSTART=24000 LOOPLENGTH=24000";
    std::vector<uint8_t> chunk{'n', 'o', 't', 'e', static_cast<uint8_t>(note.size()), 0, 0, 0};
    chunk.insert(chunk.end(), note.begin(), note.end());
    // The chunk goes right after the 12-byte RIFF/WAVE header, so it comes before fmt and lies
    // within the first bytes the manager scans.
    wav.insert(wav.begin() + 12, chunk.begin(), chunk.end());
    // The RIFF size is rewritten, so the file stays well-formed with the extra chunk.
    const uint32_t riffSize = static_cast<uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(riffSize >> (8 * i));
    Write("tagged.wav", wav);

    struct Case {
        int kind;
        int positionMs;       // after 1.25 s: the BGM went back at its loop end, the BGS did not
        int volumeAtMaster0;  // the BGS never plays below 1 %
        int unloadedReports;  // a by-name row whose file is missing: the BGM says so again
        int unloadedFadeLeft;
    } cases[] = {
        {kSoundBgm, 750, 0, 2, -1},
        {kSoundBgs, 1250, 1, 1, 8},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind == kSoundBgm ? "BGM" : "BGS";
        g_SoundManager = SoundManager();
        // Each kind starts from fresh tables and reserved rows, so the BGS run sees nothing of the
        // BGM run.
        g_SoundManager.ResetTables();
        g_GameState.ResetFileSoundSlots();
        Row(c.kind, 0, "tagged.wav");
        g_SoundManager.PlaySound(c.kind, 0, 0, 0, -1);
        Updates(2);
        const int handle = g_SoundManager.Track(c.kind).handle;
        ASSERT_NE(handle, 0) << kind;
        // 60000 frames are 1.25 s at 48000 Hz; the BGM goes back to 0.5 s at 1 s, which gives 750
        // ms.
        Render(60000);
        EXPECT_EQ(DxGetSoundPositionMs(handle), c.positionMs) << kind;

        g_SoundManager.PlaySound(c.kind, -1, 0, 0, -1);
        // masterVolumes is indexed by kind, so only this track's master volume becomes 0.
        g_SystemState.masterVolumes[static_cast<size_t>(c.kind)] = 0;
        g_SoundManager.PlaySound(c.kind, 0, 0, 0, -1);
        EXPECT_EQ(g_SoundManager.Track(c.kind).volume, c.volumeAtMaster0) << kind;
        g_SystemState.masterVolumes[static_cast<size_t>(c.kind)] = 100;
        Updates(2);

        const int before = CountInLog("gone.ogg");
        const int row = g_SoundManager.PlaySoundByName(c.kind, 0, 0, 100, 100, 0, "gone.ogg");
        ASSERT_GE(row, 0) << kind;
        // Fade 7 shows on the BGS as fadeLeft 8, the fade plus one.
        g_SoundManager.PlaySound(c.kind, row, 7, 0, -1);
        EXPECT_EQ(CountInLog("gone.ogg") - before, c.unloadedReports) << kind;
        EXPECT_EQ(g_SoundManager.Track(c.kind).handle, 0) << kind;
        EXPECT_EQ(g_SoundManager.Track(c.kind).fadeLeft, c.unloadedFadeLeft) << kind;
        EXPECT_EQ(c.kind == kSoundBgm ? g_SystemState.currentBgm : g_SystemState.currentBgs, -1) << kind;
        Updates(2);
    }
}

TEST_F(SoundManagerTest, MidiStateGrowsWithTheBgmList) {
    // Rows beyond the list's initial size must still get a MIDI state.
    g_SystemDb.SetDataCount(1, 70);  // database commands added 50 rows
    EXPECT_EQ(g_SoundManager.MidiState(65), 0);
    g_SoundManager.LoadSoundFile(kSoundBgm, 65, "song.mid");  // missing: marked like a missing list row
    EXPECT_EQ(g_SoundManager.MidiState(65), -1);
    EXPECT_GE(g_SoundManager.bgmMidiState.size(), 66u);
    // A row far beyond the list reads 0 instead of failing.
    EXPECT_EQ(g_SoundManager.MidiState(100000), 0);
}

}  // namespace

namespace {

// Packs the command's first argument: the operation in bits 0-3, the kind in 4-7, the row in 8-23
// and the source from bit 24. For example, Packed(2, 0, 3, 1) is 2 + 768 + 16777216 = 16777986.
int32_t Packed(int operation, int kind, int row, int source = 0) {
    return static_cast<int32_t>(operation | (kind << 4) | (row << 8) | (source << 24));
}

class SoundCommandTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        g_Variables = VariableStore();
        g_Variables.variableSets.assign(1, std::vector<int32_t>(10, 0));
    }
    void TearDown() override {
        g_Variables = VariableStore();
        SoundManagerTest::TearDown();
    }
    // The command code goes first; 140 runs CommandSound and any other code runs
    // CommandSynthSpeech, and each must return true.
    void Run(std::vector<int32_t> args, std::vector<std::string> texts = {}, int code = 140) {
        args.insert(args.begin(), code);
        command_.args = std::move(args);
        command_.texts = std::move(texts);
        interpreter_.currentCommand = &command_;
        EXPECT_TRUE(code == 140 ? interpreter_.CommandSound() : interpreter_.CommandSynthSpeech());
    }

    Game_Interpreter interpreter_;
    EventCommand command_;
};

TEST_F(SoundCommandTest, NumberFromAVariablePlaysThatRow) {
    Write("a.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundBgm, 5, "a.wav");
    g_Variables.variableSets[0][3] = 5;
    // Source 1 takes the row from the value 2000003, which reads variable 3 of set 0, here 5.
    Run({Packed(0, kSoundBgm, 0, 1), 0, 2000003});
    EXPECT_EQ(g_SystemState.currentBgm, 5);
    EXPECT_EQ(g_SoundManager.bgm.handle, Handle(kSoundBgm, 5));
    EXPECT_NE(g_SoundManager.bgm.handle, 0);
}

TEST_F(SoundCommandTest, StartPositionNeedsAFifthArgument) {
    Write("a.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundBgm, 0, "a.wav");
    Row(kSoundBgm, 1, "a.wav");
    // Without an argument after the two zeros, the track starts at 0.
    Run({Packed(0, kSoundBgm, 0), 0, 0});
    EXPECT_EQ(DxGetSoundPositionMs(g_SoundManager.bgm.handle), 0);
    // A further argument gives the start position, 1000 ms.
    Run({Packed(0, kSoundBgm, 1), 0, 0, 1000});
    EXPECT_EQ(DxGetSoundPositionMs(g_SoundManager.bgm.handle), 1000);
}

TEST_F(SoundCommandTest, EmptyFileNameStopsTheBgmWithTheFade) {
    Write("a.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundBgm, 0, "a.wav");
    Run({Packed(0, kSoundBgm, 0), 0, 0});
    Updates(2);
    // Source 2 takes the file name from the texts; an empty name stops the BGM with fade 7, which
    // shows as fadeLeft 8.
    Run({Packed(0, kSoundBgm, 0, 2), 7, 0, 0, 0, 0, 0}, {""});
    EXPECT_EQ(g_SystemState.currentBgm, -1);
    EXPECT_EQ(g_SoundManager.bgm.fadeLeft, 8);
}

TEST_F(SoundCommandTest, FileNameRequestUsesArgumentsAndReservedRow) {
    Write("f.wav", dunro_test::EncodeWav(Constant(96000)));
    // Volume and pitch of 0 mean 100; the loop point comes from args[7].
    Run({Packed(0, kSoundBgs, 0, 2), 0, 0, 0, 0, 0, 250}, {"f.wav"});
    // The BGS's reserved rows start at fileSoundSlotBase[1], so the by-name row is the first of
    // them.
    const int row = g_GameState.fileSoundSlotBase[1];
    EXPECT_EQ(g_SystemState.currentBgs, row);
    EXPECT_EQ(g_SystemDb.GetInt(2, row, 1), 100);
    EXPECT_EQ(g_SystemDb.GetInt(2, row, 2), 100);
    EXPECT_EQ(g_SystemDb.GetInt(2, row, 3), 250);
    EXPECT_NE(g_SoundManager.bgs.handle, 0);
}

TEST_F(SoundCommandTest, EffectChannelsAndTheirStop) {
    Write("long.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundSe, 0, "long.wav");
    // The channel comes from the last argument: first 3, then 0.
    Run({Packed(0, kSoundSe, 0), 0, 0, 0, 0, 0, 3});
    Run({Packed(0, kSoundSe, 0), 0, 0, 0, 0, 0, 0});
    g_SoundManager.Update();
    // The queue is in play order: the copy on channel 3, then the row's own sound on channel 0.
    ASSERT_EQ(QueueChannels(), (std::vector<int>{3, 0}));
    int copy = QueueHandles()[0];
    // Row 65535 stops only channel 3, deleting its copy while the row's own sound plays on.
    Run({Packed(0, kSoundSe, 65535), 0, 0, 0, 0, 0, 3});
    EXPECT_EQ(DxIsSoundPlaying(copy), -1);
    EXPECT_EQ(DxIsSoundPlaying(Handle(kSoundSe, 0)), 1);
    Run({Packed(0, kSoundSe, 65535), 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(DxIsSoundPlaying(Handle(kSoundSe, 0)), 0);
}

TEST_F(SoundCommandTest, PreloadAndReleaseRows) {
    Write("a.wav", dunro_test::EncodeWav(Constant(4800)));
    Row(kSoundSe, 2, "a.wav");
    // Operation 1 loads row 2 without playing it.
    Run({Packed(1, kSoundSe, 2), 0});
    int handle = Handle(kSoundSe, 2);
    EXPECT_NE(handle, 0);
    g_Variables.variableSets[0][1] = -1;
    // Operation 2 takes its row from variable 1, which holds -1, so no row is released and row 2
    // keeps its handle.
    Run({Packed(2, kSoundSe, 0, 1), 0, 2000001});
    EXPECT_EQ(Handle(kSoundSe, 2), handle);
    Run({Packed(3, kSoundSe, 0), 0});  // every sound not in use
    EXPECT_EQ(Handle(kSoundSe, 2), 0);
    EXPECT_EQ(DxIsSoundPlaying(handle), -1);
}

// The kind is a nibble of the stored command, 0..15; only 0..2 name a list. The others change
// nothing, whatever the operation and wherever the row comes from.
TEST_F(SoundCommandTest, KindsAboveTheThreeListsChangeNothing) {
    Write("a.wav", dunro_test::EncodeWav(Constant(96000)));
    Row(kSoundBgm, 0, "a.wav");
    Run({Packed(0, kSoundBgm, 0), 0, 0});
    const int playing = Handle(kSoundBgm, 0);
    ASSERT_NE(playing, 0);
    g_GameState.commandsPerFrame = 3;  // the value a kind of 9 would have read as its slot base
    const SoundManager& m = g_SoundManager;
    // The sizes of every per-row table; a command that grew any of them would change this list.
    auto sizes = [&m] {
        return std::vector<size_t>{m.handleByIndex[0].size(), m.handleByIndex[1].size(), m.handleByIndex[2].size(),
                                   m.baseFrequency.size(), m.loopBackSamples.size(), m.loopEndSamples.size()};
    };
    const std::vector<size_t> before = sizes();
    for (int kind : {3, 6, 9, 15}) {
        for (int operation = 0; operation <= 3; ++operation) {
            for (int source : {0, 1}) {
                // Every operation and source is tried with -5 after the packed argument, for each
                // out-of-range kind.
                Run({Packed(operation, kind, 0, source), 0, -5});
                EXPECT_EQ(sizes(), before) << "kind " << kind << " operation " << operation << " source " << source;
            }
        }
    }
    // The BGM that was playing before is still recorded as row 0 and still plays.
    EXPECT_EQ(g_SystemState.currentBgm, 0);
    EXPECT_EQ(DxIsSoundPlaying(playing), 1);
}

TEST_F(SoundCommandTest, ARandomCodeInTheThirdArgumentDrawsOnlyWhereItIsRead) {
    Write("a.wav", dunro_test::EncodeWav(Constant(4800)));
    Write("f.wav", dunro_test::EncodeWav(Constant(4800)));
    Row(kSoundSe, 0, "a.wav");
    // kRandom is the random code under test; draws counts how far the generator moved during one
    // command.
    constexpr int32_t kRandom = 8000000 + 3;
    constexpr int kSeed = 12345;
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        std::vector<std::string> texts;
        int draws;
    };
    const Case cases[] = {
        {"preload a row", {Packed(1, kSoundSe, 0), kRandom}, {}, 0},
        {"release by variable", {Packed(2, kSoundSe, 0, 1), kRandom, 2000001}, {}, 0},
        {"release unused", {Packed(3, kSoundSe, 0), kRandom}, {}, 0},
        {"play a row", {Packed(0, kSoundSe, 0), kRandom}, {}, 1},
        {"preload by name", {Packed(1, kSoundSe, 0, 2), kRandom, 0, 0, 0, 0}, {"f.wav"}, 1},
        {"play by name", {Packed(0, kSoundSe, 0, 2), kRandom, 0, 0, 0, 0}, {"f.wav"}, 2},
    };
    for (const Case& c : cases) {
        // The generator is seeded the same way before each command, so the state it reaches can be
        // replayed.
        NextRandom(2, kSeed);
        Run(c.args, c.texts);
        const int after = NextRandom(1);
        NextRandom(2, kSeed);
        int draws = 0;
        // The replay is stepped from the seed until it reads what it read after the command; the
        // limit of 4 ends the loop if it never does.
        while (draws < 4 && NextRandom(1) != after) {
            NextRandom(0);
            ++draws;
        }
        EXPECT_EQ(draws, c.draws) << c.what;
    }
}

// 124's music information reads the playing BGM's and BGS's own sounds; with nothing playing, or
// with a BGM the kit does not play, it is 0.
TEST_F(SoundCommandTest, InformationReadsThePlayingMusic) {
    // At 48000 Hz, 96000 frames are 2 s and 24000 frames are 0.5 s.
    Write("tune.wav", dunro_test::EncodeWav(Constant(96000)));  // 2 s
    Write("wind.wav", dunro_test::EncodeWav(Constant(24000)));  // 0.5 s
    Row(kSoundBgm, 0, "tune.wav");
    Row(kSoundBgs, 0, "wind.wav");
    // Command 124 writes into variable 1, which is first filled with 0x5EED, so a result of 0
    // shows the value was written. Kinds 3 and 4 read the BGM's and BGS's positions, and 5 and 6
    // their lengths in ms.
    const auto info = [&](int kind) {
        g_Variables.variableSets[0][1] = 0x5EED;
        command_.args = {124, 2000001, 0x3000, kind, 0};
        interpreter_.currentCommand = &command_;
        interpreter_.CommandVariableOperationPlus();
        return g_Variables.variableSets[0][1];
    };
    for (int kind = 3; kind <= 6; ++kind) EXPECT_EQ(info(kind), 0) << "nothing plays; kind " << kind;

    g_SoundManager.PlaySound(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.PlaySound(kSoundBgs, 0, 0, 0, -1);
    Updates(2);
    // 12000 frames are 250 ms, so the BGM's position is at least 200 ms.
    Render(12000);  // a quarter of a second
    const int bgm = Handle(kSoundBgm, 0), bgs = Handle(kSoundBgs, 0);
    ASSERT_NE(bgm, 0);
    ASSERT_NE(bgs, 0);
    EXPECT_EQ(info(5), 2000);
    EXPECT_EQ(info(6), 500);
    EXPECT_GE(info(3), 200);
    EXPECT_EQ(info(3), DxGetSoundPositionMs(bgm));
    EXPECT_EQ(info(4), DxGetSoundPositionMs(bgs));

    // With isMidi set to 2, the BGM's position and length read 0, while the BGS still reports its
    // length.
    g_SoundManager.bgm.isMidi = 2;
    EXPECT_EQ(info(3), 0);
    EXPECT_EQ(info(5), 0);
    EXPECT_EQ(info(6), 500) << "the BGS does not care";
    g_SoundManager.bgm.isMidi = 0;
}

TEST_F(SoundCommandTest, SpeechCommandReportsItIsWithdrawn) {
    Run({1, 2, 3}, {"hello"}, 141);
    EXPECT_EQ(CountInLog("2.00"), 1);
}

}  // namespace
