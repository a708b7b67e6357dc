// A frame of the map: a 40 x 30 map of 32-pixel tiles whose three layers are animated autotiles (some
// above characters by row, some above everything, some bushes), 200 characters of one sheet (half of
// them walking; some with a shadow, on a bush, tinted or masked), a far view and an additive fog.
// One iteration is one frame: the map scene's DrawMap and the present, at 640 x 480.
//   items_per_second: frames per CPU second of the drawing thread
//   cpu_us_per_frame: thread CPU time of issuing the frame
//   frame_ms: the whole frame including the GPU finishing it (llvmpipe when there is no GPU)
// BM_DemoMapFrame: the demo game's village as a player sees it while talking: its tiles and
// animated water, the player, a follower and the villager, the sign, a message in its window and a
// picture; one iteration draws the frame as the map scene does (map, pictures, window) and presents
// it. The goal is under 2 ms of CPU of the drawing thread (cpu_us_per_frame < 2000). Only the water's
// frames change the picture (every 20th frame): the others draw what the window shows, so the kit
// neither draws nor presents them (presents_per_frame).
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/map_scene.h"
#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "drawn_frames.h"
#include "kit/kit.h"
#include "kit_start.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/game_folder.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/picture_table.h"
#include "presentation/text_codes.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/showcase_game.h"

namespace {

constexpr int T = 32;
constexpr int kMapW = 40;
constexpr int kMapH = 30;
constexpr int kCharacters = 200;
constexpr int kEmpty = 100000;
// Autotile numbers 2..5 sit in slots 0..3; their chip index is the number - 1.
constexpr int kGround = 200000, kRowObject = 300000, kRoof = 400000, kBush = 500000;

struct Rgba {
    uint8_t r, g, b, a;
};

bool WritePng(const std::string& path, int w, int h, const std::function<Rgba(int, int)>& pixel) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba p = pixel(x, y);
            uint8_t* q = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            q[0] = p.r;
            q[1] = p.g;
            q[2] = p.b;
            q[3] = p.a;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Four frames of half-tile cells over five rows; alpha 0 around the objects that are not ground.
bool WriteAutotile(const std::string& path, int seed, bool holes) {
    return WritePng(path, 4 * T, 5 * T, [=](int x, int y) {
        const int cx = x % (T / 2), cy = y % (T / 2);
        const bool rim = cx == 0 || cy == 0;
        const uint8_t a = holes && (cx + cy) % 5 == 0 ? 0 : 255;
        return Rgba{static_cast<uint8_t>(40 * seed + x), static_cast<uint8_t>(rim ? 30 : 90 + y / 2),
                    static_cast<uint8_t>(200 - 30 * seed), a};
    });
}

bool WriteData(const std::string& dir) {
    bool ok = WritePng(dir + "tiles.png", 8 * T, 4 * T, [](int x, int y) {
        return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 80, 255};
    });
    ok = ok && WriteAutotile(dir + "ground.png", 0, false) && WriteAutotile(dir + "object.png", 1, true) &&
         WriteAutotile(dir + "roof.png", 2, true) && WriteAutotile(dir + "bush.png", 3, true);
    // 3 patterns x 2 halves by 4 directions of 32 x 48 cells.
    ok = ok && WritePng(dir + "figures.png", 6 * T, 4 * 48, [](int x, int y) {
        const int cx = x % T, cy = y % 48;
        if (cx < 6 || cx > 25 || cy < 8) return Rgba{0, 0, 0, 0};
        return Rgba{static_cast<uint8_t>(60 + 30 * (x / T)), static_cast<uint8_t>(50 * (y / 48)), 120, 255};
    });
    ok = ok && WritePng(dir + "shadow.png", 6 * T, 4 * 16, [](int x, int y) {
        const int dx = x % T - 16, dy = y % 16 - 8;
        return dx * dx + 4 * dy * dy <= 196 ? Rgba{0, 0, 0, 140} : Rgba{0, 0, 0, 0};
    });
    ok = ok && WritePng(dir + "far.png", 640, 480, [](int x, int y) {
        return ((x + y) / 24) % 2 == 0 ? Rgba{30, 60, 160, 255} : Rgba{20, 120, 60, 255};
    });
    ok = ok && WritePng(dir + "fog.png", 640, 480, [](int x, int y) {
        const int dx = x % 80 - 40, dy = y % 60 - 30;
        const int d2 = dx * dx + dy * dy;
        return Rgba{200, 180, 120, static_cast<uint8_t>(d2 >= 900 ? 0 : 255 - d2 * 255 / 900)};
    });
    return ok;
}

