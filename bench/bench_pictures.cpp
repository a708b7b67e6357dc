// A frame of pictures: 1,000 pictures, 250 in each number layer, on four 64x64 images cut 2 x 2,
// every one turning (a full turn over 120 frames, restarted), zoomed 50-150 % and 128-255 opaque.
// One iteration is one frame: the pictures' update and the four layers drawn at 640 x 480.
// BM_PictureCommandFrame builds a like table through the picture commands instead: four PNG files
// read through the file layer, shown and turned by the show and move operations, and every tenth
// picture also pulsing its zoom and blinking, so the effect step and evaluation are in the frame.
//   cpu_us_per_frame: thread CPU time of the update and of issuing the draws, the frame's last batch too
//   frame_ms: the whole frame including the GPU finishing it (llvmpipe when there is no GPU)
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "drawn_frames.h"
#include "kit/kit.h"
#include "kit_start.h"
#include "os/game_folder.h"
#include "presentation/picture_change.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"

namespace {

std::vector<uint8_t> ImagePixels(int seed) {
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (int i = 0; i < 64 * 64; ++i) {
        uint8_t* p = &rgba[static_cast<size_t>(i) * 4];
        p[0] = static_cast<uint8_t>(i / 64 * 4 + seed * 60);
        p[1] = static_cast<uint8_t>(i % 64 * 4);
        p[2] = static_cast<uint8_t>(200 - seed * 40);
        p[3] = static_cast<uint8_t>(160 + (i % 64));
    }
    return rgba;
}

png_image ImageHeader() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 64;
    image.height = 64;
    image.format = PNG_FORMAT_RGBA;
    return image;
}

int MakeImage(int seed) {
    const std::vector<uint8_t> rgba = ImagePixels(seed);
    png_image image = ImageHeader();
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return -1;
    return DxCreateImageFromMemory(png.data(), static_cast<int>(size));
}

// One frame: the pictures' update and the four layers. Setting the target draws the batches the kit
// still holds, so the frame's time has every draw in it and not just those a later batch pushed out.
void DrawPictureFrame() {
    DxClearScreen();
    UpdatePictures();
    for (int layer = -2; layer <= 1; ++layer) DrawPictureLayer(layer);
    DxSetDrawTarget(kDxScreen);
}
void StartTurn(Game_Picture& p) {
    p.angleStart = p.angle % 3600;
    p.angle = p.angleStart + 3600;
    p.duration = 120;
    p.framesLeft = 120;
}

// Every picture shows one cell of one of the images; blendOf gives each picture's blend mode.
void FillTable(const std::vector<std::vector<int>>& images, int (*blendOf)(int index, int number)) {
    g_PictureTable.Clear(false);
    const int firstOfLayer[] = {-100249, -99999, 0, 100000};
    for (int layer = 0; layer < 4; ++layer) {
        for (int k = 0; k < 250; ++k) {
            const int i = layer * 250 + k;
            Game_Picture p;
            p.number = firstOfLayer[layer] + k;
            p.imageFile = "bench.png";
            p.blank = false;
            const std::vector<int>& image = images[static_cast<size_t>(i % 4)];
            p.imageHandle = image[0];
            p.cells.assign(image.begin() + 1, image.end());
            p.cellWidth = p.previousCellWidth = 32;
            p.cellHeight = p.previousCellHeight = 32;
            p.divX = p.divY = 2;
            p.pattern = p.patternStart = 1 + i % 4;
            p.anchor = p.anchorStart = 1;
            p.x = p.xStart = (i * 37) % 640;
            p.y = p.yStart = (i * 53) % 480;
            p.zoomX = p.zoomY = 50 + (i * 7) % 101;
            p.zoomXStart = p.zoomYStart = 150 - (i * 7) % 101;
            p.opacity = 128 + (i * 11) % 128;
            p.opacityStart = 255;
            p.blendMode = p.blendModeStart = blendOf(i, p.number);
            p.angle = (i * 90) % 3600;
            StartTurn(p);
            p.framesLeft = i % 120;  // spread the restarts over the frames
            g_PictureTable.pictures.push_back(p);
        }
    }
}

void RunFrames(benchmark::State& state) {
    std::vector<std::vector<int>> images;
    for (int seed = 0; seed < 4; ++seed) {
        const int image = MakeImage(seed);
        if (image == -1) {
            state.SkipWithError("image could not be made");
            return;
        }
        std::vector<int> handles{image};
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) handles.push_back(DxCreateSubImage(c * 32, r * 32, 32, 32, image));
        }
        images.push_back(handles);
    }
    FillTable(images, state.range(0) == 0 ? [](int, int number) { return (number / 10 % 5 + 5) % 5; }
                                          : [](int index, int) { return index % 5; });
    bench_frames::RunDrawnFrames(
        state, 120,
        [] {
            for (Game_Picture& p : g_PictureTable.pictures) {
                if (p.framesLeft < 0) StartTurn(p);
            }
        },
        DrawPictureFrame);
    g_PictureTable.Clear(false);
    for (const std::vector<int>& handles : images) {
        for (int h : handles) DxDeleteHandle(h);
    }
}

