// Widths are what drawing advances by: a text drawn whole looks exactly like the same text drawn
// one character at a time at the measured widths (as the message renderer draws), for every type.
// Character lengths and code-page conversion of the string calls.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

struct FontCase {
    const char* name;
    const char* face;
    int size, type, edge, thickness;
};

const FontCase kFonts[] = {
    {"mono", "ＭＳ ゴシック", 16, 0, 0, 5},      {"mono_edge", "ＭＳ ゴシック", 16, 1, 1, 5},
    {"antialias", "ＭＳ 明朝", 15, 2, 0, 5},      {"antialias_edge", "Meiryo", 13, 35, 2, 5},
    {"bold_edge", "ＭＳ ゴシック", 14, 3, 1, 8},  {"latin", "Arial", 17, 34, 0, 5},
};

const char* const kTexts[] = {"あいう漢字", "Hello, World!", "混在 mixed テキスト", "ij.,;:|", "　全角　空白 "};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class FontWidthTest : public KitTest, public ::testing::WithParamInterface<FontCase> {
protected:
    void TearDown() override {
        DxDeleteAllFonts();
        KitTest::TearDown();
    }
};

TEST_P(FontWidthTest, WholeTextEqualsCharacterByCharacterAtMeasuredWidths) {
    const FontCase& c = GetParam();
    int font = DxCreateFont(c.face, c.size, c.thickness, c.type, 7, c.edge, 0, -1);
    ASSERT_GT(font, 0);
    const int colour = DxGetColorValue(250, 240, 100), edge = DxGetColorValue(200, 30, 30);
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        DxClearScreen();
        ASSERT_EQ(DxDrawStringWithFont(6, 20, text, colour, font, edge, 0), 0);
        RgbaImage whole = ReadScreen();

        DxClearScreen();
        int x = 6, sum = 0;
        for (const char* p = text; *p;) {
            int len = DxGetCharByteLength(p, 65001);
            std::string glyph(p, static_cast<size_t>(len));
            DxDrawStringWithFont(x, 20, glyph.c_str(), colour, font, edge, 0);
            int w = DxGetStringWidthWithFont(glyph.c_str(), len, font, 0);
            x += w;
            sum += w;
            p += len;
        }
        RgbaImage pieces = ReadScreen();
        EXPECT_EQ(whole.px, pieces.px);
        EXPECT_EQ(DxGetStringWidthWithFont(text, static_cast<int>(std::strlen(text)), font, 0), sum);

        // The ink stays within the measured box, widened only by the edge and a glyph's overhang.
        int left = kKitScreenW, right = -1;
        for (int yy = 0; yy < kKitScreenH; ++yy) {
            for (int xx = 0; xx < kKitScreenW; ++xx) {
                Rgba p = whole.At(xx, yy);
                if (p.r || p.g || p.b) {
                    left = std::min(left, xx);
                    right = std::max(right, xx);
                }
            }
        }
        if (right >= 0 && 6 + sum < kKitScreenW) {
            EXPECT_GE(left, 6 - c.edge - 2);
            EXPECT_LE(right, 6 + sum + c.edge + 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, FontWidthTest, ::testing::ValuesIn(kFonts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, StringWidthIsTheWidestLineAndMatchesTheDefaultFont) {
    DxSetDefaultFontName("ＭＳ ゴシック", -1);
    DxSetDefaultFontSize(16);
    DxSetDefaultFontType(0);
    DxSetDefaultFontThickness(5);
    // The monospaced gothic: half-width Latin, full-width kana.
    EXPECT_EQ(DxGetStringWidth("ABCD", -1), 32);
    EXPECT_EQ(DxGetStringWidth("あいう", -1), 48);
    EXPECT_EQ(DxGetStringWidth("ab\r\nあいう\nc", -1), 48);
    EXPECT_EQ(DxGetStringWidth("ABCD", 2), 16);
    EXPECT_EQ(DxGetStringWidth("", -1), 0);
    EXPECT_EQ(DxGetStringWidth(nullptr, 5), 0);
    DxSetDefaultFontSize(32);
    EXPECT_EQ(DxGetStringWidth("あ", -1), 32);
    // A size of 0 or below is refused and the default font keeps its size.
    EXPECT_EQ(DxSetDefaultFontSize(0), -1);
    EXPECT_EQ(DxGetStringWidth("あ", -1), 32);
}

TEST_F(KitTest, TextIsDrawnWithTheTopOfItsLineBoxAtY) {
    int font = DxCreateFont("ＭＳ ゴシック", 20, 5, 0, 7, 0, 0, -1);
    ASSERT_GT(font, 0);
    int lineHeight = DxGetFontLineHeight(font), ascent = DxGetFontAscent(font);
    EXPECT_GE(lineHeight, 20);
    EXPECT_LT(ascent, lineHeight);
    DxDrawStringWithFont(10, 30, "■", DxGetColorValue(255, 255, 255), font);  // a full-height square
    RgbaImage img = ReadScreen();
    int top = -1, bottom = -1;
    for (int y = 0; y < kKitScreenH; ++y) {
        for (int x = 0; x < kKitScreenW; ++x) {
            if (img.At(x, y).r) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
    }
    EXPECT_GE(top, 30);
    EXPECT_LE(bottom, 30 + lineHeight - 1);
    EXPECT_LE(top, 30 + 4);
    DxDeleteHandle(font);
}

struct CharLength {
    const char* bytes;
    int codePage;
    int length;
};

// Each text ends right after the bytes shown: a sequence cut short never reaches past the zero.
const CharLength kLengths[] = {
    {"a", 65001, 1},          {"\xC3\xA9", 65001, 2},     {"\xE3\x81\x82", 65001, 3},
    {"\xF0\x9F\x98\x80", 65001, 4}, {"\x80z", 65001, 1},   {"\xF8\x80\x80\x80", 65001, 1},
    {"\xE3\x81", 65001, 1},   {"\xE3", 65001, 1},         {"\xC3" "A", 65001, 1},
    {"\xF0\x9F\x98", 65001, 1}, {"\x82\xA0", 932, 2},     {"\x82", 932, 1},
    {"\xA0\xA0", 932, 1},     {"\xB0\xA1", 936, 2},       {"\xB0\xA1", 1252, 1},
};

TEST(FontStrings, CharacterLengthsStopAtTheEndOfTheText) {
    for (const CharLength& c : kLengths) {
        EXPECT_EQ(DxGetCharByteLength(c.bytes, c.codePage), c.length) << c.codePage << " " << c.bytes;
    }
}

TEST_F(KitTest, TruncatedUtf8AtTheEndIsMeasuredAndDrawnWithinTheBuffer) {
    int font = DxCreateFont("ＭＳ ゴシック", 16, 5, 2, 7, 0, 0, -1);
    ASSERT_GT(font, 0);
    // Exactly sized heap buffers with no terminator: a read past the end is caught by the
    // address sanitizer build.
    const std::string cases[] = {"ab\xE3\x81", "\xE3", "x\xF0\x9F\x98", "\xC3"};
    for (const std::string& text : cases) {
        auto buffer = std::make_unique<char[]>(text.size());
        std::memcpy(buffer.get(), text.data(), text.size());
        int width = DxGetStringWidthWithFont(buffer.get(), static_cast<int>(text.size()), font, 0);
        EXPECT_GT(width, 0) << "the broken bytes still take room (the replacement glyph)";
    }
    // Drawn through a zero-terminated copy, a cut-short sequence ends the walk at the zero.
    EXPECT_EQ(DxDrawStringWithFont(0, 0, "ab\xE3\x81", 0xFFFFFF, font, 0, 0), 0);
    EXPECT_EQ(DxGetStringWidthWithFont("ab\xE3\x81", -1, font, 0),
              DxGetStringWidthWithFont("ab", -1, font, 0) + 2 * DxGetStringWidthWithFont("\xEF\xBF\xBD", -1, font, 0));
    DxDeleteHandle(font);
}

TEST(FontStrings, ConvertStringBetweenCodePages) {
    // UTF-8 to Shift-JIS (932) and back, through UTF-16.
    const char* text = "漢字かなABC";
    char sjis[64] = {};
    int n = DxConvertString(text, 65001, sjis, 932);
    EXPECT_EQ(n, 12);  // five double-byte characters, three single, the zero
    EXPECT_EQ(std::string(sjis), "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8" "ABC");
    char16_t wide[32] = {};
    EXPECT_EQ(DxConvertString(sjis, 932, wide, 1200), 16);
    EXPECT_EQ(wide[0], u'漢');
    EXPECT_EQ(wide[7], 0);
    char back[64] = {};
    EXPECT_EQ(DxConvertString(wide, 1200, back, 65001), static_cast<int>(std::strlen(text)) + 1);
    EXPECT_STREQ(back, text);
    // The size alone, a character outside the BMP through surrogates, bad input replaced.
    EXPECT_EQ(DxConvertString("\xF0\x9F\x98\x80", 65001, nullptr, 1200), 6);
    char fixed[16] = {};
    EXPECT_EQ(DxConvertString("a\xFF" "b", 65001, fixed, 65001), 6);
    EXPECT_STREQ(fixed, "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(DxConvertString("abc", 12345, fixed, 65001), -1);
    EXPECT_EQ(DxConvertString("abc", 65001, fixed, 437), -1);
    EXPECT_EQ(DxConvertString(nullptr, 65001, fixed, 932), -1);
}

}  // namespace
}  // namespace dunro_test
