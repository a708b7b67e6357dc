#include "os/error_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr char kHandedCountVariable[] = "DUNRO_STDERR_BYTES";

struct Budget {
    std::mutex lock;
    int64_t bytes = 0;
    bool closed = false;
    unsigned onceSaid = 0;  // a bit for each kind of once-only last line said
};

Budget& TheBudget() {
    static Budget budget;
    return budget;
}

void Put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A plain decimal number of 1 to `digits` digits ending at `end`; false for anything else.
bool ParseDecimal(const char*& at, char end, int digits, int64_t& number) {
    number = 0;
    const char* start = at;
    for (; *at != end; ++at) {
        if (*at < '0' || *at > '9' || at - start >= digits) return false;
        number = number * 10 + (*at - '0');
    }
    return at != start;
}

struct Handed {
    int64_t bytes = 0;
    unsigned onceSaid = 0;  // a bit for each kind of once-only last line said
};

// "<pid>:<count>:<kinds said>", taken only when the pid is this process's: the restart's exec keeps
// it, and a value the user left exported (or inherited from another program) does not match it.
Handed ParseHanded(const char* value) {
    if (value == nullptr) return {};
    int64_t pid = 0, count = 0, said = 0;
    const char* at = value;
    if (!ParseDecimal(at, ':', 10, pid) || pid != static_cast<int64_t>(getpid())) return {};
    ++at;
    if (!ParseDecimal(at, ':', 10, count)) return {};
    ++at;
    if (!ParseDecimal(at, '\0', 3, said) || said >= (1 << kOnceLastLineKindsMax)) return {};
    return {std::min(count, kErrorOutputMaxBytes), static_cast<unsigned>(said)};
}

// False when a line of that kind was said already; otherwise notes that it now is.
bool MarkSaid(OnceLastLine kind) {
    const unsigned bit = 1u << static_cast<unsigned>(kind);
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> hold(budget.lock);
    if ((budget.onceSaid & bit) != 0) return false;
    budget.onceSaid |= bit;
    return true;
}

}  // namespace

bool WriteErrorOutput(std::string_view text) {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> hold(budget.lock);
    if (budget.closed) return false;
    const int64_t room = kErrorOutputMaxBytes - budget.bytes - static_cast<int64_t>(kErrorOutputFullLine.size());
    if (static_cast<int64_t>(text.size()) <= room) {
        Put(text);
        budget.bytes += static_cast<int64_t>(text.size());
        return true;
    }
    Put(kErrorOutputFullLine);
    budget.bytes += static_cast<int64_t>(kErrorOutputFullLine.size());
    budget.closed = true;
    return false;
}

void WriteErrorOutputLastLine(std::string_view line) {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> hold(budget.lock);
    std::string text(line);
    text += '\n';
    Put(text);
    budget.bytes += static_cast<int64_t>(text.size());
}

bool WriteErrorOutputLastLineOnce(OnceLastLine kind, std::string_view line) {
    if (!MarkSaid(kind)) return false;
    WriteErrorOutputLastLine(line);
    return true;
}

bool WriteErrorOutputOnce(OnceLastLine kind, std::string_view text) {
    return MarkSaid(kind) && WriteErrorOutput(text);
}

int64_t ErrorOutputBytes() {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> hold(budget.lock);
    return budget.bytes;
}

void PassStderrBudgetToExec() {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> hold(budget.lock);
    // Full means closed: the new program neither writes nor says so again. An open budget that last
    // lines took past the bound stays open by one byte, so that its closing line is still said.
    const int64_t count = budget.closed ? kErrorOutputMaxBytes : std::min(budget.bytes, kErrorOutputMaxBytes - 1);
    const std::string value =
        std::to_string(getpid()) + ":" + std::to_string(count) + ":" + std::to_string(budget.onceSaid);
    setenv(kHandedCountVariable, value.c_str(), 1);
}

void TakeStderrBudgetAtStart() {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> hold(budget.lock);
    const Handed handed = ParseHanded(std::getenv(kHandedCountVariable));
    unsetenv(kHandedCountVariable);
    budget.bytes = handed.bytes;
    budget.closed = handed.bytes >= kErrorOutputMaxBytes;
    budget.onceSaid = handed.onceSaid;
}
