// The BGM and BGS tracks of a manager and the flat names that still reach them.
#include <gtest/gtest.h>

#include <utility>

#include "sound/sound_manager.h"

namespace {

// Moves are how the reset replaces the manager: the flat names of the manager moved into must reach
// its own tracks, never the ones it was moved from.
TEST(SoundTracks, FlatNamesOfAMovedManagerReachItsOwnTracks) {
    SoundManager source;
    source.bgm.handle = 11;
    source.bgs.fadeLeft = 4;

    SoundManager moved(std::move(source));
    EXPECT_EQ(moved.bgmHandle, 11);
    EXPECT_EQ(moved.bgsFadeLeft, 4);
    moved.bgmHandle = 12;
    moved.bgsFadeLeft = 5;
    EXPECT_EQ(moved.bgm.handle, 12);
    EXPECT_EQ(moved.bgs.fadeLeft, 5);
    EXPECT_EQ(&moved.bgmHandle, &moved.bgm.handle);

    SoundManager other;
    other.bgm.handle = 21;
    SoundManager assigned;
    assigned = std::move(other);
    assigned.bgmVolume = 7;
    assigned.bgmIsMidi = 1;
    EXPECT_EQ(assigned.bgm.handle, 21);
    EXPECT_EQ(assigned.bgm.volume, 7);
    EXPECT_EQ(assigned.bgm.isMidi, 1);
    EXPECT_EQ(&assigned.bgmVolume, &assigned.bgm.volume);
    EXPECT_EQ(&assigned.Track(kSoundBgs), &assigned.bgs);
}

}  // namespace
