// Picture images on the real kit: loading through the cache, reloads, filters and the drawn
// result of each picture form against reference images.
#include <filesystem>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "data/save/save_buffer.h"
#include "kit/movie.h"
#include "presentation/font_cache.h"
#include "presentation/game_picture.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "services/debug_log_window.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/kit_screen.h"
#include "support/movie_files.h"
#include "support/picture_fixtures.h"
#include "support/picture_kit_fixture.h"
#include "support/save_buffer_fixture.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

// Four coloured quarters, so any cell shows where it came from.
RgbaImage Quarters(int w, int h) {
    return MakeImage(w, h, [w, h](int x, int y) {
        const bool right = x >= w / 2, low = y >= h / 2;
        return Rgba{static_cast<uint8_t>(right ? 230 : 40), static_cast<uint8_t>(low ? 200 : 50),
                    static_cast<uint8_t>(right == low ? 220 : 30), 255};
    });
}

class PictureImageTest : public PictureKitTest {
protected:
    PictureImageTest() : PictureKitTest("pictures") {}
    void SetUp() override {
        PictureKitTest::SetUp();
        std::filesystem::create_directories(folder_.dir / "Picture");
        g_TestPlay = 0;
        g_GameState.mainLoopState = 1;  // reports are made (and, headless, acknowledged)
        g_DebugText.clear();
        savedBasic_ = g_BasicData;
        g_BasicData = BasicData();
        g_BasicData.settingShorts[kBasicDataVersion] = 300;
        // Text pictures read the system state: a fresh one, whatever earlier tests in this process
        // left, with the text size of a 640-pixel-wide game, which the reference images show.
        savedSystem_ = g_SystemState;
        g_SystemState = SystemState();
        g_SystemState.baseFontSize = 22;
    }
    void TearDown() override {
        g_GameState.mainLoopState = 0;
        g_TestPlay = 0;
        g_BasicData = savedBasic_;
        g_SystemState = savedSystem_;
        PictureKitTest::TearDown();
    }
    void Png(const std::string& name, const RgbaImage& img) {
        ASSERT_TRUE(WritePngFile((folder_.dir / name).string(), img));
        ResetFileLayerForTest();
    }
    Game_Picture& Add(int number) {
        Game_Picture p;
        p.number = number;
        g_PictureTable.pictures.push_back(p);
        return g_PictureTable.pictures.back();
    }
    static int Reports(const std::string& part) {
        int n = 0;
        for (size_t at = g_DebugText.find(part); at != std::string::npos; at = g_DebugText.find(part, at + 1)) ++n;
        return n;
    }

    KitScreen screen_{1};
    BasicData savedBasic_;
    SystemState savedSystem_;
};

TEST_F(PictureImageTest, PicturesOfOneFileAndDivisionShareAnImage) {
    Png("Picture/a.png", Quarters(16, 8));
    g_PictureTable.pictures.reserve(3);
    Game_Picture& p1 = Add(1);
    Game_Picture& p2 = Add(2);
    Game_Picture& p3 = Add(3);
    ASSERT_TRUE(p1.LoadPictureImage(2, 2, "Picture/a.png"));
    ASSERT_TRUE(p2.LoadPictureImage(2, 2, "Picture/a.png"));
    EXPECT_EQ(p1.imageHandle, p2.imageHandle);
    EXPECT_EQ(p1.cells, p2.cells);
    EXPECT_EQ(p1.cells.size(), 4u);
    EXPECT_EQ(p1.cellWidth, 8);
    EXPECT_EQ(p1.cellHeight, 4);
    ASSERT_TRUE(p3.LoadPictureImage(1, 1, "Picture/a.png"));
    EXPECT_NE(p3.imageHandle, p1.imageHandle);
    EXPECT_EQ(g_PictureImageCache.Count(), 2);

    // Cells are row-major: cell 1 (top right) is red-blue, cell 2 (bottom left) green.
    DxDrawImage(0, 0, p1.cells[1], 1);
    DxDrawImage(20, 0, p1.cells[2], 1);
    const RgbaImage screen = ReadScreen();
    EXPECT_EQ(screen.At(1, 1).r, 230);
    EXPECT_EQ(screen.At(21, 1).g, 200);
    EXPECT_EQ(screen.At(21, 1).r, 40);
}

