// The graphic cache and the uncached divided loader, on images written to a scratch data folder.
#include <filesystem>
#include <string>
#include <vector>

#include "localisation/localize.h"
#include "presentation/graphic_cache.h"
#include "services/startup_state.h"
#include "support/database_reports.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"
#include "support/movie_files.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

// The report's three lines as the log holds them.
std::string Whole(const ReportedError& r) { return r.title + "\n" + r.message + "\n" + r.hint; }
bool Has(const ReportedError& r, const std::string& text) { return Whole(r).find(text) != std::string::npos; }

// Every pixel tells where it lies: red = x, green = y, blue = the image's mark.
RgbaImage Positions(int w, int h, uint8_t mark) {
    return MakeImage(w, h, [mark](int x, int y) { return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), mark, 255}; });
}

class GraphicCacheTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ReleaseGraphicCache();
    }
    void TearDown() override {
        ReleaseGraphicCache();
        KitTest::TearDown();
    }
    void Write(const std::string& name, const RgbaImage& image) { ASSERT_TRUE(folder_.WritePng(name, image)); }
    // The pixel at (x, y) of an image handle, drawn 1:1 at the screen's origin.
    Rgba PixelOf(int handle, int x, int y) {
        DxClearScreen();
        DxDrawImage(0, 0, handle, 0);
        return Read(x, y, 1, 1).At(0, 0);
    }
    static const std::vector<int>& Entry(const std::string& name) {
        return g_GraphicCache.handles.at(static_cast<size_t>(g_GraphicCache.indexByName.at(name)));
    }
    ScratchDataFolder folder_{"graphics"};
};

