// The party block of a save body: the player, five followers, the flags and both histories, read
// back by version, and refused when its counts are damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "data/save/save_buffer.h"
#include "support/character_fixture.h"
#include "support/save_buffer_fixture.h"

namespace {

using dunro_test::CharacterFixture;

// Bytes a version-139 character block with no overlays has beyond a version-137 one: the overlay
// count, fixed cell, mask flag, pixel offsets and animate-in-place.
constexpr size_t kFieldsFrom138 = 2 + 4 + 1 + 4 + 4 + 4;

// Runs the object's Save through the two-pass writer and returns the bytes, which the tests then
// cut and patch to build older or damaged saves.
template <typename T>
std::vector<uint8_t> Written(const T& saved) {
    return dunro_test::SaveWrittenInBothPasses([&] { saved.Save(); });
}

// Points the save reader at the bytes under the given version and loads the player. Callers then
// check g_SavePos to see how much of the body was read.
bool Read(Game_Player& player, const std::vector<uint8_t>& bytes, int version) {
    dunro_test::StartSaveReading(bytes, version);
    return player.Load();
}

// Writes the value little-endian, lowest byte first, so -1 becomes four 0xFF bytes. The call to
// .at() throws std::out_of_range for an offset past the end.
void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(u >> (8 * i));
}

class PartySaveTest : public CharacterFixture {
protected:
    // A party whose every saved field of its own differs from a fresh one.
    static Game_Player Busy() {
        Game_Player p;
        Stand(p, 14, 9);
        p.direction = 4;
        p.SetCharaChipFile("CharaChip/Hero.png");
        for (int i = 0; i < 5; ++i) {
            Stand(p.followers[static_cast<size_t>(i)], 15 + i, 9);
            p.followers[static_cast<size_t>(i)].direction = 6;
        }
        p.alliesStepTogether = 1;
        p.stepRecorded = 1;
        // Three steps and two pixel pairs fix the sizes the other tests count on: 3 × 4 step bytes
        // after N, and 2 × 2 × 4 pixel bytes after M.
        p.stepHistory = {8, 2, 6};
        p.pixelHistoryX = {3, -1};
        p.pixelHistoryY = {0, 7};
        return p;
    }
    static void ExpectParty(const Game_Player& p) {
        EXPECT_EQ(p.x, 14);
        EXPECT_EQ(p.direction, 4);
        EXPECT_EQ(p.charaChipFile, "CharaChip/Hero.png");
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p.followers[static_cast<size_t>(i)].x, 15 + i) << i;
            EXPECT_EQ(p.followers[static_cast<size_t>(i)].id, -3 - i) << i;
        }
        EXPECT_EQ(p.alliesStepTogether, 1);
        EXPECT_EQ(p.stepRecorded, 1);
        EXPECT_EQ(p.stepHistory, (std::vector<int32_t>{8, 2, 6}));
    }
};

TEST_F(PartySaveTest, BlockRoundTrips) {
    const std::vector<uint8_t> bytes = Written(Busy());
    Game_Player loaded;
    ASSERT_TRUE(Read(loaded, bytes, 139));
    // A read position equal to the buffer's size shows that Load consumed every byte, no more and
    // no fewer.
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(bytes.size()));
    ExpectParty(loaded);
    EXPECT_EQ(loaded.pixelHistoryX, (std::vector<int32_t>{3, -1}));
    EXPECT_EQ(loaded.pixelHistoryY, (std::vector<int32_t>{0, 7}));
}

TEST_F(PartySaveTest, Version137KeepsThePixelHistories) {
    // Laid as a version-137 writer did: shorter character blocks and no pixel histories.
    Game_Player saved = Busy();
    std::vector<uint8_t> bytes;
    const auto addBlock = [&bytes](const Game_Character& c) {
        const std::vector<uint8_t> block = Written(c);
        // Dropping the last kFieldsFrom138 bytes relies on the fields added from version 138
        // sitting at the end of each character block.
        bytes.insert(bytes.end(), block.begin(), block.end() - kFieldsFrom138);
    };
    addBlock(saved);
    const std::vector<uint8_t> count{5, 0, 0, 0};
    bytes.insert(bytes.end(), count.begin(), count.end());
    for (const Game_Character& ally : saved.followers) addBlock(ally);
    const std::vector<uint8_t> whole = Written(saved);
    // With Busy's histories, the pixel tail is 4 + 16 = 20 bytes and the step part before it is 2
    // + 4 + 12 = 18, so the copy takes the 18 bytes that end 20 bytes before the end.
    const std::ptrdiff_t pixels = 4 + 2 * 2 * 4;  // M and two (x, y) pairs
    const std::ptrdiff_t steps = 2 + 4 + 3 * 4;   // the two flags, N and three steps
    bytes.insert(bytes.end(), whole.end() - pixels - steps, whole.end() - pixels);

    Game_Player loaded;
    // The preset values show that a version-137 load leaves the pixel histories as they were
    // instead of clearing them.
    loaded.pixelHistoryX = {9};
    loaded.pixelHistoryY = {-9};
    ASSERT_TRUE(Read(loaded, bytes, 137));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(bytes.size()));
    ExpectParty(loaded);
    EXPECT_EQ(loaded.pixelHistoryX, std::vector<int32_t>{9});
    EXPECT_EQ(loaded.pixelHistoryY, std::vector<int32_t>{-9});
}

TEST_F(PartySaveTest, DamagedCountsAreRefused) {
    const Game_Player saved = Busy();
    const std::vector<uint8_t> bytes = Written(saved);
    const size_t playerBlock = Written(static_cast<const Game_Character&>(saved)).size();
    const size_t allyBlocks = 5 * Written(saved.followers[0]).size();
    const size_t countAt = playerBlock;
    // N follows the 4-byte follower count, the five ally blocks and the two one-byte flags.
    const size_t nAt = countAt + 4 + allyBlocks + 2;
    // M follows N and Busy's three 4-byte steps.
    const size_t mAt = nAt + 4 + 3 * 4;
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    };
    const Case cases[] = {
        {"six followers", countAt, 6},
        {"no followers", countAt, 0},
        {"a step history longer than the save", nAt, 0x7FFFFFFF},
        {"a negative step history", nAt, -1},
        {"a negative pixel history", mAt, -1},
        {"a pixel history longer than the save", mAt, 3},
    };
    // Each case patches one count in a fresh copy. The follower count is refused both above and
    // below five, and an M of 3 asks for a third pixel pair the body does not hold; every such
    // load fails and sets g_SaveOverrun.
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        PutI32(damaged, c.at, c.value);
        Game_Player loaded;
        EXPECT_FALSE(Read(loaded, damaged, 139)) << c.what;
        EXPECT_EQ(g_SaveOverrun, 1) << c.what;
    }
    // The cuts fall inside the player block, inside the follower count, one byte into the first
    // step, and one byte short of the end; each must fail the same way.
    for (size_t cut : {size_t{10}, countAt + 2, nAt + 5, bytes.size() - 1}) {
        Game_Player loaded;
        const std::vector<uint8_t> shortened(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(Read(loaded, shortened, 139)) << cut;
        EXPECT_EQ(g_SaveOverrun, 1) << cut;
    }
}

}  // namespace
