#pragma once
// Points the game folder at a fresh scratch folder for one test and restores it afterwards, so
// suites that rely on the process's game folder are not disturbed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os/game_folder.h"
#include "support/scratch.h"

class ScopedGameFolder {
public:
    explicit ScopedGameFolder(const std::string& stem)
        : previous_(GetExeFolder()), previousGlobal_(g_GameFolder) {
        path_ = dunro_test::MakeScratchDir(stem);
        SetGameFolderForTest(path_.string() + "/");
    }
    ~ScopedGameFolder() {
        SetGameFolderForTest(previous_);
        g_GameFolder = previousGlobal_;
    }
    ScopedGameFolder(const ScopedGameFolder&) = delete;
    ScopedGameFolder& operator=(const ScopedGameFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

private:
    std::string previous_;
    std::string previousGlobal_;
    std::filesystem::path path_;
};

// Small file helpers for fixtures.
inline void WriteFixtureFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

inline std::string ReadFixtureFile(const std::filesystem::path& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// Everything under a folder, folders and hidden names included, sorted: a folder or a temporary
// left behind shows.
inline std::vector<std::string> PathsUnder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(e.path().lexically_relative(folder).string());  // a link by its own name
    }
    std::sort(names.begin(), names.end());
    return names;
}
