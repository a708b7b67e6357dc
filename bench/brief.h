#pragma once
// The check run (scripts/check-benchmarks, in CI) runs every row once to see that none of them errs:
// with DUNRO_BENCH_BRIEF=1 the large sizes and the fixed repeats shrink, and each row still does
// what it measures, on less. Without it the rows run at the sizes their comments give figures for.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bench_brief {

// Read when the rows are registered, before main.
inline bool Brief() {
    const char* value = std::getenv("DUNRO_BENCH_BRIEF");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// `full` for a measuring run, `brief` for the check run.
inline int64_t Sized(int64_t full, int64_t brief) { return Brief() ? brief : full; }

}  // namespace bench_brief
