// The message text object and its renderer, the font cache with its language and slot faces, and
// the inline icons, on the kit's offscreen context.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "presentation/font_cache.h"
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

TEST_F(MessageTextTest, AlignmentShiftsByTheRecordedEnds) {
    MessageText t = Text("a long line\n" + Expand("<R>") + "ab\n" + Expand("<C>") + "ab");
    int w = 0, h = 0;
    t.Measure(w, h);
    ASSERT_EQ(t.lineEndXs.size(), 3u);
    EXPECT_EQ(t.lineEndXs[1], t.lineEndXs[2]);
    EXPECT_GT(t.maxLineEndX, t.lineEndXs[1]);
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

TEST_F(MessageTextTest, InlineImagesAreRefusedOutsideTheGameFolder) {
    DatabaseReports reports;
    MessageText t = Text(Expand("\\img[../../x.png]") + "a");
    t.progress = 100;
    t.Draw(true, 0, 1.0, 1.0);
    EXPECT_TRUE(t.IsFullyShown());
    EXPECT_TRUE(reports.Take().empty());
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

TEST_F(MessageTextTest, SlotFacesRecordWhetherTheyWereFound) {
    g_BasicData.strings[kBasicFontSlot1 + 1] = "Times New Roman";
    SetupFontsForLanguage();
    g_SlotFaceNames[1] = "x";
    g_FontCache.SetSlotFontName(4, "");
    EXPECT_EQ(g_SystemState.fontNameStates[4], 0);
    EXPECT_EQ(g_SystemState.inputFontName, g_LanguageFontName);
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
