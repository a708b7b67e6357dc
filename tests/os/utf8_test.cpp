#include <gtest/gtest.h>

#include <cstdio>

#include "os/utf8.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

std::string Hex(std::string_view s) {
    std::string out;
    char part[4];
    for (unsigned char c : s) {
        std::snprintf(part, sizeof part, "%02X ", c);
        out += part;
    }
    return out;
}

const unsigned char* Data(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Each text is exactly the bytes the walk may see.
struct Reading {
    std::string bytes;
    int lead;        // Utf8LeadLength of the first byte
    int length;      // the program's rule (Utf8CharLength)
    int wellFormed;  // Utf8WellFormedLength
    char32_t code;   // DecodeUtf8, which steps `length` bytes
};

const Reading kReadings[] = {
    {"A", 1, 1, 1, U'A'},
    {Bytes({0xC3, 0xA9}), 2, 2, 2, U'\u00E9'},
    {Bytes({0xE3, 0x81, 0x82}), 3, 3, 3, U'\u3042'},
    {Bytes({0xF0, 0x9F, 0x98, 0x80}), 4, 4, 4, U'\U0001F600'},
    {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 4, 4, 4, U'\U0010FFFF'},
    // Broken lead bytes: one byte each.
    {Bytes({0x80}), 0, 1, 0, kReplacementCharacter},
    {Bytes({0xBF, 0x41}), 0, 1, 0, kReplacementCharacter},
    {Bytes({0xF8, 0x80, 0x80, 0x80}), 0, 1, 0, kReplacementCharacter},
    {Bytes({0xFF}), 0, 1, 0, kReplacementCharacter},
    // Not well-formed, but whole by the lead byte: the program steps over all of it.
    {Bytes({0xC0, 0x80}), 2, 2, 0, kReplacementCharacter},
    {Bytes({0xE0, 0x80, 0x80}), 3, 3, 0, kReplacementCharacter},
    {Bytes({0xED, 0xA0, 0x80}), 3, 3, 0, kReplacementCharacter},
    {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), 4, 4, 0, kReplacementCharacter},
    {Bytes({0xF4, 0x90, 0x80, 0x80}), 4, 4, 0, kReplacementCharacter},
    {Bytes({0xF5, 0x80, 0x80, 0x80}), 4, 4, 0, kReplacementCharacter},
    // Cut short by the end, by a byte that does not continue it, or by a terminating zero.
    {Bytes({0xC3}), 2, 1, 0, kReplacementCharacter},
    {Bytes({0xE3, 0x81}), 3, 1, 0, kReplacementCharacter},
    {Bytes({0xF0, 0x9F, 0x98}), 4, 1, 0, kReplacementCharacter},
    {Bytes({0xC3, 0x41}), 2, 1, 0, kReplacementCharacter},
    {Bytes({0xE3, 0x41, 0x82}), 3, 1, 0, kReplacementCharacter},
    {Bytes({0xE3, 0x81, 0x00}), 3, 1, 0, kReplacementCharacter},
};

TEST(Utf8, ReadsEachFirstCharacter) {
    for (const Reading& r : kReadings) {
        const unsigned char* s = Data(r.bytes);
        const size_t n = r.bytes.size();
        EXPECT_EQ(Utf8LeadLength(s[0]), r.lead) << Hex(r.bytes);
        EXPECT_EQ(Utf8CharLength(s, n), r.length) << Hex(r.bytes);
        EXPECT_EQ(Utf8WellFormedLength(s, n), r.wellFormed) << Hex(r.bytes);
        size_t length = 99;
        EXPECT_EQ(DecodeUtf8(s, n, &length), r.code) << Hex(r.bytes);
        EXPECT_EQ(length, static_cast<size_t>(r.length)) << Hex(r.bytes);
    }
    size_t length = 99;
    EXPECT_EQ(Utf8CharLength(Data("x"), 0), 0);
    EXPECT_EQ(Utf8WellFormedLength(Data("x"), 0), 0);
    EXPECT_EQ(DecodeUtf8(Data("x"), 0, &length), 0u);
    EXPECT_EQ(length, 0u);
}

TEST(Utf8, EncodesAndDecodesBack) {
    struct Case {
        char32_t code;
        std::string bytes;
    } cases[] = {
        {0x00, Bytes({0x00})},
        {0x7F, Bytes({0x7F})},
        {0x80, Bytes({0xC2, 0x80})},
        {0x7FF, Bytes({0xDF, 0xBF})},
        {0x800, Bytes({0xE0, 0xA0, 0x80})},
        {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x10FFFF, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        AppendUtf8(out, c.code);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.code);
        size_t length = 0;
        EXPECT_EQ(DecodeUtf8(Data(c.bytes), c.bytes.size(), &length), c.code);
        EXPECT_EQ(length, c.bytes.size());
    }
    // What UTF-8 cannot carry becomes U+FFFD.
    for (char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        std::string out;
        AppendUtf8(out, bad);
        EXPECT_EQ(out, Bytes({0xEF, 0xBF, 0xBD})) << std::hex << static_cast<unsigned>(bad);
    }
}

TEST(Utf8, CutsOnlyBetweenCharacters) {
    const std::string kana = "a" + Bytes({0xE3, 0x81, 0x82}) + "b";     // a あ b
    const std::string emoji = "a" + Bytes({0xF0, 0x9F, 0x98, 0x80}) + "b";  // a 😀 b
    struct Case {
        std::string text;
        size_t limit;
        size_t cut;
    } cases[] = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"abc", 2, 2},
        {"abc", 3, 3},
        {"abc", 10, 3},
        {kana, 1, 1},
        {kana, 2, 1},
        {kana, 3, 1},
        {kana, 4, 4},
        {emoji, 2, 1},
        {emoji, 4, 1},
        {emoji, 5, 5},
        {emoji, 6, 6},
        // Stray continuation bytes are characters of one byte; a run of them is cut anywhere.
        {"a" + Bytes({0x80, 0x80, 0x80, 0x80, 0x80}), 3, 3},
        {Bytes({0x80, 0x80}), 1, 1},
        // A sequence cut short is one broken byte, so the cut after it stands.
        {Bytes({0xE3, 0x81}) + "xy", 1, 1},
        {Bytes({0xE3, 0x81}) + "xy", 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8CutPoint(c.text, c.limit), c.cut) << Hex(c.text) << "limit " << c.limit;
    }
}

}  // namespace
