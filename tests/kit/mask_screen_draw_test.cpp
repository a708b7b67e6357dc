// The mask screen object: its record, its replay and masked drawing, on the kit's offscreen context.
#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "localisation/localize.h"
#include "presentation/mask_screen.h"
#include "services/startup_state.h"
#include "support/database_reports.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

// Screen scale is forced to 1 so mask bytes line up with screen pixels, unless a test sets 2
// itself. TearDown clears both the object's record and the kit's own mask screen.
class MaskScreenDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        savedScale_ = g_ScreenScale;
        g_ScreenScale = 1;
        InitGlobalMaskScreen();
    }
    void TearDown() override {
        ResetMaskScreen();
        InitGlobalMaskScreen();
        DxSetUseMaskScreen(0);
        DxDeleteMaskScreen();
        g_ScreenScale = savedScale_;
        KitTest::TearDown();
    }
    // A mask image: white (hiding) where `white` holds, black elsewhere.
    void WriteMask(const std::string& name, int w, int h, bool (*white)(int, int)) {
        ASSERT_TRUE(folder_.WritePng(name, MakeImage(w, h, [white](int x, int y) {
            const uint8_t v = white(x, y) ? 255 : 0;
            return Rgba{v, v, v, 255};
        })));
    }
    // ActiveMask gives no bytes when no mask screen exists, and the copy is then empty; the size
    // and dirty outputs are ignored.
    static std::vector<uint8_t> MaskBytes() {
        int w = 0, h = 0;
        bool dirty = false;
        const std::vector<uint8_t>* bits = kit::ActiveMask(&w, &h, &dirty);
        return bits ? *bits : std::vector<uint8_t>{};
    }
    // Reads the row-major byte at (x, y) with the screen width as the stride; 1 means hidden. at()
    // throws when there is no mask.
    static uint8_t MaskAt(int x, int y) { return MaskBytes().at(static_cast<size_t>(y) * kKitScreenW + x); }
    ScratchDataFolder folder_{"masks"};
    int savedScale_ = 1;
};

bool AllWhite(int, int) { return true; }
bool LeftHalfWhite(int x, int) { return x < 20; }
// Marks a 4-pixel white frame around a 32 x 32 image, leaving the middle black.
bool Ring(int x, int y) { return x < 4 || y < 4 || x >= 28 || y >= 28; }

// At scale 2 with centring, (100, 80) is recorded as 100 × 2 − 64 / 2 = 168 and 80 × 2 − 32 / 2 =
// 144: the position is scaled first, then moved back by half of the unscaled image size.
TEST_F(MaskScreenDrawTest, DrawsAreScaledCentredAndRecordedAfterTheFill) {
    WriteMask("a.png", 64, 32, AllWhite);
    g_ScreenScale = 2;
    MaskScreen& mask = g_MaskScreen;
    mask.Fill(1);
    EXPECT_EQ(mask.created, 1);
    mask.DrawMaskImage(100, 80, 0, 1, "a.png");
    ASSERT_EQ(mask.operations.size(), 2u);
    // A fill is recorded as an operation with no file, x -9999 and the fill value.
    EXPECT_TRUE(mask.operations[0].file.empty());
    EXPECT_EQ(mask.operations[0].x, -9999);
    EXPECT_EQ(mask.operations[0].value, 1);
    EXPECT_EQ(mask.operations[1].file, "a.png");
    EXPECT_EQ(mask.operations[1].x, 168);
    EXPECT_EQ(mask.operations[1].y, 144);
    EXPECT_EQ(mask.operations[1].mode, 0);

    // Far left is held at -9998, so no draw is taken for a fill; other modes do nothing.
    mask.DrawMaskImage(-6000, 0, 1, 0, "a.png");
    mask.DrawMaskImage(0, 0, 2, 0, "a.png");
    mask.DrawMaskImage(0, 0, -1, 0, "a.png");
    ASSERT_EQ(mask.operations.size(), 3u);
    EXPECT_EQ(mask.operations[2].x, -9998);
    EXPECT_EQ(mask.operations[2].mode, 1);

    mask.Fill(0);  // a fill restarts the record
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_EQ(mask.operations[0].value, 0);
}

