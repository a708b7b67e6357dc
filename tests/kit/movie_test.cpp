// Movie images: generated clips decoded onto image handles and drawn like any image.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <ostream>
#include <thread>

#include "kit/audio_mixer.h"
#include "kit/movie_player.h"
#include "support/kit_fixture.h"
#include "support/movie_files.h"

namespace dunro_test {
namespace {

constexpr int kW = 64, kH = 48;

// Mean and worst channel difference between a drawn frame and its source.
struct Difference {
    double mean = 0;
    int worst = 0;
};

Difference Compare(const RgbaImage& a, const RgbaImage& b) {
    Difference d;
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            Rgba p = a.At(x, y), q = b.At(x, y);
            for (int c : {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) {
                d.mean += c;
                d.worst = std::max(d.worst, c);
            }
        }
    }
    d.mean /= 3.0 * a.w * a.h;
    return d;
}

// The movies' clock: it moves only when a test moves it, so a busy machine changes no movie time.
std::atomic<int64_t> g_movieClockUs{0};  // read by the decoding and sound threads

class MovieTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::MixerSetManualForTest(true);
        g_movieClockUs = 5'000'000;
        kit::SetMovieClockForTest([] { return g_movieClockUs.load(); });
        // Draw once before the fixtures are made, as the drawing suites do, so the renderer sets
        // itself up in the same order for every test process.
        int warm = LoadImage(MakeImage(2, 2, [](int, int) { return Rgba{0, 0, 0, 255}; }));
        DxDrawImage(0, 0, warm, 0);
        DxDeleteHandle(warm);
    }
    void TearDown() override {
        kit::SetMovieClockForTest(nullptr);
        KitTest::TearDown();
    }

    // Writes the clip into the game folder and opens it as a movie image.
    int Open(MovieFormat format, int frames, bool withSound, const char* file, int fps = 10) {
        clip_ = MovieClip{};
        clip_.fpsNum = fps;
        for (int i = 0; i < frames; ++i) clip_.frames.push_back(MakeMovieFrame(kW, kH, i));
        if (withSound) clip_.sound = MakeSine(44100, 2, 440, 44100 * frames / fps, 0.3);
        std::vector<uint8_t> bytes = EncodeMovie(clip_, format);
        if (bytes.empty() || !WriteBytes(file, bytes)) return -2;
        return DxLoadImageFile(file);
    }

    // Draws the movie image and returns the index of the source frame it matches best.
    int DrawnFrame(int image, Difference* diff = nullptr) {
        DxClearScreen();
        DxDrawImage(0, 0, image, 0);
        RgbaImage drawn = Read(0, 0, kW, kH);
        int best = -1;
        Difference bestDiff{1e9, 255};
        for (size_t i = 0; i < clip_.frames.size(); ++i) {
            Difference d = Compare(drawn, clip_.frames[i]);
            if (d.mean < bestDiff.mean) {
                bestDiff = d;
                best = static_cast<int>(i);
            }
        }
        if (diff) *diff = bestDiff;
        return best;
    }

    // The first whole millisecond at which frame i shows.
    int FrameMs(int i) const { return (i * 1000 * clip_.fpsDen + clip_.fpsNum - 1) / clip_.fpsNum; }

    MovieClip clip_;
};

struct FormatCase {
    const char* name;
    MovieFormat format;
    const char* file;
    int fps;
    bool sound = true;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name << " (" << c.file << ")"; }