// 0: the blend mode changes every tenth number; 1: it changes from one picture to the next.
BENCHMARK(RunFrames)->Name("BM_PictureFrame")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int kNeutralColour = 100 * 65536 + 100 * 256 + 100;
constexpr int kFirstOfLayer[] = {-100249, -99999, 0, 100000};

int PictureNumber(int index) { return kFirstOfLayer[index / 250] + index % 250; }
int ZoomA(int index) { return 50 + (index * 7) % 101; }
int ZoomB(int index) { return 150 - (index * 7) % 101; }

// A game folder of its own in the temporary directory while the case runs, so the pictures' files
// come through the file layer as a game's would.
class PictureDataFolder {
public:
    bool Make() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dunro-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        root_ = pattern;
        std::filesystem::create_directories(root_ / "data");
        for (int seed = 0; seed < 4; ++seed) {
            const std::vector<uint8_t> rgba = ImagePixels(seed);
            png_image image = ImageHeader();
            const std::string path = (root_ / "data" / FileName(seed)).string();
            if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) return false;
        }
        savedStart_ = GetExeFolder();
        savedGame_ = g_GameFolder;
        SetGameFolderForTest(root_.string() + "/");
        savedName_ = g_DataFolderName;
        savedPath_ = g_DataFolderPath;
        g_DataFolderName = g_DataFolderPath = "data/";
        ResetFileLayerForTest();
        entered_ = true;
        return true;
    }
    ~PictureDataFolder() {
        if (entered_) {
            g_DataFolderName = savedName_;
            g_DataFolderPath = savedPath_;
            SetGameFolderForTest(savedStart_);
            g_GameFolder = savedGame_;
            ResetFileLayerForTest();
        }
        if (!root_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }
    static std::string FileName(int seed) { return "bench" + std::to_string(seed) + ".png"; }

private:
    std::filesystem::path root_;
    std::string savedStart_, savedGame_, savedName_, savedPath_;
    bool entered_ = false;
};

// Another turn once the last one ended, zooming back towards the other size.
void RestartTurns() {
    using picture_change::kKeep;
    for (size_t i = 0; i < g_PictureTable.pictures.size(); ++i) {
        const Game_Picture& p = g_PictureTable.pictures[i];
        if (p.framesLeft >= 0) continue;
        const int index = static_cast<int>(i);
        const int zoom = p.zoomX == ZoomA(index) ? ZoomB(index) : ZoomA(index);
        PictureMove move;
        move.x = static_cast<int>(p.x);
        move.y = static_cast<int>(p.y);
        move.pattern = move.opacity = kKeep;
        move.blend = picture_change::kKeepBlend;
        move.duration = 120;
        move.zoomX = move.zoomY = zoom;
        move.angle = p.angle + 3600;
        move.colour = picture_change::kKeepColour;
        MovePictures(p.number, p.number, move);
    }
}

void RunCommandFrames(benchmark::State& state) {
    PictureDataFolder folder;
    if (!folder.Make()) {
        state.SkipWithError("the picture files could not be written");
        return;
    }
    using picture_change::kKeep;
    g_PictureTable.Clear(true);
    for (int i = 0; i < 1000; ++i) {
        const int number = PictureNumber(i);
        PictureShow show;
        show.divX = show.divY = 2;
        show.x = (i * 37) % 640;
        show.y = (i * 53) % 480;
        show.pattern = 1 + i % 4;
        show.blendFlags = (number / 10 % 5 + 5) % 5;
        show.zoomX = show.zoomY = ZoomB(i);
        show.angle = (i * 90) % 3600;
        show.anchor = 1;
        show.colour = kNeutralColour;
        ShowPicturesFromFile(number, number, PictureDataFolder::FileName(i % 4), show, false);
        // The first turns end on different frames, so restarts spread over the frames.
        PictureMove move;
        move.x = (i * 37) % 640;
        move.y = (i * 53) % 480;
        move.pattern = kKeep;
        move.opacity = 128 + (i * 11) % 128;
        move.blend = picture_change::kKeepBlend;
        move.duration = 1 + i % 120;
        move.zoomX = move.zoomY = ZoomA(i);
        move.angle = (i * 90) % 3600 + 3600;
        move.colour = picture_change::kKeepColour;
        MovePictures(number, number, move);
        if (i % 10 == 0) {
            ChangePicturesColour(number, number, 7, 30, 30, 10, 20);
            ChangePicturesColour(number, number, 5, 150, 150, 200, 15);
        }
    }
    if (g_PictureTable.Count() != 1000 || g_PictureTable.At(0).imageHandle <= 0 ||
        g_PictureTable.At(0).cells.size() != 4 || g_PictureTable.At(0).blinkFrames == 0 ||
        g_PictureTable.At(0).zoomPulseHalf == 0) {
        state.SkipWithError("the shows did not load the pictures");
        g_PictureTable.Clear(true);
        return;
    }
    bench_frames::RunDrawnFrames(state, 120, RestartTurns, DrawPictureFrame);
    g_PictureTable.Clear(true);
}

BENCHMARK(RunCommandFrames)->Name("BM_PictureCommandFrame")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    g_ScreenScale = 1;
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    g_FrameStep = 1;
    DxSetScreenMode(640, 480, 32, 60);
    if (!bench_kit::Start(argv[0])) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DxShutdown();
    return 0;
}
