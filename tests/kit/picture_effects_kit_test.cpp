// Picture effects that reach the kit: filters laid on and taken off, and movie control.
#include <filesystem>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "kit/movie.h"
#include "presentation/game_picture.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/system_state.h"
#include "support/movie_files.h"
#include "support/picture_fixtures.h"
#include "support/picture_kit_fixture.h"
#include "support/scratch.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

class PictureEffectsKitTest : public PictureKitTest {
protected:
    // The fixture works in its own "picture_effects" folder.
    PictureEffectsKitTest() : PictureKitTest("picture_effects") {}
    void SetUp() override {
        PictureKitTest::SetUp();
        // The frame step is set to 1 before each test.
        g_FrameStep = 1;
    }
};

TEST_F(PictureEffectsKitTest, AFilterIsLaidOnACopyAndTakenOffAgain) {
    // Left half dark red, right half light blue: an invert swaps the look of each cell.
    const RgbaImage image = MakeImage(8, 4, [](int x, int) {
        return x < 4 ? Rgba{200, 10, 10, 255} : Rgba{20, 60, 240, 255};
    });
    // The file layer is reset after each write so the new file can be found.
    ASSERT_TRUE(WritePngFile((folder_.dir / "f.png").string(), image));
    ResetFileLayerForTest();
    Game_Picture p;
    p.number = 1;
    p.imageFile = "f.png";
    // A 2 x 1 division cuts the 8 x 4 image into two 4 x 4 cells.
    ASSERT_TRUE(p.LoadPictureImage(2, 1, "f.png"));
    // The handle and cells are kept so the removal can be checked against them.
    const int shared = p.imageHandle;
    const std::vector<int> sharedCells = p.cells;

    // Operation 24 stores the entry {3, 0, 0, 0, 0} and draws from a filtered copy;
    // unfilteredImage keeps the shared handle.
    p.ChangeColour(24, 0, 0, 0, 0);  // invert
    ASSERT_EQ(p.filters, (std::vector<std::vector<int>>{{3, 0, 0, 0, 0}}));
    ASSERT_NE(p.filteredImage, -1);
    EXPECT_EQ(p.unfilteredImage, shared);
    ASSERT_EQ(p.cells.size(), 2u);
    DxDrawImage(0, 0, p.cells[0], 1);
    // Inverting dark red (200, 10) gives 255 - 200 = 55 and 255 - 10 = 245.
    EXPECT_EQ(ReadScreen().At(1, 1).r, 55);
    EXPECT_EQ(ReadScreen().At(1, 1).g, 245);

    const int copy = p.filteredImage;
    // Operation 27 clears the filters, frees the copy and restores the shared handle and cells.
    p.ChangeColour(27, 0, 0, 0, 0);
    EXPECT_TRUE(p.filters.empty());
    EXPECT_EQ(p.filteredImage, -1);
    EXPECT_EQ(p.imageHandle, shared);
    EXPECT_EQ(p.cells, sharedCells);
    int w = 0, h = 0;
    // A size query on the freed copy returns -1.
    EXPECT_EQ(DxGetImageSize(copy, &w, &h), -1);
    DxDrawImage(0, 0, p.cells[0], 1);
    EXPECT_EQ(ReadScreen().At(1, 1).r, 200);
}

