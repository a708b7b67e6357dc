// A whole-program run whose auto-start common event shows pictures of every source through the
// picture command, moves and turns them after a delay, applies effects through the effect command
// and writes a picture's file name, read two ways, to a file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"
#include "support/picture_fixtures.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kStr = 3000000;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;

// The picture command's operation word.
constexpr int32_t kMove = 1;
constexpr int32_t Source(int s) { return s << 4; }
constexpr int32_t kRelative = 1 << 16;
constexpr int32_t kCorners = 1 << 26;
constexpr int32_t kTiledFrame = 1 << 27;

// Shots while nothing changes: a late frame that skips its draw would otherwise shift what they show.
// The shows and the first effects run on the event's first frame; the delayed moves run from about
// frame 60 to 90 and the tone change of the second phase ends before frame 110.
constexpr int kShownFrame = 40;
constexpr int kMovedFrame = 150;

struct Picture {
    int32_t word = 0;
    int32_t number = 0;
    int32_t frames = 0;
    int32_t across = 1, down = 1;  // a sized picture's width and height
    int32_t x = 0, y = 0;
    int32_t zoom = 100;
    int32_t angle = 0;
    int32_t delay = 0;
    std::array<int32_t, 6> corners{};  // top right, bottom left, bottom right
    int32_t colour = 0x646464;         // red, green, blue percent, 100 unchanged
};

// Command 150 with every argument stored, so the colour, delay and corners are read.
EventCommand PictureCommand(const Picture& p, const std::string& text = "") {
    std::vector<int32_t> args(26, 0);
    args[0] = 150;
    args[1] = p.word;
    args[2] = p.number;
    args[3] = p.frames;
    args[4] = p.across;
    args[5] = p.down;
    args[6] = 1;    // cell
    args[7] = 255;  // opacity
    args[8] = p.x;
    args[9] = p.y;
    args[10] = p.zoom;
    args[11] = p.angle;
    args[13] = p.colour;
    args[14] = p.delay;
    args[15] = p.number;
    for (size_t i = 0; i < p.corners.size(); ++i) args[20 + i] = p.corners[i];
    return MakeEventCommand(args, {text});
}

// Command 290 on pictures first..last: effect `kind` with three values over `frames`.
EventCommand PictureEffect(int kind, int32_t first, int32_t last, std::array<int32_t, 3> v, int32_t frames = 0) {
    return Cmd(290, {kind << 4, frames, first, last, v[0], v[1], v[2]});
}

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PictureCommandE2eTest, ShownMovedAndChangedPicturesMatchTheirReferences) {
    const Commands list{
        // 0: a navy square over the whole screen, so the shots show the pictures and not the map;
        // 1: the sprite image tripled; 2: a text; 3: a circle 100 pixels wide; 4: a window frame
        // tiled over 200 x 120; 5: the sprite laid into four corners.
        PictureCommand({.word = Source(3), .across = 640, .down = 480, .colour = 20 << 16 | 20 << 8 | 50}, "<SQUARE>"),
        PictureCommand({.number = 1, .x = 40, .y = 40, .zoom = 300}, kFixtureImage),
        PictureCommand({.word = Source(2), .number = 2, .x = 380, .y = 40}, "Dunro pictures"),
        PictureCommand({.word = Source(3), .number = 3, .across = 100, .down = 100, .x = 60, .y = 220}, "<CIRCLE>"),
        PictureCommand({.word = Source(3) | kTiledFrame, .number = 4, .across = 200, .down = 120, .x = 220, .y = 210},
                       kFixtureFrame),
        PictureCommand({.word = kCorners, .number = 5, .x = 470, .y = 220, .corners = {620, 250, 480, 390, 600, 410}},
                       kFixtureImage),
        // Effects at once: picture 1 inverted, picture 5 without green and blue, picture 4 half seen.
        PictureEffect(24, 1, 1, {0, 0, 0}),
        PictureEffect(1, 5, 5, {0, -100, -100}),
        PictureEffect(14, 4, 4, {-128, 0, 0}),
        // After 60 frames: picture 1 moves and turns over 30 frames, the text drops by 60 and turns back.
        PictureCommand({.word = kMove, .number = 1, .frames = 30, .x = 220, .y = 110, .zoom = 300,
                        .angle = 300, .delay = 60}),
        PictureCommand({.word = kMove | kRelative, .number = 2, .frames = 30, .y = 60, .angle = -150, .delay = 60}),
        Cmd(180, {80}),
        // The circle takes a blue tone over 20 frames.
        PictureEffect(1, 3, 3, {-100, -100, 0}, 20),
        Cmd(180, {90}),
        // "\pic[1]" and the file-name query both name picture 1's file.
        Cmd(122, {kStr + 1, 0, 0}, {"\\pic[1],"}),
        Cmd(122, {kStr + 2, kReadFile, 0}, {"<<GET_FILENAME_FROM_PICTURE>>1"}),
        Cmd(122, {kStr + 1, 0x100 | 1, kStr + 2}, {""}),
        Cmd(122, {kStr + 1, kWriteFile, 0}, {"names.txt"}),
        Cmd(175),
    };
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Pictures", list)};
    options.dataFiles = {{kFixtureImage, Bytes(EncodePng(FixtureSpriteImage()))},
                         {kFixtureFrame, Bytes(EncodePng(FixtureFrameImage()))}};
    const fs::path dir = MakeScratchDir("picture_command_e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    const std::string shots = "DUNRO_TEST_SCREENSHOTS=" + std::to_string(kShownFrame) + "=shown.png," +
                              std::to_string(kMovedFrame) + "=moved.png ";
    ExpectCleanEnd(dir, RunGame(dir, shots));
    EXPECT_EQ(ReadAll(dir / "names.txt"), std::string(kFixtureImage) + "," + kFixtureImage);
    for (const char* name : {"shown", "moved"}) {
        SCOPED_TRACE(name);
        RgbaImage shot;
        ASSERT_TRUE(DecodePngFile((dir / (std::string(name) + ".png")).string(), shot));
        EXPECT_TRUE(MatchesReference(std::string("e2e_picture_command_") + name, shot, 1));
    }
}

}  // namespace
}  // namespace dunro_test
