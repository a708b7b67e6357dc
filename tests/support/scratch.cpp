#include "support/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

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

bool ScratchKeepsModes() {
    const std::filesystem::path probe = MakeScratchDir("mode_probe") / "f";
    std::ofstream(probe).put('x');
    struct stat st {};
    const bool kept = ::chmod(probe.c_str(), 0600) == 0 && ::stat(probe.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;
    std::filesystem::remove_all(probe.parent_path());
    return kept;
}

bool ScratchMakesSymlinks() {
    const std::filesystem::path probe = MakeScratchDir("link_probe");
    const bool made = ::symlink("target", (probe / "link").c_str()) == 0;
    std::filesystem::remove_all(probe);
    return made;
}

bool ScratchTellsCaseApart() {
    const std::filesystem::path probe = MakeScratchDir("case_probe");
    std::ofstream(probe / "c").put('x');
    const bool apart = !std::filesystem::exists(probe / "C");
    std::filesystem::remove_all(probe);
    return apart;
}

}  // namespace dunro_test
