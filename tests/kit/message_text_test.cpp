// The message text object and its renderer, the font cache with its language and slot faces, and
// the inline icons, on the kit's offscreen context.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/message_text.h"
#include "presentation/text_codes.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/database_reports.h"
#include "support/kit_fixture.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

std::string Expand(const std::string& text) { return ExpandTextCodes(text, -1, -1, 0, 0, 0, "", "", 0); }

// The box around the pixels of [x0, x1) x [y0, y1) that `is` picks; right < 0 when there are none.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
template <typename Pick>
Ink InkOf(const RgbaImage& image, int x0, int y0, int x1, int y1, Pick is) {
    Ink ink;
    for (int y = std::max(0, y0); y < std::min(image.h, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.w, x1); ++x) {
            if (!is(image.At(x, y))) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}
// Palette row 0 is green, row 13 (ruby) red.
bool Green(Rgba p) { return p.g > 100; }
bool Red(Rgba p) { return p.r > 100 && p.g < 100; }
void ClearScreen() { DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(0, 0, 0), 1); }

class MessageTextTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        savedBasic_ = g_BasicData;
        savedSystemDb_ = g_SystemDb;
        g_BasicData = BasicData();
        g_BasicData.settingShorts[kBasicDataVersion] = 250;
        g_BasicData.settingBytes[0] = 32;  // tile size
        g_SystemState = SystemState();
        g_SystemState.Reset();
        g_GameState = GameState();
        g_FrameStep = 1;
        Palette(14);
        SetupFontsForLanguage();
        g_IconList = IconList();
    }
    void TearDown() override {
        for (int handle : g_IconList.iconHandles) {
            if (handle > 0) DxDeleteHandle(handle);
        }
        g_IconList = IconList();
        g_FontCache.Flush();
        g_BasicData = savedBasic_;
        g_SystemDb = savedSystemDb_;
        g_SystemState = SystemState();
        g_GameState = GameState();
        KitTest::TearDown();
    }
    // System database types 0..12, type 12 the text palette with `rows` colours (row i: 20 x i, 200, 40).
    static void Palette(int rows) {
        g_SystemDb = Database();
        for (int type = 0; type < 12; ++type) AddDbType(g_SystemDb, DbTypeSketch({1000}, 1));
        AddDbType(g_SystemDb, DbTypeSketch({1000, 1001, 1002}, rows));
        for (int i = 0; i < rows; ++i) {
            g_SystemDb.SetInt(12, i, 0, 20 * i);
            g_SystemDb.SetInt(12, i, 1, i == 13 ? 40 : 200);
            g_SystemDb.SetInt(12, i, 2, 40);
        }
    }
    // A text prepared by a first measuring run, so that progress set afterwards stays.
    static MessageText Text(const std::string& source) {
        MessageText t;
        t.sourceText = source;
        t.Draw(false, 0, 1.0, 1.0);
        return t;
    }
    BasicData savedBasic_;
    Database savedSystemDb_;
};

// ---- Text object --------------------------------------------------------------------------------

TEST_F(MessageTextTest, RevealCountsDisplayUnitsPerFrame) {
    std::string wide;
    for (int i = 0; i < 10; ++i) wide += "字";
    MessageText t;
    t.sourceText = wide;
    int advances = 0;
    for (t.Draw(true, 0, 1.0, 1.0); !t.IsFullyShown() && advances < 10; t.Draw(true, 0, 1.0, 1.0)) {
        t.Advance();
        ++advances;
    }
    EXPECT_EQ(advances, 3);
    EXPECT_DOUBLE_EQ(t.progress, 24);

    MessageText early = Text("abc" + Expand("\\sp[30]") + "cd");
    early.speed = 240;
    early.Prepare();
    EXPECT_DOUBLE_EQ(early.speed, 120);  // (3 + 1) x 30
    MessageText late = Text(std::string(20, 'x') + Expand("\\sp[30]"));
    late.speed = 240;
    late.Prepare();
    EXPECT_DOUBLE_EQ(late.speed, 240);

    MessageText instant;
    instant.sourceText = wide;
    instant.instant = true;
    instant.Draw(true, 0, 1.0, 1.0);
    EXPECT_TRUE(instant.IsFullyShown());
    instant.progress = 49999995;
    instant.Advance();
    EXPECT_DOUBLE_EQ(instant.progress, 50000000);
}

// At speed 240 a frame reveals 8 units; a pause holds the reveal for 16 frames where it is reached.
TEST_F(MessageTextTest, APauseHoldsTheRevealFor16Frames) {
    auto advancesToShow = [](const std::string& source, std::vector<int>* held) {
        MessageText t = Text(source);
        t.speed = 240;
        int advances = 0;
        for (t.Draw(true, 0, 1.0, 1.0); !t.IsFullyShown() && advances < 100; t.Draw(true, 0, 1.0, 1.0)) {
            const double before = t.progress;
            t.Advance();
            ++advances;
            if (held && t.progress == before) held->push_back(t.penX);
        }
        return advances;
    };
    const std::string letters(50, 'x');
    EXPECT_EQ(advancesToShow("ab" + letters, nullptr), 7);
    std::vector<int> held;
    EXPECT_EQ(advancesToShow("ab" + Expand("\\.") + letters, &held), 7 + 16);
    ASSERT_EQ(held.size(), 16u);
    const int penAfterAb = Text("ab").penX;
    for (int pen : held) EXPECT_EQ(pen, penAfterAb);
}

