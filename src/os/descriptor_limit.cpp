#include "os/descriptor_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <climits>
#include <cstring>

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is refused above the kernel's own ceiling: then the soft one stays.
    setrlimit(RLIMIT_NOFILE, &limit);
}

int FreeDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= INT_MAX) {
        return INT_MAX;
    }
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return INT_MAX;
    long open = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++open;
    }
    closedir(dir);
    // The listing's own descriptor is among those counted and is closed again.
    open -= 1;
    const long left = static_cast<long>(limit.rlim_cur) - open;
    return left > 0 ? static_cast<int>(left) : 0;
}
