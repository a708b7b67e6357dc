#pragma once
#include <filesystem>
#include <string>

namespace dunro_test {

// The per-process scratch folder the test main made and made current.
void SetScratchRoot(const std::filesystem::path& root);
const std::filesystem::path& ScratchRoot();

// The temporary folder the run was given, before the test main pointed TMPDIR at its own (which goes
// at the process's end): for what a failed test leaves for a person to look at.
void SetGivenTempFolder(const std::filesystem::path& folder);
const std::filesystem::path& GivenTempFolder();

// Removes `tree` by a process of its own that nobody waits for: it starts at once, runs beside the
// rest of this process and may outlive it (a tree of thousands of folders takes a loaded disk tens
// of seconds to remove, which is no part of what a test measures). The tree is first moved beside
// the scratch root, under the root's own name, so the test's end leaves it alone and the removal
// names nothing else. Where it cannot be moved, it is left to the scratch root's removal; where no
// process can start, it is removed here and now.
void RemoveTreeLater(const std::filesystem::path& tree);

// A fresh empty folder below the scratch root, unique per call.
std::filesystem::path MakeScratchDir(const std::string& stem);

// What the scratch folder's file system can hold, asked of it (games also live on FAT-family disks,
// which keep no modes and make no symlinks); a test that needs one skips where it is missing.
bool ScratchKeepsModes();
bool ScratchMakesSymlinks();
bool ScratchTellsCaseApart();

}  // namespace dunro_test