TEST_F(PictureImageTest, TooManyDivisionsReportOnceAndGiveOneCell) {
    Png("b.png", Quarters(10, 10));
    Game_Picture& p = Add(1);
    ASSERT_TRUE(p.LoadPictureImage(16, 1, "b.png"));
    EXPECT_EQ(p.cells.size(), 1u);
    EXPECT_EQ(p.cellWidth, 10);
    EXPECT_EQ(p.divX, 1);
    Game_Picture other;
    ASSERT_TRUE(other.LoadPictureImage(16, 1, "b.png"));
    EXPECT_EQ(other.cells, p.cells);
    EXPECT_EQ(other.divX, 1);
    EXPECT_EQ(Reports("16"), 1) << g_DebugText;
    // A screen change cuts the entry again as it was first cut.
    ReloadAllPictures(1);
    EXPECT_EQ(g_PictureImageCache.entries[0].handles.size(), 2u);
    EXPECT_EQ(p.cells.size(), 1u);
    EXPECT_EQ(p.divX, 1);
    EXPECT_EQ(Reports("16"), 1);

    // A missing file is reported (not for an empty name) and leaves no entry.
    Game_Picture missing;
    EXPECT_FALSE(missing.LoadPictureImage(1, 1, "none.png"));
    EXPECT_EQ(Reports("none.png"), 1);
    EXPECT_FALSE(missing.LoadPictureImage(1, 1, ""));
    EXPECT_EQ(g_PictureImageCache.Count(), 1);
}

TEST_F(PictureImageTest, MovieVolumesAndFilterValues) {
    struct Volume { int bgm, kit; };
    for (Volume v : {Volume{100, 10000}, Volume{0, 0}, Volume{50, 8750}, Volume{200, 10000 + 10000}}) {
        EXPECT_EQ(PictureMovieKitVolume(100, v.bgm), v.kit) << v.bgm;
    }
    // Unbounded values: the cube's base is held at +-1000 instead of overflowing.
    EXPECT_EQ(PictureMovieKitVolume(100, INT32_MAX), 10000 + 10000000);
    EXPECT_EQ(PictureMovieKitVolume(INT32_MAX, INT32_MIN), 10000 - 10000000);

    struct Filter {
        std::vector<int> entry;
        int kind;
        std::array<int, 5> values;
    };
    const Filter filters[] = {
        {{0, 190, 10, 20}, kDxFilterHsb, {0, -170, 10, 20, 0}},
        {{0, -190}, kDxFilterHsb, {0, -190, 0, 0, 0}},
        {{0, 540}, kDxFilterHsb, {0, -180, 0, 0, 0}},
        {{1, 400, 5, 6}, kDxFilterHsb, {1, 400, 5, 6, 0}},
        {{2, 10}, kDxFilterBlur, {16, 1100, 0, 0, 0}},
        {{2, 7}, kDxFilterBlur, {8, 560, 0, 0, 0}},
        {{2, 12}, kDxFilterBlur, {32, 1560, 0, 0, 0}},
        {{2, -3}, kDxFilterBlur, {8, 0, 0, 0, 0}},
        {{2, INT32_MAX}, kDxFilterBlur, {32, INT32_MAX, 0, 0, 0}},
        {{3}, kDxFilterInvert, {0, 0, 0, 0, 0}},
        {{5, -1, 300, 20, 200}, kDxFilterLevels, {0, 255, 100, 20, 200}},
        {{4, 1}, -1, {0, 0, 0, 0, 0}},
        {{}, -1, {0, 0, 0, 0, 0}},
    };
    for (const Filter& f : filters) {
        const PictureFilterCall call = PictureFilterValues(f.entry);
        EXPECT_EQ(call.kind, f.kind) << f.entry.size();
        EXPECT_EQ(call.values, f.values) << (f.entry.empty() ? -1 : f.entry[0]);
    }
}