// True once the text was complete before the latest advance (8 units a frame at speed 240).
TEST_F(MessageTextTest, WillFinishThisFrameTurnsTrueAFrameAfterTheTextIsComplete) {
    for (int length : {8, 16}) {
        MessageText t = Text(std::string(static_cast<size_t>(length), 'x'));
        t.speed = 240;
        const int completing = length / 8;
        for (int advance = 1; advance <= completing + 1; ++advance) {
            t.Advance();
            EXPECT_EQ(t.IsFullyShown(), advance >= completing) << length << " after " << advance;
            EXPECT_EQ(t.WillFinishThisFrame(), advance > completing) << length << " after " << advance;
        }
    }
}

TEST_F(MessageTextTest, FontSizesFollowTheSizeTable) {
    struct Case { int platform, scale, n, expected; };
    const Case cases[] = {{0, 1, 8, 7}, {1, 1, 200, 128}, {0, 2, 5, 6}, {0, 2, 100, 64}, {2, 1, 8, 8}, {2, 2, 5, 5}};
    const int savedScale = g_ScreenScale;
    for (const Case& c : cases) {
        g_GameState.osVersion.platformId = static_cast<uint32_t>(c.platform);
        g_ScreenScale = c.scale;
        EXPECT_EQ(QuantiseFontSize(c.n), c.expected) << c.n << " at scale " << c.scale;
    }
    g_ScreenScale = savedScale;
}

// ---- Renderer -----------------------------------------------------------------------------------

TEST_F(MessageTextTest, DrawingStopsAtTheProgress) {
    MessageText t = Text("ab字字");
    t.progress = 4;
    t.Draw(true, 0, 1.0, 1.0);
    // "a", "b" and the first wide character (units 1, 2, 4) were drawn and advanced the pen.
    EXPECT_EQ(t.penX, Text("ab字").penX);
}

TEST_F(MessageTextTest, KeyWaitsHoldTheRevealOutsideChoices) {
    MessageText t = Text("ab" + Expand("\\!") + "cd");
    t.progress = 100;
    t.Draw(true, 0, 1.0, 1.0);
    EXPECT_TRUE(t.waitingForKey);
    const int after = t.penX;
    t.Draw(true, 0, 1.0, 1.0);
    EXPECT_EQ(t.penX, after);  // nothing after the wait

    MessageText choice = Text("ab" + Expand("\\!") + "cd");
    choice.choiceMode = true;
    choice.progress = 100;
    choice.Draw(true, 0, 1.0, 1.0);
    EXPECT_FALSE(choice.waitingForKey);
    EXPECT_GT(choice.penX, after);
}

TEST_F(MessageTextTest, InstantDisplayRevealsItsWholeRun) {
    MessageText t = Text(Expand("\\>") + std::string(100, 'x') + Expand("\\<") + "yz");
    t.Draw(true, 0, 1.0, 1.0);
    t.Advance();
    t.Draw(true, 0, 1.0, 1.0);
    EXPECT_GE(t.progress, 100);
    EXPECT_FALSE(t.IsFullyShown());
}

TEST_F(MessageTextTest, MeasuringRecordsEveryLine) {
    MessageText t = Text("one\ntwo two\n" + Expand("\\f[40]") + "3");
    int w = 0, h = 0;
    t.Measure(w, h);
    EXPECT_EQ(t.lineWidths.size(), 3u);
    EXPECT_EQ(t.lineTops.size(), 3u);
    EXPECT_EQ(t.lineHeights.size(), 3u);
    EXPECT_EQ(t.lineEndXs.size(), 3u);
    EXPECT_EQ(w, t.lineWidths[1]);
    EXPECT_EQ(t.lineHeights[2], 40);
    EXPECT_EQ(h, t.lineTops[2] + 40);
    EXPECT_LT(t.lineTops[0], t.lineTops[1]);
}

// A text picture's zoom scales the alignment shift with the glyphs.
TEST_F(MessageTextTest, AlignmentShiftsGrowWithTheHorizontalScale) {
    MessageText t = Text("WWWWW\n" + Expand("<R>") + "ab\n" + Expand("<L>") + "ab");
    int w = 0, h = 0;
    t.Measure(w, h);
    ASSERT_EQ(t.lineEndXs.size(), 3u);
    const int difference = t.maxLineEndX - t.lineEndXs[1];
    ASSERT_GT(difference, 1);
    t.originX = 3;
    t.originY = 3;
    t.progress = 1000;
    t.Draw(true, 0, 2.0, 1.0);
    const RgbaImage screen = ReadScreen();
    auto left = [&](size_t line) {
        const int top = 3 + t.lineTops[line];
        return InkOf(screen, 0, top, kKitScreenW, top + t.lineHeights[line], Green).left;
    };
    EXPECT_EQ(left(1) - left(2), 2 * difference);
}

