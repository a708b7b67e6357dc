#pragma once
// Journals written by hand, as a killed run leaves them in its work folder, for what the sweep reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Fields as a journal holds them, each ended by NUL: a record of either version, or several.
inline std::string JournalFields(const std::vector<std::string>& fields) {
    std::string bytes;
    for (const std::string& field : fields) bytes += field + '\0';
    return bytes;
}

// A journal as this version writes it: its version, then `records`, each of five fields (the kind,
// the name in the work folder, the backup's name, the target and the placed file's print).
inline std::string Journal(const std::string& records) { return JournalFields({"journal 2"}) + records; }

// As an earlier version named a file in its records; "none" when there is nothing there.
inline std::string InodeOf(const std::filesystem::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "none";
}

// Folders `depth` deep below `at`, each named `name`, each made in the one before (create_directories
// refuses such depths, and a path from the top for each would cost a disk through FUSE the square of
// the depth), with the folders `ends` in the last: the path to the last, with a slash after it.
inline std::string MakeChain(const std::filesystem::path& at, const std::string& name, int depth,
                             const std::vector<std::string>& ends = {}) {
    std::string chain;
    int fd = open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        chain += name + "/";
    }
    for (const std::string& end : ends) mkdirat(fd, end.c_str(), 0755);
    if (fd >= 0) close(fd);
    return chain;
}