void BuildMap() {
    g_Map = Game_Map();
    g_Map.mapId = 0;
    g_Map.zoomTween[10] = 100;
    g_Map.mapData.info.width = kMapW;
    g_Map.mapData.info.height = kMapH;
    g_Map.mapData.layers.assign(static_cast<size_t>(3 * kMapW * kMapH), kEmpty);
    g_Map.chipAttributes.assign(32 + 32, 0);
    g_Map.chipAttributes[2] = kChipRowPriority;
    g_Map.chipAttributes[3] = kChipStar;
    g_Map.chipAttributes[4] = kChipBush;
    g_Map.tilesetImageName = "tiles.png";
    g_Map.autotileNames[0] = "ground.png";
    g_Map.autotileNames[1] = "object.png";
    g_Map.autotileNames[2] = "roof.png";
    g_Map.autotileNames[3] = "bush.png";
    for (int x = 0; x < kMapW; ++x) {
        for (int y = 0; y < kMapH; ++y) {
            const int digits = (x % 4) * 1000 + (y % 4) * 100 + ((x + y) % 4) * 10 + (x * y) % 4;
            g_Map.mapData.Cell(0, x, y) = ((x * 7 + y * 3) % 5 == 0 ? kBush : kGround) + digits;
            if ((x + y) % 2 == 0) g_Map.mapData.Cell(1, x, y) = kRowObject + digits;
            if (x % 2 == 0 && y % 2 == 0) g_Map.mapData.Cell(2, x, y) = kRoof + digits;
        }
    }
    // The view sits in the middle of the map.
    g_Map.scrollX = 10 * T * 4;
    g_Map.scrollY = 7 * T * 4;
}

// Character i stands (or walks) somewhere in view; every other one walks, every fifth has a shadow,
// every seventh is tinted and every eleventh masked. Bushes come from the map.
void SetUpCharacter(Game_Character& c, int i) {
    c.SetCharaChipFile("figures.png");
    c.x = 2 * (10 + i % 20);
    c.y = 2 * (7 + (i / 20) * 3 / 2);
    c.realX = c.x * T * 2;
    c.realY = c.y * T * 2;
    c.direction = static_cast<int16_t>(2 + 2 * (i % 4));
    c.extraBytes = {static_cast<uint8_t>(i % 5 == 0 ? 0 : 255)};
    if (i % 5 == 0) c.height = 6;
    if (i % 2 == 1) c.animateInPlace = 1;
    if (i % 7 == 0) {
        c.SetTone((50 << 16) + (100 << 8) + 180, 10);
        c.opacity = 200;
    }
    if (i % 11 == 0) c.masked = 1;
}

// Walkers step their pattern every eighth frame and move one pixel a frame along their row.
void StepWalkers(int64_t frame) {
    const int16_t patterns[4] = {0, 1, 2, 1};
    auto step = [&](Game_Character& c, int i) {
        if (i % 2 == 0) return;
        c.pattern = patterns[(frame / 8 + i) % 4];
        c.realX = (10 * T * 4) + static_cast<int32_t>((int64_t{i} * 97 + frame * 4) % (20 * T * 4));
        c.x = c.realX / (T * 2);
    };
    step(g_Player, 0);
    for (size_t i = 0; i < g_Map.events.size(); ++i) step(g_Map.events[i], static_cast<int>(i) + 1);
}

// Leaves the map world as a fresh process has it, so the next case starts from nothing.
void ResetMapWorld() {
    g_Map = Game_Map();
    g_Player = Game_Player();
    g_GameState = GameState();
    g_SystemState = SystemState();
    g_SystemDb = Database();
    ReleaseGraphicCache();
}

void MapFrame(benchmark::State& state) {
    char dirTemplate[] = "/tmp/bench_map_draw_XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // The file layer only opens names inside the game folder: the scratch folder is the game's.
    const std::string root = std::string(dirTemplate) + "/";
    const std::string dir = root + "Data/";
    std::filesystem::create_directories(dir);
    if (!WriteData(dir)) {
        state.SkipWithError("images could not be written");
        std::filesystem::remove_all(dirTemplate);
        return;
    }
    const std::string savedStart = GetExeFolder(), savedGame = g_GameFolder;
    const std::string savedName = g_DataFolderName, savedPath = g_DataFolderPath;
    SetGameFolderForTest(root);
    g_DataFolderName = g_DataFolderPath = "Data/";
    ResetFileLayerForTest();
    ReleaseGraphicCache();
    g_BasicData.SetDefaults();
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    g_SystemState = SystemState();
    g_SystemDb = Database();
    g_SystemDb.types.resize(10);
    g_SystemDb.types[9].rows[0].SetStrings({"shadow.png"});
    g_SystemState.farView[0] = -2;
    g_SystemState.farViewFile = "far.png";
    g_SystemState.farView[1] = 8 * 3;
    g_SystemState.farView[2] = 8 * 1;
    g_SystemState.fog[0] = -2;
    g_SystemState.fogFile = "fog.png";
    g_SystemState.fog[1] = 8 * 2;
    g_SystemState.fog[2] = -8;
    g_SystemState.fog[3] = 1;
    g_SystemState.fog[4] = 160;
    BuildMap();
    g_Player = Game_Player();
    SetUpCharacter(g_Player, 0);
    for (int i = 1; i < kCharacters; ++i) {
        g_Map.events.emplace_back(i - 1);
        SetUpCharacter(g_Map.events.back(), i);
    }

    auto scene = std::make_unique<MapScene>();
    int64_t frame = 0;
    const bench_frames::Totals totals = bench_frames::RunDrawnFrames(state, 120, [] {}, [&] {
        g_Map.frameCounter = static_cast<int32_t>(frame);
        StepWalkers(frame++);
        scene->bgLayer.Scroll();
        scene->fogLayer.Scroll();
        DxClearScreen();
        scene->DrawMap();
        DxPresentScreen();
    });
    // Frames per CPU second of the drawing thread, not per wall second.
    state.counters["frames_per_draw_cpu_s"] = benchmark::Counter(
        static_cast<double>(totals.frames) / (totals.cpuMicros / 1e6), benchmark::Counter::kDefaults);

    scene.reset();
    ResetMapWorld();
    g_DataFolderName = savedName;
    g_DataFolderPath = savedPath;
    SetGameFolderForTest(savedStart);
    g_GameFolder = savedGame;
    ResetFileLayerForTest();
    std::filesystem::remove_all(dirTemplate);
}

