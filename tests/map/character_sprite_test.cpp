// Character sprites on recorded kit calls: cells, blending, bush parts, shadow, tint and overlays.
// Graphics are cache entries with made-up handles, so no image is decoded.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/database/database_loading.h"
#include "map/character_sprite.h"
#include "map/game_event.h"
#include "map/sprite_kit.h"
#include "os/format.h"
#include "presentation/graphic_cache.h"
#include "services/game_ini.h"
#include "support/character_fixture.h"
#include "support/database_reports.h"

namespace dunro_test {
namespace {

class RecordingSpriteKit : public SpriteKit {
public:
    std::vector<std::string> calls;
    std::map<int, std::pair<int, int>> sizes;
    void SetBlendMode(int mode, int param) override { calls.push_back(FormatString("blend %d %d", mode, param)); }
    void SetDrawBrightness(int r, int g, int b) override {
        calls.push_back(FormatString("bright %d %d %d", r, g, b));
    }
    void EnableMask(int flag) override { calls.push_back(FormatString("mask %d", flag)); }
    void DrawImage(int x, int y, int image) override { calls.push_back(FormatString("image %d %d #%d", x, y, image)); }
    void DrawStretched(int x1, int y1, int x2, int y2, int image) override {
        calls.push_back(FormatString("stretch %d %d %d %d #%d", x1, y1, x2, y2, image));
    }
    void DrawRect(int x, int y, int srcX, int srcY, int w, int h, int image) override {
        calls.push_back(FormatString("rect %d %d from %d %d size %d %d #%d", x, y, srcX, srcY, w, h, image));
    }
    int CreateSubImage(int x, int y, int w, int h, int image) override {
        calls.push_back(FormatString("sub %d %d %d %d #%d", x, y, w, h, image));
        return 900;
    }
    void DeleteHandle(int handle) override { calls.push_back(FormatString("delete #%d", handle)); }
    void GetImageSize(int image, int* w, int* h) override {
        *w = sizes[image].first;
        *h = sizes[image].second;
    }
    // The calls that begin with `prefix`.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }
};

using Calls = std::vector<std::string>;

class CharacterSpriteTest : public CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        saved_ = g_SpriteKit;
        g_SpriteKit = &kit_;
        g_GraphicCache = GraphicCache{};
        g_SystemDb = Database();
        savedSoft_ = g_SoftModeFlag;
        g_SoftModeFlag = 0;
        g_GameState.mainLoopState = 0;  // reports stay quiet unless a test collects them
        // Every character sheet: 6 columns (3 patterns, eight directions) of 32 x 48 cells.
        Cache("CharaChip/Hero.png", 192, 192, 6, 4, 1000);
    }
    void TearDown() override {
        g_SpriteKit = saved_;
        g_SoftModeFlag = savedSoft_;
        g_GraphicCache = GraphicCache{};
        g_SystemDb = Database();
        CharacterFixture::TearDown();
    }
    // A cache entry with handles base (whole image), base + 1 ... (cells row by row).
    void Cache(const std::string& name, int w, int h, int columns, int rows, int base) {
        g_GraphicCache.indexByName[name] = static_cast<int>(g_GraphicCache.handles.size());
        g_GraphicCache.names.push_back(name);
        g_GraphicCache.divisionsAcross.push_back(columns);
        g_GraphicCache.divisionsDown.push_back(rows);
        std::vector<int> list{base};
        for (int i = 1; i <= columns * rows; ++i) list.push_back(base + i);
        g_GraphicCache.handles.push_back(list);
        kit_.sizes[base] = {w, h};
    }
    // The player standing on half-tile (4, 4): screen centre X 80, base line Y 96.
    Game_Player& Hero() {
        g_Player.SetCharaChipFile("CharaChip/Hero.png");
        g_Player.extraBytes = {255};
        Stand(g_Player, 4, 4);
        return g_Player;
    }
    // Bush attribute on the tile under the player's feet.
    static void Bush() {
        g_Map.chipAttributes[33] = 0x40;
        g_Map.mapData.Cell(0, 2, 2) = 33 - 32;
    }
    Calls DrawOnce(Game_Character& c) {
        kit_.calls.clear();
        CharacterSprite sprite(&c);
        return kit_.calls;
    }

