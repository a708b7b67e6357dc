#pragma once
#include <filesystem>
#include <string>

namespace dunro_test {

// The per-process scratch folder the test main made and made current.
void SetScratchRoot(const std::filesystem::path& root);
const std::filesystem::path& ScratchRoot();

// Removes `tree` after this process, by a process of its own that nobody waits for: a tree of
// thousands of folders takes a loaded disk tens of seconds to remove, which is no part of what a
// test measures. Moved beside the scratch root first, so the test's own end leaves it alone.
void RemoveTreeLater(const std::filesystem::path& tree);

// A fresh empty folder below the scratch root, unique per call.
std::filesystem::path MakeScratchDir(const std::string& stem);

// What the scratch folder's file system can hold, asked of it (games also live on FAT-family disks,
// which keep no modes and make no symlinks); a test that needs one skips where it is missing.
bool ScratchKeepsModes();
bool ScratchMakesSymlinks();
bool ScratchTellsCaseApart();

}  // namespace dunro_test
