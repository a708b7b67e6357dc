// Picture commands on the real kit: copies of filtered pictures and the movie service.
#include <atomic>
#include <filesystem>
#include <string>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "kit/movie.h"
#include "kit/movie_player.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/kit_screen.h"
#include "support/movie_files.h"
#include "support/picture_kit_fixture.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

// Packs 100 into each of three base-256 places (100 × 65536 + 100 × 256 + 100 = 6,579,300); every
// show record in this suite passes it in the same argument slot.
constexpr int kNeutral = 100 * 65536 + 100 * 256 + 100;

// Each test shows pictures through the picture commands and checks the kit handles behind them.
// SetUp and TearDown write program-wide state, so each test starts from the same globals and
// leaves them cleared.
class PictureCommandKitTest : public PictureKitTest {
protected:
    PictureCommandKitTest() : PictureKitTest("picture_commands") {}
    void SetUp() override {
        PictureKitTest::SetUp();
        g_FrameStep = 1;
        // Set to 1 for the test and put back to 0 in TearDown, because the same global outlives
        // this suite.
        g_GameState.mainLoopState = 1;
    }
    void TearDown() override {
        // The pictures go first, then the captures the screenshot shows left in the program-wide
        // state (later suites expect none).
        g_PictureTable.Clear(true);
        g_SystemState.screenshotSoft.Release();
        g_SystemState.screenshotImage.Release();
        g_SystemState.screenshotTaken = 0;
        g_SystemState.screenshotRefresh = 0;
        g_GameState.mainLoopState = 0;
        // Only the movie test installs a clock, but every test removes it, so no later test reads
        // a lambda over this suite's static counter.
        kit::SetMovieClockForTest(nullptr);
        PictureKitTest::TearDown();
    }
    // The same number is both ends of the range, so exactly one picture is shown, always with the
    // same record.
    static void ShowFile(int number, const std::string& name) {
        ShowPicturesFromFile(number, number, name, ShowRecord(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, false), 0);
    }
    // Returns a reference into the table; it is looked up again after UpdatePictures rather than
    // kept across it.
    Game_Picture& Picture(int number) {
        return g_PictureTable.At(g_PictureTable.FindFirstAtLeast(number));
    }

    KitScreen screen_{1};
};

TEST_F(PictureCommandKitTest, ACopyOfAFilteredPictureFiltersTheSharedImageOnce) {
    ASSERT_TRUE(WritePngFile((folder_.dir / "c.png").string(),
                             MakeImage(8, 8, [](int, int) { return Rgba{200, 40, 10, 255}; })));
    ResetFileLayerForTest();
    ShowFile(7, "c.png");
    Game_Picture& source = Picture(7);
    ASSERT_FALSE(source.erased);
    const int shared = source.imageHandle;
    source.filters = {{3}};
    source.ApplyFilter(source.filters[0]);
    const int sourceCopy = source.filteredImage;
    ASSERT_NE(sourceCopy, -1);

    // After UpdatePictures settles the copy, only picture 1 remains, so the count must be one.
    ChangePicturesColour(1, 1, 16, 7, 0, 0, 0);  // copy with erase-source
    UpdatePictures();
    ASSERT_EQ(g_PictureTable.Count(), 1);
    Game_Picture& copy = Picture(1);
    EXPECT_EQ(copy.unfilteredImage, shared);
    EXPECT_NE(copy.filteredImage, -1);
    // The copy gets a filtered image of its own instead of taking over the source's, and the
    // source's image is deleted with the source.
    EXPECT_NE(copy.filteredImage, sourceCopy);
    int w = 0, h = 0;
    EXPECT_EQ(DxGetImageSize(sourceCopy, &w, &h), -1);  // went with the source
    DxDrawImage(0, 0, copy.imageHandle, 1);
    const Rgba shown = ReadScreen().At(2, 2);
    // Each channel is 255 minus the source's: 255 − 200 = 55, 255 − 40 = 215 and 255 − 10 = 245.
    // The copy therefore shows the filtered image, not the shared one.
    EXPECT_EQ(shown.r, 55);
    EXPECT_EQ(shown.g, 215);
    EXPECT_EQ(shown.b, 245);
}

