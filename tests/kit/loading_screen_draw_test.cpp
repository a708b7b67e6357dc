// The loading screen drawn headless: gauge width, the additive "<LIGHT>" gauge, the fade boxes, and
// the line that names a missing image.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/files/basic_data.h"
#include "os/stop_signals.h"
#include "presentation/loading_screen.h"
#include "services/startup_state.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

class LoadingScreenDrawTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        saved_ = g_BasicData;
        g_ScreenScale = 1;
        g_ScreenWidth = kKitScreenW;
        g_ScreenHeight = kKitScreenH;
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        g_LoadingGaugeAdditive = 0;
        g_BasicData.strings.assign(12, "");
        g_BasicData.settingBytes.assign(35, 0);
        g_BasicData.settingShorts.assign(22, 0);
        g_BasicData.settingShorts[kBasicGaugeX] = 10;
        g_BasicData.settingShorts[kBasicGaugeY] = 20;
        std::filesystem::create_directories("Data/System");
        WritePngFile("Data/System/Back.png", MakeImage(kKitScreenW, kKitScreenH, [](int, int) { return Rgba{0, 0, 100, 255}; }));
        WritePngFile("Data/System/Gauge.png", MakeImage(100, 8, [](int, int) { return Rgba{100, 0, 0, 255}; }));
        WritePngFile("Data/System/White.png", MakeImage(kKitScreenW, kKitScreenH, [](int, int) { return Rgba{255, 255, 255, 255}; }));
    }
    void TearDown() override {
        DrawLoadingScreen(-999);
        g_LoadingGaugeAdditive = 0;
        g_BasicData = saved_;
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        KitTest::TearDown();
    }
    Rgba Pixel(int x, int y) { return Read(x, y, 1, 1).At(0, 0); }

    BasicData saved_;
};

TEST_F(LoadingScreenDrawTest, GaugeShowsItsShareOverTheBackground) {
    g_BasicData.strings[kBasicLoadingBackground] = "System/Back.png";
    g_BasicData.strings[kBasicLoadingGauge] = "System/Gauge.png";
    DrawLoadingScreen(-1000);
    DrawLoadingScreen(50);
    Rgba inside = Pixel(10 + 49, 24), past = Pixel(10 + 50, 24), below = Pixel(30, 30);
    EXPECT_EQ(inside.r, 100);
    EXPECT_EQ(inside.b, 0) << "alpha blending covers the background";
    EXPECT_EQ(past.r, 0);
    EXPECT_EQ(past.b, 100);
    EXPECT_EQ(below.b, 100);
}

TEST_F(LoadingScreenDrawTest, LightMarkerLoadsThePlainNameAndAddsTheGauge) {
    g_BasicData.strings[kBasicLoadingBackground] = "System/Back.png";
    g_BasicData.strings[kBasicLoadingGauge] = "System/<LIGHT>Gauge.png";
    DrawLoadingScreen(-1000);
    EXPECT_EQ(g_LoadingGaugeAdditive, 1);
    ASSERT_NE(g_LoadingImages.gauge, -1);
    DrawLoadingScreen(100);
    Rgba lit = Pixel(50, 24);
    EXPECT_EQ(lit.r, 100);
    EXPECT_EQ(lit.b, 100);
}

// Byte 33: bit 0 fades in from black, bit 1 fades out to black; without the bits no box is drawn.
TEST_F(LoadingScreenDrawTest, FadeBoxesFollowTheFadeBits) {
    g_BasicData.strings[kBasicLoadingBackground] = "System/White.png";
    DrawLoadingScreen(-1000);
    struct Case { int bits, step, red; } cases[] = {
        {1, -100, 0}, {1, -1, 253}, {0, -100, 255}, {2, 190, 26}, {1, 190, 255}, {3, 100, 255}};
    for (const Case& c : cases) {
        g_BasicData.settingBytes[kBasicLoadingFade] = static_cast<int8_t>(c.bits);
        DrawLoadingScreen(c.step);
        EXPECT_NEAR(Pixel(80, 60).r, c.red, 1) << c.bits << " " << c.step;
    }
}

// Names are taken as the file reader takes them: a "./" data folder, "%" and ":" in names and a
// step back that stays inside all load.
TEST_F(LoadingScreenDrawTest, NamesThatStayInsideTheGameFolderLoad) {
    WritePngFile("Data/System/%a:b.png", MakeImage(4, 4, [](int, int) { return Rgba{0, 0, 100, 255}; }));
    std::filesystem::create_directories("Data/Picture");
    g_DataFolderName = "./Data/";
    FixDataFolderPath();
    for (const char* name : {"System/%a:b.png", "Picture/../System/Back.png"}) {
        g_BasicData.strings[kBasicLoadingBackground] = name;
        DrawLoadingScreen(-1000);
        EXPECT_NE(g_LoadingImages.background, -1) << name;
        DrawLoadingScreen(-999);
    }
}

// Game.dat names the images, so a name that climbs out of the game folder is treated as missing even
// when the file exists there.
TEST_F(LoadingScreenDrawTest, ImagesOutsideTheGameFolderAreNotOpened) {
    const std::filesystem::path outside = std::filesystem::current_path().parent_path() / "loading_escape.png";
    WritePngFile(outside.string(), MakeImage(4, 4, [](int, int) { return Rgba{255, 0, 0, 255}; }));
    g_BasicData.strings[kBasicLoadingBackground] = "../../loading_escape.png";
    testing::internal::CaptureStderr();
    DrawLoadingScreen(-1000);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_LoadingImages.background, -1);
    EXPECT_EQ(g_LoadingImageSizes[0], 0);
    std::filesystem::remove(outside);
}

// A missing image is named on the screen; one whose read a stop cut short is there, and the program
// is ending: nothing is said of it. The message lies below the test screen, so both draw on a larger
// target. A stop is final for the process, so this runs in a child.
TEST_F(LoadingScreenDrawTest, AnImageReadCutByAStopIsNotNamedMissing) {
    // More than one piece of a read, so that the stop cuts it.
    ASSERT_TRUE(WriteBytes("Data/System/Big.png", std::vector<uint8_t>(size_t{3} << 20, 0x78)));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int target = DxCreateRenderTarget(320, 240, 0);
            const auto said = [&](const char* name) {
                g_BasicData.strings[kBasicLoadingBackground] = name;
                DxSetDrawTarget(target);
                DxClearDrawTarget();
                DrawLoadingScreen(-1000);
                DxSetDrawTarget(target);
                const RgbaImage text = Read(0, 110, 320, 40);
                DrawLoadingScreen(-999);
                for (size_t i = 0; i < text.px.size(); i += 4) {
                    if (text.px[i] > 128) return true;
                }
                return false;
            };
            InstallStopSignalHandlers();
            raise(SIGTERM);
            const bool cutSaid = said("System/Big.png");
            const bool cut = StopCutARead();
            // Nothing to cut: named, stop or not.
            const bool missingSaid = said("System/Missing.png");
            std::_Exit(target <= 0 ? 4 : !cut ? 3 : cutSaid ? 1 : !missingSaid ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dunro_test
