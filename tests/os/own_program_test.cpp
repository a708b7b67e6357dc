// Telling how this program was started, from /proc/self/maps lines as the kernel prints them.
#include "os/own_program.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <map>
#include <string>

namespace {

constexpr uintptr_t kCode = 0x55d0c0001234;  // inside the program's text mapping below

// The maps of a process whose program file is `printed` (as the kernel writes its path) on device
// 08:02, inode 1001, with libc and the loader (inode 2002) mapped beside it.
std::string Maps(const std::string& printed, bool removed = false) {
    const std::string program = printed + (removed ? " (deleted)" : "");
    return "55d0c0000000-55d0c0001000 r--p 00000000 08:02 1001                       " + program + "\n" +
           "55d0c0001000-55d0c0400000 r-xp 00001000 08:02 1001                       " + program + "\n" +
           "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0                          [heap]\n"
           "7f1e2a000000-7f1e2a028000 r--p 00000000 08:02 3003                       "
           "/usr/lib/x86_64-linux-gnu/libc.so.6\n"
           "7f1e2a3f0000-7f1e2a3f1000 r--p 00000000 08:02 2002                       "
           "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2\n"
           "7ffd5b7c0000-7ffd5b7e1000 rw-p 00000000 00:00 0                          [stack]\n";
}

const FileIdentity kProgram{makedev(8, 2), 1001};
const FileIdentity kLoader{makedev(8, 2), 2002};
const FileIdentity kOverlayProgram{makedev(0, 45), 1001};  // what a stat through an overlay gives

struct Case {
    const char* what;
    std::string maps;
    FileIdentity exe;
    std::map<std::string, FileIdentity> disk;  // the paths a stat finds, and what
    StartedBy by;
    std::string programPath;  // where the program's file is found now
};

TEST(OwnProgram, TellsTheStartByWhatTheFilesAre) {
    const std::string nl = "/g/nl\nline dir/dunro";
    const std::string spaces = "/g/sp ace  dir/dunro";
    const std::string bytes = "/g/bad\xff\xfeutf/dunro";
    const std::string loader = "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2";
    const Case cases[] = {
        {"plain", Maps("/g/dunro"), kProgram, {{"/g/dunro", kProgram}, {loader, kLoader}}, StartedBy::kKernel,
         "/g/dunro"},
        {"plain, a newline in the folder's name", Maps("/g/nl\\012line dir/dunro"), kProgram,
         {{nl, kProgram}, {loader, kLoader}}, StartedBy::kKernel, nl},
        {"through the loader, a newline in the folder's name", Maps("/g/nl\\012line dir/dunro"), kLoader,
         {{nl, kProgram}, {loader, kLoader}}, StartedBy::kLoader, nl},
        {"through the loader, spaces", Maps(spaces), kLoader, {{spaces, kProgram}, {loader, kLoader}},
         StartedBy::kLoader, spaces},
        {"plain, bytes that are not UTF-8", Maps(bytes), kProgram, {{bytes, kProgram}}, StartedBy::kKernel, bytes},
        {"through the loader, bytes that are not UTF-8", Maps(bytes), kLoader, {{bytes, kProgram}, {loader, kLoader}},
         StartedBy::kLoader, bytes},
        // A name that holds a backslash and "012" of its own is printed as it is.
        {"a name with \\012 in it", Maps("/g/odd\\012name/dunro"), kLoader,
         {{"/g/odd\\012name/dunro", kProgram}, {loader, kLoader}}, StartedBy::kLoader, "/g/odd\\012name/dunro"},
        {"plain, the file removed", Maps("/g/dunro", true), kProgram, {{loader, kLoader}}, StartedBy::kKernel, ""},
        {"through the loader, the file removed", Maps("/g/dunro", true), kLoader, {{loader, kLoader}},
         StartedBy::kLoader, ""},
        // Removed, and another file made at the same path since: that one is not the program's.
        {"through the loader, the file replaced", Maps("/g/dunro", true), kLoader,
         {{"/g/dunro", {makedev(8, 2), 4004}}, {loader, kLoader}}, StartedBy::kLoader, ""},
        // An overlay prints the lower file's identity in maps; a stat of the path gives the overlay's.
        {"plain, on an overlay", Maps("/g/dunro"), kOverlayProgram, {{"/g/dunro", kOverlayProgram}},
         StartedBy::kKernel, "/g/dunro"},
        {"through the loader, on an overlay", Maps("/g/dunro"), {makedev(0, 45), 2002},
         {{"/g/dunro", kOverlayProgram}, {loader, {makedev(0, 45), 2002}}}, StartedBy::kLoader, "/g/dunro"},
        // /proc/self/exe is neither the program nor anything mapped here.
        {"an unknown starter", Maps("/g/dunro"), {makedev(8, 2), 9009}, {{"/g/dunro", kProgram}},
         StartedBy::kUntold, "/g/dunro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StartFinding finding = TellStart({c.maps, kCode, c.exe, [&](const std::string& path) {
                                                    const auto found = c.disk.find(path);
                                                    return found == c.disk.end() ? std::nullopt
                                                                                 : std::optional(found->second);
                                                }});
        EXPECT_EQ(finding.by, c.by);
        EXPECT_EQ(finding.programPath, c.programPath);
        EXPECT_EQ(finding.program.identity, kProgram);
    }
}

TEST(OwnProgram, NothingToTellFrom) {
    const auto none = [](const std::string&) { return std::optional<FileIdentity>(); };
    // No mapping holds the code, or the maps could not be read, or /proc/self/exe not stat'ed.
    EXPECT_EQ(TellStart({Maps("/g/dunro"), 0x1000, kProgram, none}).by, StartedBy::kUntold);
    EXPECT_EQ(TellStart({"", kCode, kProgram, none}).by, StartedBy::kUntold);
    EXPECT_EQ(TellStart({Maps("/g/dunro"), kCode, std::nullopt, none}).by, StartedBy::kUntold);
    EXPECT_EQ(TellStart({"garbage\nlines 1 2 3\n", kCode, kProgram, none}).by, StartedBy::kUntold);
}

TEST(OwnProgram, MapsLinesAreReadAsTheKernelWritesThem) {
    const auto none = [](const std::string&) { return std::optional<FileIdentity>(); };
    const MappedFile file = TellStart({Maps("/g/a\\012b c/dunro", true), kCode, kProgram, none}).program;
    EXPECT_EQ(file.path, "/g/a\nb c/dunro");
    EXPECT_EQ(file.printedPath, "/g/a\\012b c/dunro");
    EXPECT_TRUE(file.removed);
    EXPECT_EQ(file.identity, kProgram);
    // The heap is no file.
    EXPECT_TRUE(TellStart({Maps("/g/dunro"), 0x55d0c1000010, kProgram, none}).program.path.empty());
}

// This very test program was started by the kernel, not through the loader.
TEST(OwnProgram, ThisProgramRunsItselfAfresh) {
    const std::optional<ProgramCommand> command = OwnProgramCommand();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, "/proc/self/exe");
    EXPECT_EQ(command->programFile, -1);
    EXPECT_EQ(LoaderProgramWord(7), "/proc/self/fd/7");
}

}  // namespace
