#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "os/code_page.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(CodePage, LocaleNameGivesCodePage) {
    struct Case {
        const char* name;
        int codePage;
    } cases[] = {{"jpn_jpn.932", 932}, {"KOR_KOR.949", 949}, {"ENU_USA.1252", 1252}, {"", 0},
                 {"jpn_jpn", 0},       {"x.12ab", 12},       {"a.b.950", 0},         {"65001", 65001}};
    for (const Case& c : cases) EXPECT_EQ(CodePageFromLocaleName(c.name), c.codePage) << c.name;
}

TEST(CodePage, Cp932IsTheWindowsTableNotShiftJis) {
    EXPECT_EQ(CodePageToWide(Bytes({0x5C, 0x7E, 0x81, 0x60}), 932), L"\\~\uFF5E");
    // The wave dash and the full-width tilde both become 81 60.
    EXPECT_EQ(WideToCodePage(L"\u301C\uFF5E", 932), Bytes({0x81, 0x60, 0x81, 0x60}));
    EXPECT_EQ(CodePageToWide(Bytes({0x82, 0xA0}), 932), L"\u3042");
}

TEST(CodePage, OtherCodePagesRoundTrip) {
    struct Case {
        int codePage;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {949, Bytes({0xC7, 0xD1}), L"\uD55C"},
        {950, Bytes({0xA4, 0xA4}), L"\u4E2D"},
        {936, Bytes({0xD6, 0xD0}), L"\u4E2D"},
        {1252, Bytes({0x80, 0xE9}), L"\u20AC\u00E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodePageToWide(c.bytes, c.codePage), c.wide) << c.codePage;
        EXPECT_EQ(WideToCodePage(c.wide, c.codePage), c.bytes) << c.codePage;
    }
}

TEST(CodePage, RejectedBytesBecomeReplacementAndConversionGoesOn) {
    EXPECT_EQ(CodePageToWide(Bytes({0x41, 0x81, 0x42}), 1252), L"A\uFFFDB");
    // A lead byte with a bad trail byte: only the lead byte is lost.
    EXPECT_EQ(CodePageToWide(Bytes({0x82, 0x20, 0x41}), 932), L"\uFFFD A");
    // A truncated final double-byte character.
    EXPECT_EQ(CodePageToWide(Bytes({0x41, 0x82}), 932), L"A\uFFFD");
    // A character the code page lacks becomes "?", without a best-fit guess.
    EXPECT_EQ(WideToCodePage(L"a\U0001F600b", 932), "a?b");
    EXPECT_EQ(WideToCodePage(L"\u0100", 1252), "?");
    EXPECT_EQ(WideToCodePage(L"x\u3042y", 1252), "x?y");
}

TEST(CodePage, Utf8SideReplacesEachBadByte) {
    EXPECT_EQ(Utf8BytesToWide(Bytes({0xE3, 0x81, 0x82})), L"\u3042");
    EXPECT_EQ(Utf8BytesToWide(Bytes({0xE3, 0x81, 0x41})), L"\uFFFD\uFFFDA");
    EXPECT_EQ(Utf8BytesToWide(Bytes({0xC0, 0x80})), L"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(Utf8BytesToWide(Bytes({0xED, 0xA0, 0x80})), L"\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(Utf8BytesToWide(Bytes({0xF0, 0x9F, 0x98, 0x80})), L"\U0001F600");
    EXPECT_EQ(WideToUtf8Bytes(L"\U0001F600"), Bytes({0xF0, 0x9F, 0x98, 0x80}));
    std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(WideToUtf8Bytes(loneSurrogate), Bytes({0xEF, 0xBF, 0xBD}));
    // Code page 0 is the system's, which is UTF-8 here.
    EXPECT_EQ(CodePageToWide("\xC3\xA9", 0), L"\u00E9");
    EXPECT_EQ(WideToCodePage(L"\u00E9", 0), "\xC3\xA9");
}

TEST(CodePage, UnknownCodePageGivesEmptyText) {
    EXPECT_FALSE(IsCodePageAvailable(12345));
    EXPECT_TRUE(IsCodePageAvailable(932));
    EXPECT_EQ(CodePageToWide("abc", 12345), L"");
    EXPECT_EQ(WideToCodePage(L"abc", 12345), "");
}

TEST(CodePage, LongTextIsNeverCut) {
    std::string sjis;
    std::wstring wide;
    for (int i = 0; i < 20000; ++i) {
        sjis += Bytes({0x82, 0xA0});
        sjis += 'x';
        wide += L"\u3042x";
    }
    EXPECT_EQ(CodePageToWide(sjis, 932), wide);
    EXPECT_EQ(WideToCodePage(wide, 932), sjis);
    EXPECT_EQ(CodePageToUtf8(sjis, 932), WideToUtf8Bytes(wide));
}

// The one-step conversion to UTF-8 gives what decoding to wide text and encoding that gives: on
// rejected and cut characters, bytes that grow to three UTF-8 bytes (half-width katakana, the
// replacement), the UTF-8 and unknown code pages, and random bytes in every code page.
TEST(CodePage, ToUtf8AgreesWithTheWideRoute) {
    std::vector<std::string> texts = {"",
                                      "plain",
                                      Bytes({0x82, 0xA0, 0x41}),
                                      Bytes({0xB1, 0xB2, 0xDF}),
                                      Bytes({0x82, 0x20, 0x41}),
                                      Bytes({0x41, 0x82}),
                                      Bytes({0x80, 0x81, 0xFF, 0xFF, 0xFF}),
                                      Bytes({0xC3, 0xA9, 0xE3, 0x81})};
    std::mt19937 rng(5);
    for (int n = 0; n < 200; ++n) {
        std::string random(rng() % 24, '\0');
        for (char& c : random) c = static_cast<char>(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
        texts.push_back(random);
    }
    for (const int codePage : {932, 936, 949, 950, 1252, 65001, 0, 12345}) {
        for (const std::string& text : texts) {
            EXPECT_EQ(CodePageToUtf8(text, codePage), WideToUtf8Bytes(CodePageToWide(text, codePage)))
                << codePage << " " << testing::PrintToString(text);
        }
    }
}

// The lead bytes of the double-byte code pages, which both the archive names and the kit's text
// walk use; a single-byte or UTF-8 code page has none.
TEST(CodePage, DoubleByteLeadBytes) {
    struct Case {
        int codePage;
        unsigned char byte;
        bool lead;
    };
    for (const Case c : {Case{932, 0x81, true}, Case{932, 0x9F, true}, Case{932, 0xA0, false}, Case{932, 0xE0, true},
                         Case{932, 0xFC, true}, Case{932, 0xFD, false}, Case{936, 0x80, false}, Case{936, 0x81, true},
                         Case{949, 0xFE, true}, Case{950, 0xFF, false}, Case{1252, 0x81, false},
                         Case{65001, 0xE3, false}}) {
        EXPECT_EQ(IsDoubleByteLead(c.codePage, c.byte), c.lead) << c.codePage << " " << int{c.byte};
    }
}

}  // namespace
