#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/text_utils.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A colour sequence: 0x01, length 3, code 5, digit "1".
const std::string kColour = Bytes({0x01, 0x03, 0x05, '1'});

TEST(TextUtils, FindInCodedText) {
    struct Case {
        std::string text;
        std::string search;
        int start;
        int expected;
    } cases[] = {
        {"ab" + kColour + "cd", "1", 0, -1},            // only among the sequence's digits
        {"ab1cd", "1", 0, 2},                           // the same text without the sequence
        {"ab" + kColour + "c1", "1", 0, 7},
        {"ab" + kColour + "cd", "cd", 0, 6},
        {"abc", "c", 5, -1},                            // start past the end
        {"abc", "c", 3, -1},
        {"abcabc", "bc", 2, 4},
        {"ab" + kColour + "cd", "b" + kColour.substr(0, 3), 0, 1},  // four bytes: no stepping over
        {"ab" + kColour + "cd", kColour.substr(0, 2), 0, 2},          // a search that is a sequence
        {"abc", "", 0, -1},
        {"abc", "abcd", 0, -1},
        {"a" + Bytes({0x01}), "x", 0, -1},              // length byte missing at the end
        {"a" + Bytes({0x01, 0x7F}), "x", 0, -1},        // length byte past the end
        {"a" + Bytes({0x01, 0x00}) + "x", "x", 0, 3},   // a zero length byte moves on by one
        {"abc", "a", -3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindInCodedText(c.text, c.search, c.start), c.expected) << c.search << " from " << c.start;
    }
}

TEST(TextUtils, CodedTextToPlainText) {
    const std::string ruby = Bytes({0x01, 0x02, 0x09});
    const std::string image = Bytes({0x01, 0x02, 23});
    const std::string image34 = Bytes({0x01, 0x02, 34});
    struct Case {
        std::string text;
        std::string plain;
    } cases[] = {
        {ruby + "漢字,かんじ]です", "漢字です"},
        {ruby + "漢字", "漢字"},                   // no "," copies to the end
        {ruby + "漢字,かんじ", "漢字"},            // no "]" skips to the end
        {image + "icon.png]", ""},
        {image34 + "face.png]ok", "ok"},
        {"wo" + kColour + "rd", "word"},
        {"a" + Bytes({0x01, 0x02, 0x01}) + "n", "a\\n"},
        {"tail" + Bytes({0x01}), "tail"},
        {"tail" + Bytes({0x01, 0x7F}), "tail"},
        {"tail" + Bytes({0x01, 0x7F, 0x05}) + "xyz", "tail"},  // length byte past the end
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CodedTextToPlainText(c.text), c.plain);
}

TEST(TextUtils, EncodeBase64AndUrlEncode) {
    struct Case {
        std::string in;
        std::string out;
    } base64[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
                  {Bytes({0xFF, 0xFE, 0x00}), "//4A"}};
    for (const Case& c : base64) EXPECT_EQ(EncodeBase64(c.in.data(), static_cast<int>(c.in.size())), c.out);
    EXPECT_EQ(EncodeBase64("x", 0), "");
    EXPECT_EQ(EncodeBase64(nullptr, 3), "");
    EXPECT_EQ(EncodeBase64(std::string(100, 'a').data(), 100).find('\n'), std::string::npos);

    Case url[] = {{" ", "+"},
                  {"~", "%7E"},
                  {"a=b&c", "a=b&c"},
                  {"\xE3\x81\x82", "%E3%81%82"},
                  {"*.-_", "*.-_"},
                  {"a/b?c", "a%2Fb%3Fc"},
                  {std::string(1, '\0'), "%00"}};
    for (const Case& c : url) EXPECT_EQ(UrlEncode(c.in), c.out);
}

TEST(TextUtils, IntToTextRing) {
    EXPECT_STREQ(IntToText(INT_MIN), "-2147483648");
    EXPECT_STREQ(IntToText(0), "0");
    const char* kept = IntToText(12345);
    for (int i = 0; i < 9; ++i) IntToText(i);
    EXPECT_STREQ(kept, "12345");
    IntToText(7);  // the tenth later call takes its buffer
    EXPECT_STREQ(kept, "7");
}

TEST(TextUtils, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("a-b-c", "-", ""), "abc");
    EXPECT_EQ(ReplaceAll("xyz", "q", "r"), "xyz");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");  // an empty search never ends otherwise
    EXPECT_EQ(ReplaceAll("", "", ""), "");
    EXPECT_EQ(ReplaceAllW(L"Data/x", L"/", L"\\"), L"Data\\x");
    EXPECT_EQ(ReplaceAllW(L"abc", L"", L"x"), L"abc");
}

// A text-mode write turns every LF; the text-file writers leave an LF that already ends a CR LF.
TEST(TextUtils, ToCrLf) {
    struct Case {
        std::string text, every, bare;
    } cases[] = {
        {"a\nb", "a\r\nb", "a\r\nb"},
        {"a\r\nb", "a\r\r\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n", "\r\n\r\n"},
        {"\r\r\n\r", "\r\r\r\n\r", "\r\r\n\r"},
        {"", "", ""},
        {std::string("x\0\n", 3), std::string("x\0\r\n", 4), std::string("x\0\r\n", 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToCrLf(c.text, CrLfRule::kEveryLf), c.every) << c.text;
        EXPECT_EQ(ToCrLf(c.text, CrLfRule::kBareLf), c.bare) << c.text;
    }
}

TEST(TextUtils, GetTextDisplayWidth) {
    struct Case {
        std::string text;
        int width;
    } cases[] = {
        {"abc", 3},
        {"あ", 2},
        {"ｱ", 1},                         // U+FF71
        {"｡", 2},                         // U+FF61 is outside the half-width range
        {"ﾟ", 1},                         // U+FF9F
        {"\xEF\xBF\x9F", 1},              // U+FFDF, last of the range
        {"\xEF\xBF\xA0", 2},              // U+FFE0
        {"\xEF\xBD\xA5", 2},              // U+FF65
        {"é", 2},
        {"便", 2},
        {"a\nb\tc", 3},
        {"", 0},
        {kColour + "x", 2},               // the 0x01 and length byte are skipped, "1" and "x" count
        {"a\xE3\x81", 1},                 // a character cut off by the end counts nothing
        {"a\xF0\x9F", 1},
        {"\xF0\x9F\x98\x80", 2},
        {"\xC0\xAF" "a", 1},              // overlong lead and stray byte are skipped
    };
    for (const Case& c : cases) EXPECT_EQ(GetTextDisplayWidth(c.text.c_str()), c.width) << c.text;
    EXPECT_EQ(GetTextDisplayWidth(nullptr), 0);
}

}  // namespace