// Test play reads still images through memory; the result is the same decoded image, so what this
// pins is that both kinds load in either mode, with the movie and loop kinds their names give.
TEST_F(PictureImageTest, ImagesAndMoviesLoadInEitherModeAndOnlyLoopNamesLoop) {
    Png("c.png", Quarters(4, 4));
    MovieClip clip;
    for (int i = 0; i < 3; ++i) clip.frames.push_back(MakeMovieFrame(16, 16, i));
    const std::vector<uint8_t> movie = EncodeMovie(clip, MovieFormat::kOggTheora);
    ASSERT_TRUE(WriteBytes((folder_.dir / "m_loop.OGV").string(), movie));
    ASSERT_TRUE(WriteBytes((folder_.dir / "m_Loop.ogv").string(), movie));
    ASSERT_TRUE(WriteBytes((folder_.dir / "m_LOOP.mp4.ogv").string(), movie));
    ResetFileLayerForTest();

    struct Case {
        int testPlay;
        const char* name;
        int kind;  // 1 a movie, plus 2 a looping one
        int width;
    };
    const Case cases[] = {
        {1, "c.png", 0, 4},
        {0, "c.png", 0, 4},
        {1, "m_loop.OGV", 3, 16},
        {0, "m_loop.OGV", 3, 16},
        {1, "m_Loop.ogv", 1, 16},  // only "_loop." or "_LOOP." loops
        {1, "m_LOOP.mp4.ogv", 3, 16},
    };
    for (const Case& c : cases) {
        g_TestPlay = c.testPlay;
        g_PictureImageCache.ReleaseAll();
        Game_Picture p;
        ASSERT_TRUE(p.LoadPictureImage(1, 1, c.name)) << c.name;
        EXPECT_EQ(g_PictureImageCache.entries.back().kind, c.kind) << c.name;
        EXPECT_EQ(p.isMovie, c.kind & 1) << c.name;
        EXPECT_EQ(p.movieLoop, c.kind >> 1) << c.name;
        EXPECT_EQ(DxPlayMovie(p.imageHandle, 1, 0) != -1, (c.kind & 1) == 1) << c.name;
        int w = 0, h = 0;
        DxGetImageSize(p.imageHandle, &w, &h);
        EXPECT_EQ(w, c.width) << c.name << " in test play " << c.testPlay;
    }
}

TEST_F(PictureImageTest, ReloadsRebuildPicturesOfTheChangedName) {
    Png("Pic.png", Quarters(8, 8));
    Png("Picture/a.png", Quarters(4, 4));
    g_PictureTable.pictures.reserve(3);
    Game_Picture& p1 = Add(1);
    p1.imageFile = "Pic.png";
    ASSERT_TRUE(p1.LoadPictureImage(2, 2, p1.imageFile));
    Game_Picture& p2 = Add(2);
    p2.imageFile = "Picture\\a.png";
    ASSERT_TRUE(p2.LoadPictureImage(1, 1, p2.imageFile));
    const int oldPic = p1.imageHandle, oldA = p2.imageHandle;

    Png("Pic.png", Quarters(12, 12));
    ReloadChangedPictureImage("pic.PNG");
    EXPECT_NE(p1.imageHandle, oldPic);
    EXPECT_EQ(p1.cellWidth, 6);
    EXPECT_EQ(p2.imageHandle, oldA);

    ReloadChangedPictureImage(DataFolderBelowGame() + "Picture/a.png");
    EXPECT_NE(p2.imageHandle, oldA);
    EXPECT_EQ(g_PictureImageCache.Count(), 2);
}