// half.png is 40 x 10 with x < 20 white, so at x 10 the white half covers x 10..29 and the black
// half covers x 30..49.
TEST_F(MaskScreenDrawTest, ModesWriteTheirColourAndOtherModesTouchNothing) {
    WriteMask("half.png", 40, 10, LeftHalfWhite);
    MaskScreen& mask = g_MaskScreen;
    mask.Fill(1);
    mask.DrawMaskImage(10, 10, 0, 0, "half.png");  // black uncovers
    // Mode 0 writes only the black half, so (35, 12) is uncovered while (15, 12) keeps the fill's
    // 1.
    EXPECT_EQ(MaskAt(15, 12), 1);
    EXPECT_EQ(MaskAt(35, 12), 0);
    mask.Fill(0);
    mask.DrawMaskImage(10, 10, 1, 0, "half.png");  // white hides
    EXPECT_EQ(MaskAt(15, 12), 1);
    EXPECT_EQ(MaskAt(35, 12), 0);
    const std::vector<uint8_t> before = MaskBytes();
    mask.DrawMaskImage(70, 10, 2, 0, "half.png");
    EXPECT_EQ(MaskBytes(), before);
    EXPECT_EQ(mask.operations.size(), 2u);
}

// The record holds positions that are already scaled, so a replay at scale 2 must not double them.
// Each image is cached once by name, which leaves two entries.
TEST_F(MaskScreenDrawTest, ReplayRebuildsTheSameBytesWithoutScalingAgain) {
    WriteMask("half.png", 40, 10, LeftHalfWhite);
    WriteMask("ring.png", 32, 32, Ring);
    g_ScreenScale = 2;
    MaskScreen& mask = g_MaskScreen;
    mask.Fill(0);
    mask.DrawMaskImage(20, 15, 1, 1, "ring.png");
    mask.DrawMaskImage(5, 40, 1, 0, "half.png");
    mask.DrawMaskImage(30, 20, 0, 0, "half.png");
    const std::vector<uint8_t> before = MaskBytes();
    const std::vector<MaskScreen::Operation> record = mask.operations;
    ASSERT_EQ(record.size(), 4u);

    // The kit mask is overwritten with 1s before the replay, so equal bytes afterwards can only
    // come from the record.
    DxFillMaskScreen(1);  // what a lost device leaves does not matter
    mask.Replay();
    EXPECT_EQ(MaskBytes(), before);
    ASSERT_EQ(mask.operations.size(), record.size());
    for (size_t i = 0; i < record.size(); ++i) {
        EXPECT_EQ(mask.operations[i].x, record[i].x);
        EXPECT_EQ(mask.operations[i].y, record[i].y);
        EXPECT_EQ(mask.operations[i].file, record[i].file);
    }
    EXPECT_EQ(mask.recording, 1);
    EXPECT_EQ(mask.maskImages.size(), 2u);
}

// Once loaded, an image is drawn from its cached handle even after the file is deleted.
TEST_F(MaskScreenDrawTest, AnImageIsLoadedOnceAndAFailedNameStaysFailedUntilTheReset) {
    WriteMask("a.png", 8, 8, AllWhite);
    MaskScreen& mask = g_MaskScreen;
    mask.DrawMaskImage(0, 0, 1, 0, "a.png");
    ASSERT_EQ(mask.maskImages.size(), 1u);
    const int handle = mask.maskImages.at("a.png");
    EXPECT_GT(handle, 0);
    std::filesystem::remove(folder_.dir / "a.png");
    mask.DrawMaskImage(20, 0, 1, 0, "a.png");
    EXPECT_EQ(mask.maskImages.at("a.png"), handle);
    EXPECT_EQ(MaskAt(21, 1), 1);

    // Event names: leaving the game folder is a missing file, whatever the route.
    std::filesystem::create_directory_symlink(std::filesystem::path("/etc"), folder_.dir / "etc-link");
    const std::filesystem::path outside = std::filesystem::temp_directory_path() / (ScratchRoot().filename().string() + "-mask-outside.png");
    ASSERT_TRUE(WritePngFile(outside.string(), MakeImage(4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; })));
    std::filesystem::create_symlink(outside, folder_.dir / "link.png");
    DatabaseReports reports;
    // Parent steps, an absolute path, a directory link and a file link that lead outside the game
    // folder are all treated as missing files. Each is drawn twice but reported once and never
    // cached.
    for (const std::string name : {"../../etc/hostname", "/etc/hostname", "etc-link/hostname", "link.png"}) {
        mask.DrawMaskImage(0, 0, 1, 0, name);
        mask.DrawMaskImage(0, 0, 1, 0, name);
        EXPECT_EQ(mask.maskImages.count(name), 0u) << name;
    }
    const std::vector<ReportedError> seen = reports.Take();
    ASSERT_EQ(seen.size(), 4u);  // once per name
    EXPECT_EQ(seen[0].title, LocalizeText("■LoadGraphic error:以下のファイルが見つかりません"));
    EXPECT_EQ(seen[0].message, "../../etc/hostname");
    std::filesystem::remove(outside);

    // The reset empties the cache, keeps only a new fill in the record, clears the mask and
    // forgets failed names, so link.png is reported again.
    ResetMaskScreen();
    EXPECT_TRUE(mask.maskImages.empty());
    EXPECT_EQ(mask.operations.size(), 1u);
    EXPECT_EQ(MaskAt(21, 1), 0);
    mask.DrawMaskImage(0, 0, 1, 0, "link.png");  // tried, and reported, again after the reset
    EXPECT_EQ(reports.Take().size(), 1u);
}

