#pragma once
// How this program is executed afresh (a restart, a box process). /proc/self/exe names the file the
// kernel started: the program itself, or the dynamic loader when the player started the program
// through it (`ld-linux-x86-64.so.2 dunro`), which runs a program file that lacks its execute bit.
// (It is no way round a disk mounted noexec: the kernel refuses to map such a file for the loader
// too.) Which of the two ran is told by what the files are, device and inode, never by how their
// paths are spelled: /proc/self/maps writes a newline in a path as `\012`, and a removed file's path
// gains " (deleted)".
//
// Started through the loader, the program keeps a descriptor of its own file from the start and
// gives the loader /proc/self/fd/N as the program to run, so a restart or a box runs this program
// even when its file was removed or replaced since. The loader is never given the game's words as a
// program of its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file mapping of /proc/self/maps: its path with the kernel's `\012` turned back into a newline,
// and whether the kernel marked the file removed (" (deleted)", taken off the path).
struct MappedFile {
    std::string path;
    std::string printedPath;  // as the kernel printed it, for a name that holds a backslash itself
    FileIdentity identity;
    bool removed = false;
};

enum class StartedBy {
    kKernel,  // /proc/self/exe is the program itself
    kLoader,  // /proc/self/exe is another file mapped into this process: the loader
    kUntold,  // neither could be told
};

// What a start is told by. `identityAt` stats a path (none when it cannot); it answers for the
// program's path where the maps line carries another identity than a stat of the path does (overlay
// file systems print the lower file's).
struct StartFacts {
    std::string_view maps;
    uintptr_t programCode = 0;              // an address in this program's own code
    std::optional<FileIdentity> exe;        // what /proc/self/exe is
    std::function<std::optional<FileIdentity>(const std::string& path)> identityAt;
};
struct StartFinding {
    StartedBy by = StartedBy::kUntold;
    MappedFile program;       // this program's own file, as mapped
    std::string programPath;  // the path that leads to it now; empty when none does
};
[[nodiscard]] StartFinding TellStart(const StartFacts& facts);

// Called first in main with the program's argv[0]: tells how this process was started and, started
// through the loader, keeps a descriptor of the program's own file (the one a restart handed over,
// named by argv[0] as /proc/self/fd/N, or one opened now). Called again it does nothing.
void NoteOwnProgramStart(const char* argv0);
// The box-only mode runs no program: it closes the descriptor a loader start handed over.
void CloseHandedProgramFile(const char* argv0);

struct ProgramCommand {
    std::string program;   // what to execute
    int programFile = -1;  // started through the loader: the program's own file, for the loader to run
};
// The word that names `programFile` to the loader; empty when there is none.
[[nodiscard]] std::string LoaderProgramWord(int programFile);

// None when the program's own file cannot be told: started through the loader with no descriptor of
// it kept, or /proc cannot be read. `programFile` is close-on-exec: whoever execs with it clears
// that on its own copy.
[[nodiscard]] std::optional<ProgramCommand> OwnProgramCommand();
