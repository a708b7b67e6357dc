// Every kit reader of a game file names its bound: a file of a few GiB under a picture's, a movie's,
// a mask's, a sound's or a font's name is refused as an unreadable file is, before a byte of it is
// read.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/kit_fixture.h"
#include "support/memory_limit.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kHugeFile = int64_t{3} << 30;

class GameFileBoundsTest : public KitTest {
protected:
    void TearDown() override {
        DxRemoveAllFontFiles();
        KitTest::TearDown();
    }
};

TEST_F(GameFileBoundsTest, AHugeFileIsRefusedByEveryKitReader) {
    // A real font at its head, so that only the bound refuses it: FreeType would take it.
    std::ifstream font("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
    const std::string fontHead((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    ASSERT_GT(fontHead.size(), 1000u);
    const struct Case {
        const char* name;
        std::string head;
        std::function<bool()> refused;
    } cases[] = {
        {"Huge.png", "\x89PNG\r\n\x1a\n", [] { return DxLoadImageFile("Huge.png") == -1; }},
        {"Huge.ogv", "OggS", [] { return DxLoadImageFile("Huge.ogv") == -1; }},
        {"HugeMask.png", "\x89PNG\r\n\x1a\n", [] { return DxLoadMask("HugeMask.png") == -1; }},
        {"HugeRule.png", "\x89PNG\r\n\x1a\n", [] { return DxLoadBlendImage("HugeRule.png") == -1; }},
        {"Huge.wav", "RIFF", [] { return DxLoadSoundFileStreamed("Huge.wav") == -1; }},
        {"Huge.ttf", fontHead, [] { return DxAddFontFile("Huge.ttf") == -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(c.name, std::ios::binary);
            out << c.head;
        }
        fs::resize_file(c.name, kHugeFile);
        EXPECT_TRUE(RefusesUnread(c.name, c.refused)) << "read, or not refused";
        fs::remove(c.name);
    }
}

}  // namespace
}  // namespace dunro_test
