#pragma once
// Whole-file replacement that never leaves a half-written file behind.
#include <filesystem>
#include <string_view>

// Writes to a temporary file in the same folder, flushes and fsyncs it, then renames it over `path`.
// Returns false on any failure; the old file is then left as it was.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Writes every byte to the descriptor, retrying short and interrupted writes.
bool WriteAllToFd(int fd, std::string_view bytes);
