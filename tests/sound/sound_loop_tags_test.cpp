// Loop tags read from the start of an Ogg file's bytes.
#include <gtest/gtest.h>

#include <string>

#include "sound/sound_manager.h"

namespace {

TEST(SoundLoopTags, OnlyTheFirstThousandBytesAndNumbersInRangeCount) {
    struct Case {
        const char* name;
        std::string bytes;
        int back;  // 0: absent
        int end;
    };
    const std::string pad(988, 'x');
    const Case cases[] = {
        {"both tags", "..LOOPSTART=48000\x01LOOPLENGTH=96000\x02", 48000, 144000},
        {"length only", "LOOPLENGTH=500;", 0, 500},
        {"later tag replaces", "LOOPSTART=10 LOOPSTART=20 LOOPLENGTH=5", 20, 25},
        {"no digits", "LOOPSTART=x LOOPLENGTH=", 0, 0},
        {"past int range", "LOOPSTART=99999999999 LOOPLENGTH=7", 0, 7},
        {"end past int range", "LOOPSTART=2147483000 LOOPLENGTH=1000", 2147483000, 0},
        {"after byte 1000", std::string(1000, 'x') + "LOOPSTART=5 LOOPLENGTH=6", 0, 0},
        // The digits stop at byte 1000 however the file goes on.
        {"cut at byte 1000", pad + "LOOPSTART=123456789", 12, 0},
        // A file shorter than the window is read to its end and no further.
        {"short file ends in digits", "LOOPSTART=77", 77, 0},
        {"tag cut by the file's end", "LOOPSTAR", 0, 0},
    };
    for (const Case& c : cases) {
        SoundManager manager;
        const int handle = 1234;
        manager.ScanOggLoopTags(handle, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        auto back = manager.loopBackSamples.find(handle);
        auto end = manager.loopEndSamples.find(handle);
        EXPECT_EQ(back == manager.loopBackSamples.end() ? 0 : back->second, c.back) << c.name;
        EXPECT_EQ(end == manager.loopEndSamples.end() ? 0 : end->second, c.end) << c.name;
    }
}

TEST(SoundPaths, MidiIsDetectedInTheLastFiveCharactersInExactCase) {
    EXPECT_TRUE(SoundPathHasMidiTail("Data/BGM/a.mid"));
    EXPECT_TRUE(SoundPathHasMidiTail("Data/BGM/a.MID"));
    EXPECT_TRUE(SoundPathHasMidiTail(".mid"));
    EXPECT_FALSE(SoundPathHasMidiTail("Data/BGM/a.Mid"));
    EXPECT_TRUE(SoundPathHasMidiTail("Data/a.midi"));  // ".mid" within the last five
    EXPECT_FALSE(SoundPathHasMidiTail("Data/a.mid.ogg"));
    EXPECT_FALSE(SoundPathHasMidiTail("Data/x.mid/a.ogg"));
}

}  // namespace
