/*
 * Tells whether the kernel ran this program directly or the dynamic loader ran it, and keeps what
 * a fresh run needs. TellStart finds the /proc/self/maps mapping that holds an address in the
 * program's own code. It then compares the device and inode of /proc/self/exe with that file's,
 * and failing that with the other mapped files', whose match means a loader start.
 * NoteOwnProgramStart runs this once on the live process and stores the outcome in one file-wide
 * record, with a close-on-exec descriptor of the program's file for a loader start.
 * OwnProgramCommand reads that record.
 */
#include "os/own_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace {

// Both what is stat'ed to learn which file the kernel started and the program a fresh run
// executes.
constexpr char kSelf[] = "/proc/self/exe";
constexpr char kFdPrefix[] = "/proc/self/fd/";

// The next space-separated field of `line` from `at`; empty at the end.
std::string_view NextField(std::string_view line, size_t& at) {
    // Runs of spaces are skipped, so the padding before a maps path yields no empty fields: "a  b"
    // gives "a", then "b", then empty.
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return {};
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view field = line.substr(at, end - at);
    at = end;
    return field;
}

template <typename T>
bool ParseWhole(std::string_view text, T& value, int base) {
    // The whole text must be consumed and be non-empty: with base 16, "7f00" parses, while "7f0x"
    // and "" fail.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// One line of /proc/self/maps: "<start>-<end> <perms> <offset> <major>:<minor> <inode>   <path>".
struct MapsLine {
    uintptr_t start = 0;
    uintptr_t end = 0;
    MappedFile file;
};

std::optional<MapsLine> ParseMapsLine(std::string_view line) {
    MapsLine parsed;
    size_t at = 0;
    const std::string_view range = NextField(line, at);
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos || !ParseWhole(range.substr(0, dash), parsed.start, 16) ||
        !ParseWhole(range.substr(dash + 1), parsed.end, 16)) {
        return std::nullopt;
    }
    NextField(line, at);  // permissions
    NextField(line, at);  // offset
    const std::string_view device = NextField(line, at);
    const std::string_view inode = NextField(line, at);
    const size_t colon = device.find(':');
    unsigned major = 0, minor = 0;
    if (colon == std::string_view::npos || !ParseWhole(device.substr(0, colon), major, 16) ||
        !ParseWhole(device.substr(colon + 1), minor, 16) || !ParseWhole(inode, parsed.file.identity.inode, 10)) {
        return std::nullopt;
    }
    // Rebuilt with makedev so it compares equal to st_dev from a stat of the same file.
    parsed.file.identity.device = makedev(major, minor);
    at = line.find_first_not_of(' ', at);
    // Anonymous mappings and the kernel's own ([heap], [vdso]...) have no file behind them.
    if (at == std::string_view::npos || line[at] != '/' || parsed.file.identity.inode == 0) return parsed;
    std::string_view printed = line.substr(at);
    constexpr std::string_view kGone = " (deleted)";
    if (printed.ends_with(kGone)) {
        parsed.file.removed = true;
        printed.remove_suffix(kGone.size());
    }
    // Kept as printed so a name that really holds the four characters "\012" can still be stat'ed
    // by TellStart.
    parsed.file.printedPath = std::string(printed);
    // The kernel escapes a newline in the path (and nothing else) as \012.
    for (size_t i = 0; i < printed.size(); ++i) {
        if (printed.substr(i, 4) == "\\012") {
            parsed.file.path += '\n';
            // Skips the rest of the escape: with the loop's ++i, "a\012b" becomes "a", newline,
            // "b".
            i += 3;
        } else {
            parsed.file.path += printed[i];
        }
    }
    return parsed;
}

std::vector<MapsLine> FileMappings(std::string_view maps) {
    std::vector<MapsLine> lines;
    while (!maps.empty()) {
        const size_t end = std::min(maps.find('\n'), maps.size());
        if (std::optional<MapsLine> line = ParseMapsLine(maps.substr(0, end)); line && !line->file.path.empty()) {
            lines.push_back(std::move(*line));
        }
        // The min handles a last line with no newline, which would otherwise step past the end.
        maps.remove_prefix(std::min(end + 1, maps.size()));
    }
    return lines;
}

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentityAt(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::nullopt;
    return IdentityOf(info);
}

// The descriptor argv[0] names as /proc/self/fd/N (what a restart through the loader hands over);
// -1 when it names none.
int HandedDescriptor(const char* argv0) {
    if (argv0 == nullptr) return -1;
    const std::string_view word = argv0;
    constexpr std::string_view kPrefix = kFdPrefix;
    int fd = -1;
    // Descriptors 0 to 2 are never taken as the program's file: "/proc/self/fd/5" gives 5,
    // "/proc/self/fd/2" and "/proc/self/fd/5x" give -1.
    if (!word.starts_with(kPrefix) || !ParseWhole(word.substr(kPrefix.size()), fd, 10) || fd <= 2) return -1;
    return fd;
}

struct OwnProgram {
    bool noted = false;
    StartedBy by = StartedBy::kUntold;
    int file = -1;  // started through the loader: the program's own file
};
OwnProgram g_own;

}  // namespace