// Line gaps: G1 (byte 11) for messages, G2 (byte 12) for choices, both in F / 32 (byte 0, at most
// 32); a "\space[n]" before the line feed replaces the gap.
TEST_F(MessageTextTest, LineGapsFollowTheGapSettingsAndTheOverride) {
    g_GameState.choiceCount = 2;
    struct Case {
        const char* what;
        int factor;
        bool choice;
        std::string escape;
        int top;  // of line 1, below a line of size 24
    };
    const Case cases[] = {
        {"message gap", 32, false, "", 24 + 8},
        {"factor 16 halves it", 16, false, "", 24 + 4},
        {"factor above 32 counts as 32", 48, false, "", 24 + 8},
        {"override", 32, false, "\\space[4]", 24 + 4},
        {"choice gap", 32, true, "", 24 + 6},
        {"override in choices", 32, true, "\\space[3]", 24 + 3},
    };
    g_BasicData.settingBytes[11] = 8;
    g_BasicData.settingBytes[12] = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_BasicData.settingBytes[0] = static_cast<int8_t>(c.factor);
        MessageText t;
        t.choiceMode = c.choice;
        t.sourceText = Expand("\\f[24]a" + c.escape + "\nb");
        t.Draw(false, 0, 1.0, 1.0);
        ASSERT_EQ(t.lineTops.size(), 2u);
        EXPECT_EQ(t.lineTops[1], c.top);
    }
}

// Letter narrowing L (byte 10) takes L / 2 from a one-byte glyph and L from a longer one at
// drawScale 2; "\-[n]" takes n more from every glyph.
TEST_F(MessageTextTest, LetterNarrowingAndTheNarrowCode) {
    const int plainLatin = Text("aaa").penX, plainWide = Text("字字").penX;
    EXPECT_EQ(plainLatin - Text(Expand("\\-[3]") + "aaa").penX, 3 * 3);
    g_BasicData.settingBytes[10] = 4;
    EXPECT_EQ(plainLatin - Text("aaa").penX, 3 * 2);
    EXPECT_EQ(plainWide - Text("字字").penX, 2 * 4);
    EXPECT_EQ(plainLatin - Text(Expand("\\-[3]") + "aaa").penX, 3 * (2 + 3));
}

// Pen codes move by (value) x 100 / g_FontSizeFactor drawn pixels.
TEST_F(MessageTextTest, PenCodesMoveThePenInDrawnPixels) {
    const int a = Text("a").penX;
    EXPECT_EQ(Text(Expand("\\ax[50]")).penX, 50);
    EXPECT_EQ(Text("a" + Expand("\\mx[-7]")).penX, a - 7);
    EXPECT_EQ(Text(Expand("\\my[9]\\my[3]")).penY, 12);
    EXPECT_EQ(Text(Expand("\\my[9]\\ay[4]")).penY, 4);
    EXPECT_EQ(Text(Expand("\\bx[20]a\na")).penX, 20 + a);
    g_FontSizeFactor = 200;
    EXPECT_EQ(Text(Expand("\\ax[50]")).penX, 25);
    EXPECT_EQ(Text(Expand("\\ay[-8]")).penY, -4);
    g_FontSizeFactor = 100;

    // "\ay" starts the line over: newer data forgets the line's size so far.
    for (int version : {250, 219}) {
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(version);
        const MessageText t = Text(Expand("\\f[40]\\ay[5]"));
        ASSERT_EQ(t.lineHeights.size(), 1u);
        EXPECT_EQ(t.lineHeights[0], version >= 220 ? 0 : 40) << version;
    }
}

// The kit widens outlined glyphs and the renderer widens outlined spaces: together every glyph,
// the space too, is 2 px wider than plain, for either font variant.
TEST_F(MessageTextTest, OutlinedTextWidensEveryGlyphBy2SpacesIncluded) {
    for (const char* variant : {"\\A+", "\\A-"}) {
        SCOPED_TRACE(variant);
        const std::string v = Expand(variant);
        const int plain = Text(v + "a b c").penX;
        EXPECT_EQ(Text(v + Expand("\\E") + "a b c").penX - plain, 5 * 2);
        EXPECT_EQ(Text(v + Expand("\\E") + "字　字").penX - Text(v + "字　字").penX, 3 * 2);
    }
}

// Where the glyphs land, read back from the screen.
TEST_F(MessageTextTest, AlignedLinesShiftByTheirEndDifferenceToThePixel) {
    MessageText t = Text("WWWWW\n" + Expand("<R>") + "ab\n" + Expand("<C>") + "ab\n" + Expand("<L>") + "ab");
    int w = 0, h = 0;
    t.Measure(w, h);
    ASSERT_EQ(t.lineEndXs.size(), 4u);
    const int difference = t.maxLineEndX - t.lineEndXs[1];
    ASSERT_GT(difference, 1);
    t.originX = 3;
    t.originY = 3;
    t.progress = 1000;
    t.Draw(true, 0, 1.0, 1.0);
    const RgbaImage screen = ReadScreen();
    auto left = [&](size_t line) {
        const int top = 3 + t.lineTops[line];
        return InkOf(screen, 0, top, kKitScreenW, top + t.lineHeights[line], Green).left;
    };
    EXPECT_EQ(left(1) - left(3), difference);
    EXPECT_EQ(left(2) - left(3), (t.maxLineEndX - t.lineEndXs[2]) / 2);
}

