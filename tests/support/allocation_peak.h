#pragma once
// The most heap memory held at once while a piece of code runs, counted by the test program's own
// operator new and delete. Sanitizer builds keep their allocator, and there the count is not
// available.
#include <cstdint>
#include <functional>

namespace dunro_test {

bool AllocationPeakAvailable();
// Bytes held at the peak during run(), above what was held when it started.
int64_t AllocationPeakOf(const std::function<void()>& run);

}  // namespace dunro_test