TEST_F(GraphicCacheTest, CellsAreCutRowByRowFromCountsOrCellSizes) {
    Write("chips.png", Positions(256, 128, 1));
    Write("one.png", Positions(20, 10, 2));
    ASSERT_TRUE(LoadGraphic("chips.png", 32, 32, 1));
    ASSERT_TRUE(LoadGraphic("one.png", 1, 1, 0));
    EXPECT_EQ(g_GraphicCache.indexByName.at("chips.png"), 0);
    EXPECT_EQ(g_GraphicCache.indexByName.at("one.png"), 1);
    EXPECT_EQ(g_GraphicCache.names, (std::vector<std::string>{"chips.png", "one.png"}));
    EXPECT_EQ(g_GraphicCache.divisionsAcross[0], 8);
    EXPECT_EQ(g_GraphicCache.divisionsDown[0], 4);

    const std::vector<int>& chips = Entry("chips.png");
    ASSERT_EQ(chips.size(), 33u);
    int w = 0, h = 0;
    DxGetImageSize(chips[9], &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    const Rgba cell8 = PixelOf(chips[9], 0, 0);  // the second row's first cell
    EXPECT_EQ(cell8.r, 0);
    EXPECT_EQ(cell8.g, 32);

    // 1 x 1 still gets one cell: the whole image again.
    const std::vector<int>& one = Entry("one.png");
    ASSERT_EQ(one.size(), 2u);
    DxGetImageSize(one[1], &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
}

TEST_F(GraphicCacheTest, TheFirstDivisionOfANameStays) {
    Write("a.png", Positions(64, 64, 1));
    ASSERT_TRUE(LoadGraphic("a.png", 2, 2, 0));
    const std::vector<int> first = Entry("a.png");
    EXPECT_TRUE(LoadGraphic("a.png", 4, 4, 0));
    EXPECT_EQ(Entry("a.png"), first);
    EXPECT_EQ(g_GraphicCache.handles.size(), 1u);
    EXPECT_EQ(g_GraphicCache.divisionsAcross[0], 2);
    EXPECT_TRUE(LoadGraphic("", 1, 1, 0));  // no image at all is no failure
    EXPECT_EQ(g_GraphicCache.handles.size(), 1u);
}

// A cell size or count below 1 fits no cell in that direction; it must not divide by zero.
TEST_F(GraphicCacheTest, CellSizesOrCountsBelowOneGiveNoCells) {
    Write("a.png", Positions(64, 32, 1));
    Write("b.png", Positions(64, 32, 1));
    Write("c.png", Positions(64, 32, 1));
    ASSERT_TRUE(LoadGraphic("a.png", 0, 16, 1));
    ASSERT_TRUE(LoadGraphic("b.png", 16, -3, 1));
    ASSERT_TRUE(LoadGraphic("c.png", 0, 0, 0));
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        ASSERT_EQ(Entry(name).size(), 1u) << name;
        EXPECT_GT(Entry(name)[0], 0) << name;
    }
    EXPECT_EQ(g_GraphicCache.divisionsAcross[0], 0);
    EXPECT_EQ(g_GraphicCache.divisionsDown[0], 2);
    ASSERT_TRUE(ReLoadGraphic(1));  // the reload cuts with the stored counts
    EXPECT_EQ(Entry("a.png").size(), 1u);
}

TEST_F(GraphicCacheTest, FilesThatDoNotLoadAreReportedAndNotCached) {
    MovieClip clip;
    clip.frames = {MakeMovieFrame(16, 16, 0), MakeMovieFrame(16, 16, 1)};
    const std::vector<uint8_t> movie = EncodeMovie(clip, MovieFormat::kMp4);
    ASSERT_FALSE(movie.empty());
    ASSERT_TRUE(WriteBytes((folder_.dir / "x.Mp4").string(), movie));
    ASSERT_TRUE(WriteBytes((folder_.dir / "broken.png").string(), {1, 2, 3, 4}));

    DatabaseReports reports;
    EXPECT_FALSE(LoadGraphic("x.Mp4", 1, 1, 0));
    EXPECT_FALSE(LoadGraphic("broken.png", 1, 1, 0));
    EXPECT_FALSE(LoadGraphic("missing.png", 1, 1, 0));
    EXPECT_TRUE(g_GraphicCache.indexByName.empty());
    EXPECT_TRUE(g_GraphicCache.handles.empty());
    const std::vector<ReportedError> seen = reports.Take();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(Has(seen[0], LocalizeText("■LoadGraphic error:動画ファイルは読み込めません"))) << Whole(seen[0]);
    EXPECT_TRUE(Has(seen[0], "x.Mp4"));
    EXPECT_TRUE(Has(seen[1], LocalizeText("【アクセスエラー】ファイルにアクセスできませんでした。 "))) << Whole(seen[1]);
    EXPECT_TRUE(Has(seen[1], g_DataFolderPath + "broken.png"));
    EXPECT_TRUE(Has(seen[2], LocalizeText("■LoadGraphic error:以下のファイルが見つかりません"))) << Whole(seen[2]);
    EXPECT_TRUE(Has(seen[2], g_DataFolderPath + "missing.png"));

    // Nothing was cached, so the next call tries again.
    Write("missing.png", Positions(8, 8, 1));
    EXPECT_TRUE(LoadGraphic("missing.png", 1, 1, 0));
}

// Names come from events: one that leaves the game folder is a missing file, whatever the route.
TEST_F(GraphicCacheTest, NamesLeavingTheGameFolderAreMissingFiles) {
    std::filesystem::create_directory_symlink(std::filesystem::path("/etc"), folder_.dir / "etc-link");
    DatabaseReports reports;
    for (const std::string name : {"../../etc/hostname", "/etc/hostname", "etc-link/hostname"}) {
        EXPECT_FALSE(LoadGraphic(name, 1, 1, 0)) << name;
        std::vector<int> cells{7};
        EXPECT_EQ(LoadDividedGraphic(2, 2, &cells, 0, name), -1) << name;
        EXPECT_EQ(cells, std::vector<int>{7}) << name;
    }
    EXPECT_TRUE(g_GraphicCache.handles.empty());
    // Reached, the file would be reported as an image the kit cannot read, not as a missing one.
    const std::vector<ReportedError> seen = reports.Take();
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 0; i < seen.size(); i += 2) {
        EXPECT_TRUE(Has(seen[i], LocalizeText("■LoadGraphic error:以下のファイルが見つかりません"))) << Whole(seen[i]);
        EXPECT_TRUE(Has(seen[i + 1], LocalizeText("ファイル読み込みエラー"))) << Whole(seen[i + 1]);
    }
}

TEST_F(GraphicCacheTest, ASymlinkOutOfTheGameFolderIsAMissingFile) {
    const std::filesystem::path outside = std::filesystem::absolute(MakeScratchDir("outside-link")) / "secret.png";
    ASSERT_TRUE(WritePngFile(outside.string(), Positions(8, 8, 9)));
    // Out of the scratch root that the tests run in, which is the game folder.
    const std::filesystem::path target = std::filesystem::temp_directory_path() / (ScratchRoot().filename().string() + "-graphic-outside.png");
    std::filesystem::copy_file(outside, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_symlink(target, folder_.dir / "link.png");
    DatabaseReports reports;
    EXPECT_FALSE(LoadGraphic("link.png", 1, 1, 0));
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, 1, "link.png"), -1);
    EXPECT_EQ(reports.Take().size(), 1u);
    std::filesystem::remove(target);
}