TEST_F(MessageTextTest, ASmallerGlyphSitsOnTheBottomOfItsLine) {
    g_GameState.osVersion.platformId = 2;  // sizes as asked
    const MessageText big = Text(Expand("\\f[30]") + "H");
    MessageText mixed = Text(Expand("\\f[30]") + "H" + Expand("\\f[12]") + "H");
    MessageText alone = Text(Expand("\\f[12]") + "H");
    ASSERT_EQ(mixed.drawScale, 2);
    auto top = [&](MessageText& t, int fromX) {
        ClearScreen();
        t.originX = 4;
        t.originY = 4;
        t.progress = 1000;
        t.Draw(true, 0, 1.0, 1.0);
        return InkOf(ReadScreen(), fromX, 0, kKitScreenW, kKitScreenH, Green).top;
    };
    // (30 - 12) x S / 2 below the line's top, where the size-12 glyph alone would start.
    EXPECT_EQ(top(mixed, 4 + big.penX) - top(alone, 0), 18);
}

TEST_F(MessageTextTest, RubyWiderThanItsBaseIsCentredOverItInEntry13) {
    g_GameState.osVersion.platformId = 2;
    g_SystemState.rubyFontSize = 12;
    MessageText t = Text(Expand("\\f[20]\\r[i,WWWW]"));
    const int b = Text(Expand("\\f[20]") + "i").penX;
    const int font = g_FontCache.GetHandle(0, 12, GetFontThickness(), 0, -1);
    const int w = DxGetStringWidthWithFont("WWWW", 4, font, 0);
    ASSERT_GT(w, b);
    t.originX = 60;
    t.originY = 40;
    t.progress = 1000;
    t.Draw(true, 0, 1.0, 1.0);
    const RgbaImage screen = ReadScreen();
    const Ink ruby = InkOf(screen, 0, 0, kKitScreenW, kKitScreenH, Red);
    const Ink base = InkOf(screen, 0, 0, kKitScreenW, kKitScreenH, Green);
    ASSERT_GE(ruby.right, 0);
    ASSERT_GE(base.right, 0);
    EXPECT_LE(ruby.bottom, base.top);

    // The same letters set as plain text from the centred start land on the same columns.
    ClearScreen();
    MessageText plain = Text(Expand("\\f[12]") + "WWWW");
    plain.originX = static_cast<float>(60 + b / 2 - w / 2);
    plain.originY = 40;
    plain.progress = 1000;
    plain.Draw(true, 0, 1.0, 1.0);
    const Ink expected = InkOf(ReadScreen(), 0, 0, kKitScreenW, kKitScreenH, Green);
    EXPECT_EQ(ruby.left, expected.left);
    EXPECT_EQ(ruby.right, expected.right);
}

