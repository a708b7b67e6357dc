// The BGM and BGS tracks of a manager and the flat names that still reach them.
#include <gtest/gtest.h>

#include "sound/sound_manager.h"

namespace {

// Copies are how the reset replaces the manager: a copy's flat names must reach its own tracks,
// never the ones it was copied from.
TEST(SoundTracks, FlatNamesOfACopyReachItsOwnTracks) {
    SoundManager source;
    source.bgm.handle = 11;
    source.bgs.fadeLeft = 4;

    SoundManager copy(source);
    EXPECT_EQ(copy.bgmHandle, 11);
    EXPECT_EQ(copy.bgsFadeLeft, 4);
    copy.bgmHandle = 12;
    copy.bgsFadeLeft = 5;
    EXPECT_EQ(copy.bgm.handle, 12);
    EXPECT_EQ(copy.bgs.fadeLeft, 5);
    EXPECT_EQ(source.bgm.handle, 11);
    EXPECT_EQ(source.bgs.fadeLeft, 4);

    SoundManager assigned;
    assigned = source;
    assigned.bgmVolume = 7;
    assigned.bgmIsMidi = 1;
    EXPECT_EQ(assigned.bgm.handle, 11);
    EXPECT_EQ(assigned.bgm.volume, 7);
    EXPECT_EQ(assigned.bgm.isMidi, 1);
    EXPECT_EQ(source.bgm.volume, 100);
    EXPECT_EQ(source.bgm.isMidi, 0);
    EXPECT_EQ(&assigned.Track(kSoundBgs), &assigned.bgs);
}

}  // namespace
