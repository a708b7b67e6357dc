#include "os/descriptor_limit.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr char kHandedLimitVariable[] = "DUNRO_PLAYERS_NOFILE";

// The player's soft limit, once RaiseDescriptorLimit has run.
std::optional<rlim_t>& PlayersSoftLimit() {
    static std::optional<rlim_t> soft;
    return soft;
}

// What an opener needs: a shell script opener (dash) moves the descriptors it redirects to 10 and
// up and needs 13 or so, the desktop's helper behind it (gio) 14, and a helper built on a toolkit an
// X connection, a bus and event descriptors on top. A handed limit below this is no player's;
// refusing it costs nothing, as the opener then gets the limit this process started with.
constexpr uint64_t kFewestDescriptors = 64;

// "<pid>:<soft limit>", taken only when the pid is this process's and the number fits.
std::optional<rlim_t> ParseHanded(const char* value) {
    if (value == nullptr) return std::nullopt;
    const std::string_view text = value;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto number = [](std::string_view digits, uint64_t& out) {
        const char* end = digits.data() + digits.size();
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
        // A number too large ends at the text's end too, with out left as it was.
        const std::from_chars_result read = std::from_chars(digits.data(), end, out);
        return read.ptr == end && read.ec == std::errc{};
    };
    uint64_t pid = 0;
    uint64_t soft = 0;
    if (!number(text.substr(0, colon), pid) || pid != static_cast<uint64_t>(getpid()) ||
        !number(text.substr(colon + 1), soft) || soft < kFewestDescriptors) {
        return std::nullopt;
    }
    return static_cast<rlim_t>(soft);
}

}  // namespace

void RaiseDescriptorLimit() {
    const std::optional<rlim_t> handed = ParseHanded(std::getenv(kHandedLimitVariable));
    unsetenv(kHandedLimitVariable);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    PlayersSoftLimit() = handed.value_or(limit.rlim_cur);
    if (limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is refused above the kernel's own ceiling: then the soft one stays.
    setrlimit(RLIMIT_NOFILE, &limit);
}

rlimit PlayersDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {RLIM_INFINITY, RLIM_INFINITY};
    if (const std::optional<rlim_t>& soft = PlayersSoftLimit()) limit.rlim_cur = std::min(*soft, limit.rlim_max);
    return limit;
}

void PassDescriptorLimitToExec() {
    const rlimit players = PlayersDescriptorLimit();
    const std::string value = std::to_string(getpid()) + ":" + std::to_string(static_cast<uint64_t>(players.rlim_cur));
    setenv(kHandedLimitVariable, value.c_str(), 1);
}

int FreeDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= INT_MAX) {
        return INT_MAX;
    }
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return INT_MAX;
    long open = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++open;
    }
    closedir(dir);
    // The listing's own descriptor is among those counted and is closed again.
    open -= 1;
    const long left = static_cast<long>(limit.rlim_cur) - open;
    return left > 0 ? static_cast<int>(left) : 0;
}