BENCHMARK(MapFrame)->Name("BM_MapFrame")->Unit(benchmark::kMillisecond);

constexpr int kNeutralColour = 0x646464;

void DemoMapFrame(benchmark::State& state) {
    char dirTemplate[] = "/tmp/bench_demo_frame_XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr || !dunro_test::WriteShowcaseGame(dirTemplate)) {
        state.SkipWithError("the demo game could not be written");
        return;
    }
    using Places = dunro_test::ShowcasePlaces;
    const std::string previousGameFolder = GetExeFolder();
    SetGameFolderForTest(std::string(dirTemplate) + "/");
    ResetFileLayerForTest();
    g_DataFolderName = "Data/";
    g_DataFolderPath = g_GameFolder + g_DataFolderName;
    ReleaseGraphicCache();
    g_BasicData.SetDefaults();
    if (!LoadBasicData(g_DataFolderPath + "BasicData/Game.dat", false)) {
        state.SkipWithError("Game.dat could not be read");
        SetGameFolderForTest(previousGameFolder);
        std::filesystem::remove_all(dirTemplate);
        return;
    }
    LoadAllDatabases(false);
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    g_SystemState = SystemState();
    g_SystemState.Reset();
    g_SystemState.messageWait = 0;
    g_SystemState.messageLayout = {0, T / 2, T * 19 / 2, T * 10, 170};  // where a new game puts the window
    SetupFontsForLanguage();
    g_Map = Game_Map();
    LoadTileSetFile();
    g_Map.Setup(0);
    // The player has walked up to the villager; the follower stands one tile behind.
    g_Player = Game_Player();
    g_Player.SetCharaChipFile("CharaChip/Hero.png");
    g_Player.MoveTo(2 * (Places::kVillagerX - 1), 2 * Places::kVillagerY);
    g_Player.direction = 6;
    g_Player.followers[0].SetCharaChipFile("CharaChip/Friend.png");
    g_Player.followers[0].PlaceAt(2 * (Places::kVillagerX - 2), 2 * Places::kVillagerY, 1);
    g_Player.followers[0].direction = 6;

    auto scene = std::make_unique<MapScene>();
    PictureShow show;
    show.colour = kNeutralColour;
    show.x = 8;
    show.y = 292;
    ShowPicturesFromFile(1, 1, "Picture/Panel.png", show, false);
    show.x = 240;
    show.y = 30;
    ShowPicturesFromFile(2, 2, "Picture/Star.png", show, false);
    UpdatePictures();
    g_GameState.messageText = ExpandTextCodes("\\c[3]Mira\\c[0]\nWelcome to Dunro village! You have been\n"
                                              "here for 12 seconds. What shall we do?",
                                              -1, -1, 0, 0, 0, "", "", 0);
    // The text types itself out before the timed frames.
    for (int i = 0; i < 600; ++i) scene->messageWindow.Update();

    int64_t frame = 0;
    const bench_frames::Totals totals = bench_frames::RunDrawnFrames(state, 120, [] {}, [&] {
        g_Map.frameCounter = static_cast<int32_t>(frame++);
        scene->tilemap.scrollX = g_Map.scrollX / 4;
        scene->tilemap.scrollY = g_Map.scrollY / 4;
        DxClearScreen();
        scene->DrawMap();
        DrawPictureLayer(0);
        DxSetDrawBrightness(255, 255, 255);
        scene->messageWindow.Draw();
        DrawPictureLayer(1);
        DxPresentScreen();
    });
    state.counters["frames_per_draw_cpu_s"] = benchmark::Counter(
        static_cast<double>(totals.frames) / (totals.cpuMicros / 1e6), benchmark::Counter::kDefaults);

    scene.reset();
    g_PictureTable.Clear(true);
    g_FontCache.Flush();
    ResetMapWorld();
    SetGameFolderForTest(previousGameFolder);
    ResetFileLayerForTest();
    std::filesystem::remove_all(dirTemplate);
}

BENCHMARK(DemoMapFrame)->Name("BM_DemoMapFrame")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    g_ScreenScale = 1;
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    g_TileSize = T;
    g_FrameStep = 1;
    DxSetScreenMode(640, 480, 32, 60);
    if (!bench_kit::Start(argv[0])) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DxShutdown();
    return 0;
}
