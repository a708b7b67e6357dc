// The shared readers of Game.dat's settings: counts and sizes read unsigned, shorts signed, and
// what the record does not hold gives the caller's fallback, 0 or the empty text.
#include <gtest/gtest.h>

#include "data/files/basic_data.h"

namespace {

TEST(BasicDataSettingsTest, UnsignedBytesShortsStringsAndWhatIsNotHeld) {
    const BasicData saved = g_BasicData;
    g_BasicData.SetDefaults();
    g_BasicData.settingBytes[kBasicTileSize] = static_cast<int8_t>(200);
    g_BasicData.settingShorts[kBasicGaugeX] = -5;
    g_BasicData.strings[kBasicTitle] = "title";
    const int bytes = static_cast<int>(g_BasicData.settingBytes.size());

    EXPECT_EQ(GameSettingByteUnsigned(kBasicTileSize), 200);
    EXPECT_EQ(GameSettingByte(kBasicTileSize), -56);
    EXPECT_EQ(GameSettingByteUnsigned(bytes, 32), 32);
    EXPECT_EQ(GameSettingByteUnsigned(-1), 0);
    EXPECT_EQ(GameSettingByte(bytes, 1), 1);  // a function key the record does not name stays on
    EXPECT_EQ(GameSettingShort(kBasicGaugeX), -5);
    EXPECT_EQ(GameSettingShort(static_cast<int>(g_BasicData.settingShorts.size())), 0);
    EXPECT_EQ(GameSettingString(kBasicTitle), "title");
    EXPECT_EQ(GameSettingString(-1), "");
    EXPECT_EQ(GameSettingString(static_cast<int>(g_BasicData.strings.size())), "");
    g_BasicData = saved;
}

}  // namespace
