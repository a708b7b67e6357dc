/*
 * Opens the kit once per process as a gtest global environment. Before each KitTest it resets
 * drawing state to the defaults on a cleared screen; after each one it deletes every image and
 * mask and checks that no environment variable name appeared or vanished since the kit started. It
 * also reads back draw-target pixels and compares them with PNG references, or writes those
 * references when DUNRO_UPDATE_REFERENCES is "1".
 */
#include "support/kit_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch.h"

namespace dunro_test {
namespace {

// The names in the environment.
std::vector<std::string> EnvironmentNames() {
    std::vector<std::string> names;
    // Each environ entry has the form "NAME=value"; cutting at '=' keeps the name, and an entry
    // with no '=' is kept whole.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        names.emplace_back(text.substr(0, text.find('=')));
    }
    // Sorted because std::set_difference in NamesChanged needs sorted ranges.
    std::sort(names.begin(), names.end());
    return names;
}

// The names added (+) and taken away (-) since `before`, or "" when none.
std::string NamesChanged(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    std::vector<std::string> added;
    std::vector<std::string> taken;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(taken));
    std::string changed;
    // With before {A,B} and now {B,C}, the result is " +C -A".
    for (const std::string& name : added) changed += " +" + name;
    for (const std::string& name : taken) changed += " -" + name;
    return changed;
}

// The environment's names once the kit's threads run. A test that adds or takes away a variable then
// moves the environment's list under any of them reading it (the audio thread reads SDL's hints there
// as it starts): such a variable is set before the kit starts. Looked at as each kit test ends, so a
// variable added and taken away again within one test goes unseen.
std::vector<std::string> g_namesWhileTheKitRuns;

class KitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        DxSetScreenMode(kKitScreenW, kKitScreenH, 32, 60);
        // If this assertion fails, SetUp returns here and no snapshot of names is taken.
        ASSERT_EQ(DxInitialise(), 0) << "the kit did not open an offscreen OpenGL 3.3 context";
        g_namesWhileTheKitRuns = EnvironmentNames();
    }
    void TearDown() override { DxShutdown(); }
};

}  // namespace

// gtest takes ownership of the environment and deletes it.
void RegisterKitEnvironment() { ::testing::AddGlobalTestEnvironment(new KitEnvironment); }

void KitTest::SetUp() {
    DxSetDrawTarget(kDxScreen);
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);
    DxSetScaleFilter(0);
    DxSetUseMaskScreen(0);
    // The mask is both disabled and deleted, so a mask from an earlier test cannot clip this one.
    DxDeleteMaskScreen();
    DxClearScreen();
}

void KitTest::TearDown() {
    DxDeleteAllImages();
    DxDeleteAllSoftImages();
    DxDeleteAllMasks();
    // The comparison is against the snapshot taken when the kit started, not at the start of this
    // test, so a change left behind by any earlier test keeps failing.
    EXPECT_EQ(NamesChanged(g_namesWhileTheKitRuns, EnvironmentNames()), "")
        << "the environment's names changed while the kit's threads ran";
}

int KitTest::LoadImage(const RgbaImage& img, bool withAlpha) {
    std::vector<uint8_t> png = EncodePng(img, withAlpha);
    // The pixels go through the kit's image decoder just as a file would. If encoding failed, an
    // empty buffer of size 0 is passed on.
    return DxCreateImageFromMemory(png.data(), static_cast<int>(png.size()));
}

RgbaImage KitTest::Read(int x, int y, int w, int h) {
    RgbaImage out;
    out.w = w;
    out.h = h;
    // The buffer is sized before reading. If the read fails, the expectation records it and the
    // returned pixels stay zero.
    out.px.resize(static_cast<size_t>(w) * h * 4);
    EXPECT_EQ(DxReadDrawTargetPixels(x, y, w, h, out.px.data()), 0);
    return out;
}

::testing::AssertionResult MatchesReference(const std::string& name, const RgbaImage& actual, int tolerance) {
    // References live next to the test data folder, under its parent's kit/reference.
    std::filesystem::path path = std::filesystem::path(DUNRO_TEST_DATA_DIR).parent_path() / "kit" / "reference" /
                                 (name + ".png");
    const char* update = std::getenv("DUNRO_UPDATE_REFERENCES");
    // Only the exact value "1" switches to writing, and then the write's success is returned with
    // no comparison.
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        if (!WritePngFile(path.string(), actual)) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    RgbaImage expected;
    if (!DecodePngFile(path.string(), expected)) {
        return ::testing::AssertionFailure() << "missing reference " << path
                                             << " (make it with DUNRO_UPDATE_REFERENCES=1 and review it)";
    }
    if (expected.w != actual.w || expected.h != actual.h) {
        return ::testing::AssertionFailure() << name << ": size " << actual.w << "x" << actual.h << ", reference "
                                             << expected.w << "x" << expected.h;
    }
    int bad = 0, worst = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < actual.h; ++y) {
        for (int x = 0; x < actual.w; ++x) {
            Rgba a = actual.At(x, y), e = expected.At(x, y);
            // A pixel's difference is its largest channel difference: actual (10,20,30,255)
            // against reference (12,20,30,255) gives 2, which exceeds the default tolerance of 1.
            int d = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b), std::abs(a.a - e.a)});
            if (d > tolerance) {
                // Records the first differing pixel in row order, while bad keeps counting all of
                // them.
                if (bad++ == 0) {
                    firstX = x;
                    firstY = y;
                }
                worst = std::max(worst, d);
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    // The actual image is saved to the temp folder for inspection; whether that write succeeds
    // does not change the failure.
    std::filesystem::path dump = GivenTempFolder() / "dunro-actual";
    std::filesystem::create_directories(dump);
    WritePngFile((dump / (name + ".png")).string(), actual);
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ (worst " << worst << ", first at "
                                         << firstX << "," << firstY << "); actual image in " << dump;
}

}  // namespace dunro_test
