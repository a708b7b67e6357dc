#pragma once
#include <filesystem>
#include <string>

namespace dunro_test {

// The per-process scratch folder the test main made and made current.
void SetScratchRoot(const std::filesystem::path& root);
const std::filesystem::path& ScratchRoot();

// A fresh empty folder below the scratch root, unique per call.
std::filesystem::path MakeScratchDir(const std::string& stem);

}  // namespace dunro_test
