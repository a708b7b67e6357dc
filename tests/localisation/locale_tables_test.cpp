/*
 * Checks that each locale table takes any int as an index: 0 to 6 pick named slots, the other
 * values below 100 and all negatives in the cases give empty strings, and values from 100 up are
 * first reduced modulo 100, so 102 reads slot 2.
 */
#include <gtest/gtest.h>

#include <climits>

#include "localisation/locale_tables.h"

namespace {

TEST(LocaleTables, AnyIndexSelectsASlotOfTheTable) {
    const struct {
        int index;
        const char* locale;
    } cases[] = {
        {0, "jpn_jpn.932"},   {1, "jpn_jpn.932"},     {2, "KOR_KOR.949"}, {3, "cht_hkg.950"},
        {4, "chs_chn.936"},   {5, "ENU_USA.1252"},    {6, "DEU_DEU.1252"}, {7, ""},
        {9, ""},              {10, ""},               {99, ""},
        // Taken modulo 100 from 10 upwards, as the other readers of the setting take it.
        {100, "jpn_jpn.932"}, {102, "KOR_KOR.949"},   {106, "DEU_DEU.1252"}, {109, ""},
        {110, ""},            {127, ""},              {-1, ""},           {INT_MIN, ""},
        {INT_MAX, ""},
    };
    // INT_MIN and INT_MAX go to the subscript unchanged; INT_MAX reduces to 47, which is an empty
    // slot.
    for (const auto& c : cases) EXPECT_STREQ(g_LocaleNames[c.index], c.locale) << c.index;
}

TEST(LocaleTables, NameTablesFollowTheSameIndex) {
    EXPECT_STREQ(g_LanguageNamesJa[2], L"韓国語/ハングル文字");
    EXPECT_STREQ(g_LanguageNamesEn[3], L"Chinese (Traditional)");
    EXPECT_STREQ(g_EncodingLabels[6], L"ISO8859");
    // 105 reduces to 5, the same slot that holds the ENU_USA locale name.
    EXPECT_STREQ(g_LanguageNamesEn[105], L"English");
    for (int index : {8, 127, -5}) {
        EXPECT_STREQ(g_LanguageNamesJa[index], L"") << index;
        EXPECT_STREQ(g_LanguageNamesEn[index], L"") << index;
        EXPECT_STREQ(g_EncodingLabels[index], L"") << index;
    }
}

}  // namespace