// Failed draws stay in the record (fill plus three draws) and are reported once per name, two
// reports in all.
TEST_F(MaskScreenDrawTest, ARebuildTriesAFailedImageAgainWithoutReportingItAgain) {
    MaskScreen& mask = g_MaskScreen;
    DatabaseReports reports;
    mask.Fill(0);
    mask.DrawMaskImage(0, 0, 1, 0, "late.png");
    mask.DrawMaskImage(10, 0, 1, 0, "late.png");
    mask.DrawMaskImage(0, 20, 1, 0, "gone.png");
    EXPECT_EQ(reports.Take().size(), 2u);
    EXPECT_EQ(MaskAt(1, 1), 0);

    WriteMask("late.png", 8, 8, AllWhite);
    // A replay retries names that failed: late.png now loads, and both of its draws land. gone.png
    // fails again without a new report.
    mask.Replay();
    EXPECT_TRUE(reports.Take().empty());  // gone.png is still missing, and was reported already
    EXPECT_EQ(MaskAt(1, 1), 1);
    EXPECT_EQ(MaskAt(11, 1), 1);
    EXPECT_EQ(MaskAt(1, 21), 0);
    EXPECT_EQ(mask.maskImages.count("late.png"), 1u);
    EXPECT_EQ(mask.operations.size(), 4u);

    // Outside a rebuild a failed name stays failed.
    mask.DrawMaskImage(0, 20, 1, 0, "gone.png");
    EXPECT_TRUE(reports.Take().empty());
}

// The reset's own mask screen (made by the kit call, not through the object) is left alone.
TEST_F(MaskScreenDrawTest, ResetAndEnableDoNothingBeforeTheObjectCreatedTheScreen) {
    DxCreateMaskScreen();
    DxFillMaskScreen(1);
    ResetMaskScreen();
    EXPECT_TRUE(g_MaskScreen.operations.empty());
    EXPECT_EQ(MaskAt(0, 0), 1);

    EnableMaskScreen(1);
    DxDrawBox(0, 0, 10, 10, DxGetColorValue(255, 0, 0), 1);
    EXPECT_EQ(Read(5, 5, 1, 1).At(0, 0).r, 255);  // not masked

    g_MaskScreen.Fill(1);
    EnableMaskScreen(1);
    DxDrawBox(20, 0, 30, 10, DxGetColorValue(0, 255, 0), 1);
    EXPECT_EQ(Read(25, 5, 1, 1).At(0, 0).g, 0);
    // Only 1 and -1 switch masking; any other value leaves the current setting as it was.
    EnableMaskScreen(7);  // not a switch: masking stays on
    DxDrawBox(20, 0, 30, 10, DxGetColorValue(0, 255, 0), 1);
    EXPECT_EQ(Read(25, 5, 1, 1).At(0, 0).g, 0);
    EnableMaskScreen(-1);
    DxDrawBox(20, 0, 30, 10, DxGetColorValue(0, 255, 0), 1);
    EXPECT_EQ(Read(25, 5, 1, 1).At(0, 0).g, 255);
}

// The first ring goes at (40, 30) uncentred; the second is centred on (100, 60), so it covers x
// 84..115 and y 44..75. The image is drawn while masking is on, and the yellow box after masking
// is switched off.
TEST_F(MaskScreenDrawTest, AMaskedImageShowsOnlyWhereTheMaskIsClear) {
    WriteMask("ring.png", 32, 32, Ring);
    MaskScreen& mask = g_MaskScreen;
    mask.Fill(0);
    mask.DrawMaskImage(40, 30, 1, 0, "ring.png");
    mask.DrawMaskImage(100, 60, 1, 1, "ring.png");
    const int image = LoadImage(MakeImage(150, 100, [](int x, int y) {
        return Rgba{static_cast<uint8_t>(60 + x), static_cast<uint8_t>(40 + 2 * y), 160, 255};
    }));
    EnableMaskScreen(1);
    DxDrawImage(5, 10, image, 1);
    EnableMaskScreen(-1);
    DxDrawBox(0, 110, 160, 120, DxGetColorValue(255, 255, 0), 1);  // after masking stopped: whole
    EXPECT_TRUE(MatchesReference("mask_screen_masked_image", ReadScreen()));
}

}  // namespace
}  // namespace dunro_test
