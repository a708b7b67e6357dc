/*
 * Checks how a picture record is written to and read from a save. Each test builds a Game_Picture
 * and captures the bytes its Save appends through the fixture. It then either compares them with a
 * record laid out by hand with Bytes, or feeds them back through StartSaveReading and Load at a
 * chosen save version. Reading shows which field groups a version holds, which records are erased
 * on load, how texts are converted and cut, and how counts and divisions taken from a save are
 * bounded. The picture image cache is emptied before each test, and the save version is set back
 * to 139 after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/save/save_buffer.h"
#include "presentation/game_picture.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "support/save_buffer_fixture.h"
#include "text/text_convert.h"

namespace {

// Builds expected save bytes in little-endian order; each call appends and returns the builder, so
// calls chain.
struct Bytes {
    std::vector<uint8_t> out;
    Bytes& U8(int v) {
        out.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Low byte first, each byte masked: I16(4) appends 04 00 and I16(-1) appends FF FF.
    Bytes& I16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    // Two 16-bit halves, low half first, so I32(-20) appends EC FF FF FF.
    Bytes& I32(int32_t v) { return I16(v & 0xFFFF).I16((v >> 16) & 0xFFFF); }
    Bytes& Ints(std::initializer_list<int32_t> values) {
        for (int32_t v : values) I32(v);
        return *this;
    }
    // Length-prefixed and zero-terminated, with the count including the terminator: Text("ab")
    // appends 03 00 'a' 'b' 00, and an empty text appends 01 00 00.
    Bytes& Text(const std::string& text) {
        I16(static_cast<int>(text.size()) + 1);
        out.insert(out.end(), text.begin(), text.end());
        return U8(0);
    }
};

using dunro_test::StartSaveReading;

class GamePictureSaveTest : public dunro_test::SaveBufferFixture {
protected:
    // Cache entries left by an earlier test would otherwise change what a load releases.
    void SetUp() override {
        SaveBufferFixture::SetUp();
        g_PictureImageCache.ReleaseAll();
    }
    // Tests that read older versions change the global version; 139 is the version the hand-laid
    // record follows.
    void TearDown() override { g_SaveVersion = 139; }

    // Captures exactly the bytes that one picture's Save appends.
    static std::vector<uint8_t> Written(const Game_Picture& p) {
        return dunro_test::SaveWritten([&] { p.Save(); });
    }
};

// Every field its own value, and the bytes a version-139 record holds for them, laid by hand.
Game_Picture Sample() {
    Game_Picture p;
    p.number = 12;
    p.erasing = true;
    p.anchor = 4;
    p.isWindowFrame = false;
    p.imageFile = "Picture/mov_loop.ogv";
    // Doubles are stored truncated toward zero, so 10.9 and -20.9 appear as 10 and -20 in
    // SampleHead.
    p.x = 10.9;
    p.y = -20.9;
    p.divX = 2;
    p.divY = 3;
    p.pattern = 5;
    p.opacity = 200;
    p.blendMode = 2;
    p.framesLeft = 7;
    p.duration = 9;
    p.zoomX = 150.5;
    p.zoomY = 75;
    p.angle = 450;
    p.colour = {11, 12, 13};
    p.colourStart = {-11, -12, -13};
    p.toneColour = 101;
    p.toneStart = 102;
    p.toneLeft = 103;
    p.toneDuration = 104;
    p.offsetX = 105;
    p.offsetY = 106;
    p.offsetXStart = 107;
    p.offsetYStart = 108;
    p.offsetLeft = 109;
    p.offsetDuration = 110;
    p.scaleCentreX = 111;
    p.scaleCentreXStart = 112;
    p.scaleCentreY = 113;
    p.scaleCentreYStart = 114;
    p.scaleLeft = 115;
    p.scaleDuration = 116;
    p.scalePercent = 117;
    p.scalePercentStart = 118;
    p.scrollsWithMap = true;
    p.tileFrame = false;
    p.freeTransform = true;
    // Written as the four x values, then the four y values, each truncated: 1, 3, 5, 7, 2, 4, 6,
    // 8.
    p.cornerTarget = {1.5, 2, 3, 4, 5, 6, 7, 8};  // x, y pairs
    p.blinkColour = 201;
    p.blinkFrames = 202;
    p.blinkCounter = 203;
    p.blinkMode = 204;
    p.zoomPulseX = 211;
    p.zoomPulseY = 212;
    p.zoomPulseCounter = 213;
    p.zoomPulseHalf = 214;
    p.zoomPulsePause = 215;
    p.animFirst = 221;
    p.animLast = 222;
    p.animCountdown = 223;
    p.animInterval = 224;
    p.animMode = 225;
    p.animPattern = 226;
    // Element 0 of each stamp is not saved, so the record carries 2, 3, 4 and 6, 7, 8.
    p.lastShown = {1, 2, 3, 4};
    p.lastMoved = {5, 6, 7, 8};
    p.shapeKind = 3;
    p.shapeParam = 4;
    p.filled = 0;
    p.pivotX = 301;
    p.pivotXStart = 302;
    p.pivotY = 303;
    p.pivotYStart = 304;
    p.pivotDuration = 305;
    p.pivotLeft = 306;
    p.zoomFactorX = 307;
    p.zoomFactorXStart = 308;
    p.zoomFactorY = 309;
    p.zoomFactorYStart = 310;
    p.zoomFactorDuration = 311;
    p.zoomFactorLeft = 312;
    p.extraAngle = 313;
    p.extraAngleStart = 314;
    p.extraAngleDuration = 315;
    p.extraAngleLeft = 316;
    p.nearestNeighbour = 1;
    p.extraOpacity = 321;
    p.extraOpacityStart = 322;
    p.extraOpacityDuration = 323;
    p.extraOpacityLeft = 324;
    p.moviePosition = 1500;
    p.moviePlaying = 1;
    p.movieLoop = 1;
    p.movieVolume = 80;
    p.movieSpeed = 120;
    // Saved as a count of filters, then each filter's size followed by its values.
    p.filters = {{2, 10}, {5, 1, 2, 3, 4}};
    p.maskEnabled = 1;
    p.screenshotSource = -1;
    p.cutEnabled = 1;
    p.cutX = 4;
    p.cutWidth = 5;
    p.cutY = 6;
    p.cutHeight = 7;
    return p;
}

Bytes SampleHead() {
    Bytes b;
    // The head is 4 + 1 + 1 + 2 + 1 + 1 bytes plus the name's 2-byte length, 12 in all, and then
    // the name. DoublesAreTruncatedTowardZero relies on this size.
    b.I32(12).U8(1).U8(0).I16(4).U8(0).U8(0).Text("Picture/mov_loop.ogv");
    // Position through start colour, with zoom 150.5 becoming 150; a version-104 record ends here.
    b.Ints({10, -20, 2, 3, 5, 200, 2, 7, 9, 150, 75, 450, 11, 12, 13, -11, -12, -13});
    return b;
}

TEST_F(GamePictureSaveTest, RecordMatchesTheLayoutFieldByField) {
    Bytes b = SampleHead();
    // Tone, offset, scale-centre and scale-percent values 101 to 118, in Sample's order.
    b.Ints({101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118});
    // Flag bytes 1, 0, 1 match scrollsWithMap, tileFrame and freeTransform, followed by the
    // corners with all x values before all y values.
    b.U8(1).U8(0).U8(1).Ints({1, 3, 5, 7, 2, 4, 6, 8});
    b.Ints({201, 202, 203, 204, 211, 212, 213, 214, 215, 221, 222, 223, 224, 225, 226});
    b.Ints({2, 3, 4, 6, 7, 8});  // show and move stamps without the map
    b.Ints({3, 4, 0});
    b.Ints({301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316});
    b.Ints({1, 321, 322, 323, 324, 1500, 1, 1, 80, 120});
    // Count 2, then size 2 with 2, 10, then size 5 with 5, 1, 2, 3, 4.
    b.Ints({2, 2, 2, 10, 5, 5, 1, 2, 3, 4});
    b.Ints({1, -1, 1, 4, 5, 6, 7});
    // Save must produce the hand-laid record byte for byte.
    EXPECT_EQ(Written(Sample()), b.out);

    StartSaveReading(b.out, 139);
    Game_Picture back;
    // Loading must consume every byte and write the same record again. Fields the record lacks are
    // set on load: anchorStart takes the anchor and movieRestorePending becomes 1. The first
    // corner reads back as the truncated 1.
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(b.out.size()));
    EXPECT_EQ(Written(back), b.out);
    EXPECT_EQ(back.movieRestorePending, 1);
    EXPECT_EQ(back.anchorStart, 4);
    EXPECT_EQ(back.cornerTarget[0], 1.0);
}

TEST_F(GamePictureSaveTest, OlderVersionsReadOnlyTheirGroups) {
    // Version 104 ends after the start colour: everything later keeps the record's defaults.
    Bytes old = SampleHead();
    // Version 104 stops after SampleHead, so g_SavePos must end at its size.
    StartSaveReading(old.out, 104);
    Game_Picture p;
    ASSERT_TRUE(p.Load(false));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(old.out.size()));
    EXPECT_EQ(p.colourStart, (std::array<int, 3>{-11, -12, -13}));
    // The default tone, 100 × 65536 + 100 × 256 + 100.
    EXPECT_EQ(p.toneColour, 6579300);
    EXPECT_FALSE(p.freeTransform);
    EXPECT_EQ(p.shapeKind, -1);
    EXPECT_EQ(p.filled, 1);
    EXPECT_TRUE(p.filters.empty());
    EXPECT_EQ(p.movieRestorePending, 0);

    // Version 117: the stamps of version 115 come after the animation group.
    Bytes v117 = SampleHead();
    v117.Ints({101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118});
    v117.U8(0).U8(0).U8(0).Ints({0, 0, 0, 0, 0, 0, 0, 0});
    v117.Ints({201, 202, 203, 204, 211, 212, 213, 214, 215, 221, 222, 223, 224, 225, 226});
    // At version 117 the six stamps directly follow the animation group, and nothing after them is
    // read.
    v117.Ints({31, 32, 33, 34, 35, 36});
    StartSaveReading(v117.out, 117);
    Game_Picture q;
    ASSERT_TRUE(q.Load(false));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(v117.out.size()));
    EXPECT_EQ(q.animPattern, 226);
    // Element 0 is not in the save and loads as -1.
    EXPECT_EQ(q.lastShown, (std::array<int, 4>{-1, 31, 32, 33}));
    EXPECT_EQ(q.lastMoved, (std::array<int, 4>{-1, 34, 35, 36}));
}

TEST_F(GamePictureSaveTest, PicturesThatCannotBeRestoredAreReleased) {
    struct Case {
        const char* name;
        std::string file;
        bool isText;
        int screenshotSource;
        bool released;
    };
    // Saved at version 137. A screenshot picture and an image picture with an empty name come back
    // erased, while a text picture with an empty name and a named file stay.
    const Case cases[] = {
        {"screenshot", "<SCREENSHOT>", false, 2, true},
        {"empty image name", "", false, -1, true},
        {"text", "", true, -1, false},
        {"file", "a.png", false, -1, false},
    };
    for (const Case& c : cases) {
        Game_Picture p;
        p.number = 3;
        p.imageFile = c.file;
        p.isText = c.isText;
        p.screenshotSource = c.screenshotSource;
        const std::vector<uint8_t> bytes = Written(p);
        StartSaveReading(bytes, 137);
        Game_Picture back;
        ASSERT_TRUE(back.Load(false)) << c.name;
        EXPECT_EQ(back.erased, c.released) << c.name;
    }
    // A record on its own gives no name up: only the live table that holds it does.
    EXPECT_TRUE(g_PictureImageCache.releaseCandidates.empty());
}

TEST_F(GamePictureSaveTest, ASaveReadIntoASnapshotLeavesTheLiveGameAlone) {
    // Live picture 5 shows the screenshot through the cache.
    PictureImageCache& cache = g_PictureImageCache;
    // One cached screenshot entry whose handles a release pass would free.
    cache.entries = {PictureImageEntry{"<SCREENSHOT>", 1, 1, 1, 1, 1, 1, 0, {9500, 9501}}};
    Game_Picture live;
    live.number = 5;
    live.imageFile = "<SCREENSHOT>";
    live.blank = false;
    g_PictureTable.pictures = {live};

    // A save whose picture 5 showed the screenshot, which no load restores.
    PictureTable saved;
    Game_Picture old;
    old.number = 5;
    old.imageFile = "<SCREENSHOT>";
    old.screenshotSource = 2;
    saved.pictures = {old};
    const std::vector<uint8_t> bytes = dunro_test::SaveWritten([&] { saved.Save(); });

    StartSaveReading(bytes, 139);
    PictureTable preview;
    // Load(false) reads into a snapshot table, which drops the screenshot record. Afterwards the
    // cache keeps the name, and the live table still shows picture 5 after UpdatePictures.
    ASSERT_TRUE(preview.Load(false));
    EXPECT_EQ(preview.Count(), 0);
    UpdatePictures();
    EXPECT_EQ(cache.Names(), (std::vector<std::string>{"<SCREENSHOT>"}));
    ASSERT_EQ(g_PictureTable.Count(), 1);
    EXPECT_EQ(g_PictureTable.At(0).imageFile, "<SCREENSHOT>");

    // Applied to the live table, the record gives the name up and the next release pass frees it.
    g_PictureTable.pictures.clear();
    StartSaveReading(bytes, 139);
    // Load(true) reads into the live table, so the dropped record's name reaches the cache and the
    // next UpdatePictures empties it.
    ASSERT_TRUE(g_PictureTable.Load(true));
    EXPECT_EQ(g_PictureTable.Count(), 0);
    UpdatePictures();
    EXPECT_EQ(cache.Count(), 0);
    g_PictureTable.Clear(true);
}

TEST_F(GamePictureSaveTest, DoublesAreTruncatedTowardZero) {
    Game_Picture p;
    p.x = -0.75;
    p.y = -1.5;
    p.zoomX = 99.9;
    const std::vector<uint8_t> bytes = Written(p);
    const size_t body = 12 + 1;  // head and an empty name's zero
    int32_t x = 0, y = 0, zoom = 0;
    std::memcpy(&x, &bytes[body], 4);
    std::memcpy(&y, &bytes[body + 4], 4);
    // x follows the 13 bytes directly and y comes four bytes later. zoomX is nine ints past the
    // body start: x, y, divX, divY, pattern, opacity, blendMode, framesLeft, duration.
    std::memcpy(&zoom, &bytes[body + 36], 4);
    // -0.75 gives 0 and -1.5 gives -1, toward zero rather than down; 99.9 gives 99.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(zoom, 99);
}

TEST_F(GamePictureSaveTest, TextsAreConvertedAndOldControlCodesUpgraded) {
    Game_Picture p;
    p.isText = true;
    p.text.sourceText = "\x82\xA0";  // "あ" in code page 932
    const std::vector<uint8_t> coded = Written(p);
    // Read back, the code-page text comes out as UTF-8, and the text picture is kept although its
    // image name is empty.
    StartSaveReading(coded, 139, false);
    Game_Picture back;
    ASSERT_TRUE(back.Load(false));
    EXPECT_EQ(back.text.sourceText, "あ");
    EXPECT_FALSE(back.erased);

    const std::string old = "\x01\x1F" "A";  // an old-form colour-reset code
    p.text.sourceText = old;
    const std::vector<uint8_t> bytes = Written(p);
    // Before version 125 the old sequence is rewritten as the expected one; from 125 on it stays
    // as saved.
    for (int version : {124, 125}) {
        StartSaveReading(bytes, version);
        Game_Picture q;
        ASSERT_TRUE(q.Load(false));
        EXPECT_EQ(q.text.sourceText, version < 125 ? std::string("\x01\x02\x01" "A") : old) << version;
    }
}

TEST_F(GamePictureSaveTest, ALongTextIsCutAtAWholeCharacterSoItsLengthReadsBack) {
    Game_Picture p;
    p.isText = true;
    std::string text;
    while (text.size() < 40000) text += "あ";  // three bytes each: no cut at 32,766 is whole
    p.text.sourceText = text;
    StartSaveReading(Written(p), 139);
    Game_Picture back;
    ASSERT_TRUE(back.Load(false));
    // The kept text is a prefix of whole characters, at most 32,766 bytes, so its length plus the
    // terminator fits a signed 16-bit count of 32,767. g_SavePos reaching g_SaveSize shows the
    // written count matched the bytes written.
    EXPECT_EQ(back.text.sourceText.size(), 32766u - 32766u % 3);
    EXPECT_EQ(back.text.sourceText, text.substr(0, back.text.sourceText.size()));
    EXPECT_EQ(g_SavePos, g_SaveSize);
}

TEST_F(GamePictureSaveTest, CountsAndDivisionsFromTheSaveAreBounded) {
    // A filter count, then a filter's size, claiming more than the save holds.
    for (int which : {0, 1}) {
        Game_Picture p;
        p.imageFile = "a.png";
        p.filters = {{3}};
        std::vector<uint8_t> bytes = Written(p);
        // N, then M and the filter's one value, then the seven last ints.
        const size_t countAt = bytes.size() - 7 * 4 - 3 * 4 + (which == 0 ? 0 : 4);
        // This value is far beyond the bytes left, so Load must fail and mark the overrun instead
        // of reading past the end.
        const int32_t huge = 0x7FFFFFF0;
        std::memcpy(&bytes[countAt], &huge, 4);
        StartSaveReading(bytes, 139);
        Game_Picture back;
        EXPECT_FALSE(back.Load(false)) << which;
        EXPECT_EQ(g_SaveOverrun, 1) << which;
    }

    struct Case {
        int divX, divY;
        int keptX, keptY;
        bool released;
    };
    // Divisions under 1 read back as 1. 99 × 101 = 9,999 cells is kept, while 100 × 100 = 10,000
    // and 65536 × 65536 are erased with their divisions as saved.
    for (const Case c : {Case{0, -5, 1, 1, false}, Case{99, 101, 99, 101, false}, Case{100, 100, 100, 100, true},
                         Case{65536, 65536, 65536, 65536, true}}) {
        Game_Picture p;
        p.imageFile = "a.png";
        p.divX = c.divX;
        p.divY = c.divY;
        StartSaveReading(Written(p), 139);
        Game_Picture back;
        ASSERT_TRUE(back.Load(false));
        EXPECT_EQ(back.divX, c.keptX);
        EXPECT_EQ(back.divY, c.keptY);
        EXPECT_EQ(back.erased, c.released) << c.divX << " x " << c.divY;
    }
}

}  // namespace