    RecordingSpriteKit kit_;
    SpriteKit* saved_ = nullptr;
    int savedSoft_ = 0;
};

TEST_F(CharacterSpriteTest, OpacityChoosesTheBlendModeAndItsParameter) {
    struct Case {
        int opacity, blendMode, soft, fadeTarget;
        std::string blend;  // empty: nothing drawn
    } cases[] = {
        {255, 0, 0, 0, "blend 0 255"},   // opaque draws skip blending
        {254, 0, 0, 0, "blend 1 254"},
        {255, 0, 1, 0, "blend 1 254"},   // soft mode caps at 254
        {200, 1, 0, 0, "blend 2 200"},
        {200, 2, 0, 0, "blend 3 200"},
        {200, 3, 0, 0, "blend 11 200"},
        {200, 0, 0, 100, "blend 0 255"},  // a fade past 255 is clamped
        {200, 0, 0, -200, ""},            // a fade to exactly 0 hides the character
        {100, 0, 0, -300, ""},
    };
    for (const Case& c : cases) {
        Game_Player& hero = Hero();
        hero.opacity = static_cast<int16_t>(c.opacity);
        hero.blendMode = static_cast<int16_t>(c.blendMode);
        hero.opacityOffsetTarget = c.fadeTarget;
        g_SoftModeFlag = c.soft;
        const Calls calls = DrawOnce(hero);
        const Calls blends = kit_.Matching("blend");
        if (c.blend.empty()) {
            EXPECT_TRUE(blends.empty()) << c.opacity << " " << c.fadeTarget;
            EXPECT_TRUE(kit_.Matching("image").empty());
        } else {
            EXPECT_EQ(blends, Calls{c.blend}) << c.opacity << " " << c.blendMode << " " << c.soft;
            EXPECT_EQ(kit_.Matching("image").size(), 1u);
        }
    }
}

TEST_F(CharacterSpriteTest, BodyCellFollowsLayoutDirectionPatternAndMovement) {
    struct Case {
        std::string file;
        int eight, direction, pattern, moving;
        int cell;
    } cases[] = {
        {"CharaChip/Hero.png", 1, 2, 1, 0, 2},     // layout 0: row x columns + pattern + 1
        {"CharaChip/Hero.png", 1, 8, 2, 0, 21},    // row 3
        {"CharaChip/Hero.png", 1, 7, 0, 0, 16},    // diagonal 7: row 2, right half
        {"CharaChip/Hero.png", 1, 3, 2, 0, 12},    // diagonal 3: row 1, right half
        {"CharaChip/Hero.png", 0, 4, 1, 0, 5},     // 3 columns without eight directions
        {"CharaChip/HeroT.png", 1, 4, 2, 0, 9},    // layout 1 standing: the idle column
        {"CharaChip/HeroT.png", 1, 4, 2, 1, 12},   // layout 1 walking: pattern + 1
        {"CharaChip/HeroTX.png", 1, 2, 1, 0, 2},   // layout 2 standing: left half
        {"CharaChip/HeroTX.png", 1, 2, 1, 1, 5},   // straight, eight directions: + P
        {"CharaChip/HeroTX.png", 1, 9, 1, 1, 47},  // diagonal: + C / 4
        {"CharaChip/HeroTX.png", 0, 2, 1, 1, 5},   // without eight directions: + C / 2
    };
    Cache("CharaChip/HeroT.png", 256, 192, 8, 4, 2000);
    Cache("CharaChip/HeroTX.png", 384, 192, 12, 4, 3000);
    for (const Case& c : cases) {
        Game_Player& hero = Hero();
        std::string file = c.file;
        hero.SetCharaChipFile(file);
        hero.eightDirections = static_cast<uint8_t>(c.eight);
        hero.direction = static_cast<int16_t>(c.direction);
        hero.pattern = static_cast<int16_t>(c.pattern);
        hero.moving = static_cast<uint8_t>(c.moving);
        kit_.calls.clear();
        CharacterSprite sprite(&hero);
        EXPECT_EQ(sprite.GetCellInfo(2), c.cell) << c.file << " d" << c.direction << " p" << c.pattern;
    }
}