// Sequences reveal nothing; newer data counts a ruby's head twice.
TEST_F(MessageTextTest, SequencesCountNoDisplayUnits) {
    const struct {
        int version;
        std::string text;
        int units;  // the progress that shows it all
    } cases[] = {
        {250, "ab" + Expand("\\c[2]") + "cd", 4},
        {250, Expand("\\c[2]\\c[3]") + "x", 1},
        {250, Expand("\\r[abc,xy]") + "z", 2},  // 3 + 1 + 4 + 3 for the ruby, 3 + 3 + 3 skipped, z
        {200, "ab" + Expand("\\c[2]") + "cd", 4},
        {200, Expand("\\r[ab,x]") + "z", 9},  // older data reveals a ruby by its bytes
    };
    for (const auto& c : cases) {
        g_BasicData.settingShorts[kBasicDataVersion] = static_cast<int16_t>(c.version);
        MessageText t = Text(c.text);
        t.progress = c.units - 1;
        t.Draw(true, 0, 1.0, 1.0);
        EXPECT_FALSE(t.IsFullyShown()) << c.version << " " << c.units;
        t.progress = c.units;
        t.Draw(true, 0, 1.0, 1.0);
        EXPECT_TRUE(t.IsFullyShown()) << c.version << " " << c.units;
    }
    // Reaching the ruby raises the progress to the bytes after it, less its base and comma.
    g_BasicData.settingShorts[kBasicDataVersion] = 200;
    MessageText ruby = Text(Expand("\\r[ab,x]") + "z");
    ruby.progress = 1;
    ruby.Draw(true, 0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(ruby.progress, 8 - 3);
}

TEST_F(MessageTextTest, PaletteEntriesOutsideThePaletteAreBlack) {
    for (int rows : {0, 2, 14}) {
        Palette(rows);
        MessageText t = Text("a" + Expand("\\c[3]") + "b" + Expand("\\r[x,yyyyyyy]"));
        t.progress = 100;
        t.Draw(true, 0, 1.0, 1.0);  // draws without reading outside the palette
        EXPECT_EQ(t.palette.size(), static_cast<size_t>(rows));
        EXPECT_EQ(t.GetPaletteColour(-1), DxGetColorValue(0, 0, 0));
        EXPECT_EQ(t.GetPaletteColour(rows), DxGetColorValue(0, 0, 0));
        t.Draw(false, 0, 1.0, 1.0);
        EXPECT_EQ(t.colourIndex, std::min(3, rows - 1)) << rows;
    }
}

TEST_F(MessageTextTest, HostileSequencesEndTheWalk) {
    const std::vector<std::string> texts = {
        std::string("a\x01", 2), std::string("a\x01\x06\x02\x0e", 5), std::string("a\x01\xff\x02", 4),
        std::string("a\x01\x00\x02zz", 6), std::string("a\x01\x01", 3), std::string("\x01\x05\x16\x00\x00\x00x", 7),
        std::string("\x01\x05\x23\xff\xff\x01\x01\x05\x03\x00\x00\x01x", 13), std::string("\x01\x02\x09no comma", 11),
        std::string("\x01\x02\x17no bracket", 13), std::string("\x01\x04\x11\x00\x01x", 6)};
    for (const std::string& text : texts) {
        MessageText t = Text(text);
        t.progress = 1000;
        t.Draw(true, 0, 1.0, 1.0);
        t.Draw(false, 0, 1.0, 1.0);
        EXPECT_LE(t.cursor, static_cast<int>(text.size()));
        EXPECT_GE(t.edgeWidth, 0);
        EXPECT_LE(t.edgeWidth, 9);
    }
}

TEST_F(MessageTextTest, MissingIconsLeaveThePen) {
    MessageText t = Text("a" + Expand("\\i[5]") + "b");
    t.progress = 100;
    t.Draw(false, 0, 1.0, 1.0);
    const int withIcon = t.penX;
    MessageText plain = Text("ab");
    plain.Draw(false, 0, 1.0, 1.0);
    EXPECT_EQ(withIcon, plain.penX);
}

TEST_F(MessageTextTest, AFontThatCannotDrawIsReportedOnce) {
    const int savedSoft = g_SoftModeFlag;
    g_SoftModeFlag = 0;
    DatabaseReports reports;
    const int size = QuantiseFontSize(g_SystemState.baseFontSize) * 2 / 2;
    MessageText t = Text("abc\ndef");
    t.progress = 100;
    // A third failed creation leaves -1 in the entry of slot 0 until the next flush.
    g_FontCache.fontLists[static_cast<size_t>(0 + g_FontCache.defaultVariant)][static_cast<size_t>(size)] = -1;
    t.Draw(true, 0, 1.0, 1.0);
    t.Draw(true, 0, 1.0, 1.0);
    EXPECT_EQ(reports.Take().size(), 1u);
    g_SoftModeFlag = savedSoft;
}

// The kit refuses a font while every font handle is taken; the cache then releases its fonts and
// asks again, so the text still draws and nothing is reported.
TEST_F(MessageTextTest, AFontTheKitRefusesIsAskedForAgainAfterAFlush) {
    g_FontCache.Flush();
    std::vector<int> taken;
    for (int font = 0; taken.size() < 20000 && (font = DxCreateFont("", 8, 0, 0, -1, 0, 0, -1)) > 0;) {
        taken.push_back(font);
    }
    ASSERT_EQ(DxCreateFont("", 8, 0, 0, -1, 0, 0, -1), -1);
    DatabaseReports reports;
    MessageText t = Text("ab");
    t.progress = 100;
    ClearScreen();
    t.Draw(true, 0, 1.0, 1.0);
    EXPECT_TRUE(reports.Take().empty());
    EXPECT_GE(InkOf(ReadScreen(), 0, 0, kKitScreenW, kKitScreenH, Green).right, 0);
    EXPECT_EQ(DxIsFontHandleValid(taken.front()), 0);
}

TEST_F(MessageTextTest, InlineImagesAreRefusedOutsideTheGameFolder) {
    DatabaseReports reports;
    MessageText t = Text(Expand("\\img[../../x.png]") + "a");
    t.progress = 100;
    t.Draw(true, 0, 1.0, 1.0);
    EXPECT_TRUE(t.IsFullyShown());
    EXPECT_TRUE(g_GraphicCache.indexByName.empty());
    // Refused as a missing file, and so reported as one.
    const std::vector<ReportedError> seen = reports.Take();
    ASSERT_FALSE(seen.empty());
    for (const ReportedError& r : seen) {
        EXPECT_EQ(r.title.rfind(LocalizeText("■LoadGraphic error:以下のファイルが見つかりません"), 0), 0u) << r.title;
    }
}

// ---- Fonts --------------------------------------------------------------------------------------

TEST_F(MessageTextTest, LanguageAndAntialiasSettingsPickFacesAndTypes) {
    g_BasicData.settingBytes[kBasicTextLocale] = static_cast<int8_t>(105);
    SetupFontsForLanguage();
    EXPECT_EQ(g_LanguageFontName, "Arial");
    EXPECT_EQ(g_SlotFaceNames[2], "Arial");  // an empty Game.dat face takes the language face
    g_BasicData.settingBytes[kBasicTextLocale] = 8;
    SetupFontsForLanguage();
    EXPECT_EQ(g_LanguageFontName, "Arial");  // kept
    g_BasicData.settingBytes[kBasicTextLocale] = static_cast<int8_t>(-105);
    SetupFontsForLanguage();
    EXPECT_EQ(g_LanguageFontName, "Meiryo");

    struct Case { int byte, plain, edged, variant, factor; };
    g_FontCache.defaultVariant = 0;
    for (const Case& c : {Case{2, 0, 1, 0, 200}, Case{0, 34, 35, 1, 100}, Case{1, 0, 1, 0, 100},
                          Case{7, 0, 1, 0, 100}}) {
        g_BasicData.settingBytes[14] = static_cast<int8_t>(c.byte);
        SetupFontsForLanguage();
        EXPECT_EQ(g_FontCache.plainType, c.plain) << c.byte;
        EXPECT_EQ(g_FontCache.edgedType, c.edged) << c.byte;
        EXPECT_EQ(g_FontCache.defaultVariant, c.variant) << c.byte;
        EXPECT_EQ(g_FontSizeFactor, c.factor) << c.byte;
    }
    g_FontSizeFactor = 100;
}

TEST_F(MessageTextTest, FontCacheKeysAndFlushes) {
    const int first = g_FontCache.GetHandle(0, 20, 3, 0, 1);
    EXPECT_GT(first, 0);
    EXPECT_EQ(g_FontCache.GetHandle(0, 20, 9, 0, 1), first);  // thickness is not in the key
    EXPECT_NE(g_FontCache.GetHandle(0, 20, 3, 2, 1), first);
    g_FontCache.Flush();
    for (int size = 1; size <= 101; ++size) EXPECT_GT(g_FontCache.GetHandle(1, size, 5, 0, 0), 0);
    EXPECT_EQ(g_FontCache.createdCount, 101);
    const int again = g_FontCache.GetHandle(1, 5, 5, 0, 0);  // flushes first, then creates anew
    EXPECT_EQ(g_FontCache.createdCount, 1);
    EXPECT_EQ(DxIsFontHandleValid(again), 1);
}

// No face at all can make a font of size 0: a flush and a retry, then one report, the language face
// for the slot and a third try whose -1 stays in the entry until the next flush.
TEST_F(MessageTextTest, AFontMadeByNoFaceIsReportedOnceAndKeepsItsFailure) {
    g_SlotFaceNames[1] = "Times New Roman";
    DatabaseReports reports;
    EXPECT_EQ(g_FontCache.GetHandle(1, 0, 5, 0, 0), -1);
    const std::vector<ReportedError> seen = reports.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Times New Roman");
    EXPECT_EQ(seen[0].message, "This font was not generable.");
    EXPECT_EQ(g_SlotFaceNames[1], g_LanguageFontName);
    EXPECT_EQ(g_FontCache.fontLists[(1 * 10 + 0) * 2 + 0][0], -1);
    const int created = g_FontCache.createdCount;
    EXPECT_EQ(g_FontCache.GetHandle(1, 0, 5, 0, 0), -1);
    EXPECT_EQ(g_FontCache.createdCount, created);  // not tried again
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(MessageTextTest, SlotFacesRecordWhetherTheyWereFound) {
    g_BasicData.strings[kBasicFontSlot1 + 1] = "Times New Roman";
    SetupFontsForLanguage();
    g_SlotFaceNames[1] = "x";
    g_FontCache.SetSlotFontName(4, "");
    EXPECT_EQ(g_SystemState.fontNameStates[4], 0);
    EXPECT_EQ(InputFontName(), g_LanguageFontName);
    EXPECT_EQ(GetSystemString(67), "<<NotFound>>");
    g_FontCache.SetSlotFontName(1, "NotInstalled");
    EXPECT_EQ(g_SystemState.fontNameStates[1], -1);
    EXPECT_EQ(g_SlotFaceNames[1], "Times New Roman");
    EXPECT_EQ(GetSystemString(63), "<<NotFound>>");
    g_FontCache.SetSlotFontName(2, "Arial");
    EXPECT_EQ(g_SystemState.fontNameStates[2], 1);
    EXPECT_EQ(g_SlotFaceNames[2], "Arial");
    EXPECT_EQ(GetSystemString(64), "Arial");
}

// The reset and every load set the fonts up first and build a fresh system record after; the
// text-input face must come through both.
TEST_F(MessageTextTest, TheTextInputFaceSurvivesAFreshSystemRecord) {
    g_BasicData.settingBytes[kBasicTextLocale] = 5;
    SetupFontsForLanguage();
    ASSERT_EQ(g_LanguageFontName, "Arial");
    g_SystemState = SystemState();  // the reset's order
    g_SystemState.Reset();
    EXPECT_EQ(InputFontName(), "Arial");

    g_FontCache.SetSlotFontName(4, "Times New Roman");
    EXPECT_EQ(InputFontName(), "Times New Roman");
    g_SystemState = SystemState();  // a load: the saved names are applied again after the read
    g_SystemState.Reset();
    EXPECT_EQ(InputFontName(), "Arial");
    g_SystemState.fontFaceNames[4] = "Times New Roman";
    for (int slot = 0; slot < 5; ++slot) {
        g_FontCache.SetSlotFontName(slot, g_SystemState.fontFaceNames[static_cast<size_t>(slot)]);
    }
    EXPECT_EQ(InputFontName(), "Times New Roman");
    g_FontCache.SetSlotFontName(4, "NotInstalled");
    EXPECT_EQ(InputFontName(), "Arial");
}

// ---- Icons --------------------------------------------------------------------------------------

class IconListTest : public MessageTextTest {
protected:
    void SetUp() override {
        MessageTextTest::SetUp();
        const std::filesystem::path dir = MakeScratchDir("icons");
        savedName_ = g_DataFolderName;
        savedPath_ = g_DataFolderPath;
        g_DataFolderName = dir.filename().string() + "/";
        g_DataFolderPath = g_DataFolderName;
        basic_ = dir / "BasicData";
        std::filesystem::create_directories(basic_);
    }
    void TearDown() override {
        g_DataFolderName = savedName_;
        g_DataFolderPath = savedPath_;
        MessageTextTest::TearDown();
    }
    void Icon(const std::string& name, int w, int h) {
        ASSERT_TRUE(WritePngFile((basic_ / name).string(), MakeImage(w, h, [](int x, int y) { return Rgba{static_cast<uint8_t>(200 - 10 * x), 60, static_cast<uint8_t>(40 + 10 * y), 255}; })));
    }
    void ListFile(const std::string& content) {
        std::ofstream(basic_ / "EncodedIconList.xxxxx", std::ios::binary) << content;
    }
    std::vector<int> Loaded() const {
        std::vector<int> numbers;
        for (size_t i = 0; i < g_IconList.iconHandles.size(); ++i) {
            if (g_IconList.iconHandles[i] > 0) numbers.push_back(static_cast<int>(i));
        }
        return numbers;
    }
    std::filesystem::path basic_;
    std::string savedName_, savedPath_;
};

TEST_F(IconListTest, InlineImagesAreLoadedOnceThroughTheGraphicCache) {
    ASSERT_TRUE(WritePngFile((basic_.parent_path() / "pic.png").string(),
                             MakeImage(10, 6, [](int, int) { return Rgba{200, 60, 40, 255}; })));
    ReleaseGraphicCache();
    MessageText t = Text("a" + Expand("\\img[pic.png]") + "b");
    t.Draw(false, 0, 1.0, 1.0);
    MessageText plain = Text("ab");
    plain.Draw(false, 0, 1.0, 1.0);
    EXPECT_GT(t.penX, plain.penX);
    ASSERT_EQ(g_GraphicCache.indexByName.count("pic.png"), 1u);
    EXPECT_EQ(g_GraphicCache.handles.size(), 1u);  // two runs, one load
    ReleaseGraphicCache();
}

// Walked at the measure and on every drawn frame: one report, nothing drawn, until the release.
TEST_F(IconListTest, AMissingInlineImageIsReportedOncePerRelease) {
    ReleaseGraphicCache();
    DatabaseReports reports;
    MessageText t = Text("a" + Expand("\\img[late.png]") + "b");
    t.progress = 100;
    for (int frame = 0; frame < 3; ++frame) t.Draw(true, 0, 1.0, 1.0);
    EXPECT_EQ(reports.Take().size(), 1u);
    EXPECT_EQ(t.penX, Text("ab").penX);

    // The file appearing later changes nothing until the cache is released.
    ASSERT_TRUE(WritePngFile((basic_.parent_path() / "late.png").string(),
                             MakeImage(10, 6, [](int, int) { return Rgba{200, 60, 40, 255}; })));
    t.Draw(false, 0, 1.0, 1.0);
    EXPECT_EQ(t.penX, Text("ab").penX);
    ReleaseGraphicCache();
    t.Draw(false, 0, 1.0, 1.0);
    EXPECT_GT(t.penX, Text("ab").penX);
    EXPECT_TRUE(reports.Take().empty());
    ReleaseGraphicCache();
}

// Two list lines with one number: the later image is the icon, the earlier one is released.
TEST_F(IconListTest, ADuplicateIconNumberReleasesTheEarlierImage) {
    Icon("icon0003a.png", 5, 5);
    Icon("icon0003b.png", 7, 7);
    ListFile("icon0003a.png\nicon0003b.png\n");
    const int before = DxGetImageHandleCount();
    LoadIconList();
    EXPECT_EQ(g_IconList.iconWidths[3], 7);
    EXPECT_EQ(DxGetImageHandleCount(), before + 1);
    LoadIconList();
    EXPECT_EQ(DxGetImageHandleCount(), before + 1);
}

TEST_F(IconListTest, FolderSearchTakesThreeDigitsAndFourAbove999) {
    Icon("icon012.png", 8, 6);
    Icon("icon1500.png", 4, 4);
    Icon("icon0012.png", 2, 2);
    Icon("icon1.png", 3, 3);
    LoadIconList();
    EXPECT_EQ(Loaded(), (std::vector<int>{1, 12, 1500}));
    EXPECT_EQ(g_IconList.iconWidths[12], 8);
    EXPECT_EQ(g_IconList.iconHeights[12], 6);
    EXPECT_EQ(g_IconList.iconWidths.size(), 10000u);

    MessageText t = Text("a" + Expand("\\i[12]") + "b");
    t.Draw(false, 0, 1.0, 1.0);
    MessageText plain = Text("ab");
    plain.Draw(false, 0, 1.0, 1.0);
    EXPECT_EQ(t.penX, plain.penX + 8 * t.drawScale / 2);
}

TEST_F(IconListTest, ListFileLinesNameTheIcons) {
    Icon("a.png", 5, 5);
    Icon("b.png", 7, 7);
    ListFile("icon0003a.png\r\nicon12xxb.png\nab\n..\\..\\x.png\nicon0009b.png");
    std::filesystem::rename(basic_ / "a.png", basic_ / "icon0003a.png");
    std::filesystem::rename(basic_ / "b.png", basic_ / "icon12xxb.png");
    std::filesystem::copy_file(basic_ / "icon12xxb.png", basic_ / "icon0009b.png");
    Icon("icon005.png", 2, 2);  // no folder search beside a list file
    LoadIconList();
    EXPECT_EQ(Loaded(), (std::vector<int>{3, 9, 12}));  // the last line has no line feed
}

// Inline image names are joined to the data folder and icon-list lines to its "BasicData/"; a real
// image just outside the game folder stays a missing file either way.
TEST_F(IconListTest, NamesLeavingTheGameFolderReadAsMissingFiles) {
    const std::filesystem::path outside =
        ScratchRoot().parent_path() / (ScratchRoot().filename().string() + "_outside.png");
    ASSERT_TRUE(WritePngFile(outside.string(), MakeImage(4, 4, [](int, int) { return Rgba{9, 9, 9, 255}; })));
    const std::string name = outside.filename().string();

    const std::string image = "../../" + name;  // as "\img[../../name]" asks
    EXPECT_EQ(OpenDataFile((g_DataFolderPath + image).c_str(), 0), 0);
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, 1, image), -1);

    std::filesystem::copy_file(outside, basic_ / "icon0003x.png");
    ListFile("..\\..\\..\\" + name + "\nicon0003x.png\n");  // the first line reads as icon 0
    LoadIconList();
    EXPECT_EQ(Loaded(), (std::vector<int>{3}));
    std::filesystem::remove(outside);
}

