#pragma once
#include <filesystem>
#include <string>

namespace dunro_test {

// The per-process scratch folder the test main made and made current.
void SetScratchRoot(const std::filesystem::path& root);
const std::filesystem::path& ScratchRoot();

// A fresh empty folder below the scratch root, unique per call.
std::filesystem::path MakeScratchDir(const std::string& stem);

// What the scratch folder's file system can hold, asked of it (games also live on FAT-family disks,
// which keep no modes and make no symlinks); a test that needs one skips where it is missing.
bool ScratchKeepsModes();
bool ScratchMakesSymlinks();
bool ScratchTellsCaseApart();

}  // namespace dunro_test