TEST_F(CharacterSpriteTest, FixedCellReplacesTheChoiceOnlyInsideTheImage) {
    Game_Player& hero = Hero();
    hero.fixedCell = 24;  // the last of 24 cells
    EXPECT_EQ(CharacterSprite(&hero).cell, 24);
    hero.fixedCell = 25;  // the handle-list size: one past the last cell
    EXPECT_EQ(CharacterSprite(&hero).cell, 2);
    hero.fixedCell = 0;
    EXPECT_EQ(CharacterSprite(&hero).cell, 2);
}

TEST_F(CharacterSpriteTest, UnscaledBodyIsDrawnFromItsBottomCentre) {
    Game_Player& hero = Hero();
    g_Map.shakeOffsetX = 3;
    g_SystemState.characterDrawOffset = -2;
    // Cell 2 (handle 1002), 32 x 48, anchored at its bottom centre: X = 80 + 3, Y = 96 - 2.
    EXPECT_EQ(DrawOnce(hero), (Calls{"mask 0", "blend 0 255", "image 67 46 #1002"}));
    hero.masked = 1;
    EXPECT_EQ(DrawOnce(hero).front(), "mask 1");
}

TEST_F(CharacterSpriteTest, BushDrawsTheLowerHalfTileFaintThenTheRestOpaque) {
    Game_Player& hero = Hero();
    Bush();
    // Cell 2 lies at column 1, row 0 of the whole image (handle 1000); T / 2 = 16 rows.
    EXPECT_EQ(DrawOnce(hero), (Calls{"mask 0", "blend 1 85", "rect 64 80 from 32 32 size 32 16 #1000", "blend 1 255",
                                     "rect 64 48 from 32 0 size 32 32 #1000"}));
    hero.blendMode = 3;  // multiply: its upper part in mode 4
    DrawOnce(hero);
    EXPECT_EQ(kit_.Matching("blend"), (Calls{"blend 11 85", "blend 4 255"}));
    // Jumping, or lifted by a height of 1, shows no bush effect.
    hero.blendMode = 0;
    hero.height = 1;
    DrawOnce(hero);
    EXPECT_EQ(kit_.Matching("blend"), Calls{"blend 0 255"});
    hero.height = 0;
    hero.jumpFramesLeft = 4;
    DrawOnce(hero);
    EXPECT_TRUE(kit_.Matching("rect").empty());
}

TEST_F(CharacterSpriteTest, ScaledBushPartsAreCutStretchedAndDeleted) {
    Game_Player& hero = Hero();
    Bush();
    g_ScreenScale = 2;
    g_ScreenWidth = 1280;
    g_ScreenHeight = 960;
    DrawOnce(hero);
    EXPECT_EQ(kit_.Matching("sub"), (Calls{"sub 32 32 32 16 #1000", "sub 32 0 32 32 #1000"}));
    EXPECT_EQ(kit_.Matching("stretch"), (Calls{"stretch 128 160 192 192 #900", "stretch 128 96 192 160 #900"}));
    EXPECT_EQ(kit_.Matching("delete").size(), 2u);
    // Zoom 200 about the screen's origin doubles positions and the cut line.
    g_ScreenScale = 1;
    g_Map.zoomTween[8] = g_Map.zoomTween[9] = 0;
    g_Map.zoomTween[10] = 200;
    DrawOnce(hero);
    EXPECT_EQ(kit_.Matching("stretch"), (Calls{"stretch 128 160 192 192 #900", "stretch 128 96 192 160 #900"}));
}

