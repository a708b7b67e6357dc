#pragma once
// A run in a child process, for what a test cannot undo in its own: a seccomp filter that makes
// chosen system calls fail (openat2 as on a kernel without it or under a sandbox, syncs as on a
// failing disk), or another user. What the child writes on the error output comes back.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace dunro_test {

inline double ProcessorSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How a child's run ended (0 when `run` answered true, 1 when false, 2 when the child could not be
// set up), the processor time it took and what it wrote on the error output.
struct ChildRun {
    int exit = -1;
    double seconds = 0;
    std::string said;
};

inline ChildRun RunInChild(const std::function<bool()>& setUp, const std::function<bool()>& run) {
    ChildRun result;
    int out[2];
    if (pipe(out) != 0) return result;
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDERR_FILENO);
        if (!setUp()) _exit(2);
        _exit(run() ? 0 : 1);
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.said.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return result;
    result.seconds = ProcessorSeconds(usage);
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A set-up for RunInChild (or a step of its run) after which the system calls `calls` fail with
// `error`. False when the filter could not be set, or a call still answers otherwise.
inline std::function<bool()> Refusing(std::vector<long> calls, int error) {
    return [calls, error] {
        std::vector<sock_filter> filter = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        for (const long call : calls) {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
            filter.push_back(
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            return false;
        }
        // Each refused call answers `error` where it would answer EBADF or EFAULT.
        return std::all_of(calls.begin(), calls.end(),
                           [error](long call) { return syscall(call, -1, nullptr, nullptr, 0) == -1 && errno == error; });
    };
}

inline bool AsItIs() { return true; }

}  // namespace dunro_test
