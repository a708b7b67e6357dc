// What the libraries the kit uses say reaches the error output only through its one writer, so every
// byte of it is charged to the bound, or goes nowhere.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "kit/library_output.h"
#include "os/error_output.h"
#include "support/little_endian.h"

extern char** environ;

namespace {

using dunro_test::Put16;
using dunro_test::Put32;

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

struct ProbeRun {
    int status = -1;
    std::string err;  // everything the probe wrote on its stderr
};

// Runs the probe in a process of its own, its stderr into a pipe, with no audio or video driver
// asked for and no display or runtime folder: SDL then tries the sound and Wayland libraries a
// start on a machine without a sound card or a desktop meets.
ProbeRun RunProbe(const char* subsystem, const char* handlers) {
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        bool kept = true;
        for (const char* name : {"SDL_AUDIODRIVER=", "SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                 "XDG_RUNTIME_DIR="}) {
            kept = kept && std::strncmp(*e, name, std::strlen(name)) != 0;
        }
        if (kept) environment.push_back(*e);
    }
    environment.push_back(nullptr);
    ProbeRun run;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    char program[] = DUNRO_LIBRARY_OUTPUT_PROBE;
    std::string first = subsystem, second = handlers;
    char* argv[] = {program, first.data(), second.data(), nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, program, &actions, nullptr, argv, environment.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t n; started && (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) run.err.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(pipeEnds[0]);
    if (started) waitpid(pid, &run.status, 0);
    return run;
}

// With its defaults the library writes straight to fd 2 (the control); once the kit's set-up has
// pointed its handler elsewhere, opening it writes nothing there. The control's lines show whether
// this machine's library speaks at all: one with a sound card or a Wayland runtime folder may not.
void ExpectSetUpSilences(const char* subsystem, const char* librarySays) {
    const ProbeRun plain = RunProbe(subsystem, "plain");
    ASSERT_TRUE(WIFEXITED(plain.status) && WEXITSTATUS(plain.status) == 0) << plain.status << "\n" << plain.err;
    if (plain.err.find(librarySays) == std::string::npos) {
        GTEST_SKIP() << "this machine's library wrote no \"" << librarySays << "\" line without the set-up, so "
                     << "there is nothing to silence here: \"" << plain.err << "\"";
    }
    const ProbeRun quiet = RunProbe(subsystem, "quiet");
    ASSERT_TRUE(WIFEXITED(quiet.status) && WEXITSTATUS(quiet.status) == 0) << quiet.status << "\n" << quiet.err;
    EXPECT_EQ(quiet.err, "") << "without the set-up it wrote:\n" << plain.err;
}

TEST(LibraryMessagesTest, AlsaWritesNothingWhenNoSoundCardOpens) { ExpectSetUpSilences("audio", "ALSA lib"); }

TEST(LibraryMessagesTest, TheWaylandClientWritesNothingWithoutARuntimeFolder) {
    ExpectSetUpSilences("video", "XDG_RUNTIME_DIR");
}

// SDL's own log (its critical lines, as its disk audio driver's) is charged to the bound like the
// program's lines.
TEST(LibraryMessagesTest, SdlLogLinesGoThroughTheErrorOutput) {
    kit::QuietLibraryOutput();
    const int64_t before = ErrorOutputBytes();
    ::testing::internal::CaptureStderr();
    SDL_LogCritical(SDL_LOG_CATEGORY_AUDIO, "a critical line");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "SDL: a critical line\n");
    EXPECT_EQ(ErrorOutputBytes() - before, static_cast<int64_t>(err.size()));
}

}  // namespace
