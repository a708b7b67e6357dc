#pragma once
#include <filesystem>
#include <string>

namespace dunro_test {

// The per-process scratch folder the test main made and made current.
void SetScratchRoot(const std::filesystem::path& root);
const std::filesystem::path& ScratchRoot();

// A fresh empty folder below the scratch root, unique per call.
std::filesystem::path MakeScratchDir(const std::string& stem);

// Removes `root` and everything below it, links not followed. Each name is removed from its open
// folder: thousands of nested folders, each removed by its whole path, cost the square of the depth
// (seconds for the sweep's deep chains), and past PATH_MAX such paths are refused.
void RemoveTree(const std::filesystem::path& root);

// What the scratch folder's file system can hold, asked of it (games also live on FAT-family disks,
// which keep no modes and make no symlinks); a test that needs one skips where it is missing.
bool ScratchKeepsModes();
bool ScratchMakesSymlinks();
bool ScratchTellsCaseApart();

}  // namespace dunro_test
