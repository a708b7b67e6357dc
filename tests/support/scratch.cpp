#include "support/scratch.h"

#include <atomic>

namespace dunro_test {
namespace {
std::filesystem::path g_root;
std::atomic<int> g_counter{0};
}  // namespace

void SetScratchRoot(const std::filesystem::path& root) { g_root = root; }
const std::filesystem::path& ScratchRoot() { return g_root; }

std::filesystem::path MakeScratchDir(const std::string& stem) {
    std::filesystem::path dir = g_root / (stem + "_" + std::to_string(g_counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace dunro_test