class MovieFormats : public MovieTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MovieFormats, SeekingShowsEachSourceFrame) {
    const FormatCase& c = GetParam();
    int movie = Open(c.format, 10, c.sound, c.file, c.fps);
    ASSERT_NE(movie, -2) << "encoder missing";
    ASSERT_NE(movie, -1);
    int w = 0, h = 0;
    DxGetImageSize(movie, &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(DxGetMovieFrameCount(movie), 10);
    EXPECT_EQ(DxGetMovieFrameTime(movie), 1000000 / c.fps);
    EXPECT_EQ(DxIsMoviePlaying(movie), 0) << "a movie image starts paused";
    EXPECT_EQ(DxGetMovieTimeMs(movie), 0);
    Difference d;
    EXPECT_EQ(DrawnFrame(movie, &d), 0) << "the first frame shows before anything plays";
    // Backwards as well as forwards: each seek lands on its frame, keyframe or not.
    for (int i : {3, 9, 4, 0, 7, 1, 8}) {
        ASSERT_EQ(DxSeekMovie(movie, FrameMs(i)), 0);
        EXPECT_EQ(DxGetMovieTimeMs(movie), FrameMs(i));
        EXPECT_EQ(DrawnFrame(movie, &d), i) << "after seeking to " << FrameMs(i) << " ms";
        EXPECT_LT(d.mean, 4.0) << "frame " << i;
        EXPECT_LT(d.worst, 48) << "frame " << i;
    }
    // A time inside a frame's display shows that frame.
    DxSeekMovie(movie, FrameMs(5) + 1000 / c.fps / 2);
    EXPECT_EQ(DrawnFrame(movie), 5);
}

INSTANTIATE_TEST_SUITE_P(Containers, MovieFormats,
                         ::testing::Values(FormatCase{"OggTheora", MovieFormat::kOggTheora, "clip.ogv", 10},
                                           FormatCase{"Mp4", MovieFormat::kMp4, "clip.mp4", 10},
                                           FormatCase{"Mpg", MovieFormat::kMpg, "clip.MPG", 25},
                                           FormatCase{"Avi", MovieFormat::kAvi, "Clip.avi", 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MovieTest, SubImagesFollowTheFrame) {
    int movie = Open(MovieFormat::kOggTheora, 10, false, "sub.ogv");
    ASSERT_GT(movie, 0);
    int cell = DxCreateSubImage(kW / 2, kH / 2, kW / 2, kH / 2, movie);
    ASSERT_NE(cell, -1);
    EXPECT_EQ(DxPlayMovie(cell, 1, 0), -1) << "a sub-image is no movie";
    DxSeekMovie(movie, FrameMs(6));
    DxClearScreen();
    DxDrawImage(0, 0, cell, 0);
    Rgba drawn = Read(4, 4, 1, 1).At(0, 0);
    Rgba want = clip_.frames[6].At(kW / 2 + 4, kH / 2 + 4);
    EXPECT_NEAR(drawn.r, want.r, 12);
    EXPECT_NEAR(drawn.g, want.g, 12);
    EXPECT_NEAR(drawn.b, want.b, 12);
    EXPECT_EQ(DxApplyImageFilter(movie, kDxFilterInvert), -1) << "filters do not apply to movies";
}

TEST_F(MovieTest, PauseSeekAndTheEnd) {
    int movie = Open(MovieFormat::kOggTheora, 10, true, "play.ogv");
    ASSERT_GT(movie, 0);
    EXPECT_EQ(DxPlayMovie(movie, 1, 0), 0);
    EXPECT_EQ(DxIsMoviePlaying(movie), 1);
    g_movieClockUs += 200'000;
    EXPECT_EQ(DxPauseMovie(movie, 0), 0);
    EXPECT_EQ(DxIsMoviePlaying(movie), 0);
    g_movieClockUs += 300'000;
    EXPECT_EQ(DxGetMovieTimeMs(movie), 200) << "the clock stands while paused";
    // Seeking while paused keeps it paused at the new time.
    DxSeekMovie(movie, 550);
    EXPECT_EQ(DxGetMovieTimeMs(movie), 550);
    EXPECT_EQ(DxIsMoviePlaying(movie), 0);
    EXPECT_EQ(DrawnFrame(movie), 5);
    // Times are clamped to the movie; at its end playing does not start again.
    DxSeekMovie(movie, -100);
    EXPECT_EQ(DxGetMovieTimeMs(movie), 0);
    DxSeekMovie(movie, 999999);
    EXPECT_GE(DxGetMovieTimeMs(movie), 1000);
    EXPECT_LT(DxGetMovieTimeMs(movie), 1100);
    EXPECT_EQ(DrawnFrame(movie), 9) << "the end shows the last frame";
    DxPlayMovie(movie, 1, 0);
    EXPECT_EQ(DxIsMoviePlaying(movie), 0);
    // Back to the start it plays again; speed and volume calls are accepted.
    DxSeekMovie(movie, 0);
    EXPECT_EQ(DxSetMoviePlaySpeed(movie, 2.0), 0);
    EXPECT_EQ(DxSetMoviePlaySpeed(movie, -1.0), 0);
    EXPECT_EQ(DxSetMovieVolume(8750, movie), 0);
    DxPlayMovie(movie, 1, 0);
    EXPECT_EQ(DxIsMoviePlaying(movie), 1);
}

TEST_F(MovieTest, PlayingAdvancesTheFramesByTheClock) {
    // The decoding thread may take its time on a busy machine: the drawn frame is awaited with a
    // generous ceiling, and which frame shows is decided by the clock alone.
    int movie = Open(MovieFormat::kMp4, 10, true, "run.mp4");
    ASSERT_GT(movie, 0);
    DxSetMoviePlaySpeed(movie, 4.0);
    DxPlayMovie(movie, 1, 0);
    g_movieClockUs += 160'000;  // 640 ms of the movie at four times the speed
    EXPECT_EQ(DxGetMovieTimeMs(movie), 640);
    const auto drawnOnceDecoded = [&](int atLeast) {
        int shown = DrawnFrame(movie);
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             shown < atLeast && std::chrono::steady_clock::now() < end; shown = DrawnFrame(movie)) {
            DxProcessMessages();
            DxGetMovieTimeMs(movie);  // any call on the movie shows the picture that is due
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return shown;
    };
    EXPECT_EQ(drawnOnceDecoded(6), 6) << "frames moved on while playing, none before its time";
    DxPauseMovie(movie, 0);
    g_movieClockUs += 1'000'000;
    EXPECT_EQ(DxGetMovieTimeMs(movie), 640) << "the clock stands while paused";
    EXPECT_EQ(DrawnFrame(movie), 6);
    DxPlayMovie(movie, 1, 0);
    g_movieClockUs += 50'000;
    EXPECT_EQ(DxGetMovieTimeMs(movie), 840);
    EXPECT_EQ(DxIsMoviePlaying(movie), 1);
    g_movieClockUs += 200'000;
    EXPECT_EQ(DxIsMoviePlaying(movie), 0) << "playback stops at the end";
    // The sound may run a little past the last picture; the movie ends with the longer one.
    EXPECT_GE(DxGetMovieTimeMs(movie), 1000);
    EXPECT_LT(DxGetMovieTimeMs(movie), 1100);
    EXPECT_EQ(DrawnFrame(movie), 9) << "and stays on the last frame";
}

TEST_F(MovieTest, DeletingStopsTheMovieAndItsHandle) {
    int movie = Open(MovieFormat::kOggTheora, 4, true, "gone.ogv");
    ASSERT_GT(movie, 0);
    int cell = DxCreateSubImage(0, 0, 8, 8, movie);
    DxPlayMovie(movie, 1, 0);
    EXPECT_EQ(DxDeleteHandle(movie), 0);
    for (int r : {DxPlayMovie(movie, 1, 0), DxPauseMovie(movie, 0), DxSeekMovie(movie, 0), DxGetMovieTimeMs(movie),
                  DxIsMoviePlaying(movie), DxGetMovieFrameCount(movie), DxGetMovieFrameTime(movie),
                  DxSetMovieVolume(100, movie), DxSetMoviePlaySpeed(movie, 1.0)}) {
        EXPECT_EQ(r, -1);
    }
    EXPECT_EQ(DxDrawImage(0, 0, cell, 0), 0) << "a sub-image keeps the last frame";
    int again = Open(MovieFormat::kOggTheora, 4, true, "again.ogv");
    DxPlayMovie(again, 1, 0);
    DxDeleteAllImages();
    EXPECT_EQ(DxIsMoviePlaying(again), -1);
}

TEST_F(MovieTest, ImageCallsOnPicturesAreNoMovies) {
    int image = LoadImage(MakeImage(4, 4, [](int, int) { return Rgba{1, 2, 3, 255}; }));
    for (int r : {DxPlayMovie(image, 1, 0), DxPauseMovie(image, 0), DxSeekMovie(image, 0), DxIsMoviePlaying(image),
                  DxGetMovieTimeMs(image), DxGetMovieFrameCount(image), DxPlayMovie(-1, 1, 0), DxPlayMovie(0, 1, 0)}) {
        EXPECT_EQ(r, -1);
    }
    // Movie data never becomes a picture from memory.
    std::vector<uint8_t> bytes = EncodeMovie(MovieClip{10, 1, {MakeMovieFrame(kW, kH, 0)}, {}, 4}, MovieFormat::kMp4);
    EXPECT_EQ(DxCreateImageFromMemory(bytes.data(), static_cast<int>(bytes.size())), -1);
}

struct DamagedMovie {
    const char* name;
    MovieFormat format;
    double keep;   // fraction of the file kept
    int flipFrom;  // bytes flipped from this offset on (-1: none)
    int fps = 10;
};
void PrintTo(const DamagedMovie& c, std::ostream* os) {
    *os << c.name << ": keeps " << c.keep << " of the file, flipped from " << c.flipFrom;
}

class DamagedMovies : public MovieTest, public ::testing::WithParamInterface<DamagedMovie> {};

TEST_P(DamagedMovies, AreRefusedOrPlaySafely) {
    const DamagedMovie& c = GetParam();
    MovieClip clip;
    clip.fpsNum = c.fps;
    for (int i = 0; i < 10; ++i) clip.frames.push_back(MakeMovieFrame(kW, kH, i));
    clip.sound = MakeSine(44100, 2, 440, 44100, 0.3);
    std::vector<uint8_t> bytes = EncodeMovie(clip, c.format);
    ASSERT_FALSE(bytes.empty());
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.keep));
    if (c.flipFrom >= 0) {
        for (size_t i = static_cast<size_t>(c.flipFrom); i < bytes.size(); i += 3) bytes[i] ^= 0xA5;
    }
    ASSERT_TRUE(WriteBytes("damaged.movie", bytes));
    int movie = DxLoadImageFile("damaged.movie");
    if (movie == -1) return;
    // What loaded must seek, play and draw without crashing or hanging.
    for (int ms : {0, 500, 999, 250}) {
        DxSeekMovie(movie, ms);
        DxDrawImage(0, 0, movie, 0);
    }
    DxPlayMovie(movie, 1, 0);
    std::vector<float> sound(2 * 4800);
    kit::MixerRenderForTest(sound.data(), 4800);
    DxProcessMessages();
    DxDeleteHandle(movie);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedMovies,
                         ::testing::Values(DamagedMovie{"TheoraCutInHeaders", MovieFormat::kOggTheora, 0.02, -1},
                                           DamagedMovie{"TheoraCutInData", MovieFormat::kOggTheora, 0.5, -1},
                                           DamagedMovie{"TheoraFlippedData", MovieFormat::kOggTheora, 1.0, 4000},
                                           DamagedMovie{"TheoraFlippedHeaders", MovieFormat::kOggTheora, 1.0, 30},
                                           DamagedMovie{"Mp4CutShort", MovieFormat::kMp4, 0.3, -1},
                                           DamagedMovie{"Mp4FlippedData", MovieFormat::kMp4, 1.0, 2000},
                                           DamagedMovie{"AviCutShort", MovieFormat::kAvi, 0.4, -1},
                                           DamagedMovie{"MpgFlipped", MovieFormat::kMpg, 1.0, 100, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MovieTest, EmptyAndGarbageMovieFilesAreRefused) {
    std::ofstream("empty.ogv", std::ios::binary).close();
    EXPECT_EQ(DxLoadImageFile("empty.ogv"), -1);
    std::vector<uint8_t> garbage(3000, 0x42);
    std::copy_n("OggS", 4, garbage.begin());
    ASSERT_TRUE(WriteBytes("garbage.ogv", garbage));
    EXPECT_EQ(DxLoadImageFile("garbage.ogv"), -1);
    std::copy_n("\0\0\0\x18" "ftypisom", 12, garbage.begin());
    ASSERT_TRUE(WriteBytes("garbage.mp4", garbage));
    EXPECT_EQ(DxLoadImageFile("garbage.mp4"), -1);
    // An Ogg file with sound only is no movie.
    ASSERT_TRUE(WriteBytes("sound.ogv", EncodeAudio(MakeSine(44100, 1, 300, 4410), AudioCodec::kVorbis)));
    EXPECT_EQ(DxLoadImageFile("sound.ogv"), -1);
}

}  // namespace
}  // namespace dunro_test
