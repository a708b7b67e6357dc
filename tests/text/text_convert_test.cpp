#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "text/text_convert.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

const std::string kJapanese = "jpn_jpn.932";
const std::string kWestern = "ENU_USA.1252";

TEST(TextConvert, EmptyTextsStayEmpty) {
    EXPECT_STREQ(Utf8ToWide(""), L"");
    EXPECT_STREQ(WideToUtf8(L""), "");
    EXPECT_STREQ(LocaleTextToWide("", kJapanese), L"");
    EXPECT_STREQ(WideToLocaleText(L"", kJapanese), "");
    EXPECT_STREQ(Utf8ToLocaleText("", kJapanese), "");
    int length = 99;
    EXPECT_EQ(LocaleTextToUtf8("", &length, kJapanese), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(CodedLocaleTextToUtf8("", kJapanese), "");
    EXPECT_STREQ(Utf8ToWide(nullptr), L"");
}

TEST(TextConvert, RingKeepsNineFurtherResults) {
    const wchar_t* results[11];
    for (int i = 0; i < 11; ++i) results[i] = Utf8ToWide(std::to_string(i).c_str());
    for (int i = 1; i < 11; ++i) EXPECT_STREQ(results[i], std::to_wstring(i).c_str()) << i;
    // The eleventh call reused the first call's slot.
    EXPECT_STREQ(results[0], L"10");
}

TEST(TextConvert, LocaleNameChoosesCodePage) {
    const std::string aInHiragana = Bytes({0x82, 0xA0});
    EXPECT_STREQ(LocaleTextToWide(aInHiragana.c_str(), kJapanese), L"\u3042");
    EXPECT_STREQ(LocaleTextToWide("\xE9", kWestern), L"\u00E9");
    // The empty name and a name without a full stop mean the system's code page: UTF-8.
    EXPECT_STREQ(LocaleTextToWide("\xC3\xA9", ""), L"\u00E9");
    EXPECT_STREQ(LocaleTextToWide("\xC3\xA9", "jpn_jpn"), L"\u00E9");

    int length = 0;
    EXPECT_EQ(LocaleTextToUtf8(Bytes({0x5C, 0x81, 0x60}).c_str(), &length, kJapanese), "\\\xEF\xBD\x9E");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(LocaleTextToUtf8(Bytes({0x41, 0x81, 0x42}).c_str(), nullptr, kWestern), "A\xEF\xBF\xBD" "B");
    EXPECT_STREQ(Utf8ToLocaleText("\xE3\x81\x82\xF0\x9F\x98\x80", kJapanese), Bytes({0x82, 0xA0, '?'}).c_str());
    EXPECT_STREQ(WideToUtf8(L"\u3042"), "\xE3\x81\x82");
    EXPECT_STREQ(Utf8ToLocaleText("abc", "xyz.12345"), "");  // a code page that cannot be opened
}

TEST(TextConvert, ByteOrderMarkIsSkippedOnlyBeforeText) {
    EXPECT_STREQ(WideToLocaleText(L"\uFEFFA", kJapanese), "A");
    EXPECT_STREQ(WideToLocaleText(L"\uFFFEA", kJapanese), "A");
    EXPECT_STREQ(WideToLocaleText(L"\uFEFF", ""), "\xEF\xBB\xBF");
}

TEST(TextConvert, CodedTextKeepsControlSequences) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {Bytes({0x41, 0x01, 0x02, 0x01, 0x42}), Bytes({0x41, 0x01, 0x02, 0x01, 0x42})},
        {Bytes({0x82, 0xA0, 0x01, 0x03, 0x05, 0x31, 0x82, 0xA0}),
         Bytes({0xE3, 0x81, 0x82, 0x01, 0x03, 0x05, 0x31, 0xE3, 0x81, 0x82})},
        // A length byte of 16 or more: the text is plain and converts whole.
        {Bytes({0x82, 0xA0, 0x01, 0x10, 0x82, 0xA0}), Bytes({0xE3, 0x81, 0x82, 0x01, 0x10, 0xE3, 0x81, 0x82})},
        {Bytes({0x41, 0x01}), Bytes({0x41, 0x01})},  // a lone trailing 0x01 stays
        // A length byte that reaches past the end copies up to the end and no further.
        {Bytes({0x82, 0xA0, 0x01, 0x0F, 0x05}), Bytes({0xE3, 0x81, 0x82, 0x01, 0x0F, 0x05})},
        {Bytes({0x82, 0xA0}), Bytes({0xE3, 0x81, 0x82})},
    };
    for (const Case& c : cases) EXPECT_EQ(CodedLocaleTextToUtf8(c.input, kJapanese), c.expected);
    // Plain conversion of a length-16 text: the sequence bytes pass as control characters.
    EXPECT_EQ(CodedLocaleTextToUtf8(Bytes({0x01, 0x10, 0x41}), kJapanese), Bytes({0x01, 0x10, 0x41}));
}

TEST(TextConvert, IsValidUtf8WalksLeadBytes) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {Bytes({0xC3, 0xA9}), true},
        {Bytes({0xC0, 0x80}), true},  // overlong forms are not checked
        {Bytes({0xED, 0xA0, 0x80}), true},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), true},
        {Bytes({0xC3}), false},
        {Bytes({0x80}), false},
        {Bytes({0xF8, 0x80, 0x80, 0x80}), false},
        {Bytes({0xE3, 0x81}), false},
        {Bytes({0xE3, 0x41, 0x82}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text.c_str()), c.valid) << c.text;
    EXPECT_FALSE(IsValidUtf8(nullptr));
}

// Each thread has its own rings: a worker converting at the same time never overwrites the main
// thread's results.
TEST(TextConvert, RingsArePerThread) {
    auto hammer = [](const std::string& mine, bool* ok) {
        std::wstring expected = std::to_wstring(mine.size()) + L":" + std::wstring(mine.begin(), mine.end());
        std::string input = std::to_string(mine.size()) + ":" + mine;
        for (int round = 0; round < 20000 && *ok; ++round) {
            const wchar_t* kept = Utf8ToWide(input.c_str());
            for (int k = 0; k < 9; ++k) Utf8ToWide(input.c_str());
            if (std::wcscmp(kept, expected.c_str()) != 0) *ok = false;
            const char* narrow = Utf8ToLocaleText(input.c_str(), "ENU_USA.1252");
            if (input != narrow) *ok = false;
        }
    };
    bool okA = true;
    bool okB = true;
    std::thread worker(hammer, std::string(40, 'b'), &okB);
    hammer(std::string(3, 'a'), &okA);
    worker.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

}  // namespace