TEST_F(CharacterSpriteTest, ShadowNarrowsAndFlattensWithHeight) {
    g_SystemDb.types.resize(10);
    g_SystemDb.types[9].rows[0].SetStrings({"SystemFile/Shadow.png"});
    Cache("SystemFile/Shadow.png", 96, 48, 6, 4, 5000);  // cells 16 x 12: sW 8, sH 12
    Game_Player& hero = Hero();
    hero.extraBytes = {0};
    hero.height = 80;
    // Feet row Y = 96 whatever the height; dx = min(6, 20), dy = min(4, 10); shadow cell 2 like the body.
    DrawOnce(hero);
    EXPECT_EQ(kit_.Matching("stretch"), Calls{"stretch 78 88 82 92 #5002"});
    EXPECT_EQ(kit_.calls.back(), "image 64 -32 #1002");  // the body after its shadow
    hero.height = 0;
    DrawOnce(hero);
    EXPECT_EQ(kit_.Matching("stretch"), Calls{"stretch 72 84 88 96 #5002"});
    // Shadow number 255 and the shadows setting off both leave it out.
    hero.extraBytes = {255};
    DrawOnce(hero);
    EXPECT_TRUE(kit_.Matching("stretch").empty());
    hero.extraBytes = {0};
    g_BasicData.settingBytes[kBasicShadows] = 0;
    DrawOnce(hero);
    EXPECT_TRUE(kit_.Matching("stretch").empty());
}

TEST_F(CharacterSpriteTest, ToneAndFlashDarkenThenAddAtFullStrength) {
    struct Case {
        int tone, toneFrames, flashColour, flashMode, flashPeriod, flashPhase;
        Calls brightness;
    } cases[] = {
        // Tone red -100, blue +100 at full strength: -255 and +255.
        {(0 << 16) + (100 << 8) + 200, 10, 0, 0, 0, 0, {"bright 0 255 255", "bright -255 0 255"}},
        // Half way through: t = 500, trunc(50 x 2.55) = 127.
        {(0 << 16) + (100 << 8) + 200, 5, 0, 0, 0, 0, {"bright 128 255 255", "bright -127 0 127"}},
        // White flash, mode 0, period 10: full at phase 0, none at phase 10, nearly full at 19.
        {0x646464, 0, 0xC8C8C8, 0, 10, 0, {"bright 255 255 255", "bright 255 255 255"}},
        {0x646464, 0, 0xC8C8C8, 0, 10, 10, {"bright 255 255 255", "bright 0 0 0"}},
        {0x646464, 0, 0xC8C8C8, 0, 10, 19, {"bright 255 255 255", "bright 229 229 229"}},
        // Mode 1 is a saw tooth: (period - phase) / period.
        {0x646464, 0, 0xC8C8C8, 1, 10, 5, {"bright 255 255 255", "bright 127 127 127"}},
    };
    for (const Case& c : cases) {
        Game_Player& hero = Hero();
        hero.tone = c.tone;
        hero.toneDuration = 10;
        hero.toneFramesLeft = c.toneFrames;
        hero.flashColour = c.flashColour;
        hero.flashMode = c.flashMode;
        hero.flashPeriod = c.flashPeriod;
        hero.flashPhase = c.flashPhase;
        hero.opacity = 128;
        DrawOnce(hero);
        EXPECT_EQ(kit_.Matching("bright"), c.brightness) << std::hex << c.tone << std::dec << " " << c.flashPhase;
        // The darkening pass keeps the opacity; the brightening pass adds at full strength.
        EXPECT_EQ(kit_.Matching("blend"), (Calls{"blend 1 128", "blend 2 255"}));
        EXPECT_EQ(kit_.Matching("image").size(), 2u);
    }
    // Untinted characters leave the brightness alone.
    Game_Player& plain = Hero();
    plain.toneFramesLeft = 0;
    plain.flashPeriod = 0;
    DrawOnce(plain);
    EXPECT_TRUE(kit_.Matching("bright").empty());
}

TEST_F(CharacterSpriteTest, TintedBushDrawsEachPassInTwoParts) {
    Game_Player& hero = Hero();
    Bush();
    hero.StartFlash(0xC8C8C8, 0, 10);
    hero.opacity = 200;
    DrawOnce(hero);
    EXPECT_EQ(kit_.Matching("blend"), (Calls{"blend 1 66", "blend 1 200", "blend 2 255", "blend 2 200"}));
    EXPECT_EQ(kit_.Matching("rect").size(), 4u);
}

