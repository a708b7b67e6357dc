#pragma once
// Journals written by hand, as a killed run leaves them in its work folder, for what the sweep reads.
#include <sys/stat.h>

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
