/*
 * Checks single code point case folding and its use on UTF-8 names. Letters across scripts fold to
 * one lower form, including the Kelvin sign to k, and code points without a simple fold stay as
 * they are.
 */
#include <gtest/gtest.h>

#include "os/case_fold.h"

namespace {

TEST(CaseFold, SimpleFolding) {
    struct Case {
        char32_t from;
        char32_t to;
    } cases[] = {
        {U'A', U'a'},         {U'z', U'z'},         {U'\u00C4', U'\u00E4'}, {U'\u03A3', U'\u03C3'},
        {U'\u03C2', U'\u03C3'}, {U'\uFF21', U'\uFF41'}, {U'\u212A', U'k'},      {U'\u1E9E', U'\u00DF'},
        {U'\u00DF', U'\u00DF'}, {U'\u0130', U'\u0130'}, {U'\u0401', U'\u0451'}, {U'\u3042', U'\u3042'},
        {U'\U00010400', U'\U00010428'},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldCase(c.from), c.to) << std::hex << static_cast<unsigned>(c.from);
}

TEST(CaseFold, NamesFoldAndKeepWhatIsNotUtf8) {
    EXPECT_EQ(FoldNameUtf8("Data/GAME.Dat"), "data/game.dat");
    EXPECT_EQ(FoldNameUtf8("\xEF\xBC\xA1\xEF\xBC\xA2"), "\xEF\xBD\x81\xEF\xBD\x82");  // full-width AB
    EXPECT_EQ(FoldNameUtf8("\xE2\x84\xAA"), "k");                                    // Kelvin sign
    // The lone 0xFF and the truncated lead byte 0xC3 pass through unchanged, while the ASCII
    // letters around them still fold.
    EXPECT_EQ(FoldNameUtf8("A\xFF" "B\xC3"), "a\xFF" "b\xC3");
    EXPECT_EQ(FoldNameUtf8("\xE3\x81\x82"), "\xE3\x81\x82");
}

}  // namespace