TEST_F(PictureCommandKitTest, APictureDroppedByARefusedShowTakesItsFilteredCopyWithIt) {
    ASSERT_TRUE(WritePngFile((folder_.dir / "c.png").string(),
                             MakeImage(8, 8, [](int, int) { return Rgba{200, 40, 10, 255}; })));
    ResetFileLayerForTest();
    ShowFile(7, "c.png");
    Game_Picture& p = Picture(7);
    const int shared = p.imageHandle;
    p.filters = {{3}};
    p.ApplyFilter(p.filters[0]);
    const int copy = p.filteredImage;
    ASSERT_NE(copy, -1);

    // 100 x 100 cells: the four-corner show refuses the picture and leaves it erased, filter and all.
    ShowPicturesExtended(7, 7, "c.png", CornerShowRecord(100, 100, {0, 0, 8, 0, 0, 8, 8, 8}, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0,
                         false));
    ASSERT_TRUE(Picture(7).erased);
    // While erased, the picture still holds its filtered copy. That copy is released only when
    // UpdatePictures drops the picture.
    ASSERT_EQ(Picture(7).filteredImage, copy);
    UpdatePictures();
    EXPECT_EQ(g_PictureTable.Count(), 0);
    int w = 0, h = 0;
    EXPECT_EQ(DxGetImageSize(copy, &w, &h), -1);
    // The image the cache shares is not the picture's to release.
    EXPECT_EQ(DxGetImageSize(shared, &w, &h), 0);
    // The cache entry for the file survives the picture, so a later show can reuse it.
    EXPECT_GE(g_PictureImageCache.Find("c.png", 1, 1), 0);
}

TEST_F(PictureCommandKitTest, ALoopingMovieRewindsAndAStoppedOneReportsItsLength) {
    MovieClip clip;
    for (int i = 0; i < 3; ++i) clip.frames.push_back(MakeMovieFrame(16, 16, i));
    const std::vector<uint8_t> bytes = EncodeMovie(clip, MovieFormat::kOggTheora);
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(WriteBytes((folder_.dir / "m_loop.ogv").string(), bytes));
    ASSERT_TRUE(WriteBytes((folder_.dir / "m.ogv").string(), bytes));
    ResetFileLayerForTest();
    // The movies play by the test's clock, which stands between its steps however slow the machine.
    static std::atomic<int64_t> clockUs;
    clockUs = 5'000'000;
    kit::SetMovieClockForTest([] { return clockUs.load(); });
    // The "_loop" file name is what the assertions below expect to switch looping on; "m.ogv"
    // plays only once.
    ShowFile(1, "m_loop.ogv");
    ShowFile(2, "m.ogv");
    Game_Picture& looping = Picture(1);
    Game_Picture& once = Picture(2);
    ASSERT_EQ(looping.isMovie, 1);
    ASSERT_EQ(looping.movieLoop, 1);
    EXPECT_EQ(once.GetProperty(22), 300);  // 3 frames of 100 ms
    clockUs += 200'000;
    looping.RunDelayedCommands();
    once.RunDelayedCommands();
    EXPECT_EQ(DxGetMovieTimeMs(looping.imageHandle), 200);
    // Property 21 reads the current movie time, here the same 200 ms as the handle reports.
    EXPECT_EQ(once.GetProperty(21), 200);
    // The clock now stands at 600 ms, past the 300 ms length. The looping movie reads 0 and keeps
    // playing, while the other has stopped at its 300 ms end.
    clockUs += 400'000;
    looping.RunDelayedCommands();
    once.RunDelayedCommands();
    EXPECT_EQ(looping.moviePlaying, 1);
    EXPECT_EQ(DxIsMoviePlaying(looping.imageHandle), 1);
    EXPECT_EQ(DxGetMovieTimeMs(looping.imageHandle), 0);
    EXPECT_EQ(once.moviePlaying, 0);
    EXPECT_EQ(once.GetProperty(21), 300);
}

TEST_F(PictureCommandKitTest, AScreenshotShowTakesANewScreenshotForEveryShowingPicture) {
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(200, 0, 0), 1);
    ShowFile(1, "<SCREENSHOT>");
    Game_Picture& first = Picture(1);
    EXPECT_EQ(first.screenshotSource, 2);
    EXPECT_EQ(first.imageHandle, g_SystemState.screenshotImage);
    const int firstShot = first.imageHandle;

    // Without this reset, the second show could reuse the capture already taken this frame.
    g_SystemState.screenshotTaken = 0;  // a later frame
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(0, 0, 200), 1);
    ShowFile(2, "<SCREENSHOT>");
    EXPECT_NE(g_SystemState.screenshotImage, firstShot);
    EXPECT_EQ(Picture(1).imageHandle, g_SystemState.screenshotImage);
    // Both showing pictures switch to the new capture, not just the one just shown.
    EXPECT_EQ(Picture(2).imageHandle, g_SystemState.screenshotImage);
    // Painting the screen black first means the blue 200 can come only from the new capture drawn
    // into picture 1.
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, 0, 1);
    DxDrawImage(0, 0, Picture(1).cells[0], 1);
    EXPECT_EQ(ReadScreen().At(5, 5).b, 200);
}

}  // namespace
}  // namespace dunro_test
