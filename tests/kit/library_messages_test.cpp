// What the libraries the kit uses say reaches the error output only through its one writer, so every
// byte of it is charged to the bound, or goes nowhere.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "os/library_output.h"
#include "os/error_output.h"
#include "support/library_output_probe.h"
#include "support/little_endian.h"

namespace {

using dunro_test::ProbeRun;
using dunro_test::Put16;
using dunro_test::Put32;
using dunro_test::RunLibraryOutputProbe;

// A 1 x 1 grey TIFF that carries a tag no reader knows (65000), compressed as `compression` says
// (1: not at all).
std::vector<uint8_t> TiffWithUnknownTag(uint32_t compression) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t pixelAt = 8 + 2 + 10 * 12 + 4;
    const Entry entries[] = {{256, 3, 1},   {257, 3, 1},       {258, 3, 8},          {259, 3, compression}, {262, 3, 1},
                             {273, 4, pixelAt}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1},  {65000, 3, 7}};
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    Put32(out, 8);
    Put16(out, 10);
    for (const Entry& e : entries) {
        Put16(out, e.tag);
        Put16(out, e.type);
        Put32(out, 1);
        if (e.type == 3) {
            Put16(out, e.value);
            Put16(out, 0);
        } else {
            Put32(out, e.value);
        }
    }
    Put32(out, 0);
    out.push_back(0x80);
    return out;
}

TEST(LibraryMessagesTest, TiffWarningsAndErrorsWriteNothingUncharged) {
    const struct Case {
        const char* name;
        uint32_t compression;
        bool readable;
    } cases[] = {{"an unknown tag", 1, true}, {"an unknown tag and no known compression", 60000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> tiff = TiffWithUnknownTag(c.compression);
        const int64_t before = ErrorOutputBytes();
        kit::Pixels pixels;
        ::testing::internal::CaptureStderr();
        const bool decoded = kit::DecodeImage(tiff.data(), tiff.size(), pixels);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<int64_t>(err.size()), ErrorOutputBytes() - before) << err;
        if (c.readable) {
            EXPECT_TRUE(decoded);
            EXPECT_EQ(err, "") << "a warning says nothing the player could act on";
        } else {
            EXPECT_NE(err.find("TIFF"), std::string::npos) << "an error is said, and charged";
        }
    }
}

// With its defaults the library writes straight to fd 2 (the control); once the program's set-up has
// pointed its handler elsewhere, opening it writes nothing there. The control's lines show whether
// this machine's library speaks at all: one with a sound card or a Wayland runtime folder may not.
void ExpectSetUpSilences(const char* subsystem, const char* librarySays) {
    const ProbeRun plain = RunLibraryOutputProbe(DUNRO_LIBRARY_OUTPUT_PROBE, subsystem, "plain");
    ASSERT_TRUE(WIFEXITED(plain.status) && WEXITSTATUS(plain.status) == 0) << plain.status << "\n" << plain.err;
    if (plain.err.find(librarySays) == std::string::npos) {
        GTEST_SKIP() << "this machine's library wrote no \"" << librarySays << "\" line without the set-up, so "
                     << "there is nothing to silence here: \"" << plain.err << "\"";
    }
    const ProbeRun quiet = RunLibraryOutputProbe(DUNRO_LIBRARY_OUTPUT_PROBE, subsystem, "quiet");
    ASSERT_TRUE(WIFEXITED(quiet.status) && WEXITSTATUS(quiet.status) == 0) << quiet.status << "\n" << quiet.err;
    EXPECT_EQ(quiet.err, "") << "without the set-up it wrote:\n" << plain.err;
}

TEST(LibraryMessagesTest, AlsaWritesNothingWhenNoSoundCardOpens) { ExpectSetUpSilences("audio", "ALSA lib"); }

TEST(LibraryMessagesTest, TheWaylandClientWritesNothingWithoutARuntimeFolder) {
    ExpectSetUpSilences("video", "XDG_RUNTIME_DIR");
}

// SDL's own critical lines (its drivers' failures) keep their text and are charged.
TEST(LibraryMessagesTest, SdlsLogGoesThroughTheOneWriter) {
    QuietLibraryOutput();
    const int64_t before = ErrorOutputBytes();
    ::testing::internal::CaptureStderr();
    SDL_LogCritical(SDL_LOG_CATEGORY_AUDIO, "a driver failed: %d", 7);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "SDL: a driver failed: 7\n");
    EXPECT_EQ(static_cast<int64_t>(err.size()), ErrorOutputBytes() - before);
}

}  // namespace