TEST_F(IconListTest, AnEmptyListFileLoadsNone) {
    Icon("icon005.png", 2, 2);
    ListFile("");
    LoadIconList();
    EXPECT_TRUE(Loaded().empty());
}

// ---- Reference images ---------------------------------------------------------------------------

class MessageTextDrawTest : public IconListTest {};

TEST_F(MessageTextDrawTest, MessagesMatchTheirReferences) {
    Icon("icon001.png", 12, 12);
    LoadIconList();
    g_SystemState.rubyFontSize = 8;
    g_SystemState.textShadow = 1;
    const std::string message = Expand("\\c[1]Red \\E\\c[2]Edge\\N \\f[20]大\\f[12]小 \\i[1]x\n"
                                       "\\sh+\\c[3]影 \\r[漢字,かんじ] ab\n<R>\\cE[5]\\E右 Right");
    for (int antialias : {0, 1, 2}) {
                DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(60, 70, 90), 1);
        g_BasicData.settingBytes[14] = static_cast<int8_t>(antialias);
        SetupFontsForLanguage();
        MessageText t = Text(message);
        t.originX = 4;
        t.originY = 4;
        t.Draw(false, 0, 1.0, 1.0);
        t.progress = 1000;
        t.Draw(true, 0, 1.0, 1.0);
        EXPECT_TRUE(MatchesReference("message_text_antialias" + std::to_string(antialias), ReadScreen()));
    }
    g_FontSizeFactor = 100;

        DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(60, 70, 90), 1);
    g_BasicData.settingBytes[14] = 0;
    SetupFontsForLanguage();
    MessageText turned = Text(Expand("回転 Turn \\i[1]\n\\c[4]line two"));
    turned.originX = 40;
    turned.originY = 20;
    turned.progress = 1000;
    turned.Draw(true, 3.14159265358979 / 6, 1.0, 1.0);
    EXPECT_TRUE(MatchesReference("message_text_rotated", ReadScreen()));
}

}  // namespace
}  // namespace dunro_test

namespace dunro_test {
namespace {

// A glyph of size N is a box N pixels high with its top at the drawing y, in the CJK faces too.
TEST_F(MessageTextTest, LanguageFacesInkInsideTheEmBox) {
    for (const char* face : {"Meiryo", "Malgun Gothic", "Microsoft YaHei", "Microsoft JhengHei", "MS Gothic"}) {
        DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(0, 0, 0), 1);
        const int font = DxCreateFont(face, 24, 5, 34, 7, 0, 0, -1);
        ASSERT_GT(font, 0) << face;
        DxDrawStringWithFont(10, 10, "国", DxGetColorValue(255, 255, 255), font);
        const RgbaImage screen = ReadScreen();
        int top = kKitScreenH, bottom = -1;
        for (int y = 0; y < kKitScreenH; ++y) {
            for (int x = 0; x < kKitScreenW; ++x) {
                if (screen.At(x, y).r > 40) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_GE(top, 10) << face;
        EXPECT_LE(bottom, 10 + 23) << face;
        EXPECT_GT(bottom, top) << face;
    }
}

}  // namespace
}  // namespace dunro_test