TEST_F(PictureImageTest, ReloadAllKeepsHandlesInModeZeroAndCutsAnewInModeOne) {
    Png("d.png", Quarters(8, 8));
    g_PictureTable.pictures.reserve(2);
    Game_Picture& p = Add(1);
    p.imageFile = "d.png";
    ASSERT_TRUE(p.LoadPictureImage(2, 2, "d.png"));
    Game_Picture& filtered = Add(2);
    filtered.imageFile = "d.png";
    ASSERT_TRUE(filtered.LoadPictureImage(1, 1, "d.png"));
    filtered.filters = {{3}};
    filtered.ApplyFilter(filtered.filters[0]);
    const int oldCopy = filtered.filteredImage;
    const std::vector<int> before = g_PictureImageCache.entries[0].handles;
    ReloadAllPictures(0);
    EXPECT_EQ(g_PictureImageCache.entries[0].handles, before);
    EXPECT_EQ(p.imageHandle, before[0]);

    ReloadAllPictures(1);
    const std::vector<int>& after = g_PictureImageCache.entries[0].handles;
    ASSERT_EQ(after.size(), 5u);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NE(after[i], before[i]);
    EXPECT_EQ(p.imageHandle, after[0]);
    EXPECT_EQ(p.cells, std::vector<int>(after.begin() + 1, after.end()));
    // The filtered picture has a new copy of the new image; the old copy is gone.
    int w = 0, h = 0;
    EXPECT_NE(filtered.filteredImage, -1);
    EXPECT_NE(filtered.filteredImage, oldCopy);
    EXPECT_EQ(DxGetImageSize(oldCopy, &w, &h), -1);
    EXPECT_EQ(filtered.imageHandle, filtered.filteredImage);
    DxDrawImage(0, 0, p.cells[3], 1);  // bottom right, after the new cut
    EXPECT_EQ(ReadScreen().At(1, 1).b, 220);
    EXPECT_EQ(ReadScreen().At(1, 1).r, 230);
}

