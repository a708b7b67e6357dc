#pragma once
// Free space on the file system of a game path: the one query that saves, downloads and unpacks
// ask, and the share of it that downloads must leave so the game can still save.
#include <cstdint>
#include <functional>
#include <string>

// What a download or an unpack always leaves free.
constexpr int64_t kDiskReserveBytes = 256LL * 1024 * 1024;

// Bytes an unprivileged writer may still use on the file system holding `path`; -1 when unknown.
int64_t FreeDiskBytes(const std::string& path);
// True when `bytes` more can be written under `path` and still leave the reserve. Unknown free
// space counts as room: the write itself then reports a full disk.
bool LeavesDiskReserve(const std::string& path, int64_t bytes);
// Tests simulate a nearly full disk (or watch a writer's progress) through this; an empty function
// restores the real query. Set it only while no download runs.
void SetFreeDiskBytesForTest(std::function<int64_t(const std::string&)> query);