StartFinding TellStart(const StartFacts& facts) {
    StartFinding finding;
    const std::vector<MapsLine> mappings = FileMappings(facts.maps);
    const MapsLine* program = nullptr;
    for (const MapsLine& line : mappings) {
        // Mappings do not overlap, so at most one line holds the address.
        if (facts.programCode >= line.start && facts.programCode < line.end) program = &line;
    }
    if (program == nullptr) return finding;
    finding.program = program->file;

    // Where the program's file is now: the path as the kernel meant it, or as printed where a name
    // holds a backslash of its own. A removed file has no path.
    std::optional<FileIdentity> atPath;
    if (!program->file.removed) {
        // The printed form is tried only when it differs from a path already chosen. The first
        // path that stats is kept as a fallback, replaced by one whose identity matches the
        // mapping, which ends the search.
        for (const std::string& path : {program->file.path, program->file.printedPath}) {
            if (!finding.programPath.empty() && path == finding.programPath) continue;
            const std::optional<FileIdentity> found = facts.identityAt(path);
            if (!found) continue;
            const bool same = *found == program->file.identity;
            if (same || finding.programPath.empty()) {
                finding.programPath = path;
                atPath = found;
            }
            if (same) break;
        }
    }
    // With no identity for /proc/self/exe, `by` stays kUntold, but the program and its path are
    // still reported.
    if (!facts.exe) return finding;
    // The stat of the program's path is also compared, since an overlay file system prints the
    // lower file's identity in maps.
    if (*facts.exe == program->file.identity || (atPath && *facts.exe == *atPath)) {
        finding.by = StartedBy::kKernel;
        return finding;
    }
    // Not the program: the file the kernel started must be one mapped here besides it, the loader.
    std::set<std::string> looked;
    // First the identities maps printed, with no stat. Then each distinct path is stat'ed once,
    // `looked` keeping repeats of the same file out, for the overlay case.
    for (const MapsLine& line : mappings) {
        if (line.file.identity == program->file.identity) continue;
        if (line.file.identity == *facts.exe) {
            finding.by = StartedBy::kLoader;
            return finding;
        }
    }
    for (const MapsLine& line : mappings) {
        if (line.file.identity == program->file.identity || line.file.removed) continue;
        if (!looked.insert(line.file.path).second) continue;
        if (const std::optional<FileIdentity> found = facts.identityAt(line.file.path); found && *found == *facts.exe) {
            finding.by = StartedBy::kLoader;
            return finding;
        }
    }
    return finding;
}

void NoteOwnProgramStart(const char* argv0) {
    // OwnProgramCommand calls this with null, so a handed descriptor is only taken when main made
    // the first call with argv[0].
    if (g_own.noted) return;
    g_own.noted = true;
    std::ifstream in("/proc/self/maps");
    const std::string maps{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // This function's address lies in the program's own code mapping.
    const StartFinding finding = TellStart({maps, reinterpret_cast<uintptr_t>(&NoteOwnProgramStart),
                                            IdentityAt(kSelf), IdentityAt});
    g_own.by = finding.by;
    if (finding.by != StartedBy::kLoader) return;

    const std::optional<FileIdentity> atPath =
        finding.programPath.empty() ? std::nullopt : IdentityAt(finding.programPath);
    // A descriptor counts as the program when it matches either the mapped identity or the
    // identity of the path found now.
    const auto isProgram = [&](int fd) {
        const std::optional<FileIdentity> identity = IdentityOfDescriptor(fd);
        return identity && (*identity == finding.program.identity || identity == atPath);
    };
    // A restart through the loader hands its descriptor over, so the file needs no path now.
    if (const int handed = HandedDescriptor(argv0); handed >= 0 && isProgram(handed) &&
                                                    fcntl(handed, F_SETFD, FD_CLOEXEC) == 0) {
        g_own.file = handed;
        return;
    }
    if (finding.programPath.empty()) return;
    const int fd = open(finding.programPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (isProgram(fd)) {
        g_own.file = fd;
    } else {
        // A file now at that path that is not the mapped program is not kept, so a fresh run never
        // executes a replacement.
        close(fd);
    }
}

void CloseHandedProgramFile(const char* argv0) {
    // Closes whatever descriptor argv[0] names, without checking what file it is.
    if (const int handed = HandedDescriptor(argv0); handed >= 0) close(handed);
}

std::string LoaderProgramWord(int programFile) {
    // Descriptor 5 gives "/proc/self/fd/5".
    return programFile < 0 ? std::string() : kFdPrefix + std::to_string(programFile);
}

std::optional<ProgramCommand> OwnProgramCommand() {
    NoteOwnProgramStart(nullptr);
    // Started by the kernel, /proc/self/exe is the program itself and needs no descriptor.
    if (g_own.by == StartedBy::kKernel) return ProgramCommand{kSelf, -1};
    if (g_own.by == StartedBy::kLoader && g_own.file >= 0) return ProgramCommand{kSelf, g_own.file};
    // A loader start with no descriptor kept, or a start that could not be told, gives no command.
    return std::nullopt;
}
