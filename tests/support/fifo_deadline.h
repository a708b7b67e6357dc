#pragma once
// A FIFO under a game file's name, and a deadline for the call that meets it. An open of a FIFO that
// waits for its other end would hang the suite for ever; the deadline ends the whole test program
// instead (SIGALRM's default action), so such a fault fails the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// A thread at a FIFO's other end, waiting in its open for the game's side to be opened: for
// a reader when it writes, for a writer when it reads. Met() tells whether anyone opened that side.
// Once met it keeps its end open, so a read of the FIFO would then wait for bytes that never come.
// A FIFO row needs one to fail when its door opens a FIFO at all: one nobody waits at reads as empty
// at once.
class FifoPeer {
public:
    enum class Waits { kForReader, kForWriter };
    FifoPeer(const std::filesystem::path& path, Waits waits)
        : path_(path), waits_(waits), fifo_(open(path.c_str(), O_PATH | O_CLOEXEC)) {
        waiter_ = std::thread([this] {
            tid_.store(static_cast<pid_t>(syscall(SYS_gettid)));
            const int fd = open(path_.c_str(), (waits_ == Waits::kForReader ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
            fd_.store(fd);
            met_.store(true);
        });
        // Only once the waiter is inside its open does a call under test meet it.
        while (!met_.load() && !InOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FifoPeer() {
        // Not met: the waiter is let out by opening the game's side here, of the FIFO it waits at
        // (the name may have been given to another file meanwhile).
        const std::string fifo = "/proc/self/fd/" + std::to_string(fifo_);
        const int side = (waits_ == Waits::kForReader ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC;
        const int release = met_.load() ? -1 : open(fifo.c_str(), side);
        waiter_.join();
        if (release >= 0) close(release);
        if (fd_.load() >= 0) close(fd_.load());
        close(fifo_);
    }
    FifoPeer(const FifoPeer&) = delete;
    FifoPeer& operator=(const FifoPeer&) = delete;
    // A waiter woken by an open runs a moment later: it is given that moment.
    bool Met() const {
        for (int waited = 0; waited < 200 && !met_.load(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return met_.load();
    }

private:
    // Whether the waiter sits in its open (the system call it is in, as /proc tells it).
    bool InOpen() const {
        const pid_t tid = tid_.load();
        if (tid == 0) return false;
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        return static_cast<bool>(in >> number) && (number == SYS_openat || number == SYS_open);
    }

    std::filesystem::path path_;
    Waits waits_;
    int fifo_;
    std::atomic<bool> met_{false};
    std::atomic<int> fd_{-1};
    std::atomic<pid_t> tid_{0};
    std::thread waiter_;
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
