/*
 * Answers free-space queries from statvfs or a set test hook, and judges whether a write keeps the
 * reserve.
 */
#include "os/disk_space.h"

#include <sys/statvfs.h>

#include <utility>

namespace {

std::function<int64_t(const std::string&)> g_testQuery;

}  // namespace

int64_t FreeDiskBytes(const std::string& path) {
    if (g_testQuery) return g_testQuery(path);
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0) return -1;
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

bool LeavesDiskReserve(const std::string& path, int64_t bytes) {
    const int64_t free = FreeDiskBytes(path);
    // With 300 MB free, up to 44 MB fits; negative bytes fit only when free space is unknown.
    return free < 0 || (bytes >= 0 && free - kDiskReserveBytes >= bytes);
}

void SetFreeDiskBytesForTest(std::function<int64_t(const std::string&)> query) { g_testQuery = std::move(query); }