TEST_F(CharacterSpriteTest, OffScreenCharactersAreCulledByCellWidthAndHeight) {
    struct Case {
        int realX, realY;
        bool drawn;
    } cases[] = {
        {-80 * 4, 256, true},  // X = -64: X + cW = -T, still drawn
        {-81 * 4, 256, false},
        {688 * 4, 256, true},  // X = 704: X - cW = 640 + T
        {689 * 4, 256, false},
        {256, 528 * 4, true},  // Y = 560: Y - cH = 480 + T
        {256, 529 * 4, false},
        {256, -160 * 4, true},  // feet row -4T
        {256, -161 * 4, false},
    };
    for (const Case& c : cases) {
        Game_Player& hero = Hero();
        hero.realX = c.realX;
        hero.realY = c.realY;
        DrawOnce(hero);
        EXPECT_EQ(kit_.Matching("image").size(), c.drawn ? 1u : 0u) << c.realX << " " << c.realY;
    }
}

TEST_F(CharacterSpriteTest, OverlaysFollowTheBodyAndAMismatchedSizeIsDropped) {
    Cache("CharaChip/Hat.png", 192, 192, 6, 4, 6000);
    Cache("CharaChip/Small.png", 96, 96, 6, 4, 7000);
    Cache("CharaChip/Cut.png", 192, 192, 2, 1, 8000);  // cached earlier with 2 cells only
    Game_Player& hero = Hero();
    hero.SetOverlayChip(1, "CharaChip/Hat.png");
    hero.SetOverlayChip(2, "CharaChip/Small.png");
    hero.SetOverlayChip(3, "CharaChip/Cut.png");
    hero.direction = 4;  // cell 8: the short list has none
    DatabaseReports reports;
    CharacterSprite sprite(&hero);
    EXPECT_EQ(kit_.Matching("image"), (Calls{"image 64 48 #1008", "image 64 48 #6008"}));
    const std::vector<ReportedError> errors = reports.Take();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].title.find("96"), std::string::npos);
    EXPECT_EQ(errors[0].message, "CharaChip/Small.png");
    EXPECT_EQ(hero.overlayChips[1], "");  // not tried again
    EXPECT_EQ(sprite.overlayGraphicIndex, (std::vector<int>{1, -1, 3}));
    EXPECT_EQ(hero.overlayChanged, 0);
}

// A "$" graphic is one cell, the whole image, drawn from its bottom centre whatever the direction
// and pattern; an overlay file that does not load measures 0 x 0 and is reported and dropped.
TEST_F(CharacterSpriteTest, SingleImageCharactersDrawTheirWholeImage) {
    Cache("CharaChip/Obj$.png", 40, 60, 1, 1, 2000);
    Game_Player& hero = Hero();
    hero.SetCharaChipFile("CharaChip/Obj$.png");
    for (int direction : {2, 4, 9}) {
        hero.direction = static_cast<int16_t>(direction);
        hero.pattern = static_cast<int16_t>(direction % 3);
        kit_.calls.clear();
        CharacterSprite sprite(&hero);
        EXPECT_EQ(kit_.Matching("image"), (Calls{"image 60 36 #2001"})) << direction;
        EXPECT_EQ(sprite.cell, 1);
        EXPECT_EQ(sprite.GetCellInfo(0), 1);
        EXPECT_EQ(sprite.GetCellInfo(1), 4);
    }

    hero.SetOverlayChip(1, "CharaChip/Gone$.png");
    DatabaseReports reports;
    kit_.calls.clear();
    CharacterSprite sprite(&hero);
    EXPECT_EQ(kit_.Matching("image"), (Calls{"image 60 36 #2001"})) << "the body alone";
    const std::vector<ReportedError> errors = reports.Take();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().message, "CharaChip/Gone$.png");
    EXPECT_NE(errors.back().title.find("40"), std::string::npos) << errors.back().title;
    EXPECT_EQ(hero.overlayChips, (std::vector<std::string>{""})) << "not tried again";
    EXPECT_EQ(sprite.overlayGraphicIndex, (std::vector<int>{-1}));
    EXPECT_FALSE(sprite.graphicMissing);
}

