#pragma once
// Files for the data-file readers' damage tests.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace dunro_test {

// Writes the first `size` bytes of `bytes` (an empty file for 0), creating the folders.
void WriteFilePrefix(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, size_t size);

}  // namespace dunro_test
