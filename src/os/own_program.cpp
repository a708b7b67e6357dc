#include "os/own_program.h"

#include <limits.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string_view>

namespace {

// The path of the file this program was mapped from, as the kernel names it (/proc/self/maps): the
// mapping that holds this very function.
std::string MappedProgramPath() {
    const auto here = reinterpret_cast<uintptr_t>(&MappedProgramPath);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // "<start>-<end> <perms> <offset> <dev> <inode>   <path>"
        uintptr_t start = 0, end = 0;
        const char* first = line.data();
        const char* last = line.data() + line.size();
        const auto a = std::from_chars(first, last, start, 16);
        if (a.ec != std::errc() || a.ptr == last || *a.ptr != '-') continue;
        const auto b = std::from_chars(a.ptr + 1, last, end, 16);
        if (b.ec != std::errc() || here < start || here >= end) continue;
        size_t at = static_cast<size_t>(b.ptr - first);
        for (int field = 0; field < 4; ++field) {
            at = line.find_first_not_of(' ', at);
            at = at == std::string::npos ? at : line.find(' ', at);
            if (at == std::string::npos) return {};
        }
        at = line.find_first_not_of(' ', at);
        return at == std::string::npos ? std::string() : line.substr(at);
    }
    return {};
}

}  // namespace

std::optional<ProgramCommand> OwnProgramCommand() {
    static const char kSelf[] = "/proc/self/exe";
    char link[PATH_MAX + 1];
    const ssize_t size = readlink(kSelf, link, sizeof link);
    const std::string mapped = MappedProgramPath();
    if (size < 0 || static_cast<size_t>(size) >= sizeof link || mapped.empty()) return std::nullopt;
    if (mapped == std::string_view(link, static_cast<size_t>(size))) return ProgramCommand{kSelf, ""};
    // Another file runs this program: the loader, given the program's path as a program of its own.
    // A file removed (or replaced) since has no path that leads to it.
    constexpr std::string_view kGone = " (deleted)";
    if (mapped.front() != '/' || mapped.ends_with(kGone)) return std::nullopt;
    return ProgramCommand{kSelf, mapped};
}