TEST_F(PictureImageTest, ScreenshotPicturesAreCutAgainAfterAScreenChange) {
    // Both screenshots shown; the keyword entries hold the system state's images.
    g_SystemState.screenshotImage.Reset(LoadImage(Quarters(8, 8)));
    g_SystemState.mapScreenshotImage.Reset(LoadImage(Quarters(6, 6)));
    g_PictureTable.pictures.reserve(2);
    Game_Picture& shot = Add(1);
    shot.imageFile = "<SCREENSHOT>";
    ASSERT_TRUE(shot.LoadPictureImage(2, 2, shot.imageFile));
    Game_Picture& map = Add(2);
    map.imageFile = "<MAP_SCREENSHOT>";
    ASSERT_TRUE(map.LoadPictureImage(1, 1, map.imageFile));
    const std::vector<int> oldCells = shot.cells;

    // No stored captures: the images stay, and the reload must not delete them as files.
    ReloadAllPictures(1);
    EXPECT_EQ(shot.imageHandle, static_cast<int>(g_SystemState.screenshotImage));
    EXPECT_EQ(map.imageHandle, static_cast<int>(g_SystemState.mapScreenshotImage));
    int w = 0;
    int h = 0;
    EXPECT_EQ(DxGetImageSize(shot.imageHandle, &w, &h), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(shot.cells.size(), 4u);
    EXPECT_NE(shot.cells, oldCells);
    EXPECT_EQ(DxGetImageSize(map.cells[0], &w, &h), 0);
    EXPECT_EQ(w, 6);

    // Releasing the keyword's entry leaves the system state's image alive.
    g_PictureImageCache.ReleaseAll();
    EXPECT_EQ(DxGetImageSize(g_SystemState.screenshotImage, &w, &h), 0);
    g_SystemState.screenshotImage.Release();
    g_SystemState.mapScreenshotImage.Release();
}

TEST_F(PictureImageTest, ALiveLoadRebuildsTheImageAndCutsToTheCutRectangle) {
    Png("e.png", Quarters(20, 10));
    Game_Picture p;
    p.number = 4;
    p.imageFile = "e.png";
    p.divX = 2;
    p.cutEnabled = 1;
    p.cutWidth = 50;
    p.cutHeight = 4;
    p.filters = {{3}};
    StartSaveReading(SaveWritten([&] { p.Save(); }));
    g_SaveVersion = 139;
    Game_Picture back;
    ASSERT_TRUE(back.Load(true));
    EXPECT_FALSE(back.blank);
    EXPECT_EQ(back.cellWidth, 10);  // the cut is wider than the cell
    EXPECT_EQ(back.cellHeight, 4);
    EXPECT_NE(back.filteredImage, -1);
    EXPECT_EQ(back.imageHandle, back.filteredImage);
    // The filtered copy is inverted: the top-left quarter (40, 50, 220) reads (215, 205, 35).
    DxDrawImage(0, 0, back.cells[0], 1);
    const Rgba c = ReadScreen().At(1, 1);
    EXPECT_EQ(c.r, 215);
    EXPECT_EQ(c.b, 35);
    back.ReleaseImages();
    EXPECT_EQ(back.filteredImage, -1);
    EXPECT_TRUE(back.filters.empty());
}

TEST_F(PictureImageTest, ACutPictureKeepsItsCutSizeThroughEveryReload) {
    Png("f.png", Quarters(20, 10));
    Game_Picture cut;
    cut.number = 1;
    cut.imageFile = "f.png";
    cut.cutEnabled = 1;
    cut.cutWidth = 6;
    cut.cutHeight = 50;
    PictureTable saved;
    saved.pictures = {cut};
    StartSaveReading(SaveWritten([&] { saved.Save(); }));
    g_SaveVersion = 139;
    ASSERT_TRUE(g_PictureTable.Load(true));
    ASSERT_EQ(g_PictureTable.Count(), 1);
    const Game_Picture& p = g_PictureTable.At(0);
    const auto cellSize = [&p] { return std::vector<int>{p.cellWidth, p.cellHeight, p.previousCellWidth, p.previousCellHeight}; };
    EXPECT_EQ(cellSize(), (std::vector<int>{6, 10, 6, 10}));

    ReloadChangedPictureImage("f.png");  // the file was written again
    EXPECT_EQ(cellSize(), (std::vector<int>{6, 10, 6, 10}));
    ReloadAllPictures(1);  // a window or full-screen switch
    EXPECT_EQ(cellSize(), (std::vector<int>{6, 10, 6, 10}));
    EXPECT_NE(p.imageHandle, 0);
}

// A save of a picture of every kind, read into the live table and drawn layer by layer.
TEST_F(PictureImageTest, ASaveOfEveryKindOfPictureLoadsAndDraws) {
    Png(kFixtureImage, FixtureSpriteImage());
    Png(kFixtureFrame, FixtureFrameImage());
    MovieClip clip;
    for (int i = 0; i < 3; ++i) clip.frames.push_back(MakeMovieFrame(16, 16, i));
    ASSERT_TRUE(WriteBytes((folder_.dir / kFixtureMovie).string(), EncodeMovie(clip, MovieFormat::kOggTheora)));
    ResetFileLayerForTest();
    SetupFontsForLanguage();

    const PictureTable saved = PicturesOfEveryKind();
    StartSaveReading(SaveWritten([&] { saved.Save(); }), 139);
    ASSERT_TRUE(g_PictureTable.Load(true));
    EXPECT_EQ(g_SavePos, g_SaveSize);
    EXPECT_EQ(g_PictureTable.Count(), saved.Count() - 1);  // the erased one is gone
    EXPECT_EQ(g_DebugText, "");                             // every file was found
    for (const Game_Picture& p : g_PictureTable.pictures) EXPECT_FALSE(p.blank) << p.number;

    UpdatePictures();  // the movie's state is restored by its service
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(110, 120, 130), 1);
    for (int layer = -2; layer <= 1; ++layer) DrawPictureLayer(layer);
    DxSetDrawTarget(kDxScreen);
    EXPECT_TRUE(MatchesReference("picture_save_every_kind", ReadScreen(), 2));
}

}  // namespace
}  // namespace dunro_test