TEST_F(GraphicCacheTest, ReloadIntoTheSameHandlesShowsTheNewPixels) {
    Write("a.png", Positions(32, 32, 10));
    ASSERT_TRUE(LoadGraphic("a.png", 2, 2, 0));
    const std::vector<int> before = Entry("a.png");
    Write("a.png", Positions(32, 32, 200));
    ASSERT_TRUE(ReLoadGraphic(0));
    EXPECT_EQ(Entry("a.png"), before);
    EXPECT_EQ(PixelOf(before[0], 0, 0).b, 200);
    const Rgba cell = PixelOf(before[4], 0, 0);  // the cells share the whole image's pixels
    EXPECT_EQ(cell.b, 200);
    EXPECT_EQ(cell.r, 16);
    EXPECT_EQ(cell.g, 16);
}

TEST_F(GraphicCacheTest, ReloadStopsAtTheFirstMissingNameInNameOrder) {
    // Loaded in another order than the names sort: the reload walks the names.
    Write("c.png", Positions(16, 16, 3));
    Write("a.png", Positions(16, 16, 1));
    Write("b.png", Positions(16, 16, 2));
    ASSERT_TRUE(LoadGraphic("c.png", 2, 1, 0));
    ASSERT_TRUE(LoadGraphic("a.png", 2, 1, 0));
    ASSERT_TRUE(LoadGraphic("b.png", 2, 1, 0));
    const std::vector<int> a = Entry("a.png"), b = Entry("b.png"), c = Entry("c.png");
    std::filesystem::remove(folder_.dir / "b.png");

    DatabaseReports reports;
    EXPECT_FALSE(ReLoadGraphic(1));
    const std::vector<ReportedError> seen = reports.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(Has(seen[0], "b.png")) << Whole(seen[0]);
    EXPECT_FALSE(Has(seen[0], "c.png"));

    ASSERT_EQ(Entry("a.png").size(), 3u);  // made anew and cut again
    EXPECT_NE(Entry("a.png")[0], a[0]);
    EXPECT_EQ(PixelOf(Entry("a.png")[2], 0, 0).r, 8);
    EXPECT_EQ(Entry("b.png"), b);
    EXPECT_EQ(Entry("c.png"), c);
    EXPECT_EQ(g_GraphicCache.indexByName.at("c.png"), 0);
}

TEST_F(GraphicCacheTest, DividedLoaderFillsAListOnlyForMoreThanOneCell) {
    Write("skin.png", Positions(48, 48, 5));
    std::vector<int> cells{42};
    const int image = LoadDividedGraphic(3, 3, &cells, 0, "skin.png");
    ASSERT_GT(image, 0);
    ASSERT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells[0], image);
    for (size_t i = 1; i < cells.size(); ++i) {
        int w = 0, h = 0;
        DxGetImageSize(cells[i], &w, &h);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
    }
    const Rgba centre = PixelOf(cells[5], 0, 0);
    EXPECT_EQ(centre.r, 16);
    EXPECT_EQ(centre.g, 16);
    EXPECT_TRUE(g_GraphicCache.handles.empty());  // uncached: the handles are the caller's

    std::vector<int> untouched{42};
    const int again = LoadDividedGraphic(1, 1, &untouched, 0, "skin.png");
    EXPECT_GT(again, 0);
    EXPECT_NE(again, image);
    EXPECT_EQ(untouched, std::vector<int>{42});

    DatabaseReports reports;
    EXPECT_EQ(LoadDividedGraphic(3, 3, nullptr, 1, "nothing.png"), -1);
    EXPECT_TRUE(reports.Take().empty());  // quiet
    EXPECT_EQ(LoadDividedGraphic(3, 3, nullptr, 0, "nothing.png"), -1);
    EXPECT_EQ(reports.Take().size(), 1u);
    EXPECT_EQ(LoadDividedGraphic(3, 3, nullptr, 0, ""), -1);
    EXPECT_TRUE(reports.Take().empty());
}

}  // namespace
}  // namespace dunro_test
