// The MIDI player's file parser and its SoundFont search.
#include <gtest/gtest.h>

#include <string>

#include "kit/midi_player.h"
#include "support/midi_files.h"

namespace {

using dunro_test::SmfSketch;
using dunro_test::WriteSmf;

// 1 s at 120 bpm, then 0.5 s at 240 bpm; a controller 111 at the half second.
std::vector<uint8_t> TwoTempoSong() {
    SmfSketch s;
    s.Tempo(0, 500000).Program(0, 0, 0).Note(0, 960, 0, 60).Controller(480, 0, 111, 0);
    s.Tempo(960, 250000).Note(960, 960, 0, 64);
    return WriteSmf(s);
}

TEST(MidiFile, TempoMapGivesEventTimesLengthAndLoopPoint) {
    std::vector<uint8_t> file = TwoTempoSong();
    MidiSong song;
    ASSERT_TRUE(ParseStandardMidiFile(file.data(), file.size(), song));
    EXPECT_DOUBLE_EQ(song.lengthMs, 1500.0);
    EXPECT_EQ(song.lengthTicks, 1920u);
    EXPECT_DOUBLE_EQ(song.loopMs, 500.0);
    int noteOns = 0;
    for (const MidiEvent& e : song.events) {
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
            EXPECT_DOUBLE_EQ(e.ms, noteOns == 0 ? 0.0 : 1000.0);
            ++noteOns;
        }
    }
    // The writer uses running status for the note-offs after note-ons.
    EXPECT_EQ(noteOns, 2);
    EXPECT_EQ(song.events.size(), 8u);  // 2 tempos, program, controller, 2 notes on and off
}

TEST(MidiFile, EndOfTrackAfterTheLastNoteSetsTheLength) {
    SmfSketch s;
    s.Note(0, 480, 0, 60);
    s.endTick = 1920;
    std::vector<uint8_t> file = WriteSmf(s);
    MidiSong song;
    ASSERT_TRUE(ParseStandardMidiFile(file.data(), file.size(), song));
    EXPECT_DOUBLE_EQ(song.lengthMs, 2000.0);
    EXPECT_DOUBLE_EQ(song.loopMs, 0.0);
}

TEST(MidiFile, DamagedFilesGiveAnEmptySong) {
    const std::vector<uint8_t> good = TwoTempoSong();
    const size_t trackLength = 18;  // offset of the track chunk's length field
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))});
    std::vector<uint8_t> huge = good;
    huge[trackLength] = 0x7F;
    huge[trackLength + 1] = huge[trackLength + 2] = huge[trackLength + 3] = 0xFF;
    cases.push_back({"chunk length too large", huge});
    std::vector<uint8_t> header = good;
    header[7] = 0xF0;  // header length beyond the file
    cases.push_back({"header length too large", header});
    std::vector<uint8_t> vlq = good;
    for (size_t i = 22; i < 27; ++i) vlq.at(i) = 0xFF;  // a delta of more than four bytes
    cases.push_back({"endless number", vlq});
    std::vector<uint8_t> noStatus = good;
    noStatus[23] = 0x40;  // first event: a data byte with no running status before it
    cases.push_back({"data byte without status", noStatus});
    cases.push_back({"no header", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0}});
    for (const Case& c : cases) {
        MidiSong song;
        EXPECT_FALSE(ParseStandardMidiFile(c.file.data(), c.file.size(), song)) << c.name;
        EXPECT_TRUE(song.events.empty()) << c.name;
        EXPECT_EQ(song.lengthMs, 0.0) << c.name;
    }
}

TEST(MidiLibrary, OperationsWithoutAPlayerDoNothing) {
    // Whether or not another test loaded the player, an unknown list item reports 15 and leaves the
    // records as the caller zeroed them.
    MidiSongInformation info;
    EXPECT_EQ(GetMidiPlayer()->GetSmfInformation(&info, 987654), 15);
    EXPECT_EQ(info.totalTimeMs, 0);
    EXPECT_EQ(GetMidiPlayer()->Play(987654, 0, 0), 15);
    MidiPlayerStatus status;
    GetMidiPlayer()->GetPlayerStatus(&status);
    EXPECT_EQ(status.timeMs, 0);
    EXPECT_EQ(status.state, 0);
}

}  // namespace
