/*
 * Writes truncated copies of byte buffers to disk for the file readers' damage tests.
 */
#include "support/event_data_files.h"

#include <fstream>

namespace dunro_test {

void WriteFilePrefix(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, size_t size) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The min clamps the size, so a size of 10 with 4 bytes writes 4.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(std::min(size, bytes.size())));
}

}  // namespace dunro_test
