#include "os/error_output.h"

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
};

Budget& TheBudget() {
    static Budget budget;
    return budget;
}

void Put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A plain decimal count of at most the bound's digits; anything else is no count at all.
int64_t ParseHandedCount(const char* value) {
    if (value == nullptr || *value == '\0') return 0;
    int64_t count = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || c - value >= 10) return 0;
        count = count * 10 + (*c - '0');
    }
    return count;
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
    setenv(kHandedCountVariable, std::to_string(count).c_str(), 1);
}

void TakeStderrBudgetAtStart() {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> hold(budget.lock);
    const int64_t count = std::min(ParseHandedCount(std::getenv(kHandedCountVariable)), kErrorOutputMaxBytes);
    unsetenv(kHandedCountVariable);
    budget.bytes = count;
    budget.closed = count >= kErrorOutputMaxBytes;
}