// Filters given before a picture has an image wait for the image its show brings; a removal takes
// them out, and a picture that cannot be filtered drops them.
TEST_F(PictureEffectsKitTest, AFilterGivenBeforeTheImageWaitsForTheShow) {
    ASSERT_TRUE(WritePngFile((folder_.dir / "f.png").string(),
                             MakeImage(4, 4, [](int, int) { return Rgba{200, 10, 10, 255}; })));
    ResetFileLayerForTest();
    // Each case gives whether the filter is removed before the show, what is shown, and the filter
    // count and copy expected afterwards.
    struct Case {
        const char* what;
        bool removed;   // op 27 before the show
        int opcode;     // 0 an image, 4 a sized picture
        const char* name;
        size_t filtersAfter;
        bool copied;
    };
    const Case cases[] = {
        {"image", false, 0, "f.png", 1, true},
        {"removed first", true, 0, "f.png", 0, false},
        {"shape", false, 4, "<SQUARE>", 0, false},
    };
    for (const Case& c : cases) {
        Game_Picture p;
        p.number = 1;
        // With no image yet, the filter is stored but no copy is made.
        p.ChangeColour(24, 0, 0, 0, 0);  // invert, with no image yet
        ASSERT_EQ(p.filters.size(), 1u) << c.what;
        EXPECT_EQ(p.filteredImage, -1) << c.what;
        if (c.removed) p.ChangeColour(27, 0, 0, 0, 0);
        // Opcode 4 shows an 8 x 8 shape and the others a 1 x 1 image from the file.
        p.ShowFromFile(ShowRecord(c.opcode == 4 ? 8 : 1, c.opcode == 4 ? 8 : 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0,
                       false), c.opcode, c.name);
        EXPECT_EQ(p.filters.size(), c.filtersAfter) << c.what;
        EXPECT_EQ(p.filteredImage != -1, c.copied) << c.what;
        if (c.opcode == 0) {
            ASSERT_EQ(p.cells.size(), 1u) << c.what;
            DxDrawImage(0, 0, p.cells[0], 1);
            EXPECT_EQ(ReadScreen().At(1, 1).r, c.copied ? 55 : 200) << c.what;
        }
        // Releasing the images between cases starts each picture from nothing.
        p.ReleaseImages();
    }

    // A picture whose file was missing takes its waiting filters when the file's image arrives.
    Game_Picture& late = g_PictureTable.pictures.emplace_back();
    late.number = 2;
    late.imageFile = "late.png";
    late.ChangeColour(24, 0, 0, 0, 0);
    ASSERT_TRUE(WritePngFile((folder_.dir / "late.png").string(),
                             MakeImage(4, 4, [](int, int) { return Rgba{200, 10, 10, 255}; })));
    ResetFileLayerForTest();
    ReloadChangedPictureImage("late.png");
    ASSERT_NE(late.filteredImage, -1);
    ASSERT_EQ(late.cells.size(), 1u);
    DxDrawImage(0, 0, late.cells[0], 1);
    EXPECT_EQ(ReadScreen().At(1, 1).r, 55);
    late.ReleaseImages();
}

TEST_F(PictureEffectsKitTest, MovieSpeedPositionAndVolume) {
    MovieClip clip;
    // Thirty 16 x 16 frames, encoded as Ogg Theora.
    for (int i = 0; i < 30; ++i) clip.frames.push_back(MakeMovieFrame(16, 16, i));
    ASSERT_TRUE(WriteBytes((folder_.dir / "m.ogv").string(), EncodeMovie(clip, MovieFormat::kOggTheora)));
    ResetFileLayerForTest();
    Game_Picture p;
    p.number = 1;
    ASSERT_TRUE(p.LoadPictureImage(1, 1, "m.ogv"));
    ASSERT_EQ(DxIsMoviePlaying(p.imageHandle), 1);

    // Operation 18 with speed 0 stops the movie and records speed 0.
    p.ChangeColour(18, 0, 0, 0, 0);
    EXPECT_EQ(DxIsMoviePlaying(p.imageHandle), 0);
    EXPECT_EQ(p.moviePlaying, 0);
    EXPECT_EQ(p.movieSpeed, 0);

    // Operation 19 seeks to 500 ms; the 40 ms tolerance allows for frame steps.
    p.ChangeColour(19, 500, 0, 0, 0);
    EXPECT_EQ(p.moviePosition, 500);
    EXPECT_NEAR(DxGetMovieTimeMs(p.imageHandle), 500, 40);

    // Operation 18 with a non-zero speed starts the movie again at that speed.
    p.ChangeColour(18, 200, 0, 0, 0);
    EXPECT_EQ(DxIsMoviePlaying(p.imageHandle), 1);
    EXPECT_EQ(p.moviePlaying, 1);
    EXPECT_EQ(p.movieSpeed, 200);

    // Operation 20 stores the volume.
    p.ChangeColour(20, 50, 0, 0, 0);
    EXPECT_EQ(p.movieVolume, 50);

    // Filters leave a movie alone.
    p.ChangeColour(24, 0, 0, 0, 0);
    // No filter entry is kept and no copy is made for a movie.
    EXPECT_TRUE(p.filters.empty());
    EXPECT_EQ(p.filteredImage, -1);
}

}  // namespace
}  // namespace dunro_test
