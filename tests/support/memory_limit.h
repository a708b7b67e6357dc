#pragma once
// Running a piece of code in a child process that may take little more memory than the test already
// holds: for readers that must refuse a huge file without reading it.
#include <cstdint>
#include <functional>

namespace dunro_test {

// Runs `run` in a child whose address space may grow by at most `headroom` bytes beyond what it
// starts with and which may write no file past 64 MiB (a file in memory included), under the FIFO
// deadline's alarm: true when the child returned true. A reader that takes in what it should have
// refused ends the child instead (an allocation failure, SIGXFSZ or the alarm), so the check fails.
bool RunsWithinMemory(const std::function<bool()>& run, int64_t headroom = int64_t{256} << 20);

// Runs `run` in a child as above, with room for the whole of `file`, watching the file: true when
// the child returned true without reading a byte of it. The child is ended at its first read, so a
// reader that reads what it should have refused fails the check at once, holding little.
bool RefusesUnread(const char* file, const std::function<bool()>& run);

// A sparse file of `bytes` bytes (it takes no room on disk), `head` at its start; false where the
// disk makes none that large.
bool MakeSparseFile(const char* path, int64_t bytes, const char* head = "");

}  // namespace dunro_test
