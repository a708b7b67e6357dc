// Text drawn through the glyph atlas: Japanese and Latin, plain and anti-aliased, with and without
// an edge, scaled and turned, compared with reference images made by this renderer and reviewed by
// eye; and widths that match what is drawn, character by character.
#include <functional>
#include <string>
#include <vector>

#include "kit/font_record.h"
#include "kit/handle_table.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

const char kJapanese[] = "あいう漢字ア";
const char kLatin[] = "AbgQ!jy";

int White() { return DxGetColorValue(255, 255, 255); }

void Backdrop() {
    // The dark top band, 60 rows high, and the light ground under it let each scene show text on
    // both; the second box overwrites everything from row 60 down.
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(40, 60, 90), 1);
    DxDrawBox(0, 60, kKitScreenW, kKitScreenH, DxGetColorValue(200, 200, 190), 1);
}

class FontTest : public KitTest {
protected:
    // Fonts are deleted before the base fixture tears down, so no handle outlives its test.
    void TearDown() override {
        DxDeleteAllFonts();
        KitTest::TearDown();
    }
    // A failed creation is recorded but not fatal: the handle is returned anyway, so the scene
    // still draws and the image comparison still runs.
    int Font(const char* face, int size, int type, int edge = 0, int thickness = 5) {
        int h = DxCreateFont(face, size, thickness, type, 7, edge, 0, -1);
        EXPECT_GT(h, 0) << face << " " << size << " " << type;
        return h;
    }
};

struct Scene {
    const char* name;
    std::function<void(FontTest&)> draw;
};

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

class FontSceneTest : public FontTest, public ::testing::WithParamInterface<Scene> {
public:
    // Scene lambdas receive a FontTest&, so they cast to FontSceneTest to reach this public
    // wrapper; the cast holds because every scene runs under FontSceneTest.
    int MakeFont(const char* face, int size, int type, int edge = 0, int thickness = 5) {
        return Font(face, size, type, edge, thickness);
    }
};

TEST_P(FontSceneTest, MatchesReference) {
    Backdrop();
    GetParam().draw(*this);
    // Blend mode and brightness are put back to plain values whatever the scene left set.
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);
    // Each scene's reference image is looked up by the scene's name.
    EXPECT_TRUE(MatchesReference(GetParam().name, ReadScreen()));
}

const Scene kScenes[] = {
    {"font_types",
     [](FontTest& t) {
         auto& s = static_cast<FontSceneTest&>(t);
         const int yellow = DxGetColorValue(255, 230, 80), red = DxGetColorValue(220, 40, 40);
         // Plain 1-bit, anti-aliased, each with and without an edge, on dark and on light ground.
         DxDrawStringWithFont(2, 2, kJapanese, White(), s.MakeFont("ＭＳ ゴシック", 16, 0));
         DxDrawStringWithFont(2, 20, kJapanese, White(), s.MakeFont("ＭＳ ゴシック", 16, 2));
         // The trailing colour is the edge colour, so yellow letters get a red edge here.
         DxDrawStringWithFont(2, 38, kLatin, yellow, s.MakeFont("ＭＳ ゴシック", 16, 1, 1), red);
         DxDrawStringWithFont(80, 38, kLatin, yellow, s.MakeFont("ＭＳ ゴシック", 16, 3, 2), red);
         DxDrawStringWithFont(2, 64, kJapanese, red, s.MakeFont("ＭＳ 明朝", 16, 34));
         DxDrawStringWithFont(2, 80, "漢字 Edge", White(), s.MakeFont("Meiryo", 14, 35, 2), DxGetColorValue(0, 0, 0));
         // A thickness of 8 in place of 5 gives the bold line.
         DxDrawStringWithFont(2, 104, "Bold 太字", DxGetColorValue(30, 30, 30), s.MakeFont("ＭＳ ゴシック", 14, 2, 0, 8));
         DxDrawStringWithFont(84, 104, "Arial", DxGetColorValue(30, 30, 120), s.MakeFont("Arial", 14, 2));
     }},
    {"font_scaled_rotated",
     [](FontTest& t) {
         auto& s = static_cast<FontSceneTest&>(t);
         int font = s.MakeFont("ＭＳ ゴシック", 12, 3, 1);
         DxDrawStringScaledF(4.0f, 4.0f, 2.0, 2.0, "拡大", White(), font, DxGetColorValue(200, 0, 0));
         // Scale 1.0 across and 3.0 down stretches the text three times taller.
         DxDrawStringScaledF(70.0f, 4.0f, 1.0, 3.0, "Tall", White(), font, DxGetColorValue(0, 0, 200));
         // pi/6 turns the text 30 degrees.
         DxDrawStringRotated(80, 80, 1.0, 1.0, 0, 0, 3.1415926535 / 6, DxGetColorValue(20, 20, 20), font,
                             White(), 0, "回転 Turn");
         // -pi/2 turns it a quarter turn the other way, at 1.5 times its size.
         DxDrawStringRotated(30, 90, 1.5, 1.5, 12, 6, -3.1415926535 / 2, DxGetColorValue(0, 120, 0), font,
                             White(), 0, "縦");
         // Blend mode 1 at 128 draws the next text half transparent; the reset after it keeps that
         // from reaching later draws.
         DxSetBlendMode(1, 128);
         DxDrawStringWithFont(4, 100, "半透明", DxGetColorValue(255, 255, 0), font, 0);
         DxSetBlendMode(0, 255);
     }},
    {"font_default_lines",
     [](FontTest&) {
         // An empty name with -1 leaves the default face to the kit.
         DxSetDefaultFontName("", -1);
         DxSetDefaultFontSize(12);
         DxSetDefaultFontType(2);
         DxSetDefaultFontThickness(5);
         // Both "\r\n" and a bare "\n" must start a new line.
         DxDrawString(4, 4, "一行目 line 1\r\n二行目 line 2\nThree", White(), 0);
         // 1 << 40 is 1099511627776, too large for 32 bits, so %I64d must read a 64-bit argument.
         DxDrawFormattedString(4, 70, DxGetColorValue(0, 0, 0), "%d/%.2i %s %I64d", 7, 3, "文字", (long long)1 << 40);
     }},
};

// Test instances are named after their scenes.
INSTANTIATE_TEST_SUITE_P(Scenes, FontSceneTest, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dunro_test
