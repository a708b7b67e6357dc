/*
 * Keeps one log file descriptor for the process behind a mutex and writes whole lines to it,
 * counting bytes so the file stays under the error output's size bound. OpenKitLog starts the file
 * afresh and resets the count and the full flag. WriteKitLogLine appends only while a file is open
 * and not yet full. CloseKitLog drops the descriptor, after which lines are dropped until the next
 * open.
 */
#include "kit/kit_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "os/error_output.h"
#include "os/game_path.h"

namespace kit {
namespace {

// fd is -1 while no file is open; bytes counts what was written since the last open; full, once
// set, stops every later write until the file is opened again.
struct KitLog {
    std::mutex lock;
    int fd = -1;
    int64_t bytes = 0;
    bool full = false;
};

KitLog& TheLog() {
    static KitLog log;
    return log;
}

// A write may take fewer bytes than asked, so the rest is written in a loop; EINTR retries, and
// any other failure or a zero-byte write gives up, leaving the line partly written.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

bool OpenKitLog(std::string_view name) {
    KitLog& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    if (log.fd >= 0) close(log.fd);
    log.fd = OpenGameFile(name, O_WRONLY | O_CREAT | O_TRUNC);
    log.bytes = 0;
    log.full = false;
    if (log.fd < 0) {
        // Each restart opens it again; the player needs telling once.
        WriteErrorOutputOnce(OnceLastLine::kKitLogRefused,
                             "dunro: the log \"" + std::string(name) +
                                 "\" cannot be written (not a writable file of the game folder); its lines go to the "
                                 "error output only.\n");
    }
    return log.fd >= 0;
}

bool KitLogIsOpen() {
    KitLog& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    return log.fd >= 0;
}

void WriteKitLogLine(std::string_view line) {
    KitLog& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    if (log.fd < 0 || log.full) return;
    std::string text(line);
    text += '\n';
    // Room reserves space for the closing line. With a bound of 1000, a closing line of 80 bytes
    // and 900 bytes written, room is 20, so a 30-byte line is replaced by the closing line and
    // full is set.
    const int64_t room = kErrorOutputMaxBytes - log.bytes - static_cast<int64_t>(kKitLogFullLine.size());
    if (static_cast<int64_t>(text.size()) > room) {
        log.full = true;
        text = kKitLogFullLine;
    }
    WriteAll(log.fd, text);
    log.bytes += static_cast<int64_t>(text.size());
}

void CloseKitLog() {
    KitLog& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    if (log.fd >= 0) close(log.fd);
    log.fd = -1;
}

}  // namespace kit
