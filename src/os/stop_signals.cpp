/*
 * Turns SIGTERM, SIGINT and SIGHUP into atomic flags that the program polls: g_arrived is cleared
 * when taken, g_seen stays set, and g_cutARead counts the reads a stop cut short. The handler
 * forwards a stop caught on any other thread to the thread that installed it.
 */
#include "os/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_arrived{0};
std::atomic<int> g_seen{0};
std::atomic<int> g_cutARead{0};
// The handler writes these, and an atomic that fell back to a lock could deadlock when a signal
// interrupts its holder.
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
std::atomic<pid_t> g_mainThread{0};
std::atomic<int> g_installed{0};

void OnStopSignal(int sig) {
    // The syscalls below may overwrite the errno that the interrupted code is about to read.
    const int savedErrno = errno;
    g_arrived.store(1);
    g_seen.store(1);
    // Taken on another thread, the signal is passed on to the main thread: held back there over a
    // restart's exec it stays pending for the new process, where this thread's copy would be lost.
    const pid_t main = g_mainThread.load(std::memory_order_relaxed);
    if (main != 0 && static_cast<pid_t>(syscall(SYS_gettid)) != main) {
        // On the main thread the handler sets the same flags again and forwards nothing further.
        syscall(SYS_tgkill, getpid(), main, sig);
    }
    errno = savedErrno;
}

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

void InstallStopSignalHandlers() {
    g_mainThread.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_relaxed);
    for (int sig : kStopSignals) {
        struct sigaction old {};
        // A signal already ignored, as under nohup, stays ignored; so does one whose disposition
        // cannot be read.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
    g_installed.store(1);
    // Lifts a hold inherited through a restart's exec, so a stop pending since then is delivered
    // now.
    ReleaseStopSignals();
}

bool StopSignalHandlersInstalled() { return g_installed.load() != 0; }

bool StopSignalArrived() { return g_arrived.load() != 0; }

bool TakeStopSignal() { return g_arrived.exchange(0) != 0; }

bool StopSignalSeen() { return g_seen.load() != 0; }

void NoteStopCutARead() { g_cutARead.fetch_add(1); }

bool StopCutARead() { return g_cutARead.load() != 0; }

int ReadsCutByAStop() { return g_cutARead.load(); }

void HoldStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

StopSignalsHeldForNewThreads::StopSignalsHeldForNewThreads() {
    const sigset_t set = StopSet();
    // The old mask is kept, so the destructor leaves in place a hold that was there before.
    pthread_sigmask(SIG_BLOCK, &set, &before_);
}

StopSignalsHeldForNewThreads::~StopSignalsHeldForNewThreads() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}