TEST_F(CharacterSpriteTest, TileCharactersUseTheTilesetCells) {
    g_Map.tilesetImageName = "MapChip/Set.png";
    Cache("MapChip/Set.png", 256, 64, 8, 2, 9000);
    Game_Player& hero = Hero();
    hero.SetCharaChipFile("");
    hero.tileId = 9;
    CharacterSprite sprite(&hero);
    EXPECT_EQ(kit_.calls.back(), "image 64 64 #9010");
    EXPECT_EQ((std::vector<int>{sprite.GetCellInfo(0), sprite.GetCellInfo(1), sprite.GetCellInfo(2)}),
              (std::vector<int>{1, 1, 10}));
    EXPECT_EQ(hero.cellWidth, 32);
    // A tile past the tileset draws nothing.
    hero.tileId = 16;
    DrawOnce(hero);
    EXPECT_TRUE(kit_.Matching("image").empty());
}

TEST_F(CharacterSpriteTest, EmptyChipFileDrawsNothingAndDropsTheShadow) {
    g_SystemDb.types.resize(10);
    g_SystemDb.types[9].rows[0].SetStrings({"SystemFile/Shadow.png"});
    Cache("SystemFile/Shadow.png", 96, 48, 6, 4, 5000);
    Game_Player& hero = Hero();
    hero.extraBytes = {0};
    CharacterSprite sprite(&hero);
    EXPECT_EQ(sprite.shadowGraphicIndex, 1);
    EXPECT_EQ(kit_.Matching("stretch").size(), 1u);
    hero.SetCharaChipFile("");
    kit_.calls.clear();
    sprite.Draw();
    EXPECT_EQ(sprite.graphicIndex, -1);
    EXPECT_TRUE(kit_.Matching("image").empty());
    EXPECT_TRUE(kit_.Matching("stretch").empty());
}

TEST_F(CharacterSpriteTest, CharactersPointAtTheirSpriteAfterTheSetGrows) {
    std::vector<CharacterSprite> sprites;
    for (int i = 0; i < 3; ++i) AddEvent(i, 2 * i, 2, false).SetCharaChipFile("CharaChip/Hero.png");
    g_Map.events[2].SetCharaChipFile("CharaChip/Missing.png");  // its draw stops before drawing
    for (Game_Event& e : g_Map.events) sprites.emplace_back(&e);  // growing moves the sprites
    EXPECT_TRUE(sprites[2].graphicMissing);
    for (size_t i = 0; i < sprites.size(); ++i) EXPECT_EQ(g_Map.events[i].sprite, &sprites[i]) << i;
}

TEST_F(CharacterSpriteTest, AnAssignedSpriteTakesTheCharacterAndTheLoadedGraphic) {
    Game_Player& hero = Hero();
    CharacterSprite kept;
    kept = CharacterSprite(&hero);  // as the map scene rebuilds the player's sprite
    EXPECT_EQ(hero.sprite, &kept);
    EXPECT_EQ(kept.character, &hero);
    EXPECT_EQ(kept.fileName, "CharaChip/Hero.png");
    EXPECT_EQ(kept.graphicIndex, 0);

    CharacterSprite& self = kept;
    kept = self;
    EXPECT_EQ(hero.sprite, &kept);

    // A copy draws the same character, but the character keeps pointing at the original.
    CharacterSprite copy(kept);
    EXPECT_EQ(hero.sprite, &kept);
    EXPECT_EQ(copy.character, &hero);
    EXPECT_EQ(copy.graphicIndex, 0);
    CharacterSprite assigned;
    assigned = kept;
    EXPECT_EQ(hero.sprite, &kept);
    EXPECT_EQ(assigned.character, &hero);
    EXPECT_EQ(kept.character, &hero);

    // A move hands the link over and the source lets go of the character.
    CharacterSprite moved(std::move(kept));
    EXPECT_EQ(hero.sprite, &moved);
    EXPECT_EQ(moved.character, &hero);
    EXPECT_EQ(moved.fileName, "CharaChip/Hero.png");
    EXPECT_EQ(kept.character, nullptr);  // the moved-from state is the point

    // Moving a sprite the character no longer points at leaves the character alone.
    kept = std::move(copy);
    EXPECT_EQ(hero.sprite, &moved);
    EXPECT_EQ(kept.character, &hero);
    EXPECT_EQ(copy.character, nullptr);
}

}  // namespace
}  // namespace dunro_test
