#pragma once
// A FIFO under a game file's name, and a deadline for the call that meets it. An open of a FIFO that
// waits for its other end would hang the suite for ever; the deadline ends the whole test program
// instead (SIGALRM's default action), so such a fault fails the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace dunro_test {

// False where the disk makes no FIFOs (exFAT): the caller skips.
inline bool MakeFifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    return mkfifo(path.c_str(), 0644) == 0;
}

inline bool IsFifo(const std::filesystem::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Holds the FIFO's other end open for as long as it lives (read and write, which opens at once):
// a reader of the FIFO then waits for bytes that never come, where with no writer it would see the
// end at once. A FIFO row needs one to fail when its door opens and reads a FIFO.
class FifoWriter {
public:
    explicit FifoWriter(const std::filesystem::path& path) : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoWriter() {
        if (fd_ >= 0) close(fd_);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;
    bool holds() const { return fd_ >= 0; }

private:
    int fd_;
};

// Far more than any of these calls takes; only a call that waits for the FIFO's other end meets it.
class FifoDeadline {
public:
    explicit FifoDeadline(unsigned seconds = 20) { alarm(seconds); }
    ~FifoDeadline() { alarm(0); }
    FifoDeadline(const FifoDeadline&) = delete;
    FifoDeadline& operator=(const FifoDeadline&) = delete;
};

}  // namespace dunro_test
